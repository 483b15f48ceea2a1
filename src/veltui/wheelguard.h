#pragma once

#include <QObject>

class QWidget;

namespace velt {

// Keeps the mouse wheel for scrolling: a combo box, spin box or slider in a
// scrolling page or dialog takes the wheel only once it has focus (a click
// or Tab); otherwise the wheel scrolls the page under it. One filter on the
// application, for every window and dialog.
class WheelGuard : public QObject {
public:
    // Installs the filter on the application once; later calls do nothing.
    static void install();

    // True when a wheel event over w goes on to the page instead.
    static bool passesWheelOn(const QWidget* w);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    using QObject::QObject;
};

} // namespace velt

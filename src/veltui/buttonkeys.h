#pragma once

#include <QObject>

namespace velt {

// Return and keypad Enter on a focused button do what Space does: the
// button goes down while the key is held and clicks once on its release.
// Qt's buttons take Enter only in dialogs, where it belongs to the default
// button; a window's Stop, sidebar items and rows took Space alone. Dialogs
// keep Qt's rules, and switches and check boxes stay on Space, as their
// state is theirs to toggle. One filter on the application, for every
// window.
class ButtonKeys : public QObject {
public:
    // Installs the filter on the application once; later calls do nothing.
    static void install();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    using QObject::QObject;
};

} // namespace velt

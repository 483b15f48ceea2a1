#pragma once

#include <QPoint>
#include <QPointer>
#include <QStackedWidget>

class QVariantAnimation;

namespace velt {

// A stacked widget whose page switch lets the new page fade in while it
// rises 10 px into place (or jump, with motion off).
class PageStack : public QStackedWidget {
    Q_OBJECT

public:
    explicit PageStack(QWidget* parent = nullptr);

    // Switches to the page at index; use it instead of setCurrentIndex().
    // The current index again does nothing.
    void showPage(int index);

private:
    void step(double t);
    // Puts the page in transition at rest, opaque and without effect.
    void finishTransition();

    QVariantAnimation* anim = nullptr;
    QPointer<QWidget> page;
    QPoint basePos;
};

} // namespace velt

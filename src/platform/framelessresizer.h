#pragma once

#include "platform/framehittest.h"

#include <QMargins>
#include <QObject>

class QWindow;

namespace quorvex {

// Gives a frameless window its resize edges: near an edge the pointer shows
// the resize shape, and a left press there hands the resize to the window
// system. Dragging by the caption is left to the window's own title bar,
// which waits for real movement so that a double click can still maximise.
class FramelessResizer : public QObject {
    Q_OBJECT

public:
    // Width of the resize band along each edge, in logical pixels.
    static constexpr int kBorder = 8;

    // Watches window's events for as long as the window lives (it becomes
    // the parent).
    explicit FramelessResizer(QWindow* window);

    // Where the visible frame lies inside the window, for a window that
    // paints a transparent margin (a shadow) around it: the resize band then
    // straddles the frame's edge, and the margin beyond it is content.
    void setFrameMargins(const QMargins& margins);

    // What a point in window coordinates does now.
    FrameHit hitAt(const QPoint& pos) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Asks the window system to resize along edges; false when it cannot.
    virtual bool startResize(Qt::Edges edges);

private:
    void showCursorFor(FrameHit hit);

    QWindow* m_window = nullptr;
    QMargins m_frameMargins;
    bool cursorShown = false;
};

} // namespace quorvex

#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <Qt>

namespace quorvex {

// What a point of a frameless window does under the pointer. The numbers are
// the usual window-manager hit codes.
enum class FrameHit : int {
    Client = 1,
    Caption = 2,
    Left = 10,
    Right = 11,
    Top = 12,
    TopLeft = 13,
    TopRight = 14,
    Bottom = 15,
    BottomLeft = 16,
    BottomRight = 17,
};

// pos, windowSize and captionRect in logical window coordinates. A window
// that is not maximised resizes from a band of `border` pixels along each
// edge; corners win over edges and edges over the caption. Inside the caption
// a point drags the window unless it is over one of the caption's buttons.
// Everything else belongs to the window's content.
FrameHit frameHitTest(const QPoint& pos, const QSize& windowSize, int border, bool maximized,
    const QRect& captionRect, bool overCaptionButton);

// The edges a resize from that spot moves; none for the caption and content.
Qt::Edges frameResizeEdges(FrameHit hit);
// The pointer shape over that spot; the arrow for the caption and content.
Qt::CursorShape frameResizeCursor(FrameHit hit);

} // namespace quorvex

#pragma once

#include <QScrollArea>

namespace velt {

// The scrolling body of a kit dialog. It asks for its content's whole size,
// and never for less than the content's minimum width, so a dialog is only
// made to scroll when the screen is too short for it; it then scrolls
// vertically only. It is a focus stop (shown by a ring) only while there is
// something to scroll: the keys then move the content. A control of the
// content that takes the focus is scrolled into view.
class DialogScrollArea : public QScrollArea {
    Q_OBJECT

public:
    explicit DialogScrollArea(QWidget* parent = nullptr);

    // Like setWidget, and follows the content's later layout changes.
    void setContent(QWidget* content);
    // The least size the content asks for whatever its layout needs less
    // (the dialog's own minimum size).
    void setContentFloor(const QSize& floor);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

    // The least height the body shrinks to on a short screen.
    static constexpr int kMinimumHeight = 120;

private:
    QSize contentFloor;
};

} // namespace velt

#pragma once

#include <QAbstractButton>
#include <QImage>
#include <QList>
#include <QPixmap>
#include <QPoint>
#include <QWidget>

namespace velt {

class WinButton;

// The caption strip of a frameless window: a small brand mark, the window
// title and the minimize, maximize and close buttons. It only moves the
// window (through the window system); everything else it asks for through
// its signals and the window decides.
class TitleBar : public QWidget {
    Q_OBJECT

public:
    // window: the top-level window whose title is shown and which is moved;
    // not owned.
    TitleBar(QWidget* window, QWidget* parent = nullptr);

    // pos in the strip's coordinates: true on a visible window button, edges
    // included. The rest of the strip counts as caption.
    bool isOverButton(const QPoint& pos) const;
    // Shows the restore or the maximize glyph and tool tip, from the
    // window's isMaximized(). The owner calls it when the state may have
    // changed.
    void updateMaximizeButton();

Q_SIGNALS:
    void minimizeRequested();
    void maximizeRequested();
    void closeRequested();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

    // Hands the pointer to the window system to move the window; false when
    // there is no native window or the system refused.
    virtual bool startWindowMove();

private:
    QWidget* m_window = nullptr;
    QList<WinButton*> buttons;
    // A left press waiting to become a drag.
    bool dragArmed = false;
    QPoint pressPos;
};

// The round-cornered button with three bars that collapses the sidebar. Its
// creator sets its size, cursor, hover attribute and tool tip.
class Hamburger : public QAbstractButton {
public:
    explicit Hamburger(QWidget* parent = nullptr);

    bool isHovered() const { return hovered; }

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    bool hovered = false;
};

// The embedded logo at logicalWidth logical pixels for the application's
// device pixel ratio, its grey, black and white parts in the theme's inverse
// ink. markOnly crops it to the red mark. Null when the logo cannot be read.
// Call it after the theme is installed.
QPixmap brandPixmap(int logicalWidth, bool markOnly = false);
// The same for a given logo image and device pixel ratio.
QPixmap brandPixmap(const QImage& logo, int logicalWidth, bool markOnly, double devicePixelRatio);

} // namespace velt

#pragma once

#include <QFrame>

class QVBoxLayout;

namespace velt {

class KeyClick;

// Corner radius of cards and of their shadows.
inline constexpr double kCardCornerRadius = 18.0;

// The kit's main container: a rounded panel with a 1 px border. Its drop
// shadow is painted by the parent's shadow layer (see shadowlayer.h), which
// all cards of one parent share.
class Card : public QFrame {
    Q_OBJECT

public:
    // elevation: 0 flat (no shadow), 1 default shadow, 2 deeper shadow; any
    // other non-zero value paints as 1.
    explicit Card(QWidget* parent = nullptr, int elevation = 1);

    int elevation() const { return m_elevation; }
    bool isClickable() const { return clickable; }
    bool isHovered() const { return hovered; }
    // Held by the mouse, or by Space.
    bool isPressed() const;
    bool isDimmed() const { return dimmed; }

    // The content layout, created on the first call (margins 22, spacing 16).
    QVBoxLayout* body();

    // Clickable cards lift on hover and emit clicked(), on a click or on
    // Space or Enter: they take the keyboard focus and show it.
    void setClickable(bool on);
    // Faded to 60 % and without shadow.
    void setDimmed(bool on);

Q_SIGNALS:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void repaintShadows();

    int m_elevation = 1;
    bool clickable = false;
    bool hovered = false;
    bool pressed = false;
    bool dimmed = false;
    QVBoxLayout* bodyLayout = nullptr;
    KeyClick* keys = nullptr;
};

} // namespace velt

#pragma once

#include <QAbstractButton>

class QPainter;
class QPointF;

namespace velt {

class Dot;

// One painted item of the sidebar: a small icon, a label and an optional
// pulsing live dot. The sidebar sets its state fields directly and repaints.
class NavButton : public QAbstractButton {
    Q_OBJECT

public:
    enum Icon : int {
        PageIcon = 0, // a small ring
        InfoIcon = 1, // a circled "i"
        MoonIcon = 2, // offered in the light theme: switch to dark
        SunIcon = 3, // offered in the dark theme: switch to light
        // Page items that say what they lead to once the sidebar is
        // collapsed; a ring like PageIcon while it shows labels.
        DashboardIcon = 4, // four tiles
        MotionIcon = 5, // a tilting platform
        VehicleIcon = 6, // a car
    };

    explicit NavButton(const QString& text, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    bool isHovered() const { return hovered; }

    bool current = false;
    // The sidebar is collapsed: no label.
    bool compact = false;
    int icon = PageIcon;
    // The live dot, hidden until the item is made live.
    Dot* dot = nullptr;

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void paintPageGlyph(QPainter& painter, const QPointF& centre) const;

    bool hovered = false;
};

} // namespace velt

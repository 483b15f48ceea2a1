#pragma once

#include <QColor>
#include <QWidget>

namespace velt {

// A thin horizontal level bar with round ends. Unipolar meters fill from the
// left for 0..1; bipolar ones fill from the centre for -1..1.
class Meter : public QWidget {
public:
    Meter(QWidget* parent, const QColor& fill);

    double value() const { return m_value; }
    bool isBipolar() const { return bipolar; }
    bool showsCenter() const { return showCenter; }
    int thickness() const { return m_thickness; }
    QColor fillColor() const { return fill; }
    QColor centerMarkColor() const { return centerMark; }

    // Clamped to the meter's range; repaints only when the bar moved by a
    // visible step.
    void setValue(double value);
    void setBipolar(bool on);
    // A centre line, always drawn on bipolar meters.
    void setCenterMark(bool show, const QColor& color);
    // Also the meter's fixed height.
    void setThickness(int px);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int shownStep(double v) const;

    QColor fill;
    QColor centerMark;
    bool bipolar = false;
    bool showCenter = false;
    double m_value = 0.0;
    int m_thickness = 10;
};

} // namespace velt

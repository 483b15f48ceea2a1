#pragma once

#include <QWidget>

#include <array>

namespace quorvex {

// A small drawing of one five-point helicopter curve: outputs at stick 0,
// 25, 50, 75 and 100 % joined by straight lines, over a quarter grid.
class CurvePreviewWidget : public QWidget {
    Q_OBJECT

public:
    using Points = std::array<float, 5>;

    explicit CurvePreviewWidget(QWidget* parent = nullptr);

    const Points& points() const { return m_points; }
    // All five at once, then a repaint.
    void setPoints(const Points& points);

    QSize sizeHint() const override;

    // Where point i is drawn: an output outside 0 .. 1 sits on the edge.
    QPointF pointPosition(int i) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QRectF plotArea() const;

    Points m_points {0.0f, 0.25f, 0.5f, 0.75f, 1.0f};
};

} // namespace quorvex

#pragma once

#include <QFont>
#include <QPen>
#include <QPixmap>
#include <QRectF>
#include <QStaticText>
#include <QString>
#include <QWidget>

namespace quorvex {

// The round steering indicator of the car page: a thin ring, an accent arc
// from 12 o'clock that grows clockwise for right and counter-clockwise for
// left steering (full lock is half the ring), the angle in the middle and a
// caption below it. Everything scales with the smaller side.
class SteeringGaugeWidget : public QWidget {
    Q_OBJECT

public:
    explicit SteeringGaugeWidget(QWidget* parent = nullptr);

    float value() const { return m_value; }
    QString label() const { return m_label; }
    // The angle as drawn, for example "-45°".
    QString angleText() const { return m_angleText; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

public Q_SLOTS:
    // Clamped to -1..1; repaints only when the value moved.
    void setValue(float value);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // Pens, fonts and rectangles follow the size; they are made again only
    // when it changes, so painting allocates nothing.
    void layoutFor(const QSize& size);
    // The ring's track and the caption, which never change with the value.
    void paintFace();

    // The angle's characters, each shaped once: the angle changes on every
    // refresh while the wheel turns, and shaping it anew each time cost
    // more than the rest of the gauge.
    static constexpr char kAngleChars[] = "-0123456789\xB0";
    static constexpr int kAngleCharCount = sizeof(kAngleChars) - 1;

    float m_value = 0.0f;
    QString m_label;
    QString m_angleText;

    QSize laidOutFor;
    QRectF ring;
    QRectF angleRect;
    QRectF captionRect;
    QPen trackPen;
    QPen arcPen;
    QPen anglePen;
    QPen captionPen;
    QFont angleFont;
    QFont captionFont;
    QPixmap face;
    QStaticText angleGlyphs[kAngleCharCount];
    double angleAdvances[kAngleCharCount] = {};
};

} // namespace quorvex

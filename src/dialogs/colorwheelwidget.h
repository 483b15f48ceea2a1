#pragma once

#include <QColor>
#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QWidget>

namespace quorvex {

// The LED strip's colour picker: a hue ring around a saturation/value
// square, the current colour as a swatch in the middle. The receiver stores
// colours in one byte (3 bits red, 3 green, 2 blue), so every colour the
// wheel shows or reports is one of those 256, expanded back to 8 bits per
// channel. From the keyboard the arrows turn the hue (left, right) and the
// brightness (up, down), Page Up and Page Down the saturation.
class ColorWheelWidget : public QWidget {
    Q_OBJECT

public:
    explicit ColorWheelWidget(QWidget* parent = nullptr);

    // Shows the colour, quantised; does not emit colorChanged.
    void setColor(const QColor& color);
    QColor color() const { return m_color; }

    // The one-byte grid: components and the colour shown for them.
    struct Quantized {
        int r3 = 0;
        int g3 = 0;
        int b2 = 0;
        QColor shown;
    };
    static Quantized quantize(const QColor& color);

    double hue() const { return m_hue; }
    double saturation() const { return m_saturation; }
    double value() const { return m_value; }

Q_SIGNALS:
    // After every pick by the user, also when the quantised colour stayed.
    void colorChanged(QColor color);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuildRingImage();
    void rebuildSquareImage();
    void pickHue(QPointF p);
    void pickSaturationValue(QPointF p);
    void emitColor();
    void take(const Quantized& q);

    QImage ringImage;
    QImage squareImage;
    QColor m_color {0, 255, 0};
    int r3 = 0;
    int g3 = 7;
    int b2 = 0;
    double m_hue = 0.33;
    double m_saturation = 1.0;
    double m_value = 1.0;
    int ringWidth = 20;
    int margin = 4;
    bool draggingRing = false;
    bool draggingSquare = false;
    QPointF center;
    double outerRadius = 0.0;
    double innerRadius = 0.0;
    QRectF squareRect;
};

} // namespace quorvex

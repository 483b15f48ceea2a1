#pragma once

#include "veltui/tokens.h"

#include <QElapsedTimer>
#include <QFont>
#include <QString>
#include <QWidget>

class QVariantAnimation;

namespace velt {

class KeyClick;

// A rounded status chip with an optional leading dot that can pulse. Variant
// 0 shows one text on the tone's soft colour; variant 1 shows a label and a
// value on the surface colour with a border.
class Pill : public QWidget {
    Q_OBJECT

public:
    // variant 1 is the label/value pill (34 px high); any other value the
    // text pill (28 px high).
    explicit Pill(QWidget* parent = nullptr, int variant = 0);

    int variant() const { return m_variant; }
    Tone tone() const { return m_tone; }
    QString text() const { return m_text; }
    QString label() const { return m_label; }
    QString value() const { return m_value; }
    bool hasDot() const { return dot; }
    bool hasPulse() const { return pulse; }
    bool isClickable() const { return clickable; }
    // Space is held on it.
    bool isPressed() const;
    int pulseDuration() const { return pulseMs; }
    // Opacity of the leading dot: 1 at rest, lower while a pulse runs.
    double dotOpacity() const { return opacity; }

    void setText(const QString& text);
    void setLabelValue(const QString& label, const QString& value);
    void setTone(Tone tone);
    void setDot(bool on);
    // The dot pulses only while the pill is visible and motion is on.
    void setPulse(bool on);
    void setPulseDuration(int ms);
    void setHeight(int px);
    // A clickable pill emits clicked() on a click or on Space or Enter: it
    // takes the keyboard focus and shows it.
    void setClickable(bool on);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    bool small() const { return m_height <= 24; }
    void updateAnimation(bool visible);

    int m_variant = 0;
    Tone m_tone = Neutral;
    QString m_text;
    QString m_label;
    QString m_value;
    bool pulse = false;
    bool dot = true;
    bool clickable = false;
    bool hovered = false;
    int m_height = 28;
    int pulseMs = 900;
    double opacity = 1.0;
    QVariantAnimation* pulseAnim = nullptr;
    KeyClick* keys = nullptr;
    QElapsedTimer lastFrame; // the last repaint of the pulse

    // Built once, not on every paint.
    QFont textFont;
    QFont labelFont;
    QFont valueFont;
};

} // namespace velt

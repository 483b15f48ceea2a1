/*
 * Builds a row whose slider holds the only copy of the value; changes from the user and from
 * setValue() both arrive through the slider's signal, which rewrites the text before the row's own
 * signal goes out.
 */
#include "veltui/sliderrow.h"

#include "veltui/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QSlider>

namespace velt {

SliderRow::SliderRow(const QString& text, int min, int max, int value, QWidget* parent)
    : QWidget(parent),
      label(new QLabel(text, this)),
      slider(new QSlider(Qt::Horizontal, this)),
      valueLabel(new QLabel(this))
{
    auto* box = new QHBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(14);

    label->setFont(velt::font(14, 500));
    label->setMinimumWidth(110);
    slider->setRange(min, max);
    slider->setValue(value);
    slider->setCursor(Qt::PointingHandCursor);
    valueLabel->setFont(velt::monoFont(13, 400));
    // A fixed width keeps the slider from changing length as the text grows or shrinks.
    valueLabel->setFixedWidth(72);
    valueLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    box->addWidget(label);
    box->addWidget(slider, 1);
    box->addWidget(valueLabel);

    // Connected after the range and start value are set, so those do not fire it; the first text
    // comes from the direct call below.
    connect(slider, &QSlider::valueChanged, this, [this](int v) {
        refreshLabel();
        Q_EMIT valueChanged(v);
    });
    refreshLabel();
}

void SliderRow::setFormatter(std::function<QString(int)> f)
{
    formatter = std::move(f);
    refreshLabel();
}

void SliderRow::setValue(int v)
{
    // The slider clamps a value outside its range, and setting the current value again emits
    // nothing.
    slider->setValue(v);
}

int SliderRow::value() const
{
    return slider->value();
}

void SliderRow::refreshLabel()
{
    const int v = slider->value();
    valueLabel->setText(formatter ? formatter(v) : QString::number(v));
}

} // namespace velt

/*
 * Shows one RC channel's value as a caption, a vertical bar and a number, stacked in a tile of
 * fixed height. Values come in through setMicroseconds(), which the constructor also calls with
 * -1, so a new tile starts in its no-data look. Text and bar are set on each call, while the ink
 * of the two labels changes only when hasData does.
 */
#include "veltui/channelcell.h"

#include "veltui/theme.h"
#include "veltui/vmeter.h"

#include <QLabel>
#include <QVBoxLayout>

namespace velt {

namespace {

void setWindowText(QLabel* label, const QColor& color)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::All, QPalette::WindowText, color);
    label->setPalette(palette);
}

} // namespace

ChannelCell::ChannelCell(int channel, QWidget* parent)
    : QFrame(parent),
      caption(new QLabel(QStringLiteral("CH%1").arg(channel), this)),
      bar(new VMeter(this, 10)),
      valueLabel(new QLabel(QStringLiteral("—"), this))
{
    setProperty("tile", true);
    setFixedHeight(132);
    setMinimumWidth(60);

    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(6, 12, 6, 10);
    box->setSpacing(8);

    caption->setAlignment(Qt::AlignCenter);
    caption->setFont(velt::font(11.5, 600));
    bar->setRadius(5);
    bar->setTrackColor(tokens::border);
    bar->setFillColor(tokens::accent);
    valueLabel->setAlignment(Qt::AlignCenter);
    valueLabel->setFont(velt::monoFont(11, 400));
    // Fixed, so a new value never lays the page out again.
    valueLabel->ensurePolished();
    // Five digits wide, and measured after the font is set, since the metrics depend on it.
    valueLabel->setFixedSize(valueLabel->fontMetrics().horizontalAdvance(QStringLiteral("00000")),
        valueLabel->sizeHint().height());

    box->addWidget(caption);
    box->addWidget(bar, 1, Qt::AlignHCenter);
    box->addWidget(valueLabel, 0, Qt::AlignHCenter);

    setMicroseconds(-1);
}

void ChannelCell::setMicroseconds(int us)
{
    // Called for every cell at the input rate: touch the palettes only when
    // data appears or goes.
    const int data = us >= 0 ? 1 : 0;
    // hasData starts at -1, equal to neither 0 nor 1, so the constructor's call always sets the
    // inks.
    if (data != hasData) {
        hasData = data;
        if (data)
            setInk(tokens::ink, tokens::ink2);
        else
            setInk(tokens::ink3, tokens::ink3);
    }
    if (!data) {
        valueLabel->setText(QStringLiteral("—"));
        bar->setValue(0.0);
        return;
    }
    valueLabel->setText(QString::number(us));
    // 1000 gives 0.0, 1500 gives 0.5 and 2000 gives 1.0. Nothing is clamped here: 900 hands the
    // bar -0.1.
    bar->setValue((us - 1000) / 1000.0);
}

void ChannelCell::setInk(const QColor& captionInk, const QColor& valueInk)
{
    setWindowText(caption, captionInk);
    setWindowText(valueLabel, valueInk);
}

} // namespace velt

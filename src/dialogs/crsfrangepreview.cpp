#include "dialogs/crsfrangepreview.h"

#include "veltui/tokens.h"

#include <QEvent>
#include <QPainter>

namespace quorvex {

namespace {

constexpr int kRowHeight = 22;
constexpr int kTrackLeft = 62;
constexpr int kTrackInset = 114; // the name column and the value column
constexpr int kCrsfMax = 2047;

// Fixed colours: the same in both themes.
const QColor kReverseColour(229, 38, 43);
const QColor kNeutralColour(76, 194, 255);
const QColor kForwardColour(18, 166, 106);

} // namespace

CrsfRangePreview::CrsfRangePreview(QWidget* parent) : QWidget(parent)
{
    setMinimumHeight(60);
    updateTexts();
}

void CrsfRangePreview::setValues(int reverse, int neutral, int forward)
{
    m_reverse = reverse;
    m_neutral = neutral;
    m_forward = forward;
    updateTexts();
    update();
}

void CrsfRangePreview::updateTexts()
{
    texts[0] = QString::number(m_reverse);
    texts[1] = QString::number(m_neutral);
    texts[2] = QString::number(m_forward);
    textFont = font();
    textFont.setPointSize(8);
}

void CrsfRangePreview::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::FontChange)
        updateTexts();
    QWidget::changeEvent(event);
}

QSize CrsfRangePreview::sizeHint() const
{
    return {400, 80};
}

QSize CrsfRangePreview::minimumSizeHint() const
{
    return {200, 60};
}

int CrsfRangePreview::fillWidth(int trackWidth, int value)
{
    return int(float(value) / float(kCrsfMax) * float(trackWidth));
}

void CrsfRangePreview::paintEvent(QPaintEvent*)
{
    struct Row {
        QString name;
        int value;
        const QColor& colour;
        const QString& text;
    };
    const Row rows[] = {
        {QStringLiteral("Reverse"), m_reverse, kReverseColour, texts[0]},
        {QStringLiteral("Neutral"), m_neutral, kNeutralColour, texts[1]},
        {QStringLiteral("Forward"), m_forward, kForwardColour, texts[2]},
    };

    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setFont(textFont);
    const int w = width();
    const int track = w - kTrackInset;
    int y = 0;
    for (const Row& row : rows) {
        p.setPen(velt::tokens::ink3);
        p.drawText(QRect(2, y, 60, kRowHeight), Qt::AlignLeft | Qt::AlignVCenter, row.name);
        p.setPen(Qt::NoPen);
        p.setBrush(velt::tokens::hairline);
        p.drawRoundedRect(QRect(kTrackLeft, y + 8, track, 6), 3, 3);
        p.setBrush(row.colour);
        p.drawRoundedRect(QRect(kTrackLeft, y + 8, fillWidth(track, row.value), 6), 3, 3);
        p.setPen(row.colour);
        // The number ends at the widget's edge, not past it.
        p.drawText(QRect(w - 50, y, 50, kRowHeight), Qt::AlignRight | Qt::AlignVCenter, row.text);
        y += kRowHeight;
    }
}

} // namespace quorvex

#include "motion/previewpanel.h"

#include "veltui/theme.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QPainter>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace quorvex::preview {

namespace {

// The least room between a panel's title and its value.
constexpr int kHeaderGap = 8;

} // namespace

const PanelFonts& fonts()
{
    static const PanelFonts f {
        velt::font(12, 500),
        velt::monoFont(12.5, 400),
        velt::monoFont(13, 600),
        velt::font(11, 500),
        velt::monoFont(11, 400),
    };
    return f;
}

QString signedText(float value, int decimals, const QString& unit)
{
    QString number = QString::number(value, 'f', decimals);
    // No "-0.0": a value too small to show has no direction either.
    if (value < 0.0f && number.toDouble() == 0.0)
        number.remove(0, 1);
    const bool plus = value > 0.0f && std::fabs(value) >= 0.05f;
    return (plus ? QStringLiteral("+") : QString()) + number + unit;
}

QColor mixColor(const QColor& a, const QColor& b, float t)
{
    const float k = std::clamp(t, 0.0f, 1.0f);
    auto mix = [k](float x, float y) { return x + (y - x) * k; };
    return QColor::fromRgbF(
        mix(a.redF(), b.redF()), mix(a.greenF(), b.greenF()), mix(a.blueF(), b.blueF()), 1.0f);
}

void paintPanel(QPainter& p, const QWidget& panel, const QString& title, const QString& value)
{
    const QRect r = panel.rect();
    p.setPen(Qt::NoPen);
    p.setBrush(velt::tokens::surface2);
    p.drawRoundedRect(r.adjusted(0, 0, -1, -1), 10, 10);

    const QRect text = r.adjusted(10, 8, -10, 0);
    // The value keeps its room; a title that would run into it is cut with
    // an ellipsis (only in a panel narrower than the dialog lets it be).
    const int valueWidth = QFontMetrics(fonts().value).horizontalAdvance(value);
    const QFontMetrics titleMetrics(fonts().title);
    const int titleRoom = text.width() - valueWidth - kHeaderGap;
    p.setFont(fonts().title);
    p.setPen(velt::tokens::ink2);
    p.drawText(text, Qt::AlignLeft | Qt::AlignTop,
        titleMetrics.horizontalAdvance(title) <= titleRoom
            ? title
            : titleMetrics.elidedText(title, Qt::ElideRight, std::max(0, titleRoom)));
    p.setFont(fonts().value);
    p.setPen(velt::tokens::ink);
    p.drawText(text, Qt::AlignRight | Qt::AlignTop, value);
}

QString tr(const char* text)
{
    return QCoreApplication::translate("QObject", text);
}

} // namespace quorvex::preview

#pragma once

// What the force-feedback and motion preview panels share: the rounded
// panel with its title and value, their fonts, and two small formatters.

#include <QColor>
#include <QFont>
#include <QString>

class QPainter;
class QRect;
class QWidget;

namespace quorvex::preview {

// Made once, on first use (after the theme has loaded the fonts), so that
// painting makes none.
struct PanelFonts {
    QFont title; // panel titles
    QFont value; // panel values
    QFont wheelCentre; // the force at the wheel, on its hub
    QFont barName; // "FL" .. "RR"
    QFont barValue;
};
const PanelFonts& fonts();

// "+1.5°": a plus sign only for values of at least 0.05; a value that
// rounds to zero shows no sign at all.
QString signedText(float value, int decimals, const QString& unit);

// a + (b - a) * t per colour channel, t limited to 0 .. 1; opaque.
QColor mixColor(const QColor& a, const QColor& b, float t);

// The panel's rounded background, then its title (left) and value (right).
void paintPanel(QPainter& p, const QWidget& panel, const QString& title, const QString& value);

// Texts in the generic translation context: the panels have none of their
// own.
QString tr(const char* text);

} // namespace quorvex::preview

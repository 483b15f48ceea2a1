#pragma once

// The look of the application: colour tokens, fonts, palette, the global
// style sheet and its dark rewriting, and the small helpers every page uses.

#include "veltui/motion.h"
#include "veltui/tokens.h"

#include <QFont>
#include <QPalette>
#include <QString>
#include <QVariant>

class QApplication;
class QLabel;
class QWidget;

namespace velt {

// Installs fonts, the light or dark variant, style, palette, application
// font, the global style sheet and the kit's rules for the wheel and for
// Enter on buttons. Call once, before any widget exists.
void applyTheme(QApplication& app);

// The variant chosen by applyTheme(); false before it ran.
bool isDark();

// ZELVELT_THEME when set and not empty ("dark" exactly selects dark), else
// the setting "ui/theme".
bool darkPreferred();
// Stores "ui/theme"; takes effect at the next start. False when the settings
// file could not be written (the choice is then not kept).
bool setDarkPreferred(bool dark);

// The sheet rewritten for the dark variant; unchanged in the light one.
QString remapStyleSheet(const QString& sheet);
// The rewriting itself, whatever the variant: every #RGB or #RRGGBB colour
// that darkMap() holds is replaced by its dark text.
QString remapColorsToDark(const QString& sheet);

QPalette themePalette();

// Sizes are pixels at 96 dpi; weights are QFont weights (400, 500, 600, 700).
QFont font(double px, int weight = 400);
QFont monoFont(double px, int weight = 400);

// A label whose "role" property picks one of the style sheet's text styles.
QLabel* label(const QString& text, const char* role = nullptr, QWidget* parent = nullptr);

// Sets a dynamic property and makes the style sheet look at it again.
void setPropertyAndRepolish(QWidget* w, const char* name, const QVariant& value);

} // namespace velt

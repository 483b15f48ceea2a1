#pragma once

#include <QColor>
#include <QList>
#include <QPair>
#include <QString>

// The colour vocabulary of the kit. The tokens hold the light values until
// applyDarkTokens() runs once at start-up; after that nothing writes them,
// so widgets read them directly while painting.
namespace velt::tokens {

extern QColor bg;
extern QColor line;
extern QColor ink;
extern QColor ink2;
extern QColor ink3;
extern QColor ink4;
extern QColor inverse;
extern QColor accent;
extern QColor red;
extern QColor green;
extern QColor surface;
extern QColor surface2;
extern QColor border;
extern QColor borderHover;
extern QColor borderStrong;
extern QColor hairline;
extern QColor handle;
extern QColor inkHover;
extern QColor primaryHover;
extern QColor info;
extern QColor infoSoft;
extern QColor dangerInk;
extern QColor dangerSoft;
extern QColor successInk;
extern QColor successSoft;
extern QColor successBorder;
extern QColor amber;
extern QColor warningInk;
extern QColor warningSoft;
extern QColor warningFaint;
extern QColor neutralSoft;
extern QColor scrim;
extern QColor onInverse;
extern QColor checkedFill;
extern QColor onChecked;

} // namespace velt::tokens

namespace velt {

// State colours of pills, dots, banners and rows. Any value outside 1..4
// reads as Neutral.
enum Tone : int {
    Neutral = 0,
    Info = 1,
    Warning = 2,
    Success = 3,
    Danger = 4,
};

QColor toneSoft(Tone tone);
QColor toneSolid(Tone tone);
QColor toneText(Tone tone);

// Writes the dark column into the tokens. Only applyTheme() calls it, once,
// before any widget exists.
void applyDarkTokens();

// The light colour texts of style sheets and their dark replacements
// ("#RRGGBB", upper case), in lookup order.
const QList<QPair<QString, QString>>& darkMap();

// A hash and six lower-case hex digits, for inline style sheets.
QString hex(const QColor& c);

} // namespace velt

#include "veltui/tokens.h"

namespace velt::tokens {

// Light values. Constant-initialised, so they are valid before any other
// static initialiser could read them.
constinit QColor bg(0xF3, 0xF5, 0xF8);
constinit QColor line(0xE1, 0xE6, 0xED);
constinit QColor ink(0x0F, 0x17, 0x20);
constinit QColor ink2(0x5B, 0x66, 0x75);
constinit QColor ink3(0x8A, 0x94, 0xA3);
constinit QColor ink4(0xA7, 0xB0, 0xBC);
constinit QColor inverse(0x0F, 0x17, 0x20);
constinit QColor accent(0x4C, 0xC2, 0xFF);
constinit QColor red(0xE5, 0x26, 0x2B);
constinit QColor green(0x12, 0xA6, 0x6A);
constinit QColor surface(0xFF, 0xFF, 0xFF);
constinit QColor surface2(0xF7, 0xF9, 0xFB);
constinit QColor border(0xE6, 0xEA, 0xF0);
constinit QColor borderHover(0xD5, 0xDC, 0xE5);
constinit QColor borderStrong(0xCF, 0xD6, 0xDF);
constinit QColor hairline(0xEE, 0xF1, 0xF5);
constinit QColor handle(0xD9, 0xDE, 0xE6);
constinit QColor inkHover(0x3B, 0x45, 0x52);
constinit QColor primaryHover(0x26, 0x31, 0x3D);
constinit QColor info(0x0B, 0x7F, 0xD0);
constinit QColor infoSoft(0xE3, 0xF2, 0xFC);
constinit QColor dangerInk(0xC8, 0x1F, 0x24);
constinit QColor dangerSoft(0xFD, 0xE8, 0xE8);
constinit QColor successInk(0x0D, 0x8A, 0x57);
constinit QColor successSoft(0xE3, 0xF6, 0xEC);
constinit QColor successBorder(0xBF, 0xE8, 0xD3);
constinit QColor amber(0xD9, 0x8A, 0x00);
constinit QColor warningInk(0xB0, 0x6F, 0x00);
constinit QColor warningSoft(0xFD, 0xF1, 0xDC);
constinit QColor warningFaint(0xFF, 0xFA, 0xF0);
constinit QColor neutralSoft(0xEE, 0xF1, 0xF5);
constinit QColor scrim(0x0F, 0x17, 0x20);
constinit QColor onInverse(0xFF, 0xFF, 0xFF);
constinit QColor checkedFill(0x0F, 0x17, 0x20);
constinit QColor onChecked(0xFF, 0xFF, 0xFF);

} // namespace velt::tokens

namespace velt {

using namespace tokens;

QColor toneSoft(Tone tone)
{
    switch (tone) {
    case Info:
        return infoSoft;
    case Warning:
        return warningSoft;
    case Success:
        return successSoft;
    case Danger:
        return dangerSoft;
    default:
        return neutralSoft;
    }
}

QColor toneSolid(Tone tone)
{
    switch (tone) {
    case Info:
        return accent;
    case Warning:
        return amber;
    case Success:
        return green;
    case Danger:
        return red;
    default:
        return ink4;
    }
}

QColor toneText(Tone tone)
{
    switch (tone) {
    case Info:
        return info;
    case Warning:
        return warningInk;
    case Success:
        return successInk;
    case Danger:
        return dangerInk;
    default:
        return ink2;
    }
}

void applyDarkTokens()
{
    // accent, red, green and amber read well on both backgrounds and keep
    // their values.
    bg = QColor(0x0B, 0x10, 0x16);
    line = QColor(0x2E, 0x39, 0x46);
    ink = QColor(0xE8, 0xED, 0xF3);
    ink2 = QColor(0xA3, 0xAE, 0xBC);
    ink3 = QColor(0x76, 0x81, 0x8F);
    ink4 = QColor(0x4E, 0x58, 0x66);
    inverse = QColor(0xE8, 0xED, 0xF3);
    surface = QColor(0x14, 0x1B, 0x23);
    surface2 = QColor(0x1A, 0x22, 0x2C);
    border = QColor(0x26, 0x30, 0x3B);
    borderHover = QColor(0x34, 0x40, 0x4D);
    borderStrong = QColor(0x3C, 0x48, 0x56);
    hairline = QColor(0x1F, 0x28, 0x32);
    handle = QColor(0x3A, 0x45, 0x53);
    inkHover = QColor(0xC3, 0xCC, 0xD7);
    primaryHover = QColor(0xC9, 0xD2, 0xDD);
    info = QColor(0x7F, 0xD3, 0xFF);
    infoSoft = QColor(0x0F, 0x2A, 0x3D);
    dangerInk = QColor(0xFF, 0x84, 0x87);
    dangerSoft = QColor(0x3A, 0x16, 0x19);
    successInk = QColor(0x46, 0xD9, 0x9C);
    successSoft = QColor(0x0E, 0x2E, 0x22);
    successBorder = QColor(0x1D, 0x5A, 0x40);
    warningInk = QColor(0xFF, 0xBE, 0x55);
    warningSoft = QColor(0x33, 0x26, 0x0C);
    warningFaint = QColor(0x2A, 0x22, 0x10);
    neutralSoft = QColor(0x1F, 0x28, 0x32);
    scrim = QColor(0x00, 0x00, 0x00);
    onInverse = QColor(0x0F, 0x17, 0x20);
    checkedFill = accent;
    onChecked = QColor(0xE8, 0xED, 0xF3);
}

const QList<QPair<QString, QString>>& darkMap()
{
    static const QList<QPair<QString, QString>> map = [] {
        static const char* const pairs[][2] = {
            {"#F3F5F8", "#0B1016"},
            {"#FFFFFF", "#141B23"},
            {"#F7F9FB", "#1A222C"},
            {"#E6EAF0", "#26303B"},
            {"#D5DCE5", "#34404D"},
            {"#E1E6ED", "#2E3946"},
            {"#CFD6DF", "#3C4856"},
            {"#EEF1F5", "#1F2832"},
            {"#D9DEE6", "#3A4553"},
            {"#0F1720", "#E8EDF3"},
            {"#5B6675", "#A3AEBC"},
            {"#8A94A3", "#76818F"},
            {"#A7B0BC", "#4E5866"},
            {"#3B4552", "#C3CCD7"},
            {"#26313D", "#C9D2DD"},
            {"#0B7FD0", "#7FD3FF"},
            {"#E3F2FC", "#0F2A3D"},
            {"#CDEBFF", "#16405C"},
            {"#C81F24", "#FF8487"},
            {"#FDE8E8", "#3A1619"},
            {"#F4C7C8", "#5A2226"},
            {"#0D8A57", "#46D99C"},
            {"#E3F6EC", "#0E2E22"},
            {"#BFE8D3", "#1D5A40"},
            {"#B06F00", "#FFBE55"},
            {"#FDF1DC", "#33260C"},
            {"#FFFAF0", "#2A2210"},
            {"#E9EDF2", "#27313C"},
            {"#CDD5E1", "#3A4553"},
            {"#F5F5F5", "#1A222C"},
            {"#ECECEC", "#222B36"},
            {"#E6E6E6", "#26303B"},
            {"#D4D4D4", "#3A4553"},
        };
        QList<QPair<QString, QString>> list;
        list.reserve(std::size(pairs));
        for (const auto& p : pairs)
            list.append({QString::fromLatin1(p[0]), QString::fromLatin1(p[1])});
        return list;
    }();
    return map;
}

QString hex(const QColor& c)
{
    return c.name();
}

} // namespace velt

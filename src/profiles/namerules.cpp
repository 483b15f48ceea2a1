#include "profiles/namerules.h"

#include <QList>
#include <QTextBoundaryFinder>

#include <algorithm>

namespace quorvex {

namespace {

// The kind of name as the texts name it.
QString noun(NameRules::Kind kind)
{
    switch (kind) {
    case NameRules::Kind::Profile:
        break;
    case NameRules::Kind::EscPreset:
        return QCoreApplication::translate("NameRules", "Preset");
    case NameRules::Kind::Sensor:
        return QCoreApplication::translate("NameRules", "Sensor");
    }
    return QCoreApplication::translate("NameRules", "Profile");
}

// Characters that could break a list's row or turn the text around:
// controls (C0, DEL, C1), line and paragraph separators, and the marks,
// embeddings, overrides and isolates of bidirectional text.
bool controlOrDirection(char32_t c)
{
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F))
        return true;
    if (c == 0x061C || c == 0x200E || c == 0x200F || c == 0x2028 || c == 0x2029)
        return true;
    return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

// Shown as nothing: zero-width spaces and joiners, the word joiner, the byte
// order mark, the soft hyphen and the other formatting characters.
bool invisible(char32_t c)
{
    return QChar::category(c) == QChar::Other_Format;
}

// A joiner between two pictographs makes one picture of them (a family, a
// profession): it shows, unlike one beside a letter.
bool joinsPictures(const QList<uint>& chars, qsizetype i)
{
    constexpr char32_t kJoiner = 0x200D;
    constexpr char32_t kEmojiStyle = 0xFE0F;
    const auto picture = [](uint c) { return QChar::category(c) == QChar::Symbol_Other; };
    return chars[i] == kJoiner && i > 0 && i + 1 < chars.size()
        && (picture(chars[i - 1]) || chars[i - 1] == kEmojiStyle) && picture(chars[i + 1]);
}

QString codePoint(char32_t c)
{
    return QString::number(uint(c), 16).toUpper().rightJustified(4, QLatin1Char('0'));
}

} // namespace

QString NameRules::problem(const QString& name, Kind kind)
{
    const QString what = noun(kind);
    const QList<uint> chars = name.toUcs4();
    if (chars.size() > kMaxLength)
        return tr("%1 names can have at most %2 characters").arg(what).arg(kMaxLength);
    const bool blank = std::all_of(chars.cbegin(), chars.cend(),
        [](uint c) { return QChar::isSpace(c) || invisible(c) || controlOrDirection(c); });
    if (blank)
        return tr("%1 name cannot be empty").arg(what);
    for (qsizetype i = 0; i < chars.size(); ++i) {
        const char32_t c = chars[i];
        if (controlOrDirection(c))
            return tr("%1 names cannot contain control characters or characters that change the direction "
                      "of the text (U+%2)")
                .arg(what, codePoint(c));
        if (invisible(c) && !joinsPictures(chars, i))
            return tr("%1 names cannot contain invisible formatting characters (U+%2)")
                .arg(what, codePoint(c));
    }
    if (QChar::isSpace(chars.first()) || QChar::isSpace(chars.last()))
        return tr("%1 names cannot begin or end with a space").arg(what);
    return QString();
}

QString NameRules::withSuffix(const QString& base, const QString& suffix)
{
    const QList<uint> chars = base.toUcs4();
    const qsizetype room = kMaxLength - suffix.toUcs4().size();
    if (chars.size() <= room)
        return base + suffix;
    // Cut between the characters a reader sees (a joined pictograph
    // sequence, a flag, a letter with its marks), never inside one: a
    // joiner left at the end breaks the rules the name has to keep.
    qsizetype cut = 0;
    qsizetype kept = 0;
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, base);
    for (qsizetype end = characters.toNextBoundary(); end > 0; end = characters.toNextBoundary()) {
        const qsizetype codePoints = QStringView(base).mid(cut, end - cut).toUcs4().size();
        if (kept + codePoints > room)
            break;
        kept += codePoints;
        cut = end;
    }
    QString shortened = base.left(cut);
    if (shortened.isEmpty()) {
        // One sequence longer than the room: cut inside it, but not after
        // a joiner or another invisible character.
        qsizetype n = room;
        while (n > 0 && invisible(chars[n - 1]))
            --n;
        shortened = QString::fromUcs4(reinterpret_cast<const char32_t*>(chars.constData()), n);
    }
    while (!shortened.isEmpty() && shortened.back().isSpace())
        shortened.chop(1);
    return shortened + suffix;
}

} // namespace quorvex

#pragma once

#include <cstdint>
#include <vector>

namespace quorvex {

// One segment of QR Code data: a mode, the count of characters (digits,
// characters or bytes) and the encoded bits, most significant first.
class QrSegment {
public:
    // The 4-bit mode indicator and the width of the character count for
    // versions 1-9, 10-26 and 27-40.
    class Mode {
    public:
        static const Mode NUMERIC;
        static const Mode ALPHANUMERIC;
        static const Mode BYTE;

        int modeBits() const { return m_modeBits; }
        int charCountBits(int version) const;

    private:
        Mode(int modeBits, int bits1to9, int bits10to26, int bits27to40);

        int m_modeBits;
        int m_charCountBits[3];
    };

    QrSegment(const Mode& mode, int numChars, std::vector<bool> data);

    // Digits only.
    static QrSegment makeNumeric(const char* digits);
    // Characters of the 45-character set: digits, upper-case letters, space and $%*+-./:
    static QrSegment makeAlphanumeric(const char* text);
    static QrSegment makeBytes(const std::vector<std::uint8_t>& bytes);
    // The one segment that holds a NUL-terminated byte text most compactly:
    // numeric, else alphanumeric, else bytes as they are. None for an empty text.
    static std::vector<QrSegment> makeSegments(const char* text);

    static bool isNumeric(const char* text);
    static bool isAlphanumeric(const char* text);

    const Mode& mode() const { return *m_mode; }
    int numChars() const { return m_numChars; }
    const std::vector<bool>& data() const { return m_data; }

    // Bits the segments take at a version, header included; -1 when a
    // character count does not fit its field.
    static long long totalBits(const std::vector<QrSegment>& segments, int version);

private:
    const Mode* m_mode;
    int m_numChars;
    std::vector<bool> m_data;
};

} // namespace quorvex

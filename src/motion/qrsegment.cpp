#include "motion/qrsegment.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace quorvex {

namespace {

const char* const kAlphanumericSet = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ $%*+-./:";

void appendBits(std::vector<bool>& out, unsigned value, int count)
{
    for (int i = count - 1; i >= 0; --i)
        out.push_back(((value >> i) & 1U) != 0);
}

int alphanumericValue(char c)
{
    if (c == '\0')
        return -1;
    const char* at = std::strchr(kAlphanumericSet, c);
    return at ? int(at - kAlphanumericSet) : -1;
}

} // namespace

const QrSegment::Mode QrSegment::Mode::NUMERIC(0x1, 10, 12, 14);
const QrSegment::Mode QrSegment::Mode::ALPHANUMERIC(0x2, 9, 11, 13);
const QrSegment::Mode QrSegment::Mode::BYTE(0x4, 8, 16, 16);

QrSegment::Mode::Mode(int modeBits, int bits1to9, int bits10to26, int bits27to40)
    : m_modeBits(modeBits), m_charCountBits {bits1to9, bits10to26, bits27to40}
{
}

int QrSegment::Mode::charCountBits(int version) const
{
    return m_charCountBits[version <= 9 ? 0 : version <= 26 ? 1 : 2];
}

QrSegment::QrSegment(const Mode& mode, int numChars, std::vector<bool> data)
    : m_mode(&mode), m_numChars(numChars), m_data(std::move(data))
{
    if (numChars < 0)
        throw std::invalid_argument("Invalid value");
}

bool QrSegment::isNumeric(const char* text)
{
    for (; *text != '\0'; ++text) {
        if (*text < '0' || *text > '9')
            return false;
    }
    return true;
}

bool QrSegment::isAlphanumeric(const char* text)
{
    for (; *text != '\0'; ++text) {
        if (alphanumericValue(*text) < 0)
            return false;
    }
    return true;
}

QrSegment QrSegment::makeNumeric(const char* digits)
{
    if (!isNumeric(digits))
        throw std::domain_error("String contains non-numeric characters");
    const int length = int(std::strlen(digits));
    std::vector<bool> bits;
    bits.reserve(size_t(length) * 10 / 3 + 4);
    for (int i = 0; i < length; i += 3) {
        const int group = std::min(3, length - i);
        unsigned value = 0;
        for (int j = 0; j < group; ++j)
            value = value * 10 + unsigned(digits[i + j] - '0');
        appendBits(bits, value, group * 3 + 1); // 10, 7 or 4 bits
    }
    return QrSegment(Mode::NUMERIC, length, std::move(bits));
}

QrSegment QrSegment::makeAlphanumeric(const char* text)
{
    if (!isAlphanumeric(text))
        throw std::domain_error("String contains unencodable characters in alphanumeric mode");
    const int length = int(std::strlen(text));
    std::vector<bool> bits;
    bits.reserve(size_t(length) * 11 / 2 + 6);
    int i = 0;
    for (; i + 1 < length; i += 2)
        appendBits(bits, unsigned(alphanumericValue(text[i]) * 45 + alphanumericValue(text[i + 1])), 11);
    if (i < length)
        appendBits(bits, unsigned(alphanumericValue(text[i])), 6);
    return QrSegment(Mode::ALPHANUMERIC, length, std::move(bits));
}

QrSegment QrSegment::makeBytes(const std::vector<std::uint8_t>& bytes)
{
    std::vector<bool> bits;
    bits.reserve(bytes.size() * 8);
    for (std::uint8_t b : bytes)
        appendBits(bits, b, 8);
    return QrSegment(Mode::BYTE, int(bytes.size()), std::move(bits));
}

std::vector<QrSegment> QrSegment::makeSegments(const char* text)
{
    std::vector<QrSegment> segments;
    if (*text == '\0')
        return segments;
    if (isNumeric(text)) {
        segments.push_back(makeNumeric(text));
    } else if (isAlphanumeric(text)) {
        segments.push_back(makeAlphanumeric(text));
    } else {
        const size_t length = std::strlen(text);
        segments.push_back(makeBytes(std::vector<std::uint8_t>(text, text + length)));
    }
    return segments;
}

long long QrSegment::totalBits(const std::vector<QrSegment>& segments, int version)
{
    long long total = 0;
    for (const QrSegment& s : segments) {
        const int countBits = s.mode().charCountBits(version);
        if (s.numChars() >= (1L << countBits))
            return -1;
        total += 4 + countBits + static_cast<long long>(s.data().size());
    }
    return total;
}

} // namespace quorvex

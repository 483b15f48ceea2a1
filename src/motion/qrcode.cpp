#include "motion/qrcode.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <stdexcept>

namespace quorvex {

namespace {

// The standard's error correction characteristics, by level (L, M, Q, H) and
// version (column 0 unused): codewords per block and number of blocks.
const std::int8_t kEccCodewordsPerBlock[4][41] = {
    {-1, 7, 10, 15, 20, 26, 18, 20, 24, 30, 18, 20, 24, 26, 30, 22, 24, 28, 30, 28, 28, 28, 28, 30, 30, 26,
        28, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30},
    {-1, 10, 16, 26, 18, 24, 16, 18, 22, 22, 26, 30, 22, 22, 24, 24, 28, 28, 26, 26, 26, 26, 28, 28, 28, 28,
        28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28},
    {-1, 13, 22, 18, 26, 18, 24, 18, 22, 20, 24, 28, 26, 24, 20, 30, 24, 28, 28, 26, 30, 28, 30, 30, 30, 30,
        28, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30},
    {-1, 17, 28, 22, 16, 22, 28, 26, 26, 24, 28, 24, 28, 22, 24, 24, 30, 28, 28, 26, 28, 30, 24, 30, 30, 30,
        30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30},
};
const std::int8_t kEccBlocks[4][41] = {
    {-1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 4, 4, 4, 4, 4, 6, 6, 6, 6, 7, 8, 8, 9, 9, 10, 12, 12, 12, 13, 14, 15, 16,
        17, 18, 19, 19, 20, 21, 22, 24, 25},
    {-1, 1, 1, 1, 2, 2, 4, 4, 4, 5, 5, 5, 8, 9, 9, 10, 10, 11, 13, 14, 16, 17, 17, 18, 20, 21, 23, 25, 26, 28,
        29, 31, 33, 35, 37, 38, 40, 43, 45, 47, 49},
    {-1, 1, 1, 2, 2, 4, 4, 6, 6, 8, 8, 8, 10, 12, 16, 12, 17, 16, 18, 21, 20, 23, 23, 25, 27, 29, 34, 34, 35,
        38, 40, 43, 45, 48, 51, 53, 56, 59, 62, 65, 68},
    {-1, 1, 1, 2, 4, 4, 4, 5, 6, 8, 8, 11, 11, 16, 16, 18, 16, 19, 21, 25, 25, 25, 34, 30, 32, 35, 37, 40, 42,
        45, 48, 51, 54, 57, 60, 63, 66, 70, 74, 77, 81},
};

int levelIndex(QrCode::Ecc ecl)
{
    return static_cast<int>(ecl);
}

// Modules left for data and error correction once the function patterns
// and the format and version information are drawn.
int rawDataModules(int version)
{
    int modules = (16 * version + 128) * version + 64;
    if (version >= 2) {
        const int n = version / 7 + 2;
        modules -= (25 * n - 10) * n - 55;
        if (version >= 7)
            modules -= 36;
    }
    return modules;
}

// Arithmetic in GF(2^8) over x^8 + x^4 + x^3 + x^2 + 1, with alpha = 2.
class GaloisField {
public:
    GaloisField()
    {
        int x = 1;
        for (int i = 0; i < 255; ++i) {
            exp[i] = std::uint8_t(x);
            log[x] = std::uint8_t(i);
            x <<= 1;
            if (x & 0x100)
                x ^= 0x11D;
        }
        for (int i = 255; i < 510; ++i)
            exp[i] = exp[i - 255];
    }

    std::uint8_t power(int i) const { return exp[i % 255]; }
    std::uint8_t multiply(std::uint8_t a, std::uint8_t b) const
    {
        return a == 0 || b == 0 ? 0 : exp[log[a] + log[b]];
    }

private:
    std::uint8_t exp[510] {};
    std::uint8_t log[256] {};
};

const GaloisField& field()
{
    static const GaloisField f;
    return f;
}

// The generator of `degree` error-correction codewords: the product of
// (x - alpha^i) for i below degree, highest power first, its leading 1 left out.
std::vector<std::uint8_t> generatorPolynomial(int degree)
{
    const GaloisField& gf = field();
    std::vector<std::uint8_t> g {1};
    for (int i = 0; i < degree; ++i) {
        std::vector<std::uint8_t> product(g.size() + 1, 0);
        for (size_t j = 0; j < g.size(); ++j) {
            product[j] ^= g[j];
            product[j + 1] ^= gf.multiply(g[j], gf.power(i));
        }
        g.swap(product);
    }
    g.erase(g.begin());
    return g;
}

// The remainder of data(x) * x^degree divided by the generator.
std::vector<std::uint8_t> reedSolomonRemainder(
    const std::vector<std::uint8_t>& data, const std::vector<std::uint8_t>& generator)
{
    const GaloisField& gf = field();
    std::vector<std::uint8_t> remainder(generator.size(), 0);
    for (std::uint8_t byte : data) {
        const std::uint8_t factor = byte ^ remainder.front();
        std::rotate(remainder.begin(), remainder.begin() + 1, remainder.end());
        remainder.back() = 0;
        for (size_t i = 0; i < remainder.size(); ++i)
            remainder[i] ^= gf.multiply(generator[i], factor);
    }
    return remainder;
}

bool bitAt(long value, int i)
{
    return ((value >> i) & 1) != 0;
}

bool maskCondition(int mask, int x, int y)
{
    switch (mask) {
    case 0:
        return (x + y) % 2 == 0;
    case 1:
        return y % 2 == 0;
    case 2:
        return x % 3 == 0;
    case 3:
        return (x + y) % 3 == 0;
    case 4:
        return (x / 3 + y / 2) % 2 == 0;
    case 5:
        return x * y % 2 + x * y % 3 == 0;
    case 6:
        return (x * y % 2 + x * y % 3) % 2 == 0;
    case 7:
        return ((x + y) % 2 + x * y % 3) % 2 == 0;
    default:
        throw std::logic_error("Invalid mask");
    }
}

} // namespace

int QrCode::dataCodewords(int version, Ecc ecl)
{
    const int level = levelIndex(ecl);
    return rawDataModules(version) / 8 - kEccCodewordsPerBlock[level][version] * kEccBlocks[level][version];
}

int QrCode::formatBits(Ecc ecl, int mask)
{
    static const int indicator[4] = {1, 0, 3, 2}; // L 01, M 00, Q 11, H 10
    const int data = indicator[levelIndex(ecl)] << 3 | mask;
    int remainder = data;
    for (int i = 0; i < 10; ++i)
        remainder = (remainder << 1) ^ ((remainder >> 9) * 0x537);
    return (data << 10 | remainder) ^ 0x5412;
}

QrCode QrCode::encodeSegments(
    const std::vector<QrSegment>& segments, Ecc ecl, int minVersion, int maxVersion, int mask, bool boostEcl)
{
    if (minVersion < 1 || minVersion > maxVersion || maxVersion > 40)
        throw std::invalid_argument("Invalid version range");

    int version = minVersion;
    long long usedBits = 0;
    for (;; ++version) {
        usedBits = QrSegment::totalBits(segments, version);
        if (usedBits >= 0 && usedBits <= static_cast<long long>(dataCodewords(version, ecl)) * 8)
            break;
        if (version >= maxVersion)
            throw std::length_error("Data too long");
    }

    for (Ecc higher : {Ecc::MEDIUM, Ecc::QUARTILE, Ecc::HIGH}) {
        if (boostEcl && higher > ecl
            && usedBits <= static_cast<long long>(dataCodewords(version, higher)) * 8)
            ecl = higher;
    }

    std::vector<bool> bits;
    const size_t capacity = size_t(dataCodewords(version, ecl)) * 8;
    bits.reserve(capacity);
    auto append = [&bits](unsigned value, int count) {
        for (int i = count - 1; i >= 0; --i)
            bits.push_back(((value >> i) & 1U) != 0);
    };
    for (const QrSegment& s : segments) {
        append(unsigned(s.mode().modeBits()), 4);
        append(unsigned(s.numChars()), s.mode().charCountBits(version));
        bits.insert(bits.end(), s.data().begin(), s.data().end());
    }
    append(0, int(std::min<size_t>(4, capacity - bits.size())));
    append(0, int((8 - bits.size() % 8) % 8));
    for (unsigned pad = 0xEC; bits.size() < capacity; pad ^= 0xEC ^ 0x11)
        append(pad, 8);

    std::vector<std::uint8_t> codewords(bits.size() / 8, 0);
    for (size_t i = 0; i < bits.size(); ++i) {
        if (bits[i])
            codewords[i >> 3] |= std::uint8_t(0x80 >> (i & 7));
    }
    return QrCode(version, ecl, codewords, mask);
}

QrCode::QrCode(int version, Ecc ecc, const std::vector<std::uint8_t>& dataCodewords, int mask)
    : m_version(version), m_size(version * 4 + 17), m_ecc(ecc), m_mask(mask)
{
    if (version < 1 || version > 40)
        throw std::invalid_argument("Version value out of range");
    modules.assign(size_t(m_size), std::vector<bool>(size_t(m_size), false));
    isFunction = modules;

    drawFunctionPatterns();
    placeCodewords(addErrorCorrectionAndInterleave(dataCodewords));

    if (mask < -1 || mask > 7)
        throw std::logic_error("Invalid mask");
    if (mask == -1) {
        long best = LONG_MAX;
        for (int m = 0; m < 8; ++m) {
            applyMask(m);
            drawFormatBits(m);
            const long penalty = penaltyScore();
            if (penalty < best) {
                best = penalty;
                mask = m;
            }
            applyMask(m);
        }
    }
    m_mask = mask;
    applyMask(mask);
    drawFormatBits(mask);
    isFunction.clear();
    isFunction.shrink_to_fit();
}

bool QrCode::module(int x, int y) const
{
    return x >= 0 && x < m_size && y >= 0 && y < m_size && modules[size_t(y)][size_t(x)];
}

void QrCode::setFunctionModule(int x, int y, bool dark)
{
    modules[size_t(y)][size_t(x)] = dark;
    isFunction[size_t(y)][size_t(x)] = true;
}

void QrCode::drawFunctionPatterns()
{
    drawTimingPatterns();
    drawFinderPattern(3, 3);
    drawFinderPattern(m_size - 4, 3);
    drawFinderPattern(3, m_size - 4);

    const std::vector<int> positions = alignmentPositions();
    const size_t n = positions.size();
    for (size_t i = 0; i < n; ++i) {
        for (size_t j = 0; j < n; ++j) {
            const bool onFinder = (i == 0 && j == 0) || (i == 0 && j == n - 1) || (i == n - 1 && j == 0);
            if (!onFinder)
                drawAlignmentPattern(positions[i], positions[j]);
        }
    }

    drawFormatBits(0); // reserves the modules; the chosen mask's bits come last
    drawVersion();
}

void QrCode::drawTimingPatterns()
{
    for (int i = 0; i < m_size; ++i) {
        setFunctionModule(6, i, i % 2 == 0);
        setFunctionModule(i, 6, i % 2 == 0);
    }
}

void QrCode::drawFinderPattern(int cx, int cy)
{
    for (int dy = -4; dy <= 4; ++dy) {
        for (int dx = -4; dx <= 4; ++dx) {
            const int distance = std::max(std::abs(dx), std::abs(dy));
            const int x = cx + dx;
            const int y = cy + dy;
            if (x >= 0 && x < m_size && y >= 0 && y < m_size)
                setFunctionModule(x, y, distance != 2 && distance != 4);
        }
    }
}

void QrCode::drawAlignmentPattern(int cx, int cy)
{
    for (int dy = -2; dy <= 2; ++dy) {
        for (int dx = -2; dx <= 2; ++dx)
            setFunctionModule(cx + dx, cy + dy, std::max(std::abs(dx), std::abs(dy)) != 1);
    }
}

std::vector<int> QrCode::alignmentPositions() const
{
    if (m_version == 1)
        return {};
    const int n = m_version / 7 + 2;
    const int step = m_version == 32 ? 26 : (m_version * 4 + n * 2 + 1) / (2 * n - 2) * 2;
    std::vector<int> positions {6};
    for (int k = n - 2; k >= 0; --k)
        positions.push_back(m_size - 7 - k * step);
    return positions;
}

void QrCode::drawFormatBits(int mask)
{
    const int bits = formatBits(m_ecc, mask);
    for (int i = 0; i <= 5; ++i)
        setFunctionModule(8, i, bitAt(bits, i));
    setFunctionModule(8, 7, bitAt(bits, 6));
    setFunctionModule(8, 8, bitAt(bits, 7));
    setFunctionModule(7, 8, bitAt(bits, 8));
    for (int i = 9; i < 15; ++i)
        setFunctionModule(14 - i, 8, bitAt(bits, i));

    for (int i = 0; i < 8; ++i)
        setFunctionModule(m_size - 1 - i, 8, bitAt(bits, i));
    for (int i = 8; i < 15; ++i)
        setFunctionModule(8, m_size - 15 + i, bitAt(bits, i));
    setFunctionModule(8, m_size - 8, true);
}

void QrCode::drawVersion()
{
    if (m_version < 7)
        return;
    int remainder = m_version;
    for (int i = 0; i < 12; ++i)
        remainder = (remainder << 1) ^ ((remainder >> 11) * 0x1F25);
    const long bits = long(m_version) << 12 | remainder;
    for (int i = 0; i < 18; ++i) {
        const bool dark = bitAt(bits, i);
        const int a = m_size - 11 + i % 3;
        const int b = i / 3;
        setFunctionModule(a, b, dark);
        setFunctionModule(b, a, dark);
    }
}

std::vector<std::uint8_t> QrCode::addErrorCorrectionAndInterleave(const std::vector<std::uint8_t>& data) const
{
    if (data.size() != size_t(dataCodewords(m_version, m_ecc)))
        throw std::invalid_argument("Invalid argument");

    const int level = levelIndex(m_ecc);
    const int blocks = kEccBlocks[level][m_version];
    const int eccLength = kEccCodewordsPerBlock[level][m_version];
    const int rawCodewords = rawDataModules(m_version) / 8;
    const int shortBlocks = blocks - rawCodewords % blocks;
    const int shortBlockLength = rawCodewords / blocks;
    const std::vector<std::uint8_t> generator = generatorPolynomial(eccLength);

    // Each block: its data, a gap where a short block lacks one codeword, its error correction.
    std::vector<std::vector<std::uint8_t>> all;
    all.reserve(size_t(blocks));
    size_t taken = 0;
    for (int i = 0; i < blocks; ++i) {
        const size_t length = size_t(shortBlockLength - eccLength + (i < shortBlocks ? 0 : 1));
        std::vector<std::uint8_t> block(data.begin() + long(taken), data.begin() + long(taken + length));
        taken += length;
        const std::vector<std::uint8_t> ecc = reedSolomonRemainder(block, generator);
        if (i < shortBlocks)
            block.push_back(0);
        block.insert(block.end(), ecc.begin(), ecc.end());
        all.push_back(std::move(block));
    }

    std::vector<std::uint8_t> result;
    result.reserve(size_t(rawCodewords));
    for (int i = 0; i <= shortBlockLength; ++i) {
        for (int j = 0; j < blocks; ++j) {
            if (i != shortBlockLength - eccLength || j >= shortBlocks)
                result.push_back(all[size_t(j)][size_t(i)]);
        }
    }
    return result;
}

void QrCode::placeCodewords(const std::vector<std::uint8_t>& codewords)
{
    const size_t totalBits = codewords.size() * 8;
    size_t next = 0;
    bool upward = true;
    for (int right = m_size - 1; right >= 1; right -= 2) {
        if (right == 6)
            right = 5; // the vertical timing pattern's column is skipped
        for (int step = 0; step < m_size; ++step) {
            const int y = upward ? m_size - 1 - step : step;
            for (int x = right; x >= right - 1; --x) {
                if (isFunction[size_t(y)][size_t(x)] || next >= totalBits)
                    continue;
                modules[size_t(y)][size_t(x)] = ((codewords[next >> 3] >> (7 - (next & 7))) & 1) != 0;
                ++next;
            }
        }
        upward = !upward;
    }
}

void QrCode::applyMask(int mask)
{
    for (int y = 0; y < m_size; ++y) {
        for (int x = 0; x < m_size; ++x) {
            if (!isFunction[size_t(y)][size_t(x)] && maskCondition(mask, x, y))
                modules[size_t(y)][size_t(x)] = !modules[size_t(y)][size_t(x)];
        }
    }
}

void QrCode::pushRun(int length, int (&runs)[7]) const
{
    if (runs[0] == 0)
        length += m_size; // the light margin before the line's first run
    std::copy_backward(runs, runs + 6, runs + 7);
    runs[0] = length;
}

int QrCode::finderPatterns(const int (&runs)[7]) const
{
    const int n = runs[1];
    const bool core = n > 0 && runs[2] == n && runs[3] == n * 3 && runs[4] == n && runs[5] == n;
    return (core && runs[0] >= n * 4 && runs[6] >= n ? 1 : 0)
        + (core && runs[6] >= n * 4 && runs[0] >= n ? 1 : 0);
}

long QrCode::penaltyScore() const
{
    long score = 0;

    // Runs of one colour and finder-like patterns, along rows and columns.
    for (int pass = 0; pass < 2; ++pass) {
        const bool rows = pass == 0;
        for (int line = 0; line < m_size; ++line) {
            bool runDark = false;
            int runLength = 0;
            int runs[7] = {};
            for (int i = 0; i < m_size; ++i) {
                const bool dark = rows ? module(i, line) : module(line, i);
                if (dark == runDark) {
                    ++runLength;
                    if (runLength == 5)
                        score += 3;
                    else if (runLength > 5)
                        score += 1;
                    continue;
                }
                pushRun(runLength, runs);
                if (!runDark)
                    score += 40 * finderPatterns(runs);
                runDark = dark;
                runLength = 1;
            }
            if (runDark) {
                pushRun(runLength, runs);
                runLength = 0;
            }
            pushRun(runLength + m_size, runs);
            score += 40 * finderPatterns(runs);
        }
    }

    // 2 x 2 blocks of one colour.
    for (int y = 0; y + 1 < m_size; ++y) {
        for (int x = 0; x + 1 < m_size; ++x) {
            const bool c = module(x, y);
            if (c == module(x + 1, y) && c == module(x, y + 1) && c == module(x + 1, y + 1))
                score += 3;
        }
    }

    // Balance of dark and light.
    long dark = 0;
    for (const std::vector<bool>& row : modules)
        dark += long(std::count(row.begin(), row.end(), true));
    const long total = long(m_size) * m_size;
    const long k = (std::labs(dark * 20 - total * 10) + total - 1) / total - 1;
    score += k * 10;
    return score;
}

} // namespace quorvex

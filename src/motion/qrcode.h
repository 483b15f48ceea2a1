#pragma once

#include "motion/qrsegment.h"

#include <cstdint>
#include <vector>

namespace quorvex {

// A QR Code symbol (Model 2, ISO/IEC 18004): a square grid of dark and light
// modules. Standard containers only; bad arguments throw standard exceptions,
// which callers catch and show a text in place of the symbol.
class QrCode {
public:
    enum class Ecc : int { LOW = 0, MEDIUM = 1, QUARTILE = 2, HIGH = 3 };

    // The smallest version in the range that holds the segments at the level.
    // With boostEcl, a higher level is taken when the data still fits the
    // same version. mask -1 chooses the mask by the standard's penalty rules.
    // Throws std::invalid_argument "Invalid version range" and
    // std::length_error "Data too long".
    static QrCode encodeSegments(const std::vector<QrSegment>& segments, Ecc ecl, int minVersion = 1,
        int maxVersion = 40, int mask = -1, bool boostEcl = true);

    // The finished symbol from data codewords without error correction.
    // A mask outside -1..7 throws std::logic_error "Invalid mask".
    QrCode(int version, Ecc ecc, const std::vector<std::uint8_t>& dataCodewords, int mask);

    int version() const { return m_version; }
    int size() const { return m_size; }
    Ecc errorCorrectionLevel() const { return m_ecc; }
    int mask() const { return m_mask; }
    // Column x, row y; true for dark. Outside the symbol: light.
    bool module(int x, int y) const;

    // Data codewords a version holds at a level.
    static int dataCodewords(int version, Ecc ecl);
    // The 15 format bits of a level and mask, after the XOR mask.
    static int formatBits(Ecc ecl, int mask);

private:
    void setFunctionModule(int x, int y, bool dark);
    void drawFunctionPatterns();
    void drawTimingPatterns();
    void drawFinderPattern(int cx, int cy);
    void drawAlignmentPattern(int cx, int cy);
    void drawFormatBits(int mask);
    void drawVersion();
    std::vector<int> alignmentPositions() const;
    std::vector<std::uint8_t> addErrorCorrectionAndInterleave(const std::vector<std::uint8_t>& data) const;
    void placeCodewords(const std::vector<std::uint8_t>& codewords);
    void applyMask(int mask);
    long penaltyScore() const;
    int finderPatterns(const int (&runs)[7]) const;
    void pushRun(int length, int (&runs)[7]) const;

    int m_version;
    int m_size;
    Ecc m_ecc;
    int m_mask;
    std::vector<std::vector<bool>> modules; // [y][x]
    std::vector<std::vector<bool>> isFunction; // emptied once finished
};

} // namespace quorvex

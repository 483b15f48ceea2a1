#pragma once

#include <QByteArray>
#include <QString>

namespace quorvex {

// The checks a downloaded UF2 image passes before the board is told to enter
// its boot loader: a captive-portal page or a cut-off download written to the
// boot drive would leave the board without firmware.
class Uf2Image {
public:
    static constexpr int kBlockSize = 512;
    static constexpr quint32 kMagicStart0 = 0x0A324655;
    static constexpr quint32 kMagicStart1 = 0x9E5D5157;
    static constexpr quint32 kMagicEnd = 0x0AB16F30;
    static constexpr int kMaxPayload = 476;

    // Empty when the bytes are a whole UF2 image: a non-zero multiple of 512
    // bytes, every block with its three magic numbers, a payload that fits,
    // numbered 0, 1, 2 ... and all agreeing on the block count, which is the
    // number of blocks in the file. Otherwise what is wrong, for the log.
    static QString problem(const QByteArray& image);
};

} // namespace quorvex

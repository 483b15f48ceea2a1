#pragma once

#include "firmware/uf2image.h"

#include <QByteArray>
#include <QtEndian>

namespace velt::test {

// A UF2 image of `blocks` blocks with every field a real one has.
inline QByteArray makeUf2(int blocks, quint32 firstAddress = 0x10000000)
{
    QByteArray image(blocks * 512, '\0');
    for (int i = 0; i < blocks; ++i) {
        char* b = image.data() + i * 512;
        qToLittleEndian<quint32>(quorvex::Uf2Image::kMagicStart0, b + 0);
        qToLittleEndian<quint32>(quorvex::Uf2Image::kMagicStart1, b + 4);
        qToLittleEndian<quint32>(0x2000, b + 8); // family id present
        qToLittleEndian<quint32>(firstAddress + quint32(i) * 256, b + 12);
        qToLittleEndian<quint32>(256, b + 16);
        qToLittleEndian<quint32>(quint32(i), b + 20);
        qToLittleEndian<quint32>(quint32(blocks), b + 24);
        qToLittleEndian<quint32>(0xE48BFF56, b + 28); // RP2040
        for (int k = 0; k < 256; ++k)
            b[32 + k] = char((i * 7 + k) & 0xFF);
        qToLittleEndian<quint32>(quorvex::Uf2Image::kMagicEnd, b + 508);
    }
    return image;
}

} // namespace velt::test

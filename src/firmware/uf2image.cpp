#include "firmware/uf2image.h"

#include <QtEndian>

namespace quorvex {

namespace {

quint32 word(const char* block, int offset)
{
    return qFromLittleEndian<quint32>(block + offset);
}

} // namespace

QString Uf2Image::problem(const QByteArray& image)
{
    if (image.isEmpty())
        return QStringLiteral("empty file");
    if (image.size() % kBlockSize != 0)
        return QStringLiteral("%1 bytes is not a whole number of blocks").arg(image.size());
    const qsizetype blocks = image.size() / kBlockSize;
    for (qsizetype i = 0; i < blocks; ++i) {
        const char* block = image.constData() + i * kBlockSize;
        if (word(block, 0) != kMagicStart0 || word(block, 4) != kMagicStart1 || word(block, 508) != kMagicEnd)
            return QStringLiteral("block %1 is not a UF2 block").arg(i);
        if (word(block, 16) > quint32(kMaxPayload))
            return QStringLiteral("block %1 has a payload of %2 bytes").arg(i).arg(word(block, 16));
        if (word(block, 20) != quint32(i))
            return QStringLiteral("block %1 is numbered %2").arg(i).arg(word(block, 20));
        if (word(block, 24) != quint32(blocks))
            return QStringLiteral("block %1 counts %2 blocks, the file has %3").arg(i).arg(word(block, 24)).arg(blocks);
    }
    return QString();
}

} // namespace quorvex

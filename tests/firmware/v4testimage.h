#pragma once

#include <QByteArray>
#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QtEndian>

namespace velt::test {

// A V4 receiver firmware file: its vector table (stack pointer, reset
// vector) and a body of counting bytes.
inline QByteArray makeV4Firmware(int size, quint32 stackPointer = 0x20024000, quint32 resetVector = 0x08000101)
{
    QByteArray bin(size, '\0');
    for (int i = 0; i < size; ++i)
        bin[i] = char((i * 13 + 5) & 0xFF);
    if (size >= 8) {
        qToLittleEndian<quint32>(stackPointer, bin.data());
        qToLittleEndian<quint32>(resetVector, bin.data() + 4);
    }
    return bin;
}

// Its description as a release publishes it; `changes` replace members.
inline QByteArray describeV4Firmware(
    const QByteArray& bin, const QString& version = QStringLiteral("4.3.0"), const QJsonObject& changes = {})
{
    QJsonObject o {{QStringLiteral("hardware"), QStringLiteral("ZEL-V4-G0B1")},
        {QStringLiteral("flash_address"), QStringLiteral("0x08000000")},
        {QStringLiteral("size"), bin.size()},
        {QStringLiteral("sha256"),
            QString::fromLatin1(QCryptographicHash::hash(bin, QCryptographicHash::Sha256).toHex())},
        {QStringLiteral("version"), version}};
    for (auto it = changes.begin(); it != changes.end(); ++it)
        o.insert(it.key(), it.value());
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

} // namespace velt::test

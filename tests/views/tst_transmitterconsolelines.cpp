// The raw console's reading of the transmitter's bytes, read by read as the
// port delivers them: frames left out wherever a read cuts them, text kept
// whole, anything else in hexadecimal.

#include "support/testmain.h"

#include "link/crsfprotocol.h"
#include "views/transmitterconsolelines.h"

using quorvex::TransmitterConsoleLines;

namespace {

QByteArray frame(uint8_t type, const QByteArray& payload)
{
    QByteArray typeAndPayload = char(type) + payload;
    QByteArray bytes;
    bytes.append(char(0xC8));
    bytes.append(char(typeAndPayload.size() + 1));
    bytes.append(typeAndPayload);
    bytes.append(char(quorvex::CrsfProtocol::crc8(typeAndPayload.constData(), typeAndPayload.size())));
    return bytes;
}

} // namespace

class TestTransmitterConsoleLines : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void lines_data()
    {
        QTest::addColumn<QList<QByteArray>>("reads");
        QTest::addColumn<QStringList>("lines");
        // Link statistics holding "(_$", a line feed and "2d".
        const QByteArray stats = frame(0x14, QByteArray::fromHex("285F240A32640002 0300"));
        QTest::newRow("a frame cut by every read") << QList<QByteArray> {stats.left(3), stats.mid(3, 4),
            stats.mid(7) + "OK\r\n"} << QStringList {"OK"};
        QTest::newRow("frames inside a line")
            << QList<QByteArray> {"WALK: " + stats + "done" + stats + "\n"} << QStringList {"WALK: done"};
        QTest::newRow("a line cut by a read")
            << QList<QByteArray> {"  STA", "TUS OK  \n"} << QStringList {"STATUS OK"};
        QTest::newRow("a sync byte that starts no frame") << QList<QByteArray> {
            QByteArray::fromHex("C8414201"), "\n"} << QStringList {"bytes: C8 41 42 01"};
        QTest::newRow("no line feed ever") << QList<QByteArray> {QByteArray(300, 'x')}
                                           << QStringList {QString(TransmitterConsoleLines::kMaxLine, u'x')};
    }

    void lines()
    {
        QFETCH(QList<QByteArray>, reads);
        QFETCH(QStringList, lines);
        TransmitterConsoleLines console;
        QStringList shown;
        for (const QByteArray& read : reads)
            shown += console.feed(read);
        QCOMPARE(shown, lines);
    }
};

VELT_TEST_MAIN(TestTransmitterConsoleLines)
#include "tst_transmitterconsolelines.moc"

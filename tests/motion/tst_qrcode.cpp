#include "support/testmain.h"

#include "motion/qrcode.h"
#include "support/zbardecoder.h"

#include <qrcodegen.hpp>

#include <QPoint>

#include <stdexcept>

using quorvex::QrCode;
using quorvex::QrSegment;
using Ecc = quorvex::QrCode::Ecc;

namespace {

// Bytes of a text that stays in byte mode (lower-case letters).
QByteArray byteText(int length)
{
    static const QByteArray pattern("drovane velt motion panel 0123456789 ");
    QByteArray text;
    while (text.size() < length)
        text += pattern;
    return text.left(length);
}

// The longest byte text that still fits a version at a level.
int byteCapacity(int version, Ecc ecl)
{
    const int countBits = QrSegment::Mode::BYTE.charCountBits(version);
    return (QrCode::dataCodewords(version, ecl) * 8 - 4 - countBits) / 8;
}

QrCode encode(const QByteArray& text)
{
    return QrCode::encodeSegments(QrSegment::makeSegments(text.constData()), Ecc::MEDIUM, 1, 40, -1, true);
}

// Where the two grids differ first, or an empty text when they agree.
QString firstDifference(const QrCode& ours, const qrcodegen::QrCode& reference)
{
    if (ours.size() != reference.getSize())
        return QStringLiteral("size %1 against %2").arg(ours.size()).arg(reference.getSize());
    for (int y = 0; y < ours.size(); ++y) {
        for (int x = 0; x < ours.size(); ++x) {
            if (ours.module(x, y) != reference.getModule(x, y))
                return QStringLiteral("module (%1, %2)").arg(x).arg(y);
        }
    }
    if (ours.mask() != reference.getMask())
        return QStringLiteral("mask %1 against %2").arg(ours.mask()).arg(reference.getMask());
    return QString();
}

void addTexts()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("version"); // 0: not checked
    QTest::newRow("digits") << QByteArray("31415926535897932384626433832795") << 0;
    QTest::newRow("upper-case letters") << QByteArray("HELLO WORLD") << 0;
    QTest::newRow("web address") << QByteArray("http://192.168.1.23:8090/?key=3f9a1c0e5b7d2a4f") << 0;
    QTest::newRow("UTF-8 text") << QStringLiteral("Grüße aus Zürich — 東京 ✓").toUtf8() << 0;
    for (int version : {1, 2, 7, 10, 27, 40})
        QTest::addRow("version %d", version) << byteText(byteCapacity(version, Ecc::MEDIUM)) << version;
}

} // namespace

class TestQrCode : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void segmentModes_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("modeBits");
        QTest::addColumn<int>("dataBits");
        QTest::newRow("digits, groups of three, two and one") << QByteArray("0123456") << 1 << 10 + 10 + 4;
        QTest::newRow("digits, last group of two") << QByteArray("01234") << 1 << 10 + 7;
        QTest::newRow("alphanumeric, a pair and a single") << QByteArray("A1:") << 2 << 11 + 6;
        QTest::newRow("lower case needs bytes") << QByteArray("http://a") << 4 << 64;
        QTest::newRow("digits with a space are alphanumeric") << QByteArray("12 34") << 2 << 11 + 11 + 6;
    }

    void segmentModes()
    {
        QFETCH(QByteArray, text);
        const std::vector<QrSegment> segments = QrSegment::makeSegments(text.constData());
        QCOMPARE(segments.size(), size_t(1));
        QTEST(segments.front().mode().modeBits(), "modeBits");
        QCOMPARE(segments.front().numChars(), int(text.size()));
        QTEST(int(segments.front().data().size()), "dataBits");
    }

    void versionAndLevelChoice_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("version");
        QTest::addColumn<int>("level");
        QTest::newRow("empty text: only padding, raised to H") << QByteArray() << 1 << int(Ecc::HIGH);
        QTest::newRow("23 bytes: version 2, no room for Q") << byteText(23) << 2 << int(Ecc::MEDIUM);
        QTest::newRow("2331 bytes still fit at M") << byteText(2331) << 40 << int(Ecc::MEDIUM);
    }

    void versionAndLevelChoice()
    {
        QFETCH(QByteArray, text);
        const QrCode code = encode(text);
        QTEST(code.version(), "version");
        QTEST(int(code.errorCorrectionLevel()), "level");
        QCOMPARE(code.size(), code.version() * 4 + 17);
    }

    void refusals()
    {
        const std::vector<QrSegment> none;
        auto rangeMessage = [&](int minVersion, int maxVersion) -> QString {
            try {
                QrCode::encodeSegments(none, Ecc::MEDIUM, minVersion, maxVersion);
            } catch (const std::invalid_argument& e) {
                return QString::fromUtf8(e.what());
            }
            return QString();
        };
        QCOMPARE(rangeMessage(0, 40), QStringLiteral("Invalid version range"));
        QCOMPARE(rangeMessage(5, 4), QStringLiteral("Invalid version range"));
        QCOMPARE(rangeMessage(1, 41), QStringLiteral("Invalid version range"));

        auto tooLong = [](const QByteArray& text, Ecc ecl) {
            try {
                QrCode::encodeSegments(QrSegment::makeSegments(text.constData()), ecl, 1, 40, -1, true);
            } catch (const std::length_error& e) {
                return QString::fromUtf8(e.what()) == QLatin1String("Data too long");
            }
            return false;
        };
        QVERIFY(tooLong(byteText(2332), Ecc::MEDIUM));
        QVERIFY(!tooLong(byteText(2953), Ecc::LOW));
        QVERIFY(tooLong(byteText(2954), Ecc::LOW));
        // A version range too small for the data.
        QVERIFY_THROWS_EXCEPTION(std::length_error,
            QrCode::encodeSegments(QrSegment::makeSegments(byteText(30).constData()), Ecc::MEDIUM, 1, 2));

        const std::vector<std::uint8_t> data(size_t(QrCode::dataCodewords(1, Ecc::MEDIUM)), 0);
        try {
            QrCode(1, Ecc::MEDIUM, data, 8);
            QFAIL("mask 8 was taken");
        } catch (const std::logic_error& e) {
            QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("Invalid mask"));
        }
    }

    // The standard's table of format information, and both of its copies in
    // a symbol.
    void formatInformation_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<int>("mask");
        QTest::addColumn<int>("word");
        static const int table[4][8] = {
            {0x77C4, 0x72F3, 0x7DAA, 0x789D, 0x662F, 0x6318, 0x6C41, 0x6976}, // L
            {0x5412, 0x5125, 0x5E7C, 0x5B4B, 0x45F9, 0x40CE, 0x4F97, 0x4AA0}, // M
            {0x355F, 0x3068, 0x3F31, 0x3A06, 0x24B4, 0x2183, 0x2EDA, 0x2BED}, // Q
            {0x1689, 0x13BE, 0x1CE7, 0x19D0, 0x0762, 0x0255, 0x0D0C, 0x083B}, // H
        };
        for (int level = 0; level < 4; ++level) {
            for (int mask = 0; mask < 8; ++mask)
                QTest::addRow("%c, mask %d", "LMQH"[level], mask) << level << mask << table[level][mask];
        }
    }

    void formatInformation()
    {
        QFETCH(int, level);
        QFETCH(int, mask);
        QFETCH(int, word);
        QCOMPARE(QrCode::formatBits(Ecc(level), mask), word);

        const QrCode code = QrCode::encodeSegments(
            QrSegment::makeSegments("http://10.0.0.2:8091/"), Ecc(level), 3, 3, mask, false);
        // Bit i of the copy beside the top-left finder, and of the copy split
        // between the other two finders.
        auto besideFinder = [](int i) -> QPoint {
            if (i <= 5)
                return {8, i};
            if (i <= 7)
                return {8, i + 1};
            if (i == 8)
                return {7, 8};
            return {14 - i, 8};
        };
        const int n = code.size();
        auto splitCopy = [n](int i) -> QPoint {
            return i < 8 ? QPoint(n - 1 - i, 8) : QPoint(8, n - 15 + i);
        };
        int nearFinder = 0;
        int split = 0;
        for (int i = 0; i < 15; ++i) {
            nearFinder |= int(code.module(besideFinder(i).x(), besideFinder(i).y())) << i;
            split |= int(code.module(splitCopy(i).x(), splitCopy(i).y())) << i;
        }
        QCOMPARE(nearFinder, word);
        QCOMPARE(split, word);
        QVERIFY(code.module(8, n - 8));
    }

    // Module for module what an independent encoder makes of the same text
    // at the same settings.
    void matchesReferenceEncoder_data() { addTexts(); }

    void matchesReferenceEncoder()
    {
        QFETCH(QByteArray, text);
        QFETCH(int, version);
        const QrCode ours = encode(text);
        const qrcodegen::QrCode reference =
            qrcodegen::QrCode::encodeText(text.constData(), qrcodegen::QrCode::Ecc::MEDIUM);
        if (version > 0)
            QCOMPARE(ours.version(), version);
        QCOMPARE(ours.version(), reference.getVersion());
        QCOMPARE(firstDifference(ours, reference), QString());
    }

    // Every version and level, filled to the last data codeword: the
    // tables, the block split and the placement all agree.
    void everyVersionAndLevelMatchesReference()
    {
        static const qrcodegen::QrCode::Ecc levels[] = {qrcodegen::QrCode::Ecc::LOW,
            qrcodegen::QrCode::Ecc::MEDIUM, qrcodegen::QrCode::Ecc::QUARTILE, qrcodegen::QrCode::Ecc::HIGH};
        for (int version = 1; version <= 40; ++version) {
            for (int level = 0; level < 4; ++level) {
                const QByteArray text = byteText(byteCapacity(version, Ecc(level)));
                const int mask = (version + level) % 8;
                const QrCode ours = QrCode::encodeSegments(
                    QrSegment::makeSegments(text.constData()), Ecc(level), version, version, mask, false);
                const std::vector<std::uint8_t> bytes(text.begin(), text.end());
                const qrcodegen::QrCode reference = qrcodegen::QrCode::encodeSegments(
                    {qrcodegen::QrSegment::makeBytes(bytes)}, levels[level], version, version, mask, false);
                const QString difference = firstDifference(ours, reference);
                QVERIFY2(difference.isEmpty(),
                    qPrintable(
                        QStringLiteral("version %1, level %2: %3").arg(version).arg(level).arg(difference)));
            }
        }
    }

    void decodesWithZbar_data() { addTexts(); }

    void decodesWithZbar()
    {
        QFETCH(QByteArray, text);
        QString failure;
        const QByteArray decoded =
            velt::test::decodeQrWithZbar(velt::test::drawQrGrid(encode(text)), &failure);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QCOMPARE(decoded, text);
    }
};

VELT_TEST_MAIN(TestQrCode)
#include "tst_qrcode.moc"

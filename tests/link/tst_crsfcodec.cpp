/*
 * Feeds byte streams to CrsfProtocol and checks which frames and signals come out, and compares
 * the frames its builders produce with fixed expected bytes. Test frames are put together by
 * frame(), cut up by split() and driven through a parser by feed(), which notes the signals in the
 * order they fire. The parser keeps unfinished bytes between calls, so tests that need a clean
 * start make their own parser. The random test at the end mixes frames with noise and checks
 * order, completeness and buffer size.
 */
#include "support/testmain.h"

#include "link/crsfprotocol.h"

#include <QRandomGenerator>
#include <QSignalSpy>

using quorvex::CrsfProtocol;

namespace {

QByteArray hex(const char* text) { return QByteArray::fromHex(QByteArray(text)); }

// A frame as the device would send it: sync, length, type, payload, CRC.
QByteArray frame(uint8_t type, const QByteArray& payload, uint8_t sync = 0xC8)
{
    QByteArray f;
    f.append(char(sync));
    // The length counts type, payload and CRC but neither the sync byte nor itself: a 15-byte
    // payload gives 17 and a frame of 19 bytes.
    f.append(char(payload.size() + 2));
    f.append(char(type));
    f.append(payload);
    // The CRC covers type and payload, so sync and length are skipped. The argument is computed
    // before the append, so f.size() does not yet include the CRC byte.
    f.append(char(CrsfProtocol::crc8(f.constData() + 2, f.size() - 2)));
    return f;
}

struct Received
{
    // Type and payload as given by frameReceived; the other signals leave a mark in order only.
    QList<QPair<int, QByteArray>> frames;
    QStringList order; // which signal fired, in order
};

// The lambdas refer to the local r, so a parser must get its data through this one call and no
// more afterwards. Both callers pass a parser made just for it.
Received feed(const QList<QByteArray>& chunks, CrsfProtocol& parser)
{
    Received r;
    QObject::connect(&parser, &CrsfProtocol::frameReceived, [&](uint8_t t, const QByteArray& p) {
        r.frames.append({t, p});
        r.order.append(QStringLiteral("frame"));
    });
    QObject::connect(&parser, &CrsfProtocol::extendedFrameReceived,
                     [&](uint8_t, uint8_t, uint8_t, const QByteArray&) { r.order.append(QStringLiteral("extended")); });
    QObject::connect(&parser, &CrsfProtocol::linkStatisticsReceived,
                     [&](const quorvex::LinkStatistics&) { r.order.append(QStringLiteral("link")); });
    QObject::connect(&parser, &CrsfProtocol::batterySensorReceived,
                     [&](const quorvex::BatterySensor&) { r.order.append(QStringLiteral("battery")); });
    for (const QByteArray& c : chunks)
        parser.parseData(c);
    return r;
}

QList<QByteArray> split(const QByteArray& bytes, int chunkSize)
{
    // The last chunk may be shorter, since mid() stops at the end. chunkSize must be above zero
    // for non-empty input, or i would not advance.
    QList<QByteArray> chunks;
    for (int i = 0; i < bytes.size(); i += chunkSize)
        chunks.append(bytes.mid(i, chunkSize));
    return chunks;
}

} // namespace

class TestCrsfCodec : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void crcCheckValue()
    {
        // 0xBC is the published check value of CRC-8/DVB-S2 for these nine digits. The next check
        // pins the start value: no input leaves 0.
        QCOMPARE(CrsfProtocol::crc8("123456789", 9), uint8_t(0xBC));
        QCOMPARE(CrsfProtocol::crc8("", 0), uint8_t(0x00));
    }

    void rcChannels_data()
    {
        // Sixteen channels of 11 bits make 176 bits, or 22 payload bytes, so the length byte is 24
        // (0x18). The lowest bits go first: 992 is 0x3E0, so byte 0 is E0, and the remaining 3
        // lands in the low bits of byte 1.
        QTest::addColumn<QList<int>>("channels");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("all centre") << QList<int>(16, 992)
                                    << hex("c81816e0031ff8c0073ef0810f7ce0031ff8c0073ef0810f7cad");
        QTest::newRow("all zero") << QList<int>(16, 0)
                                  << hex("c81816" "00000000000000000000000000000000000000000000" "ef");
        QTest::newRow("all max") << QList<int>(16, 2047)
                                 << hex("c81816" "ffffffffffffffffffffffffffffffffffffffffffff" "8f");
        // 5000 does not fit in 11 bits and must become 2047, so the bytes, CRC included, equal
        // those of the row before instead of spilling into the neighbouring channel.
        QTest::newRow("above max clamps") << QList<int>(16, 5000)
                                          << hex("c81816" "ffffffffffffffffffffffffffffffffffffffffffff" "8f");
        // With a different value in each channel, a swapped channel or bit order shows up. Channel
        // 1 starts at bit 11, so its 128 sets bit 18, which is the 04 in the third payload byte.
        // The string pieces join before decoding, so a piece may end halfway through a byte.
        QTest::newRow("distinct values, bit order")
            << QList<int>{0, 128, 256, 384, 512, 640, 768, 896, 1024, 1152, 1280, 1408, 1536, 1664, 1792, 1920}
            << hex("c8181600000440000320400" "10c70000424400" "10b6040031cf0c2");
        // Clamping works per channel at both ends: -5 packs as 0 and 2048 as 2047, while the
        // neighbours keep their values.
        QTest::newRow("mixed with out-of-range")
            << QList<int>{172, 1811, 992, -5, 2047, 2048, 1, 1024, 1500, 300, 700, 1200, 1600, 1800, 200, 1000}
            << hex("c81816ac9838f800f0ffff07008" "0dc6509af60096484230" "37dda");
    }
    void rcChannels()
    {
        QFETCH(QList<int>, channels);
        QFETCH(QByteArray, expected);
        // Only a pointer is passed, without a count, so each row has to list 16 channels. The hex
        // form with blanks makes a mismatch readable byte by byte.
        QCOMPARE(CrsfProtocol::buildRcChannels(channels.constData()).toHex(' '), expected.toHex(' '));

        // The in-place packer must give the same 26 bytes as the allocating builder. The buffer
        // has no terminator, hence the explicit size below.
        char out[CrsfProtocol::kRcFrameSize];
        CrsfProtocol::packRcChannels(channels.constData(), out);
        QCOMPARE(QByteArray(out, sizeof out).toHex(' '), expected.toHex(' '));
    }

    void extendedFrames_data()
    {
        QTest::addColumn<QByteArray>("built");
        QTest::addColumn<QByteArray>("expected");
        // An extended frame puts destination and origin, in that order, between type and payload.
        // The length 4 counts type, both addresses and CRC.
        QTest::newRow("ping broadcast") << CrsfProtocol::buildPing(0x00, 0xEA) << hex("c8042800ea54");
        QTest::newRow("read field 1 chunk 0") << CrsfProtocol::buildParameterRead(1, 0, 0xEE, 0xEF)
                                              << hex("c8062ceeef010076");
        QTest::newRow("write field 5 value 2")
            << CrsfProtocol::buildParameterWrite(5, QByteArray(1, 2), 0xEE, 0xEF) << hex("c8062deeef050293");
        // An empty value leaves just the field number after the addresses: length 5 covers type,
        // two addresses, field 13 (0D) and CRC.
        QTest::newRow("write without value") << CrsfProtocol::buildParameterWrite(13, {}, 0xC8, 0xEF)
                                             << hex("c8052dc8ef0dda");
    }
    void extendedFrames()
    {
        QFETCH(QByteArray, built);
        QFETCH(QByteArray, expected);
        QCOMPARE(built.toHex(' '), expected.toHex(' '));
    }

    void builtFramesParseBack()
    {
        CrsfProtocol parser;
        QSignalSpy ext(&parser, &CrsfProtocol::extendedFrameReceived);
        parser.parseData(CrsfProtocol::buildParameterWrite(7, QByteArray("\x01\x02", 2), 0xEE, 0xEF));
        QCOMPARE(ext.size(), 1);
        QCOMPARE(ext[0][0].value<uint8_t>(), uint8_t(0x2D));
        QCOMPARE(ext[0][1].value<uint8_t>(), uint8_t(0xEE));
        QCOMPARE(ext[0][2].value<uint8_t>(), uint8_t(0xEF));
        // The two address bytes are split off into their own arguments, while the field number 7
        // stays at the front of the payload.
        QCOMPARE(ext[0][3].toByteArray(), QByteArray("\x07\x01\x02", 3));
    }

    void parser_data()
    {
        const QByteArray gps = frame(0x02, QByteArray(15, '\x01'));
        const QByteArray link = frame(0x14, hex("50b0640a01020750"  "5a05"));
        // One byte cannot hold both addresses, so this type, extended when longer, has to fall
        // back to a plain frame.
        const QByteArray entry1 = frame(0x2B, QByteArray(1, '\xEE'));
        const QByteArray info = frame(0x29, hex("eac84142430000"));
        // Two payload bytes would be enough for both addresses, so it is the type 0x2A and not the
        // length that keeps this frame plain.
        const QByteArray notExt = frame(0x2A, hex("eec8"));
        const QByteArray battery7 = frame(0x08, QByteArray(7, '\x11'));
        // Its first two bytes, C8 08, are reused below as a header that claims 10 bytes. Those
        // reach into the good frame behind it, so the CRC fails, and dropping just the C8 lets the
        // scan find the real sync byte.
        QByteArray badCrc = frame(0x1E, hex("000100020003"));
        // XOR with a non-zero value changes the byte whatever the CRC was, so the frame cannot
        // pass by chance.
        badCrc[badCrc.size() - 1] = char(badCrc.back() ^ 0x5A);

        QTest::addColumn<QByteArray>("stream");
        QTest::addColumn<QList<int>>("types");
        QTest::addColumn<QStringList>("order");

        QTest::newRow("one frame") << gps << QList<int>{0x02} << QStringList{"frame"};
        // None of these six bytes is C8, EA or EE, though C9 and C0 come close, so the scan has to
        // step over all of them.
        QTest::newRow("noise before") << hex("00117fc9ffc0") + gps << QList<int>{0x02} << QStringList{"frame"};
        QTest::newRow("link statistics is typed") << link << QList<int>{0x14} << QStringList{"frame", "link"};
        // The order differs by kind: the extended signal comes before frameReceived, while the
        // typed link and battery signals come after it.
        QTest::newRow("extended comes first") << info << QList<int>{0x29} << QStringList{"extended", "frame"};
        QTest::newRow("entry with one payload byte is not extended")
            << entry1 << QList<int>{0x2B} << QStringList{"frame"};
        QTest::newRow("0x2A is never extended") << notExt << QList<int>{0x2A} << QStringList{"frame"};
        QTest::newRow("short battery still typed") << battery7 << QList<int>{0x08} << QStringList{"frame", "battery"};
        QTest::newRow("sync 0xEA and 0xEE") << frame(0x02, QByteArray(15, 0), 0xEA) + frame(0x1E, QByteArray(6, 0), 0xEE)
                                            << QList<int>{0x02, 0x1E} << QStringList{"frame", "frame"};
        QTest::newRow("bad crc dropped") << badCrc << QList<int>{} << QStringList{};
        // A good frame that starts two bytes into a broken one is still found.
        QTest::newRow("frame inside a bad one") << badCrc.left(2) + gps + QByteArray(4, '\x00')
                                                << QList<int>{0x02} << QStringList{"frame"};
        // A length below 2 cannot cover type and CRC. After the C8 is dropped, the 00 or 01 behind
        // it is no sync byte and goes as noise.
        QTest::newRow("length 0 and 1 drop the sync byte only")
            << hex("c800") + hex("c801") + gps << QList<int>{0x02} << QStringList{"frame"};
        QTest::newRow("two frames in order") << link + info << QList<int>{0x14, 0x29}
                                             << QStringList{"frame", "link", "extended", "frame"};
        // A length no 64-byte frame can have is noise like a length below 2:
        // the frames right behind it are not held back.
        QTest::newRow("stray C8 FF before frames")
            << hex("c8ff") + link + gps << QList<int> {0x14, 0x02} << QStringList {"frame", "link", "frame"};
        // 0x3F is 63, which would make a frame of 65 bytes, one more than the limit of 64.
        QTest::newRow("length one past the longest frame")
            << hex("c83f") + gps << QList<int> {0x02} << QStringList {"frame"};
        QTest::newRow("stray lengths after 0xEA and 0xEE")
            << hex("ea80") + hex("eeff") + link << QList<int> {0x14} << QStringList {"frame", "link"};
        // 60 payload bytes give length 62 and a total of 64, the largest size that must still be
        // accepted.
        QTest::newRow("longest frame, 64 bytes")
            << frame(0x7F, QByteArray(60, '\x42')) << QList<int> {0x7F} << QStringList {"frame"};
    }
    void parser()
    {
        QFETCH(QByteArray, stream);
        QFETCH(QList<int>, types);
        QFETCH(QStringList, order);

        // The same stream in one piece and in every small chunk size gives the same frames.
        for (int chunkSize : {int(stream.size()), 1, 2, 3, 7}) {
            // A new parser per chunk size keeps left-over bytes and old connections out of the
            // next round.
            CrsfProtocol parser;
            const Received r = feed(split(stream, chunkSize), parser);
            QList<int> gotTypes;
            for (const auto& f : r.frames)
                gotTypes.append(f.first);
            QVERIFY2(gotTypes == types, qPrintable(QStringLiteral("chunk size %1").arg(chunkSize)));
            QCOMPARE(r.order, order);
        }
    }

    void payloadOfFrame()
    {
        CrsfProtocol parser;
        // The explicit size 5 keeps the zero byte at the end, which the parser has to pass on
        // untrimmed.
        const Received r = feed({frame(0x21, QByteArray("ACRO\0", 5))}, parser);
        QCOMPARE(r.frames.size(), 1);
        QCOMPARE(r.frames[0].second, QByteArray("ACRO\0", 5));
    }

    void incompleteFrameWaits()
    {
        CrsfProtocol parser;
        QSignalSpy frames(&parser, &CrsfProtocol::frameReceived);
        const QByteArray gps = frame(0x02, QByteArray(15, '\x01'));
        parser.parseData(gps.left(3));
        QCOMPARE(frames.size(), 0);
        // The frame has 19 bytes; after 3 and then 15 more, just the CRC is outstanding, and the
        // frame must not be reported before it arrives.
        parser.parseData(gps.mid(3, gps.size() - 4));
        QCOMPARE(frames.size(), 0);
        parser.parseData(gps.right(1));
        QCOMPARE(frames.size(), 1);
        QCOMPARE(parser.bufferedBytes(), 0);
    }

    void longestFrameWaitsFor64Bytes()
    {
        CrsfProtocol parser;
        QSignalSpy frames(&parser, &CrsfProtocol::frameReceived);
        const QByteArray big = frame(0x7F, QByteArray(60, '\x42'));
        QCOMPARE(big.size(), CrsfProtocol::kMaxFrameSize);
        parser.parseData(big.left(63));
        QCOMPARE(frames.size(), 0);
        QCOMPARE(parser.bufferedBytes(), 63);
        parser.parseData(big.right(1));
        QCOMPARE(frames.size(), 1);
        QCOMPARE(frames[0][1].toByteArray().size(), 60);
    }

    // A corrupted frame's stray sync and length bytes arrive in one read, the
    // next good frame in the following read: it is reported by that read.
    void strayLengthHoldsNothingBack()
    {
        CrsfProtocol parser;
        QSignalSpy frames(&parser, &CrsfProtocol::frameReceived);
        QSignalSpy stats(&parser, &CrsfProtocol::linkStatisticsReceived);
        // FF would claim 257 bytes. Waiting for them would hold back the 14-byte frame that comes
        // next.
        parser.parseData(hex("c8ff"));
        QCOMPARE(frames.size(), 0);
        parser.parseData(frame(0x14, hex("50b0640a010207505a05")));
        QCOMPARE(frames.size(), 1);
        QCOMPARE(stats.size(), 1);
        QCOMPARE(parser.bufferedBytes(), 0);
    }

    void linkStatisticsDecodedInSignal()
    {
        CrsfProtocol parser;
        QSignalSpy spy(&parser, &CrsfProtocol::linkStatisticsReceived);
        parser.parseData(frame(0x14, hex("50b0640a010207505a05")));
        QCOMPARE(spy.size(), 1);
        const auto s = spy[0][0].value<quorvex::LinkStatistics>();
        // The first byte is 0x50 (80) and the second 0xB0 (-80 as a signed byte); both notations
        // have to decode to -80 dBm.
        QCOMPARE(s.uplinkRssi1, -80);
        QCOMPARE(s.uplinkRssi2, -80);
        QCOMPARE(int(s.uplinkLinkQuality), 100);
        QCOMPARE(int(s.downlinkLinkQuality), 90);
    }

    // Valid frames mixed with random noise: every frame the noise did not
    // touch comes out exactly once and in order, and the buffer stays bounded.
    void randomisedStream()
    {
        // The fixed seed gives the same stream on each run, so a failure can be repeated.
        QRandomGenerator rng(20261214);
        CrsfProtocol parser;
        QList<QByteArray> seen;
        connect(&parser, &CrsfProtocol::frameReceived,
                [&](uint8_t t, const QByteArray& p) { seen.append(char(t) + p); });

        QList<QByteArray> expected;
        QByteArray stream;
        for (int i = 0; i < 3000; ++i) {
            if (rng.bounded(3) == 0) {
                QByteArray noise(rng.bounded(1, 40), Qt::Uninitialized);
                for (char& c : noise)
                    c = char(rng.bounded(256));
                // Noise may contain a sync byte that swallows what follows; a
                // zero pad after it keeps the next frame out of reach of any
                // stray length byte.
                stream += noise + QByteArray(258, '\0');
            } else {
                const uint8_t type = uint8_t(rng.bounded(1, 0x60));
                QByteArray payload(rng.bounded(0, 60), Qt::Uninitialized);
                for (char& c : payload)
                    c = char(rng.bounded(256));
                // The literal also ends in a zero byte; bounded(3) yields 0 to 2 and so picks one
                // of the three sync bytes.
                stream += frame(type, payload, "\xC8\xEA\xEE"[rng.bounded(3)]);
                expected.append(char(type) + payload);
            }
        }

        qsizetype maxBuffered = 0;
        int maxChunk = 0;
        // n may reach past the end of the stream; mid() then returns what is left and the loop
        // ends.
        for (int pos = 0; pos < stream.size();) {
            const int n = rng.bounded(1, 300);
            parser.parseData(stream.mid(pos, n));
            pos += n;
            maxChunk = std::max(maxChunk, n);
            maxBuffered = std::max(maxBuffered, parser.bufferedBytes());
        }
        // What stays behind after a call may be at most one unfinished frame; the chunk size is
        // added as slack.
        QVERIFY(maxBuffered <= CrsfProtocol::kMaxFrameSize + maxChunk);

        // Noise can look like a frame of its own (sync, length, matching CRC);
        // such extras may appear, but the real frames must all be there in order.
        int next = 0;
        // Steps through expected in order and skips extras: with A, B expected and A, X, B seen,
        // next ends at 2. A lost or swapped frame leaves it short of the full count.
        for (const QByteArray& f : seen) {
            if (next < expected.size() && f == expected[next])
                ++next;
        }
        QCOMPARE(next, expected.size());
        // Chance frames must stay below one in fifty of the real ones, so a parser that reports
        // noise freely fails even when no real frame is lost.
        QVERIFY(seen.size() - expected.size() < expected.size() / 50);
    }
};

VELT_TEST_MAIN(TestCrsfCodec)
#include "tst_crsfcodec.moc"

/*
 * Runs the real serial port and CRSF parser against simulated devices on the far side of the line.
 * Bytes written to the port are sorted by the transmitter simulator into text commands, valid
 * frames and bad frames, each of which a test can ask for. In the other direction the simulators
 * send frames, junk and text in small pieces, which the port passes on as blocks. The receiver
 * console answers lines from a script. The tests thereby also prove that the simulators notice
 * errors, which other tests rely on.
 */
#include "support/testmain.h"

#include "link/crsfprotocol.h"
#include "link/devicecontract.h"
#include "link/quorvexserialport.h"
#include "support/receiverconsolesimulator.h"
#include "support/transmittersimulator.h"

#include <QSignalSpy>

#include <array>

using quorvex::CrsfProtocol;
using quorvex::QuorvexSerialPort;
using velt::test::ReceiverConsoleSimulator;
using velt::test::TransmitterSimulator;
namespace contract = quorvex::devicecontract;

class TestSerialSimulators : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void transmitterLinkBothWays()
    {
        TransmitterSimulator tx;
        QuorvexSerialPort port;
        QSignalSpy portErrors(&port, &QuorvexSerialPort::errorOccurred);
        QVERIFY(port.open(tx.portName(), contract::transmitter::BaudRate));

        // Program to transmitter: commands and frames mixed on one stream.
        QList<std::array<int, 16>> sent;
        port.write(contract::transmitter::Start);
        for (int k = 0; k < 5; ++k) {
            std::array<int, 16> channels {};
            // No value occurs twice in the five frames, so a swapped channel or frame cannot go
            // unnoticed. Frame 2, channel 3 gives 172 + 200 + 21 = 393; the highest is 677, well
            // within the 11 bits of a CRSF channel.
            for (int i = 0; i < 16; ++i)
                channels[i] = 172 + 100 * k + 7 * i;
            sent.append(channels);
            port.write(CrsfProtocol::buildRcChannels(channels.data()));
        }
        port.write(
            CrsfProtocol::buildPing(contract::address::Broadcast, contract::address::RadioTransmitter));
        port.write(contract::transmitter::KeepAlive);
        port.write(contract::transmitter::Stop);

        // The keep-alive arrives as a command with empty text, which is why "" stands between the
        // two. The binary frames sent among the commands must not leak into the texts.
        QTRY_COMPARE(tx.commandTexts(), QList<QByteArray>({"START", "", "STOP"}));
        // Five channel frames and one ping.
        QTRY_COMPARE(tx.frames().size(), 6);
        QCOMPARE(tx.badFrames(), 0);
        QCOMPARE(tx.rcFrames().size(), 5);
        for (int k = 0; k < 5; ++k)
            QCOMPARE(tx.rcFrames()[k].channels, sent[k]);
        QCOMPARE(tx.frames().last().type, uint8_t(quorvex::CrsfFrameType::DEVICE_PING));
        // The two addresses given to buildPing(), destination first: 0x00 for broadcast, then 0xEA
        // for the radio transmitter.
        QCOMPARE(tx.frames().last().payload, QByteArray::fromHex("00ea"));
        // Equal times are allowed, as several frames can arrive within one millisecond.
        for (int k = 1; k < tx.frames().size(); ++k)
            QVERIFY(tx.frames()[k].atMs >= tx.frames()[k - 1].atMs);

        // Transmitter to program: telemetry, junk and text cut into 3-byte writes.
        CrsfProtocol parser;
        QByteArray raw;
        // Every block goes both to the parser and to a raw copy, because the parser reports frames
        // and would not show the text line.
        connect(&port, &QuorvexSerialPort::dataReceived, this, [&](const QByteArray& block) {
            raw += block;
            parser.parseData(block);
        });
        QSignalSpy frames(&parser, &CrsfProtocol::frameReceived);
        QSignalSpy links(&parser, &CrsfProtocol::linkStatisticsReceived);
        QSignalSpy batteries(&parser, &CrsfProtocol::batterySensorReceived);

        // The negative values check that signs survive the way through the frame and back.
        quorvex::LinkStatistics stats;
        stats.uplinkRssi1 = -70;
        stats.uplinkRssi2 = -72;
        stats.uplinkLinkQuality = 100;
        stats.uplinkSnr = -3;
        stats.activeAntenna = 1;
        stats.rfMode = 5;
        stats.uplinkTxPower = 3;
        stats.downlinkRssi = -60;
        stats.downlinkLinkQuality = 98;
        stats.downlinkSnr = 7;

        // Frames are longer than 3 bytes, so the parser has to keep a partial frame from one block
        // to the next.
        tx.setChunkSize(3);
        tx.send(QByteArray::fromHex("0102ff7f"));
        tx.send(TransmitterSimulator::linkStatisticsFrame(stats));
        tx.sendLine("hello from the module");
        tx.send(TransmitterSimulator::gpsFrame(48.1234567, -11.5, 42.5, 270.25, 512, 9));
        tx.send(TransmitterSimulator::attitudeFrame(0.5, -0.25, 3.0));
        // Looks like a whole frame: 0xC8, length 5, then j, u, n, k and the literal's closing zero
        // in the place of the checksum, which makes 7 bytes. The parser has to reject it and still
        // find the motion frame right behind it.
        tx.send(QByteArray("\xc8\x05junk", 7));
        tx.send(TransmitterSimulator::carMotionFrame(17, 0.5, -1.25, 1.0));
        tx.send(TransmitterSimulator::batteryFrame(7.4, 12.3, 1500, 80));

        QTRY_COMPARE_WITH_TIMEOUT(frames.count(), 5, 10000);
        QList<int> types;
        for (const QList<QVariant>& f : frames)
            types.append(f.at(0).toInt());
        // Link statistics, GPS, attitude, motion and battery in the order sent; the junk and the
        // text add no entry. The positions matter below, where at(1) is the GPS frame and at(3)
        // the motion frame.
        QCOMPARE(types, QList<int>({0x14, 0x02, 0x1E, 0x23, 0x08}));

        QCOMPARE(links.count(), 1);
        const auto got = links.at(0).at(0).value<quorvex::LinkStatistics>();
        QCOMPARE(got.uplinkRssi1, -70);
        QCOMPARE(got.uplinkSnr, int8_t(-3));
        QCOMPARE(got.downlinkRssi, -60);
        QCOMPARE(got.downlinkSnr, int8_t(7));

        // Argument 0 of frameReceived is the type and argument 1 the payload, which the static
        // parse functions take.
        const quorvex::GpsFix gps = CrsfProtocol::parseGps(frames.at(1).at(1).toByteArray());
        QVERIFY(gps.valid);
        // Seven decimals, because CRSF carries positions in steps of 1e-7 degrees.
        QCOMPARE(gps.latitude, 48.1234567);
        QCOMPARE(gps.longitude, -11.5);
        QCOMPARE(gps.altitudeM, 512);
        QCOMPARE(gps.satellites, 9);

        const quorvex::CarMotion motion = CrsfProtocol::parseMotion(frames.at(3).at(1).toByteArray());
        QCOMPARE(motion.sequence, uint8_t(17));
        QCOMPARE(motion.lateralG, -1.25f);

        const auto battery = batteries.at(0).at(0).value<quorvex::BatterySensor>();
        QCOMPARE(battery.voltage, 7.4f);
        QCOMPARE(battery.capacity, 1500u);
        QCOMPARE(battery.remaining, uint8_t(80));

        QVERIFY(raw.contains("hello from the module\n"));
        QCOMPARE(portErrors.count(), 0);
    }

    // The rig's CRC check must catch a damaged frame, or "no bad frames" in
    // other tests would prove nothing.
    void transmitterRejectsDamagedFrames()
    {
        TransmitterSimulator tx;
        QuorvexSerialPort port;
        QVERIFY(port.open(tx.portName(), contract::transmitter::BaudRate));

        const int channels[16] = {
            992, 992, 992, 992, 992, 992, 992, 992, 992, 992, 992, 992, 992, 992, 992, 992};
        QByteArray damaged = CrsfProtocol::buildRcChannels(channels);
        // Byte 10 lies in the channel data, behind address, length and type, so the frame keeps
        // its shape and the checksum alone can reveal the damage. The flipped bit would turn
        // channel 5 from 992 into 1000, which is why that channel is checked below.
        damaged[10] = char(damaged[10] ^ 0x04);
        port.write(damaged);
        port.write(CrsfProtocol::buildRcChannels(channels));

        // The intact frame is the one that counts; the damaged one before it must not swallow its
        // beginning.
        QTRY_COMPARE(tx.rcFrames().size(), 1);
        // A lower bound, since the search for the next frame start within damaged bytes may count
        // more than one.
        QVERIFY(tx.badFrames() >= 1);
        QCOMPARE(tx.rcFrames().first().channels[5], 992);
    }

    // Unplugged and plugged back in: the program opens the same name again.
    void transmitterHangsUpAndComesBack()
    {
        TransmitterSimulator tx;
        QuorvexSerialPort port;
        QVERIFY(port.open(tx.portName(), contract::transmitter::BaudRate));
        QSignalSpy errors(&port, &QuorvexSerialPort::errorOccurred);

        tx.hangUp();
        QTRY_VERIFY(!port.isConnected());
        // Exactly one report, although a lost line can raise read errors again and again.
        QCOMPARE(errors.count(), 1);

        // The name has to exist again before the port is opened; the port does not reconnect by
        // itself, so the test opens it anew with the same object.
        QVERIFY(tx.comeBack());
        QVERIFY(port.open(tx.portName(), contract::transmitter::BaudRate));
        QByteArray received;
        connect(&port, &QuorvexSerialPort::dataReceived, this, [&](const QByteArray& b) { received += b; });
        port.write(contract::transmitter::Start);
        tx.sendLine("back again");
        QTRY_COMPARE(tx.commandTexts(), QList<QByteArray>({"START"}));
        QTRY_COMPARE(received, QByteArray("back again\n"));
    }

    void receiverConsoleAnswersFromItsScript()
    {
        ReceiverConsoleSimulator rx;
        rx.setReply("VERSION", "ZEL RX 4.3\n");
        // Gets the line without its line end. "ECHO gps on" loses its first 5 characters and comes
        // back as "gps on\r\n"; an empty result means no answer.
        rx.setResponder([](const QByteArray& line) {
            return line.startsWith("ECHO ") ? line.mid(5) + "\r\n" : QByteArray();
        });
        rx.setChunkSize(2);

        QuorvexSerialPort port;
        QVERIFY(port.open(rx.portName(), contract::receiver::ConsoleBaudRate));
        QByteArray received;
        connect(&port, &QuorvexSerialPort::dataReceived, this, [&](const QByteArray& b) { received += b; });

        // Commands may end in "\r\n" or in "\n"; both forms are recorded below without their line
        // end.
        port.write("VERSION\r\n");
        port.write("UNKNOWN\n");
        port.write("ECHO gps on\n");

        // UNKNOWN has neither a reply nor a responder answer, so nothing stands between the two
        // answers.
        QTRY_COMPARE(received, QByteArray("ZEL RX 4.3\ngps on\r\n"));
        // A command is recorded whether or not it is answered.
        QCOMPARE(rx.commandTexts(), QList<QByteArray>({"VERSION", "UNKNOWN", "ECHO gps on"}));
        QVERIFY(rx.commands()[1].atMs >= rx.commands()[0].atMs);
        QVERIFY(rx.commands()[2].atMs <= rx.elapsedMs());
    }
};

VELT_TEST_MAIN(TestSerialSimulators)
#include "tst_serialsimulators.moc"

/*
 * Checks how raw bytes from the transmitter's and the receiver's ports become text lines, frames,
 * telemetry rows and link state in the controller. Many tests call its receive slots directly
 * through feedTransmitter() and feedReceiver(), so the result can be read as soon as the call
 * returns; others send through a simulated port and wait. Signal spies record what is emitted, and
 * the getters show what the controller keeps afterwards. A spy has to exist before the bytes are
 * fed, or it misses them. Where an expiring car link would disturb a test, its timeout is raised
 * to a minute.
 */
#include "support/testmain.h"

#include "controller/motiontelemetrysender.h"
#include "controller/quorvexcontroller.h"
#include "link/crsfprotocol.h"
#include "profiles/profilemanager.h"
#include "support/controllerrig.h"

#include <QSignalSpy>

#include <algorithm>

using quorvex::LinkStatistics;
using quorvex::QuorvexController;
using velt::test::ControllerRig;
using velt::test::SimulatedDevice;
using velt::test::TransmitterSimulator;

namespace {

// What the transmitter's port hands the controller, without a port.
void feedTransmitter(QuorvexController& c, const QByteArray& bytes)
{
    // The slot is called by its name, so a renamed slot or a changed argument shows only at run
    // time, as a failed invokeMethod(). The tests rely on the slot having finished when this
    // returns.
    QVERIFY(QMetaObject::invokeMethod(&c, "onSerialDataReceived", Q_ARG(QByteArray, bytes)));
}

void feedReceiver(QuorvexController& c, const QByteArray& bytes)
{
    // A failing QVERIFY ends this helper only and not the test that called it, though the test is
    // still marked as failed.
    QVERIFY(QMetaObject::invokeMethod(&c, "onReceiverDataReceived", Q_ARG(QByteArray, bytes)));
}

QByteArray payloadOf(const QByteArray& frame)
{
    // Address, length and type stand before the payload and one checksum byte behind it, 4 bytes
    // in all. An 11-byte motion frame thus gives mid(3, 7).
    return frame.mid(3, frame.size() - 4);
}

LinkStatistics linkStats(int linkQuality)
{
    // Only the uplink quality varies, as it decides whether the car becomes linked. The rest is
    // fixed so that tests can compare with it: an RSSI of -60, for example, or the power value 3,
    // which the table shows as 100 mW.
    LinkStatistics s;
    s.uplinkRssi1 = -60;
    s.uplinkRssi2 = -63;
    s.uplinkLinkQuality = uint8_t(linkQuality);
    s.uplinkSnr = 9;
    s.uplinkTxPower = 3;
    s.downlinkRssi = -55;
    s.downlinkLinkQuality = 98;
    s.downlinkSnr = 7;
    return s;
}

QStringList texts(const QSignalSpy& spy)
{
    // Takes the first argument of each recorded signal in order of arrival, which suits the line
    // signals and the error signal alike.
    QStringList out;
    for (const QList<QVariant>& args : spy)
        out.append(args.at(0).toString());
    return out;
}

QString sensorValue(const QuorvexController& c, const QString& id)
{
    return c.telemetrySensor(id).value;
}

QByteArray printable(int size)
{
    // Letters only, so the bytes hold no line feed and stay one unfinished line. Steps of 7
    // through 26 letters give a, h, o, v, c and so on. A cut at the wrong end shows: the newest
    // 4096 of 9000 bytes begin at index 4904, which is an i, while the oldest begin with an a.
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = char('a' + (i * 7) % 26);
    return bytes;
}

} // namespace

class TestTelemetryIntake : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void lineSplitting_data()
    {
        QTest::addColumn<bool>("receiver"); // else the transmitter
        // Each chunk stands for one read from the port. A line without its line feed waits in the
        // buffer, so the long texts are followed by a chunk that holds just the line feed.
        QTest::addColumn<QList<QByteArray>>("chunks");
        QTest::addColumn<QStringList>("lines");

        const QByteArray long9000 = printable(9000);
        const QByteArray long8192 = printable(8192);

        QTest::newRow("transmitter: CR LF ends a line, the rest waits")
            << false << QList<QByteArray> {"AB\r\nC", "\n"} << QStringList {"AB", "C"};
        QTest::newRow("transmitter: line end split across reads")
            << false << QList<QByteArray> {"AB\r", "\nCD", "E\n"} << QStringList {"AB", "CDE"};
        QTest::newRow("transmitter: empty lines are skipped")
            << false << QList<QByteArray> {"\n\r\n\nX\n"} << QStringList {"X"};
        // Only the carriage return directly before the line feed belongs to the line end.
        QTest::newRow("transmitter: one carriage return goes, a lone one stays")
            << false << QList<QByteArray> {"A\r\r\nB\rC\n"} << QStringList {"A\r", "B\rC"};
        // The length is given because the bytes contain a zero, at which a plain literal would
        // end. The literal is split because a hex escape takes in the hex digits that follow it,
        // and B, C and D are such digits.
        QTest::newRow("transmitter: control and high bytes are dropped")
            << false
            << QList<QByteArray> {QByteArray("A\x00"
                                             "B\xC8"
                                             "C\xC3\xA9\x7F"
                                             "D\n",
                   10)}
            << QStringList {"ABCD"};
        // Cutting begins only past a limit and then goes well below it: 8192 bytes stay whole,
        // while 9000 shrink to 4096.
        QTest::newRow("transmitter: 9000 bytes without line feed keep the newest 4096")
            << false << QList<QByteArray> {long9000, "\n"}
            << QStringList {QString::fromLatin1(long9000.right(4096))};
        QTest::newRow("transmitter: 8192 bytes are kept whole")
            << false << QList<QByteArray> {long8192, "\n"} << QStringList {QString::fromLatin1(long8192)};
        // The first read holds 9003 bytes. If the cap came before the line search, L1 would be cut
        // away with the oldest bytes.
        QTest::newRow("transmitter: lines are taken before the cap")
            << false << QList<QByteArray> {"L1\n" + long9000, "\n"}
            << QStringList {"L1", QString::fromLatin1(long9000.right(4096))};

        // Nothing is filtered on this port, and the bytes are decoded as UTF-8. 0xC8 followed by C
        // is not valid UTF-8, so the expected text is made with the same decoding.
        QTest::newRow("receiver: every byte stays") << true
                                                    << QList<QByteArray> {QByteArray("A\x00"
                                                                                     "B\xC8"
                                                                                     "C\n",
                                                           6)}
                                                    << QStringList {QString::fromUtf8(QByteArray("A\x00"
                                                                                                 "B\xC8"
                                                                                                 "C",
                                                           5))};
        QTest::newRow("receiver: UTF-8 text") << true << QList<QByteArray> {"IMU 0.5\xC2\xB0\r\n"}
                                              << QStringList {QString::fromUtf8("IMU 0.5°")};
        // The line end is split here too, and the empty line between the two texts is skipped as
        // it is for the transmitter.
        QTest::newRow("receiver: line end split across reads")
            << true << QList<QByteArray> {"TELEM:GPS:1\r", "\n\nOK", "\n"}
            << QStringList {"TELEM:GPS:1", "OK"};
        // The same pattern as for the transmitter on a smaller scale: 1024 bytes stay whole, 1100
        // shrink to 512.
        QTest::newRow("receiver: 1100 bytes without line feed keep the newest 512")
            << true << QList<QByteArray> {printable(1100), "\n"}
            << QStringList {QString::fromLatin1(printable(1100).right(512))};
        QTest::newRow("receiver: 1024 bytes are kept whole")
            << true << QList<QByteArray> {printable(1024), "\n"}
            << QStringList {QString::fromLatin1(printable(1024))};
        // A frame of the receiver's binary protocol is no text, its line feed
        // none either, when its bytes come in two reads.
        const QByteArray frame = velt::test::ReceiverConsoleSimulator::binaryFrame('e', "\x01\n\x02");
        // The first read ends six bytes into the frame, so the controller has to remember across
        // reads that it is inside one. ERR must come out with no frame byte in front of it.
        QTest::newRow("receiver: a frame with a line feed, over two reads")
            << true << QList<QByteArray> {"OK\n" + frame.left(6), frame.mid(6) + "ERR\n"}
            << QStringList {"OK", "ERR"};
    }

    void lineSplitting()
    {
        QFETCH(bool, receiver);
        QFETCH(QList<QByteArray>, chunks);
        QFETCH(QStringList, lines);

        ControllerRig rig;
        QuorvexController& c = rig.controller();
        QSignalSpy transmitterLines(&c, &QuorvexController::transmitterLineReceived);
        QSignalSpy receiverLines(&c, &QuorvexController::receiverDataReceived);

        // One call for each chunk keeps the row's split points. Joined chunks would no longer show
        // what happens when a read ends in the middle of a line.
        for (const QByteArray& chunk : chunks) {
            if (receiver)
                feedReceiver(c, chunk);
            else
                feedTransmitter(c, chunk);
        }

        QCOMPARE(texts(receiver ? receiverLines : transmitterLines), lines);
        // The other port's signal has to stay silent, which shows that the two ports' texts are
        // not mixed up.
        QVERIFY((receiver ? transmitterLines : receiverLines).isEmpty());
    }

    // The transmitter simulator sends every kind of telemetry in small
    // pieces with text between the frames; all of it comes out whole.
    void telemetryFromTheTransmitter()
    {
        quorvex::ControllerTiming timing = ControllerRig::fastTiming();
        timing.carLinkTimeoutMs = 60000; // however slowly the pieces come
        ControllerRig rig(timing);
        QuorvexController& c = rig.controller();
        rig.profiles().activeProfile()->receiverCaps.imu = true; // battery frames carry a battery
        QVERIFY(rig.connectTransmitter());

        // The spies are created after connecting and before sending, so that they cover the whole
        // stream.
        QSignalSpy raw(&c, &QuorvexController::telemetryReceived);
        QSignalSpy frames(&c, &QuorvexController::crsfFrameReceived);
        QSignalSpy lines(&c, &QuorvexController::transmitterLineReceived);
        QSignalSpy stats(&c, &QuorvexController::linkStatisticsUpdated);
        QSignalSpy linked(&c, &QuorvexController::carLinkChanged);
        QSignalSpy gps(&c, &QuorvexController::gpsUpdated);
        QSignalSpy heliAttitude(&c, &QuorvexController::heliAttitudeReceived);
        QSignalSpy carAttitude(&c, &QuorvexController::carAttitudeReceived);
        QSignalSpy motion(&c, &QuorvexController::carMotionReceived);

        QByteArray stream = "BOOT ok\n";
        stream += TransmitterSimulator::linkStatisticsFrame(linkStats(100));
        stream += TransmitterSimulator::gpsFrame(48.1234567, 11.7654321, 36.5, 90.25, 520, 9);
        stream += "WALK: starting\n";
        stream += TransmitterSimulator::attitudeFrame(0.1, -0.2, 0.3);
        stream += QByteArray("\x01\x02\x03", 3); // line noise
        stream += TransmitterSimulator::carMotionFrame(1, 0.25, -0.5, 1.0);
        // The second motion frame is wrapped in type 0x50, with two bytes before its payload, the
        // second of them 0xCA. It must come out like an ordinary motion frame.
        stream += TransmitterSimulator::frame(0x50,
            QByteArray("\x01\xCA", 2) + payloadOf(TransmitterSimulator::carMotionFrame(2, 0.1, 0.2, 0.3)));
        // The same frame type with 0xEA as its address byte has to be accepted as well.
        stream += TransmitterSimulator::frame(quorvex::CrsfFrameType::LINK_STATISTICS,
            payloadOf(TransmitterSimulator::linkStatisticsFrame(linkStats(90))), 0xEA);
        stream += TransmitterSimulator::batteryFrame(7.4, 1.5, 320, 81);
        stream += "done\n";
        // Five bytes are fewer than any frame here has, so each frame is sent in several pieces.
        rig.transmitter().setChunkSize(5);
        rig.transmitter().send(stream);

        auto received = [&raw] {
            QByteArray all;
            for (const QList<QVariant>& args : raw)
                all += args.at(0).toByteArray();
            return all;
        };
        // The size is awaited first, since it grows until the last piece is in; the content is
        // compared after that.
        QTRY_COMPARE_WITH_TIMEOUT(received().size(), stream.size(), 10000);
        QCOMPARE(received(), stream);
        // Guards the test itself: with the whole stream in one read, a pass would say nothing
        // about split frames.
        QVERIFY2(raw.count() > 1, "the stream arrived in one read; nothing was split");

        QList<int> types;
        for (const QList<QVariant>& args : frames)
            types.append(args.at(0).toInt());
        // The types come in sending order. The fifth is the wrapped frame, reported as 0x23, and
        // the line noise yields no entry.
        QCOMPARE(types, (QList<int> {0x14, 0x02, 0x1E, 0x23, 0x23, 0x14, 0x08}));
        // The wrapper carried 9 bytes; without the two in front, the 7 of the motion payload
        // remain.
        QCOMPARE(int(frames.at(4).at(1).toByteArray().size()), 7);

        // Printable frame bytes join the text; the text itself is intact.
        const QStringList textLines = texts(lines);
        QVERIFY(!textLines.isEmpty());
        // This text came before any frame, so it can be compared whole. For the later ones only
        // the end of the line is certain.
        QCOMPARE(textLines.first(), QStringLiteral("BOOT ok"));
        for (const char* text : {"WALK: starting", "done"}) {
            QVERIFY2(std::any_of(textLines.begin(), textLines.end(),
                         [text](const QString& line) { return line.endsWith(QLatin1String(text)); }),
                qPrintable(textLines.join(QLatin1Char('|'))));
        }

        QCOMPARE(stats.count(), 2);
        QCOMPARE(int(c.lastLinkStatistics().uplinkLinkQuality), 90);
        QVERIFY(c.hasLinkStatistics());
        // Two statistics frames arrived, but the link changed only once, from not linked to
        // linked.
        QCOMPARE(linked.count(), 1);
        QCOMPARE(linked.at(0).at(0).toBool(), true);
        QVERIFY(c.isCarLinked());

        QCOMPARE(gps.count(), 1);
        const quorvex::GpsFix fix = c.gpsFix();
        QVERIFY(fix.valid);
        QCOMPARE(fix.latitude, 48.1234567);
        QCOMPARE(fix.longitude, 11.7654321);
        QCOMPARE(fix.satellites, 9);
        QCOMPARE(fix.altitudeM, 520);

        QCOMPARE(heliAttitude.count(), 1);
        QCOMPARE(carAttitude.count(), 1);
        // The frame's radians come out as degrees: 0.1 is 5.7296, -0.2 is -11.459 and 0.3 is
        // 17.189. The second check adds because its value is negative.
        QVERIFY(qAbs(carAttitude.at(0).at(0).toFloat() - 5.7296f) < 0.01f);
        QVERIFY(qAbs(carAttitude.at(0).at(1).toFloat() + 11.459f) < 0.01f);
        QVERIFY(qAbs(carAttitude.at(0).at(2).toFloat() - 17.189f) < 0.01f);

        QCOMPARE(motion.count(), 2);
        QCOMPARE(motion.at(0).at(0).toFloat(), 0.25f);
        QCOMPARE(motion.at(0).at(1).toFloat(), -0.5f);
        QCOMPARE(motion.at(0).at(2).toFloat(), 1.0f);
        QCOMPARE(motion.at(1).at(2).toFloat(), 0.3f);
        // Motion data brings this about; a frame read as a plain battery leaves the state Unknown,
        // as batteryFrameMode() checks.
        QCOMPARE(c.receiverFfbState(), quorvex::ReceiverFfbState::Detected);

        QStringList ids;
        for (const quorvex::TelemetryRow& row : c.telemetrySensors())
            ids.append(row.id);
        // Rows stand in the order in which their frames first came. The second statistics frame
        // updates its ten rows and adds none.
        QCOMPARE(ids,
            (QStringList {"1RSS", "2RSS", "RQly", "RSNR", "ANT", "RFMD", "TPWR", "TRSS", "TQly", "TSNR",
                "GPS", "GSpd", "Hdg", "GAlt", "Sats", "Ptch", "Roll", "Yaw", "GLon", "GLat", "GVrt", "RxBt",
                "Curr", "Capa", "Bat%"}));
        QCOMPARE(sensorValue(c, "RQly"), QStringLiteral("90 %"));
        QCOMPARE(sensorValue(c, "TPWR"), QStringLiteral("100 mW"));
        // The position was sent with seven decimals; the row rounds it to six.
        QCOMPARE(sensorValue(c, "GPS"), QStringLiteral("48.123457, 11.765432"));
        QCOMPARE(sensorValue(c, "GLat"), QStringLiteral("0.20 g")); // the wrapped frame came last
        QCOMPARE(sensorValue(c, "RxBt"), QStringLiteral("7.4 V"));
        QCOMPARE(sensorValue(c, "Bat%"), QStringLiteral("81 %"));
    }

    void wrappedMotionFrame_data()
    {
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<int>("innerSize"); // -1: the frame is dropped

        const QByteArray motion = payloadOf(TransmitterSimulator::carMotionFrame(5, -0.4, 0.6, 0.9));
        // Two leading bytes and the 7 bytes of motion make nine, and the row with eight is
        // dropped.
        QTest::newRow("nine bytes with the marker") << QByteArray("\x00\xCA", 2) + motion << 7;
        // The extra bytes are passed on with the frame, so the inner size is 12 - 2 = 10, while
        // the values are still read from the front.
        QTest::newRow("longer payload") << QByteArray("\x00\xCA", 2) + motion + "xyz" << 10;
        QTest::newRow("eight bytes") << QByteArray("\x00\xCA", 2) + motion.left(6) << -1;
        // 0xCA counts only as the second byte, as this row and the next one show.
        QTest::newRow("other second byte") << QByteArray("\x00\xCB", 2) + motion << -1;
        QTest::newRow("marker in the first byte") << QByteArray("\xCA\x00", 2) + motion << -1;
    }

    void wrappedMotionFrame()
    {
        QFETCH(QByteArray, payload);
        QFETCH(int, innerSize);

        ControllerRig rig;
        QuorvexController& c = rig.controller();
        QSignalSpy frames(&c, &QuorvexController::crsfFrameReceived);
        QSignalSpy motion(&c, &QuorvexController::carMotionReceived);
        QSignalSpy rowsChanged(&c, &QuorvexController::telemetrySensorsUpdated);

        feedTransmitter(c, TransmitterSimulator::frame(0x50, payload));

        if (innerSize < 0) {
            // A dropped frame leaves no trace: crsfFrameReceived does not report it either, and no
            // table row appears.
            QVERIFY(frames.isEmpty());
            QVERIFY(motion.isEmpty());
            QVERIFY(rowsChanged.isEmpty());
            QVERIFY(c.telemetrySensors().isEmpty());
            return;
        }
        QCOMPARE(frames.count(), 1);
        QCOMPARE(frames.at(0).at(0).toInt(), 0x23);
        // The inner payload is the outer one from its third byte on, otherwise unchanged.
        QCOMPARE(frames.at(0).at(1).toByteArray(), payload.mid(2));
        QCOMPARE(int(frames.at(0).at(1).toByteArray().size()), innerSize);
        QCOMPARE(motion.count(), 1);
        QCOMPARE(motion.at(0).at(0).toFloat(), -0.4f);
        QCOMPARE(motion.at(0).at(1).toFloat(), 0.6f);
        QCOMPARE(sensorValue(c, "GVrt"), QStringLiteral("0.90 g"));
    }

    void attitudeInversion_data()
    {
        QTest::addColumn<bool>("invertPitch");
        QTest::addColumn<bool>("invertRoll");
        QTest::addColumn<bool>("invertYaw");

        QTest::newRow("none") << false << false << false;
        QTest::newRow("pitch") << true << false << false;
        QTest::newRow("roll and yaw") << false << true << true;
        QTest::newRow("all") << true << true << true;
    }

    // The helicopter's display takes the profile's inversion; the car's
    // attitude and the motion platform never do.
    void attitudeInversion()
    {
        QFETCH(bool, invertPitch);
        QFETCH(bool, invertRoll);
        QFETCH(bool, invertYaw);

        ControllerRig rig;
        QuorvexController& c = rig.controller();
        // The flags are written into the active profile after the controller was made, without
        // telling it, and still have to apply to the next frame.
        quorvex::HelicopterConfig& heli = rig.profiles().activeProfile()->helicopterConfig;
        heli.invertPitch = invertPitch;
        heli.invertRoll = invertRoll;
        heli.invertYaw = invertYaw;
        QSignalSpy heliSpy(&c, &QuorvexController::heliAttitudeReceived);
        QSignalSpy carSpy(&c, &QuorvexController::carAttitudeReceived);
        QVERIFY(!c.lastHeliAttitude().received);

        // 0x03E8 is 0.1 rad, about 5.73 degrees.
        feedTransmitter(c, TransmitterSimulator::frame(0x1E, QByteArray("\x03\xE8\xF8\x30\x0B\xB8", 6)));

        // The other two words decode in the same steps of 0.0001 rad: 0xF830 is -2000, so -0.2 rad
        // or -11.4592 degrees, and 0x0BB8 is 3000, so 0.3 rad or 17.1887 degrees. The three values
        // differ, so swapped axes would be noticed.
        const float decoded[] = {5.7296f, -11.4592f, 17.1887f};
        const bool inverted[] = {invertPitch, invertRoll, invertYaw};
        const float shown[] = {
            c.lastHeliAttitude().pitchDeg, c.lastHeliAttitude().rollDeg, c.lastHeliAttitude().yawDeg};
        QCOMPARE(heliSpy.count(), 1);
        QCOMPARE(carSpy.count(), 1);
        QVERIFY(c.lastHeliAttitude().received);
        for (int i = 0; i < 3; ++i) {
            // With the pitch inverted, the helicopter's signal carries -5.7296 while the car's
            // still carries 5.7296.
            const float heliValue = heliSpy.at(0).at(i).toFloat();
            QVERIFY2(qAbs(heliValue - (inverted[i] ? -decoded[i] : decoded[i])) < 0.001f,
                qPrintable(QString::number(heliValue)));
            QCOMPARE(shown[i], heliValue);
            QVERIFY(qAbs(carSpy.at(0).at(i).toFloat() - decoded[i]) < 0.001f);
        }
        // The table keeps the decoded sign as well: it reads 5.7 even in the rows that invert the
        // pitch.
        QCOMPARE(sensorValue(c, "Ptch"), QStringLiteral("5.7 °"));
    }

    void batteryFrameMode_data()
    {
        QTest::addColumn<QString>("vehicle");
        QTest::addColumn<bool>("imu");
        QTest::addColumn<bool>("gps");
        QTest::addColumn<QString>("firmware");
        // 0 means that the battery frame is read as motion, 1 that it is read as a battery.
        QTest::addColumn<int>("mode");

        const QString car = QStringLiteral("rc_car");
        // A car counts as older until something says otherwise. For firmware the change lies
        // between 3.9.9 and 4.0.1, a bare 12 is read as newer, and text that is no number counts
        // like nothing reported.
        QTest::newRow("nothing reported") << car << false << false << QString() << 0;
        QTest::newRow("firmware 1.8.0") << car << false << false << "1.8.0" << 0;
        QTest::newRow("firmware 3.9.9") << car << false << false << "3.9.9" << 0;
        QTest::newRow("firmware text") << car << false << false << "beta" << 0;
        QTest::newRow("firmware 4.0.1") << car << false << false << "4.0.1" << 1;
        QTest::newRow("firmware 12 without dot") << car << false << false << "12" << 1;
        // A reported IMU or GPS is enough by itself, whether the firmware is old or not known.
        QTest::newRow("IMU with old firmware") << car << true << false << "1.8.0" << 1;
        QTest::newRow("GPS without firmware") << car << false << true << QString() << 1;
        // Only a car's older receiver sends motion in the battery frame.
        const QString helicopter = QStringLiteral("rc_helicopter");
        QTest::newRow("helicopter, nothing reported") << helicopter << false << false << QString() << 1;
        QTest::newRow("helicopter, firmware 1.8.0") << helicopter << false << false << "1.8.0" << 1;
    }

    // An older car's battery frame carries lateral acceleration and yaw rate;
    // a newer one's, and any helicopter's, a battery.
    void batteryFrameMode()
    {
        QFETCH(QString, vehicle);
        QFETCH(bool, imu);
        QFETCH(bool, gps);
        QFETCH(QString, firmware);
        QFETCH(int, mode);

        ControllerRig rig;
        QuorvexController& c = rig.controller();
        quorvex::Profile* profile = rig.profiles().activeProfile();
        profile->vehicleType = vehicle;
        quorvex::ReceiverCaps& caps = profile->receiverCaps;
        caps.imu = imu;
        caps.gps = gps;
        caps.firmware = firmware;
        QSignalSpy motion(&c, &QuorvexController::carMotionReceived);

        // Asked before any frame has come, so the mode follows from the profile alone.
        QCOMPARE(c.batteryFrameMode(), mode);

        // -1.00 m/s² lateral, 1.00 rad/s yaw, jerk 1.0, current byte 5.
        feedTransmitter(
            c, TransmitterSimulator::frame(0x08, QByteArray("\xFF\x9C\x00\x64\x00\x0A\x00\x05", 8)));

        // The same eight bytes are read in two ways. As motion, 0xFF9C is -100 and so -1.00 m/s²,
        // 0x0064 is 100 and so 1.00 rad/s, and the last byte, 5, is 0.5 A.
        if (mode == 0) {
            QCOMPARE(motion.count(), 1);
            QCOMPARE(motion.at(0).at(0).toFloat(), 0.0f);
            // The signal gives g with the sign turned: -1.00 m/s² divided by -9.80665 is 0.10197.
            // The latA row keeps the frame's sign and unit.
            QVERIFY(qAbs(motion.at(0).at(1).toFloat() - 0.10197f) < 0.0001f);
            QCOMPARE(motion.at(0).at(2).toFloat(), 0.0f);
            QCOMPARE(sensorValue(c, "latA"), QStringLiteral("-1.00 m/s²"));
            QCOMPARE(sensorValue(c, "yawR"), QStringLiteral("1.00 rad/s"));
            QCOMPARE(sensorValue(c, "Curr"), QStringLiteral("0.5 A"));
            QCOMPARE(c.receiverFfbState(), quorvex::ReceiverFfbState::Detected);
        } else {
            QVERIFY(motion.isEmpty());
            // An empty id tells that the table has no such row.
            QVERIFY(c.telemetrySensor("latA").id.isEmpty());
            // As a battery, 0xFF9C is unsigned: 65436 tenths of a volt make 6543.6 V, and 0x0064
            // is 100 tenths of an ampere. The odd voltage shows that the motion reading was not
            // used.
            QCOMPARE(sensorValue(c, "RxBt"), QStringLiteral("6543.6 V"));
            QCOMPARE(sensorValue(c, "Curr"), QStringLiteral("10.0 A"));
            QCOMPARE(c.receiverFfbState(), quorvex::ReceiverFfbState::Unknown);
        }
        // Only motion reaches the motion stream.
        QCOMPARE(c.motionTelemetrySender()->telemetryAgeMs() >= 0, mode == 0);
    }

    void invalidGpsFixKeepsThePreviousOne()
    {
        quorvex::ControllerTiming timing = ControllerRig::fastTiming();
        timing.carLinkTimeoutMs = 60000;
        // Long enough for the checks that follow the frames directly, short enough to wait for its
        // end in the last step.
        timing.gpsFrameMaxAgeMs = 1000;
        ControllerRig rig(timing);
        QuorvexController& c = rig.controller();
        QSignalSpy gps(&c, &QuorvexController::gpsUpdated);
        // -1 stands for no fix so far, and below for no count to show.
        QCOMPARE(c.gpsFixAgeMs(), qint64(-1));
        QCOMPARE(c.gpsSatellites(), -1);

        feedTransmitter(c, TransmitterSimulator::gpsFrame(52.5, 13.4, 20, 45, 30, 7));
        QCOMPARE(gps.count(), 1);
        QVERIFY(gps.at(0).at(0).value<quorvex::GpsFix>().valid);
        QVERIFY(c.gpsFixAgeMs() >= 0);
        QCOMPARE(c.gpsSatellites(), -1); // the car is not linked yet
        // Linking the car is enough to show the count from the earlier frame; no new GPS frame is
        // needed.
        feedTransmitter(c, TransmitterSimulator::linkStatisticsFrame(linkStats(50)));
        QCOMPARE(c.gpsSatellites(), 7);

        // The pause tells two ages apart: one restarted by the bad frames would be close to 0,
        // while one that still counts from the good fix is at least 100 ms.
        QTest::qWait(100);
        // No position, and a latitude past the pole: both repeat the last fix.
        feedTransmitter(c, TransmitterSimulator::gpsFrame(0, 0, 0, 0, 0, 3));
        feedTransmitter(c, TransmitterSimulator::gpsFrame(95, 13.4, 5, 0, 0, 4));
        // A rejected position still raises gpsUpdated, and the signal then carries the last valid
        // fix with its 7 satellites.
        QCOMPARE(gps.count(), 3);
        for (int i = 1; i < 3; ++i) {
            const auto fix = gps.at(i).at(0).value<quorvex::GpsFix>();
            QVERIFY(fix.valid);
            QCOMPARE(fix.latitude, 52.5);
            QCOMPARE(fix.satellites, 7);
        }
        QCOMPARE(c.gpsFix().latitude, 52.5);
        QCOMPARE(c.gpsSatellites(), 4); // the latest frame's count, fix or not
        QVERIFY(c.gpsFixAgeMs() >= 100); // still counting from the valid fix
        // The table follows the latest frame, unlike gpsFix(), which still returns the latitude
        // 52.5.
        QCOMPARE(sensorValue(c, "GPS"), QStringLiteral("No fix"));
        QCOMPARE(sensorValue(c, "Sats"), QStringLiteral("4"));

        // Without a GPS frame for a while the count is no longer shown.
        QTRY_COMPARE_WITH_TIMEOUT(c.gpsSatellites(), -1, 10000);
    }

    void linkStatisticsLinkTheCarOnce()
    {
        quorvex::ControllerTiming timing = ControllerRig::fastTiming();
        timing.carLinkTimeoutMs = 60000;
        ControllerRig rig(timing);
        QuorvexController& c = rig.controller();
        QSignalSpy linked(&c, &QuorvexController::carLinkChanged);
        QSignalSpy stats(&c, &QuorvexController::linkStatisticsUpdated);

        // With quality 0 the controller has statistics to show but does not take the car as
        // linked.
        feedTransmitter(c, TransmitterSimulator::linkStatisticsFrame(linkStats(0)));
        QVERIFY(c.hasLinkStatistics());
        QVERIFY(!c.isCarLinked());

        // 80 makes the link, and 1 and the zeros after it do not end it. The long timeout keeps
        // the link from expiring during the loop.
        for (int lq : {80, 100, 1, 0, 0})
            feedTransmitter(c, TransmitterSimulator::linkStatisticsFrame(linkStats(lq)));

        // One frame came before the loop and five in it. Each counts as an update, even the
        // repeated zero.
        QCOMPARE(stats.count(), 6);
        QCOMPARE(int(stats.last().at(0).value<LinkStatistics>().uplinkLinkQuality), 0);
        // Index 1 is the first frame of the loop, the one with quality 80.
        QCOMPARE(stats.at(1).at(0).value<LinkStatistics>().uplinkRssi1, -60);
        QCOMPARE(linked.count(), 1); // quality 0 never unlinks by itself
        QCOMPARE(linked.at(0).at(0).toBool(), true);
        QVERIFY(c.isCarLinked());
    }

    // A corrupted frame leaves a sync byte with a length no frame can have;
    // the link statistics right behind it still link the car at once.
    void strayBytesHoldNoStatisticsBack()
    {
        quorvex::ControllerTiming timing = ControllerRig::fastTiming();
        timing.carLinkTimeoutMs = 60000;
        ControllerRig rig(timing);
        QuorvexController& c = rig.controller();
        QSignalSpy stats(&c, &QuorvexController::linkStatisticsUpdated);

        // Taken at its word, the length 0xFF would make the controller wait for 255 more bytes and
        // swallow the statistics frame behind it.
        feedTransmitter(c, QByteArray("\xC8\xFF", 2));
        feedTransmitter(c, TransmitterSimulator::linkStatisticsFrame(linkStats(100)));
        QCOMPARE(stats.count(), 1);
        QVERIFY(c.isCarLinked());
        // A second frame shows that the controller is still in step after it has skipped the stray
        // bytes.
        feedTransmitter(c, TransmitterSimulator::linkStatisticsFrame(linkStats(90)));
        QCOMPARE(stats.count(), 2);
        QCOMPARE(int(c.lastLinkStatistics().uplinkLinkQuality), 90);
    }

    // Statistics describe the link of now: they go when the transmitter's
    // port closes or opens on another port (another transmitter, one that
    // may never answer) and when the car link is lost.
    void linkStatisticsGoWithTheLink_data()
    {
        // The word picks the branch in the test. "stale" has none there, because nothing needs to
        // be done to let the link expire.
        QTest::addColumn<QString>("end");
        QTest::newRow("port closed by the user") << "disconnect";
        QTest::newRow("transmitter unplugged") << "unplug";
        QTest::newRow("another port opened, silent") << "reopen";
        QTest::newRow("car link lost") << "stale";
    }

    void linkStatisticsGoWithTheLink()
    {
        QFETCH(QString, end);
        quorvex::ControllerTiming timing = ControllerRig::fastTiming();
        // Only "stale" keeps the rig's own timeout, as its expiry is the event under test. For the
        // others a minute rules that out, so the statistics can only go because of the port.
        if (end != QLatin1String("stale"))
            timing.carLinkTimeoutMs = 60000;
        ControllerRig rig(timing);
        QuorvexController& c = rig.controller();
        QVERIFY(rig.connectTransmitter());
        rig.transmitter().send(TransmitterSimulator::linkStatisticsFrame(linkStats(100)));
        QTRY_VERIFY_WITH_TIMEOUT(c.hasLinkStatistics(), 10000);
        QCOMPARE(int(c.lastLinkStatistics().uplinkLinkQuality), 100);
        // Created once the statistics are there, so it counts only the clearing that the chosen
        // end causes.
        QSignalSpy cleared(&c, &QuorvexController::linkStatisticsCleared);

        if (end == QLatin1String("disconnect"))
            c.disconnectSerial();
        else if (end == QLatin1String("unplug"))
            rig.transmitter().hangUp();
        else if (end == QLatin1String("reopen"))
            QVERIFY(c.connectSerial(rig.receiver().portName(), 115200));
        QTRY_VERIFY_WITH_TIMEOUT(!c.hasLinkStatistics(), 10000);
        // Exactly one clearing is expected, even where closing the port and losing the car link
        // come together.
        QCOMPARE(cleared.count(), 1);
        // Cleared means back to zeros and not the last values kept: the quality was 100 and the
        // RSSI -60 before.
        const LinkStatistics none = c.lastLinkStatistics();
        QCOMPARE(int(none.uplinkLinkQuality), 0);
        QCOMPARE(none.uplinkRssi1, 0);
        QCOMPARE(int(none.uplinkTxPower), 0);

        if (end == QLatin1String("reopen")) {
            // The receiver's simulator plays the other port. It is open but has sent nothing, so
            // what the first transmitter answered must not count for it.
            QVERIFY(c.isSerialConnected());
            QVERIFY(!c.hasTransmitterAnswered());
        }
        // New statistics are the link again.
        if (c.isSerialConnected()) {
            // The new frame has to come from the device whose port is open now. The casts give
            // both branches of the conditional one common type, as they name different simulators.
            SimulatedDevice& now = end == QLatin1String("reopen")
                ? static_cast<SimulatedDevice&>(rig.receiver())
                : static_cast<SimulatedDevice&>(rig.transmitter());
            now.send(TransmitterSimulator::linkStatisticsFrame(linkStats(80)));
            QTRY_VERIFY_WITH_TIMEOUT(c.hasLinkStatistics(), 10000);
            QCOMPARE(int(c.lastLinkStatistics().uplinkLinkQuality), 80);
        }
    }

    void errorsAndWrites()
    {
        ControllerRig rig;
        QuorvexController& c = rig.controller();
        QSignalSpy errors(&c, &QuorvexController::errorOccurred);

        QVERIFY(
            QMetaObject::invokeMethod(&c, "onReceiverError", Q_ARG(QString, QStringLiteral("Port gone"))));
        QVERIFY(
            QMetaObject::invokeMethod(&c, "onSerialError", Q_ARG(QString, QStringLiteral("Write failed"))));
        // Both ports report through one signal. The receiver's errors get a prefix to tell them
        // apart, while the transmitter's text passes unchanged.
        QCOMPARE(texts(errors), (QStringList {"Receiver: Port gone", "Write failed"}));

        // Without an open port both writes return -1 and not 0, so a refused write differs from an
        // empty one.
        QCOMPARE(c.serialWrite("PING\n"), qlonglong(-1));
        QCOMPARE(c.receiverWrite("VER\n"), qint64(-1));

        QVERIFY(rig.connectTransmitter());
        QVERIFY(rig.connectReceiver());
        // The result counts the line feed too: 5 bytes for PING and 6 for HELLO. It does not tell
        // when they arrive, so the simulators are polled afterwards.
        QCOMPARE(c.serialWrite("PING\n"), qlonglong(5));
        QCOMPARE(c.receiverWrite("HELLO\n"), qint64(6));
        QTRY_VERIFY_WITH_TIMEOUT(rig.transmitter().commandTexts().contains("PING"), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(rig.receiver().commandTexts().contains("HELLO"), 5000);
    }
};

VELT_TEST_MAIN(TestTelemetryIntake)
#include "tst_telemetryintake.moc"

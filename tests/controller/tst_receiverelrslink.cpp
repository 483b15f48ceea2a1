#include "support/testmain.h"

#include "controller/receiverelrslink.h"
#include "support/receiverrig.h"
#include "support/transmittersimulator.h"

#include <QSignalSpy>

#include <algorithm>

using quorvex::ReceiverElrsLink;
using State = quorvex::ReceiverElrsLink::State;
using velt::test::ControllerRig;
using velt::test::ReceiverRig;
using velt::test::TransmitterSimulator;

namespace {

// Caps of a receiver that answers the radio path: the link searches as soon
// as the car links, and searches again a short while after giving up.
void markNewFirmware(ReceiverRig& r)
{
    r.profile().receiverCaps.firmware = QStringLiteral("4.3.0");
}

// The pings' schedule of the rig, not the quiet one.
quorvex::ControllerTiming searchTiming()
{
    quorvex::ControllerTiming t = ReceiverRig::quietTiming();
    for (int i = 0; i < 5; ++i)
        t.receiverPingIntervalsMs[i] = ControllerRig::fastTiming().receiverPingIntervalsMs[i];
    return t;
}

QStringList withoutPings(QStringList requests)
{
    requests.removeAll(QStringLiteral("ping"));
    return requests;
}

QStringList readsIn(const QStringList& requests)
{
    QStringList out;
    for (const QString& r : requests) {
        if (r.startsWith(QStringLiteral("read ")))
            out << r;
    }
    return out;
}

QStringList readsOf(const QStringList& requests, int param)
{
    QStringList out;
    for (const QString& r : requests) {
        if (r.startsWith(QStringLiteral("read %1.").arg(param)))
            out << r;
    }
    return out;
}

} // namespace

class TestReceiverElrsLink : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void findsAndReads_data()
    {
        QTest::addColumn<QByteArray>("serial");
        QTest::addColumn<int>("parameters");
        QTest::addColumn<QStringList>("reads");
        QTest::addColumn<bool>("older");
        const QStringList v4 = {QStringLiteral("read 14.0"), QStringLiteral("read 1.0"),
            QStringLiteral("read 3.0"), QStringLiteral("read 4.0"), QStringLiteral("read 7.0"),
            QStringLiteral("read 8.0"), QStringLiteral("read 9.0"), QStringLiteral("read 10.0"),
            QStringLiteral("read 12.0"), QStringLiteral("read 5.0")};
        QTest::newRow("V4 with motion sensors")
            << QByteArray("ZEL4") << 17 << (v4 + QStringList {QStringLiteral("read 15.0")}) << false;
        QTest::newRow("V4 without motion sensors") << QByteArray("ZEL4") << 14 << v4 << false;
        QTest::newRow("older receiver")
            << QByteArray("ZEL1") << 1 << QStringList {QStringLiteral("read 1.0")} << true;
    }

    void findsAndReads()
    {
        QFETCH(QByteArray, serial);
        QFETCH(int, parameters);
        QFETCH(QStringList, reads);
        QFETCH(bool, older);
        ReceiverRig r;
        r.car.setSerial(serial);
        r.car.setParameterCount(parameters);
        r.car.setFirmware(4, 3, 2);
        r.car.parameter(3).value = 0;
        QSignalSpy idle(&r.link(), &ReceiverElrsLink::idle);
        QVERIFY(r.startWithCar());

        // The car's telemetry starts the search.
        QTest::ignoreMessage(QtInfoMsg, "[RX-ELRS] found ZEL RX firmware 4.3.2");
        r.rig.transmitter().send(TransmitterSimulator::attitudeFrame(0.1, 0.0, 0.0));
        QTRY_COMPARE(r.link().state(), State::Ready);
        QVERIFY(r.car.pings() >= 1);
        // The reads, in order. (A profile that never learnt its receiver
        // also writes the OSD setting once the car links, whenever the
        // telemetry that starts the search comes.)
        QCOMPARE(readsIn(r.car.requests()), reads);
        QCOMPARE(r.link().firmware(), QStringLiteral("4.3.2"));
        QCOMPARE(r.link().parameterCount(), parameters);
        QCOMPARE(r.link().isOlderReceiver(), older);
        QCOMPARE(r.link().value(1), 0);
        QVERIFY(idle.count() >= 1);
        if (!older) {
            QCOMPARE(r.link().value(3), 0);
            QCOMPARE(r.link().value(10), 2);
            QCOMPARE(r.link().text(5), QStringLiteral("No fix, 7 sats"));
            QCOMPARE(r.link().text(12), QStringLiteral("F+X L+Y U+Z"));
        }
        QCOMPARE(r.rig.transmitter().badFrames(), 0);
    }

    void foreignDeviceGivenUp_data()
    {
        QTest::addColumn<QByteArray>("serial");
        QTest::addColumn<int>("parameters");
        QTest::newRow("another device") << QByteArray("ELRS") << 20;
        QTest::newRow("V4 with too few parameters") << QByteArray("ZEL4") << 13;
    }

    void foreignDeviceGivenUp()
    {
        QFETCH(QByteArray, serial);
        QFETCH(int, parameters);
        quorvex::ControllerTiming timing = ReceiverRig::quietTiming();
        timing.receiverSearchRetryNewFirmwareMs = 200;
        ReceiverRig r(timing);
        markNewFirmware(r);
        r.car.setSerial(serial);
        r.car.setParameterCount(parameters);
        QTest::ignoreMessage(QtInfoMsg, "[RX-ELRS] device 0xC8 is ZEL RX - not a ZEL receiver");
        QVERIFY(r.startWithCar());

        QTRY_VERIFY(r.link().searchGaveUp());
        QCOMPARE(r.link().state(), State::Idle);
        // No retry: past twice the retry interval nothing more was sent.
        const QStringList requests = r.car.requests();
        QTest::qWait(2 * timing.receiverSearchRetryNewFirmwareMs);
        QCOMPARE(r.car.requests(), requests);
        QVERIFY(withoutPings(requests).isEmpty());
        QVERIFY(r.link().searchGaveUp());
    }

    // Pings at 0, 1.5, 4.5, 9.5 and 17.5 s (shortened here), given up after
    // the fifth, and a new search after the retry interval while the car is
    // linked.
    void searchGivesUpAndRetries()
    {
        // The retry comes long after the car's telemetry below is handled.
        quorvex::ControllerTiming timing = searchTiming();
        timing.receiverSearchRetryNewFirmwareMs = 2500;
        ReceiverRig r(timing);
        markNewFirmware(r);
        r.car.setAnswersPings(false);
        QTest::ignoreMessage(
            QtInfoMsg, "[RX-ELRS] no ZEL receiver answered (firmware older than 4.3.0?) - retry in 2s");
        QTest::ignoreMessage(QtInfoMsg, "[RX-ELRS] searching again");
        QVERIFY(r.startWithCar());
        QTRY_COMPARE(r.link().state(), State::Searching);

        QTRY_VERIFY_WITH_TIMEOUT(r.link().searchGaveUp(), 10000);
        QCOMPARE(r.car.pings(), 5);
        QCOMPARE(r.link().state(), State::Idle);

        // Car telemetry does not restart a search that gave up; the retry does.
        QSignalSpy attitude(&r.controller(), &quorvex::QuorvexController::carAttitudeReceived);
        r.rig.transmitter().send(TransmitterSimulator::attitudeFrame(0.1, 0.0, 0.0));
        QVERIFY(attitude.wait());
        QCOMPARE(r.car.pings(), 5);
        QVERIFY(r.link().searchGaveUp());
        r.car.setAnswersPings(true);
        QTRY_VERIFY_WITH_TIMEOUT(r.car.pings() >= 6, 5000);
        QTRY_COMPARE(r.link().state(), State::Ready);
        QVERIFY(!r.link().searchGaveUp());
    }

    // A retry that falls due while the car is away happens when it is back.
    void retryDueWhileCarAway()
    {
        // The car counts as away long before the retry falls due.
        quorvex::ControllerTiming timing = ReceiverRig::quietTiming();
        for (int& ms : timing.receiverPingIntervalsMs)
            ms = 100;
        timing.carLinkTimeoutMs = 300;
        timing.receiverSearchRetryNewFirmwareMs = 2500;
        ReceiverRig r(timing);
        markNewFirmware(r);
        r.car.setAnswersPings(false);
        QTest::ignoreMessage(
            QtInfoMsg, "[RX-ELRS] no ZEL receiver answered (firmware older than 4.3.0?) - retry in 2s");
        QVERIFY(r.startWithCar());
        QTRY_VERIFY_WITH_TIMEOUT(r.link().searchGaveUp(), 10000);
        r.car.powerOff();
        QTRY_VERIFY(!r.controller().isCarLinked());
        QVERIFY(r.link().searchGaveUp());
        const int pings = r.car.pings();

        // Due with the car away: no search, but the next sign of the car
        // starts one.
        QTRY_VERIFY_WITH_TIMEOUT(!r.link().searchGaveUp(), 10000);
        QCOMPARE(r.link().state(), State::Idle);
        QCOMPARE(r.car.pings(), pings);
        r.car.setAnswersPings(true);
        r.car.powerOn();
        QTRY_COMPARE(r.link().state(), State::Ready);
    }

    // An entry longer than one frame is read chunk by chunk.
    void readsEntriesInChunks()
    {
        ReceiverRig r;
        markNewFirmware(r);
        r.car.parameter(5).text = "Fix, 11 sats, antenna open";
        r.car.setChunkSize(14);
        QCOMPARE(r.car.entry(5).size() / 14 + 1, 3); // three chunks
        QVERIFY(r.startWithCar());

        QTRY_COMPARE(r.link().state(), State::Ready);
        // In order; a chunk whose answer came late may have been asked again.
        QStringList reads = readsOf(r.car.requests(), 5);
        reads.erase(std::unique(reads.begin(), reads.end()), reads.end());
        QCOMPARE(reads,
            (QStringList {
                QStringLiteral("read 5.0"), QStringLiteral("read 5.1"), QStringLiteral("read 5.2")}));
        QCOMPARE(r.link().text(5), QStringLiteral("Fix, 11 sats, antenna open"));
        QCOMPARE(r.link().value(10), 2);
    }

    // Writes go before waiting reads, in the order made; a later write of a
    // parameter replaces its waiting one; a read waiting or in flight is not
    // asked twice.
    void queuesWritesAheadOfReads()
    {
        ReceiverRig r;
        markNewFirmware(r);
        QVERIFY(r.startWithCar());
        QTRY_COMPARE(r.manager().isSynced(), true);
        r.car.clearRecords();

        r.link().read(5);
        r.link().read(5);
        r.link().read(12);
        r.link().read(12);
        r.link().write(3, 0);
        r.link().write(3, 1);
        r.link().write(7, 0);
        QSignalSpy idle(&r.link(), &ReceiverElrsLink::idle);
        QTRY_VERIFY(idle.count() >= 1);
        QCOMPARE(r.car.requests(),
            (QStringList {QStringLiteral("read 5.0"), QStringLiteral("write 3=1"),
                QStringLiteral("write 7=0"), QStringLiteral("read 12.0")}));
        QCOMPARE(r.link().value(7), 0);
    }

    void valueChangedOnlyOnChange()
    {
        ReceiverRig r;
        markNewFirmware(r);
        QVERIFY(r.startWithCar());
        QTRY_VERIFY(r.manager().isSynced());
        QSignalSpy changes(&r.link(), &ReceiverElrsLink::valueChanged);
        QSignalSpy idle(&r.link(), &ReceiverElrsLink::idle);

        // Text selection and info entry unchanged: silent. A command entry
        // reports every answer.
        r.link().read(3);
        r.link().read(5);
        r.link().read(13);
        r.link().read(13); // dropped: the same read waits already
        QTRY_VERIFY(idle.count() >= 1);
        QCOMPARE(changes.count(), 1);
        QCOMPARE(changes.at(0).at(0).value<uint8_t>(), uint8_t(13));
        idle.clear();
        r.link().read(13);
        QTRY_VERIFY(idle.count() >= 1);
        QCOMPARE(changes.count(), 2);
    }

    // A request unanswered four times counts the receiver as lost.
    void unansweredRequestLosesTheReceiver()
    {
        quorvex::ControllerTiming timing = ReceiverRig::quietTiming();
        timing.receiverRequestTimeoutMs = 500;
        ReceiverRig r(timing);
        markNewFirmware(r);
        QVERIFY(r.startWithCar());
        QTRY_VERIFY(r.manager().isSynced());
        r.car.clearRecords();
        r.car.setAnswering(false);

        QTest::ignoreMessage(QtInfoMsg, "[RX-ELRS] no answer to param 12 - receiver lost");
        r.link().read(12);
        QTRY_COMPARE(r.link().state(), State::Idle);
        QCOMPARE(r.car.requests(), QStringList(4, QStringLiteral("read 12.0")));
        QVERIFY(!r.link().searchGaveUp());
        QCOMPARE(r.link().value(3), -1);
        QVERIFY(r.link().firmware().isEmpty());
    }

    // Losing the car forgets the receiver: through the car link, or through
    // silence while the link still counts as up.
    void carLossResets_data()
    {
        QTest::addColumn<int>("carLinkTimeoutMs");
        QTest::addColumn<int>("silenceMs");
        QTest::newRow("car link lost") << 1000 << 3000;
        QTest::newRow("car silent") << 60000 << 1000;
    }

    void carLossResets()
    {
        QFETCH(int, carLinkTimeoutMs);
        QFETCH(int, silenceMs);
        quorvex::ControllerTiming timing = ReceiverRig::quietTiming();
        timing.carLinkTimeoutMs = carLinkTimeoutMs;
        timing.receiverSilenceMs = silenceMs;
        ReceiverRig r(timing);
        markNewFirmware(r);
        QVERIFY(r.startWithCar());
        QTRY_COMPARE(r.link().state(), State::Ready);

        if (carLinkTimeoutMs > timing.receiverSilenceMs)
            QTest::ignoreMessage(QtInfoMsg, "[RX-ELRS] car silent - receiver lost");
        r.car.powerOff();
        QTRY_COMPARE(r.link().state(), State::Idle);
        QTRY_COMPARE(r.controller().isCarLinked(), carLinkTimeoutMs > timing.receiverSilenceMs);
        QCOMPARE(r.link().value(1), -1);
        QVERIFY(r.link().text(5).isEmpty());
        QCOMPARE(r.link().parameterCount(), 0);
    }

    // Stopping empties the caches; after the next start the car's first
    // telemetry frame starts a new search.
    void stopAndStartAgain()
    {
        ReceiverRig r;
        QVERIFY(r.startWithCar());
        r.rig.transmitter().send(TransmitterSimulator::gpsFrame(48.1, 11.5, 0, 0, 500, 9));
        QTRY_COMPARE(r.link().state(), State::Ready);

        r.controller().stop();
        QCOMPARE(r.link().state(), State::Idle);
        QCOMPARE(r.link().value(3), -1);
        QVERIFY(r.link().firmware().isEmpty());

        r.car.clearRecords();
        r.controller().start();
        QVERIFY(r.controller().isRunning());
        QTest::qWait(200);
        QCOMPARE(r.link().state(), State::Idle);
        r.rig.transmitter().send(TransmitterSimulator::carMotionFrame(1, 0.1, 0.0, 1.0));
        QTRY_COMPARE(r.link().state(), State::Ready);
        QVERIFY(r.car.pings() >= 1);
    }

    // Nothing goes to the car while it is not transmitting or is in the
    // transmitter's configuration mode.
    void searchesOnlyWhileTransmitting()
    {
        ReceiverRig r;
        QVERIFY(r.rig.connectTransmitter());
        r.car.powerOn();
        QTRY_VERIFY(r.controller().isCarLinked());
        r.link().search();
        r.link().noteCarActivity();
        QCOMPARE(r.link().state(), State::Idle);
        QVERIFY(!r.link().writeDirect(1, 1));
        QTest::qWait(100);
        QCOMPARE(r.car.pings(), 0);
        QCOMPARE(r.rig.transmitter().frames().size(), 0);
    }
};

VELT_TEST_MAIN(TestReceiverElrsLink)
#include "tst_receiverelrslink.moc"

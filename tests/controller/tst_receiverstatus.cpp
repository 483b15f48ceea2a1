/*
 * Drives the receiver manager through simulated devices and compares the texts it gives with exact
 * expected strings. Each row of statusTexts names a Situation; enter() brings a fresh rig there by
 * changing the profile, the simulators and the connections, and the three texts are read once it
 * reports success. The GPS test uses the same enter() to reach a radio link, then checks how the
 * receiver's own line and the car's GPS frames combine into one text. Timings are set before a rig
 * is built, and simulator changes come before the connection or start they should influence.
 */
#include "support/testmain.h"

#include "support/receiverrig.h"
#include "support/transmittersimulator.h"

using quorvex::ReceiverConfigManager;
using State = quorvex::ReceiverElrsLink::State;
using velt::test::ReceiverRig;
using velt::test::TransmitterSimulator;

namespace {

// Where the receiver stands when the texts are read.
enum Situation {
    AwayV4, // never reached, capabilities of a V4 receiver learnt before
    AwayOlder, // never reached, nothing learnt
    AwayHelicopter,
    UsbReading, // cable in, the first replies not there yet
    UsbSynced,
    UsbOldFirmware, // answers its version, but no settings
    UsbSilent,
    UsbNotSynced, // cable in, nobody asked yet
    RadioSynced,
    RadioSearching, // the car is linked, the receiver does not answer yet
    RadioGaveUp,
    CarSilent, // transmitting, the car switched off
    RadioAndUsb,
    OlderOsdUnanswered,
};

// Expected both for a receiver not reached yet and for a car that falls silent while transmitting.
const QString kAwayV4 = QStringLiteral(
    "Receiver not connected. Start transmitting to reach it over ELRS, or plug in the J14 cable. Changes are "
    "saved and applied the next time it is reached.");
// Names only the OSD setting and promises no saved changes. It is also the main text while an
// older receiver's car is linked but its OSD write went unanswered.
const QString kAwayOlder = QStringLiteral(
    "Receiver not connected. An OSD change is sent over ELRS when you transmit with the car on, or over the "
    "USB cable.");
const QString kNotTransmitting = QStringLiteral("Not connected · start transmission with the car on");
const QString kUsbAway = QStringLiteral("Not connected");

bool waitFor(const std::function<bool()>& condition)
{
    // Keeps this thread's event loop running while it polls, so queued signals and timers are
    // handled. It returns as soon as the condition holds, and false after 10 seconds.
    return QTest::qWaitFor(condition, 10000);
}

// Brings the rig into the situation; false when it cannot get there.
bool enter(ReceiverRig& r, Situation situation)
{
    ReceiverConfigManager& m = r.manager();
    auto& rx = r.rig.receiver();
    // Every situation begins with a receiver that answers. The cases that need a silent or older
    // one undo parts of this, so it has to come first.
    rx.answerAsReceiver();
    switch (situation) {
    case AwayV4:
        r.profile().receiverCaps.firmware = QStringLiteral("4.3.0");
        return true;
    case AwayOlder:
        // Nothing is set up here. The check confirms that a profile with no learnt firmware counts
        // as an older receiver, which the expected text relies on.
        return m.isOlderReceiver();
    case AwayHelicopter:
        r.profile().vehicleType = QStringLiteral("rc_helicopter");
        return true;
    case UsbReading:
        if (!r.rig.connectReceiver())
            return false;
        // There is no wait after the request, so the replies are not handled yet and the manager
        // is still syncing when the texts are read.
        m.syncOverUsb();
        return m.isSyncing();
    case UsbSynced:
        if (!r.rig.connectReceiver())
            return false;
        m.syncOverUsb();
        return waitFor([&m] { return m.isSynced(); });
    case UsbOldFirmware:
    case UsbSilent:
        // The two cases differ only in the version reply. Neither receiver answers the settings
        // commands, so the sync has to end without success.
        rx.setVersion(situation == UsbOldFirmware ? "1.8.0" : "");
        rx.setAnswersTelem(false);
        rx.setOsd(-1);
        if (!r.rig.connectReceiver())
            return false;
        m.syncOverUsb();
        // Both halves matter: checking only that the manager is not synced would already pass
        // while the requests are pending.
        return waitFor([&m] { return !m.isSyncing(); }) && !m.isSynced();
    case UsbNotSynced:
        return r.rig.connectReceiver();
    case RadioSynced:
        r.profile().receiverCaps.firmware = QStringLiteral("4.3.0");
        return r.startWithCar() && waitFor([&m] { return m.isSynced(); });
    case RadioSearching:
        r.profile().receiverCaps.firmware = QStringLiteral("4.3.0");
        // Set before the start, so the receiver gives no answer from the first ping on.
        r.car.setAnswersPings(false);
        return r.startWithCar() && waitFor([&r] { return r.link().state() == State::Searching; });
    case RadioGaveUp:
        r.profile().receiverCaps.firmware = QStringLiteral("4.3.0");
        r.car.setAnswersPings(false);
        // The set-up is that of RadioSearching; only the wait is longer, until the link reports
        // that its search gave up.
        return r.startWithCar() && waitFor([&r] { return r.link().searchGaveUp(); });
    case CarSilent:
        r.profile().receiverCaps.firmware = QStringLiteral("4.3.0");
        if (!r.startWithCar())
            return false;
        r.car.powerOff();
        // Waits for the loss of the link and not just for the switch-off, since the car counts as
        // linked until the controller notices the silence.
        return waitFor([&r] { return !r.controller().isCarLinked(); });
    case RadioAndUsb:
        r.profile().receiverCaps.firmware = QStringLiteral("4.3.0");
        // The radio is synced first and the cable added second, so the row shows which way leads
        // once both are there.
        if (!r.startWithCar() || !waitFor([&m] { return m.isSynced(); }) || !r.rig.connectReceiver())
            return false;
        m.syncOverUsb();
        // The ELRS link must still be ready afterwards, or the row would show no more than the
        // cable rows do.
        return waitFor([&m] { return m.isSynced(); }) && r.link().state() == State::Ready;
    case OlderOsdUnanswered:
        r.car.setSerial("ZEL1");
        r.car.setParameterCount(1);
        r.car.dropWrites(1);
        // Registered before the start because the message comes during the run. QtTest fails the
        // test if an announced message never appears.
        QTest::ignoreMessage(QtInfoMsg, "[RX-ELRS] no answer to the direct write of param 1");
        return r.startWithCar() && waitFor([&r] { return r.car.writes().size() == 4; }) && waitFor([&m] {
            return m.elrsStatusText().contains(QStringLiteral("did not answer the OSD setting"));
        });
    }
    return false;
}

} // namespace

class TestReceiverStatus : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void statusTexts_data()
    {
        // The situation travels as an int and is cast back in statusTexts(). The text columns
        // belong, in order, to statusText(), usbStatusText() and elrsStatusText().
        QTest::addColumn<int>("situation");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("usb");
        QTest::addColumn<QString>("elrs");

        QTest::newRow("away, V4") << int(AwayV4) << kAwayV4 << kUsbAway << kNotTransmitting;
        QTest::newRow("away, older receiver") << int(AwayOlder) << kAwayOlder << kUsbAway << kNotTransmitting;
        QTest::newRow("away, helicopter profile")
            << int(AwayHelicopter) << QStringLiteral("Receiver not connected.") << kUsbAway
            << kNotTransmitting;

        // Over the cable the main text equals the USB text, while the ELRS text keeps asking for a
        // transmission.
        const QString reading = QStringLiteral("Reading the receiver…");
        QTest::newRow("cable, reading") << int(UsbReading) << reading << reading << kNotTransmitting;
        const QString synced = QStringLiteral("Connected · firmware 4.3.0 · settings applied");
        QTest::newRow("cable, synced") << int(UsbSynced) << synced << synced << kNotTransmitting;
        const QString old =
            QStringLiteral("Connected · firmware 1.8.0 · this receiver has no GPS/IMU settings");
        QTest::newRow("cable, old firmware") << int(UsbOldFirmware) << old << old << kNotTransmitting;
        const QString silent = QStringLiteral("Connected · no reply to settings commands (older receiver?)");
        QTest::newRow("cable, no reply") << int(UsbSilent) << silent << silent << kNotTransmitting;
        QTest::newRow("cable, not asked") << int(UsbNotSynced) << QStringLiteral("Connected")
                                          << QStringLiteral("Connected") << kNotTransmitting;

        QTest::newRow("radio, synced")
            << int(RadioSynced) << QStringLiteral("Connected over ELRS · firmware 4.3.0 · settings applied")
            << kUsbAway << QStringLiteral("Connected · firmware 4.3.0 · settings applied");
        QTest::newRow("radio, searching")
            << int(RadioSearching) << QStringLiteral("Connected over ELRS · getting the receiver's settings…")
            << kUsbAway << QStringLiteral("Connected · getting the receiver's settings…");
        // Here the main text and the ELRS text differ: only the main one promises that changes are
        // saved and applied later.
        QTest::newRow("radio, search given up")
            << int(RadioGaveUp)
            << QStringLiteral(
                   "Connected · settings not reachable over ELRS yet, trying again (needs receiver "
                   "firmware 4.3.0 or later). Changes are saved and applied once they are.")
            << kUsbAway
            << QStringLiteral("Connected · its settings are not reachable over ELRS yet, trying again (needs "
                              "receiver firmware 4.3.0 or later)");
        QTest::newRow("transmitting, car silent")
            << int(CarSilent) << kAwayV4 << kUsbAway
            << QStringLiteral("Not connected · no telemetry: the car may be off or out of range, or the "
                              "chosen port may not be the transmitter");
        // With both ways open the cable leads: the main text is the cable's, and the ELRS text
        // says where the settings go instead.
        QTest::newRow("radio and cable")
            << int(RadioAndUsb) << synced << synced
            << QStringLiteral(
                   "Connected · firmware 4.3.0 · settings go over the USB cable while it is plugged in");
        QTest::newRow("older receiver, OSD write unanswered")
            << int(OlderOsdUnanswered) << kAwayOlder << kUsbAway
            << QStringLiteral(
                   "Connected · the receiver did not answer the OSD setting (it needs ZEL receiver "
                   "firmware 1.8.0 or later). It is sent again next time.");
    }

    void statusTexts()
    {
        QFETCH(int, situation);
        quorvex::ControllerTiming timing = ReceiverRig::quietTiming();
        timing.receiverRequestTimeoutMs = 200; // the unanswered OSD write gives up soon
        ReceiverRig r(timing);
        // A rig that cannot reach its situation fails here, before any text is compared.
        QVERIFY(enter(r, Situation(situation)));
        QTEST(r.manager().statusText(), "status");
        QTEST(r.manager().usbStatusText(), "usb");
        QTEST(r.manager().elrsStatusText(), "elrs");
    }

    // The car's own GPS frames go before the receiver's GPS line; the line's
    // antenna note follows every count it gives.
    void gpsTexts_data()
    {
        QTest::addColumn<QByteArray>("line"); // the receiver's GPS parameter
        QTest::addColumn<int>("frameSatellites"); // a GPS frame from the car; -1 none
        QTest::addColumn<bool>("frameHasFix");
        QTest::addColumn<bool>("gpsEnabled");
        QTest::addColumn<QString>("text");

        const QString openAntenna = QStringLiteral(" · antenna not detected, check the GPS antenna cable");
        QTest::newRow("line, no fix") << QByteArray("No fix, 7 sats") << -1 << false << true
                                      << QStringLiteral("no fix yet, 7 satellites (needs open sky)");
        QTest::newRow("line, fix, antenna short")
            << QByteArray("Fix, 7 sats, antenna short") << -1 << false << true
            << QStringLiteral("fix, 7 satellites · antenna short circuit");
        QTest::newRow("line, antenna open")
            << QByteArray("No fix, 3 sats, antenna open") << -1 << false << true
            << QStringLiteral("no fix yet, 3 satellites (needs open sky)") + openAntenna;
        QTest::newRow("line, off") << QByteArray("Off") << -1 << false << true
                                   << QStringLiteral("off on the receiver");
        // A line in no known form gives no text at all; it is not shown raw.
        QTest::newRow("line unknown") << QByteArray("Searching") << -1 << false << true << QString();
        // The line says no fix and 7, the frame a fix and 9. Both the fix and the count are taken
        // from the frame.
        QTest::newRow("car's fix wins")
            << QByteArray("No fix, 7 sats") << 9 << true << true << QStringLiteral("fix, 9 satellites");
        // The sources are mixed here: no fix and 4 come from the frame, the antenna state from the
        // line, and the line's 7 is dropped.
        QTest::newRow("car's count, line's antenna")
            << QByteArray("No fix, 7 sats, antenna open") << 4 << false << true
            << QStringLiteral("no fix yet, 4 satellites (needs open sky)") + openAntenna;
        // Even a frame with a fix and 9 satellites does not show when GPS is off.
        QTest::newRow("GPS off in the profile")
            << QByteArray("Off") << 9 << true << false << QStringLiteral("off on the receiver");
    }

    void gpsTexts()
    {
        QFETCH(QByteArray, line);
        QFETCH(int, frameSatellites);
        QFETCH(bool, frameHasFix);
        QFETCH(bool, gpsEnabled);
        QFETCH(QString, text);

        // Frames stay fresh for the whole test.
        quorvex::ControllerTiming timing = ReceiverRig::quietTiming();
        timing.gpsFrameMaxAgeMs = 600000;
        timing.receiverGpsFixRecentMs = 600000;
        ReceiverRig r(timing);
        r.car.parameter(5).text = line;
        // The profile and the car's parameter 3 get the same value, so both sides agree before the
        // sync and GPS stays as the row wants it.
        r.profile().receiverSettings.initialized = true;
        r.profile().receiverSettings.gpsEnabled = gpsEnabled;
        r.car.parameter(3).value = gpsEnabled ? 1 : 0;
        // Before any contact there is no text, not even one that says GPS is off.
        QCOMPARE(r.manager().gpsStatusText(), QString());

        QVERIFY(enter(r, RadioSynced));
        if (frameSatellites >= 0) {
            // A position of 0, 0 counts as no fix; 48.1 for both latitude and longitude is taken
            // as a real one.
            const double where = frameHasFix ? 48.1 : 0.0;
            r.rig.transmitter().send(
                TransmitterSimulator::gpsFrame(where, where, 0, 0, 500, frameSatellites));
            // The frame travels through the simulated port, so the changed count tells when it has
            // been handled.
            QTRY_VERIFY(r.controller().gpsSatellites() == frameSatellites);
        }
        QCOMPARE(r.manager().gpsStatusText(), text);
    }
};

// The class with Q_OBJECT is defined in this source file, so its moc output has to be included
// below.
VELT_TEST_MAIN(TestReceiverStatus)
#include "tst_receiverstatus.moc"

#include "support/testmain.h"

#include "support/receiverrig.h"
#include "support/transmittersimulator.h"

#include "link/crsftypes.h"
#include "link/devicecontract.h"

#include <QSignalSpy>
#include <QTimer>

#include <functional>

using quorvex::ReceiverConfigManager;
using quorvex::ReceiverSettings;
using State = quorvex::ReceiverElrsLink::State;
using velt::test::ControllerRig;
using velt::test::ReceiverConsoleSimulator;
using velt::test::ReceiverRig;
using velt::test::TransmitterSimulator;

using Commands = QList<QByteArray>;
Q_DECLARE_METATYPE(Commands)

namespace {

const Commands kQueries = {"VER", "GET_TELEM", "GET_OSD", "GET_IMU_AXES"};

// Plugs the receiver's cable in and syncs as the program does.
bool plugInReceiver(ReceiverRig& r)
{
    r.rig.receiver().answerAsReceiver();
    if (!r.rig.connectReceiver())
        return false;
    r.manager().syncOverUsb();
    return true;
}

// A profile whose receiver settings were set up once already.
ReceiverSettings initialisedSettings()
{
    ReceiverSettings s;
    s.initialized = true;
    s.gpsRateHz = 5;
    return s;
}

int countOf(const Commands& commands, const QByteArray& text)
{
    return int(commands.count(text));
}

// Edits the wanted settings as the receiver panel does.
void change(ReceiverConfigManager& manager, const std::function<void(ReceiverSettings&)>& edit)
{
    ReceiverSettings s = manager.settings();
    edit(s);
    manager.setSettings(s);
}

void osdOn(ReceiverSettings& s)
{
    s.osdEnabled = true;
}

void gpsOff(ReceiverSettings& s)
{
    s.gpsEnabled = false;
}

// The parameter of each write the program sends the car's receiver.
void onRadioWrite(TransmitterSimulator& transmitter, QObject* context, const std::function<void(int)>& act)
{
    QObject::connect(&transmitter, &TransmitterSimulator::frameReceived, context,
        [act](uint8_t type, const QByteArray& payload) {
            if (type == quorvex::CrsfFrameType::PARAMETER_WRITE && payload.size() >= 4
                && uint8_t(payload.at(0)) == quorvex::devicecontract::address::Receiver)
                act(uint8_t(payload.at(2)));
        });
}

} // namespace

class TestReceiverConfigManager : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Rows of pure tables share one rig (see SharedRig).
    void init() { shared.keepFor(QTest::currentTestFunction()); }
    void cleanupTestCase() { shared.keepFor(""); }

    // USB console ---------------------------------------------------------------

    // A new profile takes the receiver's values, with motion frames forced
    // on; the same whatever noise the console adds to its lines.
    void firstUsbSyncOfNewProfile_data()
    {
        QTest::addColumn<bool>("echo");
        QTest::addColumn<bool>("crlf");
        QTest::addColumn<QByteArray>("binaryRun"); // before every reply
        QTest::newRow("clean lines") << false << false << QByteArray();
        QTest::newRow("echoed commands, CR LF") << true << true << QByteArray();
        // Whole frames of the binary protocol, whatever their last byte.
        QTest::newRow("binary runs before replies")
            << false << false << ReceiverConsoleSimulator::statusFrame();
        QTest::newRow("binary runs ending in '_' before replies")
            << false << false << ReceiverConsoleSimulator::frameEndingIn('_');
        QTest::newRow("binary runs ending in a line feed before replies, CR LF")
            << false << true << ReceiverConsoleSimulator::frameEndingIn('\n');
    }

    void firstUsbSyncOfNewProfile()
    {
        QFETCH(bool, echo);
        QFETCH(bool, crlf);
        QFETCH(QByteArray, binaryRun);
        ReceiverRig r;
        auto& rx = r.rig.receiver();
        rx.setEcho(echo);
        rx.setCrlf(crlf);
        rx.setBinaryRun(binaryRun);
        rx.setValue("MOTION", 0);
        rx.setValue("IMU", 0);
        rx.setValue("GPS_RATE", 10);
        rx.setValue("MOTION_RATE", 25);
        rx.setOsd(1);
        QSignalSpy settingsChanged(&r.manager(), &ReceiverConfigManager::settingsChanged);
        QVERIFY(plugInReceiver(r));
        QVERIFY(r.manager().isSyncing());

        QTRY_VERIFY(r.manager().isSynced());
        QVERIFY(!r.manager().isSyncing());
        QCOMPARE(rx.commandTexts(), (kQueries + Commands {"SET_MOTION_TELEM 1", "GET_TELEM", "GET_OSD"}));
        QCOMPARE(rx.value("MOTION"), 1);

        const ReceiverSettings s = r.profile().receiverSettings;
        QVERIFY(s.initialized);
        QVERIFY(s.motionTelem);
        QVERIFY(!s.imuTelem);
        QVERIFY(s.osdEnabled);
        QCOMPARE(s.gpsRateHz, 10);
        QCOMPARE(s.motionRateHz, 25);
        QVERIFY(settingsChanged.count() >= 1);
        QCOMPARE(r.manager().caps().firmware, QStringLiteral("4.3.0"));
        QTRY_COMPARE(r.manager().imuAxes(), QStringLiteral("FWD=+X LEFT=+Y UP=+Z"));
        for (const char* word :
            {"GPS_ON", "GPS_RATE", "GPS", "IMU", "MOTION", "MOTION_RATE", "OSD", "MOTION_SENSORS"})
            QVERIFY2(r.manager().available(QLatin1String(word)), word);

        // The file holds it too.
        r.rig.destroyController();
        QVERIFY(r.profile().receiverSettings.initialized);
        QVERIFY(r.profile().receiverSettings.motionTelem);
    }

    // A receiver that ignores a setting is asked twice; then the profile shows
    // what the receiver really does.
    void ignoredSettingIsAdopted()
    {
        ReceiverRig r;
        r.profile().receiverSettings = initialisedSettings();
        r.rig.receiver().setValue("GPS", 0);
        r.rig.receiver().refuseSetting("GPS");
        QVERIFY(plugInReceiver(r));

        QTRY_VERIFY(r.manager().isSynced());
        QCOMPARE(r.rig.receiver().commandTexts(),
            (kQueries
                + Commands {
                    "SET_GPS_TELEM 1", "GET_TELEM", "GET_OSD", "SET_GPS_TELEM 1", "GET_TELEM", "GET_OSD"}));
        QVERIFY(!r.profile().receiverSettings.gpsTelem);
        QVERIFY(!r.manager().isSyncing());
    }

    // A change made after the first sync gets two tries of its own, even when
    // that sync needed a push.
    void laterChangeGetsTwoTries()
    {
        ReceiverRig r;
        auto& rx = r.rig.receiver();
        rx.setValue("MOTION", 0); // the first sync pushes
        QVERIFY(plugInReceiver(r));
        QTRY_VERIFY(r.manager().isSynced());
        QCOMPARE(countOf(rx.commandTexts(), "SET_MOTION_TELEM 1"), 1);
        rx.clearRecords();

        rx.refuseSetting("GPS_RATE", 1);
        ReceiverSettings s = r.manager().settings();
        s.gpsRateHz = 2;
        r.manager().setSettings(s);
        QVERIFY(r.manager().isSyncing());
        QTRY_VERIFY(!r.manager().isSyncing());
        QVERIFY(r.manager().isSynced());
        QCOMPARE(rx.commandTexts(),
            (Commands {"GPS_RATE 2", "GET_TELEM", "GET_OSD", "GPS_RATE 2", "GET_TELEM", "GET_OSD"}));
        QCOMPARE(r.profile().receiverSettings.gpsRateHz, 2);
        QCOMPARE(rx.value("GPS_RATE"), 2);
    }

    // Only what the receiver reported is set, and only what differs.
    void pushesOnlyReportedWords()
    {
        ReceiverRig r;
        ReceiverSettings s = initialisedSettings();
        s.gpsEnabled = false;
        s.gpsTelem = false;
        s.imuTelem = true;
        s.motionTelem = false;
        s.osdEnabled = true;
        r.profile().receiverSettings = s;
        auto& rx = r.rig.receiver();
        rx.setTelemKeys({"GPS", "IMU"});
        rx.setOsd(-1);
        QVERIFY(plugInReceiver(r));

        QTRY_VERIFY(r.manager().isSynced());
        // No OSD answer is awaited in the verify pass.
        QCOMPARE(rx.commandTexts(), (kQueries + Commands {"SET_GPS_TELEM 0", "GET_TELEM"}));
        QVERIFY(r.manager().available(QStringLiteral("GPS")));
        QVERIFY(!r.manager().available(QStringLiteral("OSD")));
        QVERIFY(!r.manager().available(QStringLiteral("GPS_ON")));
        QCOMPARE(r.profile().receiverSettings, s);
    }

    // Unanswered queries end the pass when the watchdog fires.
    void watchdogEndsThePass_data()
    {
        QTest::addColumn<bool>("answersTelem");
        QTest::addColumn<QByteArray>("version");
        QTest::addColumn<int>("osd");
        QTest::addColumn<bool>("synced");
        QTest::addColumn<Commands>("commands");
        QTest::addColumn<int>("osdOnBoard");
        QTest::newRow("no TELEM reply from an older receiver")
            << false << QByteArray("1.8.0") << 1 << false << kQueries << 1;
        QTest::newRow("TELEM but no OSD reply")
            << true << QByteArray("4.3.0") << -1 << true
            << (kQueries + Commands {"SET_MOTION_TELEM 1", "GET_TELEM"}) << -1;
    }

    void watchdogEndsThePass()
    {
        QFETCH(bool, answersTelem);
        QFETCH(QByteArray, version);
        QFETCH(int, osd);
        QFETCH(bool, synced);
        QFETCH(Commands, commands);
        QFETCH(int, osdOnBoard);
        ReceiverRig r;
        auto& rx = r.rig.receiver();
        rx.setAnswersTelem(answersTelem);
        rx.setVersion(version);
        rx.setOsd(osd);
        rx.setValue("MOTION", 0);
        QVERIFY(plugInReceiver(r));

        QTRY_VERIFY_WITH_TIMEOUT(!r.manager().isSyncing(), 5000);
        QCOMPARE(r.manager().isSynced(), synced);
        QCOMPARE(rx.commandTexts(), commands);
        QCOMPARE(r.manager().caps().firmware, QString::fromLatin1(version));
        QCOMPARE(r.manager().caps().osdOnBoard, osdOnBoard);
    }

    // Changes while a pass is under way are stored and go out with it.
    void changeDuringSyncGoesOutWithIt()
    {
        ReceiverRig r;
        r.profile().receiverSettings = initialisedSettings();
        QVERIFY(plugInReceiver(r));
        ReceiverSettings s = r.manager().settings();
        s.osdEnabled = true;
        r.manager().setSettings(s);
        QVERIFY(r.profile().receiverSettings.osdEnabled);
        QVERIFY(r.rig.receiver().commandTexts().isEmpty());

        QTRY_COMPARE(
            r.rig.receiver().commandTexts(), (kQueries + Commands {"SET_OSD 1", "GET_TELEM", "GET_OSD"}));
        QTRY_VERIFY(r.manager().isSynced());
        QCOMPARE(r.rig.receiver().osd(), 1);
    }

    // Three changes, each made while the receiver is checked for the one
    // before (GPS frame off, OSD on as that goes out, GPS off as the OSD
    // goes out): each reaches the receiver in its own turn, the status says
    // applied only once the receiver holds the profile's values, and only a
    // value the receiver refuses is written back into the profile. A check
    // whose OSD answer is lost on the line still sends what it waited for.
    void changesDuringChecksOverUsb_data()
    {
        QTest::addColumn<bool>("refuseOsd");
        QTest::addColumn<bool>("loseOsdAnswer");
        QTest::newRow("all taken") << false << false;
        QTest::newRow("the OSD refused") << true << false;
        QTest::newRow("the first check's OSD answer lost") << false << true;
    }

    void changesDuringChecksOverUsb()
    {
        QFETCH(bool, refuseOsd);
        QFETCH(bool, loseOsdAnswer);
        ReceiverRig r;
        QObject watch; // ends the test's connections before the rig goes
        r.profile().receiverSettings = initialisedSettings();
        auto& rx = r.rig.receiver();
        QVERIFY(plugInReceiver(r));
        QTRY_VERIFY(r.manager().isSynced() && !r.manager().isSyncing());
        rx.clearRecords();
        if (refuseOsd)
            rx.refuseSetting("OSD");
        if (loseOsdAnswer)
            rx.loseAnswer("GET_OSD");

        ReceiverConfigManager& m = r.manager();
        QStringList falseClaims;
        connect(&m, &ReceiverConfigManager::stateChanged, &watch, [&] {
            const ReceiverSettings s = m.settings();
            const bool held = rx.value("GPS") == int(s.gpsTelem) && rx.value("GPS_ON") == int(s.gpsEnabled)
                && rx.osd() == int(s.osdEnabled);
            if (m.statusText().endsWith(QStringLiteral("settings applied")) && !held)
                falseClaims.append(m.statusText());
        });
        bool gpsChanged = false;
        connect(&rx, &velt::test::SimulatedDevice::commandReceived, &watch, [&](const QByteArray& text) {
            if (text == "SET_GPS_TELEM 0")
                change(m, osdOn);
            else if (text == "SET_OSD 1" && !gpsChanged) {
                gpsChanged = true;
                change(m, gpsOff);
            }
        });
        change(m, [](ReceiverSettings& s) { s.gpsTelem = false; });

        QTRY_VERIFY_WITH_TIMEOUT(gpsChanged && m.isSynced() && !m.isSyncing() && rx.allSent(), 10000);
        QCOMPARE(countOf(rx.commandTexts(), "SET_GPS_TELEM 0"), 1);
        QCOMPARE(countOf(rx.commandTexts(), "SET_GPS 0"), 1);
        QCOMPARE(countOf(rx.commandTexts(), "SET_OSD 1"), refuseOsd ? 2 : 1);
        QCOMPARE(rx.value("GPS"), 0);
        QCOMPARE(rx.value("GPS_ON"), 0);
        QCOMPARE(rx.osd(), refuseOsd ? 0 : 1);
        const ReceiverSettings s = r.profile().receiverSettings;
        QVERIFY(!s.gpsTelem);
        QVERIFY(!s.gpsEnabled);
        QCOMPARE(s.osdEnabled, !refuseOsd);
        QVERIFY(m.statusText().endsWith(QStringLiteral("settings applied")));
        QVERIFY2(falseClaims.isEmpty(), qPrintable(falseClaims.join(QLatin1Char('\n'))));
    }

    // A new profile whose receiver was set up elsewhere: a click while its
    // settings are first read writes only what was clicked; everything
    // else is taken from the receiver, as without the click.
    void clickDuringFirstUsbRead_data()
    {
        QTest::addColumn<QByteArray>("when"); // the query it comes with; empty: before the queries
        QTest::addColumn<QString>("clicked");
        QTest::addColumn<Commands>("pushed");
        QTest::newRow("OSD on before the queries") << QByteArray() << "osd" << Commands {"SET_OSD 1"};
        QTest::newRow("OSD on as the queries go out") << QByteArray("VER") << "osd" << Commands {"SET_OSD 1"};
        QTest::newRow("Motion off as the queries go out")
            << QByteArray("GET_TELEM") << "motion" << Commands {"SET_IMU_TELEM 0", "SET_MOTION_TELEM 0"};
    }

    void clickDuringFirstUsbRead()
    {
        QFETCH(QByteArray, when);
        QFETCH(QString, clicked);
        QFETCH(Commands, pushed);
        ReceiverRig r;
        QObject watch; // ends the test's connections before the rig goes
        QVERIFY(!r.profile().receiverSettings.initialized);
        auto& rx = r.rig.receiver();
        rx.setValue("GPS_ON", 0);
        rx.setValue("GPS_RATE", 10);
        rx.setValue("GPS", 0);
        rx.setValue("MOTION_RATE", 25);
        const auto click = [&] {
            change(r.manager(), [&](ReceiverSettings& s) {
                if (clicked == QLatin1String("osd")) {
                    s.osdEnabled = true;
                } else {
                    s.imuTelem = false;
                    s.motionTelem = false;
                }
            });
        };
        connect(&rx, &velt::test::SimulatedDevice::commandReceived, &watch, [&](const QByteArray& text) {
            if (!when.isEmpty() && text == when)
                click();
        });
        QVERIFY(plugInReceiver(r));
        if (when.isEmpty())
            click();

        QTRY_COMPARE(rx.commandTexts(), (kQueries + pushed + Commands {"GET_TELEM", "GET_OSD"}));
        QTRY_VERIFY(r.manager().isSynced() && !r.manager().isSyncing());
        ReceiverSettings expected;
        expected.initialized = true;
        expected.gpsEnabled = false;
        expected.gpsRateHz = 10;
        expected.gpsTelem = false;
        expected.motionRateHz = 25;
        expected.osdEnabled = clicked == QLatin1String("osd");
        expected.imuTelem = expected.motionTelem = clicked != QLatin1String("motion");
        QCOMPARE(r.profile().receiverSettings, expected);
        QCOMPARE(rx.value("GPS_ON"), 0);
        QCOMPARE(rx.value("GPS_RATE"), 10);
    }

    // A reply to a command typed on the console is the receiver's state.
    void typedCommandUpdatesTheProfile()
    {
        ReceiverRig r;
        QVERIFY(plugInReceiver(r));
        QTRY_VERIFY(r.manager().isSynced());
        QVERIFY(r.profile().receiverSettings.gpsEnabled);

        QVERIFY(r.manager().sendConsoleCommand(QStringLiteral("SET_GPS 0")));
        QTRY_VERIFY(!r.profile().receiverSettings.gpsEnabled);
        QVERIFY(r.manager().isSynced());
    }

    void invalidRatesKeepThePrevious_data()
    {
        QTest::addColumn<int>("gpsRate");
        QTest::addColumn<int>("motionRate");
        QTest::addColumn<int>("storedGpsRate");
        QTest::addColumn<int>("storedMotionRate");
        QTest::newRow("valid") << 10 << 5 << 10 << 5;
        QTest::newRow("GPS rate 3") << 3 << 5 << 2 << 5;
        QTest::newRow("motion rate 15") << 10 << 15 << 10 << 25;
        QTest::newRow("both invalid") << -1 << 0 << 2 << 25;
    }

    void invalidRatesKeepThePrevious()
    {
        QFETCH(int, gpsRate);
        QFETCH(int, motionRate);
        ReceiverRig r;
        ReceiverSettings previous;
        previous.gpsRateHz = 2;
        previous.motionRateHz = 25;
        r.profile().receiverSettings = previous;

        ReceiverSettings s;
        s.gpsRateHz = gpsRate;
        s.motionRateHz = motionRate;
        r.manager().setSettings(s);
        QVERIFY(r.profile().receiverSettings.initialized);
        QTEST(r.profile().receiverSettings.gpsRateHz, "storedGpsRate");
        QTEST(r.profile().receiverSettings.motionRateHz, "storedMotionRate");
    }

    void retryIntervalByFirmware_data()
    {
        QTest::addColumn<QString>("firmware");
        QTest::addColumn<int>("retryMs");
        QTest::newRow("never learnt") << QString() << 60000;
        QTest::newRow("older receiver") << QStringLiteral("1.8.0") << 60000;
        QTest::newRow("major only") << QStringLiteral("4") << 60000;
        QTest::newRow("4.2.9") << QStringLiteral("4.2.9") << 60000;
        QTest::newRow("4.3") << QStringLiteral("4.3") << 10000;
        QTest::newRow("4.10.1") << QStringLiteral("4.10.1") << 10000;
        QTest::newRow("5.0") << QStringLiteral("5.0") << 10000;
    }

    void retryIntervalByFirmware()
    {
        QFETCH(QString, firmware);
        ControllerRig& rig = shared.get(quorvex::ControllerTiming {});
        quorvex::ReceiverCaps caps;
        caps.firmware = firmware;
        QTEST(rig.controller().receiverConfigManager()->elrsRetryIntervalMs(caps), "retryMs");
    }

    // Radio link ------------------------------------------------------------------

    void firstRadioSyncOfNewProfile()
    {
        ReceiverRig r;
        r.profile().receiverCaps.firmware = QStringLiteral("4.3.0");
        r.car.parameter(9).value = 0; // motion frames off
        r.car.parameter(4).value = 3; // 4 Hz
        r.car.parameter(15).value = 1;
        QVERIFY(r.startWithCar());

        QTRY_VERIFY(r.manager().isSynced());
        QVERIFY(r.manager().isOverElrs());
        QCOMPARE(r.car.writes(), (QList<QPair<int, int>> {{9, 1}}));
        QCOMPARE(r.car.value(9), 1);
        const ReceiverSettings s = r.profile().receiverSettings;
        QVERIFY(s.initialized);
        QVERIFY(s.motionTelem);
        QVERIFY(s.motionSensors);
        QCOMPARE(s.gpsRateHz, 4);
        QVERIFY(r.manager().available(QStringLiteral("MOTION_SENSORS")));
        QVERIFY(r.manager().gForcesAsBattery());
        QCOMPARE(r.manager().imuAxes(), QStringLiteral("FWD=+X LEFT=+Y UP=+Z"));

        // A change goes over the air as the parameter's index.
        r.car.clearRecords();
        ReceiverSettings next = s;
        next.gpsRateHz = 10;
        r.manager().setSettings(next);
        QVERIFY(r.manager().isSyncing());
        QTRY_VERIFY(r.manager().isSynced());
        QCOMPARE(r.car.writes(), (QList<QPair<int, int>> {{4, 5}}));
        QCOMPARE(r.car.value(4), 5);
    }

    void radioRefusalIsAdopted()
    {
        ReceiverRig r;
        r.profile().receiverCaps.firmware = QStringLiteral("4.3.0");
        r.profile().receiverSettings = initialisedSettings();
        r.car.parameter(4).value = 4; // 5 Hz, as the profile
        r.car.parameter(8).value = 0;
        r.car.refuseWrites(8);
        QVERIFY(r.startWithCar());

        QTRY_VERIFY(r.manager().isSynced());
        QCOMPARE(r.car.writes(), (QList<QPair<int, int>> {{8, 1}, {8, 1}}));
        QVERIFY(!r.profile().receiverSettings.imuTelem);
    }

    // The same three changes over the radio, each made as the write of the
    // one before goes out.
    void changesDuringChecksOverTheRadio_data()
    {
        QTest::addColumn<bool>("refuseOsd");
        QTest::addColumn<QList<QPair<int, int>>>("writes");
        QTest::newRow("all taken") << false << QList<QPair<int, int>> {{7, 0}, {1, 1}, {3, 0}};
        QTest::newRow("the OSD refused") << true << QList<QPair<int, int>> {{7, 0}, {1, 1}, {3, 0}, {1, 1}};
    }

    void changesDuringChecksOverTheRadio()
    {
        QFETCH(bool, refuseOsd);
        ReceiverRig r;
        QObject watch; // ends the test's connections before the rig goes
        r.profile().receiverCaps.firmware = QStringLiteral("4.3.0");
        r.profile().receiverSettings = initialisedSettings();
        r.car.parameter(4).value = 4; // 5 Hz, as the profile
        QVERIFY(r.startWithCar());
        QTRY_VERIFY(r.manager().isSynced());
        QVERIFY(r.car.writes().isEmpty());
        if (refuseOsd)
            r.car.refuseWrites(1);

        ReceiverConfigManager& m = r.manager();
        QStringList falseClaims;
        connect(&m, &ReceiverConfigManager::stateChanged, &watch, [&] {
            const ReceiverSettings s = m.settings();
            const bool held = r.car.value(7) == int(s.gpsTelem) && r.car.value(3) == int(s.gpsEnabled)
                && r.car.value(1) == int(s.osdEnabled);
            if (m.elrsStatusText().endsWith(QStringLiteral("settings applied")) && !held)
                falseClaims.append(m.elrsStatusText());
        });
        bool gpsChanged = false;
        onRadioWrite(r.rig.transmitter(), &watch, [&](int param) {
            if (param == 7)
                change(m, osdOn);
            else if (param == 1 && !gpsChanged) {
                gpsChanged = true;
                change(m, gpsOff);
            }
        });
        change(m, [](ReceiverSettings& s) { s.gpsTelem = false; });

        QTRY_VERIFY_WITH_TIMEOUT(gpsChanged && m.isSynced(), 10000);
        QTEST(r.car.writes(), "writes");
        QCOMPARE(r.car.value(7), 0);
        QCOMPARE(r.car.value(1), refuseOsd ? 0 : 1);
        const ReceiverSettings s = r.profile().receiverSettings;
        QVERIFY(!s.gpsTelem);
        QVERIFY(!s.gpsEnabled);
        QCOMPARE(s.osdEnabled, !refuseOsd);
        QVERIFY(m.elrsStatusText().endsWith(QStringLiteral("settings applied")));
        QVERIFY2(falseClaims.isEmpty(), qPrintable(falseClaims.join(QLatin1Char('\n'))));
    }

    // A new profile, the receiver set up elsewhere: OSD clicked on while the
    // radio link first reads it writes the OSD alone.
    void clickDuringFirstRadioRead()
    {
        ReceiverRig r;
        QObject watch; // ends the test's connections before the rig goes
        r.profile().receiverCaps.firmware = QStringLiteral("4.3.0");
        QVERIFY(!r.profile().receiverSettings.initialized);
        r.car.parameter(3).value = 0; // GPS off
        r.car.parameter(4).value = 5; // 10 Hz
        r.car.parameter(7).value = 0; // GPS frame off
        r.car.parameter(10).value = 3; // 25 Hz
        bool clicked = false;
        connect(&r.link(), &quorvex::ReceiverElrsLink::stateChanged, &watch, [&] {
            if (r.link().state() == State::Reading && !clicked) {
                clicked = true;
                change(r.manager(), osdOn);
            }
        });
        QVERIFY(r.startWithCar());

        QTRY_VERIFY(r.manager().isSynced());
        QVERIFY(clicked);
        QCOMPARE(r.car.writes(), (QList<QPair<int, int>> {{1, 1}}));
        ReceiverSettings expected;
        expected.initialized = true;
        expected.gpsEnabled = false;
        expected.gpsRateHz = 10;
        expected.gpsTelem = false;
        expected.motionRateHz = 25;
        expected.osdEnabled = true;
        QCOMPARE(r.profile().receiverSettings, expected);
    }

    // Settings changed while the cable was in go over the air once it is out.
    void unpluggingHandsOverToTheRadio()
    {
        ReceiverRig r;
        r.profile().receiverCaps.firmware = QStringLiteral("4.3.0");
        r.profile().receiverSettings = initialisedSettings();
        r.car.parameter(4).value = 4;
        QVERIFY(r.startWithCar());
        QTRY_VERIFY(r.manager().isSynced());
        QVERIFY(plugInReceiver(r));
        QTRY_VERIFY(r.manager().isSynced());
        QVERIFY(!r.manager().isOverElrs());
        r.car.clearRecords();

        ReceiverSettings s = r.manager().settings();
        s.imuTelem = false;
        r.manager().setSettings(s);
        QTRY_COMPARE(countOf(r.rig.receiver().commandTexts(), "SET_IMU_TELEM 0"), 1);
        QTRY_VERIFY(!r.manager().isSyncing());
        QVERIFY(r.car.writes().isEmpty());

        r.rig.controller().disconnectReceiver();
        QVERIFY(r.manager().isOverElrs());
        QTRY_VERIFY(r.manager().isSynced());
        QCOMPARE(r.car.writes(), (QList<QPair<int, int>> {{8, 0}}));
    }

    // A profile that never learnt its receiver counts as an older receiver:
    // its OSD setting is written directly once the car links. A receiver that
    // answers with its own value is not asked again and again.
    void olderReceiverOsdWrite()
    {
        ReceiverRig r;
        r.car.setSerial("ZEL1");
        r.car.setParameterCount(1);
        r.car.parameter(1).value = 1;
        QVERIFY(r.manager().isOlderReceiver());
        QVERIFY(r.startWithCar());

        QTRY_COMPARE(r.manager().caps().osdOnBoard, 0);
        QCOMPARE(r.car.requests(), QStringList {QStringLiteral("write 1=0")});
        QCOMPARE(r.car.value(1), 0);
        QCOMPARE(r.link().state(), State::Idle);

        r.car.refuseWrites(1);
        ReceiverSettings s = r.manager().settings();
        s.osdEnabled = true;
        r.manager().setSettings(s);
        QTRY_COMPARE(r.car.writes().size(), 2);
        QTest::qWait(500);
        QCOMPARE(r.car.requests(), (QStringList {QStringLiteral("write 1=0"), QStringLiteral("write 1=1")}));
        QCOMPARE(r.manager().caps().osdOnBoard, 0);
    }

    // An older receiver's OSD write still unanswered when the transmission
    // stops is not left pending: the next time the car links, the setting
    // goes out again.
    void olderReceiverOsdWriteAfterAStop()
    {
        quorvex::ControllerTiming timing = ReceiverRig::quietTiming();
        timing.receiverRequestTimeoutMs = 60000; // the write waits for its answer throughout
        ReceiverRig r(timing);
        r.car.setSerial("ZEL1");
        r.car.setParameterCount(1);
        r.car.parameter(1).value = 1;
        r.car.dropWrites(1);
        QVERIFY(r.manager().isOlderReceiver());
        QVERIFY(r.startWithCar());
        QTRY_COMPARE(r.car.writes().size(), 1);

        r.controller().stop();
        r.car.powerOff();
        QTRY_VERIFY(!r.controller().isCarLinked());
        r.controller().start();
        QVERIFY(r.controller().isRunning());
        r.car.powerOn();
        QTRY_COMPARE(r.car.writes().size(), 2);
        QCOMPARE(r.car.requests(), (QStringList {QStringLiteral("write 1=0"), QStringLiteral("write 1=0")}));
    }

    // While the radio link is ready, the receiver's GPS line is read again
    // every few seconds, unless the car's own GPS frames carry a recent fix.
    void gpsLineRefresh_data()
    {
        QTest::addColumn<bool>("carFix");
        QTest::newRow("no fix from the car") << false;
        QTest::newRow("the car's fix is recent") << true;
    }

    void gpsLineRefresh()
    {
        QFETCH(bool, carFix);
        constexpr int kRefreshMs = 270; // no other timer of the rig has it
        quorvex::ControllerTiming timing = ReceiverRig::quietTiming();
        timing.receiverGpsRefreshMs = kRefreshMs;
        timing.receiverGpsFixRecentMs = 600000;
        ReceiverRig r(timing);
        r.profile().receiverCaps.firmware = QStringLiteral("4.3.0");
        QVERIFY(r.startWithCar());
        QTRY_VERIFY(r.manager().isSynced());
        if (carFix) {
            r.rig.transmitter().send(TransmitterSimulator::gpsFrame(48.1, 11.5, 0, 0, 500, 9));
            QTRY_VERIFY(r.controller().gpsFixAgeMs() >= 0);
        }
        QTimer* refresh = nullptr;
        for (QTimer* t : r.manager().findChildren<QTimer*>()) {
            if (t->interval() == kRefreshMs)
                refresh = t;
        }
        QVERIFY(refresh && refresh->isActive());
        r.car.clearRecords();

        QSignalSpy rounds(refresh, &QTimer::timeout);
        QTRY_VERIFY(rounds.count() >= 3);
        const qsizetype reads = r.car.requests().count(QStringLiteral("read 5.0"));
        if (carFix)
            QCOMPARE(reads, 0);
        else
            QVERIFY2(reads >= 2, qPrintable(r.car.requests().join(QLatin1Char(' '))));
    }

    // The car's telemetry can start a search while that direct write still
    // waits for its answer; the reading goes on once the write ends.
    void searchDuringDirectWrite()
    {
        quorvex::ControllerTiming timing = ReceiverRig::quietTiming();
        timing.receiverRequestTimeoutMs = 300;
        ReceiverRig r(timing);
        r.car.dropWrites(1);
        QTest::ignoreMessage(QtInfoMsg, "[RX-ELRS] no answer to the direct write of param 1");
        QVERIFY(r.startWithCar());
        QTRY_COMPARE(r.car.writes().size(), 1);

        r.rig.transmitter().send(TransmitterSimulator::gpsFrame(48.1, 11.5, 0, 0, 500, 9));
        QTRY_COMPARE(r.link().state(), State::Reading);
        QTRY_VERIFY_WITH_TIMEOUT(r.manager().isSynced(), 10000);
        QCOMPARE(r.car.writes().size(), 4);
        QVERIFY(r.manager().caps().gps);
    }

private:
    velt::test::SharedRig shared;
};

VELT_TEST_MAIN(TestReceiverConfigManager)
#include "tst_receiverconfigmanager.moc"

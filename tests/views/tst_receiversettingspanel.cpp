#include "support/testmain.h"

#include "controller/quorvexcontroller.h"
#include "controller/receiverconfigmanager.h"
#include "link/quorvexserialport.h"
#include "profiles/profilemanager.h"
#include "support/controllerrig.h"
#include "support/modalboxes.h"
#include "support/receiverconsolesimulator.h"
#include "veltui/messagebox.h"
#include "veltui/toggle.h"
#include "views/receiversettingspanel.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTimer>

#include <memory>

using quorvex::ReceiverConfigManager;
using quorvex::ReceiverSettings;
using quorvex::ReceiverSettingsPanel;
using velt::Toggle;
using velt::test::ControllerRig;
using velt::test::ModalBoxes;

namespace {

// Long enough for a loaded machine; a wait ends as soon as its condition holds.
constexpr int kLoadedWaitMs = 20000;

struct PanelRig {
    PanelRig()
    {
        QSettings().setValue(QStringLiteral("ui/receiverAdvanced"), true);
        rig.receiver().answerAsReceiver();
    }

    ReceiverConfigManager& manager() { return *rig.controller().receiverConfigManager(); }
    quorvex::Profile& profile() { return *rig.profiles().activeProfile(); }

    ReceiverSettingsPanel& open()
    {
        panel = std::make_unique<ReceiverSettingsPanel>(&rig.controller(), nullptr);
        panel->resize(700, 1400);
        panel->show();
        return *panel;
    }

    template<typename T = QWidget>
    T* find(const QString& name) const
    {
        return panel->findChild<T*>(name);
    }
    QComboBox* ports() const { return find<QComboBox>(QStringLiteral("receiverPortList")); }
    QPushButton* connectButton() const { return find<QPushButton>(QStringLiteral("receiverConnectButton")); }

    // Connected through the panel, the receiver's settings read.
    bool connectAndSync()
    {
        const int at = ports()->findData(rig.receiver().portName());
        if (at < 0)
            return false;
        ports()->setCurrentIndex(at);
        connectButton()->click();
        return QTest::qWaitFor([&] { return manager().isSynced() && !manager().isSyncing(); }, kLoadedWaitMs);
    }

    QStringList consoleLines() const
    {
        return find<QPlainTextEdit>(QStringLiteral("receiverConsole"))
            ->toPlainText()
            .split(QLatin1Char('\n'));
    }
    void typeCommand(const QString& text)
    {
        auto* input = find<QLineEdit>(QStringLiteral("receiverConsoleInput"));
        input->setText(text);
        QTest::keyClick(input, Qt::Key_Return);
    }
    bool receiverGot(const QByteArray& command)
    {
        return QTest::qWaitFor(
            [&] { return rig.receiver().commandTexts().contains(command); }, kLoadedWaitMs);
    }

    // A mounting step's answer may come late on a busy machine; no test
    // here waits for the step's time-out.
    static quorvex::ControllerTiming timing()
    {
        quorvex::ControllerTiming t = ControllerRig::fastTiming();
        t.receiverMountingStepMs = 6000;
        return t;
    }
    ControllerRig rig {timing()};
    std::unique_ptr<ReceiverSettingsPanel> panel;
};

} // namespace

// The receiver panel over the receiver's console simulator: the USB
// connection, the settings each control changes and the commands they
// cause, the enabling rules, and the advanced tools and console.
class TestReceiverSettingsPanel : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Connect reads the receiver; the button and the list follow the port.
    void connectReadsTheReceiver()
    {
        PanelRig r;
        r.open();
        QComboBox* ports = r.ports();
        QVERIFY(ports->findData(r.rig.receiver().portName()) >= 0);
        QCOMPARE(r.connectButton()->text(), QStringLiteral("Connect"));
        QVERIFY(r.connectButton()->property("primary").toBool());
        QVERIFY(r.connectAndSync());
        QVERIFY(r.receiverGot("GET_IMU_AXES"));
        const QList<QByteArray> asked = r.rig.receiver().commandTexts();
        QCOMPARE(asked.mid(0, 4), QList<QByteArray>({"VER", "GET_TELEM", "GET_OSD", "GET_IMU_AXES"}));
        QCOMPARE(r.connectButton()->text(), QStringLiteral("Disconnect"));
        QVERIFY(!r.connectButton()->property("primary").toBool());
        QVERIFY(!ports->isEnabled());
        QCOMPARE(r.find<QLabel>(QStringLiteral("usbStatus"))->text(),
            QStringLiteral("Connected · firmware 4.3.0 · settings applied"));
        QVERIFY(QTest::qWaitFor(
            [&] { return r.find<QLabel>(QStringLiteral("mountingValue"))->text() == "FWD=+X LEFT=+Y UP=+Z"; },
            kLoadedWaitMs));

        r.connectButton()->click();
        QVERIFY(!r.rig.controller().isReceiverConnected());
        QCOMPARE(r.connectButton()->text(), QStringLiteral("Connect"));
        QVERIFY(ports->isEnabled());
        QCOMPARE(r.find<QLabel>(QStringLiteral("usbStatus"))->text(), QStringLiteral("Not connected"));
    }

    // The port list's texts, the placeholder, and a port that will not open.
    void portList()
    {
        PanelRig r;
        QList<quorvex::SerialPortEntry> listed;
        quorvex::QuorvexSerialPort::setPortLister([&listed] { return listed; });
        quorvex::SerialPortEntry described;
        described.portName = QStringLiteral("/dev/ttyNOPE0");
        described.description = QStringLiteral("ZEL Receiver");
        quorvex::SerialPortEntry bare;
        bare.portName = QStringLiteral("/dev/ttyNOPE1");
        r.open();
        QCOMPARE(r.ports()->count(), 1);
        QCOMPARE(r.ports()->itemText(0), QStringLiteral("No serial ports found"));
        r.connectButton()->click();
        QVERIFY(!r.rig.controller().isReceiverConnected());

        // A placeholder first; a port that is not a USB device says so and
        // is not picked for the user, the USB one is.
        described.vendorId = 0x2E8A;
        listed = {bare, described};
        r.find<QPushButton>(QStringLiteral("refreshPortsButton"))->click();
        QCOMPARE(r.ports()->itemText(0), QStringLiteral("Choose the receiver's port"));
        QCOMPARE(r.ports()->itemText(1), QStringLiteral("/dev/ttyNOPE1 (not USB)"));
        QCOMPARE(r.ports()->itemText(2), QStringLiteral("/dev/ttyNOPE0 — ZEL Receiver"));
        QCOMPARE(r.ports()->itemData(2).toString(), QStringLiteral("/dev/ttyNOPE0"));
        QCOMPARE(r.ports()->currentIndex(), 2);
        listed = {bare};
        r.find<QPushButton>(QStringLiteral("refreshPortsButton"))->click();
        QCOMPARE(r.ports()->currentIndex(), 0);
        r.connectButton()->click();
        QCOMPARE(r.find<QLabel>(QStringLiteral("usbStatus"))->text(),
            QStringLiteral("Pick the receiver's port first."));
        r.ports()->setCurrentIndex(1);
        r.connectButton()->click();
        QCOMPARE(r.find<QLabel>(QStringLiteral("usbStatus"))->text(),
            QStringLiteral("Could not open /dev/ttyNOPE1. Is another program using it?"));
        // The choice survives a refresh.
        r.find<QPushButton>(QStringLiteral("refreshPortsButton"))->click();
        QCOMPARE(r.ports()->currentIndex(), 1);

        // A port the profile records as the transmitter's is not picked,
        // though the transmitter is not held.
        r.rig.controller().profileManager()->setBridgeConnection(QStringLiteral("/dev/ttyNOPE0"), 115200);
        listed = {bare, described};
        r.ports()->setCurrentIndex(0);
        r.find<QPushButton>(QStringLiteral("refreshPortsButton"))->click();
        QCOMPARE(r.ports()->currentIndex(), 0);
    }

    // Each control changes its fields of the settings, once, and the
    // receiver is told at once.
    void controlsEditSettings_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<int>("choice"); // list entry; -1 for a toggle
        QTest::addColumn<QString>("changed"); // the settings after, as text
        QTest::addColumn<QByteArrayList>("commands");
        QTest::newRow("OSD on") << "osdToggle" << -1 << "osd 1" << QByteArrayList {"SET_OSD 1"};
        QTest::newRow("GPS off") << "gpsToggle" << -1 << "gps 0" << QByteArrayList {"SET_GPS 0"};
        QTest::newRow("Motion off") << "motionToggle" << -1 << "imu 0 motion 0"
                                    << QByteArrayList {"SET_IMU_TELEM 0", "SET_MOTION_TELEM 0"};
        QTest::newRow("GPS frame off")
            << "gpsFrameToggle" << -1 << "gpsTelem 0" << QByteArrayList {"SET_GPS_TELEM 0"};
        QTest::newRow("attitude frame off")
            << "attitudeFrameToggle" << -1 << "imu 0" << QByteArrayList {"SET_IMU_TELEM 0"};
        QTest::newRow("G-force frame off")
            << "gForceFrameToggle" << -1 << "motion 0" << QByteArrayList {"SET_MOTION_TELEM 0"};
        QTest::newRow("radio screens on")
            << "radioScreensToggle" << -1 << "sensors 1" << QByteArrayList {"SET_MOTION_SENSORS 1"};
        QTest::newRow("GPS rate 10 Hz")
            << "gpsRateList" << 5 << "gpsRate 10" << QByteArrayList {"GPS_RATE 10"};
        QTest::newRow("G-force rate 25 Hz")
            << "gForceRateList" << 3 << "motionRate 25" << QByteArrayList {"SET_MOTION_RATE 25"};
    }

    void controlsEditSettings()
    {
        QFETCH(QString, control);
        QFETCH(int, choice);
        QFETCH(QString, changed);
        QFETCH(QByteArrayList, commands);
        PanelRig r;
        r.open();
        QVERIFY(r.connectAndSync());
        const ReceiverSettings before = r.manager().settings();
        QCOMPARE(before.gpsRateHz, 5); // taken over from the receiver
        r.rig.receiver().clearRecords();

        QSignalSpy changes(&r.manager(), &ReceiverConfigManager::settingsChanged);
        if (choice < 0) {
            auto* toggle = r.find<Toggle>(control);
            QVERIFY(toggle->isEnabled());
            toggle->click();
        } else {
            auto* list = r.find<QComboBox>(control);
            QVERIFY(list->isEnabled());
            list->setCurrentIndex(choice);
            Q_EMIT list->activated(choice);
        }
        QCOMPARE(changes.size(), 1);

        ReceiverSettings expected = before;
        const QStringList parts = changed.split(QLatin1Char(' '));
        for (int i = 0; i + 1 < parts.size(); i += 2) {
            const QString& field = parts[i];
            const int v = parts[i + 1].toInt();
            if (field == "osd")
                expected.osdEnabled = v;
            else if (field == "gps")
                expected.gpsEnabled = v;
            else if (field == "imu")
                expected.imuTelem = v;
            else if (field == "motion")
                expected.motionTelem = v;
            else if (field == "gpsTelem")
                expected.gpsTelem = v;
            else if (field == "sensors")
                expected.motionSensors = v;
            else if (field == "gpsRate")
                expected.gpsRateHz = v;
            else if (field == "motionRate")
                expected.motionRateHz = v;
        }
        QCOMPARE(r.manager().settings(), expected);
        for (const QByteArray& command : commands)
            QVERIFY2(r.receiverGot(command), command.constData());

        // The receiver's answers redraw the panel without editing again.
        QVERIFY(QTest::qWaitFor(
            [&] { return r.manager().isSynced() && !r.manager().isSyncing(); }, kLoadedWaitMs));
        QCOMPARE(changes.size(), 1);
        QCOMPARE(r.manager().settings(), expected);
    }

    // Which rows can be used, by what is known of the receiver.
    void enablingRules_data()
    {
        QTest::addColumn<bool>("v4");
        QTest::addColumn<QString>("firmware"); // what the receiver reported; empty: never seen
        QTest::addColumn<bool>("gpsOn");
        QTest::addColumn<bool>("gForceFrame");
        QTest::addColumn<QString>("enabled"); // the enabled controls, in a fixed order
        QTest::addColumn<QString>("note"); // the features note's start, empty when hidden
        QTest::newRow("older receiver") << false << "1.9.0" << true << true << "osd"
                                        << "Older ZEL receiver";
        // Nothing reported yet: no claim that it is an older one.
        QTest::newRow("no receiver seen yet") << false << "" << true << true << "osd"
                                              << "These are ZEL receiver V4 features.";
        QTest::newRow("V4, not reached yet")
            << true << "" << true << true << "osd gps motion gpsRate gpsFrame attitude gForce gForceRate"
            << "";
        QTest::newRow("V4, GPS and G-force frame off")
            << true << "" << false << false << "osd gps motion gpsFrame attitude gForce"
            << "";
    }

    void enablingRules()
    {
        QFETCH(bool, v4);
        QFETCH(QString, firmware);
        QFETCH(bool, gpsOn);
        QFETCH(bool, gForceFrame);
        QFETCH(QString, enabled);
        QFETCH(QString, note);
        PanelRig r;
        quorvex::Profile& profile = r.profile();
        profile.receiverCaps.imu = v4;
        profile.receiverCaps.firmware = firmware;
        profile.receiverSettings.gpsEnabled = gpsOn;
        profile.receiverSettings.motionTelem = gForceFrame;
        r.open();
        const QList<QPair<QString, QString>> controls = {{"osd", "osdToggle"}, {"gps", "gpsToggle"},
            {"motion", "motionToggle"}, {"gpsRate", "gpsRateList"}, {"gpsFrame", "gpsFrameToggle"},
            {"attitude", "attitudeFrameToggle"}, {"gForce", "gForceFrameToggle"},
            {"gForceRate", "gForceRateList"}, {"radioScreens", "radioScreensToggle"}};
        QStringList actual;
        for (const auto& [key, name] : controls) {
            if (r.find<QWidget>(name)->isEnabled())
                actual.append(key);
        }
        QCOMPARE(actual.join(QLatin1Char(' ')), enabled);
        auto* featuresNote = r.find<QLabel>(QStringLiteral("featuresNote"));
        QCOMPARE(featuresNote->isVisible(), !note.isEmpty());
        if (!note.isEmpty())
            QVERIFY(featuresNote->text().startsWith(note));
        QCOMPARE(r.find<QLabel>(QStringLiteral("gpsStatusValue"))->text(),
            gpsOn ? QStringLiteral("—") : QStringLiteral("Off"));
        // The Motion switch shows either motion frame.
        QVERIFY(r.find<Toggle>(QStringLiteral("motionToggle"))->isChecked());
    }

    // A stored rate outside the lists shows the first entry and is kept.
    void unknownStoredRates()
    {
        PanelRig r;
        r.profile().receiverSettings.gpsRateHz = 3;
        r.profile().receiverSettings.motionRateHz = 15;
        r.open();
        QCOMPARE(r.find<QComboBox>(QStringLiteral("gpsRateList"))->currentText(),
            QStringLiteral("Module default"));
        QCOMPARE(r.find<QComboBox>(QStringLiteral("gForceRateList"))->currentText(), QStringLiteral("5 Hz"));
        QCOMPARE(r.manager().settings().gpsRateHz, 3);
        QCOMPARE(r.manager().settings().motionRateHz, 15);
    }

    // The console: commands echoed, DFU refused here, an empty line ignored.
    void console()
    {
        PanelRig r;
        r.open();
        QVERIFY(r.connectAndSync());
        auto* input = r.find<QLineEdit>(QStringLiteral("receiverConsoleInput"));
        r.typeCommand(QStringLiteral("   "));
        QCOMPARE(input->text(), QStringLiteral("   "));

        for (const QString& dfu : {QStringLiteral("dfu"), QStringLiteral("  DfU  ")}) {
            r.typeCommand(dfu);
            QCOMPARE(r.consoleLines().last(),
                QStringLiteral("! DFU is not available here — use Firmware → Update receiver"));
            QVERIFY(input->text().isEmpty());
        }
        r.typeCommand(QStringLiteral("DFUX"));
        QCOMPARE(r.consoleLines().last(), QStringLiteral("> DFUX"));
        QVERIFY(r.receiverGot("DFUX"));
        QVERIFY(!r.rig.receiver().commandTexts().contains("DFU"));
        // The receiver's own answer comes back into the console.
        QVERIFY(QTest::qWaitFor(
            [&] { return r.consoleLines().contains(QStringLiteral("Unknown command: DFUX")); },
            kLoadedWaitMs));

        // Raw NMEA on and off.
        auto* nmea = r.find<QPushButton>(QStringLiteral("rawNmeaButton"));
        nmea->click();
        nmea->click();
        QVERIFY(r.receiverGot("GPS_DEBUG 0"));
        const QList<QByteArray> sent = r.rig.receiver().commandTexts();
        QVERIFY(
            sent.indexOf("GPS_DEBUG 1") >= 0 && sent.indexOf("GPS_DEBUG 1") < sent.indexOf("GPS_DEBUG 0"));
        const QStringList lines = r.consoleLines();
        QVERIFY(
            lines.indexOf(QStringLiteral("> GPS_DEBUG 1")) < lines.indexOf(QStringLiteral("> GPS_DEBUG 0")));
        QVERIFY(lines.contains(QStringLiteral("> GPS_DEBUG 1")));
    }

    // A mounting typed by hand: upper case, single blanks, three axes.
    void mountingByHand_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("line");
        QTest::newRow("lower case, doubled blanks") << "-y  +x +z"
                                                    << "> SET_IMU_AXES -Y +X +Z";
        QTest::newRow("three equal axes") << "+x +x +x"
                                          << "> SET_IMU_AXES +X +X +X";
        QTest::newRow("no blanks") << "-Y+X+Z"
                                   << "! Use three axes like -Y +X +Z";
        QTest::newRow("two axes") << "-Y +X"
                                  << "! Use three axes like -Y +X +Z";
    }

    void mountingByHand()
    {
        QFETCH(QString, typed);
        QFETCH(QString, line);
        PanelRig r;
        r.open();
        QVERIFY(r.connectAndSync());
        ModalBoxes boxes;
        boxes.answerNextText(typed);
        r.find<QPushButton>(QStringLiteral("mountingByHandButton"))->click();
        QCOMPARE(boxes.titles(), QStringList({"Set mounting by hand"}));
        QCOMPARE(r.consoleLines().last(), line);
        if (line.startsWith(QLatin1String("> ")))
            QVERIFY(r.receiverGot(line.mid(2).toLatin1()));
    }

    // Unplugging unchecks the streams without a word to the receiver;
    // closing the panel with a stream on stops it, unechoed.
    void debugStreamsEnd()
    {
        PanelRig r;
        r.open();
        QVERIFY(r.connectAndSync());
        auto* live = r.find<QPushButton>(QStringLiteral("liveStreamButton"));
        live->click();
        QVERIFY(r.receiverGot("IMU_DEBUG 1"));
        r.rig.receiver().hangUp();
        QVERIFY(QTest::qWaitFor([&] { return !r.rig.controller().isReceiverConnected(); }, kLoadedWaitMs));
        QVERIFY(!live->isChecked());
        QVERIFY(!live->isEnabled());
        QVERIFY(!r.consoleLines().contains(QStringLiteral("> IMU_DEBUG 0")));

        QVERIFY(r.rig.receiver().comeBack());
        r.find<QPushButton>(QStringLiteral("refreshPortsButton"))->click();
        QVERIFY(r.connectAndSync());
        r.find<QPushButton>(QStringLiteral("liveStreamButton"))->click();
        r.find<QPushButton>(QStringLiteral("rawNmeaButton"))->click();
        QVERIFY(r.receiverGot("GPS_DEBUG 1"));
        r.rig.receiver().clearRecords();
        r.panel.reset();
        QVERIFY(r.receiverGot("IMU_DEBUG 0"));
        QVERIFY(r.receiverGot("GPS_DEBUG 0"));
    }

    // The two-step mounting detection: level, then nose up; the result
    // and the axes the receiver reports.
    void mountingDetection()
    {
        PanelRig r;
        r.open();
        QVERIFY(r.connectAndSync());
        ModalBoxes boxes;
        boxes.answerNext(QDialogButtonBox::Ok);
        boxes.answerNext(QDialogButtonBox::Ok);
        r.rig.receiver().setImuAxes("FWD=-Y LEFT=+X UP=+Z");
        r.find<QPushButton>(QStringLiteral("detectMountingButton"))->click();
        QVERIFY(r.receiverGot("IMU_ORIENT FLAT"));
        QVERIFY(r.receiverGot("IMU_ORIENT NOSEUP"));
        QVERIFY(QTest::qWaitFor(
            [&] { return r.manager().mountingState() == ReceiverConfigManager::MountingDone; },
            kLoadedWaitMs));
        QCOMPARE(boxes.titles(), QStringList({"Detect mounting (1 of 2)", "Detect mounting (2 of 2)"}));
        QCOMPARE(r.find<QLabel>(QStringLiteral("mountingNote"))->text(),
            QStringLiteral("Mounting saved. Put the car down and keep it still for a second."));
        QVERIFY(QTest::qWaitFor(
            [&] { return r.find<QLabel>(QStringLiteral("mountingValue"))->text() == "FWD=-Y LEFT=+X UP=+Z"; },
            kLoadedWaitMs));
    }

    // Cancel at either step sends nothing more.
    void mountingDetectionCancelled()
    {
        PanelRig r;
        r.open();
        QVERIFY(r.connectAndSync());
        r.rig.receiver().clearRecords();
        ModalBoxes boxes;
        boxes.answerNext(QDialogButtonBox::Cancel);
        r.find<QPushButton>(QStringLiteral("detectMountingButton"))->click();
        QTest::qWait(150);
        QVERIFY(!r.rig.receiver().commandTexts().contains("IMU_ORIENT FLAT"));

        boxes.answerNext(QDialogButtonBox::Ok);
        boxes.answerNext(QDialogButtonBox::Cancel);
        r.find<QPushButton>(QStringLiteral("detectMountingButton"))->click();
        QVERIFY(QTest::qWaitFor(
            [&] {
                return r.manager().mountingState() == ReceiverConfigManager::MountingNeedNoseUp
                    && boxes.count() == 3;
            },
            kLoadedWaitMs));
        QTest::qWait(150);
        QVERIFY(!r.rig.receiver().commandTexts().contains("IMU_ORIENT NOSEUP"));
        QCOMPARE(r.find<QLabel>(QStringLiteral("mountingNote"))->text(),
            QStringLiteral("Level read. Now lift the FRONT of the car about 30° and hold it."));
    }

    // Gyro calibration after asking; the button waits while it runs.
    void gyroCalibration()
    {
        PanelRig r;
        r.open();
        QVERIFY(r.connectAndSync());
        r.rig.receiver().setReply("IMU_CAL", "Gyro calibration: keep still\n");
        auto* gyro = r.find<QPushButton>(QStringLiteral("gyroButton"));
        QVERIFY(gyro->isEnabled());
        ModalBoxes boxes;
        boxes.answerNext(QDialogButtonBox::Yes);
        gyro->click();
        QCOMPARE(boxes.titles(), QStringList({"Calibrate gyro"}));
        QVERIFY(!gyro->isEnabled());
        QCOMPARE(r.find<QLabel>(QStringLiteral("gyroNote"))->text(),
            QStringLiteral("Calibrating: keep the car still…"));
        QVERIFY(r.receiverGot("IMU_CAL"));
        QVERIFY(QTest::qWaitFor([&] { return gyro->isEnabled(); }, kLoadedWaitMs));
        QCOMPARE(r.find<QLabel>(QStringLiteral("gyroNote"))->text(),
            QStringLiteral("Gyro calibrated, yaw reset to 0"));
    }

    // The OSD row's info button shows the help, as rich text.
    void osdHelp()
    {
        PanelRig r;
        r.open();
        ModalBoxes boxes;
        auto* osdRow = r.find<Toggle>(QStringLiteral("osdToggle"))->parentWidget();
        osdRow->findChild<QPushButton*>()->click();
        QCOMPARE(boxes.titles(), QStringList({"Enable OSD"}));
        QCOMPARE(boxes.seen().first().format, Qt::RichText);
        QVERIFY(boxes.seen().first().text.contains(QLatin1String("<i>ZEL_CAR_LIVE</i>")));
    }

    // The Advanced section remembers whether it is open.
    void advancedShownOrHidden()
    {
        PanelRig r;
        QSettings().setValue(QStringLiteral("ui/receiverAdvanced"), false);
        r.open();
        auto* container = r.find<QWidget>(QStringLiteral("advancedContainer"));
        auto* toggle = r.find<QPushButton>(QStringLiteral("advancedSwitch"));
        QVERIFY(!container->isVisible());
        QCOMPARE(toggle->text(), QStringLiteral("Show"));
        toggle->click();
        QVERIFY(container->isVisible());
        QCOMPARE(toggle->text(), QStringLiteral("Hide"));
        QCOMPARE(QSettings().value(QStringLiteral("ui/receiverAdvanced")).toBool(), true);
        r.panel.reset();
        r.open();
        QVERIFY(r.find<QWidget>(QStringLiteral("advancedContainer"))->isVisible());
    }
};

VELT_TEST_MAIN(TestReceiverSettingsPanel)
#include "tst_receiversettingspanel.moc"

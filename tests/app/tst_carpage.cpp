#include "support/testmain.h"

#include "app/carpagetexts.h"
#include "app/steeringgaugewidget.h"
#include "carwindow.h"
#include "controller/receiverconfigmanager.h"
#include "link/portchoice.h"
#include "link/quorvexserialport.h"
#include "profiles/profilemanager.h"
#include "support/modalboxes.h"
#include "veltui/busybutton.h"
#include "veltui/channelcell.h"
#include "veltui/devicerow.h"
#include "veltui/listrow.h"
#include "veltui/messagebox.h"
#include "veltui/pill.h"
#include "veltui/toast.h"
#include "veltui/toggle.h"
#include "veltui/txbutton.h"

#include <QDir>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>

using quorvex::QuorvexController;
using velt::test::CarWindow;
using velt::test::ModalBoxes;
using velt::test::PedalCheckAnswer;
namespace texts = quorvex::carpagetexts;

namespace {

QStringList itemTexts(QComboBox* combo)
{
    QStringList list;
    for (int i = 0; i < combo->count(); ++i)
        list.append(combo->itemText(i));
    return list;
}

QString cellText(CarWindow& w, int channel)
{
    return w.get<velt::ChannelCell>(QStringLiteral("channelCell%1").arg(channel))->valueLabel->text();
}

// The rows' pills, by row.
QString pillText(CarWindow& w, const char* comboName)
{
    return qobject_cast<velt::DeviceRow*>(w.get<QComboBox>(QLatin1String(comboName))->parentWidget())
        ->status->text();
}

} // namespace

class TestCarPage : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { QSettings().remove(QStringLiteral("ui")); }

    // Other code finds these widgets by name: each must be there exactly once.
    void namedWidgetsExistOnce()
    {
        CarWindow w;
        const char* const names[] = {"transmitterCombo", "connectTransmitterBtn", "wheelBaseCombo",
            "connectWheelBaseBtn", "pedalsCombo", "connectPedalsBtn", "shifterCombo", "connectShifterBtn",
            "refreshDevicesBtn", "startStopBtn", "rssiLabel", "lqLabel", "snrLabel", "rfModeLabel",
            "consoleOutput", "clearConsoleBtn", "toggleDebugBtn", "contentStack", "axisConfigRow",
            "driveSettingsRow", "buttonMappingRow", "forceFeedbackRow", "ledStripRow", "dashboardRow",
            "motionOutputRow", "motionPreviewRow", "setupGuideRow", "transmitterFirmwareRow",
            "receiverV4FirmwareRow", "receiverFirmwareRow", "transmitterSocFirmwareRow",
            "transmitterSocV2FirmwareRow", "receiverSettingsRow", "inputMonitorInfoBtn", "pedalHoldNotice"};
        for (const char* name : names)
            QCOMPARE(w.window->findChildren<QWidget*>(QLatin1String(name)).size(), 1);

        // With nothing stored: the device rows open, the Configure card, the
        // debug console and the sensor tiles closed.
        QVERIFY(!w.get(QStringLiteral("deviceList"))->isHidden());
        QVERIFY(w.get(QStringLiteral("configureContent"))->isHidden());
        QVERIFY(w.get(QStringLiteral("debugPanel"))->isHidden());
        QVERIFY(w.get(QStringLiteral("telemetryTiles"))->isHidden());
    }

    void choosersListPortsAndDevices()
    {
        CarWindow w(true, true, false);
        auto* ports = w.get<QComboBox>(QStringLiteral("transmitterCombo"));
        const QString tx = w.rig.transmitter().portName();
        const QString rx = w.rig.receiver().portName();
        QCOMPARE(itemTexts(ports),
            QStringList({QStringLiteral("Choose ZEL Transmitter"), tx, rx})); // no description, no dash
        QCOMPARE(ports->itemData(0).toString(), QString());
        QCOMPARE(ports->itemData(1).toString(), tx);

        auto* wheels = w.get<QComboBox>(QStringLiteral("wheelBaseCombo"));
        // The virtual wheel has one axis, steering.
        QCOMPARE(w.rig.devices().backend().spec(w.wheel).axes.size(), 1);
        const QString wheel = QStringLiteral("Virtual Wheel (1 axis, 24 btn) [FFB]");
        QCOMPARE(wheels->itemText(0), QStringLiteral("Choose wheel base"));
        QCOMPARE(wheels->itemData(0).toInt(), -1);
        QCOMPARE(wheels->itemText(1), wheel);
        QVERIFY(wheels->itemText(2).startsWith(QStringLiteral("Virtual Pedals (")));
        QVERIFY(!wheels->itemText(2).endsWith(QStringLiteral("[FFB]")));
        QCOMPARE(
            w.get<QComboBox>(QStringLiteral("shifterCombo"))->itemText(0), QStringLiteral("Choose shifter"));

        // A row can connect only once a real entry is chosen.
        auto* txRow = qobject_cast<velt::DeviceRow*>(ports->parentWidget());
        QVERIFY(!txRow->deviceChosen());
        ports->setCurrentIndex(1);
        QVERIFY(txRow->deviceChosen());
        auto* wheelRow = qobject_cast<velt::DeviceRow*>(wheels->parentWidget());
        QVERIFY(!wheelRow->deviceChosen());
        wheels->setCurrentIndex(1);
        QVERIFY(wheelRow->deviceChosen());

        // A port that is not a USB device says so.
        quorvex::QuorvexSerialPort::setPortLister([] {
            quorvex::SerialPortEntry legacy;
            legacy.portName = QStringLiteral("ttyS0");
            return QList<quorvex::SerialPortEntry> {legacy};
        });
        w.click(QStringLiteral("refreshDevicesBtn"));
        QCOMPARE(itemTexts(ports),
            QStringList({QStringLiteral("Choose ZEL Transmitter"), QStringLiteral("ttyS0 (not USB)")}));
        QCOMPARE(ports->currentIndex(), 0);
    }

    // Chooser entries: a port's description only when it has one, and a
    // port that is not a USB device says so; axes counted in words that
    // agree with the number.
    void chooserEntryTexts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        const auto port = [](const char* name, const char* description, quint16 vendor) {
            quorvex::SerialPortEntry entry;
            entry.portName = QLatin1String(name);
            entry.description = QLatin1String(description);
            entry.vendorId = vendor;
            return quorvex::portChoiceText(entry);
        };
        QTest::newRow("USB port, described") << port("ttyACM0", "Pico", 0x2E8A) << "ttyACM0 — Pico";
        QTest::newRow("USB port, bare") << port("ttyACM1", "", 0x2E8A) << "ttyACM1";
        QTest::newRow("not USB, bare") << port("ttyS0", "", 0) << "ttyS0 (not USB)";
        QTest::newRow("not USB, described")
            << port("ttyS1", "Serial Port", 0) << "ttyS1 — Serial Port (not USB)";
        QTest::newRow("one axis") << texts::inputDeviceEntryText(QStringLiteral("Knob"), 1, 0, false)
                                  << "Knob (1 axis, 0 btn)";
        QTest::newRow("no axes") << texts::inputDeviceEntryText(QStringLiteral("Box"), 0, 8, false)
                                 << "Box (0 axes, 8 btn)";
        QTest::newRow("wheel") << texts::inputDeviceEntryText(QStringLiteral("Wheel"), 6, 25, true)
                               << "Wheel (6 axes, 25 btn) [FFB]";
    }

    void chooserEntryTexts()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(text, expected);
    }

    // Which profile the hint names: the last changed of the active one's
    // vehicle type that has devices; nothing when the active one has its own.
    void profileDevicesHintNames_data()
    {
        QTest::addColumn<QString>("active");
        QTest::addColumn<QString>("named"); // empty: no hint
        QTest::newRow("latest of its type") << "new car"
                                            << "car B";
        QTest::newRow("has its own") << "car A"
                                     << "";
        QTest::newRow("none of its type") << "new heli"
                                          << "";
    }

    void profileDevicesHintNames()
    {
        QFETCH(QString, active);
        QFETCH(QString, named);
        const auto make = [](const QString& name, const QString& type, int day, bool devices) {
            quorvex::Profile p = quorvex::Profile::create(name);
            p.id = name;
            p.vehicleType = type;
            p.modifiedAt = QDateTime(QDate(2026, 5, day), QTime(12, 0));
            if (devices)
                p.deviceConnections.pedals.productName = QStringLiteral("Pedals");
            return p;
        };
        const QString car = QStringLiteral("rc_car");
        const QList<quorvex::Profile> profiles {make(QStringLiteral("car A"), car, 3, true),
            make(QStringLiteral("car B"), car, 9, true), make(QStringLiteral("car C"), car, 5, true),
            make(QStringLiteral("new car"), car, 20, false),
            make(QStringLiteral("new heli"), QStringLiteral("rc_helicopter"), 20, false)};
        const QString hint = texts::profileDevicesHint(profiles, active);
        QCOMPARE(hint.isEmpty(), named.isEmpty());
        if (!named.isEmpty())
            QVERIFY2(hint.contains(QStringLiteral("\u201c%1\u201d").arg(named)), qPrintable(hint));
    }

    // A profile without devices of its own says so and names the profile
    // of its vehicle type that has them; a profile with devices, or one
    // whose devices are connected, says nothing.
    void profileWithoutDevicesHint()
    {
        CarWindow w(true, true, false);
        auto* hint = w.get<QLabel>(QStringLiteral("profileDevicesHint"));
        QVERIFY(hint->isHidden()); // the one profile, no devices anywhere

        quorvex::ProfileManager& store = *w.controller->profileManager();
        const QString garage = store.activeProfileId();
        store.renameProfile(garage, QStringLiteral("Garage <b>1</b>"));
        store.setBridgeConnection(QStringLiteral("/dev/ttyACM7"), 115200);
        // A helicopter's devices are no help to a car.
        const QString heli = store.createProfile(QStringLiteral("Heli"));
        store.profile(heli)->vehicleType = QStringLiteral("rc_helicopter");
        QVERIFY(store.setActiveProfile(heli));
        store.setBridgeConnection(QStringLiteral("/dev/ttyACM8"), 115200);
        QVERIFY(store.setActiveProfile(garage));
        QVERIFY(hint->isHidden());
        QVERIFY(store.setActiveProfile(store.createProfile(QStringLiteral("Track day"))));
        QCOMPARE(store.vehicleType(), QStringLiteral("rc_car"));

        QVERIFY(!hint->isHidden());
        QCOMPARE(hint->textFormat(), Qt::PlainText);
        QVERIFY(hint->text().startsWith(QStringLiteral("This profile has no devices yet.")));
        QVERIFY2(
            hint->text().contains(QStringLiteral("\u201cGarage <b>1</b>\u201d")), qPrintable(hint->text()));

        // Connecting one here ends the hint; so does a profile with devices.
        QVERIFY(w.choose(QStringLiteral("wheelBaseCombo"), QStringLiteral("Virtual Wheel")));
        w.click(QStringLiteral("connectWheelBaseBtn"));
        QVERIFY(hint->isHidden());
        w.click(QStringLiteral("connectWheelBaseBtn"));
        QVERIFY(!w.controller->isWheelBaseConnected());
        QVERIFY(hint->isHidden()); // the profile keeps the wheel it connected
        QVERIFY(store.setActiveProfile(garage));
        QVERIFY(hint->isHidden());
    }

    // What ZELVELT_INPUT_BACKEND=virtual plugs in is listed in every device
    // row.
    void virtualControllersListed()
    {
        velt::test::ControllerRig rig;
        rig.devices().backend().plugStandardSet();
        MainWindow window;
        for (const char* combo : {"wheelBaseCombo", "pedalsCombo", "shifterCombo"}) {
            const QStringList entries = itemTexts(window.findChild<QComboBox*>(QLatin1String(combo)));
            QCOMPARE(entries.size(), 4);
            QVERIFY(entries[1].startsWith(QStringLiteral("Virtual Wheel (")));
            QVERIFY(entries[2].startsWith(QStringLiteral("Virtual Pedals (")));
            QVERIFY(entries[3].startsWith(QStringLiteral("Virtual Shifter (")));
        }
    }

    // One click refills every chooser of a device that is not connected.
    void refreshKeepsConnectedChoosers()
    {
        CarWindow w(true, true, false);
        QVERIFY(w.choose(QStringLiteral("wheelBaseCombo"), QStringLiteral("Virtual Wheel")));
        w.click(QStringLiteral("connectWheelBaseBtn"));
        QVERIFY(w.controller->isWheelBaseConnected());
        auto* wheels = w.get<QComboBox>(QStringLiteral("wheelBaseCombo"));
        const QStringList wheelEntries = itemTexts(wheels);
        const int chosen = wheels->currentIndex();

        w.rig.devices().plugShifter(QStringLiteral("Late Shifter"));
        w.rig.transmitter().hangUp();
        w.click(QStringLiteral("refreshDevicesBtn"));

        QCOMPARE(itemTexts(wheels), wheelEntries);
        QCOMPARE(wheels->currentIndex(), chosen);
        QVERIFY(itemTexts(w.get<QComboBox>(QStringLiteral("pedalsCombo"))).last().startsWith("Late Shifter"));
        QVERIFY(
            itemTexts(w.get<QComboBox>(QStringLiteral("shifterCombo"))).last().startsWith("Late Shifter"));
        QCOMPARE(w.get<QComboBox>(QStringLiteral("transmitterCombo"))->count(), 2); // the receiver only

        auto* refresh = w.get<velt::BusyButton>(QStringLiteral("refreshDevicesBtn"));
        QVERIFY(refresh->isBusy());
        QCOMPARE(refresh->text().trimmed(), QStringLiteral("Scanning…"));
        QTRY_VERIFY(!refresh->isBusy());
        auto* toast = w.window->findChild<velt::Toast*>(QStringLiteral("veltToast"));
        QTRY_VERIFY(toast && toast->text() == QStringLiteral("Device list updated"));
    }

    // Pressing a row's button with nothing chosen (the rows themselves only
    // say "choose a device first") warns and connects nothing.
    void connectWithoutChoiceWarns_data()
    {
        QTest::addColumn<QString>("slot");
        QTest::addColumn<QString>("combo");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("emptied");

        QTest::newRow("transmitter") << "onConnectTransmitter"
                                     << "transmitterCombo"
                                     << "Please select a ZEL Transmitter" << false;
        QTest::newRow("wheel base") << "onConnectWheelBase"
                                    << "wheelBaseCombo"
                                    << "Please select a wheel base" << false;
        QTest::newRow("pedals") << "onConnectPedals"
                                << "pedalsCombo"
                                << "Please select pedals" << false;
        QTest::newRow("shifter") << "onConnectShifter"
                                 << "shifterCombo"
                                 << "Please select a shifter" << false;
        // No entry at all is no choice either (and not the first device).
        QTest::newRow("empty wheel-base list") << "onConnectWheelBase"
                                               << "wheelBaseCombo"
                                               << "Please select a wheel base" << true;
    }

    void connectWithoutChoiceWarns()
    {
        QFETCH(QString, slot);
        QFETCH(QString, combo);
        QFETCH(QString, text);
        QFETCH(bool, emptied);

        CarWindow w;
        if (emptied)
            w.get<QComboBox>(combo)->clear();
        ModalBoxes boxes;
        QVERIFY(QMetaObject::invokeMethod(w.window.get(), slot.toLatin1().constData()));
        QCOMPARE(boxes.count(), 1);
        QCOMPARE(boxes.seen().first().title, QStringLiteral("Error"));
        QCOMPARE(boxes.seen().first().text, text);
        QVERIFY(!w.controller->isSerialConnected());
        QVERIFY(!w.controller->isWheelBaseConnected());
        QVERIFY(!w.controller->isPedalsConnected());
        QVERIFY(!w.controller->isShifterConnected());
    }

    // A row connects the device its entry names, wherever that device sits
    // in the list now: with a device listed before it unplugged (the list
    // not refreshed) the named device opens, and the profile's records stay
    // as they were. A device that has gone is refused saying the list
    // changed, and nothing is opened or recorded.
    void rowConnectsTheDeviceItNames_data()
    {
        QTest::addColumn<QString>("row");
        QTest::addColumn<QString>("unplugged");
        QTest::newRow("pedals, the wheel before them unplugged")
            << QStringLiteral("pedals") << QStringLiteral("wheel");
        QTest::newRow("shifter, the wheel before it unplugged")
            << QStringLiteral("shifter") << QStringLiteral("wheel");
        QTest::newRow("shifter, the pedals before it unplugged")
            << QStringLiteral("shifter") << QStringLiteral("pedals");
        QTest::newRow("pedals, unplugged themselves") << QStringLiteral("pedals") << QStringLiteral("pedals");
        QTest::newRow("wheel base, unplugged itself")
            << QStringLiteral("wheelBase") << QStringLiteral("wheel");
    }

    void rowConnectsTheDeviceItNames()
    {
        QFETCH(QString, row);
        QFETCH(QString, unplugged);

        CarWindow w;
        QuorvexController& c = *w.controller;
        QVERIFY(w.connectAll());
        // Records of their own: the steering turned round, the pedals'
        // brake and clutch unmapped.
        quorvex::AxisMapping steering = c.wheelBase()->axisMapping();
        steering.inverted[0] = !steering.inverted[0];
        QVERIFY(c.setWheelBaseAxisMapping(steering));
        quorvex::AxisMapping pedals = c.pedals()->axisMapping();
        pedals.map[2] = -1;
        pedals.map[3] = -1;
        QVERIFY(c.setPedalsAxisMapping(pedals));
        c.disconnectWheelBase();
        c.disconnectPedals();
        c.disconnectShifter();
        const quorvex::DeviceConnections before = w.rig.savedProfile().deviceConnections;

        const QString name = row == QLatin1String("wheelBase") ? QStringLiteral("Virtual Wheel")
            : row == QLatin1String("pedals")                   ? QStringLiteral("Virtual Pedals")
                                                               : QStringLiteral("Virtual Shifter");
        QVERIFY(w.choose(row + QStringLiteral("Combo"), name));
        w.rig.devices().unplug(unplugged == QLatin1String("wheel") ? w.wheel
                : unplugged == QLatin1String("pedals")             ? w.pedals
                                                                   : w.shifter);
        QSignalSpy errors(&c, &QuorvexController::errorOccurred);
        w.click(QStringLiteral("connect%1%2Btn").arg(row.at(0).toUpper(), row.mid(1)));

        const bool gone = name.endsWith(unplugged, Qt::CaseInsensitive);
        const QString opened = row == QLatin1String("wheelBase")
            ? (c.isWheelBaseConnected() ? c.wheelBaseName() : QString())
            : row == QLatin1String("pedals") ? (c.isPedalsConnected() ? c.pedalsName() : QString())
                                             : (c.isShifterConnected() ? c.shifterName() : QString());
        QCOMPARE(opened, gone ? QString() : name);
        QCOMPARE(int(c.isWheelBaseConnected()) + int(c.isPedalsConnected()) + int(c.isShifterConnected()),
            gone ? 0 : 1);
        QCOMPARE(w.rig.savedProfile().deviceConnections, before);
        QTRY_COMPARE(errors.size(), gone ? 1 : 0);
        if (gone)
            QVERIFY2(errors.first().first().toString().contains(QStringLiteral("the device list changed")),
                qPrintable(errors.first().first().toString()));
    }

    // The receiver's USB row is not on this page; when a page offers one,
    // connecting it starts the settings sync, and a failed connect does not.
    void receiverConnectSyncs()
    {
        CarWindow w(false, false, false);
        auto* combo = new QComboBox(w.window.get());
        combo->setObjectName(QStringLiteral("receiverCombo"));
        auto* button = new QPushButton(w.window.get());
        button->setObjectName(QStringLiteral("connectReceiverBtn"));
        QVERIFY(QMetaObject::invokeMethod(w.window.get(), "onRefreshSerialPorts"));
        QCOMPARE(combo->itemText(0), QStringLiteral("Choose ZEL Receiver"));
        w.rig.receiver().answerAsReceiver();

        combo->addItem(QStringLiteral("gone"), QStringLiteral("/nonexistent/tty"));
        combo->setCurrentIndex(combo->count() - 1);
        ModalBoxes boxes;
        QVERIFY(QMetaObject::invokeMethod(w.window.get(), "onConnectReceiver"));
        QVERIFY(!w.controller->isReceiverConnected());
        QTRY_COMPARE(boxes.count(), 1); // the controller's reason, not a sync
        QVERIFY(w.rig.receiver().commandTexts().isEmpty());

        QVERIFY(w.choose(QStringLiteral("receiverCombo"), w.rig.receiver().portName()));
        QVERIFY(QMetaObject::invokeMethod(w.window.get(), "onConnectReceiver"));
        QVERIFY(w.controller->isReceiverConnected());
        QTRY_VERIFY(w.rig.receiver().commandTexts().contains("VER"));
    }

    void rejectedPedalCheckStartsNothing()
    {
        CarWindow w;
        QVERIFY(w.connectAll());
        QCOMPARE(w.get<velt::TxButton>(QStringLiteral("startStopBtn"))->mode(), velt::Go);
        ModalBoxes boxes;
        PedalCheckAnswer answer(false);
        w.click(QStringLiteral("startStopBtn"));
        QCOMPARE(answer.seen(), 1);
        QVERIFY(!w.controller->isRunning());
        QCoreApplication::processEvents();
        QCOMPARE(boxes.count(), 0);
        QVERIFY(!w.rig.transmitter().commandTexts().contains("START"));
    }

    // The pedal check belongs to the profile it opened on. Another one made
    // active while it is open (by a phone, say) ends it, even when the user
    // confirms in the same moment: nothing starts, and a box says why. The
    // helicopter here would lift off at 60 % collective, arming at idle off.
    void pedalCheckEndsWithItsProfile_data()
    {
        QTest::addColumn<bool>("helicopter");
        QTest::newRow("a helicopter made active") << true;
        QTest::newRow("another car made active") << false;
    }

    void pedalCheckEndsWithItsProfile()
    {
        QFETCH(bool, helicopter);
        CarWindow w;
        QVERIFY(w.connectAll());
        quorvex::ProfileManager* profiles = w.controller->profileManager();
        const int joystick = w.rig.devices().plugJoystick();
        const int lever = w.rig.devices().plugJoystick(QStringLiteral("Virtual Throttle"));
        QVERIFY(w.controller->connectHeliJoystick(w.rig.deviceIndex(joystick)));
        QVERIFY(w.controller->connectHeliThrottle(w.rig.deviceIndex(lever)));
        w.rig.devices().setRawAxis(lever, 5, 0.2); // 60 % collective
        const QString car = profiles->activeProfileId();
        const QString other = profiles->duplicateProfile(car, QStringLiteral("Other"));
        if (helicopter) {
            quorvex::Profile* heli = profiles->profile(other);
            heli->vehicleType = QStringLiteral("rc_helicopter");
            heli->helicopterConfig.armAtIdle = false;
            QVERIFY(profiles->saveProfile(other));
        }

        ModalBoxes boxes;
        PedalCheckAnswer answer(
            true, [&](quorvex::PedalVerificationDialog&) { return profiles->setActiveProfile(other); });
        w.click(QStringLiteral("startStopBtn"));
        QCOMPARE(answer.seen(), 1);
        QCOMPARE(profiles->activeProfileId(), other);
        QVERIFY(!w.controller->isRunning());
        QCOMPARE(boxes.count(), 1);
        QCOMPARE(boxes.seen().first().text,
            QStringLiteral("The active profile changed from “%1” to “Other” while Verify pedals before "
                           "transmitting was open, so transmission did not start.")
                .arg(profiles->profile(car)->name));
        QCoreApplication::processEvents();
        QVERIFY(!w.rig.transmitter().commandTexts().contains("START"));
        QVERIFY(w.rig.transmitter().rcFrames().isEmpty());
    }

    // A held throttle passes the pedal check (the user confirmed) but the
    // controller refuses; its reason shows in a box once the page is up to
    // date, and plain: texts from outside are never markup.
    void refusalShownAfterTheRefresh()
    {
        CarWindow w;
        QVERIFY(w.connectAll());
        w.setPedal(1, 1.0);
        QTRY_VERIFY(w.controller->throttle() > 0.9f);

        ModalBoxes boxes;
        PedalCheckAnswer answer(true);
        w.click(QStringLiteral("startStopBtn"));
        QCOMPARE(answer.seen(), 1);
        QVERIFY(!w.controller->isRunning());
        QCOMPARE(boxes.count(), 0); // queued: not inside the click
        QCOMPARE(w.get<QLabel>(QStringLiteral("startHint"))->text(), QStringLiteral("Ready to start"));
        QTRY_COMPARE(boxes.count(), 1);
        QCOMPARE(boxes.seen().first().title, QStringLiteral("Quorvex Error"));
        QCOMPARE(boxes.seen().first().text,
            QStringLiteral("Release the throttle pedal before starting transmission."));
        QVERIFY(!w.rig.transmitter().commandTexts().contains("START"));

        Q_EMIT w.controller->errorOccurred(QStringLiteral("port a <b>x</b> a < b"));
        QTRY_COMPARE(boxes.count(), 2);
        QCOMPARE(boxes.seen().last().text, QStringLiteral("port a <b>x</b> a < b"));
        QCOMPARE(boxes.seen().last().format, Qt::PlainText);
    }

    // Errors that come while the box is open join it, each once: one box
    // to answer, not a stack of them. Once it is answered, the next error
    // opens a box of its own.
    void errorsWhileTheBoxIsOpenJoinIt()
    {
        CarWindow w;
        w.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.window.get()));
        const auto shown = [&w] {
            QList<velt::MessageBox*> boxes;
            for (auto* box : w.window->findChildren<velt::MessageBox*>(QStringLiteral("errorBox"))) {
                if (box->isVisible())
                    boxes.append(box);
            }
            return boxes;
        };
        Q_EMIT w.controller->errorOccurred(QStringLiteral("Transmission stopped"));
        Q_EMIT w.controller->errorOccurred(QStringLiteral("Could not reconnect"));
        Q_EMIT w.controller->errorOccurred(QStringLiteral("Transmission stopped"));
        QTRY_COMPARE(shown().size(), 1);
        QTest::qWait(50);
        QCOMPARE(shown().size(), 1);
        velt::MessageBox* box = shown().first();
        QCOMPARE(box->text(), QStringLiteral("Transmission stopped\n\nCould not reconnect"));
        QVERIFY(box->height() >= box->sizeHint().height());
        QVERIFY(QTest::qWaitForWindowActive(box));
        QVERIFY(box->isAncestorOf(QApplication::focusWidget()));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QTRY_VERIFY(shown().isEmpty());

        Q_EMIT w.controller->errorOccurred(QStringLiteral("Wheel base disconnected"));
        QTRY_COMPARE(shown().size(), 1);
        QCOMPARE(shown().first()->text(), QStringLiteral("Wheel base disconnected"));
    }

    void startAndStop()
    {
        CarWindow w;
        QVERIFY(w.connectAll());
        PedalCheckAnswer answer(true);
        w.click(QStringLiteral("startStopBtn"));
        QVERIFY(w.controller->isRunning());
        QCOMPARE(w.get<velt::TxButton>(QStringLiteral("startStopBtn"))->mode(), velt::Stop);
        QCOMPARE(w.get<QLabel>(QStringLiteral("startHint"))->text(),
            QStringLiteral("Sending 16 channels to the receiver"));
        QCOMPARE(w.get<QLabel>(QStringLiteral("channelHint"))->text(), QStringLiteral("Live output in µs"));
        QTRY_VERIFY(w.rig.transmitter().rcFrames().size() >= 3);
        // The wheel centred (steering spans 0..2047), the pedals released.
        QTRY_COMPARE(cellText(w, 1), QStringLiteral("1519"));
        QTRY_COMPARE(cellText(w, 2), QStringLiteral("1500"));

        w.click(QStringLiteral("startStopBtn"));
        QVERIFY(!w.controller->isRunning());
        QTRY_VERIFY(w.rig.transmitter().commandTexts().contains("STOP"));
        for (int channel = 1; channel <= 16; ++channel)
            QCOMPARE(cellText(w, channel), QStringLiteral("—"));
        QCOMPARE(w.get<QLabel>(QStringLiteral("channelHint"))->text(),
            QStringLiteral("Start transmission to see output"));
        QCOMPARE(w.get<QLabel>(QStringLiteral("signalTile"))->text(), QStringLiteral("—"));
        QCOMPARE(w.get<QLabel>(QStringLiteral("linkQualityTile"))->text(), QStringLiteral("—"));
    }

    void numbersShown_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<double>("input");
        QTest::addColumn<QString>("shown");

        QTest::newRow("neutral channel") << "us" << 992.0 << "1500";
        QTest::newRow("full reverse") << "us" << 172.0 << "988";
        QTest::newRow("full forward") << "us" << 1811.0 << "2012";
        QTest::newRow("channel floor") << "us" << 0.0 << "880";
        QTest::newRow("channel top clamped") << "us" << 2047.0 << "2120";
        QTest::newRow("pedal released") << "pedal" << -1.0 << "0";
        QTest::newRow("pedal half") << "pedal" << 0.0 << "50";
        QTest::newRow("pedal floored") << "pedal" << 1.0 << "100";
        QTest::newRow("feedback right") << "ffb" << 0.25 << "+25%";
        QTest::newRow("feedback left") << "ffb" << -0.25 << "-25%";
        QTest::newRow("feedback nearly none") << "ffb" << 0.004 << "0%";
        QTest::newRow("reverse gear") << "gear" << -1.0 << "R";
        QTest::newRow("neutral gear") << "gear" << 0.0 << "N";
        QTest::newRow("seventh gear") << "gear" << 7.0 << "7";
    }

    void numbersShown()
    {
        QFETCH(QString, kind);
        QFETCH(double, input);
        QFETCH(QString, shown);

        QString got;
        if (kind == QLatin1String("us"))
            got = QString::number(texts::channelMicroseconds(int(input)));
        else if (kind == QLatin1String("pedal"))
            got = QString::number(texts::percent(texts::pedalTravel(float(input))));
        else if (kind == QLatin1String("ffb"))
            got = texts::forceFeedbackText(float(input));
        else
            got = texts::gearText(int(input));
        QCOMPARE(got, shown);
    }

    void liveInputsFollowTheDevices()
    {
        CarWindow w;
        auto* throttle = w.get<QLabel>(QStringLiteral("throttleValue"));
        auto* gear = w.get<QLabel>(QStringLiteral("gearLabel"));
        // No device: every pedal reads released.
        QTRY_COMPARE(throttle->text(), QStringLiteral("0%"));
        QCOMPARE(w.get<QLabel>(QStringLiteral("liveHint"))->text(),
            QStringLiteral("Connect devices to see live input"));
        QSignalSpy polls(w.controller, &QuorvexController::inputChanged);
        QVERIFY(w.connectAll());
        QCOMPARE(
            w.get<QLabel>(QStringLiteral("liveHint"))->text(), QStringLiteral("Reading connected devices"));
        QTRY_VERIFY(polls.count() >= 2); // the pedals have been read at rest

        w.setPedal(1, 1.0);
        w.setPedal(3, 0.5);
        w.rig.devices().setRawAxis(w.wheel, 0, 0.5);
        QTRY_COMPARE(throttle->text(), QStringLiteral("100%"));
        QTRY_COMPARE(w.get<QLabel>(QStringLiteral("clutchValue"))->text(), QStringLiteral("50%"));
        QCOMPARE(w.get<QLabel>(QStringLiteral("brakeValue"))->text(), QStringLiteral("0%"));
        QTRY_VERIFY(w.get<quorvex::SteeringGaugeWidget>(QStringLiteral("steeringGauge"))->value() > 0.45f);

        const QString ink4 = QStringLiteral("color: %1;").arg(velt::hex(velt::tokens::ink4));
        const QString ink = QStringLiteral("color: %1;").arg(velt::hex(velt::tokens::ink));
        QTRY_COMPARE(gear->text(), QStringLiteral("N"));
        QCOMPARE(gear->styleSheet(), ink4);
        const quorvex::ShifterMapping gears = w.controller->shifterMapping();
        w.rig.devices().setButton(w.shifter, gears.buttonIndex[1], true); // reverse
        QTRY_COMPARE(gear->text(), QStringLiteral("R"));
        QCOMPARE(gear->styleSheet(), ink);

        Q_EMIT w.controller->ffbLevelReceived(-0.25f);
        QTRY_COMPARE(w.get<QLabel>(QStringLiteral("forceFeedbackValue"))->text(), QStringLiteral("-25%"));
    }

    // What the device rows and the Transmission card say while something is
    // missing or in the way.
    void deviceAreaStates_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("pedalsPill");
        QTest::addColumn<QString>("shifterPill");
        QTest::addColumn<QString>("pedalsState");
        QTest::addColumn<QString>("summary");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("hint");
        QTest::addColumn<QString>("tooltip");

        QTest::newRow("nothing connected") << "none"
                                           << "Not connected"
                                           << "Optional"
                                           << "Not connected"
                                           << "0 of 3 required devices connected" << int(velt::Locked)
                                           << "Connect the three devices above to start"
                                           << "";
        QTest::newRow("no shifter is fine")
            << "all but shifter"
            << "Connected"
            << "Optional"
            << "Connected"
            << "All required devices connected" << int(velt::Go) << "Ready to start"
            << "";
        QTest::newRow("pedals in the wheel base")
            << "combined"
            << "In wheel base"
            << "Optional"
            << "In wheel base"
            << "All required devices connected" << int(velt::Go) << "Ready to start"
            << "";
        QTest::newRow("configuring the transmitter") << "configuring"
                                                     << "Connected"
                                                     << "Optional"
                                                     << "Connected"
                                                     << "All required devices connected" << int(velt::Locked)
                                                     << "Stop configuring the transmitter first"
                                                     << "Stop configuring first";
    }

    void deviceAreaStates()
    {
        QFETCH(QString, setup);
        QFETCH(QString, pedalsPill);
        QFETCH(QString, shifterPill);
        QFETCH(QString, pedalsState);
        QFETCH(QString, summary);
        QFETCH(int, mode);
        QFETCH(QString, hint);
        QFETCH(QString, tooltip);

        CarWindow w(true, setup != QLatin1String("combined"), false);
        if (setup != QLatin1String("none"))
            QVERIFY(w.connectAll());
        if (setup == QLatin1String("combined")) {
            quorvex::AxisMapping mapping = w.controller->wheelBase()->axisMapping();
            mapping.combinedPedals = true;
            w.controller->setWheelBaseAxisMapping(mapping);
        }
        if (setup == QLatin1String("configuring"))
            w.controller->startConfigMode();
        // Any change of a connection brings the page up to date.
        Q_EMIT w.controller->pedalsConnectedChanged(w.controller->isPedalsConnected());

        QCOMPARE(pillText(w, "pedalsCombo"), pedalsPill);
        QCOMPARE(pillText(w, "shifterCombo"), shifterPill);
        if (setup == QLatin1String("combined")) {
            auto* row = qobject_cast<velt::DeviceRow*>(
                w.get<QComboBox>(QStringLiteral("pedalsCombo"))->parentWidget());
            QCOMPARE(row->status->tone(), velt::Info);
            QCOMPARE(w.get<QLabel>(QStringLiteral("txStatusMark2"))->text(), QStringLiteral("✓"));
        }
        QCOMPARE(w.get<QLabel>(QStringLiteral("txStatusText2"))->text(), pedalsState);
        // Of the transmitter no more is known than that its port is open.
        const bool transmitter = setup != QLatin1String("none");
        QCOMPARE(pillText(w, "transmitterCombo"),
            transmitter ? QStringLiteral("Port open") : QStringLiteral("Not connected"));
        QCOMPARE(w.get<QLabel>(QStringLiteral("txStatusText0"))->text(),
            transmitter ? QStringLiteral("Port open") : QStringLiteral("Not connected"));
        QCOMPARE(w.get<QLabel>(QStringLiteral("devicesSummary"))->text(), summary);
        auto* start = w.get<velt::TxButton>(QStringLiteral("startStopBtn"));
        QCOMPARE(int(start->mode()), mode);
        QCOMPARE(start->toolTip(), tooltip);
        QCOMPARE(w.get<QLabel>(QStringLiteral("startHint"))->text(), hint);
    }

    void firmwareRowsNeedTheTransmitter()
    {
        CarWindow w(false, false, false);
        auto* row = w.get(QStringLiteral("transmitterFirmwareRow"));
        auto* faded = qobject_cast<QGraphicsOpacityEffect*>(row->graphicsEffect());
        QVERIFY(faded);
        QCOMPARE(faded->opacity(), 0.45);
        QVERIFY(row->isEnabled());
        QVERIFY(!w.get(QStringLiteral("receiverFirmwareRow"))->graphicsEffect());
        QCOMPARE(w.get<QLabel>(QStringLiteral("firmwareHint"))->text(),
            QStringLiteral("Connect the ZEL Transmitter to update it"));

        QVERIFY(w.choose(QStringLiteral("transmitterCombo"), w.rig.transmitter().portName()));
        w.click(QStringLiteral("connectTransmitterBtn"));
        QVERIFY(!row->graphicsEffect());
        QCOMPARE(row->toolTip(), QString());
        QCOMPARE(w.get<QLabel>(QStringLiteral("firmwareHint"))->text(),
            QStringLiteral("Update ZEL hardware over USB"));
    }

    // A pedal held through a change that turned the car around: the page
    // says which pedal is held and that releasing it ends the hold, and
    // says nothing once it is released.
    void heldPedalNotice_data()
    {
        QTest::addColumn<double>("throttle");
        QTest::addColumn<double>("brake");
        QTest::addColumn<QString>("notice");

        QTest::newRow("throttle") << 0.5 << 0.0 << "Throttle on hold · release the pedal to drive again";
        QTest::newRow("brake") << 0.0 << 0.5 << "Brake on hold · release the pedal to brake again";
        QTest::newRow("both") << 0.5 << 0.5
                              << "Throttle and brake on hold · release both pedals to drive again";
    }

    void heldPedalNotice()
    {
        QFETCH(double, throttle);
        QFETCH(double, brake);
        QFETCH(QString, notice);

        CarWindow w;
        QVERIFY(w.connectAll());
        quorvex::AxisSettings reverse = w.controller->axisSettings();
        reverse.reverseEnabled = true;
        reverse.softStartEnabled = false;
        reverse.throttleSpikeRejectionEnabled = false;
        w.controller->setAxisSettings(reverse);
        w.rig.devices().setButton(w.shifter, w.controller->shifterMapping().buttonIndex[1], true);
        PedalCheckAnswer answer(true);
        w.click(QStringLiteral("startStopBtn"));
        QVERIFY(w.controller->isRunning());
        auto* label = w.get<QLabel>(QStringLiteral("pedalHoldNotice"));
        QVERIFY(label->isHidden());

        w.setPedal(1, throttle);
        w.setPedal(2, brake);
        QTRY_VERIFY(w.controller->isReverseModeActive()
            && texts::percent(texts::pedalTravel(w.controller->throttle())) == texts::percent(throttle)
            && texts::percent(texts::pedalTravel(w.controller->brake())) == texts::percent(brake));
        quorvex::AxisSettings forward = reverse;
        forward.reverseEnabled = false;
        w.controller->setAxisSettings(forward);
        QTRY_VERIFY(!label->isHidden());
        QCOMPARE(label->text(), notice);
        const qsizetype frames = w.rig.transmitter().rcFrames().size();
        QTRY_VERIFY(w.rig.transmitter().rcFrames().size() > frames + 3);
        QCOMPARE(w.rig.transmitter().rcFrames().last().channels[1], 992);

        w.setPedal(1, 0.0);
        w.setPedal(2, 0.0);
        QTRY_VERIFY(label->isHidden());
        QVERIFY(w.controller->isRunning());
    }

    void pitLimiterBand()
    {
        CarWindow w(true, false, false);
        w.window->resize(1200, 700);
        auto* band = w.get<QLabel>(QStringLiteral("pitLimiterOverlay"));
        QVERIFY(band->isHidden());
        quorvex::AxisSettings settings = w.controller->axisSettings();
        settings.pitLimiterEnabled = true;
        w.controller->setAxisSettings(settings);
        QTRY_VERIFY(!band->isHidden());
        QCOMPARE(band->geometry(), QRect(0, 315, 1200, 70));
    }

    // The feature switches appear for a V4 receiver only.
    void receiverFeatures()
    {
        struct Case {
            bool imu;
            bool gps;
            const char* firmware;
            bool shown;
        };
        const Case cases[] = {
            {false, false, "4.2.0", true},
            {false, false, "3.9", false},
            {false, false, "", false},
            {true, false, "", true},
            {false, true, "3.9", true},
        };
        CarWindow w(false, false, false);
        quorvex::ReceiverConfigManager* receiver = w.controller->receiverConfigManager();
        quorvex::Profile* profile = w.controller->profileManager()->activeProfile();
        for (const Case& c : cases) {
            profile->receiverCaps.imu = c.imu;
            profile->receiverCaps.gps = c.gps;
            profile->receiverCaps.firmware = QLatin1String(c.firmware);
            Q_EMIT receiver->capsChanged();
            const QByteArray what = QByteArray(c.firmware) + (c.imu ? " imu" : "") + (c.gps ? " gps" : "");
            QVERIFY2(!w.get(QStringLiteral("receiverFeatures"))->isHidden() == c.shown, what);
            QVERIFY2(!w.get(QStringLiteral("locationCard"))->isHidden() == c.gps, what);
            QCOMPARE(w.get<velt::ListRow>(QStringLiteral("forceFeedbackRow"))->subtitle(),
                c.imu ? QStringLiteral("Compatibility check, test and enable")
                      : QStringLiteral("Needs a ZEL receiver V4 (not detected yet)"));
        }
    }

    void featureSwitchesChangeTheirOwnFields()
    {
        CarWindow w(false, false, false);
        quorvex::ReceiverConfigManager* receiver = w.controller->receiverConfigManager();
        const quorvex::ReceiverSettings before = receiver->settings();
        QVERIFY(before.imuTelem && before.motionTelem && before.gpsEnabled);
        QSignalSpy changes(receiver, &quorvex::ReceiverConfigManager::settingsChanged);
        QTRY_VERIFY(w.get<velt::Toggle>(QStringLiteral("motionToggle"))->isChecked());

        w.click(QStringLiteral("motionToggle"));
        QCOMPARE(changes.count(), 1);
        quorvex::ReceiverSettings after = receiver->settings();
        QVERIFY(!after.imuTelem && !after.motionTelem);
        QCOMPARE(after.gpsEnabled, before.gpsEnabled);
        QCOMPARE(w.get<QLabel>(QStringLiteral("motionSubtitle"))->text(),
            QStringLiteral("Off · no force feedback or motion rig from the car"));

        w.click(QStringLiteral("gpsToggle"));
        QCOMPARE(changes.count(), 2);
        after = receiver->settings();
        QVERIFY(!after.gpsEnabled);
        QCOMPARE(after.osdEnabled, before.osdEnabled);
        QVERIFY(!after.imuTelem);
        QCOMPARE(w.get<QLabel>(QStringLiteral("gpsSubtitle"))->text(),
            QStringLiteral("Off · the HUD shows estimated speed"));
        QVERIFY(w.get(QStringLiteral("mapView"))->isHidden());

        w.click(QStringLiteral("osdToggle"));
        after = receiver->settings();
        QCOMPARE(after.osdEnabled, !before.osdEnabled);
        QVERIFY(!after.gpsEnabled);
    }
};

VELT_TEST_MAIN(TestCarPage)
#include "tst_carpage.moc"

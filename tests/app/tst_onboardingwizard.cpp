#include "support/testmain.h"

#include "app/onboardingwizard.h"
#include "carwindow.h"
#include "link/inputdevice.h"
#include "link/quorvexserialport.h"
#include "support/modalboxes.h"
#include "veltui/txbutton.h"

#include <QLabel>
#include <QProgressBar>
#include <QStackedWidget>

using quorvex::OnboardingWizard;
using velt::test::ControllerRig;
using velt::test::ModalBoxes;

namespace {

// The guide on the rig's controller, driven by its controls as a user does.
struct Guide {
    explicit Guide(quorvex::QuorvexController* controller) : wizard(controller) { }

    template<typename T = QWidget>
    T* get(const char* name)
    {
        T* found = wizard.findChild<T*>(QLatin1String(name));
        if (!found)
            qFatal("no %s", name);
        return found;
    }
    void click(const char* name) { get<QAbstractButton>(name)->click(); }
    QPushButton* next() { return get<QPushButton>("nextButton"); }
    int page() const { return wizard.currentPage(); }
    QString text(const char* name) { return get<QLabel>(name)->text(); }
    // Picks the entry whose text starts with `text`; false when none does.
    bool choose(const char* comboName, const QString& text)
    {
        auto* combo = get<QComboBox>(comboName);
        for (int i = 0; i < combo->count(); ++i) {
            if (combo->itemText(i).startsWith(text)) {
                combo->setCurrentIndex(i);
                return true;
            }
        }
        return false;
    }
    // Next as the guide shows it after its next refresh.
    bool nextEnabledSoon(bool wanted)
    {
        return QTest::qWaitFor([&] { return next()->isEnabled() == wanted; });
    }

    OnboardingWizard wizard;
};

} // namespace

// The setup guide: when each page lets the user on, the live connection
// state and input bars, the port and device lists, and the start request
// through the real window's start button.
class TestOnboardingWizard : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void withoutController()
    {
        Guide g(nullptr);
        QCOMPARE(g.text("stepLabel"), QStringLiteral("Step 1 of 7"));
        QVERIFY(!g.next()->isEnabled());
        QVERIFY(g.get<QPushButton>("backButton")->isHidden()); // nothing to go back to
        g.click("nextButton");
        QCOMPARE(g.page(), 0);
        g.click("skipButton");
        QCOMPARE(g.wizard.result(), int(QDialog::Rejected));
    }

    // Every page in turn: the power tick, the transmitter and the two
    // required controllers (not the shifter) let the user on; losing the
    // pedals locks Next again; the last page asks for the start and, when
    // nothing started, stays open and says so.
    void walkThrough()
    {
        ControllerRig rig;
        rig.devices().plugWheel();
        const int pedals = rig.devices().plugPedals();
        Guide g(&rig.controller());
        QVERIFY(g.next()->isEnabled());
        g.click("nextButton");

        QCOMPARE(g.page(), int(OnboardingWizard::PowerPage));
        QVERIFY(!g.next()->isEnabled());
        g.click("powerCheck");
        QVERIFY(g.next()->isEnabled());
        g.click("powerCheck");
        QVERIFY(!g.next()->isEnabled());
        g.click("powerCheck");
        g.click("nextButton");

        QCOMPARE(g.page(), int(OnboardingWizard::TransmitterPage));
        QVERIFY(!g.get<QPushButton>("backButton")->isHidden());
        QVERIFY(!g.next()->isEnabled());
        g.click("nextButton");
        QCOMPARE(g.page(), int(OnboardingWizard::TransmitterPage));
        const QString port = rig.transmitter().portName();
        QVERIFY(g.choose("portCombo", port));
        g.click("connectTransmitterButton");
        QVERIFY(rig.controller().isSerialConnected());
        QVERIFY(g.nextEnabledSoon(true));
        QCOMPARE(g.text("transmitterStatus"), QStringLiteral("Port %1 is open.").arg(port));
        QCOMPARE(g.get<QPushButton>("connectTransmitterButton")->text(), QStringLiteral("Disconnect"));
        // Once the transmitter answers it is connected, as the window says.
        rig.transmitter().sendLine("ready");
        QTRY_COMPARE(g.text("transmitterStatus"), QStringLiteral("Connected on %1.").arg(port));
        g.click("nextButton");

        QCOMPARE(g.page(), int(OnboardingWizard::ControlsPage));
        QVERIFY(!g.next()->isEnabled());
        // Each chooser starts on no device.
        for (const char* combo : {"wheelCombo", "pedalsCombo", "shifterCombo"})
            QCOMPARE(g.get<QComboBox>(combo)->currentData().toInt(), -1);
        QVERIFY(g.choose("wheelCombo", QStringLiteral("Virtual Wheel")));
        g.click("wheelButton");
        QVERIFY(rig.controller().isWheelBaseConnected());
        QVERIFY(!g.next()->isEnabled()); // the pedals are still missing
        QVERIFY(g.choose("pedalsCombo", QStringLiteral("Virtual Pedals")));
        g.click("pedalsButton");
        QVERIFY(g.nextEnabledSoon(true));
        QVERIFY(g.text("wheelStatus").startsWith(QStringLiteral("Connected — ")));
        QCOMPARE(g.get<QPushButton>("pedalsButton")->text(), QStringLiteral("Disconnect"));
        QCOMPARE(g.text("shifterStatus"), QStringLiteral("Not connected."));

        rig.devices().unplug(pedals);
        QVERIFY(g.nextEnabledSoon(false));
        QCOMPARE(g.text("pedalsStatus"), QStringLiteral("Not connected."));
        rig.devices().replug(pedals);
        g.click("refreshDevicesButton");
        QVERIFY(g.choose("pedalsCombo", QStringLiteral("Virtual Pedals")));
        g.click("pedalsButton");
        QVERIFY(g.nextEnabledSoon(true));
        g.click("nextButton");

        QCOMPARE(g.page(), int(OnboardingWizard::MappingPage));
        const QString preset = rig.controller().wheelBase()->axisMapping().presetName;
        QVERIFY(QTest::qWaitFor([&] {
            return g.text("presetLabel")
                == QStringLiteral("Current preset: %1")
                       .arg(preset.isEmpty() ? QStringLiteral("defaults") : preset);
        }));
        QSignalSpy axisRequests(&g.wizard, &OnboardingWizard::requestOpenAxisConfig);
        g.click("customizeButton");
        QCOMPARE(axisRequests.count(), 1);
        g.click("nextButton");
        g.click("nextButton");

        QCOMPARE(g.page(), int(OnboardingWizard::ReadyPage));
        QCOMPARE(g.text("stepLabel"), QStringLiteral("Step 7 of 7"));
        QCOMPARE(g.next()->text(), QStringLiteral("Start Transmission"));
        QVERIFY(g.get<QPushButton>("skipButton")->isHidden());
        g.click("backButton");
        QCOMPARE(g.next()->text(), QStringLiteral("Next"));
        QVERIFY(!g.get<QPushButton>("skipButton")->isHidden());
        g.click("nextButton");

        g.wizard.show();
        int requests = 0;
        bool openWhenAsked = false;
        connect(&g.wizard, &OnboardingWizard::requestStartTransmission, this, [&] {
            ++requests;
            openWhenAsked = g.wizard.isVisible() && g.wizard.result() != QDialog::Accepted;
        });
        g.click("nextButton");
        QCOMPARE(requests, 1);
        QVERIFY(openWhenAsked);
        QVERIFY(!rig.controller().isRunning()); // the guide itself never starts
        QVERIFY(g.wizard.isVisible());
        QCOMPARE(g.text("readyStatus"),
            QStringLiteral(
                "Transmission did not start. Check the message shown, then press Start Transmission "
                "again."));
    }

    // A wheel base with its own pedals passes the controls page as the car
    // page accepts it: "In wheel base".
    void builtInPedalsPassTheControlsPage()
    {
        ControllerRig rig;
        const int wheel = rig.devices().plugWheel();
        quorvex::QuorvexController& c = rig.controller();
        QVERIFY(c.connectSerial(rig.transmitter().portName(), 115200));
        rig.devices().setRawAxis(wheel, 4, 0.0); // the combined axis rests at its centre
        QVERIFY(c.connectWheelBase(rig.deviceIndex(wheel)));
        c.wheelBase()->setAxisMapping(
            *quorvex::InputDevice::axisPreset(QStringLiteral("Logitech (PS3/PS4)")));
        Guide g(&c);
        g.click("nextButton");
        g.click("powerCheck");
        g.click("nextButton");
        g.click("nextButton");
        QCOMPARE(g.page(), int(OnboardingWizard::ControlsPage));
        QVERIFY(g.nextEnabledSoon(true));
        QVERIFY(!c.isPedalsConnected());
        QTRY_COMPARE(g.text("pedalsStatus"), QStringLiteral("In wheel base"));
    }

    void bars_data()
    {
        QTest::addColumn<QString>("bar");
        QTest::addColumn<double>("reading"); // the axis as the controller reads it, -1..1
        QTest::addColumn<int>("shown");
        QTest::newRow("full left lock") << QStringLiteral("steeringBar") << -1.0 << -1000;
        QTest::newRow("centred") << QStringLiteral("steeringBar") << 0.0 << 0;
        QTest::newRow("full right lock") << QStringLiteral("steeringBar") << 1.0 << 1000;
        QTest::newRow("throttle released") << QStringLiteral("throttleBar") << -1.0 << 0;
        QTest::newRow("brake half way") << QStringLiteral("brakeBar") << 0.0 << 500;
        QTest::newRow("clutch floored") << QStringLiteral("clutchBar") << 1.0 << 1000;
    }

    // Bars follow the virtual controllers through their axis mappings: the
    // steering bar spans both directions, a pedal bar its travel.
    void bars()
    {
        QFETCH(QString, bar);
        QFETCH(double, reading);
        QFETCH(int, shown);
        ControllerRig rig;
        const int wheel = rig.devices().plugWheel();
        const int pedals = rig.devices().plugPedals();
        quorvex::QuorvexController& c = rig.controller();
        QVERIFY(c.connectWheelBase(rig.deviceIndex(wheel)));
        QVERIFY(c.connectPedals(rig.deviceIndex(pedals)));
        Guide g(&c);
        auto* progress = g.get<QProgressBar>(qPrintable(bar));

        const QStringList bars = {"steeringBar", "throttleBar", "brakeBar", "clutchBar"};
        const int logical = int(bars.indexOf(bar));
        const bool steering = logical == 0;
        QCOMPARE(progress->minimum(), steering ? -1000 : 0);
        const quorvex::AxisMapping mapping = (steering ? c.wheelBase() : c.pedals())->axisMapping();
        const auto set = [&](double value) {
            rig.devices().setRawAxis(steering ? wheel : pedals, mapping.map[size_t(logical)],
                mapping.inverted[size_t(logical)] ? -value : value);
        };
        if (!steering) {
            // A pedal reads as released until it first leaves the centre.
            set(1.0);
            QVERIFY(QTest::qWaitFor([&] { return progress->value() == 1000; }));
        }
        set(reading);
        QVERIFY2(QTest::qWaitFor([&] { return progress->value() == shown; }),
            qPrintable(QString::number(progress->value())));
    }

    // Refresh keeps the chosen port while it is listed; a port that goes
    // leaves the list on Choose; with none listed the list says so and is off.
    void portList()
    {
        ControllerRig rig;
        Guide g(&rig.controller());
        auto* combo = g.get<QComboBox>("portCombo");
        const QString receiverPort = rig.receiver().portName();
        QCOMPARE(combo->count(), 3);
        // The first USB port is picked for the user (the simulators are listed as USB).
        QCOMPARE(combo->currentData().toString(), rig.transmitter().portName());
        QVERIFY(g.choose("portCombo", receiverPort));
        g.click("refreshPortsButton");
        QCOMPARE(combo->currentData().toString(), receiverPort);
        QCOMPARE(combo->currentText(), receiverPort); // no description: the name alone

        rig.receiver().hangUp();
        g.click("refreshPortsButton");
        QCOMPARE(combo->count(), 2);
        QCOMPARE(combo->currentData().toString(), QString());
        rig.transmitter().hangUp();
        g.click("refreshPortsButton");
        QCOMPARE(combo->count(), 1);
        QCOMPARE(combo->currentText(), QStringLiteral("(no USB ports found)"));
        QVERIFY(!combo->isEnabled());
        ModalBoxes boxes;
        g.click("connectTransmitterButton");
        QCOMPARE(boxes.count(), 0);
        QCOMPARE(
            g.text("transmitterStatus"), QStringLiteral("Choose the port your transmitter is on first."));
    }

    // A port that is not a USB device is marked in the list, and open it
    // is not called connected: the transmitter is a USB device.
    void portThatIsNotUsb()
    {
        ControllerRig rig;
        const QString port = rig.transmitter().portName();
        quorvex::QuorvexSerialPort::setPortLister([port] {
            quorvex::SerialPortEntry entry;
            entry.portName = port;
            return QList<quorvex::SerialPortEntry> {entry};
        });
        Guide g(&rig.controller());
        auto* combo = g.get<QComboBox>("portCombo");
        QCOMPARE(combo->currentData().toString(), QString());
        QCOMPARE(combo->itemText(1), QStringLiteral("%1 (not USB)").arg(port));
        QVERIFY(g.choose("portCombo", port));
        g.click("connectTransmitterButton");
        QVERIFY(rig.controller().isSerialConnected());
        QTRY_COMPARE(g.text("transmitterStatus"),
            QStringLiteral("%1 is open, but it is not a USB port: the ZEL Transmitter connects over USB.")
                .arg(port));
    }

    // Only a port the system reports as USB is chosen for the user, the
    // remembered one first; a legacy serial port never is.
    void portPreselection_data()
    {
        QTest::addColumn<QStringList>("ports"); // name, with ":usb" for a vendor id
        QTest::addColumn<QString>("remembered");
        QTest::addColumn<QString>("chosen"); // empty: Choose
        QTest::newRow("a legacy port alone") << QStringList {"ttyS0"} << QString() << QString();
        QTest::newRow("a remembered legacy port")
            << QStringList {"ttyS0", "ttyS1"} << QStringLiteral("ttyS1") << QString();
        QTest::newRow("the USB port beside a legacy one")
            << QStringList {"ttyS0", "ttyACM0:usb"} << QString() << QStringLiteral("ttyACM0");
        QTest::newRow("the remembered USB port first") << QStringList {"ttyACM0:usb",
            "ttyACM1:usb"} << QStringLiteral("ttyACM1") << QStringLiteral("ttyACM1");
        QTest::newRow("a remembered port not listed")
            << QStringList {"ttyS0", "ttyACM0:usb"} << QStringLiteral("ttyACM5") << QStringLiteral("ttyACM0");
    }

    void portPreselection()
    {
        QFETCH(QStringList, ports);
        QFETCH(QString, remembered);
        QFETCH(QString, chosen);
        ControllerRig rig;
        if (!remembered.isEmpty())
            rig.profiles().setBridgeConnection(remembered, 115200);
        quorvex::QuorvexSerialPort::setPortLister([ports] {
            QList<quorvex::SerialPortEntry> list;
            for (const QString& port : ports) {
                quorvex::SerialPortEntry entry;
                entry.portName = port.section(QLatin1Char(':'), 0, 0);
                entry.vendorId = port.endsWith(QLatin1String(":usb")) ? 0x2E8A : 0;
                list.append(entry);
            }
            return list;
        });
        Guide g(&rig.controller());
        auto* combo = g.get<QComboBox>("portCombo");
        QCOMPARE(combo->count(), int(ports.size()) + 1);
        QCOMPARE(combo->currentData().toString(), chosen);
        if (chosen.isEmpty())
            QCOMPARE(combo->currentText(), QStringLiteral("Choose ZEL Transmitter"));
    }

    void connectFailures_data()
    {
        QTest::addColumn<QString>("card");
        QTest::addColumn<QString>("message");
        QTest::newRow("wheel") << QStringLiteral("wheel")
                               << QStringLiteral(
                                      "Couldn't open the selected wheel. Try refreshing or picking a "
                                      "different device.");
        QTest::newRow("pedals") << QStringLiteral("pedals")
                                << QStringLiteral("Couldn't open the selected pedals.");
        QTest::newRow("shifter") << QStringLiteral("shifter")
                                 << QStringLiteral("Couldn't open the selected shifter.");
        QTest::newRow("transmitter") << QString()
                                     << QStringLiteral(
                                            "Couldn't open %1. Check that the transmitter is plugged in "
                                            "and on.");
    }

    // A controller or port that went away after the list was read: the card
    // says so (the window's box gives the reason; the guide adds none), and
    // the page stays as it was. An empty device list offers nothing to
    // connect.
    void connectFailures()
    {
        QFETCH(QString, card);
        QFETCH(QString, message);
        ControllerRig rig;
        const int device = rig.devices().plugWheel(QStringLiteral("Gone Device"));
        Guide g(&rig.controller());
        ModalBoxes boxes;
        if (card.isEmpty()) {
            const QString port = rig.transmitter().portName();
            QVERIFY(g.choose("portCombo", port));
            rig.transmitter().hangUp();
            g.click("connectTransmitterButton");
            message = message.arg(port);
        } else {
            QVERIFY(g.choose(qPrintable(card + QStringLiteral("Combo")), QStringLiteral("Gone Device")));
            rig.devices().unplug(device);
            g.click(qPrintable(card + QStringLiteral("Button")));
        }
        QCOMPARE(boxes.count(), 0);
        const char* status = card.isEmpty() ? "transmitterStatus" : nullptr;
        const QByteArray statusName = (card + QStringLiteral("Status")).toLatin1();
        QCOMPARE(g.text(status ? status : statusName.constData()), message);

        if (!card.isEmpty()) {
            g.click("refreshDevicesButton");
            auto* combo = g.get<QComboBox>(qPrintable(card + QStringLiteral("Combo")));
            QCOMPARE(combo->currentText(), QStringLiteral("(no input devices found)"));
            QVERIFY(!combo->isEnabled());
            g.click(qPrintable(card + QStringLiteral("Button")));
            QCOMPARE(boxes.count(), 0);
            QCOMPARE(g.text(statusName.constData()), QStringLiteral("Choose a device first."));
        }
    }

    // A card connects the device its entry names, wherever that device sits
    // in the list now: a gamepad or another controller listed before it and
    // unplugged since (the list not refreshed) opens nothing else. A device
    // that has gone is refused, the card says so, and nothing is opened or
    // recorded.
    void cardConnectsTheDeviceItNames_data()
    {
        QTest::addColumn<QString>("card");
        QTest::addColumn<QString>("unplugged");
        QTest::newRow("wheel, a gamepad before it unplugged")
            << QStringLiteral("wheel") << QStringLiteral("Gamepad");
        QTest::newRow("pedals, the wheel before them unplugged")
            << QStringLiteral("pedals") << QStringLiteral("Virtual Wheel");
        QTest::newRow("shifter, the pedals before it unplugged")
            << QStringLiteral("shifter") << QStringLiteral("Virtual Pedals");
        QTest::newRow("pedals, unplugged themselves")
            << QStringLiteral("pedals") << QStringLiteral("Virtual Pedals");
    }

    void cardConnectsTheDeviceItNames()
    {
        QFETCH(QString, card);
        QFETCH(QString, unplugged);
        const QString device = QStringLiteral("Virtual ") + card.at(0).toUpper() + card.mid(1);

        ControllerRig rig;
        QMap<QString, int> plugged;
        plugged[QStringLiteral("Gamepad")] = rig.devices().plugJoystick(QStringLiteral("Gamepad"));
        plugged[QStringLiteral("Virtual Wheel")] = rig.devices().plugWheel();
        plugged[QStringLiteral("Virtual Pedals")] = rig.devices().plugPedals();
        plugged[QStringLiteral("Virtual Shifter")] = rig.devices().plugShifter();
        quorvex::QuorvexController& c = rig.controller();
        // The pedals' own record in the profile: brake and clutch unmapped.
        QVERIFY(c.connectPedals(rig.deviceIndex(plugged[QStringLiteral("Virtual Pedals")])));
        quorvex::AxisMapping pedals = c.pedals()->axisMapping();
        pedals.map[2] = -1;
        pedals.map[3] = -1;
        QVERIFY(c.setPedalsAxisMapping(pedals));
        c.disconnectPedals();
        const quorvex::DeviceConnections before = rig.savedProfile().deviceConnections;

        Guide g(&c);
        const QByteArray combo = (card + QStringLiteral("Combo")).toLatin1();
        QVERIFY(g.choose(combo.constData(), device));
        rig.devices().unplug(plugged[unplugged]);
        g.click((card + QStringLiteral("Button")).toLatin1().constData());

        const bool gone = device == unplugged;
        const QString opened = card == QLatin1String("wheel")
            ? (c.isWheelBaseConnected() ? c.wheelBaseName() : QString())
            : card == QLatin1String("pedals") ? (c.isPedalsConnected() ? c.pedalsName() : QString())
                                              : (c.isShifterConnected() ? c.shifterName() : QString());
        QCOMPARE(opened, gone ? QString() : device);
        QCOMPARE(int(c.isWheelBaseConnected()) + int(c.isPedalsConnected()) + int(c.isShifterConnected()),
            gone ? 0 : 1);
        QCOMPARE(rig.savedProfile().deviceConnections.pedals, before.pedals);
        if (gone)
            QCOMPARE(g.text((card + QStringLiteral("Status")).toLatin1().constData()),
                QStringLiteral("Couldn't open the selected pedals."));
    }

    // By the keyboard alone: each step starts on what it is about, Enter
    // goes on once the step allows, a connect goes on to what is still
    // needed, and the focus never lands on the close button by itself
    // (where the next Enter would end the guide).
    void keyboardWalk()
    {
        ControllerRig rig;
        rig.receiver().hangUp(); // the transmitter is the one USB port
        rig.devices().plugWheel();
        rig.devices().plugPedals();
        Guide g(&rig.controller());
        g.wizard.show();
        QVERIFY(QTest::qWaitForWindowActive(&g.wizard));
        QWidget* close = g.get("veltDialogClose");
        QStringList problems;
        const auto press = [&](Qt::Key key, const char* expected) {
            QTest::keyClick(QApplication::focusWidget(), key);
            QWidget* now = QApplication::focusWidget();
            const QString where = QStringLiteral("step %1: ").arg(g.page() + 1);
            if (now == close)
                problems.append(where + QStringLiteral("focus on the close button"));
            else if (now != g.get(expected))
                problems.append(where
                    + QStringLiteral("focus on %1, not %2")
                          .arg(now ? now->objectName() : QStringLiteral("nothing"), QLatin1String(expected)));
        };
        const auto chooseByKeys = [&](const char* combo, const QString& device) {
            auto* chooser = g.get<QComboBox>(combo);
            for (int i = 0; i < chooser->count() && !chooser->currentText().startsWith(device); ++i)
                QTest::keyClick(chooser, Qt::Key_Down);
            return chooser->currentText().startsWith(device);
        };

        QCOMPARE(QApplication::focusWidget(), g.next());
        press(Qt::Key_Return, "powerCheck");
        press(Qt::Key_Space, "powerCheck");
        QVERIFY(g.next()->isEnabled());
        press(Qt::Key_Return, "connectTransmitterButton");
        press(Qt::Key_Space, "nextButton");
        QVERIFY(rig.controller().isSerialConnected());
        press(Qt::Key_Return, "wheelCombo");
        QVERIFY(chooseByKeys("wheelCombo", QStringLiteral("Virtual Wheel")));
        press(Qt::Key_Tab, "wheelButton");
        press(Qt::Key_Space, "pedalsCombo");
        QVERIFY(chooseByKeys("pedalsCombo", QStringLiteral("Virtual Pedals")));
        press(Qt::Key_Tab, "pedalsButton");
        press(Qt::Key_Space, "nextButton");
        press(Qt::Key_Return, "nextButton");
        press(Qt::Key_Return, "nextButton");
        press(Qt::Key_Return, "nextButton");
        QCOMPARE(g.page(), int(OnboardingWizard::ReadyPage));
        QCOMPARE(g.next()->text(), QStringLiteral("Start Transmission"));
        // A device lost while Next has the focus: Next turns off, and the
        // focus goes back to what the step needs, not on to the close.
        rig.controller().disconnectPedals();
        QTRY_VERIFY(!g.next()->isEnabled());
        QCOMPARE(QApplication::focusWidget(), g.get("backButton"));
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(u'\n')));
        QVERIFY(g.wizard.isVisible());
    }

    void startRequest_data()
    {
        QTest::addColumn<bool>("dropWheel"); // the wheel goes before the last step
        QTest::addColumn<bool>("running");
        QTest::newRow("start button ready") << false << true;
        QTest::newRow("start button locked") << true << false;
    }

    // From the Setup guide row to a running transmission: the last page's
    // start goes through the window's start button and its pedal check;
    // with that button locked the page says why and Start waits.
    void startRequest()
    {
        QFETCH(bool, dropWheel);
        QFETCH(bool, running);
        velt::test::CarWindow w(true, true, false);
        QVERIFY(w.connectAll());
        velt::test::PedalCheckAnswer check(true);

        bool reachedEnd = false;
        QString lockText;
        QTimer driver;
        connect(&driver, &QTimer::timeout, this, [&] {
            auto* guide = qobject_cast<OnboardingWizard*>(QApplication::activeModalWidget());
            if (!guide)
                return;
            auto* next = guide->findChild<QPushButton*>(QStringLiteral("nextButton"));
            auto* power = guide->findChild<QCheckBox*>(QStringLiteral("powerCheck"));
            if (!power->isChecked())
                power->setChecked(true);
            if (guide->currentPage() == OnboardingWizard::ReadyPage) {
                if (dropWheel && w.controller->isWheelBaseConnected()) {
                    w.controller->disconnectWheelBase();
                    return;
                }
                // The guide sees the loss on its own tick; until then its
                // Start is still the one for a ready car.
                if (dropWheel && next->isEnabled())
                    return;
                driver.stop();
                reachedEnd = true;
                if (!next->isEnabled()) {
                    lockText = guide->findChild<QLabel*>(QStringLiteral("readyStatus"))->text();
                    guide->reject();
                    return;
                }
            }
            if (next->isEnabled())
                next->click();
        });
        driver.start(10);
        w.click(QStringLiteral("setupGuideRow"));
        QVERIFY(reachedEnd);
        QCOMPARE(check.seen(), running ? 1 : 0);
        QCOMPARE(lockText,
            running
                ? QString()
                : QStringLiteral("Start is locked: connect the transmitter, the wheel base and the pedals "
                                 "first (go Back)."));
        QCOMPARE(w.controller->isRunning(), running);
        if (running)
            QVERIFY(QTest::qWaitFor([&] { return !w.rig.transmitter().rcFrames().isEmpty(); }));
    }
};

VELT_TEST_MAIN(TestOnboardingWizard)
#include "tst_onboardingwizard.moc"

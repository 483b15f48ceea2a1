// A connected device row names the device in use and its chooser is locked
// until the device is disconnected: on the RC-car page's four rows, on the
// helicopter page's three control rows and its transmitter chooser, and on
// the setup guide's four choosers.

#include "support/testmain.h"

#include "app/onboardingwizard.h"
#include "carwindow.h"
#include "heli/helicoptersetupwidget.h"
#include "veltui/devicerow.h"

#include <QApplication>
#include <QComboBox>
#include <QSettings>

#include <functional>
#include <memory>

using quorvex::QuorvexController;
using velt::test::CarWindow;

namespace {

enum class Row {
    Transmitter,
    WheelBase,
    Pedals,
    Shifter,
    HeliJoystick,
    HeliThrottle,
    HeliPedals,
    HeliTransmitter,
};

bool onHelicopterPage(Row row)
{
    return row >= Row::HeliJoystick;
}

// The guide's choosers of the car page's four rows.
QComboBox* guideChooser(quorvex::OnboardingWizard& guide, Row row)
{
    const char* name = row == Row::Transmitter ? "portCombo"
        : row == Row::WheelBase                ? "wheelCombo"
        : row == Row::Pedals                   ? "pedalsCombo"
                                               : "shifterCombo";
    return guide.findChild<QComboBox*>(QLatin1String(name));
}

// The heli page's rows carry no chooser names of their own.
QComboBox* heliChooser(CarWindow& w, Row row)
{
    auto* page = w.window->findChild<quorvex::HelicopterSetupWidget*>();
    if (row == Row::HeliTransmitter)
        return page->findChild<QComboBox*>(QStringLiteral("portCombo"));
    const char* rowName = row == Row::HeliJoystick ? "joystickRow"
        : row == Row::HeliThrottle                 ? "throttleRow"
                                                   : "pedalsRow";
    return page->findChild<velt::DeviceRow*>(QLatin1String(rowName))->devices;
}

QComboBox* chooser(CarWindow& w, Row row)
{
    switch (row) {
    case Row::Transmitter:
        return w.get<QComboBox>(QStringLiteral("transmitterCombo"));
    case Row::WheelBase:
        return w.get<QComboBox>(QStringLiteral("wheelBaseCombo"));
    case Row::Pedals:
        return w.get<QComboBox>(QStringLiteral("pedalsCombo"));
    case Row::Shifter:
        return w.get<QComboBox>(QStringLiteral("shifterCombo"));
    default:
        return heliChooser(w, row);
    }
}

// What the row's chooser must name while connected: the port the
// controller holds, or the start of the device's entry.
QString inUse(CarWindow& w, Row row)
{
    QuorvexController* c = w.controller;
    switch (row) {
    case Row::Transmitter:
    case Row::HeliTransmitter:
        return c->serialPortName();
    case Row::WheelBase:
        return c->wheelBaseName();
    case Row::Pedals:
        return c->pedalsName();
    case Row::Shifter:
        return c->shifterName();
    case Row::HeliJoystick:
        return c->heliJoystickName();
    case Row::HeliThrottle:
        return c->heliThrottleName();
    case Row::HeliPedals:
        return c->heliPedalsName();
    }
    return {};
}

bool names(QComboBox* combo, Row row, const QString& device)
{
    if (row == Row::Transmitter || row == Row::HeliTransmitter)
        return combo->currentData().toString() == device;
    return !device.isEmpty() && combo->currentText().startsWith(device);
}

} // namespace

class TestDeviceRowLock : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { QSettings().setValue(QStringLiteral("ui/reduceMotion"), true); }

    // The row's chooser shows another device when the controller opens one
    // (as the API, the setup guide or the auto-connect do): the row names
    // the device in use, a click on its chooser opens nothing and the keys
    // change nothing; after a disconnect the chooser is free again.
    void connectedRowIsLocked_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<bool>("inGuide"); // the setup guide's chooser of the row
        QTest::addColumn<QString>("shownBefore"); // a stale pick in the chooser
        QTest::newRow("car: transmitter") << int(Row::Transmitter) << false << "receiver";
        QTest::newRow("car: wheel base") << int(Row::WheelBase) << false << "Virtual Shifter";
        QTest::newRow("car: pedals") << int(Row::Pedals) << false << "Virtual Wheel";
        QTest::newRow("car: shifter") << int(Row::Shifter) << false << "Virtual Pedals";
        QTest::newRow("heli: joystick") << int(Row::HeliJoystick) << false << "Virtual Pedals";
        QTest::newRow("heli: throttle") << int(Row::HeliThrottle) << false << "Virtual Joystick";
        QTest::newRow("heli: pedals") << int(Row::HeliPedals) << false << "Virtual Joystick";
        QTest::newRow("heli: transmitter") << int(Row::HeliTransmitter) << false << "receiver";
        QTest::newRow("guide: transmitter") << int(Row::Transmitter) << true << "receiver";
        QTest::newRow("guide: wheel base") << int(Row::WheelBase) << true << "Virtual Shifter";
        QTest::newRow("guide: pedals") << int(Row::Pedals) << true << "Virtual Wheel";
        QTest::newRow("guide: shifter") << int(Row::Shifter) << true << "Virtual Pedals";
    }

    void connectedRowIsLocked()
    {
        QFETCH(int, row);
        QFETCH(bool, inGuide);
        QFETCH(QString, shownBefore);
        const Row r = Row(row);
        CarWindow w;
        const int joystick = w.rig.devices().plugJoystick();
        w.window->resize(1440, 900);
        w.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.window.get()));
        if (onHelicopterPage(r)) {
            w.window->findChild<quorvex::HelicopterSetupWidget*>()->refreshAll();
            w.window->showPage(MainWindow::HelicopterPage);
        }
        std::unique_ptr<quorvex::OnboardingWizard> guide;
        if (inGuide) {
            guide = std::make_unique<quorvex::OnboardingWizard>(w.controller, w.window.get());
            guide->show();
            QVERIFY(QTest::qWaitForWindowExposed(guide.get()));
        }
        QComboBox* combo = guide ? guideChooser(*guide, r) : chooser(w, r);
        QVERIFY(combo->isEnabled());
        if (shownBefore == QLatin1String("receiver"))
            shownBefore = w.rig.receiver().portName();
        QVERIFY(CarWindow::choose(combo, shownBefore));

        // Opened by the controller, not by the row.
        QuorvexController* c = w.controller;
        const int index[] = {w.rig.deviceIndex(w.wheel), w.rig.deviceIndex(w.pedals),
            w.rig.deviceIndex(w.shifter), w.rig.deviceIndex(joystick)};
        std::function<bool()> connected;
        switch (r) {
        case Row::Transmitter:
        case Row::HeliTransmitter:
            QVERIFY(c->connectSerial(w.rig.transmitter().portName(), 115200));
            connected = [c] { return c->isSerialConnected(); };
            break;
        case Row::WheelBase:
            QVERIFY(c->connectWheelBase(index[0]));
            connected = [c] { return c->isWheelBaseConnected(); };
            break;
        case Row::Pedals:
            QVERIFY(c->connectPedals(index[1]));
            connected = [c] { return c->isPedalsConnected(); };
            break;
        case Row::Shifter:
            QVERIFY(c->connectShifter(index[2]));
            connected = [c] { return c->isShifterConnected(); };
            break;
        case Row::HeliJoystick:
            QVERIFY(c->connectHeliJoystick(index[3]));
            connected = [c] { return c->isHeliJoystickConnected(); };
            break;
        case Row::HeliThrottle:
            QVERIFY(c->connectHeliThrottle(index[1]));
            connected = [c] { return c->isHeliThrottleConnected(); };
            break;
        case Row::HeliPedals:
            QVERIFY(c->connectHeliPedals(index[1]));
            connected = [c] { return c->isHeliPedalsConnected(); };
            break;
        }
        const QString device = inUse(w, r);
        QVERIFY(!device.isEmpty());
        // The guide reads the controller on its tick.
        QTRY_VERIFY2(names(combo, r, device), qPrintable(combo->currentText()));
        QTRY_VERIFY(!combo->isEnabled());

        // A click and the keys: no list opens, nothing else is chosen.
        const QString shown = combo->currentText();
        QTest::mouseClick(combo, Qt::LeftButton);
        QTest::qWait(50);
        QVERIFY(!QApplication::activePopupWidget());
        QTest::keyClick(combo, Qt::Key_Down);
        QTest::keyClick(combo, Qt::Key_Up);
        QCOMPARE(combo->currentText(), shown);
        QVERIFY(connected());
        QCOMPARE(inUse(w, r), device);

        // Free again once the device is let go.
        switch (r) {
        case Row::Transmitter:
        case Row::HeliTransmitter:
            c->disconnectSerial();
            break;
        case Row::WheelBase:
            c->disconnectWheelBase();
            break;
        case Row::Pedals:
            c->disconnectPedals();
            break;
        case Row::Shifter:
            c->disconnectShifter();
            break;
        case Row::HeliJoystick:
            c->disconnectHeliJoystick();
            break;
        case Row::HeliThrottle:
            c->disconnectHeliThrottle();
            break;
        case Row::HeliPedals:
            c->disconnectHeliPedals();
            break;
        }
        QVERIFY(!connected());
        QTRY_VERIFY(combo->isEnabled());
    }

    // Connected through its own row, the row keeps naming the device while
    // transmitting: a click on a car row's chooser changes nothing, and
    // Start goes to the port the row names.
    void rowsStayLockedWhileTransmitting()
    {
        CarWindow w;
        w.window->resize(1440, 900);
        w.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.window.get()));
        QVERIFY(w.connectAll());
        w.controller->start();
        QVERIFY(w.controller->isRunning());
        for (const char* name : {"transmitterCombo", "wheelBaseCombo", "pedalsCombo", "shifterCombo"}) {
            auto* combo = w.get<QComboBox>(QLatin1String(name));
            const QString shown = combo->currentText();
            QVERIFY2(!combo->isEnabled(), name);
            QTest::mouseClick(combo, Qt::LeftButton);
            QVERIFY2(!QApplication::activePopupWidget(), name);
            QCOMPARE(combo->currentText(), shown);
        }
        QCOMPARE(w.get<QComboBox>(QStringLiteral("transmitterCombo"))->currentData().toString(),
            w.controller->serialPortName());
        QVERIFY(w.get<QComboBox>(QStringLiteral("wheelBaseCombo"))
                    ->currentText()
                    .startsWith(w.controller->wheelBaseName()));
    }
};

VELT_TEST_MAIN(TestDeviceRowLock)
#include "tst_devicerowlock.moc"

#include "support/testmain.h"

#include "app/mainwindow.h"
#include "app/restarter.h"
#include "app/windowtiming.h"
#include "controller/quorvexcontroller.h"
#include "link/quorvexserialport.h"
#include "profiles/profilemanager.h"
#include "support/builtinpedals.h"
#include "support/controllerrig.h"
#include "support/modalanswer.h"
#include "support/refusingdisk.h"
#include "support/transmitterwire.h"
#include "veltui/messagebox.h"
#include "veltui/navbutton.h"
#include "veltui/pageheader.h"
#include "veltui/pagestack.h"
#include "veltui/pill.h"
#include "veltui/sidebar.h"
#include "veltui/theme.h"
#include "veltui/titlebar.h"
#include "veltui/toast.h"

#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSettings>

#include <cerrno>
#include <memory>

using quorvex::QuorvexController;
using velt::test::ControllerRig;
using velt::test::ModalAnswer;

namespace {

// The window as a test sees it: the widgets it reads by type or name.
struct WindowProbe {
    explicit WindowProbe(MainWindow& w)
        : window(w),
          controller(w.findChild<QuorvexController*>()),
          header(w.findChild<velt::PageHeader*>()),
          sidebar(w.findChild<velt::Sidebar*>()),
          stack(w.findChild<velt::PageStack*>(QStringLiteral("contentStack")))
    {
    }

    velt::Pill* pill(const char* name) const { return window.findChild<velt::Pill*>(QLatin1String(name)); }
    // The header pills shown, by name, in a fixed order.
    QStringList visiblePills() const
    {
        QStringList names;
        for (const char* name : {"transmitterPill", "webPill", "profilePill", "controllerPill"}) {
            if (!pill(name)->isHidden())
                names.append(QLatin1String(name));
        }
        return names;
    }
    // The back link's text after its arrow; empty while it is hidden.
    QString backText() const
    {
        QPushButton* back = header->backButton();
        return back->isHidden() ? QString() : back->text().remove(QChar(0x2190)).trimmed();
    }
    QTimer* autoConnectTimer() const { return window.findChild<QTimer*>(QStringLiteral("autoConnectTimer")); }

    MainWindow& window;
    QuorvexController* controller;
    velt::PageHeader* header;
    velt::Sidebar* sidebar;
    velt::PageStack* stack;
};

// A wheel and pedals plugged in, so that the window's controller can
// transmit to the rig's transmitter.
struct Car {
    explicit Car(ControllerRig& r) : rig(r), wheel(r.devices().plugWheel()), pedals(r.devices().plugPedals())
    {
    }
    bool connect(QuorvexController& c) const
    {
        return c.connectSerial(rig.transmitter().portName(), 115200)
            && c.connectWheelBase(rig.deviceIndex(wheel)) && c.connectPedals(rig.deviceIndex(pedals));
    }
    // Connected, the pedals read at rest.
    bool readyToStart(QuorvexController& c) const
    {
        QSignalSpy monitor(&c, &QuorvexController::inputChanged);
        return connect(c) && QTest::qWaitFor([&] { return monitor.count() >= 2; });
    }
    bool startTransmission(QuorvexController& c) const
    {
        if (!readyToStart(c))
            return false;
        c.start();
        return c.isRunning();
    }

    ControllerRig& rig;
    int wheel;
    int pedals;
};

// What the profile remembers of a car when the program starts: the
// transmitter, a wheel that drives with its own pedals and a shifter, with
// the automatic start on or off. The controller that connected them is gone,
// as after the end of the program.
struct RememberedCar {
    RememberedCar(ControllerRig& rig, bool autoStart)
        : wheel(rig.devices().plugJoystick(QStringLiteral("Virtual Wheel With Pedals"))),
          shifter(rig.devices().plugShifter())
    {
        QuorvexController& c = rig.controller();
        ok = rig.connectTransmitter() && c.connectWheelBase(rig.deviceIndex(wheel))
            && c.setWheelBaseAxisMapping(velt::test::builtInPedalsMapping())
            && c.connectShifter(rig.deviceIndex(shifter)) && c.setAutoStartEnabled(autoStart);
        rig.destroyController();
    }

    int wheel;
    int shifter;
    bool ok = false;
};

} // namespace

class TestMainWindow : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        quorvex::WindowTiming t;
        t.autoConnectRetryMs = 10;
        quorvex::WindowTiming::setCurrent(t);
        quorvex::Restarter::cancel();
        QSettings().remove(QStringLiteral("ui/theme"));
    }
    void cleanup()
    {
        quorvex::WindowTiming::reset();
        quorvex::Restarter::cancel();
    }

    void startsOnTheDashboard()
    {
        ControllerRig rig;
        MainWindow window;
        WindowProbe w(window);

        QVERIFY(w.controller);
        QVERIFY(window.windowFlags() & Qt::FramelessWindowHint);
        QCOMPARE(window.minimumSize(), QSize(1000, 680));
        // 1440 x 900 where the screen has room, never below the minimum.
        const QSize room = QGuiApplication::primaryScreen()->availableGeometry().size();
        QCOMPARE(window.size(), QSize(1440, 900).boundedTo(room).expandedTo(QSize(1000, 680)));
        QCOMPARE(window.windowTitle(), QStringLiteral("Drovane Velt"));
        QCOMPARE(w.stack->count(), int(MainWindow::PageCount));
        QCOMPARE(window.currentPageIndex(), int(MainWindow::DashboardPage));
        QCOMPARE(w.stack->currentIndex(), 0);
        QCOMPARE(w.header->title(), QStringLiteral("Dashboard"));
        QCOMPARE(w.backText(), QString());
        QCOMPARE(w.sidebar->currentIndex(), 0);
        QCOMPARE(w.visiblePills(), QStringList());
        // Nothing remembered: nothing to retry.
        QVERIFY(!w.autoConnectTimer());
    }

    void pageLooks_data()
    {
        QTest::addColumn<int>("page");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("back");
        QTest::addColumn<int>("sidebarItem");
        QTest::addColumn<QStringList>("pills");

        const QStringList vehiclePills = {"transmitterPill", "webPill", "profilePill"};
        QTest::newRow("dashboard") << 0 << "Dashboard"
                                   << "" << 0 << QStringList();
        QTest::newRow("rc car") << 1 << "RC Car"
                                << "Quorvex" << 2 << vehiclePills;
        QTest::newRow("info") << 2 << "Info"
                              << "" << -1 << QStringList();
        QTest::newRow("vehicle chooser") << 3 << "Quorvex"
                                         << "" << 2 << QStringList({"transmitterPill", "webPill"});
        QTest::newRow("helicopter") << 4 << "RC Helicopter"
                                    << "Quorvex" << 2 << vehiclePills;
        QTest::newRow("motion chooser") << 5 << "ZEL Motion System"
                                        << "" << 1 << QStringList({"controllerPill"});
        // The motion platform's degrees of freedom: five until one is chosen.
        QTest::newRow("motion panel") << 6 << "5DOF ZEL Motion System"
                                      << "Motion System" << 1 << QStringList({"controllerPill"});
    }

    void pageLooks()
    {
        QFETCH(int, page);
        QFETCH(QString, title);
        QFETCH(QString, back);
        QFETCH(int, sidebarItem);
        QFETCH(QStringList, pills);

        ControllerRig rig;
        MainWindow window;
        WindowProbe w(window);
        // From a page that shows every kind of pill and a back link.
        window.showPage(
            MainWindow::HelicopterPage == page ? MainWindow::MotionPanelPage : MainWindow::HelicopterPage);
        window.showPage(page);
        QCOMPARE(window.currentPageIndex(), page);
        QCOMPARE(w.stack->currentIndex(), page);
        QCOMPARE(w.header->title(), title);
        QCOMPARE(w.backText(), back);
        QCOMPARE(w.sidebar->currentIndex(), sidebarItem);
        QCOMPARE(w.visiblePills(), pills);
    }

    void navigation()
    {
        ControllerRig rig;
        MainWindow window;
        WindowProbe w(window);
        const QList<velt::NavButton*>& items = w.sidebar->items();
        QCOMPARE(items.size(), 3);

        items[1]->click();
        QCOMPARE(window.currentPageIndex(), int(MainWindow::MotionChooserPage));
        items[2]->click();
        QCOMPARE(window.currentPageIndex(), int(MainWindow::VehicleChooserPage));
        w.sidebar->infoItem()->click();
        QCOMPARE(window.currentPageIndex(), int(MainWindow::InfoPage));
        QCOMPARE(w.sidebar->currentIndex(), -1);
        items[0]->click();
        QCOMPARE(window.currentPageIndex(), int(MainWindow::DashboardPage));

        // Back leads to the chooser the page belongs to.
        const QList<QPair<int, int>> backs = {{MainWindow::CarPage, MainWindow::VehicleChooserPage},
            {MainWindow::HelicopterPage, MainWindow::VehicleChooserPage},
            {MainWindow::MotionPanelPage, MainWindow::MotionChooserPage}};
        for (const auto& [from, to] : backs) {
            window.showPage(from);
            w.header->backButton()->click();
            QCOMPARE(window.currentPageIndex(), to);
        }

        // An index outside the stack changes nothing.
        window.showPage(MainWindow::PageCount);
        window.showPage(-1);
        QCOMPARE(window.currentPageIndex(), int(MainWindow::MotionChooserPage));
    }

    void maximizeButtonFollowsTheWindow()
    {
        ControllerRig rig;
        MainWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto* titleBar = window.findChild<velt::TitleBar*>();
        const QList<QAbstractButton*> buttons = titleBar->findChildren<QAbstractButton*>();
        QCOMPARE(buttons.size(), 3);

        Q_EMIT titleBar->maximizeRequested();
        QTRY_VERIFY(window.isMaximized());
        QCOMPARE(buttons[1]->toolTip(), QStringLiteral("Restore"));
        Q_EMIT titleBar->maximizeRequested();
        QTRY_VERIFY(!window.isMaximized());
        QCOMPARE(buttons[1]->toolTip(), QStringLiteral("Maximize"));
    }

    void pitLimiterBand()
    {
        ControllerRig rig;
        MainWindow window;
        window.resize(1200, 700);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        WindowProbe w(window);
        auto* band = window.findChild<QLabel*>(QStringLiteral("pitLimiterOverlay"));
        QVERIFY(band);
        QVERIFY(band->isHidden());

        quorvex::AxisSettings s = w.controller->axisSettings();
        s.pitLimiterEnabled = true;
        w.controller->setAxisSettings(s);
        QTRY_VERIFY(!band->isHidden()); // the next input-monitor tick
        QCOMPARE(band->geometry(), QRect(0, 315, 1200, 70));
        QCOMPARE(band->text(), QStringLiteral("Pit limiter on"));

        window.resize(1000, 905);
        QCOMPARE(band->geometry(), QRect(0, 407, 1000, 90));

        s.pitLimiterEnabled = false;
        w.controller->setAxisSettings(s);
        QTRY_VERIFY(band->isHidden());
    }

    void allConfiguredDevicesConnected_data()
    {
        QTest::addColumn<QString>("saved");
        QTest::addColumn<QString>("open");
        QTest::addColumn<bool>("expected");

        // saved: t transmitter port, w/p/s a device by product name, W a
        // wheel base by path only, G the pedals by instance id, U the
        // shifter by unique id, V the wheel base by vendor id.
        QTest::newRow("nothing saved") << ""
                                       << "" << true;
        QTest::newRow("nothing saved, all open") << ""
                                                 << "twps" << true;
        QTest::newRow("port saved, closed") << "t"
                                            << "wps" << false;
        QTest::newRow("port saved, open") << "t"
                                          << "t" << true;
        QTest::newRow("wheel path only") << "W"
                                         << "" << true;
        QTest::newRow("wheel by vendor id, closed") << "V"
                                                    << "" << false;
        QTest::newRow("pedals by id, closed") << "G"
                                              << "tws" << false;
        QTest::newRow("shifter by unique id, open") << "U"
                                                    << "s" << true;
        QTest::newRow("all saved, shifter closed") << "twps"
                                                   << "twp" << false;
        QTest::newRow("all saved, all open") << "twps"
                                             << "twps" << true;
    }

    void allConfiguredDevicesConnected()
    {
        QFETCH(QString, saved);
        QFETCH(QString, open);
        QFETCH(bool, expected);

        quorvex::DeviceConnections c;
        const auto has = [&saved](char ch) { return saved.contains(QLatin1Char(ch)); };
        if (has('t'))
            c.portName = QStringLiteral("/dev/ttyACM0");
        if (has('w'))
            c.wheelBase.productName = QStringLiteral("Wheel");
        if (has('W'))
            c.wheelBase.devicePath = QStringLiteral("/dev/input/event7");
        if (has('V'))
            c.wheelBase.vendorId = 0x046d;
        if (has('p'))
            c.pedals.productName = QStringLiteral("Pedals");
        if (has('G'))
            c.pedals.instanceGuid = QStringLiteral("{6F1D2B61-D5A0-11CF-BFC7-444553540000}");
        if (has('s'))
            c.shifter.productName = QStringLiteral("Shifter");
        if (has('U'))
            c.shifter.uniqId = QStringLiteral("usb-1");
        const auto isOpen = [&open](char ch) { return open.contains(QLatin1Char(ch)); };
        QCOMPARE(
            MainWindow::allConfiguredDevicesConnected(c, isOpen('t'), isOpen('w'), isOpen('p'), isOpen('s')),
            expected);
    }

    // A transmitter remembered by the profile but not plugged in: one try
    // at start, then a retry per interval, 15 at most.
    void autoConnectRetries_data()
    {
        QTest::addColumn<int>("listedFrom"); // the port list that first holds it; 0: never
        QTest::addColumn<int>("expectedListings");
        // The car, motion and helicopter pages list the ports once each while
        // they are built, before the first attempt; once the transmitter is
        // connected the helicopter page lists them again, and so does the
        // car page, whose list from the start lacks the port it must name.
        QTest::newRow("never plugged in") << 0 << 19;
        QTest::newRow("plugged in at the third retry") << 6 << 8;
        QTest::newRow("plugged in at the last retry") << 18 << 20;
    }

    void autoConnectRetries()
    {
        QFETCH(int, listedFrom);
        QFETCH(int, expectedListings);

        ControllerRig rig;
        QVERIFY(rig.connectTransmitter()); // remembers the port
        rig.destroyController();
        int listings = 0;
        const QString port = rig.transmitter().portName();
        quorvex::QuorvexSerialPort::setPortLister([&listings, listedFrom, port] {
            QList<quorvex::SerialPortEntry> ports;
            if (++listings >= listedFrom && listedFrom > 0) {
                quorvex::SerialPortEntry entry;
                entry.portName = port;
                ports.append(entry);
            }
            return ports;
        });

        MainWindow window;
        WindowProbe w(window);
        QPointer<QTimer> timer = w.autoConnectTimer();
        QVERIFY(timer);
        QCOMPARE(timer->interval(), 10);
        QTRY_VERIFY(!timer);
        QCOMPARE(listings, expectedListings);
        QCOMPARE(w.controller->isSerialConnected(), listedFrom > 0);
        // No further tries once the timer is gone.
        QTest::qWait(50);
        QCOMPARE(listings, expectedListings);
    }

    // A remembered wheel base plugged in after the start is opened by a retry.
    void autoConnectFindsALateDevice()
    {
        ControllerRig rig;
        Car car(rig);
        QVERIFY(rig.controller().connectWheelBase(rig.deviceIndex(car.wheel)));
        rig.destroyController();
        rig.devices().unplug(car.wheel);

        MainWindow window;
        WindowProbe w(window);
        QPointer<QTimer> timer = w.autoConnectTimer();
        QVERIFY(timer);
        QVERIFY(!w.controller->isWheelBaseConnected());
        rig.devices().replug(car.wheel);
        QTRY_VERIFY(w.controller->isWheelBaseConnected());
        QTRY_VERIFY(!timer);
    }

    // A device the user disconnects while the window still retries a
    // remembered one (a shifter left unplugged) stays disconnected: the
    // retry brings it back neither by itself nor, with the automatic start,
    // the car with it.
    void userDisconnectOutlastsTheRetry_data()
    {
        QTest::addColumn<QString>("device");
        QTest::addColumn<bool>("autoStart");
        for (const char* device : {"transmitter", "wheel base"}) {
            for (const bool autoStart : {true, false})
                QTest::addRow("%s, automatic start %s", device, autoStart ? "on" : "off")
                    << QString::fromLatin1(device) << autoStart;
        }
    }

    void userDisconnectOutlastsTheRetry()
    {
        QFETCH(QString, device);
        QFETCH(bool, autoStart);
        // Slow enough that the retry is still running when the user acts.
        quorvex::WindowTiming t;
        t.autoConnectRetryMs = 150;
        quorvex::WindowTiming::setCurrent(t);

        ControllerRig rig;
        RememberedCar car(rig, autoStart);
        QVERIFY(car.ok);
        rig.devices().unplug(car.shifter);
        velt::test::TransmitterWire wire(rig.transmitter());

        MainWindow window;
        WindowProbe w(window);
        QPointer<QTimer> timer = w.autoConnectTimer();
        QVERIFY(timer);
        QVERIFY(w.controller->isSerialConnected() && w.controller->isWheelBaseConnected());
        QCOMPARE(w.controller->isRunning(), autoStart);
        QTRY_COMPARE(wire.heard.contains(QStringLiteral("START")), autoStart);

        const bool transmitter = device == QLatin1String("transmitter");
        const auto connected = [&] {
            return transmitter ? w.controller->isSerialConnected() : w.controller->isWheelBaseConnected();
        };
        QVERIFY(timer);
        const qsizetype disconnectedAt = wire.heard.size();
        window.findChild<QAbstractButton*>(transmitter ? "connectTransmitterBtn" : "connectWheelBaseBtn")
            ->click();
        QVERIFY(!connected());
        QVERIFY(!w.controller->isRunning());

        QTRY_VERIFY_WITH_TIMEOUT(!timer, 10000);
        QVERIFY(!connected());
        QVERIFY(!w.controller->isRunning());
        QVERIFY2(!wire.heard.mid(disconnectedAt).contains(QStringLiteral("START")),
            qPrintable(wire.heard.mid(disconnectedAt).join(QLatin1Char(' '))));
    }

    // The theme switch's own restart leaves a car that was stopped (by the
    // user or for safety) stopped in the new copy, whose automatic start
    // waits for the user's start; a launch by the user starts as before.
    void restartKeepsAStoppedCarStopped_data()
    {
        QTest::addColumn<QString>("before"); // what happened before the restart; empty: none
        QTest::newRow("launch, no restart") << "";
        QTest::newRow("restart after a stop") << "stop";
        QTest::newRow("restart after a safety stop") << "safety stop";
    }

    void restartKeepsAStoppedCarStopped()
    {
        QFETCH(QString, before);
        bool marked = false;
        quorvex::Restarter::setLauncher([&marked](const QString&, const QStringList&) {
            marked = !qEnvironmentVariableIsEmpty("ZELVELT_RESTARTED");
            return true;
        });
        ControllerRig rig;
        RememberedCar car(rig, true);
        QVERIFY(car.ok);
        velt::test::TransmitterWire wire(rig.transmitter());

        auto window = std::make_unique<MainWindow>();
        window->show();
        QuorvexController* c = WindowProbe(*window).controller;
        QVERIFY(c->isRunning()); // the automatic start, as on every launch
        QTRY_VERIFY(wire.heard.contains(QStringLiteral("START")));
        if (before.isEmpty())
            return;

        if (before == QLatin1String("stop")) {
            c->stop();
        } else {
            c->setWheelBaseAxisMapping(c->wheelBase()->axisMapping()); // stops it for safety
            QPointer<velt::MessageBox> told;
            QTRY_VERIFY((told = window->findChild<velt::MessageBox*>(QStringLiteral("errorBox"))));
            told->close();
        }
        QVERIFY(!c->isRunning());
        {
            ModalAnswer box(QStringLiteral("Restart now"));
            WindowProbe(*window).sidebar->themeItem()->click();
            QVERIFY(box.answered());
        }
        QVERIFY(quorvex::Restarter::isScheduled());
        // The program's end, then the new copy's start.
        window.reset();
        QVERIFY(quorvex::Restarter::launchScheduled());
        QVERIFY(marked);
        qputenv("ZELVELT_RESTARTED", "1");
        QTRY_VERIFY(wire.heard.endsWith(QStringLiteral("STOP")));
        const qsizetype restartedAt = wire.heard.size();

        window = std::make_unique<MainWindow>();
        window->show();
        c = WindowProbe(*window).controller;
        QVERIFY(c->isSerialConnected() && c->isWheelBaseConnected());
        QVERIFY(!c->isRunning());
        QTest::qWait(200);
        QVERIFY2(!wire.heard.mid(restartedAt).contains(QStringLiteral("START")),
            qPrintable(wire.heard.mid(restartedAt).join(QLatin1Char(' '))));
        // The user's own start is not held.
        c->start();
        QVERIFY(c->isRunning());
        quorvex::Restarter::setLauncher({});
    }

    // The window owns the controller: closing it while transmitting tells
    // the transmitter to stop before its port closes. After the close,
    // "STOP" is the first command on the wire and the last thing on it, also
    // with the automatic start on and a vehicle that needs no pedals of
    // its own (frames still on their way before it are fine).
    void closingWhileTransmittingStopsFirst_data()
    {
        QTest::addColumn<QString>("vehicle");
        QTest::newRow("separate pedals") << "separate pedals";
        QTest::newRow("built-in pedals, automatic start") << "built-in pedals";
        QTest::newRow("helicopter, automatic start") << "helicopter";
    }

    void closingWhileTransmittingStopsFirst()
    {
        QFETCH(QString, vehicle);
        ControllerRig rig;
        auto& tx = rig.transmitter();
        velt::test::TransmitterWire transmitterWire(tx);
        const QStringList& wire = transmitterWire.heard;
        auto window = std::make_unique<MainWindow>();
        window->show();
        QuorvexController* c = WindowProbe(*window).controller;
        if (vehicle == "separate pedals") {
            Car car(rig);
            QVERIFY(car.startTransmission(*c));
        } else {
            const bool helicopter = vehicle == "helicopter";
            if (helicopter)
                c->profileManager()->ensureActiveForVehicleType(
                    QStringLiteral("rc_helicopter"), QStringLiteral("Heli"));
            const int device = rig.devices().plugJoystick(QStringLiteral("Virtual Wheel With Pedals"));
            QVERIFY(c->connectSerial(tx.portName(), 115200));
            if (helicopter) {
                // Connecting the joystick with the automatic start on starts.
                c->setAutoStartEnabled(true);
                QVERIFY(c->connectHeliJoystick(rig.deviceIndex(device)));
            } else {
                QVERIFY(c->connectWheelBase(rig.deviceIndex(device)));
                c->setWheelBaseAxisMapping(velt::test::builtInPedalsMapping());
                c->setAutoStartEnabled(true);
            }
            QVERIFY(c->isRunning());
        }
        QTRY_VERIFY(wire.count(QStringLiteral("RC")) >= 3);
        const qsizetype closedAt = wire.size();

        window->close();
        window.reset();
        QTRY_VERIFY(wire.mid(closedAt).contains(QStringLiteral("STOP")));
        QTest::qWait(100);
        QStringList after = wire.mid(closedAt);
        while (!after.isEmpty() && after.first() == QStringLiteral("RC"))
            after.removeFirst();
        QCOMPARE(after, QStringList({"STOP"}));
    }

    // The theme switch's box: Cancel changes nothing, "Next time" stores
    // the other theme, "Restart now" stores it and restarts, stopping a
    // transmission. Enter (Return or keypad Enter where the box has the
    // focus) restarts only while nothing transmits: over a running vehicle,
    // also one a client started while the box was open, it is "Next time".
    void themeSwitch_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("transmitting");
        QTest::addColumn<bool>("startWhileOpen");
        QTest::addColumn<QString>("storedTheme"); // empty: not stored
        QTest::addColumn<QString>("toast");
        QTest::addColumn<bool>("restart");

        const QString later = QStringLiteral("Dark mode from the next start");
        QTest::newRow("cancel") << "Cancel" << false << false << ""
                                << "" << false;
        QTest::newRow("cancel while transmitting") << "Cancel" << true << false << ""
                                                   << "" << false;
        QTest::newRow("next time") << "Next time" << false << false << "dark" << later << false;
        QTest::newRow("restart now") << "Restart now" << false << false << "dark"
                                     << "" << true;
        QTest::newRow("restart while transmitting") << "Restart now" << true << false << "dark"
                                                    << "" << true;
        QTest::newRow("Return") << "Return" << false << false << "dark"
                                << "" << true;
        QTest::newRow("Return while transmitting") << "Return" << true << false << "dark" << later << false;
        QTest::newRow("keypad Enter while transmitting")
            << "keypad Enter" << true << false << "dark" << later << false;
        QTest::newRow("Return after a start while open")
            << "Return" << false << true << "dark" << later << false;
    }

    void themeSwitch()
    {
        QFETCH(QString, answer);
        QFETCH(bool, transmitting);
        QFETCH(bool, startWhileOpen);
        QFETCH(QString, storedTheme);
        QFETCH(QString, toast);
        QFETCH(bool, restart);

        QStringList launched;
        quorvex::Restarter::setLauncher([&launched](const QString& program, const QStringList&) {
            launched.append(program);
            return true;
        });
        ControllerRig rig;
        Car car(rig);
        MainWindow window;
        window.show();
        WindowProbe w(window);
        if (transmitting)
            QVERIFY(car.startTransmission(*w.controller));
        else if (startWhileOpen)
            QVERIFY(car.readyToStart(*w.controller));
        rig.transmitter().clearRecords();
        QSignalSpy running(w.controller, &QuorvexController::runningChanged);

        ModalAnswer box(answer, [&] {
            if (startWhileOpen)
                w.controller->start();
        });
        w.sidebar->themeItem()->click();
        QVERIFY(box.answered());
        // The test runs in the light theme.
        QVERIFY(!velt::isDark());
        QCOMPARE(box.title(), QStringLiteral("Switch to dark mode"));
        // Named as the title bar names the program.
        QCOMPARE(window.windowTitle(), QStringLiteral("Drovane Velt"));
        QString expected = QStringLiteral("Drovane Velt restarts to change its colours.");
        if (transmitting || startWhileOpen)
            expected += QStringLiteral("\n\nTransmission is running and will stop.");
        QCOMPARE(box.text(), expected);
        QCOMPARE(box.buttons().size(), 3);

        QCOMPARE(QSettings().value(QStringLiteral("ui/theme")).toString(), storedTheme);
        auto* shownToast = window.findChild<velt::Toast*>(QStringLiteral("veltToast"));
        QCOMPARE(shownToast ? shownToast->text() : QString(), toast);
        QCOMPARE(quorvex::Restarter::isScheduled(), restart);
        // Nothing starts while this copy still holds its ports.
        QVERIFY(launched.isEmpty());
        QCOMPARE(w.controller->isRunning(), (transmitting || startWhileOpen) && !restart);
        if (transmitting && restart) {
            QCOMPARE(running.count(), 1);
            QVERIFY(rig.transmitter().commandTexts().contains("STOP")
                || QTest::qWaitFor([&] { return rig.transmitter().commandTexts().contains("STOP"); }));
        }
        if (!restart)
            QVERIFY(!rig.transmitter().commandTexts().contains("STOP"));
        quorvex::Restarter::setLauncher({});
    }

    // Over a disk or a folder that refuses the settings file, the theme
    // switch and the window's place at close leave the old file whole and
    // say so. The switch does not restart into the old colours: a note says
    // the choice was not kept, and the settings box says why, once however
    // often it is tried. At close nobody is left to read a box: the log says
    // it.
    void settingsThatFail_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("disk");
        for (const char* change : {"theme", "place at close"}) {
            for (const char* disk : {"full", "one block", "read-only"})
                QTest::addRow("%s, %s", change, disk)
                    << QString::fromLatin1(change) << QString::fromLatin1(disk);
        }
    }

    void settingsThatFail()
    {
        QFETCH(QString, change);
        QFETCH(QString, disk);
        const QString path = QSettings().fileName();
        {
            // Longer than one block of the full disk: a cut would show.
            QSettings settings;
            settings.setValue(QStringLiteral("test/padding"), QString(700, QLatin1Char('p')));
            settings.setValue(QStringLiteral("ui/theme"), QStringLiteral("light"));
        }
        quorvex::Restarter::setLauncher([](const QString&, const QStringList&) { return true; });
        ControllerRig rig;
        MainWindow window;
        window.show();
        WindowProbe w(window);
        if (change == QLatin1String("place at close"))
            window.setGeometry(window.geometry().adjusted(20, 10, 20, 10)); // the user moved it
        const QByteArray before = velt::test::fileContents(path);
        QVERIFY(before.contains("padding"));
        {
            const velt::test::RefusingDisk refusing(disk, QFileInfo(path).absolutePath());
            if (!refusing.active())
                QSKIP("this file system cannot make a folder read-only for root");
            if (change == QLatin1String("theme")) {
                for (int attempt = 0; attempt < 2; ++attempt) {
                    ModalAnswer answer(QStringLiteral("Restart now"));
                    w.sidebar->themeItem()->click();
                    QVERIFY(answer.answered());
                    auto* toast = window.findChild<velt::Toast*>(QStringLiteral("veltToast"));
                    QVERIFY(toast);
                    QCOMPARE(toast->text(), QStringLiteral("The colour choice could not be saved"));
                    QTRY_VERIFY(window.findChild<velt::MessageBox*>(QStringLiteral("fileProblemBox")));
                }
            } else {
                QTest::ignoreMessage(QtWarningMsg,
                    QRegularExpression(QStringLiteral("^Cannot write .*Drovane Velt\\.conf: .+")));
                window.close();
            }
        }
        QCOMPARE(velt::test::fileContents(path), before);
        QVERIFY(!quorvex::Restarter::isScheduled());
        if (change == QLatin1String("theme")) {
            const QList<velt::MessageBox*> boxes =
                window.findChildren<velt::MessageBox*>(QStringLiteral("fileProblemBox"));
            QCOMPARE(boxes.size(), 1);
            QCOMPARE(boxes.first()->windowTitle(), QStringLiteral("Settings"));
            const QString text = boxes.first()->text();
            QVERIFY2(text.startsWith(QStringLiteral("The settings could not be saved to %1 (").arg(path)),
                qPrintable(text));
            if (disk != QLatin1String("read-only"))
                QVERIFY2(text.contains(qt_error_string(EFBIG)), qPrintable(text));
            QCOMPARE(text.count(QStringLiteral("could not be saved")), 1);
            QCOMPARE(QSettings().value(QStringLiteral("ui/theme")).toString(), QStringLiteral("light"));
        }
        quorvex::Restarter::setLauncher({});
    }
};

VELT_TEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"

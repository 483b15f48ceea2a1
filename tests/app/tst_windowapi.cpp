// The window's remote-control API (server, handlers, web pill and its
// dialog) and its firmware updaters, on free ports and loopback only; the
// vehicle page that follows the active profile, whoever made it active.

#include "support/testmain.h"

#include "api/websocketserver.h"
#include "api/wshandler.h"
#include "apiclient.h"
#include "apijson.h"
#include "app/mainwindow.h"
#include "app/profilemanagerdialog.h"
#include "app/restarter.h"
#include "app/webstatusdialog.h"
#include "carwindow.h"
#include "controller/firmwareupdateguard.h"
#include "controller/quorvexcontroller.h"
#include "firmware/firmwarerelease.h"
#include "firmware/firmwareupdatedialog.h"
#include "firmware/receiverv4updatedialog.h"
#include "heli/helicoptersetupwidget.h"
#include "support/controllerrig.h"
#include "support/modalanswer.h"
#include "support/modalboxes.h"
#include "support/releaseserver.h"
#include "veltui/listrow.h"
#include "veltui/messagebox.h"
#include "veltui/navbutton.h"
#include "veltui/pageheader.h"
#include "veltui/pill.h"
#include "veltui/sidebar.h"
#include "veltui/toast.h"

#include <QJsonArray>
#include <QLayout>
#include <QListWidget>
#include <QPointer>
#include <QSettings>
#include <QSignalSpy>
#include <QTcpServer>

#include <functional>
#include <memory>

using quorvex::WebSocketServer;
using velt::test::ApiClient;
using velt::test::ControllerRig;

namespace {

struct Window {
    ControllerRig rig;
    MainWindow window;
    WebSocketServer* server = window.findChild<WebSocketServer*>();
    quorvex::QuorvexController* controller = window.findChild<quorvex::QuorvexController*>();

    velt::Pill* webPill() const { return window.findChild<velt::Pill*>(QStringLiteral("webPill")); }
    QString webPillText() const { return webPill()->label() + QLatin1Char(' ') + webPill()->value(); }
};

// Runs `inside` once a modal dialog of type D is on screen, then closes it;
// the dialog seen, or null when none came before the call returned.
template<typename D>
struct ModalDialog {
    QPointer<D> seen;
    std::function<void(D&)> inside;
    QTimer timer;

    explicit ModalDialog(std::function<void(D&)> whileOpen = {}) : inside(std::move(whileOpen))
    {
        timer.setInterval(5);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            auto* dialog = qobject_cast<D*>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            timer.stop();
            seen = dialog;
            if (inside)
                inside(*dialog);
            dialog->reject();
        });
        timer.start();
    }
};

// Answers the message boxes that run modally, one after the other: each
// with the button of the given text, or with "Return" or "Escape" pressed
// where the box has its focus. A box past the list gets Escape. Records the
// titles in the order the boxes came.
class BoxAnswers : public QObject {
public:
    explicit BoxAnswers(QStringList answers) : answers(std::move(answers))
    {
        timer.setInterval(5);
        QObject::connect(&timer, &QTimer::timeout, this, [this] { tryAnswer(); });
        timer.start();
    }

    QStringList titles;

private:
    void tryAnswer()
    {
        auto* box = qobject_cast<velt::MessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible() || box == last)
            return;
        last = box;
        titles.append(box->windowTitle());
        const QString answer = answers.isEmpty() ? QStringLiteral("Escape") : answers.takeFirst();
        if (answer == QLatin1String("Return") || answer == QLatin1String("Escape")) {
            QWidget* focus = box->focusWidget() ? box->focusWidget() : box;
            QTest::keyClick(focus, answer == QLatin1String("Return") ? Qt::Key_Return : Qt::Key_Escape);
            return;
        }
        for (QAbstractButton* b : box->buttons()) {
            if (b->text().remove(QLatin1Char('&')) == answer) {
                b->click();
                return;
            }
        }
        box->reject();
    }

    QStringList answers;
    QTimer timer;
    QPointer<velt::MessageBox> last;
};

// A client of the window's API starts a receiver update that stays running:
// the run waits for the receiver's version. False when it did not start.
bool startReceiverUpdate(velt::test::CarWindow& w, std::unique_ptr<ApiClient>& client)
{
    w.rig.receiver().setReply("VER", QByteArray());
    if (!w.controller->connectReceiver(w.rig.receiver().portName(), 115200))
        return false;
    client = std::make_unique<ApiClient>(w.window->findChild<WebSocketServer*>()->port());
    return client->waitConnected()
        && client->request(QStringLiteral("action_update_firmware"), {{"device", "receiver"}})
               .value("success")
        == QJsonValue(true);
}

QList<velt::MessageBox*> errorBoxes(const MainWindow& window)
{
    QList<velt::MessageBox*> out;
    for (velt::MessageBox* box : window.findChildren<velt::MessageBox*>()) {
        if (box->windowTitle() == QLatin1String("Quorvex Error"))
            out.append(box);
    }
    return out;
}

// The window with the transmitter, the car's wheel and pedals and the
// helicopter's joystick connected, a car profile and a helicopter profile,
// the car's active; the terms accepted.
struct BothVehicles {
    BothVehicles()
    {
        QSettings().setValue(QStringLiteral("disclaimer/accepted"), true);
        const int joystick = w.rig.devices().plugJoystick();
        w.window->show();
        quorvex::ProfileManager& store = *w.controller->profileManager();
        car = store.activeProfileId();
        heli = store.ensureActiveForVehicleType(QStringLiteral("rc_helicopter"), QStringLiteral("Heli"));
        QSignalSpy monitor(w.controller, &quorvex::QuorvexController::inputChanged);
        ready = store.setActiveProfile(car) && w.connectAll()
            && w.controller->connectHeliJoystick(w.rig.deviceIndex(joystick))
            // the pedals have been read at rest
            && QTest::qWaitFor([&monitor] { return monitor.count() >= 2; });
    }

    velt::test::CarWindow w {true, true, false};
    QString car;
    QString heli;
    bool ready = false;
};

} // namespace

class TestWindowApi : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // Release files from a closed loopback port: nothing leaves the machine.
        QSettings().setValue(
            QLatin1String(quorvex::firmwarerelease::kBaseUrlKey), QStringLiteral("http://127.0.0.1:9/"));
        // A planned restart would start nothing.
        quorvex::Restarter::setLauncher([](const QString&, const QStringList&) { return true; });
    }
    void cleanupTestCase() { quorvex::Restarter::setLauncher({}); }
    void cleanup()
    {
        quorvex::Restarter::cancel();
        QSettings().remove(QStringLiteral("ui/theme"));
        QSettings().setValue(
            QLatin1String(quorvex::firmwarerelease::kBaseUrlKey), QStringLiteral("http://127.0.0.1:9/"));
    }

    // Every handler registered in the window's order, the server listening,
    // the pill following the clients; the window's end closes them cleanly.
    void serverAndWebPill()
    {
        auto w = std::make_unique<Window>();
        QVERIFY(w->server);
        QVERIFY(w->server->isListening());
        QVERIFY(w->server->port() != 0);
        QVERIFY(!w->server->mdnsResponder());

        QStringList handlers;
        for (const quorvex::WsHandler* h :
            w->server->findChildren<quorvex::WsHandler*>(Qt::FindDirectChildrenOnly))
            handlers << QString::fromLatin1(h->metaObject()->className());
        QCOMPARE(handlers,
            QStringList({"quorvex::WsDeviceHandler", "quorvex::WsTransmissionHandler",
                "quorvex::WsInputHandler", "quorvex::WsAxisHandler", "quorvex::WsButtonHandler",
                "quorvex::WsProfileHandler", "quorvex::WsEscPresetHandler", "quorvex::WsFirmwareHandler",
                "quorvex::WsSocUpdateHandler", "quorvex::WsCalibrationHandler", "quorvex::WsLedHandler",
                "quorvex::WsHelicopterHandler", "quorvex::WsTelemetryHandler",
                "quorvex::WsReceiverHandler"}));
        QCOMPARE(w->webPillText(), QStringLiteral("Web Ready"));

        ApiClient first(w->server->port());
        QVERIFY(first.waitConnected());
        QVERIFY(first.waitFor([&] { return w->webPillText() == QLatin1String("Web 1 client"); }));
        {
            ApiClient second(w->server->port());
            QVERIFY(second.waitConnected());
            QVERIFY(first.waitFor([&] { return w->webPillText() == QLatin1String("Web 2 clients"); }));
        }
        QVERIFY(first.waitFor([&] { return w->webPillText() == QLatin1String("Web 1 client"); }));
        // A request reaches the window's controller through its handler.
        QCOMPARE(first.request(QStringLiteral("get_firmware_status")).value("event"),
            QJsonValue("get_firmware_status"));

        w.reset();
        QVERIFY(first.waitDisconnected());
    }

    // A client's list of twenty thousand names is refused: the window
    // builds no tiles for it, and another client is answered meanwhile.
    void oversizedPinListRefused()
    {
        Window w;
        ApiClient first(w.server->port());
        ApiClient second(w.server->port());
        QVERIFY(first.waitConnected());
        QVERIFY(second.waitConnected());
        QJsonArray names;
        for (int i = 0; i < 20000; ++i)
            names.append(QStringLiteral("S%1").arg(i));

        const qsizetype pinned = first.post(QStringLiteral("set_telemetry_dashboard"), {{"pinned", names}});
        const qsizetype asked = second.post(QStringLiteral("get_link_statistics"));
        const QJsonObject refused = first.waitForReply(pinned, QStringLiteral("set_telemetry_dashboard"));
        const QJsonObject answered = second.waitForReply(asked, QStringLiteral("get_link_statistics"));
        QCOMPARE(refused.value("success"), QJsonValue(false));
        QCOMPARE(answered.value("event"), QJsonValue("get_link_statistics"));
        QVERIFY(w.controller->telemetryDashboard().isEmpty());
        QCOMPARE(w.window.findChild<QWidget*>(QStringLiteral("telemetryTiles"))->layout()->count(), 0);
    }

    // Another program holds the port: the window opens all the same and the
    // pill says the API is offline.
    void portTaken()
    {
        QTcpServer other;
        QVERIFY(other.listen(QHostAddress::Any, 0));
        MainWindow::setApiPort(other.serverPort());
        Window w;
        MainWindow::setApiPort(0);
        QVERIFY(!w.server->isListening());
        QCOMPARE(w.webPillText(), QStringLiteral("Web Offline"));
    }

    // The web pill opens the connection dialog on the window's server.
    void webPillOpensTheConnectionDialog()
    {
        Window w;
        QString url;
        ModalDialog<quorvex::WebStatusDialog> dialog(
            [&](quorvex::WebStatusDialog& d) { url = d.webSocketUrl(); });
        Q_EMIT w.webPill()->clicked();
        QVERIFY(url.endsWith(QStringLiteral(":%1").arg(w.server->port())));
        QVERIFY(url.startsWith(QLatin1String("ws://")));
    }

    // Each firmware row, and each update request of the helicopter page,
    // opens its updater; those that talk through the transmitter refuse
    // without it.
    void firmwareRows_data()
    {
        QTest::addColumn<QString>("row"); // or the helicopter page's signal
        QTest::addColumn<int>("target"); // -1: the V4 receiver's updater
        QTest::addColumn<QString>("refusal"); // without the transmitter

        QTest::newRow("receiver") << "receiverFirmwareRow" << 0 << QString();
        QTest::newRow("receiver V4") << "receiverV4FirmwareRow" << -1 << QString();
        QTest::newRow("transmitter") << "transmitterFirmwareRow" << 1 << "ZEL Transmitter Required";
        QTest::newRow("system software") << "transmitterSocFirmwareRow" << 2 << "ZEL Transmitter SOC Update";
        QTest::newRow("system software V2")
            << "transmitterSocV2FirmwareRow" << 3 << "ZEL Transmitter SOC Update (V2)";
        QTest::newRow("helicopter: receiver") << "updateReceiverFirmwareRequested" << 0 << QString();
        QTest::newRow("helicopter: transmitter")
            << "updateTransmitterFirmwareRequested" << 1 << "ZEL Transmitter Required";
        QTest::newRow("helicopter: system software")
            << "updateTransmitterSocFirmwareRequested" << 2 << "ZEL Transmitter SOC Update";
    }

    void firmwareRows()
    {
        QFETCH(QString, row);
        QFETCH(int, target);
        QFETCH(QString, refusal);

        Window w;
        std::function<void()> click;
        if (auto* listRow = w.window.findChild<velt::ListRow*>(row)) {
            click = [listRow] { Q_EMIT listRow->clicked(); };
        } else {
            auto* heli = w.window.findChild<quorvex::HelicopterSetupWidget*>();
            QVERIFY(heli);
            click = [heli, row] {
                QMetaObject::invokeMethod(heli, row.toLatin1().constData(), Qt::DirectConnection);
            };
        }

        if (!refusal.isEmpty()) {
            velt::test::ModalAnswer ok(QStringLiteral("OK"));
            ModalDialog<quorvex::FirmwareUpdateDialog> none;
            click();
            QVERIFY(ok.answered());
            QCOMPARE(ok.title(), refusal);
            QVERIFY(ok.text().startsWith(QLatin1String("Please connect the ZEL Transmitter")));
            QVERIFY(none.seen.isNull() && none.timer.isActive());
            QVERIFY(w.controller->connectSerial(w.rig.transmitter().portName(), 115200));
        }

        // While the updater runs a device error opens no box; afterwards
        // the next one does.
        int shownTarget = -2;
        const auto whileOpen = [&](QDialog& d) {
            if (auto* fw = qobject_cast<quorvex::FirmwareUpdateDialog*>(&d))
                shownTarget = fw->engine()->target();
            else if (qobject_cast<quorvex::ReceiverV4UpdateDialog*>(&d))
                shownTarget = -1;
            Q_EMIT w.controller->errorOccurred(QStringLiteral("Serial port lost"));
            QCoreApplication::processEvents();
        };
        ModalDialog<QDialog> dialog(whileOpen);
        click();
        QCOMPARE(shownTarget, target);
        QVERIFY(errorBoxes(w.window).isEmpty());

        Q_EMIT w.controller->errorOccurred(QStringLiteral("Serial port lost"));
        QTRY_COMPARE(errorBoxes(w.window).size(), 1);
    }

    // While a client updates the receiver, the window's start is refused
    // with the reason; once the update has ended the same start goes ahead.
    void windowStartRefusedWhileUpdating()
    {
        velt::test::CarWindow w(true, true, false);
        QVERIFY(w.connectAll());
        std::unique_ptr<ApiClient> client;
        QVERIFY(startReceiverUpdate(w, client));

        velt::test::ModalBoxes boxes;
        {
            velt::test::PedalCheckAnswer answer(true);
            w.click(QStringLiteral("startStopBtn"));
            QCOMPARE(answer.seen(), 1);
        }
        QVERIFY(!w.controller->isRunning());
        QTRY_COMPARE(boxes.count(), 1);
        QCOMPARE(boxes.seen().first().title, QStringLiteral("Quorvex Error"));
        QCOMPARE(boxes.seen().first().text,
            QStringLiteral(
                "A firmware update is running. Wait for it to finish before starting transmission."));
        QVERIFY(!w.rig.transmitter().commandTexts().contains("START"));

        // The receiver answers; the release host cannot be reached: the run ends.
        w.rig.receiver().sendLine("ZEL:1.4.0");
        QVERIFY(client->waitFor([&] {
            return velt::test::dataOf(client->request(QStringLiteral("get_firmware_status"))).value("state")
                == QJsonValue("error");
        }));
        velt::test::PedalCheckAnswer again(true);
        w.click(QStringLiteral("startStopBtn"));
        QVERIFY(w.controller->isRunning());
        w.controller->stop();
    }

    // While the transmitter installs its system software its updater stays
    // open however the user closes it, and the update holds on: neither the
    // window's Start nor a client's sends the transmitter anything. Once the
    // installation has ended the updater closes and both start.
    void systemSoftwareInstallHoldsOn_data()
    {
        QTest::addColumn<QString>("row");
        QTest::newRow("automatic update") << "transmitterSocFirmwareRow";
        QTest::newRow("second generation") << "transmitterSocV2FirmwareRow";
    }

    void systemSoftwareInstallHoldsOn()
    {
        QFETCH(QString, row);
        const bool second = row == QLatin1String("transmitterSocV2FirmwareRow");

        velt::test::ReleaseServer releases;
        releases.setFile(QStringLiteral("/firmware/transmitter-software/VERSION.md"), "1.2.0");
        QSettings().setValue(
            QLatin1String(quorvex::firmwarerelease::kBaseUrlKey), releases.baseUrl() + QStringLiteral("/firmware"));
        velt::test::CarWindow w(true, true, false);
        QVERIFY(w.connectAll());
        QByteArray version = "1.0.0";
        QByteArray otaState = "installing";
        w.rig.transmitter().setResponder([&](const QByteArray& line) -> QByteArray {
            if (line == "SOC_VER")
                return "SOC_VER:" + version + '\n';
            if (line.startsWith("SOC_UPDATE_AUTO:"))
                return "SOC_AUTO_PROGRESS:Installing\n";
            if (line == "SOC_OTA_CHECK")
                return R"(SOC_OTA_CHECK:{"ok":true,"current_version":"1.0.0","latest_version":"1.2.0",)"
                       R"("update_available":true})"
                       "\n";
            if (line == "SOC_OTA_START")
                return "SOC_OTA_START:{\"ok\":true}\n";
            if (line == "SOC_OTA_STATUS")
                return "SOC_OTA_STATUS:{\"state\":\"" + otaState + "\",\"percent\":40}\n";
            return {};
        });
        auto client = std::make_unique<ApiClient>(w.window->findChild<WebSocketServer*>()->port());
        QVERIFY(client->waitConnected());
        const QString reason =
            QStringLiteral("A firmware update is running. Wait for it to finish before starting transmission.");

        BoxAnswers answers({QStringLiteral("Yes"), QStringLiteral("No")}); // install; restart later
        bool heldOn = false;
        ModalDialog<quorvex::FirmwareUpdateDialog> updater([&](quorvex::FirmwareUpdateDialog& d) {
            d.findChild<QPushButton*>(QStringLiteral("startBtn"))->click();
            QVERIFY(QTest::qWaitFor([&] {
                return d.engine()->state()
                    == (second ? quorvex::FirmwareUpdateEngine::SocOtaInstalling
                               : quorvex::FirmwareUpdateEngine::SocAutoUpdating);
            }, 20000));
            for (QPushButton* b : d.findChildren<QPushButton*>()) {
                if (b->text() == QLatin1String("Close") || b->objectName() == QLatin1String("veltDialogClose"))
                    b->click();
            }
            QTest::keyClick(&d, Qt::Key_Escape);
            d.close();
            QVERIFY(d.isVisible());
            QVERIFY(quorvex::FirmwareUpdateGuard::isHeldBy(d.engine()));

            {
                velt::test::PedalCheckAnswer check(true);
                w.click(QStringLiteral("startStopBtn"));
            }
            QCOMPARE(client->request(QStringLiteral("action_start")),
                QJsonObject({{"event", "action_start"}, {"success", false}, {"message", reason}}));
            QVERIFY(!w.controller->isRunning());
            QVERIFY(!w.rig.transmitter().commandTexts().contains("START"));

            // The installation ends.
            version = "1.2.0";
            if (second)
                otaState = "success";
            else
                w.rig.transmitter().sendLine("SOC_AUTO_DONE:");
            QVERIFY(QTest::qWaitFor(
                [&] { return d.engine()->state() == quorvex::FirmwareUpdateEngine::Done; }, 20000));
            QVERIFY(!quorvex::FirmwareUpdateGuard::isBusy());
            heldOn = true;
        });
        Q_EMIT w.window->findChild<velt::ListRow*>(row)->clicked();
        QVERIFY(heldOn);
        QVERIFY(!QApplication::activeModalWidget());

        {
            velt::test::PedalCheckAnswer check(true);
            w.click(QStringLiteral("startStopBtn"));
        }
        QVERIFY(w.controller->isRunning());
        w.controller->stop();
        QCOMPARE(client->request(QStringLiteral("action_start")).value("success"), QJsonValue(true));
        QVERIFY(w.controller->isRunning());
        w.controller->stop();
    }

    // While a client updates the receiver, closing the window asks first,
    // saying what a stop leaves and how to get the old firmware back;
    // Escape and the default answer keep the program running.
    void closingAsksWhileUpdating()
    {
        velt::test::CarWindow w(false, false, false);
        std::unique_ptr<ApiClient> client;
        QVERIFY(startReceiverUpdate(w, client));

        {
            velt::test::ModalAnswer escape {QString()}; // no such button: Escape
            QVERIFY(!w.window->close());
            QVERIFY(!escape.answered());
            QCOMPARE(escape.title(), QStringLiteral("Update running"));
            QVERIFY2(escape.text().contains(QLatin1String("boot loader"))
                    && escape.text().contains(QLatin1String("Unplugging and replugging the board brings its "
                                                            "old firmware back")),
                qPrintable(escape.text()));
            QCOMPARE(escape.buttons(), QStringList({"Keep running", "Close anyway"}));
        }
        {
            velt::test::ModalAnswer keep(QStringLiteral("Keep running"));
            QVERIFY(!w.window->close());
            QVERIFY(keep.answered());
        }
        QVERIFY(quorvex::FirmwareUpdateGuard::isBusy()); // the run goes on
        velt::test::ModalAnswer closeAnyway(QStringLiteral("Close anyway"));
        QVERIFY(w.window->close());
        QVERIFY(closeAnyway.answered());
    }

    // The theme switch's restart ends the program too: while a client
    // updates the receiver it asks what closing asks, before anything
    // changes. Return (on the answer the box starts on), Escape and "Keep
    // running" keep the program running as it was: no restart planned, the
    // theme as it was. "Close anyway" ends it, asked once. Run in the
    // program's loop, where quitting closes the window.
    void endingAsksWhileUpdating_data()
    {
        QTest::addColumn<bool>("restart"); // else the window's close
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("ends");

        QTest::newRow("close, Return") << false << "Return" << false;
        QTest::newRow("restart, Return") << true << "Return" << false;
        QTest::newRow("restart, Escape") << true << "Escape" << false;
        QTest::newRow("restart, keep running") << true << "Keep running" << false;
        QTest::newRow("restart, close anyway") << true << "Close anyway" << true;
    }

    void endingAsksWhileUpdating()
    {
        QFETCH(bool, restart);
        QFETCH(QString, answer);
        QFETCH(bool, ends);

        velt::test::CarWindow w(false, false, false);
        std::unique_ptr<ApiClient> client;
        QVERIFY(startReceiverUpdate(w, client));
        w.window->show();

        BoxAnswers boxes(
            restart ? QStringList {QStringLiteral("Restart now"), answer} : QStringList {answer});
        QTimer::singleShot(0, qApp, [&] {
            if (restart)
                w.window->findChild<velt::Sidebar*>()->themeItem()->click();
            else
                w.window->close();
            QCoreApplication::exit(0);
        });
        QTimer stuck;
        stuck.setSingleShot(true);
        QObject::connect(&stuck, &QTimer::timeout, [] { QCoreApplication::exit(1); });
        stuck.start(30000);
        QCOMPARE(QCoreApplication::exec(), 0);

        QStringList asked {QStringLiteral("Update running")};
        if (restart)
            asked.prepend(QStringLiteral("Switch to dark mode"));
        QCOMPARE(boxes.titles, asked);
        QCOMPARE(w.window->isVisible(), !ends);
        QCOMPARE(quorvex::Restarter::isScheduled(), ends);
        QCOMPARE(QSettings().value(QStringLiteral("ui/theme")).toString(),
            QString::fromLatin1(ends ? "dark" : ""));
        if (!ends)
            QVERIFY(quorvex::FirmwareUpdateGuard::isBusy()); // the run goes on
    }

    // A profile of the other vehicle made active while a vehicle page shows,
    // from Manage Profiles or by a client: the window shows that vehicle's
    // page, whose Start starts that vehicle, a car through its pedal check.
    void pageFollowsTheActiveVehicle_data()
    {
        QTest::addColumn<bool>("toHelicopter");
        QTest::addColumn<QString>("how");
        for (const bool toHelicopter : {false, true}) {
            for (const char* how : {"Manage Profiles", "client"})
                QTest::addRow("%s, %s", toHelicopter ? "car to helicopter" : "helicopter to car", how)
                    << toHelicopter << QString::fromLatin1(how);
        }
    }

    void pageFollowsTheActiveVehicle()
    {
        QFETCH(bool, toHelicopter);
        QFETCH(QString, how);
        BothVehicles v;
        QVERIFY(v.ready);
        quorvex::ProfileManager& store = *v.w.controller->profileManager();
        MainWindow& window = *v.w.window;
        window.selectVehicle(toHelicopter ? QStringLiteral("rc_car") : QStringLiteral("rc_helicopter"));
        QCOMPARE(
            window.currentPageIndex(), int(toHelicopter ? MainWindow::CarPage : MainWindow::HelicopterPage));

        const QString wanted = toHelicopter ? QStringLiteral("rc_helicopter") : QStringLiteral("rc_car");
        if (how == QLatin1String("client")) {
            ApiClient client(window.findChild<WebSocketServer*>()->port());
            QVERIFY(client.waitConnected());
            const QString event = toHelicopter ? QStringLiteral("action_select_helicopter")
                                               : QStringLiteral("action_select_car");
            QCOMPARE(client.request(event).value("success"), QJsonValue(true));
        } else {
            quorvex::ProfileManagerDialog dialog(&store, &window);
            auto* list = dialog.findChild<QListWidget*>(QStringLiteral("profileList"));
            const QString id = toHelicopter ? v.heli : v.car;
            for (int i = 0; i < list->count(); ++i) {
                if (list->item(i)->data(Qt::UserRole).toString() == id)
                    list->setCurrentRow(i);
            }
            Q_EMIT list->itemDoubleClicked(list->currentItem());
            dialog.reject();
        }
        QCOMPARE(store.vehicleType(), wanted);
        QCOMPARE(
            window.currentPageIndex(), int(toHelicopter ? MainWindow::HelicopterPage : MainWindow::CarPage));
        QCOMPARE(window.findChild<velt::PageHeader*>()->title(),
            toHelicopter ? QStringLiteral("RC Helicopter") : QStringLiteral("RC Car"));

        velt::test::PedalCheckAnswer check(true);
        v.w.click(toHelicopter ? QStringLiteral("txButton") : QStringLiteral("startStopBtn"));
        QVERIFY(v.w.controller->isRunning());
        QCOMPARE(v.w.controller->isHelicopterMode(), toHelicopter);
        QCOMPARE(check.seen(), toHelicopter ? 0 : 1);
        QTRY_COMPARE(v.w.rig.transmitter().commandTexts().count("START"), 1);
        v.w.controller->stop();
    }

    // A page shown while the other vehicle's profile is active (a test, or
    // the picture run, can put it there): its Start starts nothing, opens
    // no pedal check, and says why.
    void pageStartsOnlyItsVehicle_data()
    {
        QTest::addColumn<bool>("helicopterPage");
        QTest::addColumn<QString>("told");
        QTest::newRow("helicopter page, car active")
            << true << "An RC car profile is active: choose the helicopter to fly it";
        QTest::newRow("RC-car page, helicopter active")
            << false << "A helicopter profile is active: choose the RC car to drive it";
    }

    void pageStartsOnlyItsVehicle()
    {
        QFETCH(bool, helicopterPage);
        QFETCH(QString, told);
        BothVehicles v;
        QVERIFY(v.ready);
        quorvex::ProfileManager& store = *v.w.controller->profileManager();
        QVERIFY(store.setActiveProfile(helicopterPage ? v.car : v.heli));
        v.w.window->showPage(helicopterPage ? MainWindow::HelicopterPage : MainWindow::CarPage);

        velt::test::PedalCheckAnswer check(true);
        v.w.click(helicopterPage ? QStringLiteral("txButton") : QStringLiteral("startStopBtn"));
        QCOMPARE(check.seen(), 0);
        QVERIFY(!v.w.controller->isRunning());
        QList<velt::Toast*> toasts = v.w.window->findChildren<velt::Toast*>(QStringLiteral("veltToast"));
        QCOMPARE(toasts.size(), 1);
        QCOMPARE(toasts.first()->text(), told);
        QCoreApplication::processEvents();
        QVERIFY(!v.w.rig.transmitter().commandTexts().contains("START"));
    }

    // While a vehicle transmits its profile stays active, so the page that
    // shows it stays too: a client's select of the other vehicle is
    // refused.
    void noPageSwitchWhileTransmitting_data()
    {
        QTest::addColumn<bool>("helicopter");
        QTest::newRow("helicopter flying") << true;
        QTest::newRow("car driving") << false;
    }

    void noPageSwitchWhileTransmitting()
    {
        QFETCH(bool, helicopter);
        BothVehicles v;
        QVERIFY(v.ready);
        MainWindow& window = *v.w.window;
        window.selectVehicle(helicopter ? QStringLiteral("rc_helicopter") : QStringLiteral("rc_car"));
        v.w.controller->start();
        QVERIFY(v.w.controller->isRunning());
        const int page = window.currentPageIndex();
        QCOMPARE(page, int(helicopter ? MainWindow::HelicopterPage : MainWindow::CarPage));

        ApiClient client(window.findChild<WebSocketServer*>()->port());
        QVERIFY(client.waitConnected());
        const QString event =
            helicopter ? QStringLiteral("action_select_car") : QStringLiteral("action_select_helicopter");
        QCOMPARE(client.request(event).value("success"), QJsonValue(false));
        QCOMPARE(window.currentPageIndex(), page);
        QVERIFY(v.w.controller->isRunning());
        QCOMPARE(v.w.controller->isHelicopterMode(), helicopter);
        v.w.controller->stop();
    }
};

VELT_TEST_MAIN(TestWindowApi)
#include "tst_windowapi.moc"

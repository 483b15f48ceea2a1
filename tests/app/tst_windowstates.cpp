// What the window says against what is true: choosers that keep their
// device under the mouse wheel, one box for a remembered port that will not
// open, waits that end with a reason, pedals that are not there, the web
// dialog without a server, and a snapshot run that touches no device.

#include "support/testmain.h"

#include "api/websocketserver.h"
#include "app/webstatusdialog.h"
#include "app/windowtiming.h"
#include "carwindow.h"
#include "link/quorvexserialport.h"
#include "motion/motionsystemcontroller.h"
#include "motion/motiontiming.h"
#include "profiles/profilemanager.h"
#include "support/motionboardsimulator.h"
#include "support/motionrig.h"
#include "veltui/messagebox.h"
#include "veltui/pill.h"

#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QSlider>
#include <QSpinBox>
#include <QTcpServer>
#include <QWheelEvent>

using velt::test::CarWindow;
using velt::test::ControllerRig;

namespace {

// A wheel notch (down, or up with a positive notch) over the middle of w,
// as the system delivers it to the widget under the mouse. True when w took
// it (a parent gets it otherwise).
bool wheelOver(QWidget* w, int notch = -120)
{
    const QPointF at(w->width() / 2.0, w->height() / 2.0);
    QWheelEvent event(at, w->mapToGlobal(at), QPoint(), QPoint(0, notch), Qt::NoButton, Qt::NoModifier,
        Qt::NoScrollPhase, false);
    event.setAccepted(true);
    QApplication::sendEvent(w, &event);
    return event.isAccepted();
}

// The error boxes the window has open, by text.
QStringList openBoxes(const QWidget& window)
{
    QStringList texts;
    for (velt::MessageBox* box : window.findChildren<velt::MessageBox*>()) {
        if (box->isVisible())
            texts.append(box->text());
    }
    return texts;
}

} // namespace

class TestWindowStates : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        quorvex::WindowTiming t;
        t.autoConnectRetryMs = 10;
        quorvex::WindowTiming::setCurrent(t);
    }
    void cleanup()
    {
        quorvex::WindowTiming::reset();
        quorvex::MotionTiming::reset();
    }

    void wheelOverChooser_data()
    {
        QTest::addColumn<QString>("combo");
        QTest::addColumn<bool>("transmitting");
        QTest::newRow("wheel base, connected") << QStringLiteral("wheelBaseCombo") << false;
        QTest::newRow("wheel base, transmitting") << QStringLiteral("wheelBaseCombo") << true;
        QTest::newRow("pedals, transmitting") << QStringLiteral("pedalsCombo") << true;
        QTest::newRow("shifter, connected") << QStringLiteral("shifterCombo") << false;
        QTest::newRow("transmitter port") << QStringLiteral("transmitterCombo") << true;
    }

    // The page scrolls instead: a connected row's chooser leaves the wheel
    // to its scroll area and keeps naming the device in use; it is locked,
    // so neither focus nor the wheel changes it.
    void wheelOverChooser()
    {
        QFETCH(QString, combo);
        QFETCH(bool, transmitting);
        CarWindow w;
        QVERIFY(w.connectAll());
        if (transmitting) {
            velt::test::PedalCheckAnswer check(true);
            w.click(QStringLiteral("startStopBtn"));
            QVERIFY(w.controller->isRunning());
        }
        w.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.window.get()));

        auto* chooser = w.get<QComboBox>(combo);
        QVERIFY(chooser->count() > 2);
        QVERIFY(chooser->focusPolicy() != Qt::WheelFocus);
        const int before = chooser->currentIndex();
        const QString text = chooser->currentText();
        QVERIFY(!wheelOver(chooser));
        QCOMPARE(chooser->currentIndex(), before);
        QCOMPARE(chooser->currentText(), text);
        QCOMPARE(w.controller->isRunning(), transmitting);

        w.window->activateWindow();
        chooser->setFocus(Qt::MouseFocusReason);
        QVERIFY(!chooser->hasFocus());
        wheelOver(chooser, before == chooser->count() - 1 ? 120 : -120);
        QCOMPARE(chooser->currentIndex(), before);
    }

    // The same rule for spin boxes and sliders in a scrolling dialog page.
    void wheelOverDialogControls()
    {
        QScrollArea area;
        auto* page = new QWidget;
        auto* other = new QPushButton(QStringLiteral("Elsewhere"), page);
        other->move(220, 10);
        auto* spin = new QSpinBox(page);
        auto* slider = new QSlider(Qt::Horizontal, page);
        spin->setGeometry(10, 10, 80, 24);
        slider->setGeometry(10, 50, 200, 24);
        spin->setValue(50);
        slider->setValue(50);
        page->resize(300, 2000);
        area.setWidget(page);
        area.resize(300, 200);
        CarWindow w(false, false, false); // the window installs the rule
        area.show();
        QVERIFY(QTest::qWaitForWindowExposed(&area));
        area.activateWindow();
        other->setFocus();
        QTRY_VERIFY(other->hasFocus());

        QVERIFY(!wheelOver(spin));
        QVERIFY(!wheelOver(slider));
        QCOMPARE(spin->value(), 50);
        QCOMPARE(slider->value(), 50);
    }

    void rememberedPortThatWillNotOpen_data()
    {
        QTest::addColumn<int>("retries");
        QTest::newRow("the first attempt only") << 0;
        QTest::newRow("fifteen retries") << 15;
    }

    // Listed but not openable: the first failure is one box, the retries go
    // on quietly and the row says the transmitter is not connected.
    void rememberedPortThatWillNotOpen()
    {
        QFETCH(int, retries);
        quorvex::WindowTiming t = quorvex::WindowTiming::current();
        t.autoConnectRetries = retries;
        quorvex::WindowTiming::setCurrent(t);
        ControllerRig rig;
        const QString missing = QStringLiteral("/dev/velt-test-no-such-port");
        rig.profiles().setBridgeConnection(missing, 115200);
        rig.destroyController();
        int listings = 0;
        quorvex::QuorvexSerialPort::setPortLister([&listings, missing] {
            ++listings;
            quorvex::SerialPortEntry entry;
            entry.portName = missing;
            entry.vendorId = 0x2E8A;
            return QList<quorvex::SerialPortEntry> {entry};
        });

        MainWindow window;
        if (retries > 0) {
            QPointer<QTimer> timer = window.findChild<QTimer*>(QStringLiteral("autoConnectTimer"));
            QVERIFY(timer);
            QTRY_VERIFY(!timer);
        }
        QTest::qWait(20); // the queued reports of the last attempt
        const QStringList boxes = openBoxes(window);
        QCOMPARE(boxes.size(), 1);
        QVERIFY2(boxes.first().contains(QLatin1String("No such file")), qPrintable(boxes.first()));
        QVERIFY(listings > retries);
        QVERIFY(!window.findChild<quorvex::QuorvexController*>()->isSerialConnected());
        QCOMPARE(
            window.findChild<QAbstractButton*>(QStringLiteral("connectTransmitterBtn"))->isEnabled(), true);
    }

    // A port taken by another program: the dialog says the server is not
    // running and why, and shows no address or code to scan.
    void webDialogWithoutServer()
    {
        QTcpServer squatter;
        QVERIFY(squatter.listen(QHostAddress::Any, 0));
        const quint16 previous = MainWindow::apiPort();
        MainWindow::setApiPort(squatter.serverPort());
        ControllerRig rig;
        MainWindow window;
        MainWindow::setApiPort(previous);
        auto* server = window.findChild<quorvex::WebSocketServer*>();
        QVERIFY(server && !server->isListening());

        quorvex::WebStatusDialog dialog(server, &window);
        QCOMPARE(dialog.webSocketUrl(), QString());
        auto* offline = dialog.findChild<QLabel*>(QStringLiteral("offlineLabel"));
        QVERIFY(offline && !offline->isHidden());
        QVERIFY2(offline->text().startsWith(QStringLiteral("The connection server is not running: port %1 "
                                                           "could not be opened (")
                                                .arg(squatter.serverPort())),
            qPrintable(offline->text()));
        QVERIFY(dialog.findChild<QLabel*>(QStringLiteral("qrLabel"))->isHidden());
        QVERIFY(dialog.findChild<QLabel*>(QStringLiteral("addressLabel"))->isHidden());
        QVERIFY(dialog.findChild<QPushButton*>(QStringLiteral("copyIpBtn"))->isHidden());
    }

    // A port that opens but never answers: the page ends its wait with a
    // reason, the pill stays offline and no command is offered; the first
    // heartbeat brings them.
    void motionBoardThatNeverAnswers()
    {
        quorvex::MotionTiming timing;
        timing.firstHeartbeatMs = 50;
        quorvex::MotionTiming::setCurrent(timing);
        velt::test::MotionBoardSimulator board;
        velt::test::listMotionBoard(board);
        ControllerRig rig;
        MainWindow window;
        auto* motion = window.findChild<quorvex::MotionSystemController*>();
        QVERIFY(motion->connectToPort(board.portName()));
        auto* state = window.findChild<QLabel*>(QStringLiteral("stateLabel"));
        auto* pill = window.findChild<velt::Pill*>(QStringLiteral("controllerPill"));
        QCOMPARE(state->text(), QStringLiteral("Connecting"));
        QTRY_COMPARE(state->text(), QStringLiteral("No answer — check the port"));
        QCOMPARE(pill->value(), QStringLiteral("Offline"));
        for (const char* name : {"homeButton", "calibrationButton", "releaseButton"})
            QVERIFY2(!window.findChild<QPushButton*>(QLatin1String(name))->isEnabled(), name);

        board.sendHeartbeat();
        QTRY_VERIFY(motion->isAnswering());
        QVERIFY(state->text() != QStringLiteral("Connecting"));
        QVERIFY(window.findChild<QPushButton*>(QStringLiteral("releaseButton"))->isEnabled());
        QCOMPARE(pill->value(), QStringLiteral("Online"));
    }

    // A snapshot run only draws: the remembered transmitter and wheel stay
    // closed, and nothing listens for the phone.
    void snapshotRunTouchesNothing()
    {
        ControllerRig rig;
        const int wheel = rig.devices().plugWheel();
        QVERIFY(rig.connectTransmitter());
        QVERIFY(rig.controller().connectWheelBase(rig.deviceIndex(wheel)));
        rig.destroyController();

        MainWindow::setSnapshotRun(true);
        MainWindow window;
        MainWindow::setSnapshotRun(false);
        auto* controller = window.findChild<quorvex::QuorvexController*>();
        QTest::qWait(30);
        QVERIFY(!controller->isSerialConnected());
        QVERIFY(!controller->isWheelBaseConnected());
        QVERIFY(!window.findChild<QTimer*>(QStringLiteral("autoConnectTimer")));
        QVERIFY(!window.findChild<quorvex::WebSocketServer*>()->isListening());
        QCOMPARE(window.findChild<quorvex::WebSocketServer*>()->mdnsResponder(), nullptr);
    }

    void pedalsInLiveControl_data()
    {
        QTest::addColumn<bool>("pedals");
        QTest::addColumn<QStringList>("shown"); // throttle, brake, clutch
        QTest::newRow("no pedals") << false << QStringList {"—", "—", "—"};
        QTest::newRow("pedals released") << true << QStringList {"0%", "0%", "0%"};
    }

    // Pedals that are not there read as absent, not as floored.
    void pedalsInLiveControl()
    {
        QFETCH(bool, pedals);
        QFETCH(QStringList, shown);
        CarWindow w(true, pedals, false);
        QVERIFY(w.connectAll());
        const char* const names[3] = {"throttleValue", "brakeValue", "clutchValue"};
        for (int i = 0; i < 3; ++i) {
            auto* label = w.window->findChild<QLabel*>(QLatin1String(names[i]));
            QVERIFY2(label, names[i]);
            QTRY_COMPARE(label->text(), shown[i]);
        }
    }
};

VELT_TEST_MAIN(TestWindowStates)
#include "tst_windowstates.moc"

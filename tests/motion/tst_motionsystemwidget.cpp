/*
 * Drives the motion page through its widgets, with a simulated board behind the serial port, and
 * checks what the page shows, logs, stores and sends. Most tests build a Rig, bring the board to
 * "ready" with greet(), act on a widget found by object name, then compare labels, sliders, log
 * entries and the frames the board recorded. Control goes from page to controller to board, and
 * comes back through heartbeats and echoes while the event loop runs, so board results are awaited
 * with QTRY macros or qWaitFor. The port lister, the timing and the settings store are shared by
 * the whole process, so they must be set before a controller is built.
 */
#include "support/testmain.h"

#include "link/quorvexserialport.h"
#include "motion/motionboardline.h"
#include "motion/motionrunbutton.h"
#include "motion/motionsystemcontroller.h"
#include "motion/motionsystemwidget.h"
#include "motion/motionwebpanel.h"
#include "support/freeports.h"
#include "support/motionboardsimulator.h"
#include "support/motionrig.h"
#include "support/refusingdisk.h"
#include "support/widgetprobes.h"
#include "veltui/dot.h"
#include "veltui/pill.h"
#include "veltui/segmented.h"
#include "veltui/sliderrow.h"
#include "veltui/toast.h"
#include "veltui/tokens.h"
#include "veltui/vmeter.h"

#include <QComboBox>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QSettings>
#include <QSlider>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextFrame>
#include <QTextTable>

#include <memory>

using quorvex::MotionSystemController;
using quorvex::MotionSystemWidget;
using quorvex::MotionTiming;
using quorvex::SerialPortEntry;
using velt::test::child;
using velt::test::MotionBoardSimulator;

namespace {

// The board on a pseudo-terminal listed as an ST-LINK port after a plain
// USB-serial adapter, the controller and the page on them. The page's test
// clock and the full test's clock move only when the test steps them.
class Rig {
public:
    // The order matters: the store is forgotten and the timing and port lister are in place before
    // the controller exists, and the controller exists before the page that is given a plain
    // pointer to it. With listBoard false the port list is empty.
    explicit Rig(bool listBoard = true)
    {
        velt::test::forgetMotionSettings();
        MotionTiming t;
        // One hour, so the heartbeat watchdog stays quiet while a test runs.
        // settingsKeptAcrossABoardRestart lowers it to 1500 ms because it needs the watchdog to
        // fire.
        t.heartbeatGapMs = 3600 * 1000; // a loaded machine may stall for seconds
        // The lambda needs no capture because nowMs is static, so a step() is seen at once by
        // whatever asks this clock for the time.
        t.clock = [] { return nowMs; };
        MotionTiming::setCurrent(t);
        if (listBoard) {
            SerialPortEntry adapter;
            adapter.portName = QStringLiteral("/dev/ttyUSB7");
            adapter.description = QStringLiteral("USB-Serial Controller");
            adapter.vendorId = 0x067B;
            velt::test::listMotionBoard(board, {adapter});
        } else {
            quorvex::QuorvexSerialPort::setPortLister([] { return QList<SerialPortEntry>(); });
        }
        controller = std::make_unique<MotionSystemController>();
        page = std::make_unique<MotionSystemWidget>(controller.get());
    }
    // The page goes before the controller it points to, and both go before the process-wide lister
    // and timing are put back, so neither object sees the settings change under it and the next
    // test starts from the defaults.
    ~Rig()
    {
        page.reset();
        controller.reset();
        quorvex::QuorvexSerialPort::setPortLister(nullptr);
        MotionTiming::reset();
    }

    // Takes the open or still closed port to a board that has answered. It returns a result
    // instead of failing the test itself, so callers wrap it in QVERIFY.
    bool greet() { return velt::test::greetMotionBoard(*controller, board); }

    // Back in "ready", also until the board has confirmed the settings it
    // was sent again.
    bool setState(const QByteArray& state)
    {
        board.setState(state);
        board.sendHeartbeat();
        // A state the board does not have counts once it comes twice in a row.
        if (!quorvex::MotionBoardLine::isBoardState(QString::fromLatin1(state)))
            board.sendHeartbeat();
        // qWaitFor runs the event loop, which is what lets the heartbeats just sent reach the
        // controller. It gives false on a timeout, for the caller's QVERIFY to report.
        return QTest::qWaitFor([&] {
            return controller->controllerState() == QString::fromLatin1(state)
                && (state != "ready" || controller->settingsConfirmed());
        });
    }

    // The phone panel switched on from the page, on loopback.
    bool startPhonePanel()
    {
        page->webPanel()->setListenAddress(QHostAddress::LocalHost);
        // The panel may try several ports in a row, so a whole run has to be free, not just the
        // first. A result of 0 means no run was found and makes this method return false.
        const quint16 base = velt::test::freePortRun(quorvex::MotionWebPanel::kPortsTried);
        page->setWebPanelBasePort(base);
        // An opener that does nothing lets the click on the button return without a dialog in the
        // way.
        page->setWebDialogOpener([] {});
        button("webButton")->click();
        return base != 0 && page->webPanel()->isListening();
    }
    // A phone's tap on the panel: the body of its answer.
    QByteArray phonePost(const QByteArray& target)
    {
        // The target must already carry a query, because the key and the time are appended with
        // "&": "/cfg?i=40" is sent as "/cfg?i=40&key=…&at=…". The time comes from the panel's own
        // clock, so both sides agree on it. An empty answer stands for a failed connection or a
        // timeout.
        quorvex::MotionWebPanel* panel = page->webPanel();
        QTcpSocket socket;
        // The blocking wait works although the panel lives in this same process: the system
        // completes the TCP handshake for a listening socket before the panel accepts it.
        socket.connectToHost(QHostAddress::LocalHost, panel->port());
        if (!socket.waitForConnected(10000))
            return {};
        socket.write("POST " + target + "&key=" + panel->token().toLatin1()
            + "&at=" + QByteArray::number(panel->nowMs()) + " HTTP/1.1\r\nHost: x\r\n\r\n");
        QByteArray reply;
        QObject::connect(&socket, &QTcpSocket::readyRead, [&] { reply += socket.readAll(); });
        // The panel can accept and answer only while events are processed, so this wait must run
        // the event loop. The closed connection marks the end of the answer.
        if (!QTest::qWaitFor([&] { return socket.state() == QAbstractSocket::UnconnectedState; }, 10000))
            return {};
        reply += socket.readAll();
        // Skips the headers and the four bytes of the blank line that ends them, leaving the body.
        return reply.mid(reply.indexOf("\r\n\r\n") + 4);
    }

    template<typename T>
    T* find(const char* name)
    {
        // Callers use the result at once without a null check, so a name must belong to a widget
        // the page has already built.
        return child<T>(*page, QLatin1String(name));
    }
    QString text(const char* label) { return find<QLabel>(label)->text(); }
    QPushButton* button(const char* name) { return find<QPushButton>(name); }
    QString toast() const
    {
        // Gives an empty string when no toast has been shown, so a comparison fails with a
        // readable text instead of a crash.
        auto* t = page->findChild<velt::Toast*>(QStringLiteral("veltToast"), Qt::FindDirectChildrenOnly);
        return t ? t->text() : QString();
    }
    // The log's entries, newest first, as plain text.
    QStringList logLines()
    {
        QStringList lines;
        // Each entry is a one-row table placed directly in the document's root frame, with the dot
        // in column 1 and the text in column 2. Child frames that are not tables are passed over.
        for (QTextFrame* frame : find<QTextEdit>("logView")->document()->rootFrame()->childFrames()) {
            if (auto* table = qobject_cast<QTextTable*>(frame)) {
                QTextCursor c = table->cellAt(0, 2).firstCursorPosition();
                // Selects from the start of the cell to the end of its first block. Without
                // KeepAnchor the cursor would just move and the selected text would be empty.
                c.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
                lines << c.selectedText();
            }
        }
        return lines;
    }
    QColor newestLogDot()
    {
        // value(0) gives a null pointer for an empty log and the cast passes it on, so the caller
        // gets an invalid colour instead of a crash.
        auto* table = qobject_cast<QTextTable*>(
            find<QTextEdit>("logView")->document()->rootFrame()->childFrames().value(0));
        if (!table)
            return {};
        QTextCursor c = table->cellAt(0, 1).firstCursorPosition();
        // charFormat() describes the character before the cursor, so the cursor has to step past
        // the dot to read the dot's own colour.
        c.movePosition(QTextCursor::NextCharacter);
        return c.charFormat().foreground().color();
    }
    QStringList targets() { return find<velt::Segmented>("targetSelector")->options(); }
    void chooseTarget(const QString& label)
    {
        // The label is looked up afresh because its index depends on the platform: "Heave" is 2
        // among the 3DOF targets (Pitch, Roll, Heave) but 4 among the 5DOF ones (Surge, Yaw,
        // Pitch, Roll, Heave).
        find<velt::Segmented>("targetSelector")->setCurrentIndex(int(targets().indexOf(label)), false);
    }
    int shownAxisRows()
    {
        int n = 0;
        for (int i = 0; i < 6; ++i) {
            // Asks isHidden() and not isVisible(): most tests never show the page, and a child of
            // a window that is not shown counts as not visible even when the page wants it on
            // view.
            auto* row = page->findChild<velt::SliderRow*>(QStringLiteral("axisRow%1").arg(i));
            n += row && !row->isHidden();
        }
        return n;
    }
    int meters()
    {
        int n = 0;
        // The name alone is not enough, since labels such as "meterValue1" share the prefix; the
        // cast counts just the real meters.
        for (QWidget* w : find<QWidget>("metersBox")->findChildren<QWidget*>())
            n += w->objectName().startsWith(QLatin1String("meter")) && dynamic_cast<velt::VMeter*>(w);
        return n;
    }

    // Moves the clock and nothing else. The page repaints its countdown when updateTestButton() is
    // called, so a test calls that after a step.
    static void step(qint64 ms) { nowMs += ms; }

    // Declared first, so it is destroyed last: the controller still has its board at the other end
    // while it shuts down.
    MotionBoardSimulator board;
    std::unique_ptr<MotionSystemController> controller;
    std::unique_ptr<MotionSystemWidget> page;

private:
    // Runs on from one test to the next without a reset, so tests may rely on differences in time
    // but not on its value.
    static inline qint64 nowMs = 1000000;
};

// Sends the release straight to the widget, without a press before it and without the window
// system. It therefore reaches a hidden widget too, which webSwitch() uses to check that a hidden
// link does nothing.
void release(QWidget* w)
{
    QMouseEvent event(QEvent::MouseButtonRelease, QPointF(4, 4), w->mapToGlobal(QPointF(4, 4)),
        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &event);
}

} // namespace

// Qt Test runs each private slot as a test, and a slot with the suffix _data fills the rows for
// the test of the same name. State does not pass between tests except through the running clock,
// because each one builds its own controller and page.
class TestMotionSystemWidget : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void portList()
    {
        Rig rig;
        auto* ports = rig.find<QComboBox>("portCombo");
        // A placeholder, the adapter, the board; the board is chosen.
        QCOMPARE(ports->count(), 3);
        // The placeholder carries no port name, which is how an unchosen port is told from a real
        // one.
        QCOMPARE(ports->itemData(0).toString(), QString());
        QCOMPARE(ports->currentData().toString(), rig.board.portName());
        QVERIFY(ports->currentText().endsWith(QStringLiteral(" — ZEL Motion Controller")));
        QVERIFY(rig.button("connectButton")->property("primary").toBool());

        // The user's own pick survives a refresh.
        ports->setCurrentIndex(ports->findData(QStringLiteral("/dev/ttyUSB7")));
        // setCurrentIndex() does not emit activated(), which Qt keeps for a choice made by the
        // user, so the test emits it to make this count as the user's own pick.
        Q_EMIT ports->activated(ports->currentIndex());
        // The refresh rebuilds the list while the board is still on it, so falling back to the
        // automatic choice would show up here as the board's port.
        rig.button("refreshButton")->click();
        QCOMPARE(ports->currentData().toString(), QStringLiteral("/dev/ttyUSB7"));

        // Connected: the list is locked and the button disconnects.
        ports->setCurrentIndex(ports->findData(rig.board.portName()));
        QVERIFY(rig.greet());
        QVERIFY(!ports->isEnabled());
        QCOMPARE(rig.button("connectButton")->text(), QStringLiteral("Disconnect"));
        QVERIFY(!rig.button("connectButton")->property("primary").toBool());
        rig.button("connectButton")->click();
        QVERIFY(!rig.controller->isConnected());
        // Disconnecting unlocks the list again, so another port can be chosen.
        QVERIFY(ports->isEnabled());
        QCOMPARE(rig.text("stateLabel"), QStringLiteral("Offline"));
    }

    // Without the board only a USB port is picked for the user: a port that
    // is not USB (a board's own UART, a legacy COM port) is marked and left
    // for the user to choose.
    void onlyUsbPortsArePreselected()
    {
        SerialPortEntry legacy;
        legacy.portName = QStringLiteral("/dev/ttyS0");
        SerialPortEntry adapter;
        adapter.portName = QStringLiteral("/dev/ttyUSB3");
        // The vendor id is what sets this entry apart from the legacy one, which leaves the field
        // at its default and is listed as not USB.
        adapter.vendorId = 0x067B;
        QList<SerialPortEntry> listed {legacy};
        // The lister reads the local list by reference, so assigning to the list later changes
        // what the next refresh finds.
        quorvex::QuorvexSerialPort::setPortLister([&listed] { return listed; });
        MotionSystemController controller;
        MotionSystemWidget page(&controller);
        auto* ports = child<QComboBox>(page, QStringLiteral("portCombo"));
        QCOMPARE(ports->count(), 2);
        QCOMPARE(ports->itemText(1), QStringLiteral("/dev/ttyS0 (not USB)"));
        // The placeholder stays current, and with nothing chosen the connect button is not
        // highlighted either.
        QCOMPARE(ports->currentData().toString(), QString());
        QVERIFY(!child<QPushButton>(page, QStringLiteral("connectButton"))->property("primary").toBool());

        listed = {legacy, adapter};
        child<QPushButton>(page, QStringLiteral("refreshButton"))->click();
        QCOMPARE(ports->currentData().toString(), QStringLiteral("/dev/ttyUSB3"));
        // The lister refers to a local variable, so it has to be taken away before this function
        // returns.
        quorvex::QuorvexSerialPort::setPortLister(nullptr);
    }

    void noPorts()
    {
        Rig rig(false);
        auto* ports = rig.find<QComboBox>("portCombo");
        QCOMPARE(ports->count(), 1);
        QCOMPARE(ports->currentText(), QStringLiteral("No serial ports found"));
        QVERIFY(!rig.button("connectButton")->property("primary").toBool());
        // The button can still be clicked with nothing to connect to; the click is answered with a
        // toast and a log entry, and no connection is tried.
        rig.button("connectButton")->click();
        QCOMPARE(rig.toast(), QStringLiteral("Choose a serial port first"));
        QCOMPARE(rig.logLines().value(0), QStringLiteral("! Select a serial port first"));
        QVERIFY(!rig.controller->isConnected());
    }

    void controllerState_data()
    {
        QTest::addColumn<QByteArray>("state");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QColor>("dot");
        QTest::addColumn<bool>("ripple");
        QTest::addColumn<QString>("homeText");
        QTest::addColumn<bool>("calibrating");
        const QString home = QStringLiteral("    Auto home");
        QTest::newRow("ready") << QByteArray("ready") << "Online" << velt::tokens::green << true << home
                               << false;
        QTest::newRow("fault") << QByteArray("FAIL") << "Fault — fix, then Auto home" << velt::tokens::red
                               << false << home << false;
        QTest::newRow("released") << QByteArray("released") << "Released — Auto home to resume"
                                  << velt::tokens::amber << false << home << false;
        QTest::newRow("calibrate") << QByteArray("calibrate") << "Calibrating" << velt::tokens::accent << true
                                   << home << true;
        QTest::newRow("homing") << QByteArray("homing") << "Homing" << velt::tokens::amber << true
                                << QStringLiteral("    Homing…") << false;
        // A state without wording of its own is shown as the board sent it with the first letter
        // in upper case, on an amber dot without a ripple.
        QTest::newRow("other") << QByteArray("boot") << "Boot" << velt::tokens::amber << false << home
                               << false;
    }

    void controllerState()
    {
        QFETCH(QByteArray, state);
        QFETCH(QString, text);
        QFETCH(QColor, dot);
        QFETCH(bool, ripple);
        QFETCH(QString, homeText);
        QFETCH(bool, calibrating);
        // Each row starts from a page that is offline, so the move through "Offline" and
        // "Connecting" to the state is checked every time.
        Rig rig;
        auto* stateDot = rig.find<velt::Dot>("stateDot");
        QCOMPARE(rig.text("stateLabel"), QStringLiteral("Offline"));
        QCOMPARE(stateDot->color(), velt::tokens::ink4);

        // Open, no heartbeat yet.
        QVERIFY(rig.controller->connectToPort(rig.board.portName()));
        QCOMPARE(rig.text("stateLabel"), QStringLiteral("Connecting"));
        QVERIFY(stateDot->hasRipple());

        QVERIFY(rig.setState(state));
        QCOMPARE(rig.text("stateLabel"), text);
        QCOMPARE(stateDot->color(), dot);
        QCOMPARE(stateDot->hasRipple(), ripple);
        QCOMPARE(rig.button("homeButton")->text(), homeText);
        // The calibration button has a style sheet of its own just while the board calibrates, so
        // an empty one must go with every other state.
        QCOMPARE(rig.button("calibrationButton")->styleSheet().isEmpty(), !calibrating);
    }

    void buttonsKeepTheirPlace_data()
    {
        QTest::addColumn<int>("width");
        QTest::newRow("wide") << 1400;
        // The page in a 1300 px window, beside the side bar.
        QTest::newRow("1300 px window") << 1018;
    }

    // The controller card's chooser and buttons stay where they are, on one
    // row, while the state beside them changes from a short word to a long
    // sentence.
    void buttonsKeepTheirPlace()
    {
        QFETCH(int, width);
        Rig rig;
        rig.page->setPlatformDof(2);
        rig.page->resize(width, 900);
        rig.page->show();
        // Positions mean something once the window has been laid out, so the page is really shown
        // here, unlike in most tests.
        QVERIFY(QTest::qWaitForWindowExposed(rig.page.get()));
        const QStringList names = {"portCombo", "refreshButton", "webButton", "connectButton"};
        // Handles pending events first, so that a layout change caused by a new label text has
        // taken effect before the positions are read. They are taken relative to the page, so
        // moving the window does not matter.
        const auto places = [&rig, &names] {
            QCoreApplication::processEvents();
            QList<QPoint> at;
            for (const QString& name : names) {
                auto* w = rig.find<QWidget>(name.toLatin1().constData());
                at.append(w->mapTo(rig.page.get(), QPoint(0, 0)));
            }
            return at;
        };
        QCOMPARE(rig.text("stateLabel"), QStringLiteral("Offline"));
        const QList<QPoint> offline = places();
        for (const QPoint& at : offline)
            QCOMPARE(at.y(), offline.first().y());
        QVERIFY(rig.controller->connectToPort(rig.board.portName()));
        // Goes from a long text to a short one and back, then to a state the page has no wording
        // for, which gives the longest label of all.
        for (const QByteArray& state : {QByteArray("released"), QByteArray("ready"), QByteArray("FAIL"),
                 QByteArray("a-state-this-page-has-no-name-for-at-all")}) {
            QVERIFY(rig.setState(state));
            QCOMPARE(places(), offline);
        }
        // A state longer than the room kept is cut, and whole in the tooltip.
        auto* state = rig.find<QLabel>("stateLabel");
        // 0x2026 is the single-character ellipsis put at the end of a shortened text.
        QVERIFY(state->text().endsWith(QChar(0x2026)));
        QCOMPARE(state->toolTip(), QStringLiteral("A-state-this-page-has-no-name-for-at-all"));
    }

    void logColours_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QColor>("dot");
        // The colour follows from the wording of the entry. "Homing FAILED" would also match the
        // homing entries, so the row checks that failure red wins over homing amber.
        QTest::newRow("refusal") << "! Controller not ready" << velt::tokens::red;
        QTest::newRow("failure") << "Homing FAILED" << velt::tokens::red;
        QTest::newRow("homing") << "Homing requested" << velt::tokens::amber;
        QTest::newRow("saved") << "Settings saved & applied" << velt::tokens::green;
        QTest::newRow("ready state") << "Controller alive — state [ready]" << velt::tokens::green;
        QTest::newRow("plain") << "#POS 75 75" << velt::tokens::ink3;
    }

    void logColours()
    {
        QFETCH(QString, line);
        QFETCH(QColor, dot);
        Rig rig;
        rig.page->appendLog(line);
        // The text must come back exactly as it was given, including the "&" in one of the rows,
        // although the log is kept in a rich text document.
        QCOMPARE(rig.logLines().value(0), line);
        QCOMPARE(rig.newestLogDot(), dot);
    }

    void logCap()
    {
        Rig rig;
        // 301 entries, numbered 0 to 300, are one more than the log keeps, so entry 0 has to go.
        // With the newest first, the list then runs from 300 down to 1. The angle brackets check
        // that an entry is not taken for markup.
        for (int i = 0; i < 301; ++i)
            rig.page->appendLog(QStringLiteral("entry <%1>").arg(i));
        const QStringList lines = rig.logLines();
        QCOMPARE(lines.size(), 300);
        QCOMPARE(lines.first(), QStringLiteral("entry <300>"));
        QCOMPARE(lines.last(), QStringLiteral("entry <1>"));
        QCOMPARE(rig.find<velt::Pill>("logCountPill")->text(), QStringLiteral("300"));
        rig.page->appendLog(QStringLiteral("one more"));
        QCOMPARE(rig.logLines().size(), 300);
        // One more entry pushes out the oldest again: entry 1 goes and entry 2 becomes the last,
        // with the count still at 300.
        QCOMPARE(rig.logLines().last(), QStringLiteral("entry <2>"));

        auto* toggle = rig.button("logToggle");
        // The log starts folded away, yet the entries above were recorded all the same.
        QVERIFY(rig.find<QTextEdit>("logView")->isHidden());
        toggle->click();
        QVERIFY(!rig.find<QTextEdit>("logView")->isHidden());
        QCOMPARE(toggle->text(), QStringLiteral("Hide"));
    }

    void settings()
    {
        Rig rig;
        auto* intensity = rig.find<velt::SliderRow>("intensityRow");
        auto* save = rig.button("saveButton");
        QCOMPARE(intensity->value(), rig.controller->settings().intensity);
        QCOMPARE(rig.text("dirtyLabel"), QStringLiteral("All changes saved"));
        QVERIFY(!save->isEnabled());

        intensity->setValue(40);
        QCOMPARE(rig.text("dirtyLabel"), QStringLiteral("Unsaved — applies on connect"));
        QVERIFY(save->isEnabled());
        QVERIFY(rig.button("revertButton")->isEnabled());
        // Moving the slider back by hand leaves nothing to save: the page compares the values with
        // the stored ones instead of remembering that something was touched.
        intensity->setValue(rig.controller->settings().intensity);
        QVERIFY(!save->isEnabled());
        QVERIFY(!rig.button("revertButton")->isEnabled());

        intensity->setValue(40);
        rig.button("revertButton")->click();
        QCOMPARE(intensity->value(), rig.controller->settings().intensity);
        QCOMPARE(rig.toast(), QStringLiteral("Changes reverted"));

        // Saved on a port whose board has not answered yet: not said to be
        // on the board.
        QVERIFY(rig.controller->connectToPort(rig.board.portName()));
        intensity->setValue(45);
        save->click();
        QCOMPARE(rig.toast(), QStringLiteral("Saved — applies when the controller answers"));
        QVERIFY(rig.logLines().contains(
            QStringLiteral("Settings saved — will apply when the controller answers")));

        // Saved while connected: stored and sent to the board.
        QVERIFY(rig.greet());
        rig.find<velt::SliderRow>("parkRow")->setValue(90);
        QCOMPARE(rig.text("dirtyLabel"), QStringLiteral("Unsaved changes"));
        save->click();
        QCOMPARE(rig.controller->settings().parkMm, 90);
        QCOMPARE(rig.toast(), QStringLiteral("Saved to controller"));
        QVERIFY(rig.logLines().contains(QStringLiteral("Settings saved & applied")));
        QTRY_VERIFY(!rig.board.framesOf('C').isEmpty());
        // The frame holds two-byte values, so offset 8 is the fifth one (0, 2, 4, 6, 8), which is
        // the park position.
        QCOMPARE(rig.board.framesOf('C').last().u16(8), 90);
        QVERIFY(!save->isEnabled());
    }

    // Saving over a disk or a folder that refuses the store: the page says
    // the settings were not saved and why, and keeps them to be saved again;
    // the file keeps every byte; the board gets them for this run.
    void saveRefusedByTheDisk_data() { velt::test::addRefusingDiskRows({"full", "read-only", "sync"}); }

    void saveRefusedByTheDisk()
    {
        QFETCH(QString, disk);
        QFETCH(QString, reason);
        Rig rig;
        QVERIFY(rig.greet());
        // A first save that works gives the file known contents to compare with later.
        rig.find<velt::SliderRow>("parkRow")->setValue(90);
        rig.button("saveButton")->click();
        const QString path = velt::test::motionStorePath();
        const QByteArray before = velt::test::fileContents(path);
        QVERIFY(before.contains("parkMm=90"));
        QTRY_COMPARE(rig.board.framesOf('C').size(), 1);
        // Drops the frame of the first save, so the count of one further down belongs to the
        // refused save.
        rig.board.clearRecords();

        rig.find<velt::SliderRow>("intensityRow")->setValue(40);
        {
            // The block limits the refusal to the one save; the file is read again after it has
            // ended.
            const velt::test::RefusingDisk refusing(disk, QFileInfo(path).absolutePath());
            if (!refusing.active())
                QSKIP("this file system cannot make a folder read-only for root");
            rig.button("saveButton")->click();
        }
        QCOMPARE(velt::test::fileContents(path), before);
        const QString line = rig.logLines().value(0);
        const QString tail = QStringLiteral(") — they apply until the program closes");
        // An empty reason means the row does not fix the system's wording, so just the fixed text
        // around it is checked. The other rows compare the whole line.
        if (reason.isEmpty())
            QVERIFY2(line.startsWith(QStringLiteral("! Settings not saved (")) && line.endsWith(tail),
                qPrintable(line));
        else
            QCOMPARE(line, QStringLiteral("! Settings not saved (") + reason + tail);
        QVERIFY(rig.toast().startsWith(QStringLiteral("Not saved: ")));
        QCOMPARE(rig.text("dirtyLabel"), QStringLiteral("Not saved — lost when the program closes"));
        QVERIFY(rig.button("saveButton")->isEnabled());
        QTRY_COMPARE(rig.board.framesOf('C').size(), 1);
        // Intensity 40 comes from the refused save and park 90 from the one before it; the other
        // three are the defaults. The board therefore runs on values the file does not hold in
        // full.
        QCOMPARE(rig.board.settings(), (std::array<int, 5> {40, 140, 100, 100, 90}));
    }

    // A store that cannot be read: the page says so and offers nothing to
    // save; once connected the sliders show the board's own settings, and a
    // save makes the store whole again.
    void unreadableStore()
    {
        Rig rig;
        // The stored settings are read when a controller is built, so the rig's own pair is
        // dropped, page first, and built again once the store has been emptied.
        rig.page.reset();
        rig.controller.reset();
        QVERIFY(velt::test::emptyMotionSettings());
        rig.controller = std::make_unique<MotionSystemController>();
        rig.page = std::make_unique<MotionSystemWidget>(rig.controller.get());
        const QString unreadable = QStringLiteral("Stored settings unreadable — the board's own are used");
        QCOMPARE(rig.text("dirtyLabel"), unreadable);
        QVERIFY(!rig.button("saveButton")->isEnabled());

        // Set before greet(), so these are the values the board reports when it connects.
        rig.board.setSettings({30, 60, 40, 30, 50});
        QVERIFY(rig.greet());
        QTRY_COMPARE(rig.find<velt::SliderRow>("intensityRow")->value(), 30);
        QCOMPARE(rig.text("dirtyLabel"), unreadable);
        rig.find<velt::SliderRow>("parkRow")->setValue(60);
        rig.button("saveButton")->click();
        QCOMPARE(rig.text("dirtyLabel"), QStringLiteral("All changes saved"));
        // A new controller reads the store afresh, which proves the save reached the file. Four
        // values are the board's own and the last one is the 60 moved on the page.
        QCOMPARE(MotionSystemController().settings(), (quorvex::MotionSystemSettings {30, 60, 40, 30, 60}));
    }

    // A store that cannot be read and a save before any board was connected:
    // the store takes the one setting moved, and the board that connects
    // keeps its own for the others (the sliders' defaults never reach it).
    void unreadableStoreSavesOnlyTheMove()
    {
        Rig rig;
        rig.page.reset();
        rig.controller.reset();
        const QString path = velt::test::motionStorePath();
        QVERIFY(velt::test::emptyMotionSettings());
        rig.controller = std::make_unique<MotionSystemController>();
        rig.page = std::make_unique<MotionSystemWidget>(rig.controller.get());
        // The one move made before any board is known. The other sliders show defaults at this
        // point, and those must reach neither the file nor the board.
        rig.find<velt::SliderRow>("intensityRow")->setValue(36);
        rig.button("saveButton")->click();
        QCOMPARE(rig.toast(), QStringLiteral("Saved — applies on connect"));
        // Compares the whole file, so a second key written along with the intensity would fail
        // here.
        QCOMPARE(velt::test::fileContents(path), QByteArray("[General]\nintensity=36\n"));
        QCOMPARE(
            rig.text("dirtyLabel"), QStringLiteral("Your changes stored — the board's own for the rest"));
        QVERIFY(!rig.button("saveButton")->isEnabled());

        rig.board.setSettings({60, 60, 40, 30, 50});
        QVERIFY(rig.greet());
        // The two sources are merged: 36 replaces the board's intensity of 60, and the other four
        // stay as the board had them.
        QTRY_COMPARE(rig.board.settings(), (std::array<int, 5> {36, 60, 40, 30, 50}));
        QCOMPARE(rig.find<velt::SliderRow>("travelMmRow")->value(), 60);
        QCOMPARE(rig.find<velt::SliderRow>("intensityRow")->value(), 36);
        // The board's values now on the sliders are not written to the store, which still holds
        // just the user's own change.
        QCOMPARE(velt::test::fileContents(path), QByteArray("[General]\nintensity=36\n"));
    }

    // The board echoes values outside the ranges: the page shows them
    // clamped, as the controller took and stored them, with nothing to save.
    void outOfRangeEcho()
    {
        Rig rig;
        QVERIFY(rig.greet());
        // Two of the five values lie outside the ranges: intensity 5 is raised to 10 and park 150
        // is lowered to 145. The other three pass unchanged.
        rig.board.setConfigEcho("#CFG i=5 t=140 s=100 a=100 p=150");
        // The board answers this frame with its settings line, so the echo prepared above reaches
        // the controller without a new connection.
        rig.controller->sendFrame(QByteArray(1, 'Q'));
        QTRY_COMPARE(rig.find<velt::SliderRow>("intensityRow")->value(), 10);
        QCOMPARE(rig.find<velt::SliderRow>("parkRow")->value(), 145);
        QCOMPARE(rig.text("dirtyLabel"), QStringLiteral("All changes saved"));
        QVERIFY(!rig.button("saveButton")->isEnabled());
        QCOMPARE(
            MotionSystemController().settings(), (quorvex::MotionSystemSettings {10, 140, 100, 100, 145}));
    }

    // The board restarts behind the open port (silent past the heartbeat
    // watchdog, then homing on its own defaults): it gets the saved settings
    // again, and the sliders show them, saved.
    void settingsKeptAcrossABoardRestart()
    {
        Rig rig;
        rig.page.reset();
        rig.controller.reset();
        // Starts from the current timing so that the test clock stays in place, and changes the
        // gap alone. The new value must be set before the controller is built again.
        MotionTiming timing = MotionTiming::current();
        timing.heartbeatGapMs = 1500;
        MotionTiming::setCurrent(timing);
        rig.controller = std::make_unique<MotionSystemController>();
        rig.page = std::make_unique<MotionSystemWidget>(rig.controller.get());
        QVERIFY(rig.greet());
        rig.find<velt::SliderRow>("intensityRow")->setValue(30);
        rig.find<velt::SliderRow>("travelMmRow")->setValue(60);
        rig.button("saveButton")->click();
        const std::array<int, 5> saved {30, 60, 100, 100, 75};
        QTRY_COMPARE(rig.board.settings(), saved);

        // Overwrites what the board holds, as a restart to its defaults would, while the port
        // stays open and the controller is told nothing.
        rig.board.setSettings({100, 140, 100, 100, 75});
        // No heartbeat is sent meanwhile, so the watchdog runs out after 1.5 s of real time and
        // the controller forgets the state. The limit of 10 s leaves room for a slow machine.
        QTRY_VERIFY_WITH_TIMEOUT(rig.controller->controllerState().isEmpty(), 10000);
        QVERIFY(rig.setState("homing"));
        // For "ready" the wait also lasts until the settings sent again are confirmed, so the
        // comparisons below do not look too early.
        QVERIFY(rig.setState("ready"));
        QTRY_COMPARE(rig.board.settings(), saved);
        QCOMPARE(rig.find<velt::SliderRow>("intensityRow")->value(), 30);
        QCOMPARE(rig.find<velt::SliderRow>("travelMmRow")->value(), 60);
        QCOMPARE(rig.text("dirtyLabel"), QStringLiteral("All changes saved"));
    }

    // Another platform while a test runs would change the test's actuator
    // mix: the page keeps its platform and its log says why.
    void platformKeptWhileATestRuns()
    {
        Rig rig;
        QVERIFY(rig.greet());
        rig.page->setPlatformDof(3);
        QVERIFY(rig.controller->startTest(MotionSystemController::Roll, 30, 50, 30));
        // The page and the controller must both refuse: if just one of them changed, the targets
        // shown would no longer fit the platform being moved.
        rig.page->setPlatformDof(2);
        QCOMPARE(rig.page->platformDof(), 3);
        QCOMPARE(rig.controller->platformDof(), 3);
        QCOMPARE(rig.find<velt::Pill>("dofPill")->text(), QStringLiteral("3DOF"));
        QCOMPARE(rig.targets(), (QStringList {"Pitch", "Roll", "Heave", "Free", "Full system"}));
        QCOMPARE(rig.logLines().value(0),
            QStringLiteral("! A test is running: stop it before choosing another platform."));

        // Release ends the test, after which the same change is accepted.
        rig.button("releaseButton")->click();
        rig.page->setPlatformDof(2);
        QCOMPARE(rig.page->platformDof(), 2);
        QCOMPARE(rig.controller->platformDof(), 2);
    }

    void webSwitch()
    {
        Rig rig;
        rig.page->webPanel()->setListenAddress(QHostAddress::LocalHost);
        const quint16 base = velt::test::freePortRun(quorvex::MotionWebPanel::kPortsTried);
        QVERIFY(base != 0);
        rig.page->setWebPanelBasePort(base);
        // Counts how often the dialog would have opened: once for the start, once for the click on
        // the link and once for each of the two keys, four in all.
        int opened = 0;
        rig.page->setWebDialogOpener([&opened] { ++opened; });
        auto* web = rig.button("webButton");
        auto* url = rig.find<QLabel>("urlLabel");

        web->click();
        QVERIFY(rig.page->webPanel()->isListening());
        QCOMPARE(opened, 1);
        QVERIFY(!url->isHidden());
        QCOMPARE(url->text(), QStringLiteral("Web panel running at %1").arg(rig.page->webPanel()->url()));
        QCOMPARE(rig.logLines().value(0),
            QStringLiteral("Web panel started at %1").arg(rig.page->webPanel()->url()));
        release(url);
        QCOMPARE(opened, 2);
        // From the keyboard as well: a Tab stop that Enter or Space presses.
        QCOMPARE(url->focusPolicy(), Qt::TabFocus);
        QTest::keyClick(url, Qt::Key_Return);
        QTest::keyClick(url, Qt::Key_Space);
        QCOMPARE(opened, 4);

        web->click();
        QVERIFY(!rig.page->webPanel()->isListening());
        QVERIFY(url->isHidden());
        QCOMPARE(url->focusPolicy(), Qt::NoFocus);
        QCOMPARE(rig.logLines().value(0), QStringLiteral("Web panel stopped"));
        // A hidden link must not open the dialog by mouse or by key, so the count stays at four.
        release(url);
        QTest::keyClick(url, Qt::Key_Return);
        QCOMPARE(opened, 4);

        // Every port of the run taken.
        std::vector<std::unique_ptr<QTcpServer>> taken;
        // The panel has stopped, so its ports are free for these servers. They are kept in the
        // vector because a server that is destroyed gives its port back.
        for (int i = 0; i < quorvex::MotionWebPanel::kPortsTried; ++i) {
            taken.push_back(std::make_unique<QTcpServer>());
            QVERIFY(taken.back()->listen(QHostAddress::LocalHost, quint16(base + i)));
        }
        web->click();
        // The failed start must also bring the switch back up, or the button would claim a panel
        // that is not there.
        QVERIFY(!web->isChecked());
        QVERIFY(!rig.page->webPanel()->isListening());
        QCOMPARE(opened, 4);
        QCOMPARE(url->focusPolicy(), Qt::NoFocus);
        // The text names the first and last port tried; base to base + 9 is a run of ten.
        QCOMPARE(url->text(),
            QStringLiteral("Web panel failed to start (ports %1-%2 all in use)").arg(base).arg(base + 9));
        QVERIFY(rig.logLines().value(0).startsWith(QStringLiteral("! Web panel failed to start")));
    }

    void platformChoice_data()
    {
        QTest::addColumn<int>("dof");
        QTest::addColumn<QStringList>("targets");
        QTest::addColumn<QString>("selected");
        // The number of actuators is not the number of degrees of freedom: the three platforms
        // have two, four and six.
        QTest::addColumn<int>("actuators");
        QTest::newRow("2DOF") << 2 << QStringList {"Surge", "Traction loss", "Free", "Full system"}
                              << "Traction loss" << 2;
        QTest::newRow("3DOF") << 3 << QStringList {"Pitch", "Roll", "Heave", "Free", "Full system"} << "Pitch"
                              << 4;
        QTest::newRow("5DOF") << 5
                              << QStringList {"Surge", "Yaw", "Pitch", "Roll", "Heave", "Free", "Full system"}
                              << "Pitch" << 6;
    }

    void platformChoice()
    {
        QFETCH(int, dof);
        QFETCH(QStringList, targets);
        QFETCH(QString, selected);
        QFETCH(int, actuators);
        Rig rig;
        rig.page->setPlatformDof(dof);
        QCOMPARE(rig.page->platformDof(), dof);
        QCOMPARE(rig.controller->platformDof(), dof);
        QCOMPARE(rig.find<velt::Pill>("dofPill")->text(), QStringLiteral("%1DOF").arg(dof));
        QCOMPARE(rig.targets(), targets);
        auto* selector = rig.find<velt::Segmented>("targetSelector");
        QCOMPARE(selector->options().value(selector->currentIndex()), selected);
        QCOMPARE(rig.shownAxisRows(), actuators);
        // One entry more than there are actuators, because the first one stands for all of them.
        QCOMPARE(rig.find<velt::Segmented>("actuatorSelector")->count(), actuators + 1);
        QCOMPARE(rig.meters(), actuators);
    }

    void platformChangeKeepsChoices()
    {
        Rig rig;
        rig.chooseTarget(QStringLiteral("Pitch"));
        rig.page->setPlatformDof(2);
        // A 2DOF platform has no Pitch, so the choice falls to "Traction loss".
        QCOMPARE(rig.find<velt::Segmented>("targetSelector")->currentIndex(), 1); // Traction loss
        rig.page->setPlatformDof(5);
        // "Traction loss" and "Yaw" are the same degree of freedom under two names, so the choice
        // carries over although the label and its index change.
        QCOMPARE(rig.targets().value(rig.find<velt::Segmented>("targetSelector")->currentIndex()),
            QStringLiteral("Yaw"));
        QCOMPARE(rig.shownAxisRows(), 6);

        // "Free" stays chosen, and an actuator that is gone falls back to all.
        rig.chooseTarget(QStringLiteral("Free"));
        // Index 5 is the fifth actuator, as index 0 stands for all. The 3DOF platform has four, so
        // the choice cannot be kept.
        rig.find<velt::Segmented>("actuatorSelector")->setCurrentIndex(5, false);
        rig.page->setPlatformDof(3);
        QCOMPARE(rig.targets().value(rig.find<velt::Segmented>("targetSelector")->currentIndex()),
            QStringLiteral("Free"));
        QVERIFY(!rig.find<QWidget>("freeBox")->isHidden());
        QCOMPARE(rig.find<velt::Segmented>("actuatorSelector")->currentIndex(), 0);
    }

    // Which test a click starts: a board test (its actuator byte, 0xFF for
    // all) or the software sine test along a degree of freedom.
    void testsStarted_data()
    {
        QTest::addColumn<int>("dof");
        QTest::addColumn<QString>("target");
        QTest::addColumn<int>("actuatorOption");
        QTest::addColumn<int>("boardActuator"); // -2: no board test
        QTest::addColumn<int>("sineDof"); // -1: no sine test
        QTest::addColumn<QString>("moves"); // as the hint names it
        QTest::newRow("2DOF surge") << 2 << "Surge" << 0 << 0xFF << -1 << "Surge";
        QTest::newRow("2DOF traction loss")
            << 2 << "Traction loss" << 0 << -2 << int(MotionSystemController::Yaw) << "Traction loss";
        QTest::newRow("3DOF heave") << 3 << "Heave" << 0 << 0xFF << -1 << "Heave";
        QTest::newRow("3DOF roll") << 3 << "Roll" << 0 << -2 << int(MotionSystemController::Roll) << "Roll";
        QTest::newRow("5DOF heave") << 5 << "Heave" << 0 << -2 << int(MotionSystemController::Heave)
                                    << "Heave";
        QTest::newRow("5DOF surge") << 5 << "Surge" << 0 << -2 << int(MotionSystemController::Surge)
                                    << "Surge";
        QTest::newRow("free, all") << 5 << "Free" << 0 << 0xFF << -1 << "all actuators";
        // The numbers are counted in three ways: option 3 of the selector is "actuator 3" to the
        // user and byte 2 on the wire, which counts from zero. Option 0 becomes 0xFF.
        QTest::newRow("free, third") << 5 << "Free" << 3 << 2 << -1 << "actuator 3";
    }

    void testsStarted()
    {
        QFETCH(int, dof);
        QFETCH(QString, target);
        QFETCH(int, actuatorOption);
        QFETCH(int, boardActuator);
        QFETCH(int, sineDof);
        Rig rig;
        rig.board.setReportsTests(false);
        QVERIFY(rig.greet());
        rig.page->setPlatformDof(dof);
        rig.chooseTarget(target);
        rig.find<velt::Segmented>("actuatorSelector")->setCurrentIndex(actuatorOption, false);
        int startedDof = -1;
        // Connected before the click, since the signal may come while the click is still being
        // handled.
        connect(rig.controller.get(), &MotionSystemController::testStarted, this,
            [&startedDof](MotionSystemController::Dof d) { startedDof = int(d); });
        QVERIFY(rig.button("runButton")->isEnabled());
        rig.button("runButton")->click();
        QVERIFY(rig.controller->testRunning());
        QCOMPARE(rig.controller->sineTestRunning(), sineDof >= 0);
        if (sineDof >= 0) {
            // The controller must announce the degree of freedom and not the label: for "Traction
            // loss" it is Yaw.
            QCOMPARE(startedDof, sineDof);
        } else {
            QTRY_COMPARE(rig.board.framesOf('T').size(), 1);
            // The payload is made of char, which may be signed; without uchar the byte 0xFF would
            // compare as -1 and not as 255.
            QCOMPARE(int(uchar(rig.board.framesOf('T').first().payload.at(0))), boardActuator);
        }
        QVERIFY(!rig.button("runButton")->isEnabled());
        QFETCH(QString, moves);
        QCOMPARE(
            rig.text("hintLabel"), QStringLiteral("Running %1 at 30% travel — Release aborts").arg(moves));
        rig.button("releaseButton")->click();
        QCOMPARE(rig.toast(), QStringLiteral("Motors released"));
    }

    // The hint and the Run button show the test that runs, whoever started
    // it and whatever the selector shows meanwhile.
    void showsTheTestThatRuns_data()
    {
        QTest::addColumn<QString>("startedBy"); // "page" (Pitch at 30 %) or "phone" (Roll at 80 %)
        QTest::addColumn<QString>("chosen"); // in the selector afterwards
        QTest::addColumn<QString>("hint");
        QTest::newRow("the page's Pitch, Roll chosen") << "page"
                                                       << "Roll"
                                                       << "Running Pitch at 30% travel — Release aborts";
        QTest::newRow("the phone's Roll, Pitch chosen") << "phone"
                                                        << "Pitch"
                                                        << "Running Roll at 80% travel — Release aborts";
        QTest::newRow("the phone's Roll, the full test chosen")
            << "phone"
            << "Full system"
            << "Running Roll at 80% travel — Release aborts";
    }

    void showsTheTestThatRuns()
    {
        QFETCH(QString, startedBy);
        QFETCH(QString, chosen);
        Rig rig;
        QVERIFY(rig.greet());
        QVERIFY(rig.startPhonePanel());
        rig.chooseTarget(QStringLiteral("Pitch"));
        if (startedBy == "page")
            rig.button("runButton")->click();
        else
            QCOMPARE(rig.phonePost("/test?dof=3&force=80"), QByteArray("testing Roll at 80%"));
        QVERIFY(rig.controller->sineTestRunning());
        // The selector now shows a target other than the one running, and the update after it must
        // not take the hint from there.
        rig.chooseTarget(chosen);
        rig.page->updateTestButton();
        // QTEST fetches the row's "hint" column itself, so there is no QFETCH for it above.
        QTEST(rig.text("hintLabel"), "hint");
        // The test clock has not been stepped, so the full five seconds remain.
        QCOMPARE(rig.button("runButton")->text(), QStringLiteral("Running · 5s"));
        QVERIFY(!rig.button("runButton")->isEnabled());
        rig.button("releaseButton")->click();
    }

    // The phone saves limits, then the page changes one other setting and
    // saves: only that one changes, on the board and in the store.
    void pageFollowsThePhonesSave()
    {
        Rig rig;
        QVERIFY(rig.greet());
        QVERIFY(rig.startPhonePanel());
        QCOMPARE(rig.phonePost("/cfg?i=30&t=60"), QByteArray("saved & applied"));
        QCOMPARE(rig.find<velt::SliderRow>("intensityRow")->value(), 30);
        QCOMPARE(rig.find<velt::SliderRow>("travelMmRow")->value(), 60);
        QCOMPARE(rig.text("dirtyLabel"), QStringLiteral("All changes saved"));
        QVERIFY(!rig.button("saveButton")->isEnabled());

        rig.find<velt::SliderRow>("speedPctRow")->setValue(50);
        rig.button("saveButton")->click();
        const std::array<int, 5> expected {30, 60, 50, 100, 75};
        // The 30 and 60 saved by the phone must survive the page's save; a page still holding its
        // old slider values would have sent 100 and 140 or the like over them.
        QTRY_COMPARE(rig.board.settings(), expected);
        QCOMPARE(MotionSystemController().settings(), (quorvex::MotionSystemSettings {30, 60, 50, 100, 75}));

        // A move of the user's on the page survives a save from the phone.
        rig.find<velt::SliderRow>("parkRow")->setValue(90);
        // The phone changes intensity alone, so the park value moved on the page but not yet saved
        // must stay on its slider and still count as unsaved.
        QCOMPARE(rig.phonePost("/cfg?i=40"), QByteArray("saved & applied"));
        QCOMPARE(rig.find<velt::SliderRow>("intensityRow")->value(), 40);
        QCOMPARE(rig.find<velt::SliderRow>("parkRow")->value(), 90);
        QCOMPARE(rig.text("dirtyLabel"), QStringLiteral("Unsaved changes"));
        rig.button("saveButton")->click();
        // The last save joins both: intensity 40 from the phone, park 90 from the page, and the
        // three values saved earlier.
        QTRY_COMPARE(rig.board.settings(), (std::array<int, 5> {40, 60, 50, 100, 90}));
    }

    void countdown()
    {
        Rig rig;
        rig.board.setReportsTests(false);
        QVERIFY(rig.greet());
        rig.chooseTarget(QStringLiteral("Free"));
        auto* run = rig.find<quorvex::MotionRunButton>("runButton");
        run->click();
        QCOMPARE(run->text(), QStringLiteral("Running · 5s"));
        // 2.2 of 5 seconds have passed: 2.8 are left, shown as 3 s, and the progress is 2200 /
        // 5000 = 0.44.
        Rig::step(2200);
        rig.page->updateTestButton();
        QCOMPARE(run->text(), QStringLiteral("Running · 3s"));
        QVERIFY(qAbs(run->progress - 0.44) < 1e-9);
        // Now 5.2 seconds in, past the end. The time left stops at 0 and the progress at 1.0
        // instead of running beyond them.
        Rig::step(3000);
        rig.page->updateTestButton();
        QCOMPARE(run->text(), QStringLiteral("Running · 0s"));
        QCOMPARE(run->progress, 1.0);
        rig.button("releaseButton")->click();
        QTRY_COMPARE(run->text(), QStringLiteral("Run test"));
        QCOMPARE(run->progress, 0.0);

        // After a release the board has to report "ready" again before another test can be
        // started.
        QVERIFY(rig.setState("ready"));
        rig.chooseTarget(QStringLiteral("Full system"));
        rig.find<velt::SliderRow>("totalTimeRow")->setValue(30);
        run->click();
        QVERIFY(rig.controller->testRunning());
        QCOMPARE(run->text(), QStringLiteral("Running · 30 min"));
        QCOMPARE(rig.text("hintLabel"), QStringLiteral("Running the full system test — Release aborts"));
        // 28.5 of the 30 minutes pass, leaving 90 000 ms. Near the end the button counts in
        // seconds, where it showed minutes at the start.
        Rig::step(28 * 60 * 1000 + 30 * 1000); // 90 s left
        rig.page->updateTestButton();
        // The controller times the full test on the same stepped clock, so the test must still be
        // running with 90 s to go.
        QVERIFY(rig.controller->testRunning());
        QCOMPARE(run->text(), QStringLiteral("Running · 90s"));
        rig.button("releaseButton")->click();
    }

    void jogging()
    {
        Rig rig;
        QVERIFY(rig.greet());
        rig.chooseTarget(QStringLiteral("Free"));
        auto* row = rig.find<velt::SliderRow>("axisRow1");
        QVERIFY(row->slider->isEnabled());
        // A slider moved while the board is ready sends a move frame at once, without a button to
        // press.
        row->setValue(100);
        QTRY_COMPARE(rig.board.framesOf('M').size(), 1);

        QVERIFY(rig.setState("homing"));
        QVERIFY(!row->slider->isEnabled());
        QCOMPARE(rig.text("hintLabel"), QStringLiteral("Waiting for the controller to be ready"));
        // Setting the value from code works even on a disabled slider, so this checks that the
        // move itself is held back and not just the mouse.
        row->setValue(120);
        // Actuator 7 lies outside the six rows, 0 to 5, and has to be ignored, while the 88 mm for
        // actuator 1 is shown.
        rig.board.setPositions({{1, 88}, {7, 12}});
        rig.board.sendHeartbeat();
        QTRY_COMPARE(rig.text("axisPosition1"), QStringLiteral("88 mm"));
        QCOMPARE(rig.text("meterValue1"), QStringLiteral("88 mm"));
        // Counted after the position has made its way back from the board, which gives a wrongly
        // sent second frame time to turn up.
        QCOMPARE(rig.board.framesOf('M').size(), 1);
        QVERIFY(!row->slider->isEnabled());
    }

    // The board reports an actuator away from the park position, though this
    // program never moved it (it was restarted): the page says so until the
    // platform is homed.
    void offCentreWarning()
    {
        Rig rig;
        // Actuator 2 stands 22 mm below the default park position of 75 mm, while the others are
        // exactly on it.
        rig.board.setPositions({{0, 75}, {1, 75}, {2, 53}, {3, 75}, {4, 75}, {5, 75}});
        QVERIFY(rig.greet());
        QCOMPARE(rig.text("hintLabel"),
            QStringLiteral("The platform may be off centre — Auto home brings it back"));
        QVERIFY(rig.find<QLabel>("hintLabel")->styleSheet().contains(velt::hex(velt::tokens::warningInk)));

        rig.button("homeButton")->click();
        QTRY_COMPARE(rig.board.commandLetters(), QByteArray("H"));
        // The board has to go through "homing" and back to "ready", as the warning lasts until the
        // platform has been homed.
        QVERIFY(rig.setState("homing"));
        // 74 mm is 1 mm short of the park position and still counts as centred, so the warning
        // allows for a small difference.
        rig.board.setPositions({{0, 75}, {1, 75}, {2, 74}, {3, 75}, {4, 75}, {5, 75}});
        QVERIFY(rig.setState("ready"));
        QCOMPARE(rig.text("meterValue2"), QStringLiteral("74 mm"));
        QCOMPARE(rig.text("hintLabel"), QStringLiteral("Stand clear of the platform before running a test"));
        QVERIFY(rig.find<QLabel>("hintLabel")->styleSheet().isEmpty());
    }

    // Someone may sit on the platform the sliders moved: Disconnect brings
    // it back to the centre first.
    void joggedPlatformIsCentredOnDisconnect()
    {
        Rig rig;
        QVERIFY(rig.greet());
        rig.chooseTarget(QStringLiteral("Free"));
        rig.find<velt::SliderRow>("axisRow1")->setValue(130);
        // Waits until the board has received the move, so the platform counts as moved by this
        // program before it is disconnected.
        QTRY_COMPARE(rig.board.commandLetters(), QByteArray("M"));

        rig.button("connectButton")->click();
        QVERIFY(!rig.controller->isConnected());
        // The centring frame must be written before the port closes: the controller is already
        // disconnected here, and the board still finds the frame after the "M".
        QTRY_COMPARE(rig.board.commandLetters(), QByteArray("M6"));
        // 0x7FFF is 32767, the middle of the 16-bit range from 0 to 65535, for each of the six
        // actuators.
        QCOMPARE(rig.board.frames().last().setPoints(),
            (std::array<int, 6> {0x7FFF, 0x7FFF, 0x7FFF, 0x7FFF, 0x7FFF, 0x7FFF}));
    }
};

// The class with Q_OBJECT is defined in this source file and not in a header, so its moc output is
// included here, after the class it needs to know.
VELT_TEST_MAIN(TestMotionSystemWidget)
#include "tst_motionsystemwidget.moc"

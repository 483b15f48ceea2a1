// The helicopter page on the controller rig: devices, transmitter, start
// and stop, arming, rates, the dialogs behind its tiles, saving, the live
// preview of the controls and one flight through the transmitter simulator.

#include "support/testmain.h"

#include "dialogs/buttonconfigdialog.h"
#include "heli/attitudeindicatorwidget.h"
#include "heli/helicontrolgaugewidget.h"
#include "heli/helicopterconfigdialog.h"
#include "heli/helicoptercurvesdialog.h"
#include "heli/helicopterelrsdialog.h"
#include "heli/helicopterflysettingsdialog.h"
#include "heli/helicoptersetupwidget.h"
#include "helirig.h"
#include "support/filesizelimit.h"
#include "support/heldkey.h"
#include "support/importedprofile.h"
#include "support/modalboxes.h"
#include "support/spytexts.h"
#include "veltui/buttonkeys.h"
#include "veltui/channelcell.h"
#include "veltui/devicerow.h"
#include "veltui/listrow.h"
#include "veltui/messagebox.h"
#include "veltui/meter.h"
#include "veltui/pill.h"
#include "veltui/segmented.h"
#include "veltui/toast.h"
#include "veltui/txbutton.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSlider>
#include <QSpinBox>

#include <functional>
#include <iterator>
#include <optional>

using quorvex::HelicopterConfig;
using quorvex::HelicopterSetupWidget;
using velt::test::child;
using velt::test::HeldKey;
using velt::test::HeliRig;
using velt::test::ModalBoxes;

namespace {

// The names come in the manager's own order and a name held twice is listed twice. saveRefused
// compares the whole list before and after a save, and saveKeepsTheProfilesName counts how often
// one name occurs, so neither a set nor a sorted copy would do here.
QStringList profileNames(const quorvex::ProfileManager& profiles)
{
    QStringList names;
    for (const quorvex::Profile& p : profiles.profiles())
        names.append(p.name);
    return names;
}

// Frames go out only when the test ticks.
quorvex::ControllerTiming testTicks()
{
    quorvex::ControllerTiming timing = velt::test::ControllerRig::fastTiming();
    // 3600 * 1000 ms is one hour, far longer than a test runs, so the transmit timer does not fire
    // on its own and heli.rig.tick() decides how many frames have gone out. The other intervals
    // stay at the rig's fast values.
    timing.transmitIntervalMs = 3600 * 1000;
    return timing;
}

using Edit = std::function<void(HelicopterConfig&)>;
using Act = std::function<void(QDialog&)>;
using Arrange = std::function<void(quorvex::ProfileManager&)>;

// Answers the next dialog (not a message box) that is shown: runs act on
// it, then accepts or rejects it.
class DialogAnswer : public QObject {
public:
    // The filter sits on the application and works from construction on, so the object has to
    // exist before the click that opens the dialog. It must also live until the dialog has closed:
    // the queued answer uses it as context, and Qt drops a queued call whose context object is
    // gone, which would leave the dialog open.
    DialogAnswer(Act act, bool accept) : act(std::move(act)), accept(accept)
    {
        qApp->installEventFilter(this);
    }
    ~DialogAnswer() override { qApp->removeEventFilter(this); }

    QString shownClass; // empty until one showed

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* dialog = qobject_cast<QDialog*>(watched);
        // Message boxes are let through because ModalBoxes deals with those. A filled shownClass
        // doubles as the mark that this object has had its dialog, so one DialogAnswer answers one
        // dialog and leaves later ones alone.
        if (event->type() != QEvent::Show || !dialog || qobject_cast<velt::MessageBox*>(watched)
            || !shownClass.isEmpty())
            return false;
        // The meta-object gives the dialog's own class with its namespace, for example
        // "quorvex::HelicopterConfigDialog", which is the form the tests compare with.
        shownClass = QString::fromLatin1(dialog->metaObject()->className());
        // The answer runs later, from the event loop, and the dialog may be deleted by then. The
        // QPointer turns null in that case and the queued call does nothing.
        QPointer<QDialog> target(dialog);
        // The filter is called in the middle of showing the dialog. Queueing puts the answer off
        // until the show is complete and an event loop is running, so act works on a finished
        // dialog and the accept or reject ends it in the normal way.
        QMetaObject::invokeMethod(
            this,
            [this, target] {
                if (!target)
                    return;
                act(*target);
                // This runs whatever act has done. In dialogsBelongToTheirProfile act makes the
                // dialog close by switching the profile, and the accept that still follows must
                // not write anything either.
                accept ? target->accept() : target->reject();
            },
            Qt::QueuedConnection);
        // The event is only watched, not consumed: returning true would keep the dialog from
        // handling its own show event.
        return false;
    }

private:
    Act act;
    bool accept;
};

// A shown page on a helicopter rig.
struct Page {
    // Only a reference to the rig is kept and the page works on the rig's controller, so the rig
    // has to outlive the page. The tests declare the HeliRig before the Page, and C++ then
    // destroys them in the reverse order.
    explicit Page(HeliRig& heli) : heli(heli), page(&heli.controller())
    {
        page.resize(1100, 1500);
        // A hidden page ignores live updates, as hiddenPageIsNotUpdated checks, so without this
        // show the labels and meters would not follow live().
        page.show();
    }

    // The lookups of this struct go through object names, so a widget renamed in the page has to
    // be renamed in these tests as well.
    template<typename T>
    T* get(const QString& name)
    {
        return child<T>(page, name);
    }
    // The role is an index into the table, 0 joystick, 1 throttle, 2 pedals, the same numbering as
    // Move::role. It is not range checked, so callers must stay within 0 to 2.
    velt::DeviceRow* row(int role)
    {
        static const char* const names[] = {"joystickRow", "throttleRow", "pedalsRow"};
        return get<velt::DeviceRow>(QString::fromLatin1(names[role]));
    }
    // Picks the device in a role's list, by the name it is listed with,
    // and presses the row's button.
    void connectRole(int role, int device)
    {
        QComboBox* combo = row(role)->devices;
        // List entries read "Virtual Throttle (8 axes)". Including the opening bracket in the
        // prefix keeps a device whose name merely begins with this one from matching, while the
        // axis count after it does not matter.
        const QString name = heli.rig.devices().backend().spec(device).instanceName + QStringLiteral(" (");
        // Entry 0 is the placeholder, so the search starts at 1. If nothing matches, the selection
        // stays as it was and the click below acts on that.
        for (int i = 1; i < combo->count(); ++i) {
            if (combo->itemText(i).startsWith(name))
                combo->setCurrentIndex(i);
        }
        // The same button disconnects a role that is connected, so connectRole is meant for a row
        // that is still free.
        row(role)->action->click();
    }
    void connectTransmitter()
    {
        auto* ports = get<QComboBox>(QStringLiteral("portCombo"));
        // The port is found by the entry's data, which holds the port name, and not by its visible
        // text. connectBtn closes an open connection, so this is to be called only while the
        // transmitter is disconnected.
        ports->setCurrentIndex(ports->findData(heli.rig.transmitter().portName()));
        get<QPushButton>(QStringLiteral("connectBtn"))->click();
    }
    // The indexes used here are 0 channel mapping, 1 buttons, 2 fly settings, 3 curves, 4 arming,
    // 5 telemetry and 6 the attitude indicator. For the settings dialogs the click comes back only
    // after the dialog has closed: the DialogAnswer has to be in place before it, and the results
    // can be read right after it.
    void tile(int index) { get<velt::ListRow>(QStringLiteral("configureTile_%1").arg(index))->click(); }
    // The update is called by name through the meta-object system, so the string has to match the
    // slot in the page; a wrong name is not a compile error. The direct connection makes it run
    // before live() returns, so labels can be read on the next line.
    void live() { QMetaObject::invokeMethod(&page, "onLiveUpdate", Qt::DirectConnection); }
    // A slot stands for a control and not for a channel: 0 roll, 1 pitch, 2 collective, 3 rudder.
    // metersNameTheirChannels moves the controls to other channels and the slots stay where they
    // are.
    QString usLabel(int slot) { return get<QLabel>(QStringLiteral("channelUsLabel_%1").arg(slot))->text(); }
    QPushButton* armButton() { return get<QPushButton>(QStringLiteral("armBtn")); }

    HeliRig& heli;
    HelicopterSetupWidget page;
};

// The edit works on a copy of the controller's present settings, so it needs to name just the
// fields it changes and the rest survive. Tests that stand in for a remote client call
// applyHelicopterConfig instead.
void configure(HeliRig& heli, const Edit& edit)
{
    HelicopterConfig config = heli.controller().helicopterConfig();
    edit(config);
    heli.controller().setHelicopterConfig(config);
}

// The page names what keeps the helicopter on the ground (`notice`), and its
// Start is locked with `hint` beside it.
void expectGrounded(Page& p, const QString& notice, const QString& hint)
{
    // QVERIFY and QCOMPARE only return from the function they stand in. A failure here ends this
    // helper and not the test, so callers check QTest::currentTestFailed() before they go on.
    auto* warning = p.get<QLabel>(QStringLiteral("channelWarningLabel"));
    // isHidden() asks whether the label itself was hidden, whatever the state of the widgets
    // around it, which is the decision the page makes about it.
    QVERIFY(!warning->isHidden());
    QCOMPARE(warning->text(), notice);
    QVERIFY(!p.get<velt::TxButton>(QStringLiteral("txButton"))->isEnabled());
    QCOMPARE(p.get<QLabel>(QStringLiteral("hintLabel"))->text(), hint);
}

// One text for each of the 16 channel cells, in channel order, so index 0 is CH1. While nothing is
// transmitted the cells hold a dash.
QStringList cellTexts(Page& p)
{
    QStringList texts;
    for (int i = 0; i < 16; ++i)
        texts.append(p.get<velt::ChannelCell>(QStringLiteral("channelCell_%1").arg(i))->valueLabel->text());
    return texts;
}

// One change in each settings dialog behind the page's tiles, by tile; the
// buttons' dialog only when `buttons`.
void addTileEditRows(bool buttons)
{
    // Two test functions share these rows, so the columns "tile" and "act" must keep their names.
    // Each act has to change a value from what the rig starts with; otherwise a change that was
    // wrongly stored would look the same as one that was dropped.
    QTest::addColumn<int>("tile");
    QTest::addColumn<Act>("act");
    QTest::newRow("channel mapping") << 0 << Act([](QDialog& d) {
        child<QCheckBox>(d, QStringLiteral("reverseCheck_1"))->setChecked(true);
    });
    // dialogsBelongToTheirProfile compares helicopter settings only and leaves this row out;
    // dialogConfirmedInFlight also compares the button mappings and asks for it.
    if (buttons) {
        QTest::newRow("buttons") << 1 << Act([](QDialog& d) {
            quorvex::ButtonMappings list;
            quorvex::ButtonMapping m;
            m.buttonIndex = 3;
            m.channel = 7;
            list.mappings.append(m);
            // The cast is unchecked and relies on tile 1 opening a ButtonConfigDialog, which
            // buttonMappingTile checks by class name.
            static_cast<quorvex::ButtonConfigDialog&>(d).setMappings(list);
        });
    }
    QTest::newRow("fly settings") << 2 << Act([](QDialog& d) {
        child<QSlider>(d, QStringLiteral("beginnerSlider"))->setValue(40);
    });
    QTest::newRow("curves") << 3 << Act([](QDialog& d) {
        child<QCheckBox>(d, QStringLiteral("throttleEnableCheck"))->setChecked(true);
    });
    QTest::newRow("arming") << 4 << Act([](QDialog& d) {
        child<QCheckBox>(d, QStringLiteral("armCheck"))->setChecked(true);
    });
}

// One step of a live preview row: livePreview uses role as an index into its array of devices and
// passes axis and value on to the rig. Values are raw axis positions from -1 to 1.
struct Move {
    int role = 0; // 0 joystick, 1 throttle, 2 pedals
    int axis = 0;
    double value = 0.0;
};

// How the lever and pedals that came back in flight stop waiting: brought
// to where they count again, or the transmission stops.
enum class Ending { BroughtBack, Stopped };

} // namespace

// Test columns are stored as QVariant, so a type of our own used with addColumn and QFETCH has to
// be declared as a metatype. The macro specialises a Qt template, which is why these lines stand
// after the unnamed namespace, at global scope, and before the class that uses them.
Q_DECLARE_METATYPE(Edit)
Q_DECLARE_METATYPE(Act)
Q_DECLARE_METATYPE(Arrange)
Q_DECLARE_METATYPE(Move)
Q_DECLARE_METATYPE(Ending)

class TestHelicopterSetup : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The program's rules for keys on buttons.
    void initTestCase() { velt::ButtonKeys::install(); }

    // Transmitter and transmission ------------------------------------------------------

    void transmissionUi_data()
    {
        // The first four columns put the rig into a state and the rest are what the page must show
        // in it. A new row has to give them in this order, since the values are streamed in by
        // position.
        QTest::addColumn<bool>("transmitter");
        QTest::addColumn<bool>("joystick");
        QTest::addColumn<bool>("running");
        QTest::addColumn<bool>("answered"); // the transmitter sent something
        QTest::addColumn<QString>("connectText");
        // The button's mode as a number: 0 while something needed to start is missing, 1 when
        // ready, 2 while transmitting.
        QTest::addColumn<int>("txMode");
        QTest::addColumn<QString>("hint");
        QTest::addColumn<QString>("pill");
        QTest::addColumn<bool>("portsEnabled");
        QTest::addColumn<QString>("firmwareSubtitle");
        QTest::addColumn<QString>("activity");
        const QString offline = QStringLiteral("Connect the ZEL Transmitter to update it");
        const QString online = QStringLiteral("Update ZEL hardware over USB");
        const QString idle = QStringLiteral("Start transmission to see output");
        QTest::newRow("nothing") << false << false << false << false << "Connect" << 0
                                 << "Connect the ZEL Transmitter to start"
                                 << "Not connected" << true << offline << idle;
        QTest::newRow("joystick only")
            << false << true << false << false << "Connect" << 0 << "Connect the ZEL Transmitter to start"
            << "Not connected" << true << offline << idle;
        QTest::newRow("transmitter only")
            << true << false << false << false << "Disconnect" << 0 << "Connect a joystick to start"
            << "Port open" << false << online << idle;
        // Named as the window's header names it.
        QTest::newRow("transmitter that answered")
            << true << false << false << true << "Disconnect" << 0 << "Connect a joystick to start"
            << "Connected" << false << online << idle;
        QTest::newRow("both: ready") << true << true << false << false << "Disconnect" << 1
                                     << "Ready to start"
                                     << "Port open" << false << online << idle;
        QTest::newRow("transmitting")
            << true << true << true << true << "Disconnect" << 2 << "Sending CH1–CH4 to the receiver"
            << "Connected" << false << online << "Live output in µs";
    }

    void transmissionUi()
    {
        QFETCH(bool, transmitter);
        QFETCH(bool, joystick);
        QFETCH(bool, running);
        HeliRig heli(joystick ? HeliRig::Joystick : 0);
        QVERIFY(heli.connected);
        // The joystick is connected before the page is built, the transmitter and the start come
        // after it. The texts checked below therefore cover both what the page reads on
        // construction and what it updates from the controller's signals.
        Page p(heli);
        if (transmitter)
            QVERIFY(heli.rig.connectTransmitter());
        if (running) {
            heli.controller().start();
            QVERIFY(heli.controller().isRunning());
        }
        QFETCH(bool, answered);
        if (answered) {
            // The spy is set up before the line is sent so that the signal cannot be missed, and
            // wait() runs the event loop in which the controller reads the port. The answer is
            // what turns the pill from "Port open" to "Connected".
            QSignalSpy answer(&heli.controller(), &quorvex::QuorvexController::transmitterAnswered);
            heli.rig.transmitter().sendLine("ready");
            QVERIFY(answer.wait());
        }
        QTEST(p.get<QPushButton>(QStringLiteral("connectBtn"))->text(), "connectText");
        QTEST(int(p.get<velt::TxButton>(QStringLiteral("txButton"))->mode()), "txMode");
        QTEST(p.get<QLabel>(QStringLiteral("hintLabel"))->text(), "hint");
        auto* pill = p.get<velt::Pill>(QStringLiteral("heliTransmitterPill"));
        QTEST(pill->text(), "pill");
        // The tone follows the open port alone: it is Success for "Port open" as well as for
        // "Connected", and just the text tells the two apart.
        QCOMPARE(pill->tone(), transmitter ? velt::Success : velt::Neutral);
        QCOMPARE(pill->toolTip(), transmitter ? heli.rig.transmitter().portName() : QString());
        QTEST(p.get<QComboBox>(QStringLiteral("portCombo"))->isEnabled(), "portsEnabled");
        QTEST(p.get<QLabel>(QStringLiteral("firmwareSubtitle"))->text(), "firmwareSubtitle");
        QTEST(p.get<QLabel>(QStringLiteral("channelActivitySubtitle"))->text(), "activity");
        // The transmitter's two update rows are faded while it is away; the
        // receiver's never.
        QCOMPARE(p.get<QWidget>(QStringLiteral("firmwareRow_0"))->graphicsEffect() != nullptr, !transmitter);
        QCOMPARE(p.get<QWidget>(QStringLiteral("firmwareRow_2"))->graphicsEffect() != nullptr, !transmitter);
        QVERIFY(!p.get<QWidget>(QStringLiteral("firmwareRow_1"))->graphicsEffect());
        // Fading a row is a hint and not a lock. The button stays enabled even while the
        // transmitter is away.
        QVERIFY(p.get<QPushButton>(QStringLiteral("updateBtn_0"))->isEnabled());
    }

    void firmwareButtonsAsk()
    {
        HeliRig heli(0);
        Page p(heli);
        // The page does no update itself; it only emits a request for whoever owns it. The rig has
        // nothing connected, so the requests do not depend on a connection, and the second click
        // on updateBtn_2 shows that each click asks again.
        QSignalSpy receiver(&p.page, &HelicopterSetupWidget::updateReceiverFirmwareRequested);
        QSignalSpy transmitter(&p.page, &HelicopterSetupWidget::updateTransmitterFirmwareRequested);
        QSignalSpy soc(&p.page, &HelicopterSetupWidget::updateTransmitterSocFirmwareRequested);
        p.get<QPushButton>(QStringLiteral("updateBtn_0"))->click();
        p.get<QPushButton>(QStringLiteral("updateBtn_1"))->click();
        p.get<QPushButton>(QStringLiteral("updateBtn_2"))->click();
        p.get<QPushButton>(QStringLiteral("updateBtn_2"))->click();
        QCOMPARE(transmitter.count(), 1);
        QCOMPARE(receiver.count(), 1);
        QCOMPARE(soc.count(), 2);
    }

    void noPortsOnlyThePlaceholder()
    {
        HeliRig heli(0);
        // Both simulators hang up before the page is built, so neither port can appear in its list
        // and only the placeholder is left.
        heli.rig.transmitter().hangUp();
        heli.rig.receiver().hangUp();
        Page p(heli);
        auto* ports = p.get<QComboBox>(QStringLiteral("portCombo"));
        QCOMPARE(ports->count(), 1);
        QCOMPARE(ports->itemText(0), QStringLiteral("Choose ZEL Transmitter"));
        // The "primary" property marks the button as the next step. portListNamesThePortInUse
        // shows when it is set: not on the placeholder, set once a port is picked, and cleared
        // again when connected.
        QVERIFY(!p.get<QPushButton>(QStringLiteral("connectBtn"))->property("primary").toBool());
        // It has to exist before the click, because the box comes up during the click and is
        // recorded as it shows.
        ModalBoxes boxes;
        p.get<QPushButton>(QStringLiteral("connectBtn"))->click();
        QCOMPARE(boxes.count(), 1);
        QCOMPARE(boxes.seen().at(0).title, QStringLiteral("ZEL Transmitter"));
        QCOMPARE(boxes.seen().at(0).text, QStringLiteral("Please select a ZEL Transmitter."));
        QVERIFY(!heli.controller().isSerialConnected());
    }

    // Every change of the transmitter's connection rebuilds the list, which
    // falls back to its placeholder.
    // The list starts on its placeholder; connected, it names the open port
    // and is locked; disconnected, the pick stays.
    void portListNamesThePortInUse()
    {
        HeliRig heli(0);
        Page p(heli);
        auto* ports = p.get<QComboBox>(QStringLiteral("portCombo"));
        auto* connect = p.get<QPushButton>(QStringLiteral("connectBtn"));
        const QString port = heli.rig.transmitter().portName();
        // findData gives -1 for a port that is not listed, and 0 is the placeholder, so only a
        // result above 0 is a real entry.
        QVERIFY(ports->findData(port) > 0);
        QCOMPARE(ports->currentIndex(), 0);
        QVERIFY(!connect->property("primary").toBool());
        ports->setCurrentIndex(ports->findData(port));
        QVERIFY(connect->property("primary").toBool());

        connect->click();
        QVERIFY(heli.controller().isSerialConnected());
        QCOMPARE(ports->currentData().toString(), port);
        QVERIFY(!ports->isEnabled());
        QVERIFY(!connect->property("primary").toBool());

        // The same button now disconnects. The list is enabled again and still names the port, so
        // one more click would connect to it without a new pick.
        connect->click();
        QVERIFY(!heli.controller().isSerialConnected());
        QCOMPARE(ports->currentData().toString(), port);
        QVERIFY(ports->isEnabled());
        QCOMPARE(connect->text(), QStringLiteral("Connect"));
    }

    // Devices -----------------------------------------------------------------------------

    void deviceRows()
    {
        HeliRig heli(0);
        Page p(heli);
        QComboBox* joystickList = p.row(0)->devices;
        QCOMPARE(joystickList->itemText(0), QStringLiteral("Choose joystick"));
        // The placeholder carries -1 where the real entries carry a device, so that clicking the
        // row's button on it has nothing to open.
        QCOMPARE(joystickList->itemData(0).toInt(), -1);
        QCOMPARE(p.row(1)->devices->itemText(0), QStringLiteral("Choose throttle"));
        QCOMPARE(p.row(2)->devices->itemText(0), QStringLiteral("Choose pedals"));
        // Placeholder plus the rig's three devices. Each role lists them all, so the throttle can
        // be found in the joystick's list too.
        QCOMPARE(joystickList->count(), 4);
        QVERIFY(joystickList->findText(QStringLiteral("Virtual Throttle (8 axes)")) > 0);

        // The placeholder connects nothing.
        p.row(0)->action->click();
        QVERIFY(!heli.controller().isHeliJoystickConnected());

        p.connectRole(0, heli.joystick);
        QVERIFY(heli.controller().isHeliJoystickConnected());
        QCOMPARE(p.row(0)->state(), velt::Connected);
        QCOMPARE(p.row(0)->status->toolTip(), QStringLiteral("Virtual Joystick"));
        // Connecting records the device's identity in the controller's settings. The page's own
        // copy has to take it over, because a save writes what that copy holds.
        QCOMPARE(p.page.workingConfig(), heli.controller().helicopterConfig());
        QVERIFY(!p.page.workingConfig().joystickDevice.productName.isEmpty());

        // A connected role keeps its list and its entry; the others are read again.
        heli.rig.devices().plugJoystick(QStringLiteral("Late Stick"));
        p.page.refreshAll();
        QCOMPARE(joystickList->count(), 4);
        QCOMPARE(joystickList->currentText(), QStringLiteral("Virtual Joystick (8 axes)"));
        // The free throttle row is read again and grows to five: the placeholder, the three rig
        // devices and "Late Stick". The joystick's list above stays at four because its role is in
        // use.
        QCOMPARE(p.row(1)->devices->count(), 5);

        p.row(0)->action->click();
        QVERIFY(!heli.controller().isHeliJoystickConnected());
        QCOMPARE(p.row(0)->state(), velt::NotConnected);
        QVERIFY(p.row(0)->status->toolTip().isEmpty());
    }

    // A row connects the device its entry names, wherever that device sits
    // in the list now: with the joystick listed before it and unplugged
    // since (the list not refreshed), the lever's row opens the lever, not
    // the rudder pedals that now sit where it was. A device that has gone
    // is refused, and nothing is opened or recorded.
    void rowConnectsTheDeviceItNames_data()
    {
        // Only throttle and pedals are tried as roles. The joystick is listed before both, so
        // unplugging it moves their positions and makes an index taken earlier point at the wrong
        // device.
        QTest::addColumn<int>("role");
        QTest::addColumn<bool>("unplugItself");
        QTest::newRow("throttle, the joystick before it unplugged") << 1 << false;
        QTest::newRow("pedals, the joystick before them unplugged") << 2 << false;
        QTest::newRow("throttle, unplugged itself") << 1 << true;
    }

    void rowConnectsTheDeviceItNames()
    {
        QFETCH(int, role);
        QFETCH(bool, unplugItself);
        HeliRig heli(0);
        quorvex::QuorvexController& c = heli.controller();
        Page p(heli);
        // The rows use roles 1 and 2 only, so whatever is not the throttle is the pedals.
        const int device = role == 1 ? heli.throttle : heli.pedals;
        const QString name = heli.rig.devices().backend().spec(device).instanceName;
        QComboBox* combo = p.row(role)->devices;
        combo->setCurrentIndex(combo->findText(name + QStringLiteral(" (8 axes)")));
        QVERIFY(combo->currentIndex() > 0);
        const HelicopterConfig before = c.helicopterConfig();
        // The unplugging happens after the pick and without refreshAll(), so the row still shows
        // its old list when the button is pressed.
        heli.rig.devices().unplug(unplugItself ? device : heli.joystick);
        QSignalSpy errors(&c, &quorvex::QuorvexController::errorOccurred);
        p.row(role)->action->click();

        const bool open = role == 1 ? c.isHeliThrottleConnected() : c.isHeliPedalsConnected();
        const QString opened = role == 1 ? c.heliThrottleName() : c.heliPedalsName();
        // The name is compared only while the role is open; a closed role counts as an empty name.
        // This one line thus checks both that the right device is open and that none is open when
        // it has gone.
        QCOMPARE(open ? opened : QString(), unplugItself ? QString() : name);
        // The three flags are added up to make sure nothing else was opened: one connection in
        // total when the device was still there, none when it was unplugged. A device opened under
        // another role would show here.
        QCOMPARE(int(c.isHeliJoystickConnected()) + int(c.isHeliThrottleConnected())
                + int(c.isHeliPedalsConnected()),
            unplugItself ? 0 : 1);
        QCOMPARE(p.row(role)->state(), unplugItself ? velt::NotConnected : velt::Connected);
        const HelicopterConfig after = c.helicopterConfig();
        if (unplugItself) {
            QCOMPARE(after, before);
            // The error is waited for, since it may reach the spy after the click has returned.
            QTRY_COMPARE(errors.size(), 1);
            QVERIFY2(errors.first().first().toString().contains(QStringLiteral("the device list changed")),
                qPrintable(errors.first().first().toString()));
        } else {
            QCOMPARE((role == 1 ? after.throttleDevice : after.pedalsDevice).productName, name);
        }
    }

    // Connected before the page was built, or by the remote API while it
    // shows: the rows follow, with the device's entry selected.
    void deviceRowsFollowConnectionsMadeElsewhere()
    {
        // The throttle is connected by the rig before the page exists, the pedals below while it
        // shows. The first checks what the page reads when it is built, the second that it follows
        // the controller's signals.
        HeliRig heli(HeliRig::Throttle);
        Page p(heli);
        QCOMPARE(p.row(1)->state(), velt::Connected);
        QCOMPARE(p.row(1)->devices->currentText(), QStringLiteral("Virtual Throttle (8 axes)"));
        QVERIFY(heli.controller().connectHeliPedals(heli.rig.deviceIndex(heli.pedals)));
        QCOMPARE(p.row(2)->state(), velt::Connected);
        QCOMPARE(p.row(2)->devices->currentText(), QStringLiteral("Virtual Rudder (8 axes)"));
        heli.controller().disconnectHeliThrottle();
        QCOMPARE(p.row(1)->state(), velt::NotConnected);
    }

    // Arming ------------------------------------------------------------------------------

    void armButtonFollowsTheArmSwitch()
    {
        HeliRig heli;
        Page p(heli);
        QVERIFY(p.armButton()->isHidden());
        // The arm switch is turned on after the page was built, so the button has to appear by
        // itself. It stays disabled because nothing is transmitted yet.
        configure(heli, [](HelicopterConfig& c) { c.arm.enabled = true; });
        QVERIFY(!p.armButton()->isHidden());
        QVERIFY(!p.armButton()->isEnabled());
        QCOMPARE(p.armButton()->text(), QStringLiteral("Arming: safe"));
    }

    // With the collective up the controller refuses: the button stays
    // unchecked and safe. Down, it arms.
    void armingThroughTheButton()
    {
        HeliRig heli;
        QVERIFY(heli.connected);
        configure(heli, [](HelicopterConfig& c) { c.arm.enabled = true; });
        Page p(heli);
        QVERIFY(heli.rig.connectTransmitter());
        // The lever is down for the start and raised only afterwards, so the start goes through
        // and the raised collective is met by the arming alone.
        heli.move(heli.throttle, 5, -1.0);
        heli.controller().start();
        QVERIFY(p.armButton()->isEnabled());
        heli.move(heli.throttle, 5, 0.5);

        QSignalSpy errors(&heli.controller(), &quorvex::QuorvexController::errorOccurred);
        p.armButton()->click();
        QVERIFY(!heli.controller().heliArmed());
        // The click itself has toggled the checkable button. When the controller refuses, the page
        // must set it back, or the button would show an armed motor that is not armed.
        QVERIFY(!p.armButton()->isChecked());
        QCOMPARE(p.armButton()->text(), QStringLiteral("Arming: safe"));
        QCOMPARE(errors.count(), 1);
        QCOMPARE(
            errors.at(0).at(0).toString(), QStringLiteral("Lower the collective before arming the motor."));

        heli.move(heli.throttle, 5, -1.0);
        p.armButton()->click();
        QVERIFY(heli.controller().heliArmed());
        QVERIFY(p.armButton()->isChecked());
        QCOMPARE(p.armButton()->text(), QStringLiteral("Armed — motor live"));
        QVERIFY(p.armButton()->property("danger").toBool());

        // Disarming is the same click again. It needs no condition on the lever and takes the
        // danger colouring off with it.
        p.armButton()->click();
        QVERIFY(!heli.controller().heliArmed());
        QVERIFY(!p.armButton()->property("danger").toBool());
    }

    // A "safe" value that arms the receiver is not called safe.
    void armingTextWithOddValues()
    {
        HeliRig heli;
        Page p(heli);
        // The braces give enabled, the channel, the armed value and the safe value. Channels count
        // from 0, so 4 is CH5. A safe value of 1600 µs lies above the 1500 µs centre, while 988 µs
        // in the second case is the low end.
        configure(heli, [](HelicopterConfig& c) { c.arm = {true, 4, 2012, 1600}; });
        QCOMPARE(p.armButton()->text(), QStringLiteral("Arming: check arming values"));
        configure(heli, [](HelicopterConfig& c) { c.arm = {true, 4, 2012, 988}; });
        QCOMPARE(p.armButton()->text(), QStringLiteral("Arming: safe"));
    }

    // A key held on Start/Stop or Arm while transmitting, delivered as X11
    // delivers it (release and press pairs, some or none flagged as
    // repeats): one stop, one arming, however long it is held, whatever
    // the focus does meanwhile and whatever modifier is held with Space
    // (the buttons take it too). A second press a moment later acts again.
    void heldKeyActsOnce_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<int>("flagged");
        // The shared list of keys is copied so that the two modifier combinations can be added for
        // this test alone. The rows are then each of the two buttons with each key, once for
        // either way of flagging the repeats.
        QList<velt::test::PressKey> keys(
            std::begin(velt::test::kPressKeys), std::end(velt::test::kPressKeys));
        keys.append({"Shift+Space", Qt::Key_Space, Qt::ShiftModifier});
        keys.append({"Ctrl+Space", Qt::Key_Space, Qt::ControlModifier});
        for (const char* button : {"txButton", "armBtn"}) {
            for (const auto& k : keys) {
                QTest::addRow("%s, %s, no pair flagged", button, k.name)
                    << button << k.key << k.modifiers << int(HeldKey::NoPair);
                QTest::addRow("%s, %s, every other pair flagged", button, k.name)
                    << button << k.key << k.modifiers << int(HeldKey::EveryOtherPair);
            }
        }
    }

    void heldKeyActsOnce()
    {
        QFETCH(QString, button);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(int, flagged);
        HeliRig heli;
        QVERIFY(heli.connected);
        configure(heli, [](HelicopterConfig& c) { c.arm.enabled = true; });
        Page p(heli);
        p.page.activateWindow();
        // Keyboard focus exists only in an active window. Without this wait setFocus() could have
        // no effect yet and the hasFocus() check below would fail.
        QVERIFY(QTest::qWaitForWindowActive(&p.page));
        QVERIFY(heli.rig.connectTransmitter());
        heli.move(heli.throttle, 5, -1.0);
        quorvex::QuorvexController& c = heli.controller();
        c.start();
        QVERIFY(c.isRunning());
        velt::test::TransmitterSimulator& tx = heli.rig.transmitter();
        QTRY_VERIFY(tx.rcFrames().size() >= 3);
        // The records are cleared once frames are flowing, which removes the START of this first
        // start. The counts of START and STOP at the end then belong to the key presses only.
        tx.clearRecords();
        // Start/Stop and Arm are different classes, so the button is fetched by the base class
        // they share; that is enough for focus and keys.
        auto* target = p.get<QAbstractButton>(button);
        target->setFocus(Qt::TabFocusReason);
        QVERIFY(target->hasFocus());
        QSignalSpy running(&c, &quorvex::QuorvexController::runningChanged);
        QSignalSpy armed(&c, &quorvex::QuorvexController::heliArmedChanged);
        const bool startStop = button == QLatin1String("txButton");
        // Each button is judged by the signal of the state it changes, running for Start/Stop and
        // armed for Arm. Counting signals shows a quick off and on again, which a look at the
        // final state would miss.
        const QSignalSpy& changes = startStop ? running : armed;

        HeldKey held(key, Qt::KeyboardModifiers(modifiers), HeldKey::Flagged(flagged));
        QVERIFY(held.hold());
        // Makes sure the key really repeated. With only one press delivered, the single change
        // checked next would prove nothing about holding it.
        QVERIFY(held.presses() >= 15);
        QCOMPARE(changes.count(), 1);
        QCOMPARE(startStop ? !c.isRunning() : c.heliArmed(), true);

        QVERIFY(held.tap(150));
        QCOMPARE(changes.count(), 2);
        // The tap undoes what the hold did: a transmission that was stopped runs again, and a
        // motor that was armed is safe again.
        QCOMPARE(startStop ? c.isRunning() : !c.heliArmed(), true);
        if (startStop) {
            // START belongs to the second press and takes a moment to arrive, so it is waited for.
            // STOP was sent before it and must have arrived by then, so it can be compared at
            // once.
            QTRY_COMPARE(tx.commandTexts().count("START"), 1);
            QCOMPARE(tx.commandTexts().count("STOP"), 1);
        }
    }

    // Rates -------------------------------------------------------------------------------

    void rateControl()
    {
        HeliRig heli(0);
        Page p(heli);
        auto* rates = p.get<velt::Segmented>(QStringLiteral("rateSegmented"));
        // Each option holds the rate's name and its percentage on two lines, in the order of the
        // mode numbers 0 to 2.
        QCOMPARE(rates->options(),
            (QStringList {
                QStringLiteral("Beginner\n60%"), QStringLiteral("Sport\n80%"), QStringLiteral("3D\n100%")}));
        QVERIFY(rates->isEnabled());
        QVERIFY(rates->toolTip().isEmpty());

        // The controller's change is shown without being sent back.
        QSignalSpy modes(&heli.controller(), &quorvex::QuorvexController::heliRateModeChanged);
        heli.controller().setHeliRateMode(2);
        QCOMPARE(rates->currentIndex(), 2);
        QCOMPARE(modes.count(), 1);

        // This is the pilot's side of the same control: a new index set on the widget has to reach
        // the controller.
        rates->setCurrentIndex(1, false);
        QCOMPARE(heli.controller().heliRateMode(), 1);

        // With dual rates off the control is locked, but its texts still follow the stored
        // percentages, so the changed Sport value of 70 has to show.
        configure(heli, [](HelicopterConfig& c) {
            c.dualRates.enabled = false;
            c.dualRates.sportPct = 70;
            c.dualRates.activeMode = 1;
        });
        QVERIFY(!rates->isEnabled());
        QCOMPARE(rates->toolTip(), QStringLiteral("Dual rates are off — enable them in Fly settings"));
        QCOMPARE(rates->options().at(1), QStringLiteral("Sport\n70%"));
    }

    // Channel cells -------------------------------------------------------------------------

    void channelCellsWhileTransmitting()
    {
        HeliRig heli;
        Page p(heli);
        QVERIFY(heli.rig.connectTransmitter());
        const QStringList dashes(16, QStringLiteral("—"));
        QCOMPARE(cellTexts(p), dashes);
        heli.move(heli.throttle, 5, -1.0);
        heli.controller().start();
        QVERIFY(heli.controller().isRunning());
        // One frame is made here and now instead of waiting for the timer, so the channels hold
        // values when the cells are read.
        QMetaObject::invokeMethod(&heli.controller(), "tickNow", Qt::DirectConnection);
        p.live();
        const QStringList shown = cellTexts(p);
        // The joystick has not been moved, so roll on index 0 is at its centre, 1500 µs. The lever
        // is at -1, so the collective on index 2 is at the low end, 988 µs.
        QCOMPARE(shown.at(0), QStringLiteral("1500"));
        QCOMPARE(shown.at(2), QStringLiteral("988"));
        heli.controller().stop();
        // Stopping alone puts the dashes back, with no live update in between.
        QCOMPARE(cellTexts(p), dashes);
        // Not transmitting: the preview leaves them alone.
        p.live();
        QCOMPARE(cellTexts(p), dashes);
    }

    // Saving ---------------------------------------------------------------------------------

    void saveProfile_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("saved");
        QTest::newRow("a name") << "Blade 230"
                                << "Blade 230";
        QTest::newRow("trimmed") << "  Goblin  "
                                 << "Goblin";
        // No name keeps the profile's own.
        QTest::newRow("blank") << "   "
                               << "Heli";
        QTest::newRow("empty") << ""
                               << "Heli";
    }

    void saveProfile()
    {
        QFETCH(QString, typed);
        QFETCH(QString, saved);
        HeliRig heli(0);
        Page p(heli);
        p.get<QLineEdit>(QStringLiteral("profileNameEdit"))->setText(typed);
        p.get<QPushButton>(QStringLiteral("saveProfileBtn"))->click();
        const quorvex::Profile file = heli.savedProfile();
        QCOMPARE(file.name, saved);
        QCOMPARE(file.vehicleType, QStringLiteral("rc_helicopter"));
        QCOMPARE(file.helicopterConfig, p.page.workingConfig());
        // The toast belongs to the page's window and not to the page, so the search starts there.
        // When there is none the comparison is made with an empty text, so the test fails with a
        // message and does not follow a null pointer.
        auto* toast = p.page.window()->findChild<velt::Toast*>(QStringLiteral("veltToast"));
        QCOMPARE(toast ? toast->text() : QString(), QStringLiteral("Saved “%1”").arg(saved));
    }

    // The name field shows the profile Save writes and follows it when it
    // is switched or renamed elsewhere (Manage Profiles, the API); Save
    // then keeps that name. A helicopter profile Save has to make is
    // called "RC Helicopter".
    void saveKeepsTheProfilesName_data()
    {
        QTest::addColumn<Arrange>("arrange");
        QTest::addColumn<QString>("name"); // shown, then saved
        QTest::addColumn<int>("profiles");
        // Returns the id of the first profile with that name, or an empty id when there is none.
        // The rows below capture this helper by copy, because they run long after the data
        // function has returned.
        const auto findId = [](quorvex::ProfileManager& m, const QString& name) {
            for (const quorvex::Profile& p : m.profiles()) {
                if (p.name == name)
                    return p.id;
            }
            return QString();
        };
        // The counts in the last column start from the rig's two profiles, "Default" for a car and
        // "Heli". Creating one gives 3, renaming leaves 2. With "Default" active Save goes to
        // "Heli" and the count stays at 2; with "Heli" deleted Save makes a new one, 1 + 1 = 2.
        QTest::newRow("another profile made active") << Arrange([](quorvex::ProfileManager& m) {
            m.setActiveProfile(m.createProfile(QStringLiteral("Night hover practice")));
        }) << "Night hover practice" << 3;
        QTest::newRow("renamed elsewhere") << Arrange([](quorvex::ProfileManager& m) {
            m.renameProfile(m.activeProfileId(), QStringLiteral("Night hover practice"));
        }) << "Night hover practice" << 2;
        QTest::newRow("a car profile active") << Arrange([findId](quorvex::ProfileManager& m) {
            m.setActiveProfile(findId(m, QStringLiteral("Default")));
        }) << "Heli" << 2;
        QTest::newRow("no helicopter profile") << Arrange([findId](quorvex::ProfileManager& m) {
            m.setActiveProfile(findId(m, QStringLiteral("Default")));
            m.deleteProfile(findId(m, QStringLiteral("Heli")));
        }) << "RC Helicopter" << 2;
    }

    void saveKeepsTheProfilesName()
    {
        QFETCH(Arrange, arrange);
        QFETCH(QString, name);
        QFETCH(int, profiles);
        HeliRig heli(0);
        Page p(heli);
        arrange(heli.profiles());
        // Checked before the click: the page was built ahead of the change, so the field must have
        // followed it without any help from Save.
        QCOMPARE(p.get<QLineEdit>(QStringLiteral("profileNameEdit"))->text(), name);
        p.get<QPushButton>(QStringLiteral("saveProfileBtn"))->click();
        const quorvex::Profile file = heli.savedProfile();
        QCOMPARE(file.name, name);
        QCOMPARE(file.vehicleType, QStringLiteral("rc_helicopter"));
        // Exactly one profile may bear the name. Two would mean that Save had made another profile
        // beside the one it was to write.
        QCOMPARE(profileNames(heli.profiles()).count(name), 1);
        QCOMPARE(heli.profiles().profiles().size(), profiles);
        QCOMPARE(p.get<QLineEdit>(QStringLiteral("profileNameEdit"))->text(), name);
    }

    // A name a profile may not have is refused with the reason; a save the
    // disk refuses is not said to be done.
    void saveRefused_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("diskFull");
        QTest::addColumn<QString>("toast"); // empty: none
        QTest::newRow("override") << QStringLiteral("Heli\u202E") << false
                                  << "Profile names cannot contain control characters or characters that "
                                     "change the direction of the text (U+202E)";
        // 65 characters, one more than the limit of 64 that the message names.
        QTest::newRow("too long") << QString(65, QLatin1Char('h')) << false
                                  << "Profile names can have at most 64 characters";
        QTest::newRow("disk full") << QStringLiteral("Blade") << true << QString();
    }

    void saveRefused()
    {
        QFETCH(QString, typed);
        QFETCH(bool, diskFull);
        QFETCH(QString, toast);
        HeliRig heli(0);
        Page p(heli);
        const QString before = heli.profiles().activeProfileId();
        const QStringList names = profileNames(heli.profiles());
        p.get<QLineEdit>(QStringLiteral("profileNameEdit"))->setText(typed);
        {
            // The optional lets the limit exist for one row only, and the block ends it right
            // after the click. Held any longer, it would also hit files that have nothing to do
            // with the save under test.
            std::optional<velt::test::FileSizeLimit> disk;
            if (diskFull)
                disk.emplace(0);
            p.get<QPushButton>(QStringLiteral("saveProfileBtn"))->click();
        }
        auto* shown = p.page.window()->findChild<velt::Toast*>(QStringLiteral("veltToast"));
        QCOMPARE(shown ? shown->text() : QString(), toast);
        // A refused save must leave no trace: the same profile is active and no name was added or
        // changed, neither by the bad name nor by the failed write.
        QCOMPARE(heli.profiles().activeProfileId(), before);
        QCOMPARE(profileNames(heli.profiles()), names);
    }

    // Settings changed elsewhere (the attitude indicator's switches, the
    // remote API) are not undone by saving from the page.
    void saveKeepsChangesMadeElsewhere()
    {
        HeliRig heli(0);
        Page p(heli);
        {
            // The indicator works on the same controller and is gone before the save, so the
            // switch can only survive in the controller's settings.
            quorvex::AttitudeIndicatorWidget indicator(&heli.controller());
            child<QCheckBox>(indicator, QStringLiteral("invertRollCheck"))->setChecked(true);
        }
        // Read after the switch was set, so this copy already contains invertRoll. A copy taken
        // earlier would undo the switch when it is applied.
        HelicopterConfig api = heli.controller().helicopterConfig();
        api.motorChannel = 9;
        heli.controller().applyHelicopterConfig(api);
        p.get<QPushButton>(QStringLiteral("saveProfileBtn"))->click();
        const HelicopterConfig saved = heli.savedProfile().helicopterConfig;
        QVERIFY(saved.invertRoll);
        QCOMPARE(saved.motorChannel, 9);
    }

    // Tiles ---------------------------------------------------------------------------------

    // Each helicopter dialog opens on the controller's settings; accepted,
    // its copy reaches the controller and the profile file; rejected,
    // nothing changes.
    void settingsTiles_data()
    {
        QTest::addColumn<int>("tile");
        QTest::addColumn<QString>("dialogClass");
        QTest::addColumn<Act>("act");
        QTest::addColumn<bool>("accept");
        // What the settings should be afterwards, written as an edit of the settings from before.
        // It has to describe the same change as act; for the cancelled rows it does nothing.
        QTest::addColumn<Edit>("expected");
        // The numbered controls of this dialog follow the order of the meters, 0 for roll and 1
        // for pitch, so reverseCheck_1 ends up in pitchConfig.
        QTest::newRow("channel mapping") << 0 << "quorvex::HelicopterConfigDialog" << Act([](QDialog& d) {
            child<QCheckBox>(d, QStringLiteral("reverseCheck_1"))->setChecked(true);
        }) << true << Edit([](HelicopterConfig& c) { c.pitchConfig.inverted = true; });
        QTest::newRow("fly settings") << 2 << "quorvex::HelicopterFlySettingsDialog" << Act([](QDialog& d) {
            child<QSlider>(d, QStringLiteral("beginnerSlider"))->setValue(45);
        }) << true << Edit([](HelicopterConfig& c) { c.dualRates.beginnerPct = 45; });
        QTest::newRow("curves") << 3 << "quorvex::HelicopterCurvesDialog" << Act([](QDialog& d) {
            child<QCheckBox>(d, QStringLiteral("throttleEnableCheck"))->setChecked(true);
        }) << true << Edit([](HelicopterConfig& c) { c.throttleCurve.enabled = true; });
        QTest::newRow("arming") << 4 << "quorvex::HelicopterElrsDialog" << Act([](QDialog& d) {
            child<QCheckBox>(d, QStringLiteral("armCheck"))->setChecked(true);
        }) << true << Edit([](HelicopterConfig& c) { c.arm.enabled = true; });
        QTest::newRow("fly settings, cancelled")
            << 2 << "quorvex::HelicopterFlySettingsDialog"
            << Act([](QDialog& d) { child<QSlider>(d, QStringLiteral("idleSlider"))->setValue(30); }) << false
            << Edit([](HelicopterConfig&) {});
        QTest::newRow("channel mapping, cancelled")
            << 0 << "quorvex::HelicopterConfigDialog" << Act([](QDialog& d) {
                   child<QCheckBox>(d, QStringLiteral("twoPedalsCheck"))->setChecked(true);
               })
            << false << Edit([](HelicopterConfig&) {});
    }

    void settingsTiles()
    {
        QFETCH(int, tile);
        QFETCH(QString, dialogClass);
        QFETCH(Act, act);
        QFETCH(bool, accept);
        QFETCH(Edit, expected);
        // Channel mapping does not open without a joystick, see tilesThatNeedADevice, so one is
        // connected for all rows.
        HeliRig heli(HeliRig::Joystick);
        QVERIFY(heli.connected);
        Page p(heli);
        // Both copies are taken before the dialog opens. They are kept apart because the
        // controller's settings and the stored profile need not be equal at this point.
        HelicopterConfig want = heli.controller().helicopterConfig();
        expected(want);
        const HelicopterConfig savedBefore = heli.savedProfile().helicopterConfig;
        QSignalSpy writes(&heli.profiles(), &quorvex::ProfileManager::profileModified);
        DialogAnswer answer(act, accept);
        p.tile(tile);
        QCOMPARE(answer.shownClass, dialogClass);
        QCOMPARE(heli.controller().helicopterConfig(), want);
        // The joystick's identity is in memory only until a save.
        if (accept)
            QCOMPARE(heli.savedProfile().helicopterConfig, want);
        else
            QCOMPARE(heli.savedProfile().helicopterConfig, savedBefore);
        QCOMPARE(p.page.workingConfig(), want);
        // The profile is written when the dialog was accepted, and a cancelled dialog must not
        // cause even a write of unchanged settings.
        QCOMPARE(writes.isEmpty(), !accept);
    }

    // A dialog open across a switch to another helicopter profile (the
    // remote API switches while it is open) closes and writes nothing: not
    // into the profile it was opened on, not into the new one, stored or in
    // the frames; a box says why.
    void dialogsBelongToTheirProfile_data() { addTileEditRows(false); }

    void dialogsBelongToTheirProfile()
    {
        QFETCH(int, tile);
        QFETCH(Act, act);
        HeliRig heli(HeliRig::Joystick);
        QVERIFY(heli.connected);
        Page p(heli);
        quorvex::ProfileManager& profiles = heli.profiles();
        const QString h1 = profiles.activeProfileId();
        const HelicopterConfig first = heli.controller().helicopterConfig();
        // The second profile starts as a copy of the first and then gets two settings of its own.
        // With different contents, a write into the wrong profile shows up in one of the
        // comparisons at the end.
        const QString h2 = profiles.duplicateProfile(h1, QStringLiteral("H2"));
        HelicopterConfig second = first;
        second.dualRates.beginnerPct = 90;
        second.throttleChannel = 4;
        profiles.profile(h2)->helicopterConfig = second;
        // The line above changes the profile in the manager's memory only. It has to be saved as
        // well, since the test later compares the stored profile.
        QVERIFY(profiles.saveProfile(h2));

        ModalBoxes boxes;
        bool closedBySwitch = false;
        DialogAnswer answer(
            [&](QDialog& d) {
                act(d);
                QVERIFY(profiles.setActiveProfile(h2));
                // Taken right after the switch and before DialogAnswer accepts the dialog, so it
                // shows that the switch closed it and not the accept.
                closedBySwitch = !d.isVisible();
            },
            true);
        p.tile(tile);
        QVERIFY(!answer.shownClass.isEmpty());
        QVERIFY(closedBySwitch);
        QCOMPARE(profiles.activeProfileId(), h2);
        QCOMPARE(boxes.count(), 1);
        QVERIFY2(boxes.seen().first().text.contains(QStringLiteral("to \u201cH2\u201d")),
            qPrintable(boxes.seen().first().text));
        // The new profile's settings are compared in the controller, in the stored profile and in
        // the page, and the old profile's in the manager. The edit made in the dialog must appear
        // in none of them.
        QCOMPARE(heli.controller().helicopterConfig(), second);
        QCOMPARE(heli.savedProfile().helicopterConfig, second);
        QCOMPARE(p.page.workingConfig(), second);
        QCOMPARE(profiles.profile(h1)->helicopterConfig, first);
    }

    // A dialog opened before a start and confirmed in flight: the controller
    // refuses its settings and says why, the flight keeps what it flies, and
    // the page keeps what it had, so its next Save stores nothing refused.
    void dialogConfirmedInFlight_data() { addTileEditRows(true); }

    void dialogConfirmedInFlight()
    {
        QFETCH(int, tile);
        QFETCH(Act, act);
        // The connect flags combine with |. The throttle is needed besides the joystick so that
        // its lever can be put down before the start.
        HeliRig heli(HeliRig::Joystick | HeliRig::Throttle);
        QVERIFY(heli.connected);
        quorvex::QuorvexController& c = heli.controller();
        Page p(heli);
        heli.setRawAxis(heli.throttle, c.helicopterConfig().throttleAxis, -1.0);
        QVERIFY(heli.rig.connectTransmitter());
        // These are the settings from before the dialog opens, the ones the flight starts with.
        // Everything checked below is compared with them.
        const HelicopterConfig flying = c.helicopterConfig();
        const quorvex::ButtonMappings mappings = c.buttonMappings();

        ModalBoxes boxes;
        DialogAnswer answer(
            [&](QDialog& d) {
                c.start(); // from the phone, say
                QVERIFY(c.isRunning());
                // The order matters: the dialog was opened on the ground, the transmission starts,
                // and only then is the change made and accepted. That way the refusal comes from
                // the controller and not from the tile.
                act(d);
            },
            true);
        p.tile(tile);
        QVERIFY(!answer.shownClass.isEmpty());
        QCOMPARE(boxes.count(), 1);
        QCOMPARE(boxes.seen().first().text,
            QStringLiteral("Stop transmission to change the helicopter's controls."));
        QVERIFY(c.isRunning());
        QCOMPARE(c.helicopterConfig(), flying);
        QCOMPARE(c.buttonMappings().mappings, mappings.mappings);
        QCOMPARE(p.page.workingConfig(), flying);

        // The save is made on the ground again. If the page had taken over the refused settings,
        // this is where they would reach the profile.
        c.stop();
        p.get<QPushButton>(QStringLiteral("saveProfileBtn"))->click();
        QCOMPARE(heli.savedProfile().helicopterConfig, flying);
        QCOMPARE(heli.savedProfile().buttonMappings.mappings, mappings.mappings);
    }

    // In flight the tiles that change what the helicopter's inputs command
    // say why they do not open; the telemetry and the attitude indicator
    // still do.
    void controlTilesLockedInFlight()
    {
        HeliRig heli(HeliRig::Joystick | HeliRig::Throttle);
        QVERIFY(heli.connected);
        Page p(heli);
        heli.setRawAxis(heli.throttle, heli.controller().helicopterConfig().throttleAxis, -1.0);
        QVERIFY(heli.rig.connectTransmitter());
        heli.controller().start();
        QVERIFY(heli.controller().isRunning());
        ModalBoxes boxes;
        // A watcher more than an answer: should a tile open its dialog after all, it is recorded
        // and rejected, and the test fails instead of hanging.
        DialogAnswer none([](QDialog&) {}, false);
        for (int tile : {0, 1, 2, 3, 4})
            p.tile(tile);
        // One box for each of the five tiles, so none of them stayed silent.
        QCOMPARE(boxes.count(), 5);
        for (const ModalBoxes::Seen& seen : boxes.seen())
            QCOMPARE(seen.text, QStringLiteral("Stop transmission to change the helicopter's controls."));
        QVERIFY(none.shownClass.isEmpty());
        heli.controller().stop();
        // Once stopped, the same tile opens. The watcher has not met a dialog until now, so it is
        // still free to take this one.
        p.tile(2);
        QCOMPARE(none.shownClass, QStringLiteral("quorvex::HelicopterFlySettingsDialog"));
    }

    // What each tile shows once accepted: the rates and the arm button.
    void acceptedTilesRefreshThePage()
    {
        HeliRig heli(0);
        Page p(heli);
        {
            DialogAnswer answer(
                [](QDialog& d) { child<QSlider>(d, QStringLiteral("sportSlider"))->setValue(75); }, true);
            p.tile(2);
        }
        // The new percentage shows without a live update or a refresh from the test; accepting the
        // dialog is all that happened.
        QCOMPARE(p.get<velt::Segmented>(QStringLiteral("rateSegmented"))->options().at(1),
            QStringLiteral("Sport\n75%"));
        {
            DialogAnswer answer(
                [](QDialog& d) { child<QCheckBox>(d, QStringLiteral("armCheck"))->setChecked(true); }, true);
            p.tile(4);
        }
        QVERIFY(!p.armButton()->isHidden());
    }

    // A profile that came with the motor and the arm switch on CH7: the page
    // says so as it opens and its Start starts nothing; Arming & Safety says
    // so as it opens, and once the arm switch is moved off and applied the
    // page's warning goes and Start flies.
    void storedClashOnThePage()
    {
        HeliRig heli(HeliRig::Joystick);
        QVERIFY(heli.connected);
        // Channels count from 0, so index 6 is CH7 for both. The throttle curve has to be on for
        // the clash to exist, because with it the motor is sent on motorChannel.
        configure(heli, [](HelicopterConfig& c) {
            c.armAtIdle = false;
            c.throttleCurve.enabled = true;
            c.motorChannel = 6;
            c.arm = {true, 6, 2012, 988};
        });
        QVERIFY(heli.rig.connectTransmitter());
        Page p(heli);
        // Start is locked and says why; the controller refuses the start
        // whoever asks for it.
        expectGrounded(p,
            QStringLiteral(
                "The motor cannot share CH7 with the arm switch. The helicopter does not start until it "
                "is moved to another channel."),
            QStringLiteral("Move the control named below to start"));
        // A failed check inside expectGrounded returns only to this point, so the test has to end
        // itself here.
        if (QTest::currentTestFailed())
            return;
        auto* warning = p.get<QLabel>(QStringLiteral("channelWarningLabel"));
        auto* start = p.get<velt::TxButton>(QStringLiteral("txButton"));
        QSignalSpy errors(&heli.controller(), &quorvex::QuorvexController::errorOccurred);
        heli.controller().start();
        QVERIFY(!heli.controller().isRunning());
        QCOMPARE(velt::test::spyTexts(errors),
            QStringList {QStringLiteral("The motor cannot share CH7 with the arm switch. Move it to another "
                                        "channel before starting transmission.")});

        // Filled inside the dialog and compared after it has closed. A hidden label counts as an
        // empty text, so a warning that was set but not shown does not pass for a visible one.
        QString shown;
        {
            DialogAnswer answer(
                [&shown](QDialog& d) {
                    auto* label = child<QLabel>(d, QStringLiteral("channelWarningLabel"));
                    shown = label->isHidden() ? QString() : label->text();
                    auto* combo = child<QComboBox>(d, QStringLiteral("armChannelCombo"));
                    // The channel is chosen by the entry's data and not by its position or text: 7
                    // is CH8, which the motor does not use.
                    combo->setCurrentIndex(combo->findData(7));
                },
                true);
            p.tile(4);
        }
        QCOMPARE(shown, QStringLiteral("The arm switch cannot share CH7 with the motor."));
        QCOMPARE(heli.controller().helicopterConfig().arm.channel, 7);
        // The label is the one found before the dialog opened. The page updates it in place, so
        // the pointer is still good.
        QVERIFY(warning->isHidden());
        QCOMPARE(p.get<QLabel>(QStringLiteral("hintLabel"))->text(), QStringLiteral("Ready to start"));
        start->click();
        QVERIFY(heli.controller().isRunning());
        heli.controller().stop();
    }

    // A profile that came with a roll range off its centre: the page says
    // so and its Start starts nothing; once Channel Mapping gives the roll
    // its full range back the warning goes and Start flies.
    void storedRangeOnThePage()
    {
        HeliRig heli(HeliRig::Joystick);
        QVERIFY(heli.connected);
        configure(heli, [](HelicopterConfig& c) {
            c.armAtIdle = false;
            // The lower end stays at 0, so the range is 0 to 10 % and its ends add up to 10, not
            // 100. A range such as 20 to 80 % would rest at its centre, 50 %.
            c.rollConfig.maxOutput = 0.1f;
        });
        QVERIFY(heli.rig.connectTransmitter());
        Page p(heli);
        // The page and the controller's error begin with the same sentence and differ in what
        // follows, so the common part is kept in one place.
        const QString fault = QStringLiteral(
            "The roll's output range (0% to 10%) must rest at its centre: its two ends must add up to 100%.");
        expectGrounded(p, fault + QStringLiteral(" The helicopter does not start until it is changed."),
            QStringLiteral("Change the output range named below to start"));
        if (QTest::currentTestFailed())
            return;
        QSignalSpy errors(&heli.controller(), &quorvex::QuorvexController::errorOccurred);
        heli.controller().start();
        QVERIFY(!heli.controller().isRunning());
        QCOMPARE(velt::test::spyTexts(errors),
            QStringList {fault
                + QStringLiteral(" Use its full range in Channel Mapping before starting "
                                 "transmission.")});

        {
            // Button 0 belongs to the roll. It puts maxOutput back to 1.0, so the two ends are 0
            // and 100 % again.
            DialogAnswer answer(
                [](QDialog& d) { child<QPushButton>(d, QStringLiteral("fullRangeBtn_0"))->click(); }, true);
            p.tile(0);
        }
        QCOMPARE(heli.controller().helicopterConfig().rollConfig.maxOutput, 1.0f);
        QVERIFY(p.get<QLabel>(QStringLiteral("channelWarningLabel"))->isHidden());
        QCOMPARE(p.get<QLabel>(QStringLiteral("hintLabel"))->text(), QStringLiteral("Ready to start"));
        p.get<velt::TxButton>(QStringLiteral("txButton"))->click();
        QVERIFY(heli.controller().isRunning());
        heli.controller().stop();
    }

    // A profile from an older version with its "Kill" on the motor's
    // channel (motor curve on): the page says so as it opens, names the
    // mapping and its channel, and its Start starts nothing; once the
    // mapping is moved to a free channel the warning goes and Start flies.
    void storedMappingOnThePage()
    {
        HeliRig heli(HeliRig::Joystick);
        QVERIFY(heli.connected);
        // The clash arrives as part of a whole profile that is imported and made active, as a
        // stored one would, and not through setButtonMappings.
        quorvex::Profile older = quorvex::Profile::create(QStringLiteral("Older"));
        older.vehicleType = QStringLiteral("rc_helicopter");
        older.helicopterConfig.armAtIdle = false;
        older.helicopterConfig.throttleCurve.enabled = true;
        quorvex::ButtonMapping kill;
        kill.name = QStringLiteral("Kill");
        kill.buttonIndex = 1;
        // Index 5 is CH6, the channel the motor has in a freshly created profile. Leaving
        // motorChannel alone is therefore enough for the two to meet.
        kill.channel = 5;
        older.buttonMappings.mappings = {kill};
        QVERIFY(velt::test::activateImported(heli.profiles(), older));
        QVERIFY(heli.rig.connectTransmitter());
        Page p(heli);
        expectGrounded(p,
            QStringLiteral(
                "\u201CKill\u201D: CH6 is written by the motor throttle on every frame, so a button "
                "mapping there would never act. The helicopter does not start until the mapping is "
                "moved to another channel."),
            QStringLiteral("Move the button mapping named below to start"));
        if (QTest::currentTestFailed())
            return;
        auto* warning = p.get<QLabel>(QStringLiteral("channelWarningLabel"));
        auto* start = p.get<velt::TxButton>(QStringLiteral("txButton"));

        // The same mapping is sent again with another channel. Index 7 is CH8, which no helicopter
        // control uses here, so the controller accepts it and the page's warning goes without a
        // refresh.
        kill.channel = 7;
        quorvex::ButtonMappings moved;
        moved.mappings = {kill};
        QVERIFY(heli.controller().setButtonMappings(moved));
        QVERIFY(warning->isHidden());
        QCOMPARE(p.get<QLabel>(QStringLiteral("hintLabel"))->text(), QStringLiteral("Ready to start"));
        start->click();
        QVERIFY(heli.controller().isRunning());
        heli.controller().stop();
    }

    // Controls put on other channels by a client or by an imported profile:
    // each meter names the channel its control goes out on, and shows what
    // goes out there.
    void metersNameTheirChannels_data()
    {
        QTest::addColumn<bool>("imported");
        QTest::newRow("set by a client") << false;
        QTest::newRow("an imported profile made active") << true;
    }

    void metersNameTheirChannels()
    {
        QFETCH(bool, imported);
        HeliRig heli(HeliRig::All, testTicks());
        QVERIFY(heli.connected);
        quorvex::QuorvexController& c = heli.controller();
        HelicopterConfig remapped = c.helicopterConfig();
        // With the rates off a full deflection goes out unscaled.
        remapped.dualRates.enabled = false;
        // The four controls trade places within CH1 to CH4, so that none keeps its usual channel:
        // roll goes from CH1 to CH4, pitch from CH2 to CH3, throttle from CH3 to CH2 and rudder
        // from CH4 to CH1.
        remapped.rollChannel = 3;
        remapped.rudderChannel = 0;
        remapped.pitchChannel = 2;
        remapped.throttleChannel = 1;
        // The import is in force before the page is built, the client's change comes after. So the
        // names are checked once as the page first reads them and once as it has to change them.
        if (imported) {
            quorvex::Profile other = quorvex::Profile::create(QStringLiteral("Other radio"));
            other.vehicleType = QStringLiteral("rc_helicopter");
            other.helicopterConfig = remapped;
            QVERIFY(velt::test::activateImported(heli.profiles(), other));
        }
        Page p(heli);
        if (!imported)
            QVERIFY(c.applyHelicopterConfig(remapped)); // as "set_helicopter_config" does
        QVERIFY(heli.rig.connectTransmitter());
        // The four controls get four different positions, here and below: lever -1, pedals -0.5,
        // roll 1 and pitch -0.4. A meter that showed another control's channel would then show a
        // wrong number.
        heli.move(heli.throttle, 5, -1.0);
        heli.move(heli.pedals, 3, -0.5);
        c.start();
        QVERIFY(c.isRunning());
        heli.move(heli.joystick, 0, 1.0);
        heli.move(heli.joystick, 4, -0.4);
        for (int i = 0; i < 6; ++i) // past the spike filter
            QVERIFY2(heli.rig.tick(), velt::test::kTickOffItsThread);
        p.live();
        // The name beside each meter, whatever the page calls the label.
        QStringList names;
        // Taking the controls one after another fixes the order of the result, whatever order the
        // labels are found in. A label that is missing or there twice changes the list and fails
        // the comparison.
        for (const char* control : {"Roll", "Pitch", "Throttle", "Rudder"}) {
            const QRegularExpression name(QStringLiteral("^CH\\d+ %1$").arg(QLatin1String(control)));
            for (const QLabel* label : p.page.findChildren<QLabel*>()) {
                if (name.match(label->text()).hasMatch())
                    names << label->text();
            }
        }
        QCOMPARE(names, QStringList({"CH4 Roll", "CH3 Pitch", "CH2 Throttle", "CH1 Rudder"}));
        // The channel index each slot now goes out on, in the order roll, pitch, throttle, rudder.
        // channelValue gives CRSF units, so they are converted to µs before they are compared with
        // the label.
        const int channels[] = {3, 2, 1, 0};
        for (int slot = 0; slot < 4; ++slot)
            QCOMPARE(p.usLabel(slot),
                QStringLiteral("%1 µs").arg(quorvex::CrsfProtocol::crsfToUs(c.channelValue(channels[slot]))));
        c.stop();
    }

    // Curves opens knowing the profile's button mappings: a motor on the
    // channel of one shows in red as the dialog opens.
    void curvesTileKnowsTheMappings()
    {
        HeliRig heli(HeliRig::Joystick);
        QVERIFY(heli.connected);
        quorvex::ButtonMapping lights;
        lights.name = QStringLiteral("Lights");
        lights.buttonIndex = 3;
        lights.channel = 6;
        quorvex::ButtonMappings mappings;
        mappings.mappings = {lights};
        // The mapping is set while the motor is still on its usual channel, so the controller
        // accepts it. The clash on CH7 comes about only with the settings changed next.
        QVERIFY(heli.controller().setButtonMappings(mappings));
        configure(heli, [](HelicopterConfig& c) {
            c.throttleCurve.enabled = true;
            c.motorChannel = 6;
        });
        Page p(heli);
        QString shown;
        {
            DialogAnswer answer(
                [&shown](QDialog& d) {
                    auto* label = child<QLabel>(d, QStringLiteral("channelWarningLabel"));
                    shown = label->isHidden() ? QString() : label->text();
                },
                false);
            // Tile 3 is opened only to be read, and rejected, so the clash stays in the settings
            // as it was.
            p.tile(3);
        }
        QCOMPARE(shown, QStringLiteral("The motor cannot share CH7 with the button mapping “Lights”."));
    }

    void tilesThatNeedADevice()
    {
        HeliRig heli(0);
        Page p(heli);
        ModalBoxes boxes;
        DialogAnswer none([](QDialog&) {}, false);
        // The two tiles ask for different things: the mapping needs the joystick itself, the
        // buttons are content with any one of the three devices. With nothing connected each says
        // so in its own words.
        p.tile(0);
        p.tile(1);
        QCOMPARE(boxes.titles(),
            (QStringList {QStringLiteral("Joystick Required"), QStringLiteral("Device Required")}));
        QCOMPARE(boxes.seen().at(0).text,
            QStringLiteral("Please connect a joystick before mapping and calibrating inputs."));
        QCOMPARE(boxes.seen().at(1).text,
            QStringLiteral("Please connect a joystick, throttle or pedals before configuring buttons."));
        QVERIFY(none.shownClass.isEmpty());
    }

    // The button dialog polls the three helicopter devices, in the order the
    // helicopter frame codes their inputs, and its result reaches the
    // controller on OK only.
    void buttonMappingTile()
    {
        HeliRig heli(HeliRig::Throttle);
        QVERIFY(heli.connected);
        Page p(heli);
        quorvex::ButtonMappings mappings;
        quorvex::ButtonMapping m;
        m.name = QStringLiteral("Gear");
        m.buttonIndex = 160 + 3; // the throttle's button 3
        m.channel = 6;
        mappings.mappings.append(m);
        heli.controller().setButtonMappings(mappings);

        QList<quorvex::InputDevice*> devices;
        QStringList names;
        {
            // This first dialog is rejected after it has been looked at, so the mapping set above
            // is still there for the second one to remove.
            DialogAnswer answer(
                [&](QDialog& d) {
                    auto& dialog = static_cast<quorvex::ButtonConfigDialog&>(d);
                    devices = dialog.inputDevices();
                    names = dialog.deviceNames();
                    QCOMPARE(dialog.mappings().mappings.size(), 1);
                    // Button codes run on from device to device. The throttle's start at 160, so
                    // 163 - 160 = 3 gives the button shown in the label.
                    QCOMPARE(dialog.codeLabel(163), QStringLiteral("Throttle · Button 3"));
                },
                false);
            p.tile(1);
            QCOMPARE(answer.shownClass, QStringLiteral("quorvex::ButtonConfigDialog"));
        }
        // All three devices are handed over though only the throttle is connected. Their places
        // must not depend on what is plugged in, since a code is turned into a device and a button
        // by that order.
        QCOMPARE(devices,
            (QList<quorvex::InputDevice*> {heli.controller().heliJoystick(), heli.controller().heliThrottle(),
                heli.controller().heliPedals()}));
        QCOMPARE(names,
            (QStringList {QStringLiteral("Joystick"), QStringLiteral("Throttle"), QStringLiteral("Pedals")}));

        // Accepted with the list emptied: the controller takes it.
        {
            DialogAnswer answer(
                [](QDialog& d) {
                    auto& dialog = static_cast<quorvex::ButtonConfigDialog&>(d);
                    dialog.setMappings({});
                },
                true);
            p.tile(1);
        }
        QVERIFY(heli.controller().buttonMappings().mappings.isEmpty());
    }

    void telemetryTile()
    {
        HeliRig heli(0);
        Page p(heli);
        DialogAnswer answer([](QDialog&) {}, false);
        // The view opens with nothing connected, unlike the mapping and button tiles. It is a
        // QDialog, so DialogAnswer sees it and closes it again.
        p.tile(5);
        QCOMPARE(answer.shownClass, QStringLiteral("quorvex::TransmissionView"));
    }

    void attitudeTileOpensAWindowOfItsOwn()
    {
        HeliRig heli(0);
        Page p(heli);
        // No DialogAnswer is needed here. The indicator is a separate window that stays open after
        // the click returns, so it is looked for among the application's top-level widgets.
        p.tile(6);
        // The QPointer turns null when the widget is deleted, which is what the last check waits
        // for.
        QPointer<quorvex::AttitudeIndicatorWidget> indicator;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* found = qobject_cast<quorvex::AttitudeIndicatorWidget*>(w))
                indicator = found;
        }
        QVERIFY(indicator);
        // A window of the page's window, which takes it along when it closes.
        QVERIFY(indicator->isWindow());
        QCOMPARE(indicator->parentWidget(), p.page.window());
        QVERIFY(indicator->isFullScreen());
        QVERIFY(indicator->testAttribute(Qt::WA_DeleteOnClose));
        indicator->close();
        // A widget with WA_DeleteOnClose is deleted from the event loop and not inside close(), so
        // the test has to wait for it.
        QTRY_VERIFY(indicator.isNull());
    }

    // Live preview --------------------------------------------------------------------------

    void livePreview_data()
    {
        QTest::addColumn<int>("connect");
        QTest::addColumn<Edit>("edit");
        QTest::addColumn<QList<Move>>("moves");
        QTest::addColumn<QStringList>("labels"); // CH1 .. CH4
        const int all = HeliRig::All;
        const Edit none = [](HelicopterConfig&) {};
        const Edit ratesOff = [](HelicopterConfig& c) { c.dualRates.enabled = false; };
        // Two separate pedals steer by their difference: one axis pushes one way, axis 6 the
        // other, and both pressed alike cancel out to the centre.
        const Edit twoPedals = [](HelicopterConfig& c) {
            c.dualRates.enabled = false;
            c.pedalsDifferential = true;
            c.pedalsAxis2 = 6;
        };
        // Flat around half stick, where the lever's own 2 % dead zone lands.
        const Edit curve = [](HelicopterConfig& c) { c.pitchCurve = {true, {0.0f, 0.3f, 0.3f, 0.3f, 0.9f}}; };
        // Sticks and pedals rest at the centre, 1500 µs. The collective runs from its low end
        // upwards, so a lever that is down gives 988 µs.
        const QStringList centred {"1500 µs", "1500 µs", "988 µs", "1500 µs"};
        QTest::newRow("nothing connected") << 0 << none << QList<Move> {} << centred;
        // The devices read untouched axes as -1; a stick there is centred
        // and a lever that has not moved is down, as the frame has them.
        QTest::newRow("untouched controls") << all << none << QList<Move> {} << centred;
        // The full range is 512 µs to either side of 1500, from 988 to 2012. The Beginner rate
        // lets 60 % of it through, about 307 µs, which puts the label at 1808.
        QTest::newRow("full roll at 60 %") << all << none << QList<Move> {{0, 0, 1.0}}
                                           << QStringList {"1808 µs", "1500 µs", "988 µs", "1500 µs"};
        QTest::newRow("pitch back, rates off") << all << ratesOff << QList<Move> {{0, 4, -1.0}}
                                               << QStringList {"1500 µs", "988 µs", "988 µs", "1500 µs"};
        QTest::newRow("collective at minimum") << all << none << QList<Move> {{1, 5, -1.0}} << centred;
        QTest::newRow("collective full") << all << none << QList<Move> {{1, 5, 1.0}}
                                         << QStringList {"1500 µs", "1500 µs", "2012 µs", "1500 µs"};
        QTest::newRow("two pedals, the right one")
            << all << twoPedals << QList<Move> {{2, 3, -1.0}, {2, 6, 1.0}}
            << QStringList {"1500 µs", "1500 µs", "988 µs", "2012 µs"};
        QTest::newRow("two pedals, both")
            << all << twoPedals << QList<Move> {{2, 3, 1.0}, {2, 6, 1.0}} << centred;
        // pedalsAxis2 is left unset here. The differential setting then has no second pedal to
        // subtract, and the one axis steers by itself: 1.0 gives the full 2012 µs.
        QTest::newRow("two pedals without a second axis: one") << all << Edit([](HelicopterConfig& c) {
            c.dualRates.enabled = false;
            c.pedalsDifferential = true;
        }) << QList<Move> {{2, 3, 1.0}} << QStringList {"1500 µs", "1500 µs", "988 µs", "2012 µs"};
        // Half stick meets the curve's middle point, 0.3: 988 + 0.3 × 1024 is about 1295. The
        // points beside it are 0.3 as well, so a small shift by the dead zone does not change the
        // result. At full stick the last point, 0.9, gives about 1909.
        QTest::newRow("pitch curve at half stick")
            << all << curve << QList<Move> {{1, 5, 1.0}, {1, 5, 0.0}}
            << QStringList {"1500 µs", "1500 µs", "1295 µs", "1500 µs"};
        QTest::newRow("pitch curve at full stick")
            << all << curve << QList<Move> {{1, 5, 1.0}}
            << QStringList {"1500 µs", "1500 µs", "1909 µs", "1500 µs"};
    }

    void livePreview()
    {
        QFETCH(int, connect);
        QFETCH(Edit, edit);
        QFETCH(QList<Move>, moves);
        QFETCH(QStringList, labels);
        HeliRig heli(connect);
        QVERIFY(heli.connected);
        configure(heli, edit);
        Page p(heli);
        // In the order of Move::role, which is used as the index in the loop below. The moves are
        // made one after another, so when an axis occurs twice it ends up at the later value.
        const int devices[] = {heli.joystick, heli.throttle, heli.pedals};
        for (const Move& m : moves)
            heli.move(devices[m.role], m.axis, m.value);
        p.live();
        for (int slot = 0; slot < 4; ++slot)
            QCOMPARE(p.usLabel(slot), labels.at(slot));
        // The meters span 1000 .. 2000 µs.
        for (int slot = 0; slot < 4; ++slot) {
            // The expected meter value is worked out from the expected label: "1808 µs" gives
            // 1808, and (1808 - 1000) / 1000 = 0.808. The ends of the range go past the meter, so
            // 988 is held at 0 and 2012 at 1.
            const double us = labels.at(slot).split(QLatin1Char(' ')).at(0).toInt();
            QCOMPARE(p.get<velt::Meter>(QStringLiteral("channelMeter_%1").arg(slot))->value(),
                std::clamp((us - 1000.0) / 1000.0, 0.0, 1.0));
        }
    }

    void gaugeShowsTheShapedControls()
    {
        HeliRig heli;
        Page p(heli);
        heli.move(heli.joystick, 0, 1.0);
        heli.move(heli.joystick, 4, -1.0);
        heli.move(heli.throttle, 5, 1.0);
        p.live();
        auto* gauge = p.get<quorvex::HeliControlGaugeWidget>(QStringLiteral("controlGauge"));
        // The gauge shows controls after the rates: full roll and full pitch arrive as 0.6 and
        // -0.6 at Beginner. The collective is not scaled by the rates and reaches 1.0, and the
        // untouched pedals stay at 0.
        QCOMPARE(gauge->roll(), 0.6f);
        QCOMPARE(gauge->pitch(), -0.6f);
        QCOMPARE(gauge->collective(), 1.0f);
        QCOMPARE(gauge->yaw(), 0.0f);
    }

    // A lever or pedals lost in flight that answer again, raised and pushed,
    // do not count until the lever is at idle and the pedals pass their
    // centre: meanwhile the gauge and the meters show the collective and
    // yaw that go out, and the gauge says what the pilot has to do.
    void gaugeWhileAnInputWaits_data()
    {
        QTest::addColumn<bool>("lever");
        QTest::addColumn<bool>("pedals");
        QTest::addColumn<Edit>("edit");
        QTest::addColumn<Ending>("ending");
        QTest::addColumn<float>("collective"); // sent while the lever waits
        const Edit none = [](HelicopterConfig&) {};
        // The lowest point of this curve is 0.2 and not 0. A waiting lever is treated as being at
        // idle, and idle goes through the curve too, so 20 % is sent and has to be shown.
        const Edit curve = [](HelicopterConfig& c) { c.pitchCurve = {true, {0.2f, 0.4f, 0.6f, 0.8f, 1.0f}}; };
        QTest::newRow("pedals back pushed, then centred")
            << false << true << none << Ending::BroughtBack << 0.0f;
        QTest::newRow("pedals back pushed, then the transmission stops")
            << false << true << none << Ending::Stopped << 0.0f;
        QTest::newRow("lever back raised, then down") << true << false << none << Ending::BroughtBack << 0.0f;
        QTest::newRow("lever back raised with a pitch curve from 20 %, then down")
            << true << false << curve << Ending::BroughtBack << 0.2f;
        QTest::newRow("both back, then the transmission stops")
            << true << true << none << Ending::Stopped << 0.0f;
    }

    void gaugeWhileAnInputWaits()
    {
        QFETCH(bool, lever);
        QFETCH(bool, pedals);
        QFETCH(Edit, edit);
        QFETCH(Ending, ending);
        QFETCH(float, collective);
        constexpr int kLever = 5;
        constexpr int kPedal = 3;
        HeliRig heli(HeliRig::All, testTicks());
        QVERIFY(heli.connected);
        quorvex::QuorvexController& c = heli.controller();
        // Rates are off in each row so that the yaw on the gauge is the pedals' own and can be
        // compared with a limit at the end. The row's edit comes last and could override this.
        configure(heli, [&](HelicopterConfig& config) {
            config.dualRates.enabled = false;
            edit(config);
        });
        Page p(heli);
        auto* gauge = p.get<quorvex::HeliControlGaugeWidget>(QStringLiteral("controlGauge"));
        // QVERIFY2 returns from the lambda and not from the test, so a failed tick is reported but
        // the lines after the call still run.
        auto tick = [&](int times) {
            for (int i = 0; i < times; ++i)
                QVERIFY2(heli.rig.tick(), velt::test::kTickOffItsThread);
        };
        QVERIFY(heli.rig.connectTransmitter());
        // The flight begins with the lever at idle and the pedals centred, so neither input is
        // waiting yet.
        heli.move(heli.throttle, kLever, -1.0);
        heli.move(heli.pedals, kPedal, 0.0);
        c.start();
        QVERIFY(c.isRunning());
        tick(1);

        // Raised and pushed right, lost, and back where they were.
        heli.setRawAxis(heli.throttle, kLever, 0.6);
        heli.setRawAxis(heli.pedals, kPedal, 0.5);
        // Several frames, so that the new positions have got past the spike filter and count
        // before the device is lost.
        tick(6);
        // A device that this row does not lose is replaced by -1 and skipped, so it goes on flying
        // as it was.
        for (int device : {lever ? heli.throttle : -1, pedals ? heli.pedals : -1}) {
            if (device >= 0)
                heli.rig.devices().loseInput(device, quorvex::InputDevice::kReacquireAttempts);
        }
        tick(1);
        for (int device : {heli.throttle, heli.pedals})
            heli.input(device)->pollQuietly();
        // Both have to be connected again at this point. The case under test is an input that
        // answers but does not count yet, not a device that has gone.
        QVERIFY(c.isHeliThrottleConnected() && c.isHeliPedalsConnected());
        tick(1);
        p.live();

        // The expected label is made with the same conversions the frame uses, so rounding cannot
        // differ. A collective of 0 gives 988 µs, one of 0.2 about 1193 µs.
        const QString down = QStringLiteral("%1 µs").arg(
            quorvex::CrsfProtocol::crsfToUs(quorvex::CrsfProtocol::floatToCrsfUnipolar(collective)));
        QCOMPARE(gauge->collectiveNote(), lever ? QStringLiteral("lever to idle") : QString());
        QCOMPARE(
            gauge->yawNote(), pedals ? QStringLiteral("bring the pedals through the centre") : QString());
        // Only the inputs this row has lost are held to their resting values. The other one is
        // still raised or pushed and is checked against the frame further down.
        if (lever) {
            QCOMPARE(gauge->collective(), collective);
            QCOMPARE(p.usLabel(2), down);
        }
        if (pedals) {
            QCOMPARE(gauge->yaw(), 0.0f);
            QCOMPARE(p.usLabel(3), QStringLiteral("1500 µs"));
            QCOMPARE(p.get<velt::Meter>(QStringLiteral("channelMeter_3"))->value(), 0.5);
        }
        // What the page shows is what the frame sends.
        QCOMPARE(
            p.usLabel(2), QStringLiteral("%1 µs").arg(quorvex::CrsfProtocol::crsfToUs(c.channelValue(2))));
        QCOMPARE(
            p.usLabel(3), QStringLiteral("%1 µs").arg(quorvex::CrsfProtocol::crsfToUs(c.channelValue(3))));

        if (ending == Ending::Stopped) {
            c.stop();
        } else {
            // Idle and centre are what end the waiting, and they must last for some frames to be
            // noticed. Only after that are the lever raised and the pedals pushed again, and now
            // they count.
            heli.setRawAxis(heli.throttle, kLever, -1.0);
            heli.setRawAxis(heli.pedals, kPedal, 0.0);
            tick(3);
            heli.setRawAxis(heli.throttle, kLever, 0.6);
            heli.setRawAxis(heli.pedals, kPedal, 0.5);
            // The lever's jump from idle goes out once the spike filter has
            // held it for its four frames.
            tick(5);
        }
        p.live();
        QCOMPARE(gauge->collectiveNote(), QString());
        QCOMPARE(gauge->yawNote(), QString());
        // After a stop there is no new frame to compare with, and the page shows the controls
        // themselves.
        if (c.isRunning()) {
            QCOMPARE(p.usLabel(2),
                QStringLiteral("%1 µs").arg(quorvex::CrsfProtocol::crsfToUs(c.channelValue(2))));
        }
        // The page follows the controls again: raised and pushed.
        QVERIFY(gauge->collective() > 0.5f);
        QVERIFY(gauge->yaw() > 0.4f);
    }

    // In flight the collective the page shows is the one on the wire: with
    // soft start from 0 up to the lever's over the ramp, the gauge, the CH3
    // meter and its label, at every step and once the ramp is over.
    void collectiveShownIsTheFrames_data()
    {
        QTest::addColumn<Edit>("edit");
        QTest::addColumn<double>("lever"); // raw, at the start and after
        const Edit softStart = [](HelicopterConfig& c) {
            // With armAtIdle off the transmission can start while the lever is already raised,
            // which gives the ramp something to climb to. softStartSec is its length in seconds.
            c.armAtIdle = false;
            c.softStart = true;
            c.softStartSec = 1;
        };
        QTest::newRow("soft start, lever raised") << softStart << 0.6;
        QTest::newRow("soft start, pitch curve from 20 %") << Edit([softStart](HelicopterConfig& c) {
            softStart(c);
            c.pitchCurve = {true, {0.2f, 0.4f, 0.6f, 0.8f, 1.0f}};
        }) << 0.6;
        // The ramp goes from 0 to 0 here, so soft start must not send anything above idle at any
        // step.
        QTest::newRow("soft start, lever down") << softStart << -1.0;
        QTest::newRow("no soft start, lever raised")
            << Edit([](HelicopterConfig& c) { c.armAtIdle = false; }) << 0.6;
    }

    void collectiveShownIsTheFrames()
    {
        QFETCH(Edit, edit);
        QFETCH(double, lever);
        constexpr int kLever = 5;
        HeliRig heli(HeliRig::All, testTicks());
        QVERIFY(heli.connected);
        quorvex::QuorvexController& c = heli.controller();
        configure(heli, edit);
        // Taken from the settings, since it is the index at which the simulator's frames are read
        // below.
        const int channel = c.helicopterConfig().throttleChannel;
        Page p(heli);
        auto* gauge = p.get<quorvex::HeliControlGaugeWidget>(QStringLiteral("controlGauge"));
        auto* meter = p.get<velt::Meter>(QStringLiteral("channelMeter_2"));
        QVERIFY(heli.rig.connectTransmitter());
        heli.move(heli.throttle, kLever, lever);
        c.start();
        QVERIFY(c.isRunning());

        // A second at 7 ms a frame is 143 frames: its first, through it, its
        // end and after.
        int ticks = 0;
        for (const int frame : {1, 2, 30, 72, 120, 143, 150}) {
            // ticks is kept from one round to the next, so the numbers in the list are frames
            // since the start: going from 2 to 30 makes 28 more.
            for (; ticks < frame; ++ticks)
                QVERIFY2(heli.rig.tick(), velt::test::kTickOffItsThread);
            p.live();
            // The value is read from the frame the simulator received, not from the controller, so
            // page and wire are compared independently. A negative result means there was no such
            // frame to read.
            const int wire = heli.rig.transmitter().lastRcChannel(channel, c.frameCount());
            QVERIFY(wire >= 0);
            const int us = quorvex::CrsfProtocol::crsfToUs(wire);
            const QString at = QStringLiteral("frame %1").arg(frame);
            QVERIFY2(p.usLabel(2) == QStringLiteral("%1 µs").arg(us), qPrintable(at + ": " + p.usLabel(2)));
            QVERIFY2(
                qFuzzyCompare(meter->value(), std::clamp((us - 1000) / 1000.0, 0.0, 1.0)), qPrintable(at));
            // The gauge holds a fraction and the frame a whole number of steps. Converting the
            // gauge's value the way the frame does allows an exact comparison.
            QVERIFY2(quorvex::CrsfProtocol::floatToCrsfUnipolar(gauge->collective()) == wire, qPrintable(at));
        }
        // The ramp over, what goes out is what the lever shows on the ground.
        const float flown = gauge->collective();
        const QString flownLabel = p.usLabel(2);
        c.stop();
        p.live();
        QCOMPARE(gauge->collective(), flown);
        QCOMPARE(p.usLabel(2), flownLabel);
    }

    void hiddenPageIsNotUpdated()
    {
        HeliRig heli;
        Page p(heli);
        p.live();
        QCOMPARE(p.usLabel(0), QStringLiteral("1500 µs"));
        p.page.hide();
        // The stick moves while the page is hidden. The label changes once the page is back, so
        // the roll was there to be shown and only the hiding held it off.
        heli.move(heli.joystick, 0, 1.0);
        p.live();
        QCOMPARE(p.usLabel(0), QStringLiteral("1500 µs"));
        p.page.show();
        p.live();
        QCOMPARE(p.usLabel(0), QStringLiteral("1808 µs"));
    }

    // One flight --------------------------------------------------------------------------------

    // From the page alone: connect the joystick, the throttle and the
    // transmitter, switch the arm channel on, start, arm with the lever
    // down; the arm channel carries the armed value on the air, and the
    // safe value again after disarming.
    void armedValueReachesTheTransmitter()
    {
        HeliRig heli(0);
        Page p(heli);
        p.connectRole(0, heli.joystick);
        p.connectRole(1, heli.throttle);
        p.connectTransmitter();
        QVERIFY(heli.controller().isSerialConnected());
        {
            // The arm switch has to be turned on before the start, because the tile does not open
            // its dialog in flight.
            DialogAnswer answer(
                [](QDialog& d) { child<QCheckBox>(d, QStringLiteral("armCheck"))->setChecked(true); }, true);
            p.tile(4);
        }
        // Both the start and the arming come after this, and arming is refused while the
        // collective is up.
        heli.move(heli.throttle, 5, -1.0);
        p.get<velt::TxButton>(QStringLiteral("txButton"))->click();
        QVERIFY(heli.controller().isRunning());

        auto& tx = heli.rig.transmitter();
        const int arm = 4; // CH5
        // Frames carry CRSF units, so the two pulse lengths are converted once and compared as
        // whole numbers.
        const int safe = quorvex::CrsfProtocol::usToCrsf(988);
        const int armed = quorvex::CrsfProtocol::usToCrsf(2012);
        // The empty check has to come first, as last() must not be called on an empty list and the
        // first frame may take a moment.
        QTRY_VERIFY(!tx.rcFrames().isEmpty() && tx.rcFrames().last().channels[arm] == safe);

        p.armButton()->click();
        QVERIFY(heli.controller().heliArmed());
        QTRY_VERIFY(tx.rcFrames().last().channels[arm] == armed);
        // Once armed, every frame says so.
        const qsizetype from = tx.rcFrames().size();
        // The armed value has been seen once above. Waiting for five more frames and checking each
        // from there on shows that it does not fall back in between.
        QTRY_VERIFY(tx.rcFrames().size() >= from + 5);
        for (qsizetype i = from; i < tx.rcFrames().size(); ++i)
            QCOMPARE(tx.rcFrames().at(i).channels[arm], armed);

        p.armButton()->click();
        QVERIFY(!heli.controller().heliArmed());
        // The transmission is still running, so the safe value is really sent. The stop comes only
        // after it has arrived.
        QTRY_VERIFY(tx.rcFrames().last().channels[arm] == safe);
        p.get<velt::TxButton>(QStringLiteral("txButton"))->click();
        QVERIFY(!heli.controller().isRunning());
    }
};

// The moc file included after it is needed because the test class with its Q_OBJECT is declared in
// this source file and not in a header.
VELT_TEST_MAIN(TestHelicopterSetup)
#include "tst_helicoptersetup.moc"

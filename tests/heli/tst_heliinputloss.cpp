// A lever or pedals lost in flight, with nothing but the program's own loop
// running (the transmit tick and the input monitor on their timers; no test
// polls a device): the page's row, the gauge and the remote API say the
// device is lost and what goes out in its place, the frames carry the lever
// down or the pedals centred, and once the device answers again it is read
// again and handed its output back by the pickup rules: the lever through
// idle, the pedals through their centre. Lost and stopped, a device that
// answers again on the ground is found and shown connected; one still lost
// at a Start is handed back nothing before its pickup either.

#include "support/testmain.h"

#include "api/wshelicopterhandler.h"
#include "heli/helicontrolgaugewidget.h"
#include "heli/helicoptersetupwidget.h"
#include "helirig.h"
#include "support/transmittersimulator.h"
#include "veltui/devicerow.h"
#include "veltui/pill.h"
#include "veltui/txbutton.h"

#include <QLabel>
#include <QSignalSpy>

#include <algorithm>

using quorvex::HelicopterConfig;
using quorvex::QuorvexController;
using velt::test::child;
using velt::test::HeliRig;
using velt::test::RcFrameRecord;

namespace {

// How the device goes away: unplugged and back a second of frames later;
// one failed poll with its re-acquires (a cable knocked), answering at the
// next; one failed poll that its own re-acquire mends.
enum class Loss { AwayForASecond, OnePollWithItsReacquires, GlitchOfOnePoll };

constexpr int kLeverAxis = 5;
constexpr int kPedalAxis = 3;
constexpr int kFramesInASecond = 1000 / 7;

struct Input {
    bool lever = true;
    int channel = 2; // 0-based, as the default configuration has it
    const char* role = "throttle";
    const char* output = "throttle"; // its member of "get_helicopter_output"
    int safe = 172; // what goes out while it is lost
    int flown = 1470; // what goes out at `held`
    double held = 0.6; // raw, where the pilot holds it throughout
    double through = -1.0; // raw, where the pickup rule hands it back
    QString rowWhileLost;
    QString gaugeWhileLost;
    QString usWhileLost;
};

Input lever()
{
    return {true, 2, "throttle", "throttle", 172, 1470, 0.6, -1.0, QStringLiteral("Lost · lever down"),
        QStringLiteral("lost · lever down"), QStringLiteral("988 µs")};
}

Input pedals()
{
    return {false, 3, "pedals", "rudder", 992, 1393, 0.5, 0.0, QStringLiteral("Lost · pedals centred"),
        QStringLiteral("lost · yaw centred"), QStringLiteral("1500 µs")};
}

// The frames on the wire from `from` on that do not carry `value` on the
// channel, as "frame 12: 1470".
QStringList framesOtherThan(const QList<RcFrameRecord>& frames, qsizetype from, int channel, int value)
{
    QStringList off;
    for (qsizetype i = from; i < frames.size(); ++i) {
        if (frames.at(i).channels[size_t(channel)] != value)
            off << QStringLiteral("frame %1: %2").arg(i).arg(frames.at(i).channels[size_t(channel)]);
    }
    return off;
}

} // namespace

Q_DECLARE_METATYPE(Loss)
Q_DECLARE_METATYPE(Input)

class TestHeliInputLoss : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void lostInFlight_data()
    {
        QTest::addColumn<Input>("input");
        QTest::addColumn<Loss>("loss");
        QTest::newRow("lever away for a second") << lever() << Loss::AwayForASecond;
        QTest::newRow("pedals away for a second") << pedals() << Loss::AwayForASecond;
        QTest::newRow("lever, one poll with its re-acquires") << lever() << Loss::OnePollWithItsReacquires;
        QTest::newRow("pedals, one poll with their re-acquires")
            << pedals() << Loss::OnePollWithItsReacquires;
        QTest::newRow("lever, a glitch of one poll") << lever() << Loss::GlitchOfOnePoll;
        QTest::newRow("pedals, a glitch of one poll") << pedals() << Loss::GlitchOfOnePoll;
    }

    void lostInFlight()
    {
        QFETCH(Input, input);
        QFETCH(Loss, loss);
        HeliRig heli;
        QVERIFY(heli.connected);
        QuorvexController& c = heli.controller();
        auto& tx = heli.rig.transmitter();
        HelicopterConfig config = c.helicopterConfig();
        config.dualRates.enabled = false;
        QVERIFY(c.setHelicopterConfig(config));
        QVERIFY(heli.rig.connectTransmitter());
        quorvex::HelicopterSetupWidget page(&c);
        page.resize(1100, 1500);
        page.show();
        auto* row = child<velt::DeviceRow>(
            page, input.lever ? QStringLiteral("throttleRow") : QStringLiteral("pedalsRow"));
        auto* gauge = child<quorvex::HeliControlGaugeWidget>(page, QStringLiteral("controlGauge"));
        auto* us = child<QLabel>(page, QStringLiteral("channelUsLabel_%1").arg(input.channel));
        quorvex::WsHelicopterHandler api(&c, nullptr);
        QSignalSpy pushes(&api, &quorvex::WsHandler::pushEvent);
        auto request = [&api](const char* event) {
            return api.handleEvent(QString::fromLatin1(event), {}).value("data").toObject();
        };
        auto assigned = [&] { return request("get_helicopter_devices").value("assigned")[input.role]; };
        auto output = [&] { return request("get_helicopter_output").value(input.output).toObject(); };
        const int device = input.lever ? heli.throttle : heli.pedals;
        auto place = [&](double raw) { heli.setRawAxis(device, input.lever ? kLeverAxis : kPedalAxis, raw); };
        auto lastOnWire = [&] {
            const QList<RcFrameRecord>& frames = tx.rcFrames();
            return frames.isEmpty() ? -1 : frames.last().channels[size_t(input.channel)];
        };

        heli.setRawAxis(heli.throttle, kLeverAxis, -1.0);
        heli.setRawAxis(heli.pedals, kPedalAxis, 0.0);
        QTRY_VERIFY(c.heliThrottle()->axisMoved(kLeverAxis)); // the monitor has read the lever down
        c.start();
        QVERIFY(c.isRunning());
        place(input.held);
        QTRY_COMPARE(lastOnWire(), input.flown);
        QCOMPARE(row->status->text(), QStringLiteral("Connected"));
        const QString name = assigned().toString();
        QVERIFY(!name.isEmpty());
        pushes.clear();

        switch (loss) {
        case Loss::AwayForASecond: {
            heli.rig.devices().unplug(device);
            QTRY_COMPARE(lastOnWire(), input.safe);
            const qsizetype lostAt = tx.rcFrames().size() - 1;
            // What the pilot and a phone are told while it is away.
            QTRY_COMPARE(row->status->text(), input.rowWhileLost);
            QTRY_COMPARE(input.lever ? gauge->collectiveNote() : gauge->yawNote(), input.gaugeWhileLost);
            QTRY_COMPARE(us->text(), input.usWhileLost);
            QCOMPARE(assigned().toString(), QString());
            QCOMPARE(request("get_helicopter_devices").value("lost")[input.role], QJsonValue(true));
            QCOMPARE(output().value("percent"), QJsonValue(0));
            QCOMPARE(output().value("lost"), QJsonValue(true));
            QTRY_COMPARE(pushes.size(), 1);
            QCOMPARE(pushes.first().at(1).toJsonObject(),
                QJsonObject({{"role", input.role}, {"connected", false}, {"lost", true}}));
            // A second of frames, every one with the safe value.
            QTRY_VERIFY_WITH_TIMEOUT(tx.rcFrames().size() > lostAt + kFramesInASecond, 10000);
            QCOMPARE(row->status->text(), input.rowWhileLost);
            heli.rig.devices().replug(device);
            QTRY_COMPARE(assigned().toString(), name);
            const QStringList off = framesOtherThan(tx.rcFrames(), lostAt, input.channel, input.safe);
            QVERIFY2(off.isEmpty(), qPrintable(off.mid(0, 5).join(QStringLiteral("; "))));
            break;
        }
        case Loss::OnePollWithItsReacquires: {
            quorvex::InputDevice* read = input.lever ? c.heliThrottle() : c.heliPedals();
            const int returns = read->returnCount();
            heli.rig.devices().clearCallLog(device);
            heli.rig.devices().loseInput(device, quorvex::InputDevice::kReacquireAttempts);
            // Its re-acquires fail; a later poll's succeeds. Moved before
            // that, the pilot's pass through idle or the centre would be
            // one the program never read.
            QTRY_VERIFY(heli.rig.devices().callLog(device).contains(QStringLiteral("acquire")));
            QTRY_VERIFY(read->returnCount() > returns);
            break;
        }
        case Loss::GlitchOfOnePoll: {
            const qsizetype from = tx.rcFrames().size();
            heli.rig.devices().failPolls(device);
            QTRY_VERIFY(tx.rcFrames().size() > from + 20);
            const QStringList off = framesOtherThan(tx.rcFrames(), from, input.channel, input.flown);
            QVERIFY2(off.isEmpty(), qPrintable(off.mid(0, 5).join(QStringLiteral("; "))));
            QCOMPARE(row->status->text(), QStringLiteral("Connected"));
            QCOMPARE(pushes.size(), 0);
            QCOMPARE(assigned().toString(), name);
            return;
        }
        }

        // Read again, and the row and the API say so.
        QTRY_COMPARE(row->status->text(), QStringLiteral("Connected"));
        QCOMPARE(assigned().toString(), name);
        QCOMPARE(request("get_helicopter_devices").value("lost")[input.role], QJsonValue(false));
        if (loss == Loss::AwayForASecond) {
            QTRY_COMPARE(pushes.size(), 2);
            QCOMPARE(pushes.last().at(1).toJsonObject(),
                QJsonObject({{"role", input.role}, {"connected", true}, {"name", name}}));
            // Back where the pilot left it, it waits for the pickup rule.
            const qsizetype from = tx.rcFrames().size();
            QTRY_VERIFY(tx.rcFrames().size() > from + 10);
            QCOMPARE(lastOnWire(), input.safe);
        }
        // Through idle or the centre and back: flown again.
        place(input.through);
        const qsizetype through = tx.rcFrames().size();
        QTRY_VERIFY(tx.rcFrames().size() > through + 10);
        place(input.held);
        QTRY_COMPARE(lastOnWire(), input.flown);
        QVERIFY(c.isRunning());
        c.stop();
    }

    // Lost (the joystick's loss ends the flight), stopped, and answering
    // again on the ground: the program finds it, and the page and the API
    // show it connected without a Start.
    void answersAgainOnTheGround_data()
    {
        QTest::addColumn<int>("role"); // 0 joystick, 1 lever, 2 pedals
        QTest::newRow("joystick") << 0;
        QTest::newRow("lever") << 1;
        QTest::newRow("pedals") << 2;
    }

    void answersAgainOnTheGround()
    {
        QFETCH(int, role);
        HeliRig heli;
        QVERIFY(heli.connected);
        QuorvexController& c = heli.controller();
        QVERIFY(heli.rig.connectTransmitter());
        quorvex::HelicopterSetupWidget page(&c);
        page.resize(1100, 1500);
        page.show();
        const char* const rows[] = {"joystickRow", "throttleRow", "pedalsRow"};
        const char* const roles[] = {"joystick", "throttle", "pedals"};
        const int devices[] = {heli.joystick, heli.throttle, heli.pedals};
        auto* row = child<velt::DeviceRow>(page, QString::fromLatin1(rows[role]));
        quorvex::WsHelicopterHandler api(&c, nullptr);
        auto assigned = [&] {
            return api.handleEvent(QStringLiteral("get_helicopter_devices"), {})
                .value("data")
                .toObject()
                .value("assigned")[roles[role]]
                .toString();
        };

        heli.setRawAxis(heli.throttle, kLeverAxis, -1.0);
        QTRY_VERIFY(c.heliThrottle()->axisMoved(kLeverAxis));
        c.start();
        QVERIFY(c.isRunning());
        const QString name = assigned();
        QVERIFY(!name.isEmpty());
        heli.rig.devices().unplug(devices[role]);
        if (role == 0) {
            QTRY_VERIFY(!c.isRunning());
        } else {
            QTRY_VERIFY(row->status->text().startsWith(QStringLiteral("Lost · ")));
            c.stop();
        }
        QTRY_COMPARE(row->status->text(), QStringLiteral("Lost"));
        QCOMPARE(assigned(), QString());

        heli.rig.devices().replug(devices[role]);
        QTRY_COMPARE(row->status->text(), QStringLiteral("Connected"));
        QCOMPARE(assigned(), name);
        QVERIFY(!c.isRunning());
    }

    // Flown, lost, stopped, and plugged in again where the pilot left it
    // (or at idle / the centre), then started: again and again, a few ms
    // later each time, so that the Start falls before and after the input
    // monitor finds it. A device still lost at the Start is handed nothing
    // until it has passed idle / the centre; one found and shown connected
    // before it is checked as any connected one (a lever above idle is
    // refused), and pedals found so are a fresh connection.
    void startWithAnInputBack_data()
    {
        QTest::addColumn<Input>("input");
        QTest::addColumn<bool>("atRest"); // back at idle / the centre
        QTest::addColumn<bool>("page"); // the page's Start, else the controller's
        QTest::newRow("lever back at 60 %") << lever() << false << false;
        QTest::newRow("lever back at 60 %, the page's Start") << lever() << false << true;
        QTest::newRow("pedals back at +50 %") << pedals() << false << false;
        QTest::newRow("pedals back at +50 %, the page's Start") << pedals() << false << true;
        QTest::newRow("lever back at idle") << lever() << true << true;
        QTest::newRow("pedals back centred") << pedals() << true << true;
    }

    void startWithAnInputBack()
    {
        QFETCH(Input, input);
        QFETCH(bool, atRest);
        QFETCH(bool, page);
        constexpr int kPhases = 17; // a Start 0 .. 16 ms after the plug
        HeliRig heli;
        QVERIFY(heli.connected);
        QuorvexController& c = heli.controller();
        auto& tx = heli.rig.transmitter();
        HelicopterConfig config = c.helicopterConfig();
        config.dualRates.enabled = false;
        QVERIFY(c.setHelicopterConfig(config));
        QVERIFY(config.armAtIdle);
        QVERIFY(heli.rig.connectTransmitter());
        quorvex::HelicopterSetupWidget setup(&c);
        setup.resize(1100, 1500);
        setup.show();
        auto* startButton = child<velt::TxButton>(setup, QStringLiteral("txButton"));
        QSignalSpy errors(&c, &QuorvexController::errorOccurred);
        const int device = input.lever ? heli.throttle : heli.pedals;
        quorvex::InputDevice* read = heli.input(device);
        auto place = [&](double raw) { heli.setRawAxis(device, input.lever ? kLeverAxis : kPedalAxis, raw); };
        auto lastOnWire = [&] {
            const QList<RcFrameRecord>& frames = tx.rcFrames();
            return frames.isEmpty() ? -1 : frames.last().channels[size_t(input.channel)];
        };
        auto frames = [&](int count) {
            const qsizetype from = tx.rcFrames().size();
            QTRY_VERIFY(tx.rcFrames().size() > from + count);
        };
        // Stopped once the transmitter has read every frame before "STOP".
        auto stop = [&] {
            c.stop();
            QTRY_VERIFY(tx.commandTexts().contains(QByteArrayLiteral("STOP")));
        };
        const double back = atRest ? input.through : input.held;

        heli.setRawAxis(heli.throttle, kLeverAxis, -1.0);
        heli.setRawAxis(heli.pedals, kPedalAxis, 0.0);
        QTRY_VERIFY(c.heliThrottle()->axisMoved(kLeverAxis));
        c.start();
        QVERIFY(c.isRunning());
        place(input.held);
        QTRY_COMPARE(lastOnWire(), input.flown);
        heli.rig.devices().unplug(device);
        QTRY_COMPARE(lastOnWire(), input.safe);
        stop();
        place(back);

        for (int phase = 0; phase < kPhases; ++phase) {
            const QString at = QStringLiteral("start %1 ms after the plug").arg(phase);
            QVERIFY2(read->isLost(), qPrintable(at));
            tx.clearRecords();
            errors.clear();
            heli.rig.devices().replug(device);
            QTest::qWait(phase);
            const bool shownBack = read->isConnected();
            if (page)
                startButton->click();
            else
                c.start();

            if (!c.isRunning()) {
                QVERIFY2(input.lever && !atRest && shownBack, qPrintable(at));
                QVERIFY2(!errors.isEmpty(), qPrintable(at));
                QCOMPARE(errors.last().first().toString(),
                    QStringLiteral("Lower the collective before starting transmission."));
                QVERIFY(tx.rcFrames().isEmpty());
            } else {
                // Every frame from the first on.
                frames(15);
                const bool fresh = shownBack && !input.lever && !atRest;
                const int expected = fresh ? input.flown : input.safe;
                const QStringList off = framesOtherThan(tx.rcFrames(), 0, input.channel, expected);
                QVERIFY2(off.isEmpty(),
                    qPrintable(at + QStringLiteral(": ") + off.mid(0, 5).join(QStringLiteral("; "))));
                // Through idle / the centre (or starting there), it follows.
                if (!atRest && !fresh) {
                    place(input.through);
                    frames(10);
                }
                place(input.held);
                QTRY_COMPARE(lastOnWire(), input.flown);
                QVERIFY(c.isRunning());
                stop();
                place(back);
            }
            heli.rig.devices().unplug(device);
            QTRY_VERIFY(read->isLost());
        }
    }
};

VELT_TEST_MAIN(TestHeliInputLoss)
#include "tst_heliinputloss.moc"

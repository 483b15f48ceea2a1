// A lever or pedals lost in flight, with nothing but the program's own loop
// running (the transmit tick and the input monitor on their timers; no test
// polls a device): the page's row, the gauge and the remote API say the
// device is lost and what goes out in its place, the frames carry the lever
// down or the pedals centred, and once the device answers again it is read
// again and handed its output back by the pickup rules: the lever through
// idle, the pedals through their centre.

#include "support/testmain.h"

#include "api/wshelicopterhandler.h"
#include "heli/helicontrolgaugewidget.h"
#include "heli/helicoptersetupwidget.h"
#include "helirig.h"
#include "support/transmittersimulator.h"
#include "veltui/devicerow.h"
#include "veltui/pill.h"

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
        case Loss::OnePollWithItsReacquires:
            heli.rig.devices().clearCallLog(device);
            heli.rig.devices().loseInput(device, quorvex::InputDevice::kReacquireAttempts);
            // Its re-acquires fail; a later poll's succeeds.
            QTRY_VERIFY(heli.rig.devices().callLog(device).contains(QStringLiteral("acquire")));
            break;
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
};

VELT_TEST_MAIN(TestHeliInputLoss)
#include "tst_heliinputloss.moc"

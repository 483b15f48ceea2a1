/*
 * Drives the motion output dialog by clicks and typing and looks at what reaches the sender, the
 * status line and, in several tests, a UDP socket on the loopback interface. The dialog writes to
 * the controller's MotionTelemetrySender, Listener collects the datagrams, and attitudeOf turns
 * them back into angles. Where a car is needed, a simulated transmitter feeds frames to the
 * controller. Sending and refreshing hang on timers, so a test has to let events run, through the
 * QTest waits or the QTRY macros, before it can see their effect.
 */
#include "support/testmain.h"

#include "controller/motiontelemetrysender.h"
#include "controller/quorvexcontroller.h"
#include "motion/motionoutputdialog.h"
#include "support/controllerrig.h"

#include <QLabel>
#include <QLineEdit>
#include <QNetworkDatagram>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTimer>
#include <QUdpSocket>
#include <QtEndian>

#include <cmath>

using quorvex::MotionOutputDialog;
using quorvex::MotionTelemetrySender;
using velt::test::ControllerRig;
using velt::test::TransmitterSimulator;

namespace {

// Looks through the whole widget tree by object name. A missing child ends the program through
// qFatal, so callers use the result without a null check; renaming a widget in the dialog
// therefore stops the run at once.
template<typename T>
T* child(QWidget& w, const char* name)
{
    T* c = w.findChild<T*>(QString::fromLatin1(name));
    if (!c)
        qFatal("no child %s", name);
    return c;
}

QString statusText(MotionOutputDialog& d)
{
    return child<QLabel>(d, "statusLabel")->text();
}

// The colour is taken from the label's style sheet, the first "color: #rrggbb" in it, and put in
// upper case so that the spelling of the hex digits does not matter. Without a match the result is
// empty and fails any comparison with a colour.
QString statusColor(MotionOutputDialog& d)
{
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("color: (#[0-9A-Fa-f]{6})"))
                                          .match(child<QLabel>(d, "statusLabel")->styleSheet());
    return m.hasMatch() ? m.captured(1).toUpper() : QString();
}

// Motion software on the loopback interface.
struct Listener {
    // Port 0 lets the system pick a free port, which port() then reports. A fixed number could
    // clash with another program or with the second Listener of a test.
    Listener() { QVERIFY(socket.bind(QHostAddress(QHostAddress::LocalHost), 0)); }
    quint16 port() const { return socket.localPort(); }
    // The size of the next datagram; 0 when none comes. The sender ticks on
    // its own timer, so events keep going while waiting.
    int nextSize()
    {
        // A timeout ends as size 0, so the caller's comparison with 264 fails instead of hanging.
        if (!QTest::qWaitFor([this] { return socket.hasPendingDatagrams(); }, 10000))
            return 0;
        return int(socket.receiveDatagram().data().size());
    }
    // Every datagram that came since the last look, oldest first.
    QList<QByteArray> take()
    {
        // This only empties the socket and does not wait or run events. Called in a loop without a
        // wait in between, it would find nothing new.
        QList<QByteArray> all;
        while (socket.hasPendingDatagrams())
            all.append(socket.receiveDatagram().data());
        return all;
    }
    QUdpSocket socket;
};

// The car's attitude as a datagram carries it (its right and forward
// vectors), in degrees.
struct Attitude {
    double pitch = 0.0;
    double roll = 0.0;
    double heading = 0.0;
};

// Needs a datagram of at least 68 bytes, since float 16 is the last one read and the length is not
// checked. Pitch and roll come from the sine held in one component each: 0.174 in float 15 is
// about 10° of pitch. The roll's sign is turned round. The heading uses atan2, so it covers -180°
// to 180° and a factor common to both components cancels out.
Attitude attitudeOf(const QByteArray& datagram)
{
    auto at = [&datagram](
                  int index) { return double(qFromLittleEndian<float>(datagram.constData() + 4 * index)); };
    constexpr double toDeg = 180.0 / M_PI;
    return {std::asin(at(15)) * toDeg, -std::asin(at(12)) * toDeg, std::atan2(at(14), at(16)) * toDeg};
}

void typeHost(MotionOutputDialog& d, const QString& host, bool confirm)
{
    // Selecting all and pressing Backspace clears the old host first, since typing an empty host
    // sends no keys and would leave it standing. Without the Return key the new text stays
    // unconfirmed, which lets a test show that the stream button picks it up by itself.
    auto* edit = child<QLineEdit>(d, "hostEdit");
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, host);
    if (confirm)
        QTest::keyClick(edit, Qt::Key_Return);
}

} // namespace

class TestMotionOutputDialog : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void withoutController()
    {
        MotionOutputDialog d(nullptr);
        QCOMPARE(statusText(d), QStringLiteral("Not available."));
        QCOMPARE(child<QLineEdit>(d, "hostEdit")->text(), QStringLiteral("127.0.0.1"));
        QCOMPARE(child<QSpinBox>(d, "portSpin")->value(), 20777);
        auto* button = child<QPushButton>(d, "streamButton");
        QCOMPARE(button->text(), QStringLiteral("Start motion output"));
        // The checkable button still toggles, but with no sender behind it neither its text nor
        // the status may claim a running stream.
        button->click();
        QVERIFY(button->isChecked());
        QCOMPARE(button->text(), QStringLiteral("Start motion output"));
        QCOMPARE(statusText(d), QStringLiteral("Not available."));
    }

    // Building the dialog writes nothing; it starts from the sender's state.
    void startsFromTheSender()
    {
        ControllerRig rig;
        MotionTelemetrySender* sender = rig.controller().motionTelemetrySender();
        // Target and stream are set before the dialog exists, so the fields can only have got
        // these values from the sender.
        sender->setTarget(QStringLiteral("127.0.0.2"), 30123);
        sender->setEnabled(true);
        MotionOutputDialog d(&rig.controller());
        QCOMPARE(child<QLineEdit>(d, "hostEdit")->text(), QStringLiteral("127.0.0.2"));
        QCOMPARE(child<QSpinBox>(d, "portSpin")->value(), 30123);
        QVERIFY(child<QPushButton>(d, "streamButton")->isChecked());
        QCOMPARE(child<QPushButton>(d, "streamButton")->text(), QStringLiteral("Streaming — click to stop"));
        QVERIFY(statusText(d).startsWith(QStringLiteral("Streaming to 127.0.0.2:30123 — ")));
        sender->setEnabled(false);
    }

    // Switching on takes the host as typed, even unconfirmed; the packets
    // reach the motion software; off and on again counts from 0.
    void streamsToTheTarget()
    {
        ControllerRig rig;
        MotionTelemetrySender* sender = rig.controller().motionTelemetrySender();
        Listener listener;
        MotionOutputDialog d(&rig.controller());
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        child<QSpinBox>(d, "portSpin")->setValue(listener.port());
        // The blanks show that the host is trimmed on its way to the sender, and the missing
        // Return that the click alone applies it.
        typeHost(d, QStringLiteral("  127.0.0.1 "), false);
        auto* button = child<QPushButton>(d, "streamButton");
        button->click();
        QVERIFY(sender->enabled());
        QCOMPARE(sender->host(), QStringLiteral("127.0.0.1"));
        QCOMPARE(sender->port(), listener.port());
        QCOMPARE(button->text(), QStringLiteral("Streaming — click to stop"));
        QCOMPARE(listener.nextSize(), 264);
        // The first digit must be 1 to 9, so "0 packets" does not match. The text changes only
        // when the dialog refreshes, hence the retry.
        QTRY_VERIFY(statusText(d).contains(
            QRegularExpression(QStringLiteral("^Streaming to 127\\.0\\.0\\.1:%1 — [1-9]\\d* packets sent · ")
                                   .arg(listener.port()))));

        button->click();
        QVERIFY(!sender->enabled());
        QCOMPARE(statusText(d), QStringLiteral("Output stopped."));
        QCOMPARE(statusColor(d), QStringLiteral("#5B6675"));
        QCOMPARE(button->text(), QStringLiteral("Start motion output"));
        button->click();
        // No events have run since the click, so no tick can have sent a packet yet and the count
        // must be exactly 0. A wait before this line would break the check.
        QCOMPARE(sender->packetsSent(), 0);
        QVERIFY(statusText(d).contains(QStringLiteral(" — 0 packets sent · ")));

        // A new port retargets the running stream at once.
        Listener second;
        child<QSpinBox>(d, "portSpin")->setValue(second.port());
        QCOMPARE(sender->port(), second.port());
        QCOMPARE(second.nextSize(), 264);
        button->click();
        d.accept();
    }

    void hostField_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("stored");

        // An empty host falls back to the loopback address in the sender, while the field itself
        // stays empty.
        QTest::newRow("empty") << QString() << "127.0.0.1";
        QTest::newRow("blanks around") << "  192.168.1.20  "
                                       << "192.168.1.20";
        QTest::newRow("name") << "localhost"
                              << "localhost";
    }

    // The field keeps what was typed; the sender gets it trimmed.
    void hostField()
    {
        QFETCH(QString, typed);
        QFETCH(QString, stored);

        ControllerRig rig;
        MotionOutputDialog d(&rig.controller());
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        typeHost(d, typed, true);
        MotionTelemetrySender* sender = rig.controller().motionTelemetrySender();
        // The Return key applies the host within the key event, so the sender has it without any
        // wait.
        QCOMPARE(sender->host(), stored);
        // No lookup is left running when the program ends.
        QTRY_VERIFY_WITH_TIMEOUT(!sender->isResolvingHost(), 30000);
        QCOMPARE(child<QLineEdit>(d, "hostEdit")->text(), typed);
        QCOMPARE(child<QSpinBox>(d, "portSpin")->minimum(), 1024);
    }

    void telemetryState_data()
    {
        QTest::addColumn<qint64>("ageMs");
        QTest::addColumn<bool>("transmitting");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("color");

        // An age of -1 means that no sample ever came. The transmitting flag then only changes the
        // hint in the brackets, not the colour.
        QTest::newRow("no sample yet")
            << qint64(-1) << false << "waiting for car telemetry (start a transmission) — output at rest"
            << "#D98A00";
        QTest::newRow("no sample while transmitting")
            << qint64(-1) << true
            << "waiting for car telemetry (transmitting; the car may be off or out of range) — output at rest"
            << "#D98A00";
        QTest::newRow("fresh") << qint64(0) << true << "car telemetry live"
                               << "#12A66A";
        // 999 ms and 1000 ms lie on the two sides of the limit: a sample counts as live below one
        // second and as lost from one second on.
        QTest::newRow("999 ms") << qint64(999) << true << "car telemetry live"
                                << "#12A66A";
        QTest::newRow("1 s") << qint64(1000) << true << "car telemetry lost 1 s ago — output at rest"
                             << "#D98A00";
        // The age is cut to whole seconds, not rounded: 2500 ms gives 2.
        QTest::newRow("2.5 s") << qint64(2500) << false << "car telemetry lost 2 s ago — output at rest"
                               << "#D98A00";
    }

    void telemetryState()
    {
        QFETCH(qint64, ageMs);
        QFETCH(bool, transmitting);
        QFETCH(QString, text);
        QFETCH(QString, color);

        QString shownColor;
        QCOMPARE(MotionOutputDialog::telemetryStateText(ageMs, transmitting, &shownColor), text);
        QCOMPARE(shownColor, color);
    }

    // The live and waiting states through the dialog itself.
    void statusFollowsTheCar()
    {
        ControllerRig rig;
        MotionTelemetrySender* sender = rig.controller().motionTelemetrySender();
        Listener listener;
        sender->setTarget(QStringLiteral("127.0.0.1"), listener.port());
        MotionOutputDialog d(&rig.controller());
        child<QPushButton>(d, "streamButton")->click();
        // Read straight after the click, so the click itself must update the status and not leave
        // it to the next refresh.
        QVERIFY(statusText(d).endsWith(
            QStringLiteral("waiting for car telemetry (start a transmission) — output at rest")));
        QCOMPARE(statusColor(d), QStringLiteral("#D98A00"));

        // A single sample is enough to turn the status live, but by the limit in telemetryState it
        // stays so for less than a second. The dialog has to refresh within that time for the
        // retry to see it.
        sender->updateGForces(0.2f, 0.1f, 0.0f);
        QTRY_VERIFY(statusText(d).endsWith(QStringLiteral("car telemetry live")));
        QCOMPARE(statusColor(d), QStringLiteral("#12A66A"));
        sender->setEnabled(false);
    }

    // The car reports a heading of 170° and goes quiet. At the loss of the
    // link the stream's pitch and roll level out and its heading stays where
    // it was (the car turned nowhere); the status says at once that the
    // output is at rest.
    void linkLossBringsTheStreamToRest()
    {
        ControllerRig rig;
        quorvex::QuorvexController& c = rig.controller();
        QVERIFY(rig.connectTransmitter());
        MotionTelemetrySender* sender = c.motionTelemetrySender();
        Listener listener;
        sender->setTarget(QStringLiteral("127.0.0.1"), listener.port());
        MotionOutputDialog d(&c);
        child<QPushButton>(d, "streamButton")->click();

        // Nose up 10°, leaning 5°, heading 170°, until the stream shows it.
        quorvex::LinkStatistics stats;
        stats.uplinkLinkQuality = 100;
        constexpr double toRad = M_PI / 180.0;
        uint8_t sequence = 0;
        Attitude shown;
        // Each call sends one set of frames, gives the stream 20 ms and keeps the newest attitude.
        // QTRY calls it again and again, so the car keeps reporting until the stream has come
        // within 0.1° of the pitch and roll sent. When no datagram came, the last attitude stands.
        auto drive = [&] {
            rig.transmitter().send(TransmitterSimulator::linkStatisticsFrame(stats)
                + TransmitterSimulator::attitudeFrame(10 * toRad, 5 * toRad, 170 * toRad)
                + TransmitterSimulator::carMotionFrame(sequence++, 0.1, 0.2, 0.0));
            QTest::qWait(20);
            const QList<QByteArray> datagrams = listener.take();
            if (!datagrams.isEmpty())
                shown = attitudeOf(datagrams.last());
            return std::fabs(shown.pitch - 10.0) < 0.1 && std::fabs(shown.roll - 5.0) < 0.1;
        };
        QTRY_VERIFY_WITH_TIMEOUT(drive(), 10000);
        QVERIFY(c.isCarLinked());
        // Refreshes the status now, so the text belongs to this moment and not to the dialog's
        // last own refresh. invokeMethod finds the slot by name and returns false if it is gone.
        QVERIFY(QMetaObject::invokeMethod(&d, "refreshStatus"));
        QVERIFY(statusText(d).endsWith(QStringLiteral("car telemetry live")));
        // The later checks compare with the heading the stream really showed, not with the 170°
        // sent.
        const double heading = shown.heading;

        // The car goes quiet.
        QSignalSpy link(&c, &quorvex::QuorvexController::carLinkChanged);
        // Nothing calls drive() any more, so the link runs out by itself. The spy was made after
        // the link came up and therefore counts only its loss.
        QTRY_COMPARE(link.count(), 1);
        QVERIFY(!c.isCarLinked());
        QVERIFY(QMetaObject::invokeMethod(&d, "refreshStatus"));
        // Only the ending is compared, because the waiting and the lost texts share it.
        QVERIFY2(statusText(d).endsWith(QStringLiteral(" — output at rest")), qPrintable(statusText(d)));
        QCOMPARE(statusColor(d), QStringLiteral("#D98A00"));

        auto atRest = [&] {
            QTest::qWait(20);
            // Every datagram is looked at, including those sent while the link was running out, so
            // a heading that swings away and comes back is caught too. Looking at the last one
            // alone would miss it.
            for (const QByteArray& datagram : listener.take()) {
                shown = attitudeOf(datagram);
                if (std::fabs(shown.heading - heading) > 0.5)
                    return true; // turned: the check below says by how much
            }
            // With no new datagram this judges the last attitude again, which starts from the
            // tilted one, so silence does not pass for rest.
            return std::fabs(shown.pitch) < 0.1 && std::fabs(shown.roll) < 0.1;
        };
        QTRY_VERIFY_WITH_TIMEOUT(atRest(), 10000);
        QVERIFY2(std::fabs(shown.heading - heading) <= 0.5,
            qPrintable(QStringLiteral("heading %1°, was %2°").arg(shown.heading).arg(heading)));
        QVERIFY(std::fabs(shown.pitch) < 0.1 && std::fabs(shown.roll) < 0.1);
        sender->setEnabled(false);
    }

    // Stopped in a 1.5 g right turn leaning 8°, facing 0°; the car then
    // turns to 90° and stands level and still, sending live zeros. Started
    // again, the stream begins from the car as it is: no G, no lean and no
    // sweep of the heading.
    void restartAfterAStopInATurn()
    {
        ControllerRig rig;
        quorvex::QuorvexController& c = rig.controller();
        QVERIFY(rig.connectTransmitter());
        MotionTelemetrySender* sender = c.motionTelemetrySender();
        Listener listener;
        sender->setTarget(QStringLiteral("127.0.0.1"), listener.port());
        MotionOutputDialog d(&c);
        auto* button = child<QPushButton>(d, "streamButton");
        button->click();

        // The car's frames, 50 a second.
        constexpr double toRad = M_PI / 180.0;
        // The timer's lambda reads these by reference at each tick, so changing a variable steers
        // the car from the next frame on. They are declared before the timer and so outlive it.
        double lateralG = 1.5, rollDeg = 8.0, headingDeg = 0.0;
        uint8_t sequence = 0;
        quorvex::LinkStatistics stats;
        stats.uplinkLinkQuality = 100;
        QTimer car;
        QObject::connect(&car, &QTimer::timeout, [&] {
            rig.transmitter().send(TransmitterSimulator::linkStatisticsFrame(stats)
                + TransmitterSimulator::attitudeFrame(0.0, rollDeg * toRad, headingDeg * toRad)
                + TransmitterSimulator::carMotionFrame(sequence++, 0.0, lateralG, 0.0));
        });
        car.start(20);
        // The lateral G is float 34, at byte 136 of the datagram.
        auto lateralOf = [](const QByteArray& datagram) {
            return double(qFromLittleEndian<float>(datagram.constData() + 4 * 34));
        };
        QByteArray last;
        // The last datagram is kept between calls, and the empty check guards the first ones,
        // before anything has arrived. The stop must come only once the full 1.5 g and 8° are in
        // the stream, or there would be nothing left over to show up after the restart.
        auto inTheTurn = [&] {
            const QList<QByteArray> datagrams = listener.take();
            if (!datagrams.isEmpty())
                last = datagrams.last();
            return !last.isEmpty() && std::fabs(lateralOf(last) - 1.5) < 0.01
                && std::fabs(attitudeOf(last).roll - 8.0) < 0.1;
        };
        QTRY_VERIFY_WITH_TIMEOUT(inTheTurn(), 10000);

        button->click();
        QVERIFY(!sender->enabled());
        lateralG = 0.0;
        rollDeg = 0.0;
        // Ten steps of 9° reach 90° in about 300 ms. Each lasts 30 ms, longer than the 20 ms
        // between the car's frames, so the controller sees a turn and not a jump.
        for (int step = 1; step <= 10; ++step) {
            headingDeg = 9.0 * step;
            QTest::qWait(30);
        }
        // The car now stands at 90° for some ten more frames, so its live values are settled zeros
        // before the restart.
        QTest::qWait(200);
        // Throws away what was sent before the stop; those datagrams still carry the turn and
        // would count as packets of the new stream.
        listener.take();

        button->click();
        QVERIFY(sender->enabled());
        QList<QByteArray> datagrams;
        // The comma expression collects and then counts at every retry. The outer brackets keep
        // the comma from splitting the macro's arguments.
        QTRY_VERIFY_WITH_TIMEOUT((datagrams += listener.take(), datagrams.size() >= 30), 10000);
        // The check starts at packet 0, as a leftover of the turn would show in the first packets
        // and fade later. The heading has to stay at 0° although the car now faces 90°: the turn
        // made while stopped is not played back.
        for (int i = 0; i < datagrams.size(); ++i) {
            const Attitude shown = attitudeOf(datagrams.at(i));
            const double lateral = lateralOf(datagrams.at(i));
            QVERIFY2(
                std::fabs(lateral) < 0.01 && std::fabs(shown.roll) < 0.1 && std::fabs(shown.heading) < 0.5,
                qPrintable(QStringLiteral("packet %1: lateral %2 g, roll %3°, heading %4°")
                               .arg(i)
                               .arg(lateral)
                               .arg(shown.roll)
                               .arg(shown.heading)));
        }
        sender->setEnabled(false);
    }

    void destination_data()
    {
        // The %1 in the shown text takes the port, 30999, in the test. An empty colour means that
        // the row does not check it.
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("color");

        QTest::newRow("address") << "127.0.0.1"
                                 << "127.0.0.1:%1"
                                 << "";
        QTest::newRow("name") << "localhost"
                              << "127.0.0.1:%1 (localhost)"
                              << "";
        QTest::newRow("name that does not resolve") << "no such host"
                                                    << "127.0.0.1:%1 (\"no such host\" was not found)"
                                                    << "#D98A00";
        QTest::newRow("IPv6") << "::1"
                              << "[::1]:%1"
                              << "";
    }

    // The status line names the address the packets really go to, and a
    // name that fell back to this PC is a warning.
    void destination()
    {
        QFETCH(QString, host);
        QFETCH(QString, shown);
        QFETCH(QString, color);

        ControllerRig rig;
        MotionTelemetrySender* sender = rig.controller().motionTelemetrySender();
        // The warning is expected, and QtTest fails the row if it does not appear. It has to be
        // announced before the lookup starts.
        if (host == QStringLiteral("no such host"))
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("cannot resolve the host")));
        MotionOutputDialog d(&rig.controller());
        child<QSpinBox>(d, "portSpin")->setValue(30999);
        // Applied once, by switching on: a lookup replaced while it runs
        // is dropped by Qt without freeing its slot.
        typeHost(d, host, false);
        child<QPushButton>(d, "streamButton")->click();
        // An address needs no lookup and a name may already be resolved, so the text shown in the
        // meantime is checked only while a lookup runs.
        if (sender->isResolvingHost()) {
            QCOMPARE(MotionOutputDialog::destinationText(*sender),
                QStringLiteral("%1:30999 (looking up the address; nothing is sent until it resolves)")
                    .arg(host));
            QTRY_VERIFY_WITH_TIMEOUT(!sender->isResolvingHost(), 30000);
        }
        QCOMPARE(MotionOutputDialog::destinationText(*sender), shown.arg(30999));
        // The static text is right at once, but the label follows at the dialog's next refresh.
        QTRY_VERIFY(statusText(d).startsWith(QStringLiteral("Streaming to %1 — ").arg(shown.arg(30999))));
        if (!color.isEmpty())
            QCOMPARE(statusColor(d), color);
        sender->setEnabled(false);
    }
};

VELT_TEST_MAIN(TestMotionOutputDialog)
#include "tst_motionoutputdialog.moc"

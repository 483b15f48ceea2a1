// The program ended by a signal while it drives: a system shutdown, a logout
// or Ctrl+C in a terminal must end it as closing its window does, with
// "STOP" the last thing the transmitter hears and a clean exit.

#include "support/testmain.h"

#include "link/crsftypes.h"
#include "profiles/profilemanager.h"
#include "support/transmittersimulator.h"

#include <QProcess>
#include <QSignalSpy>

#include <csignal>

namespace {

// The car of the virtual controllers, remembered with the transmitter and
// automatic start, so that the program transmits once it has opened them.
void writeCarProfile(const QString& transmitterPort)
{
    quorvex::ProfileManager profiles;
    profiles.setBridgeConnection(transmitterPort, 115200);
    quorvex::DeviceConfig wheel;
    wheel.productName = QStringLiteral("Virtual Wheel");
    profiles.setWheelBaseDevice(wheel);
    // The virtual pedals rest released as the generic preset reads them.
    quorvex::DeviceConfig pedals;
    pedals.productName = QStringLiteral("Virtual Pedals");
    pedals.axisMapping.map = {0, 5, 3, 4};
    pedals.axisMapping.inverted = {false, true, true, true};
    pedals.hasCustomAxisMapping = true;
    profiles.setPedalsDevice(pedals);
    profiles.setAutoStartEnabled(true);
    profiles.saveActiveProfile();
}

} // namespace

class TestShutdown : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // The profile store of the program: the child runs with the same
        // folders (see TempEnvironment).
        QCoreApplication::setOrganizationName(QStringLiteral("Drovane"));
        QCoreApplication::setApplicationName(QStringLiteral("Drovane Velt"));
    }

    void endsAsItsWindowCloses_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM") << SIGTERM;
        QTest::newRow("SIGINT") << SIGINT;
        QTest::newRow("SIGHUP") << SIGHUP;
    }

    void endsAsItsWindowCloses()
    {
        QFETCH(int, signal);
        velt::test::TransmitterSimulator transmitter;
        // What reached the transmitter, in order: its commands, "RC" for
        // each RC-channels frame (keepalive line feeds left out).
        QStringList heard;
        connect(&transmitter, &velt::test::SimulatedDevice::commandReceived, this, [&heard](QByteArray text) {
            if (!text.isEmpty())
                heard.append(QString::fromLatin1(text));
        });
        connect(&transmitter, &velt::test::TransmitterSimulator::frameReceived, this,
            [&heard](uint8_t type, QByteArray) {
                if (type == quorvex::CrsfFrameType::RC_CHANNELS_PACKED)
                    heard.append(QStringLiteral("RC"));
            });
        writeCarProfile(transmitter.portName());

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("VELT_TEST_TRANSMITTER_PORT"), transmitter.portName());
        QProcess program;
        program.setProcessEnvironment(env);
        program.setProcessChannelMode(QProcess::ForwardedChannels);
        QSignalSpy finished(&program, &QProcess::finished);
        program.start(QStringLiteral(SHUTDOWN_RUN_PATH), QStringList());
        QVERIFY(program.waitForStarted(30000));

        QTRY_VERIFY_WITH_TIMEOUT(heard.count(QStringLiteral("RC")) >= 20, 60000);
        QCOMPARE(heard.first(), QStringLiteral("START"));
        QCOMPARE(::kill(pid_t(program.processId()), signal), 0);
        QVERIFY(finished.wait(60000));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);

        QTRY_VERIFY_WITH_TIMEOUT(heard.contains(QStringLiteral("STOP")), 10000);
        QCOMPARE(heard.last(), QStringLiteral("STOP"));
        QCOMPARE(heard.count(QStringLiteral("STOP")), 1);
    }
};

VELT_TEST_MAIN(TestShutdown)
#include "tst_shutdown.moc"

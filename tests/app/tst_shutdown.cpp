// The program ended by a signal while it drives: a system shutdown, a logout
// or Ctrl+C in a terminal must end it as closing its window does, with
// "STOP" the last thing the transmitter hears and a clean exit, also when
// the automatic start could find its devices ready again as they close.

#include "support/testmain.h"

#include "profiles/profilemanager.h"
#include "support/builtinpedals.h"
#include "support/transmitterwire.h"

#include <QProcess>
#include <QSignalSpy>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

namespace {

// The joystick the program's helicopter flies with (shutdownrun plugs it in).
const QString kJoystick = QStringLiteral("Virtual Wheel With Pedals");

// A vehicle remembered with the transmitter and automatic start, so that the
// program transmits once it has opened its controllers: a car with the
// virtual wheel and pedals, a car on the wheel's own pedals, or a helicopter
// (whose joystick shutdownrun connects as the user would on its page).
void writeProfile(const QString& vehicle, const QString& transmitterPort)
{
    quorvex::ProfileManager profiles;
    const bool helicopter = vehicle == QLatin1String("helicopter");
    profiles.ensureActiveForVehicleType(
        helicopter ? QStringLiteral("rc_helicopter") : QStringLiteral("rc_car"),
        helicopter ? QStringLiteral("Heli") : QStringLiteral("Car"));
    profiles.setBridgeConnection(transmitterPort, 115200);
    if (!helicopter) {
        quorvex::DeviceConfig wheel;
        quorvex::DeviceConfig pedals;
        if (vehicle == QLatin1String("built-in pedals")) {
            wheel.productName = kJoystick;
            wheel.axisMapping = velt::test::builtInPedalsMapping();
            wheel.hasCustomAxisMapping = true;
        } else {
            wheel.productName = QStringLiteral("Virtual Wheel");
            // The virtual pedals rest released as the generic preset reads them.
            pedals.productName = QStringLiteral("Virtual Pedals");
            pedals.axisMapping.map = {0, 5, 3, 4};
            pedals.axisMapping.inverted = {false, true, true, true};
            pedals.hasCustomAxisMapping = true;
        }
        profiles.setWheelBaseDevice(wheel);
        profiles.setPedalsDevice(pedals);
    }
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
        QTest::addColumn<QString>("vehicle");
        QTest::addColumn<bool>("outputReaderGone"); // its output into a pipe nobody reads any more
        const std::pair<const char*, int> endings[] = {
            {"SIGTERM", SIGTERM}, {"SIGINT", SIGINT}, {"SIGHUP", SIGHUP}};
        for (const char* vehicle : {"separate pedals", "built-in pedals", "helicopter"}) {
            for (const auto& [name, number] : endings)
                QTest::addRow("%s, %s", name, vehicle) << number << QString::fromLatin1(vehicle) << false;
        }
        // A terminal closed under `drovane-velt 2>&1 | tee log`: the next
        // line logged (here the one about the ending) writes into a broken
        // pipe.
        QTest::newRow("SIGTERM, separate pedals, output reader gone")
            << int(SIGTERM) << QStringLiteral("separate pedals") << true;
        QTest::newRow("SIGHUP, helicopter, output reader gone")
            << int(SIGHUP) << QStringLiteral("helicopter") << true;
    }

    void endsAsItsWindowCloses()
    {
        QFETCH(int, signal);
        QFETCH(QString, vehicle);
        QFETCH(bool, outputReaderGone);
        velt::test::TransmitterSimulator transmitter;
        velt::test::TransmitterWire wire(transmitter);
        const QStringList& heard = wire.heard;
        writeProfile(vehicle, transmitter.portName());

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("VELT_TEST_TRANSMITTER_PORT"), transmitter.portName());
        if (vehicle == QLatin1String("helicopter"))
            env.insert(QStringLiteral("VELT_TEST_HELI_JOYSTICK"), kJoystick);
        QProcess program;
        program.setProcessEnvironment(env);
        program.setProcessChannelMode(QProcess::ForwardedChannels);
        // Its output into a pipe of the test's own, whose reader can go.
        int output[2] = {-1, -1};
        if (outputReaderGone) {
            QCOMPARE(::pipe2(output, O_CLOEXEC), 0);
            program.setChildProcessModifier([&output] {
                ::dup2(output[1], STDOUT_FILENO);
                ::dup2(output[1], STDERR_FILENO);
            });
        }
        QSignalSpy finished(&program, &QProcess::finished);
        program.start(QStringLiteral(SHUTDOWN_RUN_PATH), QStringList());
        QVERIFY(program.waitForStarted(30000));

        QTRY_VERIFY_WITH_TIMEOUT(heard.count(QStringLiteral("RC")) >= 20, 60000);
        QCOMPARE(heard.first(), QStringLiteral("START"));
        if (outputReaderGone) {
            ::close(output[1]);
            ::close(output[0]);
            const qsizetype framesBefore = heard.count(QStringLiteral("RC"));
            QTRY_VERIFY_WITH_TIMEOUT(heard.count(QStringLiteral("RC")) >= framesBefore + 20, 60000);
        }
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

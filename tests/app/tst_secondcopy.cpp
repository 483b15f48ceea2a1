// Two starts of the program on one profile folder, each its own process:
// the second says the program already runs and ends without touching the
// folder, so it cannot write its stale profiles over what the first saves.

#include "support/testmain.h"

#include "apiclient.h"
#include "apijson.h"
#include "support/freeports.h"

#include <QDeadlineTimer>
#include <QDirIterator>
#include <QFileInfo>
#include <QJsonDocument>
#include <QProcess>
#include <QStandardPaths>

#include <memory>

using velt::test::ApiClient;
using velt::test::dataOf;

namespace {

// The program with its API on `apiPort`, on the offscreen platform and the
// test's own folders.
std::unique_ptr<QProcess> startProgram(quint16 apiPort)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.remove(QStringLiteral("ZELVELT_SNAPSHOT_DIR"));
    env.insert(QStringLiteral("VELT_TEST_API_PORT"), QString::number(apiPort));
    auto program = std::make_unique<QProcess>();
    program->setProcessEnvironment(env);
    program->start(QStringLiteral(SNAPSHOT_RUN_PATH), QStringList());
    return program;
}

// A client of the program's API once it answers; null when the program
// ended or did not answer in time.
std::unique_ptr<ApiClient> connectTo(QProcess& program, quint16 port)
{
    QDeadlineTimer deadline(60000);
    while (!deadline.hasExpired() && program.state() != QProcess::NotRunning) {
        auto client = std::make_unique<ApiClient>(port);
        if (client->waitConnected())
            return client;
        program.waitForFinished(200);
    }
    return nullptr;
}

// A copy of the program that answers on its API. The port was free when
// picked, but another test may take it while the program starts: then the
// copy goes and another port is tried.
struct Running {
    std::unique_ptr<QProcess> program;
    std::unique_ptr<ApiClient> client;
    QByteArray errors; // what the program said, when it did not answer
};

Running startAnswering()
{
    Running run;
    for (int attempt = 0; attempt < 3; ++attempt) {
        const quint16 port = velt::test::freePortRun(1);
        if (port == 0)
            continue;
        run.program = startProgram(port);
        run.client = connectTo(*run.program, port);
        if (run.client)
            return run;
        run.errors = run.program->readAllStandardError();
        run.program->kill();
        run.program->waitForFinished(60000);
        if (!run.errors.contains("failed to listen"))
            break;
    }
    return run;
}

// Every file of the program's data folder with its bytes and time.
QMap<QString, QString> dataFolder()
{
    const QString root = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QMap<QString, QString> files;
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        const QByteArray bytes = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("unreadable");
        files.insert(path.mid(root.size()),
            QFileInfo(path).lastModified().toString(Qt::ISODateWithMs) + QLatin1Char(' ')
                + QString::fromUtf8(bytes.toBase64()));
    }
    return files;
}

QString lockPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
        + QStringLiteral("/profiles.lock");
}

QString storedName(const QString& id)
{
    QFile file(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
        + QStringLiteral("/profiles/") + id + QStringLiteral(".json"));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QJsonDocument::fromJson(file.readAll()).object().value(QLatin1String("name")).toString();
}

} // namespace

class TestSecondCopy : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // The program's folders: the child runs with the same (see
        // TempEnvironment).
        QCoreApplication::setOrganizationName(QStringLiteral("Drovane"));
        QCoreApplication::setApplicationName(QStringLiteral("Drovane Velt"));
    }

    void secondStartRefused()
    {
        const Running firstRun = startAnswering();
        QVERIFY2(firstRun.client, firstRun.errors.constData());
        QProcess* const first = firstRun.program.get();
        ApiClient* const client = firstRun.client.get();
        const quint16 secondPort = velt::test::freePortRun(1);
        QVERIFY(secondPort != 0);
        const QString id = dataOf(client->request("get_active_profile")).value("id").toString();
        QCOMPARE(storedName(id), QStringLiteral("Default"));
        const QMap<QString, QString> before = dataFolder();

        // The second start: it ends by itself, saying why, or (were it to
        // run) it is closed after the first saved a rename.
        const std::unique_ptr<QProcess> second = startProgram(secondPort);
        QVERIFY(QTest::qWaitFor(
            [&] {
                if (second->state() == QProcess::NotRunning)
                    return true;
                ApiClient probe(secondPort);
                return probe.waitConnected();
            },
            60000));
        QCOMPARE(dataFolder(), before);
        QCOMPARE(client->request("action_rename_profile", {{"id", id}, {"name", "Rally"}}).value("success"),
            QJsonValue(true));
        QCOMPARE(storedName(id), QStringLiteral("Rally"));
        const bool endedByItself = second->state() == QProcess::NotRunning;
        if (!endedByItself) {
            second->terminate();
            QVERIFY(second->waitForFinished(60000));
        }
        QCOMPARE(storedName(id), QStringLiteral("Rally"));
        QVERIFY(endedByItself);
        QCOMPARE(second->exitStatus(), QProcess::NormalExit);
        QCOMPARE(second->exitCode(), 1);
        QVERIFY2(second->readAllStandardError().contains("Drovane Velt is already running"),
            "the second start says why it ends");

        // The first runs on, and keeps what it saved when it closes.
        QCOMPARE(dataOf(client->request("get_active_profile")).value("name"), QJsonValue("Rally"));
        first->terminate();
        QVERIFY(first->waitForFinished(60000));
        QCOMPARE(first->exitCode(), 0);
        QCOMPARE(storedName(id), QStringLiteral("Rally"));
    }

    // A copy that ended without releasing the folder (killed, crashed) does
    // not keep the next start out.
    void startAfterAKilledCopy()
    {
        const Running killed = startAnswering();
        QVERIFY2(killed.client, killed.errors.constData());
        killed.program->kill();
        QVERIFY(killed.program->waitForFinished(60000));

        const Running next = startAnswering();
        QVERIFY2(next.client, next.errors.constData());
        next.program->terminate();
        QVERIFY(next.program->waitForFinished(60000));
        QCOMPARE(next.program->exitCode(), 0);
    }

    // Lock files as users find them in the data folder. Only a copy known to
    // run on this computer keeps a start out; an empty or garbled lock is
    // taken over. Another computer's lock cannot be judged from here: with
    // no one to ask, the start names the file and that computer and ends,
    // and once the file is removed as it says, the next start runs.
    void lockLeftBehind_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("computer"); // empty: the start runs

        const QByteArray elsewhere = "\nsnapshotrun\nfaraway-pc\n0123456789abcdef0123456789abcdef\n"
                                     "00000000-1111-2222-3333-444444444444\n";
        QTest::newRow("empty") << QByteArray() << QString();
        QTest::newRow("zeroes left by a crash") << QByteArray(96, '\0') << QString();
        QTest::newRow("another computer, number not running here")
            << QByteArray("4194000") + elsewhere << QStringLiteral("faraway-pc");
        QTest::newRow("another computer, number running here")
            << QByteArray::number(QCoreApplication::applicationPid()) + elsewhere
            << QStringLiteral("faraway-pc");
    }

    void lockLeftBehind()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, computer);

        QVERIFY(QDir().mkpath(QFileInfo(lockPath()).absolutePath()));
        QFile lock(lockPath());
        QVERIFY(lock.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(lock.write(content), content.size());
        lock.close();

        if (computer.isEmpty()) {
            const Running run = startAnswering();
            QVERIFY2(run.client, run.errors.constData());
            run.program->terminate();
            QVERIFY(run.program->waitForFinished(60000));
            QCOMPARE(run.program->exitCode(), 0);
            QVERIFY(!QFile::exists(lockPath()));
            return;
        }

        const QMap<QString, QString> before = dataFolder();
        const quint16 port = velt::test::freePortRun(1);
        QVERIFY(port != 0);
        const std::unique_ptr<QProcess> refused = startProgram(port);
        QVERIFY(refused->waitForFinished(60000));
        QCOMPARE(refused->exitStatus(), QProcess::NormalExit);
        QCOMPARE(refused->exitCode(), 1);
        const QString told = QString::fromLocal8Bit(refused->readAllStandardError());
        QVERIFY2(told.contains(QDir::toNativeSeparators(lockPath())), qPrintable(told));
        QVERIFY2(told.contains(computer), qPrintable(told));
        QVERIFY2(!told.contains(QLatin1String("already running")), qPrintable(told));
        QCOMPARE(dataFolder(), before);

        QVERIFY(QFile::remove(lockPath()));
        const Running next = startAnswering();
        QVERIFY2(next.client, next.errors.constData());
        next.program->terminate();
        QVERIFY(next.program->waitForFinished(60000));
        QCOMPARE(next.program->exitCode(), 0);
    }
};

VELT_TEST_MAIN(TestSecondCopy)
#include "tst_secondcopy.moc"

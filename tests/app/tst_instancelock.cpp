// The profile folder's lock as users find it: left by a copy that is gone,
// empty or garbled, written on another computer, or held by a copy running
// here. Only the last keeps a start out; another computer's is the user's
// call, and what the user is told names the file.

#include "support/modalanswer.h"
#include "support/testmain.h"

#include "app/instancelock.h"
#include "app/program.h"

#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSysInfo>
#include <QTemporaryDir>

using quorvex::InstanceLock;
using Result = InstanceLock::Result;

Q_DECLARE_METATYPE(quorvex::InstanceLock::Result)

namespace {

const QByteArray kFaraway = "faraway-pc";
const QByteArray kOtherMachineId = "0123456789abcdef0123456789abcdef";
const QByteArray kDeadNumber = "4194000";

QByteArray ownProgram()
{
    return QFileInfo(QCoreApplication::applicationFilePath()).fileName().toUtf8();
}

// A lock file in QLockFile's layout.
QByteArray lockText(const QByteArray& pid, const QByteArray& program, const QByteArray& host,
    const QByteArray& machineId, const QByteArray& bootId)
{
    return pid + '\n' + program + '\n' + host + '\n' + machineId + '\n' + bootId + '\n';
}

QByteArray ownNumber()
{
    return QByteArray::number(QCoreApplication::applicationPid());
}

QByteArray here(const QByteArray& pid, const QByteArray& program = ownProgram())
{
    return lockText(pid, program, QSysInfo::machineHostName().toUtf8(), QSysInfo::machineUniqueId(),
        QSysInfo::bootUniqueId());
}

QByteArray elsewhere(const QByteArray& pid, const QByteArray& host = kFaraway)
{
    return lockText(pid, ownProgram(), host, kOtherMachineId, "00000000-1111-2222-3333-444444444444");
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

// The lock is this process's own: another look at it finds it held by us.
bool heldByUs(const QString& path)
{
    QLockFile other(path);
    qint64 pid = 0;
    return !other.tryLock(0) && other.getLockInfo(&pid, nullptr, nullptr)
        && pid == QCoreApplication::applicationPid();
}

} // namespace

class TestInstanceLock : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void lockFilesAsFound_data();
    void lockFilesAsFound();
    void otherComputerAsked_data();
    void otherComputerAsked();
    void toldWithoutAScreen_data();
    void toldWithoutAScreen();
};

void TestInstanceLock::lockFilesAsFound_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("unreadable"); // no reading allowed
    QTest::addColumn<Result>("result");

    QTest::newRow("empty") << QByteArray() << false << Result::Acquired;
    QTest::newRow("zeroes left by a crash") << QByteArray(96, '\0') << false << Result::Acquired;
    QTest::newRow("not a lock") << QByteArray("hello\nworld\n") << false << Result::Acquired;
    QTest::newRow("unreadable") << here(kDeadNumber) << true << Result::Acquired;
    QTest::newRow("this computer, number not running") << here(kDeadNumber) << false << Result::Acquired;
    QTest::newRow("this computer, number taken by another program")
        << here(ownNumber(), "some-other-program") << false << Result::Acquired;
    // A copy in a sandbox of its own is given the same number each start.
    QTest::newRow("this computer, this start's own number, nothing holding it")
        << here(ownNumber()) << false << Result::Acquired;
    QTest::newRow("this computer before a restart")
        << lockText(ownNumber(), ownProgram(), QSysInfo::machineHostName().toUtf8(),
               QSysInfo::machineUniqueId(), "00000000-1111-2222-3333-444444444444")
        << false << Result::Acquired;
    QTest::newRow("another computer, number not running here")
        << elsewhere(kDeadNumber) << false << Result::OtherComputer;
    QTest::newRow("another computer, number running here")
        << elsewhere(ownNumber()) << false << Result::OtherComputer;
    // A reinstalled system may keep the computer's name.
    QTest::newRow("another system with this computer's name")
        << elsewhere(ownNumber(), QSysInfo::machineHostName().toUtf8()) << false << Result::OtherComputer;
}

void TestInstanceLock::lockFilesAsFound()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, unreadable);
    QFETCH(Result, result);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("profiles.lock"));
    QVERIFY(writeFile(path, content));
    if (unreadable) {
        QVERIFY(QFile::setPermissions(path, QFileDevice::Permissions()));
        if (QFile(path).open(QIODevice::ReadOnly))
            QSKIP("This user reads files whatever their permissions say");
    }
    // As a start finds it: written a while ago.
    QFile aged(path);
    QVERIFY(aged.open(QIODevice::ReadOnly | QIODevice::Append) || unreadable);
    if (aged.isOpen())
        QVERIFY(
            aged.setFileTime(QDateTime::currentDateTime().addSecs(-60), QFileDevice::FileModificationTime));
    aged.close();

    InstanceLock lock(path);
    QCOMPARE(lock.acquire(), result);
    if (result == Result::Acquired) {
        QVERIFY(heldByUs(path));
        lock.release();
        QVERIFY(!QFile::exists(path));
        return;
    }
    // Left as it was, and the file and the computer named.
    QCOMPARE(readFile(path), content);
    const QString native = QDir::toNativeSeparators(path);
    const QString computer = content.split('\n').value(2);
    for (const QString& told : {lock.otherComputerQuestion(), lock.otherComputerText()}) {
        QVERIFY2(told.contains(native), qPrintable(told));
        QVERIFY2(told.contains(QLatin1Char('"') + computer + QLatin1Char('"')), qPrintable(told));
        QVERIFY2(!told.contains(QLatin1String("already running")), qPrintable(told));
    }
    if (computer == QSysInfo::machineHostName())
        QVERIFY(lock.otherComputerText().contains(QLatin1String("another system")));
}

void TestInstanceLock::otherComputerAsked_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("starts");

    QTest::newRow("start anyway") << QStringLiteral("Start Anyway") << true;
    QTest::newRow("quit") << QStringLiteral("Quit") << false;
    QTest::newRow("Enter") << QStringLiteral("Return") << false;
}

// Where a box can be answered, another computer's lock is shown with the
// file and that computer, and the user can start anyway.
void TestInstanceLock::otherComputerAsked()
{
    QFETCH(QString, answer);
    QFETCH(bool, starts);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("profiles.lock"));
    const QByteArray content = elsewhere(kDeadNumber);
    QVERIFY(writeFile(path, content));

    InstanceLock lock(path);
    velt::test::ModalAnswer box(answer);
    QCOMPARE(quorvex::holdProfileFolder(lock, true), starts);
    QVERIFY(box.answered());
    QCOMPARE(box.buttons(), QStringList({QStringLiteral("Quit"), QStringLiteral("Start Anyway")}));
    QVERIFY2(box.text().contains(QDir::toNativeSeparators(path)), qPrintable(box.text()));
    QVERIFY2(box.text().contains(QLatin1String("\"faraway-pc\"")), qPrintable(box.text()));
    if (starts)
        QVERIFY(heldByUs(path));
    else
        QCOMPARE(readFile(path), content);
}

void TestInstanceLock::toldWithoutAScreen_data()
{
    QTest::addColumn<QString>("holder"); // "here", "elsewhere" or "stuck"
    QTest::addColumn<QString>("told"); // a pattern; %1 the file

    QTest::newRow("a copy running here")
        << QStringLiteral("here") << QStringLiteral("Drovane Velt is already running with these profiles.*");
    QTest::newRow("another computer") << QStringLiteral(
        "elsewhere") << QStringLiteral(".*\"faraway-pc\".*%1.* remove that file and start again\\.");
    // A process holds the file although the number in it is not running.
    QTest::newRow("held by a process it does not name")
        << QStringLiteral("stuck") << QStringLiteral(".*cannot take over the lock file %1.*");
}

// With no one to answer a box the start ends, says why on the output and
// leaves the lock as it was.
void TestInstanceLock::toldWithoutAScreen()
{
    QFETCH(QString, holder);
    QFETCH(QString, told);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("profiles.lock"));
    QLockFile running(path);
    if (holder == QLatin1String("elsewhere")) {
        QVERIFY(writeFile(path, elsewhere(kDeadNumber)));
    } else {
        QVERIFY(running.tryLock(0));
        if (holder == QLatin1String("stuck"))
            QVERIFY(writeFile(path, here(kDeadNumber)));
    }
    const QByteArray before = readFile(path);

    InstanceLock lock(path);
    told.replace(QLatin1String("%1"), QRegularExpression::escape(QDir::toNativeSeparators(path)));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QLatin1Char('^') + told + QLatin1Char('$')));
    QVERIFY(!quorvex::holdProfileFolder(lock, false));
    QCOMPARE(readFile(path), before);
}

VELT_TEST_MAIN(TestInstanceLock)
#include "tst_instancelock.moc"

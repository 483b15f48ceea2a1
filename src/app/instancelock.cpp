#include "app/instancelock.h"

#include "profiles/profilemanager.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>
#include <QThread>

#include <limits>
#include <optional>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

namespace quorvex {

namespace {

constexpr char kContext[] = "quorvex::InstanceLock";
// A copy that is starting has made its lock file and is about to write it:
// an unreadable one younger than this may be that.
constexpr int kSettleMs = 1000;
// Rounds of looking, taking over and locking again while other starts race.
constexpr int kRounds = 4;

// The holder a lock file names, in QLockFile's layout: process number,
// program, host name, machine id and boot id, one a line.
struct Holder {
    qint64 pid = 0;
    QString program;
    QString hostName;
    QByteArray machineId;
    QByteArray bootId;
};

std::optional<Holder> readHolder(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QList<QByteArray> lines = file.read(4096).split('\n');
    Holder holder;
    bool ok = false;
    holder.pid = lines.value(0).toLongLong(&ok);
    if (!ok || holder.pid <= 0)
        return std::nullopt;
    holder.program = QString::fromUtf8(lines.value(1));
    holder.hostName = QString::fromUtf8(lines.value(2));
    holder.machineId = lines.value(3);
    holder.bootId = lines.value(4);
    return holder;
}

// By the machine id where both sides know one: a reinstalled system may
// keep its name.
bool writtenHere(const Holder& holder)
{
    const QByteArray ours = QSysInfo::machineUniqueId();
    if (!holder.machineId.isEmpty() && !ours.isEmpty())
        return holder.machineId == ours;
    return holder.hostName.isEmpty() || holder.hostName == QSysInfo::machineHostName();
}

bool runsHere(const Holder& holder)
{
    if (!holder.bootId.isEmpty() && holder.bootId != QSysInfo::bootUniqueId())
        return false; // written before a restart of the computer
#ifdef Q_OS_UNIX
    // A number past what the system gives out would reach another process.
    if (holder.pid > std::numeric_limits<pid_t>::max()
        || (::kill(pid_t(holder.pid), 0) == -1 && errno == ESRCH))
        return false;
#endif
    // Its number taken since by another program.
    const QFileInfo exe(QStringLiteral("/proc/%1/exe").arg(holder.pid));
    if (exe.isSymLink()) {
        QString name = QFileInfo(exe.symLinkTarget()).fileName();
        name.remove(QLatin1String(" (deleted)"));
        if (!name.isEmpty() && name != QFileInfo(holder.program).fileName())
            return false;
    }
    return true;
}

// A copy that is starting has made its lock file and is about to write it
// and take its native lock: wait until a file that young has settled.
void waitForWriter(const QString& path)
{
    const qint64 age = QFileInfo(path).lastModified().msecsTo(QDateTime::currentDateTime());
    if (age >= 0 && age < kSettleMs)
        QThread::msleep(kSettleMs - age);
}

// Whether no process holds the file's native lock, which a running copy
// keeps for as long as it runs. A copy started in a process-number space of
// its own (a sandbox, a container) is given the same number each time, so
// its number alone may name this very start. False when it cannot be told.
bool nativeLockFree(const QString& path)
{
#ifdef Q_OS_UNIX
    waitForWriter(path);
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    if (free)
        ::flock(fd, LOCK_UN);
    ::close(fd);
    return free;
#else
    Q_UNUSED(path);
    return false;
#endif
}

} // namespace

InstanceLock::InstanceLock() : InstanceLock(defaultPath()) { }

InstanceLock::InstanceLock(const QString& path) : lock(path)
{
    // A running copy's lock never ages out (the file is not touched while
    // held): only a copy that is gone leaves a stale one.
    lock.setStaleLockTime(0);
}

QString InstanceLock::defaultPath()
{
    return ProfileManager::defaultFolder() + QStringLiteral(".lock");
}

InstanceLock::Result InstanceLock::acquire()
{
    return settle(false);
}

InstanceLock::Result InstanceLock::takeOver()
{
    return settle(true);
}

InstanceLock::Result InstanceLock::settle(bool otherComputerToo)
{
    if (lock.isLocked())
        return Result::Acquired;
    QDir().mkpath(QFileInfo(lock.fileName()).absolutePath());
    for (int round = 0; round < kRounds; ++round) {
        // Takes over the locks of copies gone from this computer by itself.
        if (lock.tryLock(0))
            return Result::Acquired;
        if (lock.error() != QLockFile::LockFailedError) {
            qWarning().noquote() << "InstanceLock: cannot make" << QDir::toNativeSeparators(lock.fileName())
                                 << "- running without a guard against a second copy";
            return Result::Acquired;
        }
        switch (judge()) {
        case Verdict::Gone:
            continue;
        case Verdict::Held:
            return Result::RunningHere;
        case Verdict::OtherComputer:
            if (!otherComputerToo)
                return Result::OtherComputer;
            break;
        case Verdict::LeftBehind:
            break;
        }
        removeLeftBehind(otherComputerToo);
    }
    return Result::Stuck;
}

InstanceLock::Verdict InstanceLock::judge()
{
    const QString path = lock.fileName();
    std::optional<Holder> holder = readHolder(path);
    if (!holder) {
        if (!QFileInfo::exists(path))
            return Verdict::Gone;
        waitForWriter(path);
        holder = readHolder(path);
        if (!holder)
            return QFile::exists(path) ? Verdict::LeftBehind : Verdict::Gone;
    }
    if (!writtenHere(*holder)) {
        otherHost = holder->hostName;
        return Verdict::OtherComputer;
    }
    // Qt let it stand: either the copy runs, or the file could not be
    // removed (not ours to open for writing), or the number it names is
    // alive again in another process, this one included.
    return runsHere(*holder) && !nativeLockFree(path) ? Verdict::Held : Verdict::LeftBehind;
}

void InstanceLock::removeLeftBehind(bool otherComputerToo)
{
    const QString path = lock.fileName();
    // One remover at a time, each judging again: a racing start may have
    // removed this lock and made its own meanwhile.
    QLockFile removing(path + QStringLiteral(".rmlock"));
    if (!removing.tryLock(kSettleMs))
        return;
    const Verdict again = judge();
    if (again != Verdict::LeftBehind && !(otherComputerToo && again == Verdict::OtherComputer))
        return;
    // Refused while a live process holds the file's native lock.
    bool removed = lock.removeStaleLockFile();
    if (!removed && !QFile::exists(path))
        return;
    // Not writable for us, so its holder's mark cannot be checked; a copy
    // of this program leaves its lock writable for its user.
    if (!removed && !QFileInfo(path).isWritable())
        removed = QFile::remove(path);
    if (removed)
        qWarning().noquote() << "InstanceLock: took over" << QDir::toNativeSeparators(path);
}

void InstanceLock::release()
{
    lock.unlock();
}

QString InstanceLock::otherComputerName() const
{
    if (otherHost.isEmpty())
        return QCoreApplication::translate(kContext, "another computer");
    if (otherHost == QSysInfo::machineHostName()) {
        return QCoreApplication::translate(
            kContext, "another system also named \"%1\" (this computer before it was reinstalled, perhaps)")
            .arg(otherHost);
    }
    return QCoreApplication::translate(kContext, "the computer \"%1\"").arg(otherHost);
}

QString InstanceLock::alreadyRunningText()
{
    return QCoreApplication::translate(kContext,
        "Drovane Velt is already running with these profiles. Use its window, or close it before "
        "starting it again: two copies would undo each other's saves.");
}

QString InstanceLock::otherComputerQuestion() const
{
    return QCoreApplication::translate(kContext,
        "These profiles are marked as in use by Drovane Velt on %1 (lock file %2).\n\n"
        "If it is not running there (the folder was copied, restored or synced from that computer, or "
        "the computer stopped without closing it), start anyway. If it is, quit and close it there "
        "first: two copies would undo each other's saves.")
        .arg(otherComputerName(), QDir::toNativeSeparators(lock.fileName()));
}

QString InstanceLock::otherComputerText() const
{
    return QCoreApplication::translate(kContext,
        "These profiles are marked as in use by Drovane Velt on %1 (lock file %2). If it is not running "
        "there, remove that file and start again.")
        .arg(otherComputerName(), QDir::toNativeSeparators(lock.fileName()));
}

QString InstanceLock::stuckText() const
{
    return QCoreApplication::translate(kContext,
        "Drovane Velt cannot take over the lock file %1: another program holds it or it cannot be "
        "removed. If Drovane Velt is not running with these profiles anywhere, remove that file and "
        "start again.")
        .arg(QDir::toNativeSeparators(lock.fileName()));
}

} // namespace quorvex

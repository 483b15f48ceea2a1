#include "app/instancelock.h"

#include "profiles/profilemanager.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>

namespace quorvex {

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

bool InstanceLock::acquire()
{
    if (lock.isLocked())
        return true;
    QDir().mkpath(QFileInfo(lock.fileName()).absolutePath());
    if (lock.tryLock(0))
        return true;
    if (lock.error() == QLockFile::LockFailedError)
        return false;
    qWarning().noquote() << "InstanceLock: cannot make" << QDir::toNativeSeparators(lock.fileName())
                         << "- running without a guard against a second copy";
    return true;
}

void InstanceLock::release()
{
    lock.unlock();
}

QString InstanceLock::alreadyRunningText()
{
    return QCoreApplication::translate("quorvex::InstanceLock",
        "Drovane Velt is already running with these profiles. Use its window, or close it before "
        "starting it again: two copies would undo each other's saves.");
}

} // namespace quorvex

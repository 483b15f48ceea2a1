/*
 * Keeps one pending relaunch in process-wide state: scheduling records the program path and
 * arguments, and a later call, made after the main window is gone, consumes the record and starts
 * the copy. The restart mark is in this process's environment only around that start, so the child
 * inherits it.
 */
#include "app/restarter.h"

#include <QCoreApplication>
#include <QDebug>
#include <QProcess>

namespace quorvex {

namespace {

// Set in the environment the new copy inherits.
constexpr char kRestartMark[] = "ZELVELT_RESTARTED";

struct Scheduled {
    bool pending = false;
    QString program;
    QStringList arguments;
};

Scheduled& scheduled()
{
    static Scheduled s;
    return s;
}

Restarter::Launcher& launcher()
{
    static Restarter::Launcher l;
    return l;
}

} // namespace

void Restarter::schedule()
{
    Scheduled& s = scheduled();
    s.pending = true;
    s.program = QCoreApplication::applicationFilePath();
    s.arguments = QCoreApplication::arguments().mid(1);
}

bool Restarter::isScheduled()
{
    return scheduled().pending;
}

bool Restarter::launchScheduled()
{
    Scheduled& s = scheduled();
    if (!s.pending)
        return false;
    // Cleared before the attempt, so a failed start is not repeated by a second call.
    s.pending = false;
    bool started = false;
    qputenv(kRestartMark, "1");
    // An empty std::function tests false, which selects QProcess.
    if (const Launcher& l = launcher())
        started = l(s.program, s.arguments);
    else
        started = QProcess::startDetached(s.program, s.arguments, QString());
    qunsetenv(kRestartMark);
    if (!started)
        qWarning().noquote() << "Restart: could not start" << s.program;
    return started;
}

void Restarter::cancel()
{
    scheduled() = Scheduled();
}

bool Restarter::takeRestartMark()
{
    const bool marked = !qEnvironmentVariableIsEmpty(kRestartMark);
    qunsetenv(kRestartMark);
    return marked;
}

void Restarter::setLauncher(Launcher l)
{
    launcher() = std::move(l);
}

} // namespace quorvex

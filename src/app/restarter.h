#pragma once

#include <QString>
#include <QStringList>

#include <functional>

namespace quorvex {

// Starts a new copy of the program once the running one has shut down, so
// that the new copy finds the serial ports and the API port free. The window
// schedules it and quits; the start-up code launches it after teardown.
class Restarter {
public:
    using Launcher = std::function<bool(const QString& program, const QStringList& arguments)>;

    // Remembers this program and its arguments (without the program name).
    static void schedule();
    static bool isScheduled();
    // Starts the scheduled copy detached, once; false when nothing was
    // scheduled or the start failed (the stored settings still apply at
    // the next manual start). The copy is marked as restarted in its
    // environment.
    static bool launchScheduled();
    static void cancel();
    // Whether this copy is one the program restarted, read once: the mark
    // is taken out of the environment, so no child inherits it.
    static bool takeRestartMark();

    // Tests start nothing; an empty launcher restores QProcess::startDetached.
    static void setLauncher(Launcher launcher);
};

} // namespace quorvex

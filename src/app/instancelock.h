#pragma once

#include <QLockFile>
#include <QString>

namespace quorvex {

// One copy of the program per profile folder: a second copy would write the
// profiles it loaded over what the first saves meanwhile. Held through a
// lock file beside the folder. Only a copy known to run on this computer
// keeps a start out: a lock left by one that ended without releasing it
// (killed, crashed, before a reboot) and an empty or garbled one are taken
// over. One written on another computer cannot be judged from here (a
// synced or restored folder, a shared home): the user decides.
class InstanceLock {
public:
    enum class Result {
        // This copy holds the folder, or runs without a lock where none can
        // be made (a read-only or full disk: its saves fail and say so).
        Acquired,
        RunningHere, // another copy runs on this computer with these profiles
        OtherComputer, // written on another computer; takeOver() once the user agrees
        Stuck, // not known to be held, yet it cannot be removed
    };

    // The lock of this user's profile folder; the program's names must be
    // set.
    InstanceLock();
    explicit InstanceLock(const QString& path);
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    static QString defaultPath();

    Result acquire();
    // After OtherComputer: the user says no copy runs there.
    Result takeOver();
    // Frees the folder for a copy started after this one's last write.
    void release();

    // What the user is told: a copy runs here; another computer's lock,
    // as a question and where no one can answer; a lock that stays.
    static QString alreadyRunningText();
    QString otherComputerQuestion() const;
    QString otherComputerText() const;
    QString stuckText() const;

private:
    enum class Verdict { Gone, Held, OtherComputer, LeftBehind };

    Result settle(bool otherComputerToo);
    Verdict judge();
    void removeLeftBehind(bool otherComputerToo);
    QString otherComputerName() const;

    QLockFile lock;
    QString otherHost; // the host name in the last lock from another computer
};

} // namespace quorvex

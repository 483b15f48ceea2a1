#pragma once

#include <QLockFile>
#include <QString>

namespace quorvex {

// One copy of the program per profile folder: a second copy would write the
// profiles it loaded over what the first saves meanwhile. Held through a
// lock file beside the folder; one left behind by a copy that ended without
// releasing it (killed, crashed) is taken over.
class InstanceLock {
public:
    // The lock of this user's profile folder; the program's names must be
    // set.
    InstanceLock();
    explicit InstanceLock(const QString& path);
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    static QString defaultPath();

    // False only while another running copy holds the folder. Where the
    // lock cannot be made (a read-only or full disk) the program runs
    // without it, as its saves then fail and say so anyway.
    bool acquire();
    // Frees the folder for a copy started after this one's last write.
    void release();

    // What a refused start tells the user.
    static QString alreadyRunningText();

private:
    QLockFile lock;
};

} // namespace quorvex

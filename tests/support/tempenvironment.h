#pragma once

#include <QString>
#include <QTemporaryDir>

namespace velt::test {

// Points every XDG folder (data, config, cache, runtime) at a fresh
// temporary folder, so settings, profiles and caches written by one test
// run never leak into another or into the user's home. Create it before
// the application object; it removes the folder when destroyed.
class TempEnvironment {
public:
    TempEnvironment();
    ~TempEnvironment();

    QString root() const { return m_dir.path(); }
    QString dataHome() const;
    QString configHome() const;
    QString cacheHome() const;

private:
    QTemporaryDir m_dir;
};

} // namespace velt::test

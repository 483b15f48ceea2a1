#pragma once

#include "app/snapshotlist.h"
#include "support/framelockwatch.h"
#include "support/tempenvironment.h"
#include "veltui/theme.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

namespace velt::test {

// The screen size a per-screen test runs on: VELT_FIT_SCREEN, "1366x768"
// when unset. CTest runs such a test once per size.
inline QString fitScreenName()
{
    const QString size = qEnvironmentVariable("VELT_FIT_SCREEN");
    return size.isEmpty() ? QStringLiteral("1366x768") : size;
}

// A table column "row" with one row per dialog of the picture run that this
// build makes: its place in quorvex::snapshotDialogs(), named after it.
inline void addSnapshotDialogRows()
{
    QTest::addColumn<int>("row");
    const QList<quorvex::SnapshotDialog>& dialogs = quorvex::snapshotDialogs();
    for (int i = 0; i < dialogs.size(); ++i) {
        if (dialogs[i].make)
            QTest::newRow(dialogs[i].name) << i;
    }
}

// Runs the test object on an offscreen screen of fitScreenName(), with the
// program's names and theme. The screen is fixed when the platform starts,
// so it is given before the application object exists; beforeApp runs just
// before that (test doubles for ports and controllers).
template<typename Test>
int runOnFitScreen(int argc, char* argv[], const std::function<void()>& beforeApp = {})
{
    TempEnvironment environment;
    const QSize size = quorvex::parseSnapshotSize(fitScreenName());
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("screen.json")));
    if (!size.isValid() || !file.open(QIODevice::WriteOnly))
        return 2;
    file.write(QStringLiteral(R"({"screens": [{"name": "s", "x": 0, "y": 0, "width": %1, "height": %2, )"
                              R"("logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})")
                   .arg(size.width())
                   .arg(size.height())
                   .toUtf8());
    file.close();
    qputenv("QT_QPA_PLATFORM", QByteArray("offscreen:configfile=") + file.fileName().toLocal8Bit());
    if (beforeApp)
        beforeApp();
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Drovane"));
    QCoreApplication::setApplicationName(QStringLiteral("Drovane Velt"));
    velt::applyTheme(app);
    Test test;
    watchFrameLock();
    return exitStatus(QTest::qExec(&test, argc, argv), frameLockViolations());
}

} // namespace velt::test

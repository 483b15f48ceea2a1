// Runs the real start-up: the program's own sequence builds the application
// and the window; the checks run inside its event loop once the window is
// shown, then a theme restart ends the run, and the teardown is checked
// after the program has returned.

#include "support/framelockwatch.h"
#include "support/modalanswer.h"
#include "support/tempenvironment.h"

#include "app/instancelock.h"
#include "app/mainwindow.h"
#include "app/program.h"
#include "app/restarter.h"
#include "link/logrouter.h"
#include "veltui/navbutton.h"
#include "veltui/sidebar.h"
#include "veltui/theme.h"

#include <QApplication>
#include <QLockFile>
#include <QMutex>
#include <QMutexLocker>
#include <QPointer>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>
#include <QTranslator>
#include <QtTest>

#include <cstdio>

namespace {

struct LoggedLine {
    QtMsgType type;
    QString text;
    QThread* thread;
};

QMutex loggedMutex;
QList<LoggedLine> logged;

// Installed before the program starts, so the program's handler must pass
// every line on to it.
void testHandler(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    QMutexLocker lock(&loggedMutex);
    logged.append({type, message, QThread::currentThread()});
}

bool loggedFrom(const QString& text, QThread* thread)
{
    QMutexLocker lock(&loggedMutex);
    for (const LoggedLine& line : logged) {
        if (line.text == text && line.thread == thread)
            return true;
    }
    return false;
}

MainWindow* shownWindow()
{
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* window = qobject_cast<MainWindow*>(w); window && window->isVisible())
            return window;
    }
    return nullptr;
}

// The program's own handler; the test library puts its own in front while
// the tests run.
QtMessageHandler programHandler = nullptr;

// What the run found, read after the program returned.
int testFailures = -1;
bool restartChosen = false;
QPointer<MainWindow> window;
int launches = 0;
bool windowGoneAtLaunch = false;
bool folderFreeAtLaunch = false;
QStringList launchArguments;

// A .qm file holding only the format's magic number: the smallest file a
// translator accepts.
bool writeEmptyTranslation(const QString& path)
{
    static const unsigned char magic[16] = {
        0x3C, 0xB8, 0x64, 0x18, 0xCA, 0xEF, 0x9C, 0x95, 0xCD, 0x21, 0x1C, 0xBF, 0x60, 0xA1, 0xBD, 0xDD};
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(reinterpret_cast<const char*>(magic), 16) == 16;
}

} // namespace

class TestStartup : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The names come first: the theme found "ui/theme" in the program's own
    // settings store.
    void identityBeforeSettings()
    {
        QCOMPARE(QCoreApplication::organizationName(), QStringLiteral("Drovane"));
        QCOMPARE(QCoreApplication::applicationName(), QStringLiteral("Drovane Velt"));
        QCOMPARE(QCoreApplication::applicationVersion(), QStringLiteral("1.3.2"));
        QVERIFY(QSettings().fileName().endsWith(QStringLiteral("/Drovane/Drovane Velt.conf")));
        QVERIFY(velt::isDark());
        QVERIFY(!QApplication::windowIcon().isNull());
    }

    // While it runs, no second copy may have its profile folder.
    void profileFolderHeld()
    {
        QLockFile secondCopy(quorvex::InstanceLock::defaultPath());
        QVERIFY(!secondCopy.tryLock(0));
        QCOMPARE(secondCopy.error(), QLockFile::LockFailedError);
    }

    void windowShownOnTheDashboard()
    {
        QVERIFY(window);
        QVERIFY(window->isVisible());
        QCOMPARE(window->currentPageIndex(), int(MainWindow::DashboardPage));
        QVERIFY(!qApp->styleSheet().isEmpty());
    }

    // A warning from another thread reaches the console's router on this
    // thread and the handler that was there before.
    void workerWarningReachesRouterAndPreviousHandler()
    {
        QThread* guiThread = QThread::currentThread();
        QThread* deliveredOn = nullptr;
        QStringList delivered;
        QMetaObject::Connection c = connect(quorvex::LogRouter::instance(), &quorvex::LogRouter::logEmitted,
            this, [&](QtMsgType type, const QString& message) {
                if (type == QtWarningMsg && message == QLatin1String("worker says hello")) {
                    deliveredOn = QThread::currentThread();
                    delivered.append(message);
                }
            });
        std::unique_ptr<QThread> worker(QThread::create([] { qWarning("worker says hello"); }));
        const QtMessageHandler testlibHandler = qInstallMessageHandler(programHandler);
        worker->start();
        const bool finished = worker->wait(5000);
        qInstallMessageHandler(testlibHandler);
        QVERIFY(finished);
        QVERIFY(loggedFrom(QStringLiteral("worker says hello"), worker.get()));
        QTRY_COMPARE(delivered.size(), 1);
        QCOMPARE(deliveredOn, guiThread);
        disconnect(c);
    }

    void translationLookup_data()
    {
        QTest::addColumn<QStringList>("languages");
        QTest::addColumn<QString>("loadedFile"); // empty: none loads

        QTest::newRow("Canadian French falls back to French")
            << QStringList({"fr-CA", "fr", "en-US"}) << "quorvex_fr.qm";
        QTest::newRow("first language without a file is skipped")
            << QStringList({"de-DE", "fr-FR"}) << "quorvex_fr.qm";
        QTest::newRow("no file for any language") << QStringList({"de-DE", "en-US"}) << "";
        QTest::newRow("no languages") << QStringList() << "";
    }

    void translationLookup()
    {
        QFETCH(QStringList, languages);
        QFETCH(QString, loadedFile);

        QTemporaryDir dir;
        QVERIFY(writeEmptyTranslation(dir.filePath(QStringLiteral("quorvex_fr.qm"))));
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
        QTranslator translator;
        const bool loaded =
            quorvex::loadTranslation(translator, languages, dir.filePath(QStringLiteral("quorvex_")));
        QCOMPARE(loaded, !loadedFile.isEmpty());
        if (loaded)
            QCOMPARE(QFileInfo(translator.filePath()).fileName(), loadedFile);
    }
};

namespace {

int savedArgc = 0;
char** savedArgv = nullptr;

void runChecksThenRestart()
{
    window = shownWindow();
    if (!window) {
        // Not shown yet: look again on the next turn of the loop.
        QTimer::singleShot(0, qApp, runChecksThenRestart);
        return;
    }
    programHandler = qInstallMessageHandler(nullptr);
    qInstallMessageHandler(programHandler);
    TestStartup tests;
    testFailures = QTest::qExec(&tests, savedArgc, savedArgv);

    velt::test::ModalAnswer box(QStringLiteral("Restart now"));
    window->findChild<velt::Sidebar*>()->themeItem()->click();
    restartChosen = box.answered();
}

void scheduleChecks()
{
    QTimer::singleShot(0, qApp, runChecksThenRestart);
}

} // namespace

int main(int argc, char* argv[])
{
    velt::test::TempEnvironment environment;
    // The program must name itself; the rig's names would hide a miss.
    QCoreApplication::setOrganizationName(QString());
    QCoreApplication::setApplicationName(QString());
    qunsetenv("ZELVELT_THEME");
    qunsetenv("ZELVELT_SNAPSHOT_DIR");
    QSettings(QStringLiteral("Drovane"), QStringLiteral("Drovane Velt"))
        .setValue(QStringLiteral("ui/theme"), QStringLiteral("dark"));

    savedArgc = argc;
    savedArgv = argv;
    qInstallMessageHandler(testHandler);
    quorvex::Restarter::setLauncher([](const QString& program, const QStringList& arguments) {
        ++launches;
        windowGoneAtLaunch = window.isNull() && !shownWindow();
        QLockFile newCopy(quorvex::InstanceLock::defaultPath());
        folderFreeAtLaunch = newCopy.tryLock(0);
        launchArguments = arguments;
        return !program.isEmpty();
    });
    qAddPreRoutine(scheduleChecks);
    velt::test::watchFrameLock();

    int programArgc = 2;
    char name[] = "tst_startup";
    char extra[] = "--some-argument";
    char* programArgv[] = {name, extra, nullptr};
    const int result = quorvex::runProgram(programArgc, programArgv);

    const QtMessageHandler current = qInstallMessageHandler(nullptr);
    int failures = testFailures < 0 ? 1 : testFailures;
    const auto check = [&failures](bool ok, const char* what) {
        std::fprintf(stderr, "%s: %s\n", ok ? "PASS" : "FAIL", what);
        if (!ok)
            ++failures;
    };
    check(testFailures >= 0, "the checks ran inside the program's event loop");
    check(restartChosen, "the theme switch offered a restart");
    check(result == 0, "the program returned 0 after quitting");
    check(current == testHandler, "teardown put the previous message handler back");
    check(launches == 1, "the restart launched one new copy");
    check(windowGoneAtLaunch, "the new copy started only after the window was gone");
    check(folderFreeAtLaunch, "the new copy found the profile folder free");
    check(launchArguments == QStringList({QStringLiteral("--some-argument")}),
        "the new copy got the arguments without the program name");
    return velt::test::exitStatus(failures, velt::test::frameLockViolations());
}

#include "tst_startup.moc"

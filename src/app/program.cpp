#include "app/program.h"

#include "app/instancelock.h"
#include "app/mainwindow.h"
#include "app/restarter.h"
#include "app/snapshotlist.h"
#include "app/terminationsignals.h"
#include "link/logrouter.h"
#include "veltui/messagebox.h"
#include "veltui/theme.h"

#include <QApplication>
#include <QDebug>
#include <QFile>
#include <QIcon>
#include <QLocale>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTranslator>

#include <csignal>

namespace quorvex {

namespace {

// Written once before the program's handler is installed, so every thread
// that can enter the handler sees it.
QtMessageHandler previousHandler = nullptr;

void logMessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    LogRouter::route(type, message);
    if (previousHandler)
        previousHandler(type, context, message);
}

void onBrokenPipe(int) { }

// Output into a pipe whose reader went away (a closed terminal under `| tee`)
// must not end the program mid-drive without "STOP": the write fails with
// EPIPE instead. Caught rather than ignored, so children start with the
// default action.
void survivePipeReadersGoing()
{
    struct sigaction action { };
    action.sa_handler = onBrokenPipe;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGPIPE, &action, nullptr);
}

// A box nobody can see would keep the process waiting.
bool hasScreen()
{
    const QString platform = QGuiApplication::platformName();
    return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

// On the platform's output, and in a box where someone can read it.
void tell(const QString& text, bool userCanAnswer)
{
    qWarning().noquote() << text;
    if (!userCanAnswer)
        return;
    velt::MessageBox box(velt::MessageBox::Warning, QCoreApplication::applicationName(), text);
    box.setTextFormat(Qt::PlainText);
    box.addButton(QDialogButtonBox::Ok);
    box.exec();
}

bool startAnywayChosen(const InstanceLock& lock)
{
    velt::MessageBox box(
        velt::MessageBox::Warning, QCoreApplication::applicationName(), lock.otherComputerQuestion());
    box.setTextFormat(Qt::PlainText);
    QPushButton* quit = box.addButton(
        QCoreApplication::translate("quorvex::InstanceLock", "Quit"), QDialogButtonBox::RejectRole);
    QPushButton* start = box.addButton(
        QCoreApplication::translate("quorvex::InstanceLock", "Start Anyway"), QDialogButtonBox::AcceptRole);
    // Enter and Escape keep the other computer's copy safe.
    box.setDefaultButton(quit);
    box.exec();
    return box.clickedButton() == start;
}

} // namespace

bool holdProfileFolder(InstanceLock& lock, bool userCanAnswer)
{
    InstanceLock::Result result = lock.acquire();
    if (result == InstanceLock::Result::OtherComputer) {
        if (!userCanAnswer) {
            tell(lock.otherComputerText(), false);
            return false;
        }
        if (!startAnywayChosen(lock))
            return false;
        result = lock.takeOver();
    }
    switch (result) {
    case InstanceLock::Result::Acquired:
        return true;
    case InstanceLock::Result::RunningHere:
        tell(InstanceLock::alreadyRunningText(), userCanAnswer);
        return false;
    default:
        tell(lock.stuckText(), userCanAnswer);
        return false;
    }
}

bool loadTranslation(QTranslator& translator, const QStringList& uiLanguages, const QString& pathPrefix)
{
    for (const QString& language : uiLanguages) {
        if (translator.load(pathPrefix + QLocale(language).name()))
            return true;
    }
    return false;
}

// Snapshot mode on the offscreen platform: a screen of the run's size, so
// windows and dialogs are fitted as on that screen. The file must outlive
// the application's start.
void useSnapshotScreen(QTemporaryDir& dir)
{
    if (!qEnvironmentVariableIsSet("ZELVELT_SNAPSHOT_DIR"))
        return;
    const QSize size = parseSnapshotSize(qEnvironmentVariable("ZELVELT_SNAPSHOT_SIZE"));
    const QString platform = qEnvironmentVariable("QT_QPA_PLATFORM");
    if (!size.isValid() || !platform.startsWith(QLatin1String("offscreen"))
        || platform.contains(QLatin1String("configfile=")) || !dir.isValid())
        return;
    QFile file(dir.filePath(QStringLiteral("screen.json")));
    if (!file.open(QIODevice::WriteOnly))
        return;
    file.write(
        QStringLiteral(R"({"screens": [{"name": "snapshot", "x": 0, "y": 0, "width": %1, "height": %2, )"
                       R"("logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})")
            .arg(size.width())
            .arg(size.height())
            .toUtf8());
    file.close();
    qputenv("QT_QPA_PLATFORM", (platform + QStringLiteral(":configfile=") + file.fileName()).toLocal8Bit());
}

int runProgram(int& argc, char** argv)
{
    survivePipeReadersGoing();
    QTemporaryDir screenDir;
    useSnapshotScreen(screenDir);
    QApplication app(argc, argv);
    // Every settings store is placed by these names, so they come before
    // anything reads a setting.
    QCoreApplication::setOrganizationName(QStringLiteral("Drovane"));
    QCoreApplication::setApplicationName(QStringLiteral("Drovane Velt"));
    // Also names the map tiles' User-Agent.
    QCoreApplication::setApplicationVersion(QStringLiteral(VELT_VERSION));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/images/drovane-logo.png")));
    // Fonts, palette and style sheet before the first widget exists.
    velt::applyTheme(app);

    // One copy per profile folder, settled before anything reads it: a
    // second would write the profiles it loaded over what this one saves.
    InstanceLock folderLock;
    if (!holdProfileFolder(folderLock, hasScreen()))
        return 1;

    // The router lives on this (GUI) thread; lines from any thread reach the
    // console through it.
    LogRouter::instance();
    previousHandler = qInstallMessageHandler(logMessageHandler);

    // A shutdown, a logout or Ctrl+C ends the program as closing its window
    // does, through the teardown below.
    TerminationSignals terminationSignals;
    QObject::connect(
        &terminationSignals, &TerminationSignals::arrived, &app, [] { QCoreApplication::exit(0); });

    QTranslator translator;
    const QStringList languages = QLocale::system().uiLanguages();
    if (loadTranslation(translator, languages, QStringLiteral(":/i18n/quorvex_")))
        QCoreApplication::installTranslator(&translator);

    int result = 0;
    // Set but empty still counts: the pictures go to the current directory.
    const bool snapshots = qEnvironmentVariableIsSet("ZELVELT_SNAPSHOT_DIR");
    MainWindow::setSnapshotRun(snapshots);
    {
        MainWindow window;
        window.show();
        if (snapshots)
            window.captureSnapshots(qEnvironmentVariable("ZELVELT_SNAPSHOT_DIR"));
        // One that came while the window was made found no loop to end.
        if (!terminationSignals.hasArrived())
            result = QApplication::exec();
        // Lines logged while the window and the router go reach only the
        // platform's own output.
        qInstallMessageHandler(previousHandler);
    }
    // The window's teardown closed the ports and the API server and wrote
    // the profiles: only now can a new copy have them.
    folderLock.release();
    Restarter::launchScheduled();
    return result;
}

} // namespace quorvex

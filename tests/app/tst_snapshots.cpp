#include "support/testmain.h"

#include "app/snapshotlist.h"
#include "support/refusingdisk.h"

#include <QDir>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <optional>

namespace {

const QStringList kPagePictures = {"00-dashboard.png", "01-vehicles.png", "02-rc-car.png", "03-rc-heli.png",
    "04-motion-chooser.png", "05-motion-panel.png", "06-info.png", "07-sidebar-collapsed.png"};

// One colour everywhere: nothing was drawn.
bool uniform(const QImage& image)
{
    const QRgb first = image.pixel(0, 0);
    for (int y = 0; y < image.height(); y += 7) {
        for (int x = 0; x < image.width(); x += 7) {
            if (image.pixel(x, y) != first)
                return false;
        }
    }
    return true;
}

struct Run {
    int exitCode = -1;
    bool exitedByItself = false;
    QByteArray output;
};

// The program in snapshot mode on the offscreen platform with a 1440x900
// screen (or, without screenFile, the screen the run makes itself), in
// workDir, with the given variables added. With disk, the run's files are
// refused that way (see RefusingDisk; "read-only": diskFolder).
Run runSnapshots(const QString& workDir, const QList<QPair<QString, QString>>& variables,
    bool screenFile = true, const QString& disk = QString(), const QString& diskFolder = QString())
{
    QTemporaryDir configDir;
    const QString screen = configDir.filePath(QStringLiteral("screen.json"));
    QFile file(screen);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write(R"({"screens": [{"name": "test", "x": 0, "y": 0, "width": 1440, "height": 900,)"
               R"( "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
    file.close();

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"),
        screenFile ? QStringLiteral("offscreen:configfile=") + screen : QStringLiteral("offscreen"));
    env.remove(QStringLiteral("ZELVELT_SNAPSHOT_DIALOGS"));
    for (const auto& [name, value] : variables)
        env.insert(name, value);

    // The child inherits a file-size limit.
    std::optional<velt::test::RefusingDisk> refusing;
    if (!disk.isEmpty())
        refusing.emplace(disk, diskFolder);
    QProcess process;
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(workDir);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral(SNAPSHOT_RUN_PATH), QStringList());
    Run run;
    run.exitedByItself = process.waitForFinished(120000);
    if (!run.exitedByItself)
        process.kill();
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.output = process.readAll();
    return run;
}

QStringList pictures(const QString& dir)
{
    return QDir(dir).entryList({QStringLiteral("*.png")}, QDir::Files, QDir::Name);
}

} // namespace

class TestSnapshots : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void sizeParsing_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QSize>("size"); // invalid: ignored

        QTest::newRow("width x height") << "1440x900" << QSize(1440, 900);
        QTest::newRow("below the window's minimum") << "800x600" << QSize(800, 600);
        QTest::newRow("capital X") << "1440X900" << QSize();
        QTest::newRow("three parts") << "1x2x3" << QSize();
        QTest::newRow("zero width") << "0x900" << QSize();
        QTest::newRow("negative height") << "1440x-900" << QSize();
        QTest::newRow("missing height") << "1440x" << QSize();
        QTest::newRow("not a number") << "widex900" << QSize();
        QTest::newRow("empty") << "" << QSize();
    }

    void sizeParsing()
    {
        QFETCH(QString, text);
        QFETCH(QSize, size);
        QCOMPARE(quorvex::parseSnapshotSize(text), size);
    }

    void filePaths_data()
    {
        QTest::addColumn<QString>("dir");
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("path");

        // Not "/00-dashboard.png" at the root of the file system.
        QTest::newRow("empty: the current directory") << "" << 0 << "dashboard"
                                                      << "./00-dashboard.png";
        QTest::newRow("relative") << "out" << 7 << "sidebar-collapsed"
                                  << "out/07-sidebar-collapsed.png";
        QTest::newRow("trailing slash") << "/tmp/shots/" << 30 << "dlg-msgbox"
                                        << "/tmp/shots/30-dlg-msgbox.png";
    }

    void filePaths()
    {
        QFETCH(QString, dir);
        QFETCH(int, index);
        QFETCH(QString, name);
        QFETCH(QString, path);
        QCOMPARE(quorvex::snapshotFilePath(dir, index, name), path);
    }

    // Every dialog keeps its picture number, whether or not the ones before
    // it are in this build.
    void dialogNumbers()
    {
        QStringList names;
        for (const quorvex::SnapshotDialog& d : quorvex::snapshotDialogs())
            names.append(QLatin1String(d.name));
        QCOMPARE(names,
            QStringList({"axis", "drive", "buttons", "led", "transmission", "ffb", "motion-output",
                "radio-cal", "pedal-verify", "onboarding", "fw-receiver", "fw-receiver-v4", "fw-soc-v2",
                "web-status", "profiles", "disclaimer", "heli-config", "heli-fly", "heli-curves",
                "heli-arming", "dash-settings", "motion-web", "msgbox"}));
    }

    // Set but empty: the pictures go to the current directory. The window
    // takes the asked size, and the run ends by itself.
    void pagesRun()
    {
        QTemporaryDir work;
        const Run run =
            runSnapshots(work.path(), {{"ZELVELT_SNAPSHOT_DIR", ""}, {"ZELVELT_SNAPSHOT_SIZE", "1440x900"}});
        QVERIFY2(run.exitedByItself, run.output.constData());
        QVERIFY2(run.exitCode == 0, run.output.constData());
        QCOMPARE(pictures(work.path()), kPagePictures);
        for (const QString& name : kPagePictures) {
            const QImage image(QDir(work.path()).filePath(name));
            QCOMPARE(image.size(), QSize(1440, 900));
            QVERIFY2(!uniform(image), qPrintable(name));
        }
    }

    // With the dialogs: a missing folder is made with its parents, every
    // dialog of the list in this build adds its picture under its own
    // number, and a size the window cannot take is ignored.
    void dialogsRun()
    {
        QTemporaryDir work;
        const QString dir = QDir(work.path()).filePath(QStringLiteral("a/b/shots"));
        const Run run = runSnapshots(work.path(),
            {{"ZELVELT_SNAPSHOT_DIR", dir}, {"ZELVELT_SNAPSHOT_SIZE", "1200X800"},
                {"ZELVELT_SNAPSHOT_DIALOGS", "0"}});
        QVERIFY2(run.exitedByItself, run.output.constData());
        QVERIFY2(run.exitCode == 0, run.output.constData());

        QStringList expected = kPagePictures;
        const QList<quorvex::SnapshotDialog>& dialogs = quorvex::snapshotDialogs();
        for (int j = 0; j < dialogs.size(); ++j) {
            if (dialogs[j].make)
                expected.append(QStringLiteral("%1-dlg-%2.png")
                                    .arg(8 + j, 2, 10, QLatin1Char('0'))
                                    .arg(QLatin1String(dialogs[j].name)));
        }
        QCOMPARE(pictures(dir), expected);
        QCOMPARE(QImage(QDir(dir).filePath(kPagePictures[0])).size(), QSize(1440, 900));
        // Every dialog was drawn, not just a window of one colour.
        for (qsizetype i = kPagePictures.size(); i < expected.size(); ++i) {
            const QImage picture(QDir(dir).filePath(expected[i]));
            QVERIFY2(!picture.isNull() && !uniform(picture), qPrintable(expected[i]));
        }
    }

    // Pictures that cannot be written are each refused and logged, and the
    // run ends with a failure rather than passing with an empty folder.
    void unwritablePictures_data()
    {
        QTest::addColumn<QString>("disk");
        QTest::newRow("full disk") << "full";
        QTest::newRow("read-only folder") << "read-only";
    }

    void unwritablePictures()
    {
        QFETCH(QString, disk);
        QTemporaryDir work;
        const QString dir = QDir(work.path()).filePath(QStringLiteral("shots"));
        QVERIFY(QDir().mkpath(dir));
        if (!velt::test::RefusingDisk(disk, dir).active())
            QSKIP("this file system cannot make a folder read-only for root");
        const Run run = runSnapshots(work.path(), {{"ZELVELT_SNAPSHOT_DIR", dir}}, true, disk, dir);
        QVERIFY2(run.exitedByItself, run.output.constData());
        QVERIFY2(run.exitCode == 1, run.output.constData());
        QCOMPARE(pictures(dir), QStringList());
        QVERIFY2(run.output.contains("Snapshot: 8 pictures could not be written"), run.output.constData());
    }

    // The asked size is the screen's, so a dialog gets what it would get on
    // that screen: Configure Buttons, taller than a 768 px screen, fills its
    // height and scrolls; the axis dialog is as tall as the page it shows.
    void sizeIsTheScreen()
    {
        QTemporaryDir work;
        const Run run = runSnapshots(work.path(),
            {{"ZELVELT_SNAPSHOT_DIR", work.path()}, {"ZELVELT_SNAPSHOT_SIZE", "1366x768"},
                {"ZELVELT_SNAPSHOT_DIALOGS", "1"}},
            false);
        QVERIFY2(run.exitedByItself, run.output.constData());
        QCOMPARE(QImage(QDir(work.path()).filePath(kPagePictures[0])).size(), QSize(1366, 768));
        const QImage buttons(QDir(work.path()).filePath(QStringLiteral("10-dlg-buttons.png")));
        QCOMPARE(buttons.height(), 768);
        const QImage axis(QDir(work.path()).filePath(QStringLiteral("08-dlg-axis.png")));
        QVERIFY(axis.height() < 768);
    }
};

VELT_TEST_MAIN(TestSnapshots)
#include "tst_snapshots.moc"

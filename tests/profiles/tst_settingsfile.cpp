// The settings files: the text Qt reads and writes, and a writer that keeps
// the old file when the disk refuses the new one.

#include "support/testmain.h"

#include "profiles/appsettings.h"
#include "profiles/atomicfile.h"
#include "profiles/settingsfile.h"
#include "profiles/settingsini.h"
#include "support/filesizelimit.h"
#include "support/refusingdisk.h"

#include <QDate>
#include <QDir>
#include <QRect>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <cerrno>

using quorvex::AppSettings;
using quorvex::AtomicFile;
using quorvex::SettingsFile;
using quorvex::SettingsIni;
using Map = QSettings::SettingsMap;

namespace {

const QString kOrganization = QStringLiteral("Drovane");
const QString kApplication = QStringLiteral("Tested");

// What Qt's own INI reader makes of these bytes, and whether it understood
// every line.
Map qtRead(const QByteArray& bytes, bool* understood = nullptr)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("read.ini"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write(bytes);
    file.close();
    const QSettings settings(path, QSettings::IniFormat);
    Map map;
    for (const QString& key : settings.allKeys())
        map.insert(key, settings.value(key));
    if (understood)
        *understood = settings.status() == QSettings::NoError;
    return map;
}

QByteArray qtWrite(const Map& map)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("written.ini"));
    {
        QSettings settings(path, QSettings::IniFormat);
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            settings.setValue(it.key(), it.value());
    }
    return velt::test::fileContents(path);
}

// Equal values of equal types.
bool sameMap(const Map& a, const Map& b)
{
    if (a.keys() != b.keys())
        return false;
    for (auto it = a.cbegin(); it != a.cend(); ++it) {
        if (it.value().metaType() != b.value(it.key()).metaType() || it.value() != b.value(it.key()))
            return false;
    }
    return true;
}

QString storePath()
{
    return SettingsFile::open(kOrganization, kApplication).fileName();
}

} // namespace

class TestSettingsFile : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        QDir(QFileInfo(storePath()).absolutePath()).removeRecursively();
        AtomicFile::setSyncForTesting({});
    }

    // A new file's text is what Qt writes for the same keys, and what the
    // reader makes of it is what Qt reads: files pass between the two.
    void sameTextAsQt_data()
    {
        QTest::addColumn<Map>("map");
        QTest::newRow("the program's keys") << Map {{"ui/theme", "dark"}, {"ui/reduceMotion", true},
            {"window/geometry", QRect(10, 20, 1440, 900)}, {"disclaimer/accepted", true},
            {"motionTelemetry/host", "192.168.1.20"}, {"motionTelemetry/port", 20777u},
            {"dashboard/topSpeedKmh", 60}, {"dashboard/accel", 0.35}, {"intensity", 30},
            {"map/tileBaseUrl", "https://tiles.example/{z}/{x}/{y}.png?a=1;b=2"}};
        QTest::newRow("typed values") << Map {{"bytes",
                                                  QByteArray("\x01\xff"
                                                             "a",
                                                      3)},
            {"size", QSize(3, 4)}, {"point", QPoint(-1, 2)}, {"date", QDate(2024, 2, 29)},
            {"time", QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5), Qt::UTC)}, {"map", QVariantMap {{"a", 1}}},
            {"nothing", QVariant()}, {"float", 1.5f}, {"big", 1e300}, {"at", "@Rect(1 2 3 4)"}};
        QTest::newRow("lists") << Map {{"empty", QStringList {}}, {"one", QStringList {"a"}},
            {"items", QStringList {"a", "b c", "", " spaced ", "x,y", "@z", "q\"uote"}},
            {"values", QVariantList {1, "x", QRect(0, 0, 1, 1)}}};
        QTest::newRow("escapes") << Map {{"controls",
                                             QString("a\tb\nc\x01"
                                                     "1\x7f")
                                                 + QChar(0x85)},
            {"nul", QString("a") + QChar(0) + "b"}, {"quotes", "a\"b\\c"}, {"edges", " x "},
            {"separators", "a;b,c=d"},
            {"text", QString::fromUtf8("\xc3\xbcn\xc3\xaf \xe2\x80\xae \xf0\x9f\x98\x80")}};
        QTest::newRow("keys") << Map {{"with space", 1}, {"tilde~and%", 2},
            {QString::fromUtf8("k\xc3\xa9\xe4\xb8\xad"), 3}, {"a/b/c", 4}, {"General/q", 5},
            {"%General/q", 6}, {"top", 7}};
    }

    void sameTextAsQt()
    {
        QFETCH(Map, map);
        const QByteArray qtText = qtWrite(map);
        QCOMPARE(SettingsIni::encode(map), qtText);
        Map decoded;
        QVERIFY(SettingsIni::decode(qtText, decoded));
        QVERIFY(sameMap(decoded, qtRead(qtText)));
    }

    // Files edited by hand read as Qt reads them, lines Qt does not
    // understand included.
    void handEdited_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("comments") << QByteArray("; made by hand\n[ui]\ntheme=dark ; or light\n  ;indented\n");
        QTest::newRow("quoted") << QByteArray(
            "[map]\ntileBaseUrl=\"https://a/b;c=d\"  \nlist=a , \"b,c\" ,d\n");
        QTest::newRow("line ends") << QByteArray("\xef\xbb\xbf"
                                                 "a=1\r\n\r\nb=two \\\r\n lines\n[ui]\r\nc=3\n");
        QTest::newRow("escapes") << QByteArray("a=\\x41\\102\\q\\t\nb=tail\\\nc=\"\\x7\"\n");
        QTest::newRow("sections") << QByteArray(
            "[%General]\nx=1\n[general]\ny=2\n[a%2Fb]\nz=3\n[a\\b]\nw=4\n");
        QTest::newRow("no equals") << QByteArray("[ui]\ntheme=dark\nnot a setting\nb=2\n");
        QTest::newRow("open section") << QByteArray("[ui\ntheme=dark\n");
        QTest::newRow("cut short") << QByteArray("intensity=30\ntravelMm=6");
        QTest::newRow("not text") << QByteArray("\x00\x01\x02=\xff\xfe[\x80", 9);
    }

    void handEdited()
    {
        QFETCH(QByteArray, text);
        bool qtUnderstood = false;
        const Map expected = qtRead(text, &qtUnderstood);
        Map decoded;
        QCOMPARE(SettingsIni::decode(text, decoded), qtUnderstood);
        decoded.remove(QString()); // Qt leaves it out
        QVERIFY(sameMap(decoded, expected));
    }

    // A write the disk refuses: the file keeps every byte, nothing is left
    // beside it, the reason comes back, and the store reads the old values
    // (a later write of another key does not store the refused one). With
    // room again the same write goes through.
    // "one block": Qt 6.4's own writer renamed a cut file over the old one.
    void refusedWrite_data() { velt::test::addRefusingDiskRows({"full", "one block", "read-only", "sync"}); }

    void refusedWrite()
    {
        QFETCH(QString, disk);
        QFETCH(QString, reason);
        // Longer than one block: a cut would show.
        const QString url = QStringLiteral("https://tiles.example/") + QString(600, QLatin1Char('t'));
        QVERIFY(SettingsFile::write(kOrganization, kApplication,
            {{"ui/theme", "light"}, {"map/tileBaseUrl", url}, {"window/geometry", QRect(1, 2, 3, 4)}}));
        const QString path = storePath();
        const QByteArray before = velt::test::fileContents(path);
        const QDir folder = QFileInfo(path).absoluteDir();
        const QStringList files = folder.entryList(QDir::Files | QDir::Hidden);

        bool written = true;
        QString why;
        {
            const velt::test::RefusingDisk refusing(disk, folder.path());
            if (!refusing.active())
                QSKIP("this file system cannot make a folder read-only for root");
            written = SettingsFile::write(
                kOrganization, kApplication, {{"ui/theme", "dark"}, {"new/key", 5}}, &why);
        }
        QVERIFY(!written);
        if (reason.isEmpty())
            QVERIFY2(!why.isEmpty() && why != qt_error_string(0), qPrintable(why));
        else
            QCOMPARE(why, reason);
        QCOMPARE(velt::test::fileContents(path), before);
        QCOMPARE(folder.entryList(QDir::Files | QDir::Hidden), files);
        {
            const QSettings store = SettingsFile::open(kOrganization, kApplication);
            QCOMPARE(store.value("ui/theme"), QVariant("light"));
            QVERIFY(!store.contains("new/key"));
        }
        QVERIFY(SettingsFile::write(kOrganization, kApplication, {{"ui/reduceMotion", true}}));
        QCOMPARE(qtRead(velt::test::fileContents(path)),
            (Map {{"ui/theme", "light"}, {"ui/reduceMotion", "true"}, {"map/tileBaseUrl", url},
                {"window/geometry", QRect(1, 2, 3, 4)}}));
    }

    // The program's own settings tell the window of a refused write, once
    // per write, with the file and the reason.
    void programSettings()
    {
        QSignalSpy failed(AppSettings::instance(), &AppSettings::saveFailed);
        QVERIFY(AppSettings::set(QStringLiteral("ui/theme"), QStringLiteral("light")));
        QCOMPARE(AppSettings::value(QStringLiteral("ui/theme")), QVariant("light"));
        bool written = true;
        {
            const velt::test::FileSizeLimit full(0);
            written = AppSettings::set(QStringLiteral("ui/theme"), QStringLiteral("dark"));
        }
        QVERIFY(!written);
        QCOMPARE(failed.size(), 1);
        QCOMPARE(failed.first().at(0).toString(),
            SettingsFile::open(QCoreApplication::organizationName(), QCoreApplication::applicationName())
                .fileName());
        QCOMPARE(failed.first().at(1).toString(), qt_error_string(EFBIG));
        QCOMPARE(AppSettings::value(QStringLiteral("ui/theme")), QVariant("light"));
    }

    // The atomic writer (profiles, presets, pictures) takes a refused sync
    // as the failure it is: the old file stays.
    void atomicWriteSyncRefused()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("profile.json"));
        QVERIFY(AtomicFile::write(path, "old"));
        AtomicFile::setSyncForTesting([](int) { return EIO; });
        QString reason;
        const bool written = AtomicFile::write(path, "new", &reason);
        AtomicFile::setSyncForTesting({});
        QVERIFY(!written);
        QCOMPARE(reason, qt_error_string(EIO));
        QCOMPARE(velt::test::fileContents(path), QByteArray("old"));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList {"profile.json"});
    }
};

VELT_TEST_MAIN(TestSettingsFile)
#include "tst_settingsfile.moc"

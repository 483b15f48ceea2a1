/*
 * Runs ProfileManager against real files and compares what it holds in memory, what it signals and
 * what it leaves on disk. init() empties the data folder before every test row, so a test first
 * writes the files it needs, then constructs a manager, which loads them in its constructor, acts
 * on it and reads the files back. A second manager plays the next start of the program. The order
 * matters: files written after the construction are not part of that start, and what a close
 * writes can be checked just after the manager is destroyed.
 */
#include "support/testmain.h"

#include "profiles/namerules.h"
#include "profiles/profilemanager.h"
#include "support/filesizelimit.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QStandardPaths>

#include <cerrno>
#include <functional>
#include <memory>

using namespace quorvex;
using velt::test::FileSizeLimit;

namespace {

// The other paths are built on this one, and init() deletes it with its contents. Pointing it
// elsewhere also changes what gets deleted.
QString appData()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}
QString folder()
{
    return appData() + QStringLiteral("/profiles");
}
QString pathOf(const QString& name)
{
    return folder() + QLatin1Char('/') + name;
}

// The folder is created first because init() has removed it and QFile does not create folders. A
// failing QVERIFY leaves this helper alone, and the calling test runs on with the failure
// recorded.
void writeText(const QString& name, const QByteArray& bytes)
{
    QDir().mkpath(folder());
    QFile file(pathOf(name));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

void writeJson(const QString& name, const QJsonObject& o)
{
    writeText(name, QJsonDocument(o).toJson());
}

// A file that cannot be opened gives empty bytes, and readJson() then an empty object. Comparisons
// with an expected value fail in that case without any extra check for the file.
QByteArray readText(const QString& name)
{
    QFile file(pathOf(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QJsonObject readJson(const QString& name)
{
    return QJsonDocument::fromJson(readText(name)).object();
}

// A stored profile as another run of the program left it.
QJsonObject storedProfile(const QString& id, const QString& name,
    const QString& type = QStringLiteral("rc_car"),
    const QDateTime& modified = QDateTime(QDate(2024, 1, 1), QTime(12, 0)))
{
    // The times are fixed and lie in the past, so a test can tell a renewed time by comparing it
    // with noon on 1 January 2024. Writing through toJson() keeps these files in step with the
    // format.
    Profile p;
    p.id = id;
    p.name = name;
    p.vehicleType = type;
    p.createdAt = QDateTime(QDate(2023, 6, 1), QTime(8, 0));
    p.modifiedAt = modified;
    return p.toJson();
}

// Keeps the order in which the manager lists its profiles. Tests compare whole lists, so a changed
// order fails them just as a changed set does.
QStringList idsOf(const ProfileManager& m)
{
    QStringList ids;
    for (const Profile& p : m.profiles())
        ids.append(p.id);
    return ids;
}

QStringList namesOf(const ProfileManager& m)
{
    QStringList names;
    for (const Profile& p : m.profiles())
        names.append(p.name);
    return names;
}

// Stored times keep whole seconds.
Profile asStored(Profile p)
{
    // Qt::ISODate has no milliseconds, so going through the text cuts them off just as storing
    // does. Without this a freshly made profile would nearly always differ from its own file.
    p.createdAt = QDateTime::fromString(p.createdAt.toString(Qt::ISODate), Qt::ISODate);
    p.modifiedAt = QDateTime::fromString(p.modifiedAt.toString(Qt::ISODate), Qt::ISODate);
    return p;
}

void writeTextAt(const QString& path)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("not a folder");
}

// Turns the profile folder into a plain file, so every write into it fails
// (tests run as root, so permissions would not).
void blockFolder()
{
    // The folder has to go first, since a file cannot take a name that a folder holds. Creating
    // the folder again then fails too, so the manager cannot repair the state by itself.
    QVERIFY(QDir(folder()).removeRecursively());
    writeTextAt(folder());
}

// Every file of the profile folder with its bytes.
QMap<QString, QByteArray> folderContents()
{
    // Hidden files are included so that a temporary file left behind by a failed write shows up.
    // The map sorts by name, which makes two snapshots comparable whatever order the file system
    // lists.
    QMap<QString, QByteArray> files;
    for (const QString& name : QDir(folder()).entryList(QDir::Files | QDir::Hidden))
        files.insert(name, readText(name));
    return files;
}

// A step on a store, or a check of one.
using StoreEdit = std::function<void(ProfileManager&)>;

} // namespace

// The functions travel through test columns as QVariant, which needs a registered type. The alias
// lives in the unnamed namespace, but the macro has to stand outside it.
Q_DECLARE_METATYPE(StoreEdit)

class TestProfileManager : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls init() before each test function and again before each row of a table, so rows
    // cannot see each other's files. Removing a folder that does not exist counts as success,
    // which covers the first run.
    void init() { QVERIFY(QDir(appData()).removeRecursively()); }

    void startWithoutFolder()
    {
        QString id;
        {
            // The inner block ends this manager, and with it any saving at close, before the
            // second one reads the folder.
            ProfileManager m;
            QCOMPARE(namesOf(m), QStringList {QStringLiteral("Default")});
            id = m.activeProfileId();
            QCOMPARE(idsOf(m), QStringList {id});
            QCOMPARE(m.activeProfileName(), QStringLiteral("Default"));
            QCOMPARE(m.vehicleType(), QStringLiteral("rc_car"));
            QVERIFY(m.escPresets().isEmpty());

            QCOMPARE(m.profileFilePath(id), pathOf(id + QStringLiteral(".json")));
            // The file is there while the manager is still running, so the start itself stores the
            // profile it makes up. asStored() is needed because the creation time in memory can
            // hold milliseconds.
            QCOMPARE(asStored(*m.activeProfile()), Profile::fromJson(readJson(id + QStringLiteral(".json"))));
            const QJsonObject config = readJson(QStringLiteral("config.json"));
            QCOMPARE(config.value(QLatin1String("version")).toInt(), 1);
            QCOMPARE(config.value(QLatin1String("lastActiveProfileId")).toString(), id);
            QCOMPARE(config.value(QLatin1String("lastActiveByType")).toObject(),
                (QJsonObject {{QStringLiteral("rc_car"), id}}));
        }
        // The next start has to find the stored profile. The same single id shows that it did not
        // make up another Default.
        ProfileManager again;
        QCOMPARE(idsOf(again), QStringList {id});
        QCOMPARE(again.activeProfileId(), id);
    }

    void startFromFolder()
    {
        writeJson(QStringLiteral("b-profile.json"),
            storedProfile(QStringLiteral("b-profile"), QStringLiteral("B")));
        // Named otherwise than its id: loaded under its id.
        writeJson(
            QStringLiteral("old.json"), storedProfile(QStringLiteral("x-profile"), QStringLiteral("X")));
        // Together with the next three files this is input the start has to pass over: a profile
        // without a name, JSON without profile data, text that breaks off, and a list instead of
        // an object.
        writeJson(QStringLiteral("noname.json"), storedProfile(QStringLiteral("c-profile"), QString()));
        writeJson(QStringLiteral("notes.json"), QJsonObject {{QStringLiteral("foo"), 1}});
        writeText(QStringLiteral("broken.json"), "{\"id\": \"d\", \"name\":");
        writeText(QStringLiteral("list.json"), "[1, 2]");
        writeJson(QStringLiteral("esc_presets.json"),
            QJsonObject {{QStringLiteral("version"), 1}, {QStringLiteral("presets"), QJsonArray {}}});
        // Names a profile that is gone.
        writeJson(QStringLiteral("config.json"),
            QJsonObject {{QStringLiteral("version"), 1},
                {QStringLiteral("lastActiveProfileId"), QStringLiteral("deleted")},
                {QStringLiteral("lastActiveByType"), QJsonObject {{QStringLiteral("rc_helicopter"), 5}}}});

        ProfileManager m;
        // c-profile is absent because of its empty name, although its id is usable. x-profile is
        // found although its file is called old.json.
        QCOMPARE(idsOf(m), (QStringList {QStringLiteral("b-profile"), QStringLiteral("x-profile")}));
        // The remembered id is gone and the entry by type is a number, so neither can be used. The
        // first profile in the list takes over.
        QCOMPARE(m.activeProfileId(), QStringLiteral("b-profile"));
        QCOMPARE(m.profile(QStringLiteral("x-profile"))->name, QStringLiteral("X"));
        QCOMPARE(
            m.profile(QStringLiteral("x-profile"))->modifiedAt, QDateTime(QDate(2024, 1, 1), QTime(12, 0)));

        // Saved under its id; the old file stays.
        QVERIFY(m.saveProfile(QStringLiteral("x-profile")));
        // Two files now hold the same id. A later start settles that in favour of the file named
        // after the id, as duplicatedIds() expects.
        QVERIFY(QFile::exists(pathOf(QStringLiteral("x-profile.json"))));
        QVERIFY(QFile::exists(pathOf(QStringLiteral("old.json"))));
    }

    // An id from a file later names the files written and removed.
    void unsafeIdsSkipped_data()
    {
        QTest::addColumn<QString>("id");
        QTest::newRow("config") << QStringLiteral("config");
        QTest::newRow("esc_presets") << QStringLiteral("esc_presets");
        // On a file system that ignores case, Config.json and config.json are one file, so the
        // reserved names have to be refused in any spelling.
        QTest::newRow("config in capitals") << QStringLiteral("Config");
        QTest::newRow("parent folder") << QStringLiteral("../evil");
        QTest::newRow("dot dot") << QStringLiteral("..");
        QTest::newRow("sub folder") << QStringLiteral("sub/evil");
        QTest::newRow("backslash") << QStringLiteral("..\\evil");
        QTest::newRow("absolute") << QStringLiteral("/tmp/evil");
        QTest::newRow("hidden") << QStringLiteral(".evil");
        QTest::newRow("line break") << QStringLiteral("evil\nname");
        // A pattern that ends in $ can still match in front of a final line break, so this case
        // needs a row besides the one with the break inside.
        QTest::newRow("trailing line break") << QStringLiteral("evil\n");
    }

    void unsafeIdsSkipped()
    {
        QFETCH(QString, id);
        writeJson(QStringLiteral("good.json"), storedProfile(QStringLiteral("good"), QStringLiteral("Good")));
        writeJson(QStringLiteral("victim.json"), storedProfile(id, QStringLiteral("Evil")));
        // The expected message has to be announced before the manager is constructed, because the
        // warning comes while loading. If it does not come, Qt Test fails the row.
        QTest::ignoreMessage(
            QtWarningMsg, "ProfileManager: skipping victim.json: its profile id is not a safe file name");
        {
            ProfileManager m;
            QCOMPARE(idsOf(m), QStringList {QStringLiteral("good")});
            QCOMPARE(m.activeProfileId(), QStringLiteral("good"));
            // Changed, so that the close writes.
            m.setAutoStartEnabled(true);
        }
        // Proves that the close really wrote something. Without that, the checks below for files
        // that must not exist would pass for a manager that writes nothing.
        QVERIFY(Profile::fromJson(readJson(QStringLiteral("good.json"))).autoStartEnabled);
        QVERIFY(!QFile::exists(pathOf(QStringLiteral("esc_presets.json"))));
        QVERIFY(!QFile::exists(appData() + QStringLiteral("/evil.json")));
        QVERIFY(!QFile::exists(pathOf(QStringLiteral("sub"))));
        // This path lies outside the folder that init() clears, so a file of that name left by
        // something else would fail the row too.
        QVERIFY(!QFile::exists(QStringLiteral("/tmp/evil.json")));
        // The exact list also rules out files under names nobody thought of. victim.json is
        // skipped when loading but stays where it is.
        QCOMPARE(QDir(folder()).entryList(QDir::Files | QDir::Hidden),
            (QStringList {QStringLiteral("good.json"), QStringLiteral("victim.json")}));
    }

    void deletedProfileStaysDeleted()
    {
        writeJson(QStringLiteral("a.json"), storedProfile(QStringLiteral("a"), QStringLiteral("A")));
        writeJson(QStringLiteral("old.json"), storedProfile(QStringLiteral("x"), QStringLiteral("X")));
        writeJson(
            QStringLiteral("older.json"), storedProfile(QStringLiteral("x"), QStringLiteral("X older")));
        {
            ProfileManager m;
            // Saving adds x.json, so three files now carry the id x. Deleting has to remove
            // old.json and older.json as well, or the next start would load the profile again from
            // one of them.
            QVERIFY(m.saveProfile(QStringLiteral("x")));
            QVERIFY(m.deleteProfile(QStringLiteral("x")));
            QCOMPARE(idsOf(m), QStringList {QStringLiteral("a")});
        }
        // The files are looked at again by a new start, since a leftover copy would not show in
        // the first manager's memory.
        ProfileManager again;
        QCOMPARE(idsOf(again), QStringList {QStringLiteral("a")});
        QVERIFY(!QFile::exists(pathOf(QStringLiteral("old.json"))));
        QVERIFY(!QFile::exists(pathOf(QStringLiteral("older.json"))));
    }

    // Which copy of a duplicated id is loaded does not depend on the order
    // the file system lists them in, and the file every save writes wins.
    void duplicatedIds()
    {
        writeJson(QStringLiteral("0-copy.json"), storedProfile(QStringLiteral("y"), QStringLiteral("First")));
        writeJson(
            QStringLiteral("1-copy.json"), storedProfile(QStringLiteral("y"), QStringLiteral("Second")));
        writeJson(QStringLiteral("x.json"), storedProfile(QStringLiteral("x"), QStringLiteral("Current")));
        writeJson(
            QStringLiteral("z-stale.json"), storedProfile(QStringLiteral("x"), QStringLiteral("Stale")));
        ProfileManager m;
        // Neither copy is named after the id, so the last file in name order wins: 1-copy.json
        // comes after 0-copy.json.
        QCOMPARE(m.profile(QStringLiteral("y"))->name, QStringLiteral("Second"));
        // z-stale.json sorts after x.json and would win by name order alone. The file named after
        // the id takes precedence over that order.
        QCOMPARE(m.profile(QStringLiteral("x"))->name, QStringLiteral("Current"));
    }

    void uniqueNames_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("expected");
        QTest::newRow("free") << QStringList {QStringLiteral("Car")} << QStringLiteral("Truck")
                              << QStringLiteral("Truck");
        // Both the base and "car (2)" count as taken regardless of case, so the number goes on to
        // 3. The result keeps the spelling that was asked for.
        QTest::newRow("taken ignoring case") << QStringList {QStringLiteral("Car"), QStringLiteral("car (2)")}
                                             << QStringLiteral("CAR") << QStringLiteral("CAR (3)");
        // The lowest free number is used: 2 is free although 3 is taken.
        QTest::newRow("counter skips gaps") << QStringList {QStringLiteral("Car"), QStringLiteral("Car (3)")}
                                            << QStringLiteral("Car") << QStringLiteral("Car (2)");
        // The number takes the place of the end of a name at the limit.
        const QString long64(64, QLatin1Char('n'));
        // The limit is 64 characters and " (2)" takes four, which leaves 60 for the name.
        QTest::newRow("taken at the limit")
            << QStringList {long64} << long64 << QString(60, QLatin1Char('n')) + QStringLiteral(" (2)");
        QTest::newRow("taken at the limit twice")
            << QStringList {long64, QString(60, QLatin1Char('n')) + QStringLiteral(" (2)")} << long64
            << QString(60, QLatin1Char('n')) + QStringLiteral(" (3)");
        // 59 letters, a space and abcd make 64. Cutting to 60 would leave the space at the end, so
        // it goes too and 59 letters stand before " (2)". Otherwise the result would hold two
        // spaces in a row.
        QTest::newRow("cut before a space")
            << QStringList {QString(59, QLatin1Char('n')) + QStringLiteral(" abcd")}
            << QString(59, QLatin1Char('n')) + QStringLiteral(" abcd")
            << QString(59, QLatin1Char('n')) + QStringLiteral(" (2)");
        // Each of these emoji takes two UTF-16 units. 60 of them fit before the number, so the
        // limit counts code points, and a cut by units could split a pair.
        QTest::newRow("cut between emoji")
            << QStringList {QString::fromUcs4(std::u32string(64, U'\U0001F697').c_str())}
            << QString::fromUcs4(std::u32string(64, U'\U0001F697').c_str())
            << QString::fromUcs4(std::u32string(60, U'\U0001F697').c_str()) + QStringLiteral(" (2)");
        // 32 cars joined into one sequence, longer than the room: cut
        // inside it, before a joiner.
        std::u32string chain = U"\U0001F697";
        // 32 cars and 31 joiners make 63 code points, and the letter appended below makes 64. Cars
        // sit at the even places counted from 0. The first 60 would end with the joiner at place
        // 59, so 59 code points are expected.
        for (int i = 1; i < 32; ++i)
            chain += U"\u200D\U0001F697";
        const QString joined = QString::fromUcs4(chain.c_str(), qsizetype(chain.size()));
        QTest::newRow("cut inside one long sequence")
            << QStringList {joined + QStringLiteral("n")} << joined + QStringLiteral("n")
            << QString::fromUcs4(chain.c_str(), 59) + QStringLiteral(" (2)");
    }

    void uniqueNames()
    {
        QFETCH(QStringList, names);
        QFETCH(QString, base);
        QFETCH(QString, expected);
        // The names come in as stored files and not through createProfile(), which would itself
        // change a name already taken.
        for (int i = 0; i < names.size(); ++i)
            writeJson(
                QStringLiteral("p%1.json").arg(i), storedProfile(QStringLiteral("p%1").arg(i), names[i]));
        ProfileManager m;
        QCOMPARE(m.generateUniqueName(base), expected);
    }

    void createAndDuplicate()
    {
        // The helicopter is the sole profile on disk and so the active one at the start. The type
        // of the created profile below depends on that.
        writeJson(QStringLiteral("heli.json"),
            storedProfile(QStringLiteral("heli"), QStringLiteral("Heli"), QStringLiteral("rc_helicopter")));
        ProfileManager m;
        // Set up after the construction, so signals sent while loading are not counted. Other
        // tests here do the same.
        QSignalSpy listChanged(&m, &ProfileManager::profileListChanged);
        QSignalSpy activeChanged(&m, &ProfileManager::activeProfileChanged);

        const QString created = m.createProfile();
        const QString second = m.createProfile(QStringLiteral("new profile"));
        QCOMPARE(m.profile(created)->name, QStringLiteral("New Profile"));
        // "new profile" collides with "New Profile", since names are compared without regard to
        // case.
        QCOMPARE(m.profile(second)->name, QStringLiteral("new profile (2)"));
        QCOMPARE(m.profile(created)->vehicleType, QStringLiteral("rc_helicopter")); // the active one's
        QVERIFY(m.profile(created)->createdAt.isValid());
        QCOMPARE(Profile::fromJson(readJson(created + QStringLiteral(".json"))).name,
            QStringLiteral("New Profile"));

        Profile* source = m.profile(QStringLiteral("heli"));
        // Changed through the pointer and not saved. The copy below has to show 9, so duplicating
        // works from memory and not from the file.
        source->helicopterConfig.motorChannel = 9;
        const QString copy = m.duplicateProfile(QStringLiteral("heli"));
        const QString named = m.duplicateProfile(QStringLiteral("heli"), QStringLiteral("heli (copy)"));
        QCOMPARE(m.profile(copy)->name, QStringLiteral("Heli (Copy)"));
        QCOMPARE(m.profile(named)->name, QStringLiteral("heli (copy) (2)"));
        QCOMPARE(m.profile(copy)->helicopterConfig.motorChannel, 9);
        // A copy gets a creation time of its own. The source was created in June 2023, so a time
        // taken over from it would fail here.
        QVERIFY(m.profile(copy)->createdAt > QDateTime(QDate(2024, 1, 1), QTime(12, 0)));
        QVERIFY(QFile::exists(m.profileFilePath(copy)));

        // Two created and two duplicated profiles make four signals, one for each. None of them
        // changes the active profile, as the next two lines check.
        QCOMPARE(listChanged.count(), 4);
        QCOMPARE(m.activeProfileId(), QStringLiteral("heli"));
        QCOMPARE(activeChanged.count(), 0);

        QSignalSpy errors(&m, &ProfileManager::errorOccurred);
        QVERIFY(m.duplicateProfile(QStringLiteral("nope")).isEmpty());
        // value() gives an empty result when no signal arrived, so the comparison fails in an
        // orderly way where at() would stop the program.
        QCOMPARE(errors.value(0).value(0).toString(), QStringLiteral("Source profile not found: nope"));
        QCOMPARE(listChanged.count(), 4);
    }

    void importExportedProfile()
    {
        writeJson(QStringLiteral("car.json"), storedProfile(QStringLiteral("car"), QStringLiteral("Buggy")));
        ProfileManager m;
        Profile* car = m.profile(QStringLiteral("car"));
        // The stored file still says rc_car. The export is taken from memory, so the import has to
        // bring both this type and the 30 LEDs along.
        car->vehicleType = QStringLiteral("rc_helicopter");
        car->ledSettings.ledCount = 30;
        const QString exported = QDir(appData()).filePath(QStringLiteral("export.json"));
        QFile file(exported);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(car->toJson()).toJson());
        // Closing writes out what QFile still buffers. Without it importProfile() could find an
        // incomplete file.
        file.close();

        QSignalSpy listChanged(&m, &ProfileManager::profileListChanged);
        QString newId;
        QVERIFY(m.importProfile(exported, &newId));
        QCOMPARE(listChanged.count(), 1);
        // The id in the file is already taken by the profile it was exported from. A fresh id
        // keeps the import from replacing that one.
        QVERIFY(newId != QStringLiteral("car"));
        const Profile* imported = m.profile(newId);
        QVERIFY(imported);
        QCOMPARE(imported->name, QStringLiteral("Buggy (2)"));
        QCOMPARE(imported->vehicleType, QStringLiteral("rc_helicopter"));
        QCOMPARE(imported->ledSettings.ledCount, 30);
        // The import counts as new: the exported creation time lies in June 2023 and must not be
        // taken over.
        QVERIFY(imported->createdAt > QDateTime(QDate(2024, 1, 1), QTime(12, 0)));
        QCOMPARE(Profile::fromJson(readJson(newId + QStringLiteral(".json"))), asStored(*imported));
        QCOMPARE(m.activeProfileId(), QStringLiteral("car"));
    }

    void importErrors_data()
    {
        QTest::addColumn<QByteArray>("content"); // empty: no file at all
        QTest::addColumn<QString>("error");
        QTest::newRow("missing file") << QByteArray() << QStringLiteral("Failed to open file: %1");
        // The message of the row above holds a %1 that the test replaces by the path. This one and
        // the following are compared as they stand.
        QTest::newRow("not JSON") << QByteArray("profile") << QStringLiteral("Invalid profile file format");
        QTest::newRow("an array") << QByteArray("[{}]") << QStringLiteral("Invalid profile file format");
        QTest::newRow("no id") << QByteArray(R"({"name": "Car"})") << QStringLiteral("Invalid profile data");
        QTest::newRow("no name") << QByteArray(R"({"id": "abc"})") << QStringLiteral("Invalid profile data");
    }

    void importErrors()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, error);
        // The manager has to come before the file. init() has removed the data folder, and the
        // start creates it again along with the profile folder; QFile would not create it.
        ProfileManager m;
        const QString path = QDir(appData()).filePath(QStringLiteral("import.json"));
        if (!content.isEmpty()) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // The QFile goes out of scope with this block, which closes it and writes out its
            // buffer before the import below.
            file.write(content);
        }
        QSignalSpy errors(&m, &ProfileManager::errorOccurred);
        QSignalSpy listChanged(&m, &ProfileManager::profileListChanged);
        // A value set beforehand shows that a failed import leaves the output argument alone and
        // does not clear it.
        QString newId = QStringLiteral("untouched");
        QVERIFY(!m.importProfile(path, &newId));
        QCOMPARE(errors.count(), 1);
        QCOMPARE(
            errors.at(0).at(0).toString(), error.contains(QLatin1String("%1")) ? error.arg(path) : error);
        QCOMPARE(newId, QStringLiteral("untouched"));
        // The one profile is the Default made up at the start.
        QCOMPARE(m.profiles().size(), 1);
        QCOMPARE(listChanged.count(), 0);
    }

    void renameProfile()
    {
        writeJson(QStringLiteral("a.json"), storedProfile(QStringLiteral("a"), QStringLiteral("A")));
        writeJson(QStringLiteral("b.json"), storedProfile(QStringLiteral("b"), QStringLiteral("B")));
        ProfileManager m;
        QSignalSpy listChanged(&m, &ProfileManager::profileListChanged);
        QSignalSpy activeChanged(&m, &ProfileManager::activeProfileChanged);
        QSignalSpy errors(&m, &ProfileManager::errorOccurred);

        QVERIFY(m.renameProfile(QStringLiteral("b"), QStringLiteral("A"))); // duplicates are accepted
        QCOMPARE(m.profile(QStringLiteral("b"))->name, QStringLiteral("A"));
        QCOMPARE(Profile::fromJson(readJson(QStringLiteral("b.json"))).name, QStringLiteral("A"));
        QVERIFY(m.profile(QStringLiteral("b"))->modifiedAt > QDateTime(QDate(2024, 1, 1), QTime(12, 0)));
        // b is not the active profile, so renaming it changes the list but not what a display of
        // the active profile shows.
        QCOMPARE(activeChanged.count(), 0);

        // Stored as given, spaces inside and all.
        QVERIFY(m.renameProfile(QStringLiteral("a"), QStringLiteral("Two  Spaces")));
        QCOMPARE(m.activeProfileName(), QStringLiteral("Two  Spaces"));
        // This time the active profile was renamed. Its id stays the same, but a listener that
        // shows the name has to be told.
        QCOMPARE(activeChanged.count(), 1);
        QCOMPARE(listChanged.count(), 2);

        // The three refusals run in the order in which their messages are checked below. The name
        // is left as it was by each of them, which the last line confirms.
        QVERIFY(!m.renameProfile(QStringLiteral("a"), QString()));
        QVERIFY(!m.renameProfile(QStringLiteral("a"), QStringLiteral(" Spaced ")));
        QVERIFY(!m.renameProfile(QStringLiteral("zz"), QStringLiteral("Z")));
        QCOMPARE(errors.count(), 3);
        QCOMPARE(errors.at(0).at(0).toString(), QStringLiteral("Profile name cannot be empty"));
        QCOMPARE(
            errors.at(1).at(0).toString(), QStringLiteral("Profile names cannot begin or end with a space"));
        QCOMPARE(errors.at(2).at(0).toString(), QStringLiteral("Profile not found: zz"));
        QCOMPARE(m.activeProfileName(), QStringLiteral("Two  Spaces"));
    }

    void deleteProfile()
    {
        writeJson(QStringLiteral("c.json"), storedProfile(QStringLiteral("c"), QStringLiteral("Car")));
        writeJson(QStringLiteral("b.json"),
            storedProfile(QStringLiteral("b"), QStringLiteral("Heli"), QStringLiteral("rc_helicopter")));
        // Makes c active although b comes first by id. A file with just this one key is enough.
        writeJson(QStringLiteral("config.json"), QJsonObject {{QStringLiteral("lastActiveProfileId"), "c"}});
        ProfileManager m;
        QCOMPARE(m.activeProfileId(), QStringLiteral("c"));
        QSignalSpy listChanged(&m, &ProfileManager::profileListChanged);
        QSignalSpy activeChanged(&m, &ProfileManager::activeProfileChanged);
        QSignalSpy errors(&m, &ProfileManager::errorOccurred);

        // The active one: the smallest other id takes over, whatever its type.
        QVERIFY(m.deleteProfile(QStringLiteral("c")));
        QCOMPARE(m.activeProfileId(), QStringLiteral("b"));
        QCOMPARE(activeChanged.count(), 1);
        QCOMPARE(listChanged.count(), 1);
        QVERIFY(!QFile::exists(pathOf(QStringLiteral("c.json"))));
        // Read while the manager is still alive, so the new active id is recorded by the deletion
        // and does not wait for the close.
        QCOMPARE(
            readJson(QStringLiteral("config.json")).value(QLatin1String("lastActiveProfileId")).toString(),
            QStringLiteral("b"));

        QVERIFY(!m.deleteProfile(QStringLiteral("b")));
        // One profile is left and c is unknown. The answer is "not found", so the search for the
        // id comes before the rule that the last profile stays.
        QVERIFY(!m.deleteProfile(QStringLiteral("c")));
        QCOMPARE(errors.count(), 2);
        QCOMPARE(errors.at(0).at(0).toString(), QStringLiteral("Cannot delete the last profile"));
        QCOMPARE(errors.at(1).at(0).toString(), QStringLiteral("Profile not found: c"));
        QCOMPARE(idsOf(m), QStringList {QStringLiteral("b")});
        QVERIFY(QFile::exists(pathOf(QStringLiteral("b.json"))));
    }

    void activate()
    {
        writeJson(QStringLiteral("a.json"), storedProfile(QStringLiteral("a"), QStringLiteral("Car")));
        writeJson(QStringLiteral("h.json"),
            storedProfile(QStringLiteral("h"), QStringLiteral("Heli"), QStringLiteral("rc_helicopter")));
        ProfileManager m;
        QSignalSpy activeChanged(&m, &ProfileManager::activeProfileChanged);
        const QByteArray before = readText(QStringLiteral("a.json"));
        // Changes the active profile in memory only. The unsaved change tells below whether a call
        // has written the file.
        m.setAutoStartEnabled(true);

        // Already active: nothing is saved or signalled.
        QVERIFY(m.setActiveProfile(QStringLiteral("a")));
        QCOMPARE(activeChanged.count(), 0);
        QCOMPARE(readText(QStringLiteral("a.json")), before);

        QVERIFY(m.setActiveProfile(QStringLiteral("h")));
        QCOMPARE(activeChanged.count(), 1);
        QCOMPARE(activeChanged.at(0).at(0).toString(), QStringLiteral("h"));
        // Switching stores the profile that is left, so the change made above reaches its file at
        // this moment.
        QVERIFY(
            Profile::fromJson(readJson(QStringLiteral("a.json"))).autoStartEnabled); // the previous one saved
        const QJsonObject config = readJson(QStringLiteral("config.json"));
        QCOMPARE(config.value(QLatin1String("lastActiveProfileId")).toString(), QStringLiteral("h"));
        // The car is recorded for its type although it was never chosen by a call here: it was
        // active from the start. That is how a later change of vehicle type finds its way back.
        QCOMPARE(config.value(QLatin1String("lastActiveByType")).toObject(),
            (QJsonObject {{QStringLiteral("rc_car"), QStringLiteral("a")},
                {QStringLiteral("rc_helicopter"), QStringLiteral("h")}}));
        QCOMPARE(m.vehicleType(), QStringLiteral("rc_helicopter"));

        QSignalSpy errors(&m, &ProfileManager::errorOccurred);
        QVERIFY(!m.setActiveProfile(QStringLiteral("gone")));
        QCOMPARE(errors.at(0).at(0).toString(), QStringLiteral("Profile not found: gone"));
        QCOMPARE(m.activeProfileId(), QStringLiteral("h"));
    }

    void preferredProfile_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        // c1 is a minute older than c2, and the name still wins. TRUCK matches Truck, so case does
        // not count.
        QTest::newRow("name match beats the later one") << QStringLiteral("TRUCK") << QStringLiteral("c1");
        // h1 bears the name Other but is a helicopter, so no car matches. c2 and c3 share the
        // latest time, and the tie goes to c2, which comes first by id.
        QTest::newRow("else the latest") << QStringLiteral("Other") << QStringLiteral("c2");
    }

    void preferredProfile()
    {
        QFETCH(QString, name);
        QFETCH(QString, expected);
        const QDateTime noon(QDate(2024, 1, 1), QTime(12, 0));
        writeJson(QStringLiteral("c1.json"),
            storedProfile(QStringLiteral("c1"), QStringLiteral("Truck"), QStringLiteral("rc_car"), noon));
        writeJson(QStringLiteral("c2.json"),
            storedProfile(
                QStringLiteral("c2"), QStringLiteral("Buggy"), QStringLiteral("rc_car"), noon.addSecs(60)));
        writeJson(QStringLiteral("c3.json"),
            storedProfile(
                QStringLiteral("c3"), QStringLiteral("Tie"), QStringLiteral("rc_car"), noon.addSecs(60)));
        // The newest of them by a day, so it would win the comparison of times if the type were
        // not looked at first.
        writeJson(QStringLiteral("h1.json"),
            storedProfile(QStringLiteral("h1"), QStringLiteral("Other"), QStringLiteral("rc_helicopter"),
                noon.addDays(1)));
        writeJson(QStringLiteral("config.json"),
            QJsonObject {{QStringLiteral("lastActiveProfileId"), "h1"},
                {QStringLiteral("lastActiveByType"), QJsonObject {{QStringLiteral("rc_car"), "h1"}}}});
        ProfileManager m;
        // The remembered id is of the other type, so it does not count.
        QCOMPARE(m.preferredProfileForVehicleType(QStringLiteral("rc_car"), name), expected);
        // No profile has this type. The answer is an empty id and not some profile of another
        // type.
        QVERIFY(m.preferredProfileForVehicleType(QStringLiteral("boat"), name).isEmpty());
    }

    void switchVehicleType()
    {
        writeJson(QStringLiteral("c1.json"), storedProfile(QStringLiteral("c1"), QStringLiteral("Truck")));
        writeJson(QStringLiteral("c2.json"), storedProfile(QStringLiteral("c2"), QStringLiteral("Buggy")));
        writeJson(QStringLiteral("config.json"), QJsonObject {{QStringLiteral("lastActiveProfileId"), "c2"}});
        ProfileManager m;
        QSignalSpy activeChanged(&m, &ProfileManager::activeProfileChanged);
        QSignalSpy listChanged(&m, &ProfileManager::profileListChanged);

        // The active profile already has the wanted type and stays, although the name given is
        // that of c1. The name matters when another profile has to be looked for.
        QCOMPARE(m.ensureActiveForVehicleType(QStringLiteral("rc_car"), QStringLiteral("Truck")),
            QStringLiteral("c2"));
        QCOMPARE(activeChanged.count(), 0);

        // No helicopter yet: a new one, named uniquely, saved as a helicopter.
        const QString heli =
            m.ensureActiveForVehicleType(QStringLiteral("rc_helicopter"), QStringLiteral("truck"));
        QCOMPARE(m.activeProfileId(), heli);
        // The car called Truck takes the name regardless of case and of its type, so names are
        // told apart across vehicle types.
        QCOMPARE(m.activeProfileName(), QStringLiteral("truck (2)"));
        QCOMPARE(Profile::fromJson(readJson(heli + QStringLiteral(".json"))).vehicleType,
            QStringLiteral("rc_helicopter"));
        QCOMPARE(listChanged.count(), 1);
        QCOMPARE(activeChanged.count(), 1);

        // Back to the car last used, not the name match.
        QCOMPARE(m.ensureActiveForVehicleType(QStringLiteral("rc_car"), QStringLiteral("Truck")),
            QStringLiteral("c2"));
        // An empty name is enough here, since the helicopter made before is remembered for its
        // type.
        QCOMPARE(m.ensureActiveForVehicleType(QStringLiteral("rc_helicopter"), QString()), heli);
        // c1, c2 and the one helicopter: switching back and forth has not made another profile.
        QCOMPARE(m.profiles().size(), 3);
    }

    void sectionSetters()
    {
        writeJson(QStringLiteral("a.json"), storedProfile(QStringLiteral("a"), QStringLiteral("Car")));
        ProfileManager m;
        QSignalSpy modified(&m, &ProfileManager::profileModified);
        const QByteArray before = readText(QStringLiteral("a.json"));
        const QDateTime old = m.activeProfile()->modifiedAt;

        AxisSettings drive;
        drive.escMode = EscMode::Custom;
        m.setAxisSettings(drive);
        LedSettings leds;
        leds.ledCount = 12;
        m.setLedSettings(leds);
        QCOMPARE(modified.count(), 2);
        QCOMPARE(modified.at(0).at(0).toString(), QStringLiteral("a"));
        QCOMPARE(m.axisSettings().escMode, int(EscMode::Custom));
        QCOMPARE(m.ledSettings().ledCount, 12);
        // The old time is the fixed one from 2024, so any renewal lies after it.
        QVERIFY(m.activeProfile()->modifiedAt > old);
        QCOMPARE(readText(QStringLiteral("a.json")), before); // left to the caller's save

        DeviceConfig wheel;
        wheel.productName = QStringLiteral("Wheel");
        m.setWheelBaseDevice(wheel);
        m.setBridgeConnection(QStringLiteral("/dev/ttyACM1"), 230400);
        // The two device setters behave differently from the section setters above: they write the
        // file at once and send no profileModified, so the count stays at 2.
        QCOMPARE(modified.count(), 2);
        const Profile stored = Profile::fromJson(readJson(QStringLiteral("a.json")));
        QCOMPARE(stored.deviceConnections.wheelBase, wheel);
        QCOMPARE(stored.deviceConnections.portName, QStringLiteral("/dev/ttyACM1"));
        QCOMPARE(stored.deviceConnections.baudRate, 230400);
        QCOMPARE(stored.axisSettings.escMode, int(EscMode::Custom)); // the whole profile is written
    }

    // What the program wrote comes back identical at the next start.
    void closeSavesEverything()
    {
        Profile changed;
        QString second;
        {
            ProfileManager m;
            second = m.createProfile(QStringLiteral("Second"));
            ButtonMappings mappings;
            mappings.mappings.append(
                ButtonMapping {QStringLiteral("Lights"), 3, {165}, 6, 3, 1811, 1024, 0, 2047, 172, false});
            m.setButtonMappings(mappings);
            LedSettings leds;
            leds.mode = LedMode::PerLed;
            leds.ledColors = {{2, {10, 20, 30}}};
            m.setLedSettings(leds);
            m.setAutoStartEnabled(true);
            // Changed through the pointer and in a profile that is not active, so no setter learns
            // of it. The close has to find this change on its own for the last line of the test to
            // hold.
            m.profile(second)->telemetryDashboard = {QStringLiteral("GLon")};
            // Copied before the block ends, because the profile the pointer leads to belongs to
            // the manager. The active one is still the Default, since createProfile() does not
            // switch.
            changed = *m.activeProfile();
        }
        ProfileManager again;
        QCOMPARE(again.profiles().size(), 2);
        // The copy was taken before the close and can hold milliseconds, which asStored() removes.
        QCOMPARE(*again.activeProfile(), asStored(changed));
        QCOMPARE(again.profile(second)->telemetryDashboard, QStringList {QStringLiteral("GLon")});
    }

    // Two stores on one folder, as two copies of the program would hold it:
    // what one changed and saved is still there after the other closes, and
    // a store writes at close only what it changed and did not save.
    void closeWritesOnlyWhatChanged_data()
    {
        QTest::addColumn<StoreEdit>("saved"); // in the first store
        QTest::addColumn<StoreEdit>("unsaved"); // in the second store's memory only
        QTest::addColumn<StoreEdit>("check"); // on the store of the next start

        // Stands for a store that was opened and closed again without a change. It must not write
        // back the state it loaded.
        const StoreEdit nothing = [](ProfileManager&) {};
        const StoreEdit renamed = [](ProfileManager& m) {
            QVERIFY(m.renameProfile(QStringLiteral("b"), QStringLiteral("Rally")));
        };
        // The pointer is checked first. A failing QVERIFY returns from the lambda, so the next
        // line does not use a null pointer.
        const StoreEdit keepsRename = [](ProfileManager& m) {
            QVERIFY(m.profile(QStringLiteral("b")));
            QCOMPARE(m.profile(QStringLiteral("b"))->name, QStringLiteral("Rally"));
        };
        QTest::newRow("renamed, the other idle") << renamed << nothing << keepsRename;
        // The strip is changed and saved explicitly, so the value reaches the file before the
        // first store closes. The idle second store still holds the old count.
        QTest::newRow("LED strip changed, the other idle") << StoreEdit([](ProfileManager& m) {
            LedSettings leds = m.ledSettings();
            leds.ledCount = 42;
            m.setLedSettings(leds);
            QVERIFY(m.saveActiveProfile());
        }) << nothing << StoreEdit([](ProfileManager& m) { QCOMPARE(m.ledSettings().ledCount, 42); });
        QTest::newRow("deleted, the other idle")
            << StoreEdit([](ProfileManager& m) { QVERIFY(m.deleteProfile(QStringLiteral("b"))); }) << nothing
            << StoreEdit([](ProfileManager& m) {
                   QCOMPARE(idsOf(m), (QStringList {QStringLiteral("a"), QStringLiteral("h")}));
               });
        QTest::newRow("another profile made active, the other idle")
            << StoreEdit([](ProfileManager& m) { QVERIFY(m.setActiveProfile(QStringLiteral("h"))); })
            << nothing << StoreEdit([](ProfileManager& m) {
                   // Besides the new active profile, the entry for cars has to survive too: a is
                   // still the one to return to.
                   QCOMPARE(m.activeProfileId(), QStringLiteral("h"));
                   QCOMPARE(m.preferredProfileForVehicleType(QStringLiteral("rc_car"), QString()),
                       QStringLiteral("a"));
               });
        QTest::newRow("renamed, the other changed another profile")
            << renamed << StoreEdit([](ProfileManager& m) {
                   // The second store holds b under its old name Truck. Its close has to write h,
                   // which it changed, and must leave b alone, or the rename made by the first
                   // store would be undone.
                   m.profile(QStringLiteral("h"))->telemetryDashboard = {QStringLiteral("GLon")};
               })
            << StoreEdit([=](ProfileManager& m) {
                   // keepsRename is captured by value. The row outlives this function, so a
                   // reference to the local lambda would no longer be valid when the check runs.
                   keepsRename(m);
                   QCOMPARE(m.profile(QStringLiteral("h"))->telemetryDashboard,
                       QStringList {QStringLiteral("GLon")});
               });
    }

    void closeWritesOnlyWhatChanged()
    {
        QFETCH(StoreEdit, saved);
        QFETCH(StoreEdit, unsaved);
        QFETCH(StoreEdit, check);
        writeJson(QStringLiteral("a.json"), storedProfile(QStringLiteral("a"), QStringLiteral("Car")));
        writeJson(QStringLiteral("b.json"), storedProfile(QStringLiteral("b"), QStringLiteral("Truck")));
        writeJson(QStringLiteral("h.json"),
            storedProfile(QStringLiteral("h"), QStringLiteral("Heli"), QStringLiteral("rc_helicopter")));
        // A complete record for the active profile, so neither store has something to add to it
        // while loading.
        writeJson(QStringLiteral("config.json"),
            QJsonObject {{QStringLiteral("version"), 1}, {QStringLiteral("lastActiveProfileId"), "a"},
                {QStringLiteral("lastActiveByType"), QJsonObject {{QStringLiteral("rc_car"), "a"}}}});
        {
            // Both stores load before either acts, so the second holds the state from before the
            // change. Constructing it later would hide a stale write.
            auto first = std::make_unique<ProfileManager>();
            auto second = std::make_unique<ProfileManager>();
            saved(*first);
            unsaved(*second);
            // The order of closing is the point of the test: the second store goes last, so
            // anything it writes needlessly would overwrite what the first one saved.
            first.reset();
            second.reset();
        }
        ProfileManager next;
        check(next);
    }

    void failedWrites()
    {
        ProfileManager m;
        // Made while the folder still works. It stays in memory after its file is gone, which
        // accounts for the single preset counted below.
        m.createEscPreset(QStringLiteral("Kept"), 1000, 1800, 200);
        blockFolder();
        QSignalSpy errors(&m, &ProfileManager::errorOccurred);
        QSignalSpy presetsChanged(&m, &ProfileManager::escPresetsChanged);

        QVERIFY(!m.saveProfile(m.activeProfileId()));
        // Both kinds of save give the same reason in brackets after their own message, and it
        // names the folder that could not be created.
        const QString because = QStringLiteral(" (cannot create the folder %1)").arg(folder());
        QCOMPARE(errors.at(0).at(0).toString(), QStringLiteral("Failed to save profile: Default") + because);
        QCOMPARE(m.lastError(), errors.at(0).at(0).toString());
        QVERIFY(!m.saveActiveProfile());

        // A preset the file does not take is not made.
        QVERIFY(m.createEscPreset(QStringLiteral("Fast"), 992, 1811, 172).isEmpty());
        QCOMPARE(errors.last().at(0).toString(), QStringLiteral("Failed to save ESC presets") + because);
        QCOMPARE(presetsChanged.count(), 0);
        QCOMPARE(m.escPresets().size(), 1);
        // Nothing is to be added here, but writing the presets already held fails as well and has
        // to be reported as a failure.
        QVERIFY(!m.saveEscPresets());

        QVERIFY(!ProfileManager::writeFile(pathOf(QStringLiteral("x.json")), "{}"));
        // The failed writes have not replaced the blocking file by a folder.
        QVERIFY(QFileInfo(folder()).isFile());
    }

    void startWithBlockedFolder()
    {
        // init() has removed the data folder, and writeTextAt() does not create it.
        QDir().mkpath(appData());
        writeTextAt(folder());
        ProfileManager m;
        // The start cannot store the profile it makes up, yet the manager has to work from memory
        // with an active profile.
        QCOMPARE(namesOf(m), QStringList {QStringLiteral("Default")});
        QVERIFY(m.activeProfile());
        QVERIFY(m.escPresets().isEmpty());
    }

    void writeFileReplacesWhole()
    {
        const QString path = appData() + QStringLiteral("/deep/folder/file.json");
        // The first call also shows that absent folders are created, since nothing of deep/folder
        // exists after init().
        QVERIFY(ProfileManager::writeFile(path, QByteArray(4096, 'a')));
        // Far shorter than the 4096 bytes before. A write into the old file that did not shorten
        // it would leave old bytes behind the new ones.
        QVERIFY(ProfileManager::writeFile(path, "short"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("short"));
        // Hidden files are listed too, so a temporary file used while replacing would be noticed
        // if it stayed.
        QCOMPARE(QDir(appData() + QStringLiteral("/deep/folder")).entryList(QDir::Files | QDir::Hidden),
            QStringList {QStringLiteral("file.json")});
    }

    void escPresets()
    {
        // p1 has no values and takes the defaults, p2 has no name and is skipped, and p3 gives
        // just the neutral value. The version 3 does not stop the file from being read.
        writeJson(QStringLiteral("esc_presets.json"),
            QJsonObject {{QStringLiteral("version"), 3},
                {QStringLiteral("presets"),
                    QJsonArray {QJsonObject {{QStringLiteral("id"), "p1"}, {QStringLiteral("name"), "One"}},
                        QJsonObject {{QStringLiteral("id"), "p2"}},
                        QJsonObject {{QStringLiteral("id"), "p3"}, {QStringLiteral("name"), "Three"},
                            {QStringLiteral("neutral"), 1000}}}}});
        ProfileManager m;
        QSignalSpy changed(&m, &ProfileManager::escPresetsChanged);
        QCOMPARE(m.escPresets().size(), 2);
        QCOMPARE(
            m.escPresets().at(0), (EscPreset {QStringLiteral("p1"), QStringLiteral("One"), 992, 1811, 172}));
        QCOMPARE(m.findEscPreset(QStringLiteral("p3"))->neutral, 1000);
        QVERIFY(!m.findEscPreset(QStringLiteral("p2")));

        const QString created = m.createEscPreset(QStringLiteral("Crawler"), 990, 1500, 600);
        // The length of a UUID text without braces: 32 hexadecimal digits and four hyphens.
        QCOMPARE(created.size(), 36);
        QVERIFY(m.updateEscPreset(created, 980, 1600, 500));
        // Preset names follow the profiles' rules.
        QVERIFY(!m.renameEscPreset(QStringLiteral("p1"), QString()));
        QCOMPARE(m.lastError(), QStringLiteral("Preset name cannot be empty"));
        // A zero-width space at the end does not show, so the name would look like an ordinary
        // Fast. The refused creation returns an empty id.
        QVERIFY(!m.createEscPreset(QStringLiteral("Fast\u200B"), 990, 1500, 600).size());
        QVERIFY(m.renameEscPreset(QStringLiteral("p1"), QStringLiteral("Uno")));
        QVERIFY(m.deleteEscPreset(QStringLiteral("p3")));
        // Creating, updating, renaming and deleting succeeded once each. The two refused names in
        // between send no signal.
        QCOMPARE(changed.count(), 4);

        const QByteArray before = readText(QStringLiteral("esc_presets.json"));
        QVERIFY(!m.updateEscPreset(QStringLiteral("p2"), 1, 2, 3));
        QVERIFY(!m.renameEscPreset(QStringLiteral("p3"), QStringLiteral("x")));
        QVERIFY(!m.deleteEscPreset(QStringLiteral("zz")));
        QCOMPARE(changed.count(), 4);
        // p2 was skipped while loading, p3 has been deleted and zz never existed. A call with an
        // unknown id must not even rewrite the file.
        QCOMPARE(readText(QStringLiteral("esc_presets.json")), before);

        const QList<EscPreset> expected {{QStringLiteral("p1"), QStringLiteral("Uno"), 992, 1811, 172},
            {created, QStringLiteral("Crawler"), 980, 1600, 500}};
        QCOMPARE(m.escPresets(), expected);
        // The file came with version 3 and is written back as 1, so the number found is not
        // carried over.
        QCOMPARE(readJson(QStringLiteral("esc_presets.json")).value(QLatin1String("version")).toInt(), 1);
        ProfileManager again;
        QCOMPARE(again.escPresets(), expected);
    }

    void escPresetOrder()
    {
        ProfileManager m;
        // No preset file exists in a fresh folder, and loading says so with false.
        QVERIFY(!m.loadEscPresets());
        const QString a = m.createEscPreset(QStringLiteral("A"), 1, 2, 3);
        const QString b = m.createEscPreset(QStringLiteral("B"), 4, 5, 6);
        // A second preset called A is accepted as it is. Preset names need not be unique, so the
        // id has to tell the two apart.
        const QString c = m.createEscPreset(QStringLiteral("A"), 7, 8, 9);
        QVERIFY(m.deleteEscPreset(b));
        // Reads the list again from the file, so the order checked below is the stored one: a
        // before c, as they were created.
        QVERIFY(m.loadEscPresets());
        QCOMPARE(m.escPresets(),
            (QList<EscPreset> {{a, QStringLiteral("A"), 1, 2, 3}, {c, QStringLiteral("A"), 7, 8, 9}}));
    }

    // Writes over a disk that refuses them (a file-size limit stands in for
    // a full disk): whatever the operation, every file of the folder keeps
    // its bytes and no temporary file stays behind; the operation says it
    // failed, memory stays what the next start will read, and the reason
    // goes out once as a failed save.
    void failingDisk_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<int>("limit"); // bytes a file may reach
        // The texts have to match the comparisons in failingDisk(). Its last branch has no
        // comparison and takes whatever is left, so an operation added here without a branch of
        // its own would run the preset update.
        for (const char* operation : {"save the active profile", "create", "duplicate", "import", "rename",
                 "activate another", "create a preset", "update a preset"}) {
            QTest::addRow("%s, nothing fits", operation) << QString::fromLatin1(operation) << 0;
            // With 100 bytes a write can begin and then break off, which leaves a partial file
            // behind unless the old one is kept until the new one is whole.
            QTest::addRow("%s, cut after 100 bytes", operation) << QString::fromLatin1(operation) << 100;
        }
    }

    void failingDisk()
    {
        QFETCH(QString, operation);
        QFETCH(int, limit);
        writeJson(QStringLiteral("a.json"), storedProfile(QStringLiteral("a"), QStringLiteral("Car")));
        writeJson(QStringLiteral("b.json"), storedProfile(QStringLiteral("b"), QStringLiteral("Truck")));
        ProfileManager m;
        const QString preset = m.createEscPreset(QStringLiteral("Fast"), 992, 1811, 172);
        // Every file there: the switches write the record of the active one.
        QVERIFY(m.setActiveProfile(QStringLiteral("b")));
        // Switching there and back leaves a active, which the checks at the end expect, and makes
        // sure config.json exists before the snapshot.
        QVERIFY(m.setActiveProfile(QStringLiteral("a")));
        // Lies beside the profile folder, not in it, so it is not part of the snapshots that are
        // compared.
        const QString exported = QDir(appData()).filePath(QStringLiteral("export.json"));
        QFile exportFile(exported);
        QVERIFY(exportFile.open(QIODevice::WriteOnly));
        exportFile.write(
            QJsonDocument(storedProfile(QStringLiteral("x"), QStringLiteral("Import"))).toJson());
        // The file has to be complete on disk before the limit begins, otherwise the import would
        // fail for want of readable input.
        exportFile.close();
        const QMap<QString, QByteArray> before = folderContents();
        QCOMPARE(before.size(), 4); // a, b, config, presets

        QSignalSpy saveFailed(&m, &ProfileManager::saveFailed);
        QSignalSpy listChanged(&m, &ProfileManager::profileListChanged);
        // Begins as true, so the check after the block can pass only if an operation has reported
        // its failure.
        bool succeeded = true;
        {
            // Created after the preparing writes and gone at the end of the block, so the limit
            // covers the operation alone.
            const FileSizeLimit disk {rlim_t(limit)};
            if (operation == QLatin1String("save the active profile")) {
                LedSettings leds;
                leds.brightness = 17;
                m.setLedSettings(leds);
                succeeded = m.saveActiveProfile();
            } else if (operation == QLatin1String("create")) {
                succeeded = !m.createProfile(QStringLiteral("New")).isEmpty();
            } else if (operation == QLatin1String("duplicate")) {
                succeeded = !m.duplicateProfile(QStringLiteral("a")).isEmpty();
            } else if (operation == QLatin1String("import")) {
                succeeded = m.importProfile(exported);
            } else if (operation == QLatin1String("rename")) {
                succeeded = m.renameProfile(QStringLiteral("b"), QStringLiteral("Lorry"));
            } else if (operation == QLatin1String("activate another")) {
                // Not switched: the next start would come back to this one.
                succeeded = m.setActiveProfile(QStringLiteral("b"));
            } else if (operation == QLatin1String("create a preset")) {
                succeeded = !m.createEscPreset(QStringLiteral("Slow"), 992, 1500, 500).isEmpty();
            } else {
                // Reached for "update a preset". The neutral value 1000 must not stay in memory
                // after the failure; the check below expects 992.
                succeeded = m.updateEscPreset(preset, 1000, 1700, 300);
            }
        }
        QVERIFY(!succeeded);
        // Names and bytes are compared together, so a shortened file, an additional one and a
        // left-over temporary file all fail here.
        QCOMPARE(folderContents(), before);
        QVERIFY(saveFailed.size() >= 1);
        // A write beyond the file-size limit fails with EFBIG. The text is taken from the system,
        // so it matches whatever wording is in use there.
        const QString reason = qt_error_string(EFBIG);
        for (const QList<QVariant>& failure : saveFailed)
            QVERIFY2(failure.at(0).toString().endsWith(QStringLiteral(" (%1)").arg(reason)),
                qPrintable(failure.at(0).toString()));
        QCOMPARE(m.lastError(), saveFailed.last().at(0).toString());
        QCOMPARE(listChanged.count(), 0);
        QCOMPARE(m.activeProfileId(), QStringLiteral("a"));
        QCOMPARE(namesOf(m), (QStringList {QStringLiteral("Car"), QStringLiteral("Truck")}));
        QCOMPARE(m.escPresets().size(), 1);
        // The update was refused, or another operation ran, so the preset still has the value it
        // was made with.
        QCOMPARE(m.findEscPreset(preset)->neutral, 992);

        // With room again, the next start reads what the files held.
        ProfileManager again;
        // m is still alive here and has not done its saving at close. The files read are therefore
        // just as the failed operation left them.
        QCOMPARE(namesOf(again), (QStringList {QStringLiteral("Car"), QStringLiteral("Truck")}));
        QVERIFY(again.unreadableFiles().isEmpty());
    }

    // A profile whose file cannot be removed stays, and says why.
    void deleteThatCannotRemove()
    {
        writeJson(QStringLiteral("a.json"), storedProfile(QStringLiteral("a"), QStringLiteral("Car")));
        ProfileManager m;
        const QString b = m.createProfile(QStringLiteral("Truck"));
        // A folder in place of its file: no remove takes it.
        QVERIFY(QFile::remove(m.profileFilePath(b)));
        // The folder inside makes this one non-empty, so removing it as an empty folder would fail
        // as well.
        QVERIFY(QDir().mkpath(m.profileFilePath(b) + QStringLiteral("/inside")));
        QSignalSpy saveFailed(&m, &ProfileManager::saveFailed);
        QSignalSpy listChanged(&m, &ProfileManager::profileListChanged);
        QVERIFY(!m.deleteProfile(b));
        // The profile has to stay in memory, because its file name is still occupied and the
        // deletion did not happen.
        QVERIFY(m.profile(b));
        QCOMPARE(listChanged.count(), 0);
        QCOMPARE(saveFailed.count(), 1);
        QVERIFY(m.lastError().startsWith(QStringLiteral("Failed to delete profile: Truck (")));
    }

    // Files of the folder that cannot be read are named with why, skipped
    // and left as they are; other programs' JSON is no concern.
    void unreadableFiles_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("reason"); // empty: not reported

        // A complete document, cut in half by one of the rows below to give a file that broke off
        // while being written.
        const QByteArray whole =
            QJsonDocument(storedProfile(QStringLiteral("c"), QStringLiteral("C"))).toJson();
        // A bare literal goes into a row as QString, which suits the first and third column. The
        // content has to be a QByteArray, so that type is spelled out.
        QTest::newRow("empty") << "c.json" << QByteArray() << "the file is empty";
        QTest::newRow("cut") << "c.json" << whole.left(whole.size() / 2) << "it is cut off or not JSON (";
        QTest::newRow("not JSON") << "c.json" << QByteArray("name=C") << "it is cut off or not JSON (";
        QTest::newRow("presets cut") << "esc_presets.json" << QByteArray(R"({"presets": [{"id": "p1")")
                                     << "it is cut off or not JSON (";
        // This is valid JSON that is simply no profile, like the row after it. Such a file can
        // belong to something else and is not reported.
        QTest::newRow("a list") << "c.json" << QByteArray("[1, 2]") << QString();
        QTest::newRow("no profile") << "c.json" << QByteArray(R"({"foo": 1})") << QString();
        // A broken config.json is not reported either. It holds just what was active last, and the
        // start falls back without it.
        QTest::newRow("broken config") << "config.json" << QByteArray("{") << QString();
    }

    void unreadableFiles()
    {
        QFETCH(QString, file);
        QFETCH(QByteArray, content);
        QFETCH(QString, reason);
        writeJson(QStringLiteral("a.json"), storedProfile(QStringLiteral("a"), QStringLiteral("Car")));
        writeText(file, content);
        ProfileManager m;
        QCOMPARE(namesOf(m), QStringList {QStringLiteral("Car")});
        if (reason.isEmpty()) {
            QVERIFY(m.unreadableFiles().isEmpty());
        } else {
            QCOMPARE(m.unreadableFiles().size(), 1);
            const QString line = m.unreadableFiles().first();
            // Compared by its beginning, because for a broken file the parser's own wording
            // follows after the opening bracket.
            QVERIFY2(line.startsWith(pathOf(file) + QStringLiteral(": ") + reason), qPrintable(line));
        }
        // Skipping must not touch the file, so whatever can still be rescued from it remains.
        QCOMPARE(readText(file), content);
    }

    // A copy of a profile whose name is at the limit gets its mark within
    // the limit, however it is made, cut between the characters a reader
    // sees: the name keeps the rules, so an export of the copy imports again.
    void copiesOfALongName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("copyName"); // what Duplicate makes of it

        // The length is passed along, so the result does not depend on finding a terminating zero.
        const auto ucs4 = [](const std::u32string& s) {
            return QString::fromUcs4(s.c_str(), qsizetype(s.size()));
        };
        const QString n56(56, QLatin1Char('n'));
        // " (Copy)" takes 7 of the 64 characters and leaves 57. With plain letters the cut falls
        // exactly there: 56 and one more.
        QTest::newRow("letters") << QString(64, QLatin1Char('n')) << n56 + QStringLiteral("n (Copy)");
        // A family of three (five code points) from 55 to 59: " (Copy)"
        // leaves room for 57, " (2)" for 60.
        const QString family = ucs4(U"\U0001F468\u200D\U0001F469\u200D\U0001F467");
        // 55 letters, the family of five code points and four letters make 64. Room for 57 would
        // keep two code points of the family, so it goes as a whole and 55 letters remain.
        const QString n55(55, QLatin1Char('n'));
        QTest::newRow("joined pictographs at the cut")
            << n55 + family + QStringLiteral("nnnn") << n55 + QStringLiteral(" (Copy)");
        // A flag is two regional indicators.
        const QString flag = ucs4(U"\U0001F1E9\U0001F1EA");
        // 56 + 2 + 6 = 64. The cut at 57 would leave one half of the flag, which shows as a lone
        // letter symbol, so both halves go.
        QTest::newRow("flag at the cut")
            << n56 + flag + QStringLiteral("nnnnnn") << n56 + QStringLiteral(" (Copy)");
        // An e with two combining marks is three code points, and 56 + 3 + 5 = 64. Cutting at 57
        // would keep the e and lose its accents, so the character is dropped whole.
        const QString marks = QStringLiteral("e\u0301\u0302");
        QTest::newRow("marks at the cut")
            << n56 + marks + QStringLiteral("nnnnn") << n56 + QStringLiteral(" (Copy)");
        // A hand followed by a skin tone. Cut at 57, the hand would remain in another colour than
        // the one chosen.
        const QString thumb = ucs4(U"\U0001F44D\U0001F3FD");
        QTest::newRow("skin tone at the cut")
            << n56 + thumb + QStringLiteral("nnnnnn") << n56 + QStringLiteral(" (Copy)");
    }

    void copiesOfALongName()
    {
        QFETCH(QString, name);
        QFETCH(QString, copyName);
        // The original name has to keep the rules itself. A problem reported further down then
        // comes from the name that was made out of it.
        QCOMPARE(NameRules::problem(name, NameRules::Kind::Profile), QString());
        writeJson(QStringLiteral("a.json"), storedProfile(QStringLiteral("a"), name));
        ProfileManager m;
        QSignalSpy errors(&m, &ProfileManager::errorOccurred);
        const QString path = QDir(appData()).filePath(QStringLiteral("import.json"));
        // The file is closed when the lambda returns, so each import below reads a complete text.
        // Truncating matters because the path is used again for profiles of different length.
        const auto writeImport = [&path](const QJsonObject& profile) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(QJsonDocument(profile).toJson());
        };
        writeImport(storedProfile(QStringLiteral("x"), name));
        QString imported;
        // The name is already taken by the stored profile, so this import and the creation after
        // it get a number, while the duplicate gets " (Copy)".
        QVERIFY(m.importProfile(path, &imported));
        const QString created = m.createProfile(name);
        const QString copy = m.duplicateProfile(QStringLiteral("a"));
        QVERIFY(!created.isEmpty() && !copy.isEmpty());
        QCOMPARE(m.profile(copy)->name, copyName);
        for (const QString& id : {imported, created, copy}) {
            const QString made = m.profile(id)->name;
            // toUcs4() counts code points, the unit of the limit. size() on the QString would
            // count an emoji twice.
            QVERIFY2(made.toUcs4().size() <= NameRules::kMaxLength, qPrintable(made));
            QCOMPARE(NameRules::problem(made, NameRules::Kind::Profile), QString());
            // Made up names are taken back as they were given.
            writeImport(m.profile(id)->toJson());
            QString again;
            // Each name is taken once more by now, so the import has to shorten and number a name
            // that was itself made up. That result is checked against the rules as well.
            QVERIFY2(m.importProfile(path, &again), qPrintable(made));
            QCOMPARE(NameRules::problem(m.profile(again)->name, NameRules::Kind::Profile), QString());
        }
        QVERIFY2(errors.isEmpty(), qPrintable(errors.value(0).value(0).toString()));
    }

    // Names a user or a client may give: not empty, at most 64 characters,
    // no controls, nothing that turns the text's direction, nothing that
    // shows as nothing, no white space at either end, whichever way the name
    // comes in.
    void nameRules_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("problem"); // empty: accepted

        // The %1 takes the code of the offending character in hexadecimal, filled up to four
        // digits, so a tab appears as 0009.
        const QString refused =
            QStringLiteral("Profile names cannot contain control characters or characters "
                           "that change the direction of the text (U+%1)");
        QTest::newRow("plain") << "Buggy 1:10" << QString();
        QTest::newRow("accents and script") << QStringLiteral("Rallye Monte-Carlo \u00e9\u4e2d") << QString();
        // The joiner is allowed between two pictographs, where it forms one picture. The same
        // character at the start of a word is refused in a row further down.
        QTest::newRow("emoji with joiner") << QStringLiteral("Team \U0001F468\u200D\U0001F467")
                                           << QString(); // one family, counted by code point
        QTest::newRow("64 characters") << QString(64, QLatin1Char('a')) << QString();
        // 64 code points but 128 UTF-16 units, so a limit taken from the length of the QString
        // would refuse this name.
        QTest::newRow("64 emoji") << QString::fromUcs4(std::u32string(64, U'\U0001F697').c_str())
                                  << QString();
        QTest::newRow("65 characters")
            << QString(65, QLatin1Char('a')) << "Profile names can have at most 64 characters";
        QTest::newRow("3000 characters")
            << QString(3000, QLatin1Char('a')) << "Profile names can have at most 64 characters";
        QTest::newRow("empty") << ""
                               << "Profile name cannot be empty";
        QTest::newRow("tab") << "A\tB" << refused.arg(QStringLiteral("0009"));
        QTest::newRow("new line") << "A\nB" << refused.arg(QStringLiteral("000A"));
        QTest::newRow("delete") << "A\x7f" << refused.arg(QStringLiteral("007F"));
        QTest::newRow("C1 control") << QStringLiteral("A\u0085") << refused.arg(QStringLiteral("0085"));
        QTest::newRow("right-to-left override")
            << QStringLiteral("Car\u202Eeurt") << refused.arg(QStringLiteral("202E"));
        QTest::newRow("left-to-right embedding")
            << QStringLiteral("\u202ACar") << refused.arg(QStringLiteral("202A"));
        // The name holds two refused characters, and the message names the first of them.
        QTest::newRow("isolate") << QStringLiteral("Car\u2067x\u2069") << refused.arg(QStringLiteral("2067"));
        QTest::newRow("right-to-left mark")
            << QStringLiteral("Car\u200F") << refused.arg(QStringLiteral("200F"));
        QTest::newRow("Arabic letter mark")
            << QStringLiteral("Car\u061C") << refused.arg(QStringLiteral("061C"));
        QTest::newRow("line separator") << QStringLiteral("Car\u2028") << refused.arg(QStringLiteral("2028"));

        // Shown as "Default" beside a "Default".
        const QString invisible =
            QStringLiteral("Profile names cannot contain invisible formatting characters (U+%1)");
        const QString edges = QStringLiteral("Profile names cannot begin or end with a space");
        QTest::newRow("zero-width space")
            << QStringLiteral("Default\u200B") << invisible.arg(QStringLiteral("200B"));
        // Refused even between letters, unlike the joiner between pictographs, because nothing
        // visible would set this name apart.
        QTest::newRow("zero-width non-joiner")
            << QStringLiteral("Def\u200Cault") << invisible.arg(QStringLiteral("200C"));
        QTest::newRow("zero-width joiner")
            << QStringLiteral("\u200DDefault") << invisible.arg(QStringLiteral("200D"));
        QTest::newRow("word joiner") << QStringLiteral("Default\u2060")
                                     << invisible.arg(QStringLiteral("2060"));
        QTest::newRow("byte order mark")
            << QStringLiteral("Default\uFEFF") << invisible.arg(QStringLiteral("FEFF"));
        QTest::newRow("soft hyphen") << QStringLiteral("Def\u00ADault")
                                     << invisible.arg(QStringLiteral("00AD"));
        QTest::newRow("trailing space") << "Default " << edges;
        QTest::newRow("leading space") << " Default" << edges;
        // Unicode white space counts at the ends, not just the plain blank; the next row has the
        // wide ideographic space in front.
        QTest::newRow("trailing no-break space") << QStringLiteral("Default\u00A0") << edges;
        QTest::newRow("leading ideographic space") << QStringLiteral("\u3000Default") << edges;
        QTest::newRow("space inside") << "Def ault" << QString();
        // Blanks alone report an empty name and not a space at the end, so the test for emptiness
        // looks past white space and comes first.
        QTest::newRow("only blanks") << "   "
                                     << "Profile name cannot be empty";
        // Nothing of this name can be seen. It is reported as empty, although each of its
        // characters would also earn the message about invisible formatting.
        QTest::newRow("only invisible")
            << QStringLiteral("\u200B\u2060\u00AD") << "Profile name cannot be empty";
    }

    void nameRules()
    {
        QFETCH(QString, name);
        QFETCH(QString, problem);
        QCOMPARE(NameRules::problem(name, NameRules::Kind::Profile), problem);

        ProfileManager m;
        const QString first = m.activeProfileId();
        QSignalSpy errors(&m, &ProfileManager::errorOccurred);
        const bool accepted = problem.isEmpty();
        // The same name now goes through four ways in: creating, duplicating, renaming and
        // importing. The errors are expected in that order, so the order of these calls matters to
        // the checks at the end.
        const QString created = m.createProfile(name);
        const QString copy = m.duplicateProfile(first, name);
        const bool renamed = m.renameProfile(first, name);
        const QString path = QDir(appData()).filePath(QStringLiteral("import.json"));
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QJsonDocument(storedProfile(QStringLiteral("x"), name)).toJson());
        }
        const bool imported = m.importProfile(path);
        // This means a name of no characters at all. One of blanks goes on to the checks below and
        // is refused by creating and duplicating as well.
        if (name.isEmpty()) {
            // Empty means the default name to create and duplicate, and
            // makes no profile data to import.
            QVERIFY(!created.isEmpty() && !copy.isEmpty());
            QVERIFY(!renamed && !imported);
            QCOMPARE(errors.first().first().toString(), problem);
            return;
        }
        QCOMPARE(!created.isEmpty(), accepted);
        QCOMPARE(!copy.isEmpty(), accepted);
        QCOMPARE(renamed, accepted);
        QCOMPARE(imported, accepted);
        if (accepted) {
            // The created profile already bears this name, yet renaming stores it unchanged:
            // unlike creating, it does not add a number.
            QCOMPARE(m.profile(first)->name, name);
            QVERIFY(errors.isEmpty());
        } else {
            // None of the four calls may leave a profile behind, and the Default keeps its name.
            QCOMPARE(m.profiles().size(), 1);
            QCOMPARE(m.profile(first)->name, QStringLiteral("Default"));
            QCOMPARE(errors.size(), 4);
            for (int i = 0; i < 3; ++i)
                QCOMPARE(errors.at(i).at(0).toString(), problem);
            // Importing puts its own words in front of the problem, while the three direct calls
            // report it bare.
            QCOMPARE(errors.at(3).at(0).toString(), QStringLiteral("Invalid profile data: ") + problem);
        }
    }
};

VELT_TEST_MAIN(TestProfileManager)
#include "tst_profilemanager.moc"

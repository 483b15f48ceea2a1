// Vehicle profiles and helicopter mode over the API.

#include "support/testmain.h"

#include "api/wsaxishandler.h"
#include "api/wsbuttonhandler.h"
#include "api/wsescpresethandler.h"
#include "api/wshelicopterhandler.h"
#include "api/wsledhandler.h"
#include "api/wsprofilehandler.h"
#include "api/wstelemetryhandler.h"
#include "api/wstransmissionhandler.h"
#include "apijson.h"
#include "apirig.h"
#include "controller/quorvexcontroller.h"
#include "profiles/atomicfile.h"
#include "profiles/profilemanager.h"
#include "support/filesizelimit.h"
#include "support/refusedrequests.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <cerrno>
#include <cmath>
#include <functional>
#include <utility>

using quorvex::JoyAxis;
using quorvex::QuorvexController;
using velt::test::ApiClient;
using velt::test::ApiRig;
using velt::test::containsJson;
using velt::test::ControllerRig;
using velt::test::dataOf;
using velt::test::json;

namespace {

// Bundles the API test rig with the two handlers that most tests here need, profiles and
// helicopter. A test that sends ESC preset, LED, transmission, axis, button or telemetry requests
// has to add that handler itself before the first such request. The tests build their own
// instance, and lifeCycle and others rely on a fresh one holding a single car profile named
// "Default", which is active.
struct ProfileApi {
    ApiRig api;
    ProfileApi()
    {
        api.addHandler<quorvex::WsProfileHandler>();
        api.addHandler<quorvex::WsHelicopterHandler>();
    }
    ApiClient& client() { return api.client(); }
    ControllerRig& rig() { return api.rig(); }
    QuorvexController& c() { return api.controller(); }
    quorvex::ProfileManager& profiles() { return rig().profiles(); }
    // One sensor in the active profile's table: "RQly", not renamed.
    void addSensor()
    {
        // The assignment replaces the whole sensor table, so afterwards "RQly" is its sole entry.
        // The last member stays empty, which is what namesRefused later reads back as an empty
        // label when a rename was refused.
        profiles().activeProfile()->telemetrySensors = {{"RQly", "Link Quality", ""}};
        // The table was written straight into the profile object, behind the controller's back.
        // Saving puts it in the file, so that a snapshot of the folder taken afterwards already
        // contains the sensor, and the reload then brings the controller's own table into line
        // with the profile.
        profiles().saveActiveProfile();
        c().loadTelemetrySensors();
    }
    // Returns the raw bytes of the file belonging to whichever profile is active at the moment of
    // the call, since the path is looked up anew each time. After a switch of profile it therefore
    // reads a different file. Tests compare the bytes before and after a request to show that
    // nothing was written, or parse them to see what a save stored.
    QByteArray activeFile()
    {
        QFile file(profiles().profileFilePath(profiles().activeProfileId()));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
};

// The request with the active profile's id in place of %1, where it has one.
QString withActiveId(const QString& request, const quorvex::ProfileManager& profiles)
{
    // The check for the marker matters because QString::arg prints a warning when the string has
    // no place for its argument, and most requests have none. Every occurrence of %1 is replaced
    // by the one call. Text such as %p is left alone, because arg looks for digits after the
    // percent sign.
    return request.contains(QLatin1String("%1")) ? request.arg(profiles.activeProfileId()) : request;
}

using Edit = std::function<void(quorvex::HelicopterConfig&)>;
using Setup = std::function<bool(ProfileApi&)>;

} // namespace

// QTest::addColumn and QFETCH carry their values through the meta-type system, so these three
// types must be declared to it before a data table can have a column of them. The macro
// specialises a Qt template and has to stand at global scope, which is why these lines come after
// the unnamed namespace is closed rather than beside the aliases.
Q_DECLARE_METATYPE(Edit)
Q_DECLARE_METATYPE(Setup)
Q_DECLARE_METATYPE(quorvex::ButtonMapping)

class TestApiProfiles : public QObject {
    Q_OBJECT

    QTemporaryDir tempFolder;

private Q_SLOTS:
    // Qt Test runs this slot once, before the first test function and its data. If one of the
    // checks fails here, the tests do not run, so they can count on the temporary folder being
    // their own.
    void initTestCase()
    {
        // The import's temporary files land in a folder of this test alone.
        QVERIFY(tempFolder.isValid());
        // On Unix, QDir::tempPath reads TMPDIR at each call, so setting it here redirects code in
        // this process that asks Qt for the temporary folder. The comparison on the next line
        // proves that it took effect. Without it, the later checks that QDir::temp() is empty
        // would look into the shared folder and trip over files of other programs.
        qputenv("TMPDIR", QFile::encodeName(tempFolder.path()));
        QCOMPARE(QDir::tempPath(), tempFolder.path());
    }

    // Takes one set of profiles through creating, activating, renaming, duplicating and deleting.
    // The steps depend on each other: "second" is created inactive, becomes active, is renamed to
    // "Rally", serves as the source of "copy" and is then deleted while active. Moving a step
    // changes which events the following ones should expect. The lists from names() cover what
    // arrived since the last clear(), with pushes ahead of the reply that caused them.
    void lifeCycle()
    {
        ProfileApi t;
        ApiClient& client = t.client();
        const QString first = t.profiles().activeProfileId();
        // Comparing the complete array, not just one entry, pins down the starting state: a new
        // rig has exactly one profile, and the members listed here are all that the list gives for
        // it.
        QCOMPARE(dataOf(client.request("get_profiles")).value("profiles").toArray(),
            QJsonArray({QJsonObject {
                {"id", first}, {"name", "Default"}, {"isActive", true}, {"vehicleType", "rc_car"}}}));
        const QJsonObject active = dataOf(client.request("get_active_profile"));
        QCOMPARE(active.value("id"), QJsonValue(first));
        // Both sides are ISO text in Qt::ISODate, a format without milliseconds. The comparison
        // therefore holds to the second, which is as much as the reply carries.
        QCOMPARE(active.value("createdAt").toString(),
            t.profiles().activeProfile()->createdAt.toString(Qt::ISODate));
        QCOMPARE(active.value("modifiedAt").toString(),
            t.profiles().activeProfile()->modifiedAt.toString(Qt::ISODate));
        // Subscribing comes after the first queries, so from here on the message list can hold
        // these two pushes as well as the replies. The order checks below depend on both events
        // being subscribed.
        client.subscribe({"event_profile_changed", "event_profile_list_changed"});

        // A name taken in other case is made unique; the list change comes first.
        client.clear();
        const QJsonObject created = client.request("action_create_profile", {{"name", "default"}});
        QCOMPARE(client.names(), QStringList({"event_profile_list_changed", "action_create_profile"}));
        const QString second = dataOf(created).value("id").toString();
        // The number is added to the name as it was sent, so its lower case survives: "default"
        // clashes with "Default" and becomes "default (2)", not "Default (2)".
        QCOMPARE(t.profiles().profile(second)->name, QStringLiteral("default (2)"));
        QCOMPARE(t.profiles().activeProfileId(), first); // not made active

        client.clear();
        QCOMPARE(client.request("set_active_profile", {{"id", first}}),
            json(R"({"event":"set_active_profile","success":true})"));
        // The one message counted is the reply itself. Activating the profile that is already
        // active is a success, yet subscribers hear nothing of it.
        QCOMPARE(client.messages.size(), 1); // already active: nothing pushed
        client.clear();
        client.request("set_active_profile", {{"id", second}});
        // The push is the first message, ahead of the reply, and carries the name along with the
        // id, so a client can show the new profile without asking for the list again.
        QCOMPARE(client.messages.first(),
            QJsonObject({{"event", "event_profile_changed"},
                {"data", QJsonObject {{"id", second}, {"name", "default (2)"}}}}));

        client.clear();
        QCOMPARE(
            client.request("action_rename_profile", {{"id", second}, {"name", "Rally"}}).value("success"),
            QJsonValue(true));
        // Two pushes are expected because "second" has been the active profile since the request
        // above: the list shows a new name, and so does the active profile. The message at index
        // 1, checked next, is the second of them and must already carry the new name.
        QCOMPARE(client.names(),
            QStringList({"event_profile_list_changed", "event_profile_changed", "action_rename_profile"}));
        QCOMPARE(client.messages.at(1).value("data").toObject().value("name"), QJsonValue("Rally"));

        // The copy is asked for under the name of its own source. "Rally" is taken by that source,
        // so the result is "Rally (2)", by the same numbering that a create uses.
        const QString copy =
            dataOf(client.request("action_duplicate_profile", {{"sourceId", second}, {"name", "Rally"}}))
                .value("id")
                .toString();
        QCOMPARE(t.profiles().profile(copy)->name, QStringLiteral("Rally (2)"));

        // Deleting the active profile: another becomes active first.
        client.clear();
        QCOMPARE(
            client.request("action_delete_profile", {{"id", second}}).value("success"), QJsonValue(true));
        // The order is the reverse of that for a rename. The active profile changes before the
        // list does, so at no point is a client told of a list that lacks the profile it believes
        // to be active.
        QCOMPARE(client.names(),
            QStringList({"event_profile_changed", "event_profile_list_changed", "action_delete_profile"}));
        // Two profiles remain, "first" and "copy", and the test leaves open which of them takes
        // over. It requires just that the deleted one is no longer active and that its file is
        // gone from the folder.
        QVERIFY(t.profiles().activeProfileId() != second);
        QVERIFY(!QFile::exists(t.profiles().profileFilePath(second)));
        // With "copy" removed as well, "first" is the sole profile left, whichever was active.
        // This is what makes the next delete run into the rule that one profile has to remain.
        client.request("action_delete_profile", {{"id", copy}});
        QCOMPARE(client.request("action_delete_profile", {{"id", first}}),
            json(R"j({"event":"action_delete_profile","success":false,
                     "message":"Failed to delete profile (cannot delete the last profile)"})j"));
    }

    void failures_data()
    {
        // Each row is the request as raw text and the complete message expected in return. Raw
        // text lets a row leave out "data" altogether or carry a value of the wrong kind. A %1 in
        // a request becomes the active profile's id, used where the id must be valid so that the
        // name is the one thing wrong.
        QTest::addColumn<QString>("request");
        QTest::addColumn<QString>("message");

        QTest::newRow("activate without id") << R"({"event":"set_active_profile"})"
                                             << "Missing 'id' parameter";
        // Ids are only looked up, never used as paths.
        QTest::newRow("activate a path")
            << R"({"event":"set_active_profile","data":{"id":"../../etc/passwd"}})"
            << "Profile not found: ../../etc/passwd";
        QTest::newRow("create without name") << R"({"event":"action_create_profile"})"
                                             << "Missing 'name' parameter";
        QTest::newRow("rename without name") << R"({"event":"action_rename_profile","data":{"id":"x"}})"
                                             << "Missing 'id' or 'name' parameter";
        QTest::newRow("rename unknown") << R"({"event":"action_rename_profile","data":{"id":"x","name":"Y"}})"
                                        << "Failed to rename profile: Profile not found: x";
        // When either of two required members is absent the message names both, so the row looks
        // the same from the client's side whether the source or the name was left out.
        QTest::newRow("duplicate without source")
            << R"({"event":"action_duplicate_profile","data":{"name":"Y"}})"
            << "Missing 'sourceId' or 'name' parameter";
        QTest::newRow("duplicate unknown")
            << R"({"event":"action_duplicate_profile","data":{"sourceId":"x","name":"Y"}})"
            << "Failed to duplicate profile: Source profile not found: x";
        QTest::newRow("delete without id") << R"({"event":"action_delete_profile"})"
                                           << "Missing 'id' parameter";
        QTest::newRow("delete a path") << R"({"event":"action_delete_profile","data":{"id":"../config"}})"
                                       << "Failed to delete profile: Profile not found: ../config";
        QTest::newRow("export without id") << R"({"event":"action_export_profile"})"
                                           << "Missing 'id' parameter";
        QTest::newRow("export a path") << R"({"event":"action_export_profile","data":{"id":"../config"}})"
                                       << "Profile not found: ../config";
        QTest::newRow("import without object") << R"({"event":"action_import_profile"})"
                                               << "Missing 'profileJson' object";
        // An empty object passes the check that "profileJson" is an object and fails later, when
        // it is read as a profile. The row above and the one below fail at the earlier check,
        // hence their different messages.
        QTest::newRow("import of nothing") << R"({"event":"action_import_profile","data":{"profileJson":{}}})"
                                           << "Failed to import profile: Invalid profile data";
        QTest::newRow("import of text") << R"({"event":"action_import_profile","data":{"profileJson":"{}"}})"
                                        << "'profileJson' must be an object";

        // Names a list could show as another's, or that would not fit it.
        const QString direction =
            QStringLiteral("Profile names cannot contain control characters or characters "
                           "that change the direction of the text (U+%1)");
        QTest::newRow("create with an override")
            << R"({"event":"action_create_profile","data":{"name":"Default\u202e 2"}})"
            << "Failed to create profile: " + direction.arg(QStringLiteral("202E"));
        QTest::newRow("rename with an isolate")
            << R"({"event":"action_rename_profile","data":{"id":"%1","name":"\u2067Second"}})"
            << "Failed to rename profile: " + direction.arg(QStringLiteral("2067"));
        // The JSON escape for a line break is decoded before the name is checked, so the name
        // really holds the control character U+000A. The source id is the valid one of the active
        // profile, which leaves the name as the reason for the refusal.
        QTest::newRow("duplicate with a line break")
            << R"({"event":"action_duplicate_profile","data":{"sourceId":"%1","name":"A\nB"}})"
            << "Failed to duplicate profile: " + direction.arg(QStringLiteral("000A"));
        // The marker is filled in here with 3000 letters, so no %1 is left when the test later
        // looks for a place to put the profile's id. The message states the limit of 64 and does
        // not echo the long name.
        QTest::newRow("create a long name")
            << QStringLiteral("{\"event\":\"action_create_profile\",\"data\":{\"name\":\"%1\"}}")
                   .arg(QString(3000, QLatin1Char('n')))
            << "Failed to create profile: Profile names can have at most 64 characters";
        // An import puts two prefixes in front of the rule's text, its own and "Invalid profile
        // data", because the name is checked as part of reading the profile object. The helicopter
        // row below has no prefix at all.
        QTest::newRow("import with a mark")
            << R"({"event":"action_import_profile","data":{"profileJson":{"id":"a","name":"Car\u200f"}}})"
            << "Failed to import profile: Invalid profile data: " + direction.arg(QStringLiteral("200F"));
        QTest::newRow("helicopter profile with a control")
            << R"({"event":"action_save_helicopter_profile","data":{"name":"Heli\u0007"}})"
            << direction.arg(QStringLiteral("0007"));
    }

    // Sends one bad request to a rig with two profiles and checks that the exact message comes
    // back and that the folder lists the same file names as before. Here the names alone are
    // compared, which catches a profile made or deleted by mistake; malformedRequestsChangeNothing
    // compares the contents too.
    void failures()
    {
        QFETCH(QString, request);
        QFETCH(QString, message);
        ProfileApi t;
        t.profiles().createProfile(QStringLiteral("Second")); // so that a delete could happen
        const QStringList files = QDir(t.profiles().folderPath()).entryList(QDir::Files);
        const QJsonObject reply = t.client().sendText(withActiveId(request, t.profiles()));
        QCOMPARE(reply.value("success"), QJsonValue(false));
        QCOMPARE(reply.value("message").toString(), message);
        QCOMPARE(QDir(t.profiles().folderPath()).entryList(QDir::Files), files);
        // An import goes through a temporary file, and a failed one must remove it again. Hidden
        // files are listed as well, since a leftover could have a name starting with a dot.
        QCOMPARE(QDir::temp().entryList(QDir::Files | QDir::Hidden), QStringList());
    }

    // A member of the wrong type, or one a request needs that is missing, is
    // refused with its name, idle and with a car driving: no profile or
    // preset file changes, nothing is pushed and the car drives on with the
    // same frames. %1: the active profile's id; %p: a preset's id.
    void malformedRequestsChangeNothing_data()
    {
        // The test fetches the columns "request", "message" and "driving", so the helper has to
        // supply all three from these rows. Numbers for a preset are refused on either side of 0
        // to 2047, as 4000 and -4 show, and so are a fraction and a number sent as text. Null is a
        // wrong type too and does not count as a member left out: the update with a null neutral
        // is refused rather than ignored.
        velt::test::addRefusedMessages("driving", "car driving",
            {
                {"activate, id a number", R"({"event":"set_active_profile","data":{"id":5}})",
                    "'id' must be a string"},
                {"activate, id null", R"({"event":"set_active_profile","data":{"id":null}})",
                    "'id' must be a string"},
                {"create, name a number", R"({"event":"action_create_profile","data":{"name":7}})",
                    "'name' must be a string"},
                {"rename, name a list",
                    R"({"event":"action_rename_profile","data":{"id":"%1","name":["Rally"]}})",
                    "'name' must be a string"},
                {"rename, id an object",
                    R"({"event":"action_rename_profile","data":{"id":{"id":"%1"},"name":"Rally"}})",
                    "'id' must be a string"},
                {"duplicate, source true",
                    R"({"event":"action_duplicate_profile","data":{"sourceId":true,"name":"Copy"}})",
                    "'sourceId' must be a string"},
                {"delete, id a number", R"({"event":"action_delete_profile","data":{"id":1}})",
                    "'id' must be a string"},
                {"export, id a list", R"({"event":"action_export_profile","data":{"id":["%1"]}})",
                    "'id' must be a string"},
                {"import, profile as text",
                    R"({"event":"action_import_profile","data":{"profileJson":"{}"}})",
                    "'profileJson' must be an object"},
                {"import, profile null", R"({"event":"action_import_profile","data":{"profileJson":null}})",
                    "'profileJson' must be an object"},
                {"preset, name a number", R"({"event":"action_create_esc_preset","data":{"name":5}})",
                    "'name' must be a string"},
                {"preset, neutral as text",
                    R"({"event":"action_create_esc_preset","data":{"name":"Fast","neutral":"992"}})",
                    "'neutral' must be a whole number from 0 to 2047"},
                {"preset, neutral a fraction",
                    R"({"event":"action_create_esc_preset","data":{"name":"Fast","neutral":992.5}})",
                    "'neutral' must be a whole number from 0 to 2047"},
                {"preset, full forward beyond the channel",
                    R"({"event":"action_create_esc_preset","data":{"name":"Fast","fullForward":4000}})",
                    "'fullForward' must be a whole number from 0 to 2047"},
                {"preset, full reverse below the channel",
                    R"({"event":"action_create_esc_preset","data":{"name":"Fast","fullReverse":-4}})",
                    "'fullReverse' must be a whole number from 0 to 2047"},
                {"preset update, full reverse as text",
                    R"({"event":"action_update_esc_preset","data":{"id":"%p","neutral":1000,"fullReverse":"9"}})",
                    "'fullReverse' must be a whole number from 0 to 2047"},
                {"preset update, full forward beyond the channel",
                    R"({"event":"action_update_esc_preset","data":{"id":"%p","fullForward":4000}})",
                    "'fullForward' must be a whole number from 0 to 2047"},
                {"preset update, neutral null",
                    R"({"event":"action_update_esc_preset","data":{"id":"%p","neutral":null}})",
                    "'neutral' must be a whole number from 0 to 2047"},
                {"preset update, id a number", R"({"event":"action_update_esc_preset","data":{"id":3}})",
                    "'id' must be a string"},
                {"preset rename, name false",
                    R"({"event":"action_rename_esc_preset","data":{"id":"%p","name":false}})",
                    "'name' must be a string"},
                {"preset delete, id null", R"({"event":"action_delete_esc_preset","data":{"id":null}})",
                    "'id' must be a string"},
            });
    }

    // Connects the transmitter, wheel and pedals for both kinds of row, so that being started is
    // the one difference between idle and driving. It then records the files, the running state
    // and the frame count, sends the bad request twice and compares all of them afterwards.
    void malformedRequestsChangeNothing()
    {
        QFETCH(QString, request);
        QFETCH(QString, message);
        QFETCH(bool, driving);

        ProfileApi t;
        t.api.addHandler<quorvex::WsEscPresetHandler>();
        quorvex::ProfileManager& profiles = t.profiles();
        profiles.createProfile(QStringLiteral("Second"));
        // The three numbers are neutral, full forward and full reverse, in that order. They are
        // compared in the same order at the end, to show that a refused update has not changed the
        // preset partway, for instance by taking a valid neutral sent beside a bad full reverse.
        const QString preset = profiles.createEscPreset(QStringLiteral("Crawler"), 1000, 1700, 300);
        QVERIFY(!preset.isEmpty());
        velt::test::TransmitterSimulator& tx = t.rig().transmitter();
        const int wheel = t.rig().devices().plugWheel();
        const int pedals = t.rig().devices().plugPedals();
        QVERIFY(t.rig().connectTransmitter());
        QVERIFY(t.c().connectWheelBase(t.rig().deviceIndex(wheel)));
        QVERIFY(t.c().connectPedals(t.rig().deviceIndex(pedals)));
        std::array<int, 16> channels {};
        if (driving) {
            // Waiting for two input updates before the start lets the wheel and pedals be read
            // first. The frames sent afterwards then come from settled inputs, which the
            // comparison of channels at the end needs.
            QSignalSpy monitor(&t.c(), &QuorvexController::inputChanged);
            QVERIFY(QTest::qWaitFor([&] { return monitor.count() >= 2; }, 10000));
            t.c().start();
            QVERIFY(t.c().isRunning());
            // A few frames have to go out before one is kept as the reference. The channels of the
            // last of them stand for how the car was being driven before the bad request arrived.
            QVERIFY(QTest::qWaitFor([&] { return tx.rcFrames().size() >= 5; }, 10000));
            channels = tx.rcFrames().last().channels;
        }
        // The profile's id goes in first, then the preset's. The two markers do not disturb each
        // other, because QString::arg takes %1 as its place and passes over %p, which a plain text
        // replacement then fills.
        request = withActiveId(request, profiles);
        request.replace(QStringLiteral("%p"), preset);
        // Reads the whole profile folder into a map from file name to contents. Comparing two such
        // maps shows an added, a removed and a changed file alike, which covers profiles, presets
        // and the record of the active profile in one check.
        const auto files = [&] {
            QMap<QString, QByteArray> contents;
            const QDir folder(profiles.folderPath());
            for (const QString& name : folder.entryList(QDir::Files)) {
                QFile file(folder.filePath(name));
                contents.insert(name, file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray());
            }
            return contents;
        };
        const QMap<QString, QByteArray> before = files();
        ApiClient& client = t.client();
        client.subscribe(
            {"event_profile_changed", "event_profile_list_changed", "event_esc_presets_changed"});
        // Whatever the subscription itself brought is dropped here, so that the count at the end
        // covers the two attempts and nothing else.
        client.clear();
        QSignalSpy running(&t.c(), &QuorvexController::runningChanged);
        // Taken just before the requests. The check at the end asks for 20 frames beyond this
        // number, so it cannot be met by frames that were already out.
        const qsizetype frames = tx.rcFrames().size();

        // Twice, as a client that got no answer asks again.
        for (int attempt = 0; attempt < 2; ++attempt) {
            const QJsonObject reply = client.sendText(request);
            QCOMPARE(reply.value("success"), QJsonValue(false));
            QCOMPARE(reply.value("message").toString(), message);
        }

        // One reply for each of the two attempts makes two messages. A third would be a push,
        // meaning that the refused request had told subscribers of a change.
        QCOMPARE(client.messages.size(), 2); // the replies alone
        QCOMPARE(files(), before);
        QCOMPARE(profiles.profiles().size(), 2);
        const quorvex::EscPreset* kept = profiles.findEscPreset(preset);
        QVERIFY(kept);
        QCOMPARE(
            QList<int>({kept->neutral, kept->fullForward, kept->fullReverse}), QList<int>({1000, 1700, 300}));
        // An empty spy says more than the state check on the next line: the controller has not
        // been stopped and started again in between, which would leave isRunning() with the same
        // answer.
        QVERIFY(running.isEmpty());
        QCOMPARE(t.c().isRunning(), driving);
        if (driving) {
            // Twenty more frames show that transmission goes on after the refusals, and the equal
            // channels show that it goes on with the same values as before.
            QVERIFY(QTest::qWaitFor([&] { return tx.rcFrames().size() >= frames + 20; }, 10000));
            QVERIFY(tx.rcFrames().last().channels == channels);
        }
        QCOMPARE(QDir::temp().entryList(QDir::Files | QDir::Hidden), QStringList());
    }

    // Over a disk that refuses writes, every request that stores answers
    // the failure with what was not saved and why, and the files stay as
    // they were. The window learns of it from the store (saveFailed).
    void savesThatFail_data()
    {
        QTest::addColumn<QString>("request");
        QTest::addColumn<QString>("message");
        // The tests make writes fail by limiting the file size to 0, which the system reports as
        // EFBIG. The text in brackets is built from that error code rather than written out, so
        // the rows match on a system that words or translates it differently.
        const QString full = QStringLiteral(" (%1)").arg(qt_error_string(EFBIG));

        QTest::newRow("create") << R"({"event":"action_create_profile","data":{"name":"Second"}})"
                                << "Failed to create profile: Failed to save profile: Second" + full;
        QTest::newRow("rename") << R"({"event":"action_rename_profile","data":{"id":"%1","name":"Rally"}})"
                                << "Failed to rename profile: Failed to save profile: Rally" + full;
        QTest::newRow("duplicate")
            << R"({"event":"action_duplicate_profile","data":{"sourceId":"%1","name":"Copy"}})"
            << "Failed to duplicate profile: Failed to save profile: Copy" + full;
        // The import is stopped one step earlier than the other rows: its temporary file cannot be
        // written, so no profile is reached and the message has neither a profile's name nor the
        // system's reason. The test makes an exception for this row when it looks at saveFailed.
        QTest::newRow("import")
            << R"({"event":"action_import_profile","data":{"profileJson":{"id":"a","name":"B"}}})"
            << "Failed to create temporary file";
        QTest::newRow("LED brightness") << R"({"event":"set_led_brightness","data":{"brightness":40}})"
                                        << "Failed to save profile: Default" + full;
        QTest::newRow("auto start") << R"({"event":"set_auto_start","data":{"enabled":true}})"
                                    << "Failed to save profile: Default" + full;
        QTest::newRow("ESC mode") << R"({"event":"set_esc_mode","data":{"mode":"custom","neutral":1000}})"
                                  << "Failed to save profile: Default" + full;
        QTest::newRow("ESC preset") << R"({"event":"action_create_esc_preset","data":{"name":"Fast"}})"
                                    << "Failed to create ESC preset: Failed to save ESC presets" + full;
        // The helicopter profile is not made, and the car's keeps its name.
        QTest::newRow("helicopter profile")
            << R"({"event":"action_save_helicopter_profile","data":{"name":"Heli"}})"
            << "Failed to save profile: Heli" + full;
        // Selecting the helicopter for the first time has to create its profile, so the message
        // names "RC Helicopter", the profile that could not be stored, and not the active
        // "Default".
        QTest::newRow("select the helicopter") << R"({"event":"action_select_helicopter"})"
                                               << "Failed to save profile: RC Helicopter" + full;
        // These four requests all change the active profile and so share one message. The two that
        // name "RQly" need that sensor to exist, which the test sees to with addSensor().
        const std::pair<const char*, const char*> activeProfileChanges[] = {
            {"button mappings",
                R"({"event":"set_button_mappings","data":{"mappings":[{"buttonIndex":3,"channel":4}]}})"},
            {"rename a sensor",
                R"({"event":"action_telemetry_sensor_rename","data":{"id":"RQly","name":"Link"}})"},
            {"delete a sensor", R"({"event":"action_telemetry_sensor_delete","data":{"id":"RQly"}})"},
            {"clear the sensors", R"({"event":"action_telemetry_sensors_clear"})"}};
        for (const auto& [row, request] : activeProfileChanges)
            QTest::newRow(row) << QString::fromLatin1(request) << "Failed to save profile: Default" + full;
    }

    // Fills the folder with a preset and a sensor, records every file, sends the request while no
    // file can grow and records the folder again. Both the files and the state in memory have to
    // be as they were, because a change kept in memory alone would vanish at the next start.
    void savesThatFail()
    {
        QFETCH(QString, request);
        QFETCH(QString, message);
        ProfileApi t;
        t.api.addHandler<quorvex::WsLedHandler>();
        t.api.addHandler<quorvex::WsTransmissionHandler>();
        t.api.addHandler<quorvex::WsAxisHandler>();
        t.api.addHandler<quorvex::WsEscPresetHandler>();
        t.api.addHandler<quorvex::WsButtonHandler>();
        t.api.addHandler<quorvex::WsTelemetryHandler>();
        // This preset makes sure that esc_presets.json exists before the limit is set, as checked
        // below. A failed preset save then has earlier contents that it could damage, not just a
        // missing file.
        t.profiles().createEscPreset(QStringLiteral("Kept"), 992, 1811, 172);
        t.addSensor();
        const QDir folder(t.profiles().folderPath());
        QMap<QString, QByteArray> before;
        // Hidden files are included so that a partly written file left behind in the folder would
        // appear in one map and not in the other.
        for (const QString& name : folder.entryList(QDir::Files | QDir::Hidden)) {
            QFile file(folder.filePath(name));
            QVERIFY(file.open(QIODevice::ReadOnly));
            before.insert(name, file.readAll());
        }
        QVERIFY(before.contains(QStringLiteral("esc_presets.json")));
        QSignalSpy saveFailed(&t.profiles(), &quorvex::ProfileManager::saveFailed);

        QJsonObject reply;
        {
            // The limit holds for the lifetime of this object, and the braces keep that to the one
            // request. The reply is declared outside so that it outlives the block, and the
            // checks, the test log and the clean-up run with writing possible again.
            const velt::test::FileSizeLimit disk {0};
            reply = t.client().sendText(withActiveId(request, t.profiles()));
        }
        QCOMPARE(reply.value("success"), QJsonValue(false));
        QCOMPARE(reply.value("message").toString(), message);
        QMap<QString, QByteArray> after;
        for (const QString& name : folder.entryList(QDir::Files | QDir::Hidden)) {
            QFile file(folder.filePath(name));
            QVERIFY(file.open(QIODevice::ReadOnly));
            after.insert(name, file.readAll());
        }
        QCOMPARE(after, before);
        QCOMPARE(QDir::temp().entryList(QDir::Files | QDir::Hidden), QStringList());
        // The store emits saveFailed when one of its own saves is refused. The import that cannot
        // create its temporary file does not get that far, so no signal is asked for there.
        if (!message.startsWith(QLatin1String("Failed to create temporary")))
            QVERIFY(!saveFailed.isEmpty());
        // The files were compared above; these lines look at memory. The name is still "Default"
        // after a failed rename, no second profile is left from a failed create, duplicate, import
        // or helicopter selection, and the preset list still holds just "Kept".
        QCOMPARE(t.profiles().activeProfileName(), QStringLiteral("Default"));
        QCOMPARE(t.profiles().profiles().size(), 1);
        QCOMPARE(t.profiles().escPresets().size(), 1);
    }

    // Switching profiles when which one is active cannot be saved: the reply
    // says so and nothing switches, so a restart comes back to the same one.
    void switchThatCannotBeSaved()
    {
        ProfileApi t;
        const QString first = t.profiles().activeProfileId();
        // The second profile is created while files can still be written, so the one thing that
        // fails later is recording which profile is active.
        const QString second = t.profiles().createProfile(QStringLiteral("Truck"));
        t.client().subscribe({"event_profile_changed"});
        t.client().clear();
        QJsonObject reply;
        {
            const velt::test::FileSizeLimit disk {0};
            reply = t.client().request("set_active_profile", {{"id", second}});
        }
        QCOMPARE(reply,
            QJsonObject({{"event", "set_active_profile"}, {"success", false},
                {"message", "Failed to save which profile is active (" + qt_error_string(EFBIG) + ")"}}));
        // The reply is the sole message: subscribers must not be told of a switch that was then
        // given up.
        QCOMPARE(t.client().names(), QStringList {"set_active_profile"});
        QCOMPARE(t.profiles().activeProfileId(), first);
        // A new manager knows nothing but what is on disk, so it takes the part of the program
        // after a restart. Asking the running one alone would not show whether the file and memory
        // agree.
        const quorvex::ProfileManager restarted;
        QCOMPARE(restarted.activeProfileId(), first);
    }

    // The helicopter profile's last save refused, the disk having filled
    // after the writes before it: the reply says so rather than success.
    void helicopterProfileWhoseLastSaveFails()
    {
        // Saving under a name takes several writes, and this test fails exactly the last. A dry
        // run counts the syncs, and a second run on a fresh rig fails the one with that number. If
        // the dry run counts 3, for example, syncs 1 and 2 of the second run succeed and the third
        // reports a full disk.
        const QString request = R"({"event":"action_save_helicopter_profile","data":{"name":"Heli"}})";
        int syncs = 0;
        {
            ProfileApi dryRun;
            // The hook replaces the sync of an atomic write; 0 stands for success and another
            // value is taken as the error code. It is installed after the rig is built, here and
            // in the second run, so that files written while setting up are counted in neither.
            quorvex::AtomicFile::setSyncForTesting([&syncs](int) {
                ++syncs;
                return 0;
            });
            const QJsonObject reply = dryRun.client().sendText(request);
            // The hook is removed before the first comparison, not after it. QCOMPARE returns from
            // the function when it fails, and a hook left installed would refer to local variables
            // that no longer exist.
            quorvex::AtomicFile::setSyncForTesting({});
            QCOMPARE(reply.value("success"), QJsonValue(true));
        }
        // With a single sync the last would also be the first, and the case meant here, earlier
        // writes done and the final one refused, would not arise.
        QVERIFY(syncs >= 2);
        ProfileApi t;
        int seen = 0;
        quorvex::AtomicFile::setSyncForTesting([&](int) { return ++seen == syncs ? ENOSPC : 0; });
        const QJsonObject reply = t.client().sendText(request);
        quorvex::AtomicFile::setSyncForTesting({});
        // Equal counts show that the second run took the same path as the dry run and that no
        // write was synced after the refused one.
        QCOMPARE(seen, syncs);
        QCOMPARE(reply,
            QJsonObject({{"event", "action_save_helicopter_profile"}, {"success", false},
                {"message", "Failed to save profile: Heli (" + qt_error_string(ENOSPC) + ")"}}));
    }

    // Names that would show as blank or as another name, or break a row,
    // are refused for every kind of name a client gives, with the rule's
    // reason, and change nothing. A sensor's name is trimmed first, as it
    // always was.
    void namesRefused_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("problem"); // empty: accepted

        // These templates have two places: %1 for the kind of name, filled in at the end of the
        // function, and %2 for the code point, filled in row by row.
        const QString invisible =
            QStringLiteral("%1 names cannot contain invisible formatting characters (U+%2)");
        const QString control = QStringLiteral("%1 names cannot contain control characters or characters "
                                               "that change the direction of the text (U+%2)");
        const QString edges = QStringLiteral("%1 names cannot begin or end with a space");
        const QString empty = QStringLiteral("%1 name cannot be empty");
        // One name with the message it should give for any kind. An empty problem means that the
        // name is accepted. The flag trimmedAway marks names whose fault is white space at the
        // ends, which a sensor's name loses before it is checked.
        struct Row {
            const char* label;
            QString name;
            QString problem; // %1: the kind's noun
            bool trimmedAway; // white space a sensor's name loses
        };
        // Passing the text "%1" as the first argument keeps that place open for the noun, while
        // the second argument fills in the code point. It works because the form of arg with
        // several strings replaces all places in one pass; two calls in a row would put the code
        // point where the noun belongs. A name made up of invisible characters alone is reported
        // as empty, not as containing them.
        const QList<Row> rows {
            {"accented and other scripts", QStringLiteral("Rallye \u00e9\u4e2d"), QString(), false},
            {"zero-width space", QStringLiteral("Default\u200B"),
                invisible.arg(QStringLiteral("%1"), QStringLiteral("200B")), false},
            {"zero-width joiner", QStringLiteral("De\u200Dfault"),
                invisible.arg(QStringLiteral("%1"), QStringLiteral("200D")), false},
            {"word joiner", QStringLiteral("\u2060Default"),
                invisible.arg(QStringLiteral("%1"), QStringLiteral("2060")), false},
            {"byte order mark", QStringLiteral("Default\uFEFF"),
                invisible.arg(QStringLiteral("%1"), QStringLiteral("FEFF")), false},
            {"soft hyphen", QStringLiteral("Def\u00ADault"),
                invisible.arg(QStringLiteral("%1"), QStringLiteral("00AD")), false},
            {"only invisible", QStringLiteral("\u200B\u2060"), empty, false},
            {"trailing space", QStringLiteral("Default "), edges, true},
            {"leading space", QStringLiteral(" Default"), edges, true},
            {"trailing no-break space", QStringLiteral("Default\u00A0"), edges, true},
            {"only spaces", QStringLiteral("   "), empty, true},
            {"right-to-left override", QStringLiteral("Car\u202Eeurt"),
                control.arg(QStringLiteral("%1"), QStringLiteral("202E")), false},
            {"NUL", QStringLiteral("A") + QChar(0) + QStringLiteral("B"),
                control.arg(QStringLiteral("%1"), QStringLiteral("0000")), false},
            {"new line", QStringLiteral("A\nB"), control.arg(QStringLiteral("%1"), QStringLiteral("000A")),
                false},
            {"3000 characters", QString(3000, QLatin1Char('n')),
                QStringLiteral("%1 names can have at most 64 characters"), false},
        };
        const std::pair<const char*, const char*> kinds[] = {
            {"profile", "Profile"}, {"preset", "Preset"}, {"sensor", "Sensor"}};
        // Crosses the kinds with the names. "Default " with a space at its end shows the
        // difference between them: as a profile it expects "Profile names cannot begin or end with
        // a space", as a sensor it expects no problem. A name of nothing but spaces is accepted
        // for a sensor as well, where being empty after the trim is no error.
        for (const auto& [kind, noun] : kinds) {
            for (const Row& row : rows) {
                const bool accepted =
                    row.problem.isEmpty() || (QLatin1String(kind) == "sensor" && row.trimmedAway);
                QTest::addRow("%s, %s", kind, row.label) << QString::fromLatin1(
                    kind) << row.name << (accepted ? QString() : row.problem.arg(QLatin1String(noun)));
            }
        }
    }

    // Gives the same name by each way its kind has of setting one: create and rename for a profile
    // or a preset, rename alone for a sensor. For a refused name it then checks that the objects
    // set up beforehand are untouched.
    void namesRefused()
    {
        QFETCH(QString, kind);
        QFETCH(QString, name);
        QFETCH(QString, problem);
        ProfileApi t;
        t.api.addHandler<quorvex::WsEscPresetHandler>();
        t.api.addHandler<quorvex::WsTelemetryHandler>();
        const QString preset = t.profiles().createEscPreset(QStringLiteral("Kept"), 992, 1811, 172);
        t.addSensor();
        const QString active = t.profiles().activeProfileId();
        ApiClient& client = t.client();
        // Each request, and the prefix of its failure's message.
        QList<std::pair<QJsonObject, QString>> replies;
        // The create runs before the rename, so for an accepted name the rename asks for one that
        // the new profile has just taken. It is expected to succeed all the same and without a
        // message.
        if (kind == QLatin1String("profile")) {
            replies.append(
                {client.request("action_create_profile", {{"name", name}}), "Failed to create profile: "});
            replies.append({client.request("action_rename_profile", {{"id", active}, {"name", name}}),
                "Failed to rename profile: "});
        } else if (kind == QLatin1String("preset")) {
            replies.append({client.request("action_create_esc_preset", {{"name", name}}),
                "Failed to create ESC preset: "});
            replies.append(
                {client.request("action_rename_esc_preset", {{"id", preset}, {"name", name}}), ""});
        } else {
            // Renaming a preset or a sensor passes on the rule's text as it is, hence the empty
            // prefix, while the requests above put what failed in front of it.
            replies.append(
                {client.request("action_telemetry_sensor_rename", {{"id", "RQly"}, {"name", name}}), ""});
        }
        for (const auto& [reply, prefix] : replies) {
            QCOMPARE(reply.value("success"), QJsonValue(problem.isEmpty()));
            QCOMPARE(reply.value("message").toString(), problem.isEmpty() ? QString() : prefix + problem);
        }
        // An accepted name has changed the profile, preset or sensor, so the checks below, which
        // expect the original state, apply to refusals alone.
        if (problem.isEmpty())
            return;
        QCOMPARE(t.profiles().profiles().size(), 1);
        QCOMPARE(t.profiles().activeProfileName(), QStringLiteral("Default"));
        QCOMPARE(t.profiles().escPresets().size(), 1);
        QCOMPARE(t.profiles().escPresets().first().name, QStringLiteral("Kept"));
        QCOMPARE(t.c().telemetrySensor("RQly").label, QString());
    }

    // A name already taken at the limit's 64 characters gets its number in
    // place of its end, not beyond the limit, however the copy is made.
    void takenLongName_data()
    {
        QTest::addColumn<QString>("request");
        const QString name(64, QLatin1Char('n'));
        QTest::newRow("create")
            << QStringLiteral(R"({"event":"action_create_profile","data":{"name":"%1"}})").arg(name);
        // The text "%1" is handed in as the first argument so that the place for the source's id
        // is still there afterwards, for withActiveId to fill in when the test runs. Only the name
        // is settled here.
        QTest::newRow("duplicate") << QStringLiteral(
            R"({"event":"action_duplicate_profile","data":{"sourceId":"%1","name":"%2"}})")
                                          .arg(QStringLiteral("%1"), name);
        QTest::newRow("import") << QStringLiteral(
            R"({"event":"action_import_profile","data":{"profileJson":{"id":"a","name":"%1"}}})")
                                       .arg(name);
    }

    void takenLongName()
    {
        QFETCH(QString, request);
        ProfileApi t;
        const QString name(64, QLatin1Char('n'));
        // The active profile takes the 64-letter name first, so each of the requests asks for a
        // name that is already in use and exactly at the limit.
        QVERIFY(t.profiles().renameProfile(t.profiles().activeProfileId(), name));
        const QJsonObject reply = t.client().sendText(withActiveId(request, t.profiles()));
        QCOMPARE(reply.value("success"), QJsonValue(true));
        const QString copy = dataOf(reply).value("id").toString();
        // The suffix " (2)" is 4 characters long, so 60 of the 64 letters remain: 60 + 4 = 64.
        // Adding the number to the full name would give 68 and break the limit that the same API
        // enforces on names from clients.
        QCOMPARE(t.profiles().profile(copy)->name, QString(60, QLatin1Char('n')) + QStringLiteral(" (2)"));
    }

    // Export then import: a copy under a new id and a unique name; the id in
    // the object, hostile or not, is never a file name.
    void exportImport()
    {
        ProfileApi t;
        const QString id = t.profiles().activeProfileId();
        QJsonObject exported =
            dataOf(t.client().request("action_export_profile", {{"id", id}})).value("profileJson").toObject();
        QCOMPARE(exported.value("id"), QJsonValue(id));
        QCOMPARE(exported.value("name"), QJsonValue("Default"));

        // The object goes back in exactly as it came out, with the id and name of a profile that
        // still exists. Both have to be replaced for the import to leave the original alone.
        const QJsonObject imported = t.client().request("action_import_profile", {{"profileJson", exported}});
        const QString copy = dataOf(imported).value("id").toString();
        QVERIFY(!copy.isEmpty() && copy != id);
        QCOMPARE(t.profiles().profile(copy)->name, QStringLiteral("Default (2)"));
        QVERIFY(QFile::exists(t.profiles().profileFilePath(copy)));

        // The same object now carries a path in place of its id. The name is changed as well, so
        // that it is free and no number gets added to it.
        exported.insert("id", "../../../outside");
        exported.insert("name", "Hostile");
        const QString third = dataOf(t.client().request("action_import_profile", {{"profileJson", exported}}))
                                  .value("id")
                                  .toString();
        // An id that parses as a UUID was made here and not taken from the object. The next line
        // looks at the place the given id would have led to had it been joined to the profile
        // folder.
        QVERIFY(!QUuid::fromString(third).isNull());
        QVERIFY(!QFile::exists(t.profiles().folderPath() + "/../../../outside.json"));
        QCOMPARE(QDir(t.profiles().folderPath()).entryList({"*.json"}).size(),
            4); // three profiles and config.json
        QCOMPARE(QDir::temp().entryList(QDir::Files | QDir::Hidden), QStringList());
    }

    void vehicleType()
    {
        ProfileApi t;
        ApiClient& client = t.client();
        QCOMPARE(dataOf(client.request("get_vehicle_type")), QJsonObject({{"vehicleType", "rc_car"}}));
        // Asking for a car while one is active succeeds without making another profile, as the
        // count on the next line shows.
        QCOMPARE(client.request("action_select_car").value("success"), QJsonValue(true));
        QCOMPARE(t.profiles().profiles().size(), 1);
        // No helicopter profile exists yet, so selecting the helicopter creates one under its
        // standard name and makes it active. Selecting the car afterwards goes back to the
        // existing "Default".
        client.request("action_select_helicopter");
        QCOMPARE(dataOf(client.request("get_vehicle_type")), QJsonObject({{"vehicleType", "rc_helicopter"}}));
        QCOMPARE(t.profiles().activeProfileName(), QStringLiteral("RC Helicopter"));
        client.request("action_select_car");
        QCOMPARE(t.profiles().activeProfileName(), QStringLiteral("Default"));
    }

    // Goes through connecting and disconnecting by role. Refusals are compared as complete
    // replies, and the joystick connected in the middle has to survive the refused disconnects
    // that follow.
    void devices()
    {
        ProfileApi t;
        ApiClient& client = t.client();
        const int stick = t.rig().devices().plugJoystick();
        client.subscribe({"event_helicopter_device_changed"});
        QCOMPARE(client.request("action_connect_helicopter_device", {{"role", "wing"}, {"index", 0}}),
            json(
                R"({"event":"action_connect_helicopter_device","success":false,"message":"Unknown role: wing"})"));
        // The role is as unknown as in the request before, but here the index is missing, and the
        // reply speaks of the index. It is therefore checked ahead of the role.
        QCOMPARE(client.request("action_connect_helicopter_device", {{"role", "wing"}}),
            json(
                R"({"event":"action_connect_helicopter_device","success":false,"message":"Missing or invalid 'index'"})"));
        // One device is plugged in, so index 5 points at nothing. The request itself is well
        // formed, which makes this a failure to connect and not a complaint about a parameter.
        QCOMPARE(client.request("action_connect_helicopter_device", {{"role", "throttle"}, {"index", 5}}),
            json(
                R"({"event":"action_connect_helicopter_device","success":false,"message":"Failed to connect throttle"})"));
        client.clear();
        // The reply and the push name the device.
        QCOMPARE(client.request("action_connect_helicopter_device",
                     {{"role", "joystick"}, {"index", t.rig().deviceIndex(stick)}}),
            json(R"({"event":"action_connect_helicopter_device","success":true,
                "data":{"device":{"name":"Virtual Joystick","productName":"Virtual Joystick"}}})"));
        QCOMPARE(client.pushes("event_helicopter_device_changed"),
            QList<QJsonObject>({json(R"({"event":"event_helicopter_device_changed",
                "data":{"role":"joystick","connected":true,"name":"Virtual Joystick"}})")}));
        const QJsonObject devices = dataOf(client.request("get_helicopter_devices"));
        QCOMPARE(devices.value("devices").toArray().first().toObject(),
            QJsonObject({{"index", 0}, {"name", "Virtual Joystick"}, {"productName", "Virtual Joystick"},
                {"numAxes", 8}}));
        // Roles without a device are listed with an empty name, not left out, so a client finds
        // all three members whatever is connected.
        QCOMPARE(devices.value("assigned").toObject(),
            QJsonObject({{"joystick", "Virtual Joystick"}, {"throttle", ""}, {"pedals", ""}}));

        // A role it does not know disconnects nothing, and says so.
        QCOMPARE(client.request("action_disconnect_helicopter_device", {{"role", "wing"}}),
            json(
                R"({"event":"action_disconnect_helicopter_device","success":false,"message":"Unknown role: wing"})"));
        QCOMPARE(client.request("action_disconnect_helicopter_device"),
            json(
                R"({"event":"action_disconnect_helicopter_device","success":false,"message":"Missing 'role' parameter"})"));
        // Both refused disconnects lie behind, and the joystick is still there. This also gives
        // the check after the real disconnect its meaning.
        QVERIFY(t.c().isHeliJoystickConnected());
        client.request("action_disconnect_helicopter_device", {{"role", "joystick"}});
        QVERIFY(!t.c().isHeliJoystickConnected());
        // The push for a disconnect has no name, unlike the one for the connection above.
        // Comparing the whole object makes sure that none is sent.
        QCOMPARE(client.pushes("event_helicopter_device_changed").last().value("data").toObject(),
            QJsonObject({{"role", "joystick"}, {"connected", false}}));
    }

    // What "set_helicopter_config" takes: keys on their own, also inside
    // the records; the file is written only by a save. (A member of another
    // type is refused: tst_heliframe's malformedRequests.)
    void config_data()
    {
        // "request" is the data of set_helicopter_config. "expected" is a part that the settings
        // must contain, not all of them, and in several rows it lists neighbours of the changed
        // member to show that they kept their defaults.
        QTest::addColumn<QString>("request");
        QTest::addColumn<QString>("expected");

        QTest::newRow("calibration: one member")
            << R"({"calibration":{"roll":{"expo":0.3}}})"
            << R"({"calibration":{"roll":{"expo":0.3,"name":"Roll","deadzone":0},"pitch":{"name":"Pitch"}}})";
        // By default roll is on 0 and rudder on 3. Taken one after the other, either change would
        // put two controls on one channel for a moment, so the request can only succeed if the
        // channels are judged as they stand after all its members are applied.
        QTest::newRow("roll and rudder swap channels")
            << R"({"channels":{"roll":3,"rudder":0}})"
            << R"({"channels":{"roll":3,"pitch":1,"throttle":2,"rudder":0}})";
        // Channels are counted from 0 in requests, so 15 is CH16 and 14 is CH15. The throttle
        // curve is switched on because the motor's channel counts as in use only then.
        QTest::newRow("the motor and the arm switch on the last channels they are offered")
            << R"({"fly":{"throttleCurve":{"enabled":true},"motorChannel":15,"arm":{"enabled":true,"channel":14}}})"
            << R"({"fly":{"motorChannel":15,"arm":{"enabled":true,"channel":14}}})";
        QTest::newRow("a duration") << R"({"fly":{"softStartSec":5,"softStart":true}})"
                                    << R"({"fly":{"softStartSec":5,"softStart":true}})";
        // The five curve points are replaced together, while the curve stays switched off because
        // the request does not mention that. Of the dual rates the sport value alone changes,
        // beside the defaults 60 and mode 0.
        QTest::newRow("curves and dual rates: some members")
            << R"({"fly":{"pitchCurve":{"points":[0,0.2,0.4,0.6,0.8]},"dualRates":{"sportPct":70}}})"
            << R"({"fly":{"pitchCurve":{"enabled":false,"points":[0,0.2,0.4,0.6,0.8]},
                  "dualRates":{"enabled":true,"beginnerPct":60,"sportPct":70,"activeMode":0}}})";
        // "device" is accepted within the record but has no effect, so a client may send back what
        // it read without removing it first. The y axis of the joystick and the first pedal axis
        // are not in the request and keep their values.
        QTest::newRow("inputs; the device is not read")
            << R"({"inputs":{"joystick":{"xAxis":2,"device":{"productName":"X"}},"pedals":{"axis2":6,"differential":true}}})"
            << R"({"inputs":{"joystick":{"xAxis":2,"yAxis":4},"pedals":{"axis":3,"axis2":6,"differential":true}}})";
        QTest::newRow("arm switch: one member")
            << R"({"fly":{"arm":{"enabled":true}}})"
            << R"({"fly":{"arm":{"enabled":true,"channel":4,"onUs":2012,"offUs":988}}})";
        // The ends of what the helicopter's dialogs offer are taken as they are.
        QTest::newRow("the dialogs' upper ends")
            << R"({"calibration":{"roll":{"expo":1,"deadzone":0.5,"curve":2,"curveExponent":4,"inputMax":1},
                  "throttle":{"minOutput":0.5,"maxOutput":0.5}},
                  "fly":{"softStartSec":10,"arm":{"onUs":2100,"offUs":2100},
                  "dualRates":{"beginnerPct":100,"sportPct":100,"threeDPct":100},
                  "pitchCurve":{"points":[1,1,1,1,1]}}})"
            << R"({"calibration":{"roll":{"expo":1,"deadzone":0.5,"curve":2,"curveExponent":4,"inputMax":1},
                  "throttle":{"minOutput":0.5,"maxOutput":0.5}},
                  "fly":{"softStartSec":10,"arm":{"onUs":2100,"offUs":2100},
                  "dualRates":{"beginnerPct":100,"sportPct":100,"threeDPct":100},
                  "pitchCurve":{"points":[1,1,1,1,1]}}})";
        // Request and expected text are the same, so nothing is clamped or rounded on the way.
        // Values that meet are taken too: the input's minimum and centre are both -1 here, and the
        // two arm pulses are both 900.
        QTest::newRow("the dialogs' lower ends")
            << R"({"calibration":{"pitch":{"expo":0,"deadzone":0,"curve":1,"curveExponent":1,"inputMin":-1,
                  "inputCenter":-1},"throttle":{"minOutput":0,"maxOutput":1}},
                  "fly":{"softStartSec":1,"arm":{"onUs":900,"offUs":900},
                  "dualRates":{"beginnerPct":10,"sportPct":10,"threeDPct":10},
                  "throttleCurve":{"points":[0,0,0,0,0]}}})"
            << R"({"calibration":{"pitch":{"expo":0,"deadzone":0,"curve":1,"curveExponent":1,"inputMin":-1,
                  "inputCenter":-1},"throttle":{"minOutput":0,"maxOutput":1}},
                  "fly":{"softStartSec":1,"arm":{"onUs":900,"offUs":900},
                  "dualRates":{"beginnerPct":10,"sportPct":10,"threeDPct":10},
                  "throttleCurve":{"points":[0,0,0,0,0]}}})";
        QTest::newRow("attitude")
            << R"({"attitude":{"invertRoll":true}})"
            << R"({"attitude":{"invertRoll":true,"invertYaw":false,"invertPitch":false}})";
    }

    // Checks each change in two places: first in what the API reads back while the file is still
    // the old one, then in the file after a save. Selecting the helicopter comes first, since its
    // settings cannot be changed while a car is active.
    void config()
    {
        QFETCH(QString, request);
        QFETCH(QString, expected);
        ProfileApi t;
        t.client().request("action_select_helicopter");
        const QByteArray file = t.activeFile();
        QCOMPARE(
            t.client().request("set_helicopter_config", json(request)).value("success"), QJsonValue(true));
        QVERIFY2(containsJson(dataOf(t.client().request("get_helicopter_config")), json(expected)),
            QJsonDocument(dataOf(t.client().request("get_helicopter_config"))).toJson().constData());
        // The same bytes as before the request: the change is held in memory until a client asks
        // for it to be saved.
        QCOMPARE(t.activeFile(), file);
        // The profile's present name is sent, so the save stores the settings without renaming
        // anything.
        t.client().request("action_save_helicopter_profile", {{"name", "RC Helicopter"}});
        QVERIFY(
            containsJson(json(QString::fromUtf8(t.activeFile())).value("helicopterConfig"), json(expected)));
    }

    // A record sent in part (what a client sends after a refusal names one
    // member) changes those members: the rest keep their stored values, in
    // what reads back and in what the save writes.
    void partialRecords_data()
    {
        QTest::addColumn<Edit>("stored");
        QTest::addColumn<QString>("request");
        QTest::addColumn<QString>("expected");

        // The members are enabled, channel, on pulse and off pulse. The pulses 1900 and 1100
        // differ from the defaults 2012 and 988, so a record rebuilt from defaults instead of the
        // stored values would show at once. The other edits below follow the same idea.
        const Edit armSwitch = [](quorvex::HelicopterConfig& c) { c.arm = {true, 4, 1900, 1100}; };
        // All these values are sums of powers of two, such as 0.125 and -0.75. A float holds them
        // exactly, so they come back from JSON as the same numbers and can be compared without a
        // tolerance.
        const Edit rollCalibrated = [](quorvex::HelicopterConfig& c) {
            c.rollConfig.inputMin = -0.75f;
            c.rollConfig.inputCenter = 0.125f;
            c.rollConfig.inputMax = 0.5f;
            c.rollConfig.useCalibration = true;
            c.rollConfig.deadzone = 0.25f;
        };
        // In order: enabled, beginner, sport and 3D percentages, and the active mode. The mode
        // Sport is read back as the number 1 in the expected text.
        const Edit ownRates = [](quorvex::HelicopterConfig& c) {
            c.dualRates = {false, 50, 80, 90, quorvex::HeliRateMode::Sport};
        };
        const Edit ownPitchCurve = [](quorvex::HelicopterConfig& c) {
            c.pitchCurve.points = {0.0f, 0.25f, 0.375f, 0.5f, 0.75f};
        };
        QTest::newRow("arm switch: the channel alone")
            << armSwitch << R"({"fly":{"arm":{"channel":7}}})"
            << R"({"fly":{"arm":{"enabled":true,"channel":7,"onUs":1900,"offUs":1100}}})";
        QTest::newRow("calibration: the expo alone")
            << rollCalibrated << R"({"calibration":{"roll":{"expo":0.5}}})"
            << R"({"calibration":{"roll":{"name":"Roll","expo":0.5,"inputMin":-0.75,"inputCenter":0.125,
                  "inputMax":0.5,"useCalibration":true,"deadzone":0.25}}})";
        QTest::newRow("dual rates: the sport rate alone")
            << ownRates << R"({"fly":{"dualRates":{"sportPct":70}}})"
            << R"({"fly":{"dualRates":{"enabled":false,"beginnerPct":50,"sportPct":70,"threeDPct":90,
                  "activeMode":1}}})";
        QTest::newRow("pitch curve: switched on alone")
            << ownPitchCurve << R"({"fly":{"pitchCurve":{"enabled":true}}})"
            << R"({"fly":{"pitchCurve":{"enabled":true,"points":[0,0.25,0.375,0.5,0.75]}}})";
    }

    // Puts the stored values in through the controller, past the API, then sends the partial
    // record. The result is checked twice, in what the API reads back and in the saved file,
    // because a value could survive in one and be lost in the other.
    void partialRecords()
    {
        QFETCH(Edit, stored);
        QFETCH(QString, request);
        QFETCH(QString, expected);
        ProfileApi t;
        t.client().request("action_select_helicopter");
        quorvex::HelicopterConfig config = t.c().helicopterConfig();
        stored(config);
        QVERIFY(t.c().setHelicopterConfig(config));

        QCOMPARE(t.client().request("set_helicopter_config", json(request)),
            json(R"({"event":"set_helicopter_config","success":true})"));
        // Handed to containsJson so that a mismatch can be reported by its place, which a plain
        // true or false from a nested record would not give.
        QString where;
        QVERIFY2(containsJson(dataOf(t.client().request("get_helicopter_config")), json(expected), &where),
            qPrintable(where));
        QCOMPARE(t.client().request("action_save_helicopter_profile").value("success"), QJsonValue(true));
        QVERIFY2(containsJson(json(QString::fromUtf8(t.activeFile())).value("helicopterConfig"),
                     json(expected), &where),
            qPrintable(where));
    }

    // While a car profile is active there is no helicopter to change: a
    // change of its settings is refused with what to do, and nothing is
    // stored in the car's profile, where no save of the helicopter would
    // find it. Once the helicopter is selected the same request is taken
    // and its save stores it.
    void helicopterChangeWhileACarIsActive_data()
    {
        QTest::addColumn<QString>("event");
        QTest::addColumn<QString>("data");
        QTest::addColumn<QString>("expected"); // in the helicopter's saved section

        QTest::newRow("settings") << "set_helicopter_config"
                                  << R"({"fly":{"softStartSec":7}})"
                                  << R"({"fly":{"softStartSec":7}})";
        // The test holds the roll axis at -1 before this request. Capturing that as the "max"
        // point stores -1 as inputMax, whatever the sign, and switches the calibration on.
        QTest::newRow("calibration point")
            << "action_capture_helicopter_calibration"
            << R"({"function":"roll","point":"max"})"
            << R"({"calibration":{"roll":{"inputMax":-1,"useCalibration":true}}})";
    }

    // Sends the same request twice, once with the car active and once with the helicopter. The
    // first must leave the car's settings and file alone, the second must reach the helicopter's
    // file.
    void helicopterChangeWhileACarIsActive()
    {
        QFETCH(QString, event);
        QFETCH(QString, data);
        QFETCH(QString, expected);
        ProfileApi t;
        ApiClient& client = t.client();
        const QString car = t.profiles().activeProfileId();
        // Selecting the helicopter creates its profile, and then the car is made active again.
        // This gives the later save an existing helicopter profile to return to, whose id is
        // compared below.
        client.request("action_select_helicopter");
        const QString heli = t.profiles().activeProfileId();
        QVERIFY(t.profiles().setActiveProfile(car));
        const int stick = t.rig().devices().plugJoystick();
        QVERIFY(t.c().connectHeliJoystick(t.rig().deviceIndex(stick)));
        t.rig().devices().setRawAxis(stick, 0, -1.0); // roll
        // The capture uses the position last read from the device, so the test waits until the new
        // one has arrived. Otherwise the refused request could fail for want of a reading instead
        // of for the active car.
        QVERIFY(QTest::qWaitFor([&] { return t.c().heliJoystick()->axisRaw(0) < -0.99f; }, 10000));
        // Settings held in memory and the bytes on disk are recorded separately, because a change
        // of settings normally touches memory alone and would not show in the file.
        const quorvex::HelicopterConfig carSection = t.c().helicopterConfig();
        const QByteArray carFile = t.activeFile();

        QCOMPARE(client.request(event, json(data)),
            QJsonObject({{"event", event}, {"success", false},
                {"message", "Select the helicopter first: the active profile is not a helicopter profile"}}));
        QCOMPARE(t.c().helicopterConfig(), carSection);
        QCOMPARE(t.activeFile(), carFile);

        // Saving the helicopter while the car is active switches to the helicopter's profile, as
        // the next line confirms by its id. That is what makes the repeated request acceptable.
        QCOMPARE(client.request("action_save_helicopter_profile").value("success"), QJsonValue(true));
        QCOMPARE(t.profiles().activeProfileId(), heli);
        QCOMPARE(client.request(event, json(data)).value("success"), QJsonValue(true));
        QCOMPARE(client.request("action_save_helicopter_profile").value("success"), QJsonValue(true));
        QString where;
        QVERIFY2(containsJson(json(QString::fromUtf8(t.activeFile())).value("helicopterConfig"),
                     json(expected), &where),
            qPrintable(where));
    }

    // The helicopter's own controls go out only on channels the window
    // offers them (the four flight controls CH1-CH4, the motor CH6-CH16,
    // the arm switch CH5-CH16), never two in use on one channel, nor the
    // motor or the arm switch on a channel a button mapping drives (it
    // would never act); a channel the request does not move stays as
    // stored, but a stored clash is no more taken than a new one.
    void channelRule_data()
    {
        // Each row puts a configuration and perhaps a button mapping in place, then sends a
        // request. Channel numbers in requests and messages count from 0, so 6 is CH7. An empty
        // message means that the request is taken.
        QTest::addColumn<Edit>("stored");
        QTest::addColumn<quorvex::ButtonMapping>("mapping"); // the profile's one mapping
        QTest::addColumn<QString>("request");
        QTest::addColumn<QString>("message"); // empty: taken

        const Edit defaults = [](quorvex::HelicopterConfig&) {};
        // Both members are needed: the motor's channel counts as in use once the throttle curve is
        // enabled. The edit after this one leaves the curve off and so stores a channel that is
        // out of range but not in use.
        const Edit motorOnCh7 = [](quorvex::HelicopterConfig& c) {
            c.throttleCurve.enabled = true;
            c.motorChannel = 6;
        };
        const Edit motorOnCh3Off = [](quorvex::HelicopterConfig& c) { c.motorChannel = 2; };
        // The copy capture is needed because the edit is stored in the data table and runs after
        // this function has returned, when a reference to motorOnCh7 would no longer be valid.
        const Edit motorAndArmOnCh7 = [=](quorvex::HelicopterConfig& c) {
            motorOnCh7(c);
            c.arm = {true, 6, 2012, 988};
        };
        const QString motorRange = QStringLiteral("'fly.motorChannel' must be a whole number from 5 to 15");
        const quorvex::ButtonMapping none;
        quorvex::ButtonMapping lights;
        lights.name = QStringLiteral("Lights");
        lights.buttonIndex = 3;
        lights.channel = 6;
        // The same channel as Lights but with button -1, which stands for no input. Such a mapping
        // drives nothing and so does not block the channel.
        quorvex::ButtonMapping inert = lights;
        inert.buttonIndex = -1;
        QTest::newRow("motor on CH1")
            << defaults << none << R"({"fly":{"throttleCurve":{"enabled":true},"motorChannel":0}})"
            << motorRange;
        // The range applies as soon as a request moves the channel, even with the curve off. A
        // clash with another control, by contrast, is looked for between controls in use, as a
        // later row with the motor off shows.
        QTest::newRow("motor on CH1, the throttle curve still off")
            << defaults << none << R"({"fly":{"motorChannel":0}})" << motorRange;
        QTest::newRow("arm switch on CH2")
            << defaults << none << R"({"fly":{"arm":{"enabled":true,"channel":1}}})"
            << "'fly.arm.channel' must be a whole number from 4 to 15";
        QTest::newRow("roll on 16") << defaults << none << R"({"channels":{"roll":16}})"
                                    << "'channels.roll' must be a whole number from 0 to 3";
        QTest::newRow("rudder on CH5") << defaults << none << R"({"channels":{"rudder":4}})"
                                       << "'channels.rudder' must be a whole number from 0 to 3";
        // The message names the member that the request moved first and the one it ran into
        // second. The motor and arm switch rows below follow the same pattern: moving the arm
        // switch alone onto the motor's channel puts the arm switch first.
        QTest::newRow("pitch on the roll channel")
            << defaults << none << R"({"channels":{"pitch":0}})"
            << "'channels.pitch' cannot share channel 0 with 'channels.roll'";
        QTest::newRow("motor and arm switch on CH7")
            << defaults << none
            << R"({"fly":{"throttleCurve":{"enabled":true},"motorChannel":6,"arm":{"enabled":true,"channel":6}}})"
            << "'fly.motorChannel' cannot share channel 6 with 'fly.arm.channel'";
        QTest::newRow("arm switch on the motor's channel")
            << motorOnCh7 << none << R"({"fly":{"arm":{"enabled":true,"channel":6}}})"
            << "'fly.arm.channel' cannot share channel 6 with 'fly.motorChannel'";
        QTest::newRow("arm switch on the channel of a motor not in use")
            << defaults << none << R"({"fly":{"motorChannel":6,"arm":{"enabled":true,"channel":6}}})"
            << QString();
        QTest::newRow("a stored motor channel left alone")
            << motorOnCh3Off << none << R"({"attitude":{"invertRoll":true},"channels":{"roll":0}})"
            << QString();
        // The request does not mention the channel, but switching the curve on brings the stored
        // channel 2 into use. It lies outside 5 to 15, so the range message is given for a member
        // that was not sent.
        QTest::newRow("a stored motor channel switched on")
            << motorOnCh3Off << none << R"({"fly":{"throttleCurve":{"enabled":true}}})" << motorRange;
        // Even an unrelated change is refused while the stored settings clash. The next row shows
        // the way out: a request that moves one of the two to a free channel is taken.
        QTest::newRow("a stored clash, another member set")
            << motorAndArmOnCh7 << none << R"({"fly":{"softStartSec":5}})"
            << "'fly.motorChannel' cannot share channel 6 with 'fly.arm.channel'";
        QTest::newRow("a stored clash, the arm switch moved off it")
            << motorAndArmOnCh7 << none << R"({"fly":{"arm":{"enabled":true,"channel":7}}})" << QString();
        QTest::newRow("motor on the channel of the mapping Lights")
            << defaults << lights << R"({"fly":{"throttleCurve":{"enabled":true},"motorChannel":6}})"
            << "'fly.motorChannel' cannot share channel 6 with the button mapping 'Lights'";
        QTest::newRow("arm switch on the channel of the mapping Lights")
            << defaults << lights << R"({"fly":{"arm":{"enabled":true,"channel":6}}})"
            << "'fly.arm.channel' cannot share channel 6 with the button mapping 'Lights'";
        QTest::newRow("motor on the mapping's channel, the throttle curve off")
            << defaults << lights << R"({"fly":{"motorChannel":6}})" << QString();
        QTest::newRow("arm switch on the channel of a mapping without an input")
            << defaults << inert << R"({"fly":{"arm":{"enabled":true,"channel":6}}})" << QString();
        // The mapping and the motor were both stored beforehand. The rule looks at the resulting
        // settings and not just at what the request changes, so the soft start time is refused
        // along with them.
        QTest::newRow("a motor stored on the mapping's channel, another member set")
            << motorOnCh7 << lights << R"({"fly":{"softStartSec":5}})"
            << "'fly.motorChannel' cannot share channel 6 with the button mapping 'Lights'";
    }

    // Sets up the mapping and the stored settings, sends the request and compares. A refusal must
    // leave the settings equal to the prepared ones and the file's bytes the same.
    void channelRule()
    {
        QFETCH(Edit, stored);
        QFETCH(quorvex::ButtonMapping, mapping);
        QFETCH(QString, request);
        QFETCH(QString, message);
        ProfileApi t;
        t.client().request("action_select_helicopter");
        // A default-constructed mapping in the row means that no mapping is wanted. The mappings
        // are set after the helicopter was selected, because they belong to the active profile.
        if (mapping != quorvex::ButtonMapping()) {
            quorvex::ButtonMappings mappings;
            mappings.mappings = {mapping};
            QVERIFY(t.c().setButtonMappings(mappings));
        }
        quorvex::HelicopterConfig config = t.c().helicopterConfig();
        stored(config);
        // The controller is expected to take these settings even where they clash, which is how a
        // row gets a stored clash in the first place. The rule under test is applied to the
        // request.
        QVERIFY(t.c().setHelicopterConfig(config));
        const QByteArray file = t.activeFile();
        const QJsonObject reply = t.client().request("set_helicopter_config", json(request));
        if (message.isEmpty()) {
            QCOMPARE(reply, json(R"({"event":"set_helicopter_config","success":true})"));
            // The request's own data serves as the expected part, so each value sent has to be
            // found again in what the API reads back.
            QVERIFY(containsJson(dataOf(t.client().request("get_helicopter_config")), json(request)));
            return;
        }
        QCOMPARE(reply,
            QJsonObject({{"event", "set_helicopter_config"}, {"success", false}, {"message", message}}));
        QCOMPARE(t.c().helicopterConfig(), config);
        QCOMPARE(t.activeFile(), file);
    }

    // An imported helicopter that cannot fly as it is (a hand edit, an older
    // file) is imported as it is and the reply says why it will not start.
    void importSaysWhyAHelicopterCannotFly_data()
    {
        QTest::addColumn<Edit>("edit");
        QTest::addColumn<QString>("message"); // empty: none
        // Both rows with a fault end in this sentence. The text is meant for people and counts
        // channels from 1, so the stored channel 6 appears as CH7, unlike the messages of
        // set_helicopter_config, which say channel 6.
        const QString grounded =
            QStringLiteral(" The helicopter does not start until it is moved to another channel.");
        const Edit motorAndArmOnCh7 = [](quorvex::HelicopterConfig& c) {
            c.throttleCurve.enabled = true;
            c.motorChannel = 6;
            c.arm = {true, 6, 2012, 988};
        };
        QTest::newRow("the motor and the arm switch on CH7")
            << motorAndArmOnCh7
            << QStringLiteral("The motor cannot share CH7 with the arm switch.") + grounded;
        QTest::newRow("the arm switch on the collective's CH3") << Edit([](quorvex::HelicopterConfig& c) {
            c.arm = {true, 2, 2012, 988};
        }) << QStringLiteral("The arm switch cannot use CH3.") + grounded;
        // Starts from the clashing settings and switches the arm switch off. The two still have
        // the same channel number, but with one of them not in use there is nothing to report.
        QTest::newRow("the arm switch off on the motor's CH7") << Edit([=](quorvex::HelicopterConfig& c) {
            motorAndArmOnCh7(c);
            c.arm.enabled = false;
        }) << QString();
    }

    // Builds the profile as an object, applies the edit and imports its JSON, which brings in
    // settings that a request to change them would refuse. The import has to succeed either way;
    // the row decides whether a message comes with it.
    void importSaysWhyAHelicopterCannotFly()
    {
        QFETCH(Edit, edit);
        QFETCH(QString, message);
        ProfileApi t;
        quorvex::Profile p = quorvex::Profile::create(QStringLiteral("Imported"));
        p.vehicleType = QStringLiteral("rc_helicopter");
        edit(p.helicopterConfig);
        const QJsonObject reply = t.client().request("action_import_profile", {{"profileJson", p.toJson()}});
        QCOMPARE(reply.value("success"), QJsonValue(true));
        QCOMPARE(reply.value("message").toString(), message);
        // The text alone cannot tell an absent message from an empty one, since both read as an
        // empty string. This line requires the member to be missing when there is nothing to say.
        QCOMPARE(reply.contains("message"), !message.isEmpty());
        const quorvex::Profile* imported = t.profiles().profile(dataOf(reply).value("id").toString());
        QVERIFY(imported);
        // Nothing was corrected on the way in, not even the clashing channel that the message
        // speaks of.
        QCOMPARE(imported->helicopterConfig, p.helicopterConfig);
    }

    // Covers the capture when a reading exists: a point that is stored, an unknown point, an
    // unknown function, and a refusal while transmitting. In the refused cases the whole
    // configuration is compared with an earlier copy.
    void calibrationCapture()
    {
        ProfileApi t;
        ApiClient& client = t.client();
        client.request("action_select_helicopter");
        const int stick = t.rig().devices().plugJoystick();
        QVERIFY(t.c().connectHeliJoystick(t.rig().deviceIndex(stick)));
        t.rig().devices().setRawAxis(stick, 4, -1.0); // pitch
        QVERIFY(QTest::qWaitFor([&] { return t.c().heliJoystick()->axisRaw(4) < -0.99f; }, 10000));
        // The position is stored under the point that was asked for without regard to its sign, so
        // a "max" of -1 is valid. It is returned as "value" at the top level of the reply, not
        // within "data".
        QCOMPARE(client.request(
                     "action_capture_helicopter_calibration", {{"function", "pitch"}, {"point", "max"}}),
            json(R"({"event":"action_capture_helicopter_calibration","success":true,"value":-1})"));
        QCOMPARE(t.c().helicopterConfig().pitchConfig.inputMax, -1.0f);

        const quorvex::HelicopterConfig before = t.c().helicopterConfig();
        QCOMPARE(client.request(
                     "action_capture_helicopter_calibration", {{"function", "pitch"}, {"point", "middle"}}),
            json(
                R"({"event":"action_capture_helicopter_calibration","success":false,"message":"Unknown point: middle"})"));
        QCOMPARE(
            client.request("action_capture_helicopter_calibration", {{"function", "yaw"}, {"point", "min"}}),
            json(
                R"({"event":"action_capture_helicopter_calibration","success":false,"message":"Unknown function"})"));
        QCOMPARE(t.c().helicopterConfig(), before);

        // Not in flight: the stick is where the pilot holds it, not at rest.
        t.rig().devices().setRawAxis(stick, 0, 0.3); // roll
        // A transmitter has to be connected for the start to succeed. Here it is done late, after
        // the captures that need an idle controller.
        QVERIFY(t.rig().connectTransmitter());
        t.c().start();
        QVERIFY(t.c().isRunning());
        const QJsonObject refused = json(R"({"event":"action_capture_helicopter_calibration","success":false,
            "message":"Stop transmission before capturing calibration points"})");
        QCOMPARE(client.request(
                     "action_capture_helicopter_calibration", {{"function", "roll"}, {"point", "center"}}),
            refused);
        QCOMPARE(t.c().helicopterConfig(), before);
        t.c().stop();
        // The same request as the one just refused, now after a stop. Its success shows that the
        // running transmission was the reason and not the function, the point or the reading.
        QCOMPARE(
            client
                .request("action_capture_helicopter_calibration", {{"function", "roll"}, {"point", "center"}})
                .value("success"),
            QJsonValue(true));
    }

    // A point needs a position: with the device away, or an axis it has
    // not reported since it opened, the capture is refused with what to do,
    // and nothing is stored. Once moved, an axis gives where it rests.
    void captureWithoutAReading_data()
    {
        // The setup is a function and not plain data, because the rows differ in which device is
        // plugged in, in which order its axes move and in what is configured beforehand. It
        // returns false if the preparation fails, which ends the test before the request is sent.
        QTest::addColumn<Setup>("setup");
        QTest::addColumn<QString>("function");
        QTest::addColumn<QString>("point");
        QTest::addColumn<QString>("message"); // empty: taken, the value read

        using Axes = QList<std::pair<int, double>>;
        const Setup nothing = [](ProfileApi&) { return true; };
        // The device connected with its axes where given and polled once (an
        // axis in its centre band since it opened reads -1), then the axes
        // of `then` moved and polled.
        const auto device = [](const QString& role, const Axes& axes, const Edit& edit = {},
                                const Axes& then = {}) {
            // Everything is captured by value, since the function runs after this one has returned
            // and the axes and edits given to device() were temporaries.
            return Setup([=](ProfileApi& t) {
                // An empty edit means that the default configuration will do. Otherwise it is
                // applied before the device is connected, so that the axis assignment is in place
                // when the first reading arrives.
                if (edit) {
                    quorvex::HelicopterConfig config = t.c().helicopterConfig();
                    edit(config);
                    if (!t.c().setHelicopterConfig(config))
                        return false;
                }
                // The axes are set before the device is opened, so the values are where it stands
                // from the start and do not count as movement. This is what produces the rows in
                // which an axis was never moved.
                auto& devices = t.rig().devices();
                const int d = devices.plugJoystick();
                for (const auto& [axis, value] : axes)
                    devices.setRawAxis(d, axis, value);
                const int index = t.rig().deviceIndex(d);
                // Any role other than joystick and throttle is taken as the pedals, both here and
                // in the choice of the device to watch below.
                const bool open = role == "joystick" ? t.c().connectHeliJoystick(index)
                    : role == "throttle"             ? t.c().connectHeliThrottle(index)
                                                     : t.c().connectHeliPedals(index);
                const quorvex::InputDevice* in = role == "joystick" ? t.c().heliJoystick()
                    : role == "throttle"                            ? t.c().heliThrottle()
                                                                    : t.c().heliPedals();
                const int first = axes.first().first;
                // An axis reads 0 until it has been polled, so a value other than 0 shows that a
                // reading has arrived. This holds for an axis resting near its centre as well: one
                // set to 0.05 reads -1 at first, which also ends the wait.
                if (!open || !QTest::qWaitFor([&] { return in->axisRaw(first) != 0.0f; }, 10000))
                    return false;
                // The second movement comes after the first poll, so the device sees a change. The
                // wait allows a difference of 0.05, because the polled value need not match the
                // given one exactly. For the row with the pedals it ends once the reading has come
                // down from 0.5 to near 0.06.
                for (const auto& [axis, value] : then)
                    devices.setRawAxis(d, axis, value);
                return then.isEmpty()
                    || QTest::qWaitFor(
                        [&] {
                            return std::abs(in->axisRaw(then.first().first) - float(then.first().second))
                                < 0.05f;
                        },
                        10000);
            });
        };
        // Sets up two separate pedals, with the second on axis 6. Both must then have been moved
        // before a capture, which the row with one pedal at -1 and the other at 0 puts to the
        // test.
        const Edit twoPedals = [](quorvex::HelicopterConfig& c) {
            c.pedalsDifferential = true;
            c.pedalsAxis2 = 6;
        };
        const Edit noRollAxis = [](quorvex::HelicopterConfig& c) { c.joystickXAxis = -1; };

        QTest::newRow("joystick not connected") << nothing << "roll"
                                                << "min"
                                                << "Connect the joystick before capturing calibration points";
        QTest::newRow("throttle not connected") << nothing << "throttle"
                                                << "max"
                                                << "Connect the throttle before capturing calibration points";
        QTest::newRow("pedals not connected") << nothing << "rudder"
                                              << "center"
                                              << "Connect the pedals before capturing calibration points";
        QTest::newRow("pitch never moved") << device("joystick", {{4, 0.05}}) << "pitch"
                                           << "center"
                                           << "Move the pitch axis once before capturing calibration points";
        // Pedals that rest a little off centre look as if they had a position, but they have not
        // been moved since they were opened. The last row uses the same rest value after a
        // movement and is accepted.
        QTest::newRow("pedals at their +0.06 rest, never moved")
            << device("pedals", {{3, 0.06}}) << "rudder"
            << "center"
            << "Move the pedals once before capturing calibration points";
        QTest::newRow("lever never moved")
            << device("throttle", {{5, 0.0}}) << "throttle"
            << "min"
            << "Move the collective lever once before capturing calibration points";
        QTest::newRow("two pedals, the right one never moved")
            << device("pedals", {{3, -1.0}, {6, 0.0}}, twoPedals) << "rudder"
            << "min"
            << "Move both pedals once before capturing calibration points";
        // The joystick has been moved, but the roll function has no axis assigned, -1 meaning
        // none. The advice is therefore to choose an axis, not to move one.
        QTest::newRow("roll without an axis") << device("joystick", {{0, 0.5}}, noRollAxis) << "roll"
                                              << "max"
                                              << "Choose the roll axis before capturing calibration points";
        QTest::newRow("pedals moved, back at their rest")
            << device("pedals", {{3, 0.5}}, {}, {{3, 0.06}}) << "rudder"
            << "center" << QString();
    }

    // Runs the row's setup and then asks for one point. A refusal must leave the configuration as
    // it was; the single accepted row goes on to the checks on the pedals at the end.
    void captureWithoutAReading()
    {
        QFETCH(Setup, setup);
        QFETCH(QString, function);
        QFETCH(QString, point);
        QFETCH(QString, message);
        ProfileApi t;
        t.client().request("action_select_helicopter");
        QVERIFY(setup(t));
        const quorvex::HelicopterConfig before = t.c().helicopterConfig();
        const QJsonObject reply = t.client().request(
            "action_capture_helicopter_calibration", {{"function", function}, {"point", point}});
        if (!message.isEmpty()) {
            QCOMPARE(reply,
                QJsonObject({{"event", "action_capture_helicopter_calibration"}, {"success", false},
                    {"message", message}}));
            QCOMPARE(t.c().helicopterConfig(), before);
            return;
        }
        // The rest, not a stand-in: the rudder preview reads centred there.
        const float rest = t.c().heliPedals()->axisRaw(3);
        // The rest was set to 0.06, so a positive value shows that the real position was read. An
        // axis not moved since it was opened would read -1 here.
        QVERIFY(rest > 0.0f);
        QCOMPARE(reply.value("value").toDouble(), double(rest));
        QCOMPARE(t.c().helicopterConfig().rudderConfig.inputCenter, rest);
        // With the centre captured at the pedals' rest, the rudder comes out at 1023, the same
        // value that output() expects for a centred function at 1500 microseconds.
        QCOMPARE(
            dataOf(t.client().request("get_helicopter_output")).value("rudder").toObject().value("value"),
            QJsonValue(1023));
    }

    // Checks the preview of the four functions without starting transmission. The expected numbers
    // fit one scale: a value from 0 to 2047, with microseconds as 1000 + 1000 × value / 2047. For
    // the collective without a device, half travel less the dead zone is (0.5 - 0.02) / 0.98 =
    // 0.4898, which gives 1002 of 2047, 1489 microseconds and 49 percent.
    void output()
    {
        ProfileApi t;
        ApiClient& client = t.client();
        client.request("action_select_helicopter");
        client.request("set_helicopter_config", json(R"({"calibration":{"throttle":{}}})"));
        // No devices: every function from a sample of 0 (the collective at
        // half travel, less its smallest dead zone of 2 %).
        QCOMPARE(dataOf(client.request("get_helicopter_output")), json(R"({
            "roll":{"channel":1,"value":1023,"micros":1500,"percent":0},
            "pitch":{"channel":2,"value":1023,"micros":1500,"percent":0},
            "throttle":{"channel":3,"value":1002,"micros":1489,"percent":49},
            "rudder":{"channel":4,"value":1023,"micros":1500,"percent":0},
            "rateMode":0})"));

        // Full right roll at the beginner's 60 %, the collective at full
        // through a pitch curve (its last point), channels 1-based.
        const int stick = t.rig().devices().plugJoystick();
        // One plugged device serves as joystick and as throttle. Roll comes from its axis 0 and
        // the collective from its axis 5, so a single stick is enough for both.
        QVERIFY(t.c().connectHeliJoystick(t.rig().deviceIndex(stick)));
        QVERIFY(t.c().connectHeliThrottle(t.rig().deviceIndex(stick)));
        QCOMPARE(client
                     .request("set_helicopter_config", json(R"({"channels":{"roll":3,"rudder":0},
            "fly":{"pitchCurve":{"enabled":true,"points":[0,0.1,0.2,0.3,0.9]}}})"))
                     .value("success"),
            QJsonValue(true));
        t.rig().devices().setRawAxis(stick, 0, 1.0);
        t.rig().devices().setRawAxis(stick, 5, 1.0);
        QVERIFY(QTest::qWaitFor([&] { return t.c().heliJoystick()->axisRaw(5) > 0.99f; }, 10000));
        QJsonObject out = dataOf(client.request("get_helicopter_output"));
        // Channel 4 is the stored channel 3 counted from 1. Full deflection at 60 percent is 1.6
        // times the half range: 1023.5 × 1.6 = 1637, which is 1800 microseconds.
        QCOMPARE(
            out.value("roll").toObject(), json(R"({"channel":4,"value":1637,"micros":1800,"percent":60})"));
        // At full travel the curve's last point, 0.9, applies: 0.9 × 2047 = 1842. The request
        // above left the throttle on its default channel, so it is reported as 3.
        QCOMPARE(out.value("throttle").toObject(),
            json(R"({"channel":3,"value":1842,"micros":1900,"percent":90})"));
        // Half way: between the curve's middle points; the rate never scales the collective.
        t.rig().devices().setRawAxis(stick, 5, 0.0);
        client.request("action_set_rate_mode", {{"mode", 2}});
        QVERIFY(QTest::qWaitFor([&] { return std::abs(t.c().heliJoystick()->axisRaw(5)) < 0.01f; }, 10000));
        out = dataOf(client.request("get_helicopter_output"));
        // At half travel the dead zone leaves 0.4898, between the second point, 0.1 at 0.25, and
        // the third, 0.2 at 0.5. Interpolated this is 0.1 + 0.1 × 0.2398 / 0.25 = 0.196, hence 401
        // of 2047 and 20 percent.
        QCOMPARE(out.value("throttle").toObject(),
            json(R"({"channel":3,"value":401,"micros":1196,"percent":20})"));
        // The stick is still fully over, and the switch to mode 2 has taken roll from 60 to 100
        // percent.
        QCOMPARE(out.value("roll").toObject().value("percent"), QJsonValue(100));
        QCOMPARE(out.value("rateMode"), QJsonValue(2));
    }

    // One of the switch's three positions; any other number is refused
    // (tst_heliframe's malformedRequests), not taken as the nearest.
    void rateMode()
    {
        ProfileApi t;
        t.client().subscribe({"event_heli_rate_mode"});
        QCOMPARE(t.client().request("action_set_rate_mode", {{"mode", 2}}),
            json(R"({"event":"action_set_rate_mode","success":true,"data":{"mode":2}})"));
        // The push gives the mode in the same form as the reply, so clients other than the one
        // that asked can follow the switch.
        QCOMPARE(t.client().pushes("event_heli_rate_mode").first().value("data").toObject(),
            QJsonObject({{"mode", 2}}));
        QCOMPARE(t.client().request("action_set_rate_mode", {{"mode", 7}}),
            json(R"({"event":"action_set_rate_mode","success":false,
                     "message":"'mode' must be a whole number from 0 to 2"})"));
        // The refused 7 has left the mode at 2 from the first request. Setting 0 afterwards
        // confirms that the lower end is accepted too.
        QCOMPARE(t.c().heliRateMode(), 2);
        QCOMPARE(
            dataOf(t.client().request("action_set_rate_mode", {{"mode", 0}})), QJsonObject({{"mode", 0}}));
    }

    // The page arms only while transmitting, whatever the arm-at-idle
    // setting (which makes the controller refuse on its own).
    void armingBeforeTransmitting_data()
    {
        QTest::addColumn<bool>("armAtIdle");
        QTest::newRow("arm at idle on") << true;
        QTest::newRow("arm at idle off") << false;
    }
    void armingBeforeTransmitting()
    {
        QFETCH(bool, armAtIdle);
        ProfileApi t;
        ApiClient& client = t.client();
        client.request("action_select_helicopter");
        quorvex::HelicopterConfig config = t.c().helicopterConfig();
        config.armAtIdle = armAtIdle;
        t.c().setHelicopterConfig(config);
        // Confirms that the setting has arrived. Without this check a setting that did not take
        // would make the two rows run the same case unnoticed.
        QCOMPARE(t.c().helicopterConfig().armAtIdle, armAtIdle);
        client.subscribe({"event_heli_armed"});
        // A refusal carries the armed state in its data as well, so the client learns from the
        // same reply that the motor is still disarmed.
        QCOMPARE(client.request("action_set_heli_armed", {{"armed", true}}),
            json(R"({"event":"action_set_heli_armed","success":false,
                     "message":"Start transmission before arming the motor.","data":{"armed":false}})"));
        QVERIFY(!t.c().heliArmed());
        // Nothing changed, so nothing is announced: a subscriber must not see an arming event for
        // a refused request.
        QVERIFY(client.pushes("event_heli_armed").isEmpty());
    }

    // Arming obeys the same refusals as the page, and a refusal is answered
    // as one.
    void arming()
    {
        // Meets the refusals one after the other, removing each cause to reach the next: not
        // transmitting, no throttle connected, collective not lowered. Only then does arming
        // succeed. The order of the steps is therefore part of the test.
        ProfileApi t;
        ApiClient& client = t.client();
        client.request("action_select_helicopter");
        client.subscribe({"event_heli_armed"});
        QCOMPARE(client.request("action_set_heli_armed", {{"armed", true}}),
            json(R"({"event":"action_set_heli_armed","success":false,
                     "message":"Start transmission before arming the motor.","data":{"armed":false}})"));

        const int stick = t.rig().devices().plugJoystick();
        // A second device, with a name of its own, so that the joystick can be connected while the
        // throttle is still missing. That is the state the second refusal needs.
        const int lever = t.rig().devices().plugJoystick(QStringLiteral("Virtual Throttle"));
        QVERIFY(t.c().connectHeliJoystick(t.rig().deviceIndex(stick)));
        QVERIFY(t.rig().connectTransmitter());
        t.c().start();
        QVERIFY(t.c().isRunning());
        QCOMPARE(client.request("action_set_heli_armed", {{"armed", true}}),
            json(R"({"event":"action_set_heli_armed","success":false,
                     "message":"Connect the throttle before arming the motor.","data":{"armed":false}})"));
        // Not in flight: a throttle connected now would command at once.
        QVERIFY(!t.c().connectHeliThrottle(t.rig().deviceIndex(lever)));
        // Since the throttle cannot be connected while transmitting, the test stops, connects it
        // and starts again. The lever is put down before that, and is raised only once
        // transmission is running.
        t.c().stop();
        t.rig().devices().setRawAxis(lever, 5, -1.0);
        QVERIFY(t.c().connectHeliThrottle(t.rig().deviceIndex(lever)));
        t.c().start();
        QVERIFY(t.c().isRunning());
        t.rig().devices().setRawAxis(lever, 5, 1.0); // collective up
        // The decision is made on the last position read, so the test waits for the raised lever
        // to arrive, and again for the lowered one further down. Asking too early would be judged
        // by the old position.
        QVERIFY(QTest::qWaitFor([&] { return t.c().heliThrottle()->axisRaw(5) > 0.99f; }, 10000));
        QCOMPARE(client.request("action_set_heli_armed", {{"armed", true}}),
            json(R"({"event":"action_set_heli_armed","success":false,
                     "message":"Lower the collective before arming the motor.","data":{"armed":false}})"));
        // Three refusals have gone by at this point without a push. The first event found below is
        // therefore the one from the successful arming.
        QVERIFY(client.pushes("event_heli_armed").isEmpty());

        t.rig().devices().setRawAxis(lever, 5, -1.0);
        QVERIFY(QTest::qWaitFor([&] { return t.c().heliThrottle()->axisRaw(5) < -0.99f; }, 10000));
        QCOMPARE(client.request("action_set_heli_armed", {{"armed", true}}),
            json(R"({"event":"action_set_heli_armed","success":true,"data":{"armed":true}})"));
        QCOMPARE(client.pushes("event_heli_armed").first().value("data").toObject(),
            QJsonObject({{"armed", true}}));
        QCOMPARE(dataOf(client.request("get_heli_armed")), QJsonObject({{"armed", true}}));
        // Disarming is asked for while transmission is still running, and the reply has the same
        // form as for arming, with the state now reached.
        QCOMPARE(client.request("action_set_heli_armed", {{"armed", false}}),
            json(R"({"event":"action_set_heli_armed","success":true,"data":{"armed":false}})"));
    }

    // A blank name saves a new helicopter profile as "RC Helicopter"; a name
    // renames the same profile, and a request without one keeps its name.
    void saveProfile()
    {
        ProfileApi t;
        ApiClient& client = t.client();
        // No helicopter profile exists yet. The blank name counts as none, so the new profile gets
        // the standard name, and it becomes the active one beside the car's.
        QCOMPARE(client.request("action_save_helicopter_profile", {{"name", "   "}})
                     .value("data")
                     .toObject()
                     .value("name"),
            QJsonValue("RC Helicopter"));
        QCOMPARE(t.profiles().profiles().size(), 2);
        const QString id = t.profiles().activeProfileId();
        QCOMPARE(t.c().vehicleType(), QStringLiteral("rc_helicopter"));
        // Here the request goes out with no name, and the whole reply is compared: the same id
        // shows that the existing profile was saved again and not a new one made.
        QCOMPARE(client.request("action_save_helicopter_profile", {}, false),
            QJsonObject({{"event", "action_save_helicopter_profile"}, {"success", true},
                {"data", QJsonObject {{"profileId", id}, {"name", "RC Helicopter"}}}}));
        // The spaces around the name are removed before it is used, so the file holds "Heli 450".
        // The count and the id show that this was a rename and not a further profile.
        client.request("action_save_helicopter_profile", {{"name", " Heli 450 "}});
        QCOMPARE(t.profiles().profiles().size(), 2);
        QCOMPARE(t.profiles().activeProfileId(), id);
        QCOMPARE(json(QString::fromUtf8(t.activeFile())).value("name"), QJsonValue("Heli 450"));
        // Leaving the name out and sending a blank one must do the same. With a profile already
        // there, the blank name keeps "Heli 450", while at the top of the test, without a profile,
        // it led to the standard name.
        for (const QJsonObject& request : {QJsonObject(), QJsonObject({{"name", "  "}})}) {
            QCOMPARE(client.request("action_save_helicopter_profile", request, !request.isEmpty()),
                QJsonObject({{"event", "action_save_helicopter_profile"}, {"success", true},
                    {"data", QJsonObject {{"profileId", id}, {"name", "Heli 450"}}}}));
            QCOMPARE(json(QString::fromUtf8(t.activeFile())).value("name"), QJsonValue("Heli 450"));
        }
        QCOMPARE(t.profiles().profiles().size(), 2);
    }
};

// The test class is defined in this source file and uses Q_OBJECT, so the code that moc generates
// for it has to be included here, after the class. Without it the slots' meta-information would be
// missing and the program would not link.
VELT_TEST_MAIN(TestApiProfiles)
#include "tst_apiprofiles.moc"

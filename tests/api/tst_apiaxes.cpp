// Drive settings, wheel force feedback, axis and shifter mappings, the
// detection wizards and the ESC presets over the API.

#include "support/testmain.h"

#include "api/apitiming.h"
#include "api/wsaxishandler.h"
#include "api/wsbuttonhandler.h"
#include "api/wsescpresethandler.h"
#include "api/wsprofilehandler.h"
#include "apijson.h"
#include "apirig.h"
#include "controller/quorvexcontroller.h"
#include "profiles/profilemanager.h"
#include "support/refusedrequests.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTimer>

#include <climits>

using quorvex::JoyAxis;
using quorvex::QuorvexController;
using velt::test::ApiClient;
using velt::test::ApiRig;
using velt::test::containsJson;
using velt::test::ControllerRig;
using velt::test::dataOf;
using velt::test::json;

namespace {

quorvex::ApiTiming shortTiming()
{
    quorvex::ApiTiming t;
    t.ffbLevelPushMs = 40;
    t.ffbTestPulseMs = 150;
    return t;
}

struct AxisApi {
    velt::test::ApiTimingScope timing {shortTiming()};
    ApiRig api;
    AxisApi()
    {
        api.addHandler<quorvex::WsAxisHandler>();
        api.addHandler<quorvex::WsButtonHandler>();
        api.addHandler<quorvex::WsEscPresetHandler>();
    }
    ApiClient& client() { return api.client(); }
    ControllerRig& rig() { return api.rig(); }
    QuorvexController& c() { return api.controller(); }
    QByteArray profileFile()
    {
        QFile file(rig().profiles().profileFilePath(rig().profiles().activeProfileId()));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    quorvex::AxisSettings savedAxisSettings()
    {
        return quorvex::Profile::fromJson(QJsonDocument::fromJson(profileFile()).object()).axisSettings;
    }
    int wheel = -1;
    bool connectCar()
    {
        wheel = connect("wheelbase", rig().devices().plugWheel());
        return wheel >= 0 && connect("pedals", rig().devices().plugPedals()) >= 0;
    }
    // The car transmitting, its frames settled.
    bool drive()
    {
        if (!connectCar() || !rig().connectTransmitter())
            return false;
        QSignalSpy monitor(&c(), &QuorvexController::inputChanged);
        if (!QTest::qWaitFor([&] { return monitor.count() >= 2; }, 10000))
            return false;
        c().start();
        const auto& frames = rig().transmitter().rcFrames();
        return c().isRunning() && QTest::qWaitFor([&] { return frames.size() >= 10; }, 10000);
    }
    int connect(const char* role, int device)
    {
        const bool ok = QString::fromLatin1(role) == QLatin1String("wheelbase")
            ? c().connectWheelBase(rig().deviceIndex(device))
            : QString::fromLatin1(role) == QLatin1String("pedals")
            ? c().connectPedals(rig().deviceIndex(device))
            : c().connectShifter(rig().deviceIndex(device));
        return ok ? device : -1;
    }
};

} // namespace

class TestApiAxes : public QObject {
    Q_OBJECT

    // One rig for the many rows of the merge table, its settings reset for each.
    std::unique_ptr<AxisApi> mergeRig;

private Q_SLOTS:
    void cleanupTestCase() { mergeRig.reset(); }

    // What "set_axis_settings" makes of its members: the ones present and
    // of the right type, within range; the others stay as they were.
    void merge_data()
    {
        QTest::addColumn<QString>("before"); // applied first, when not empty
        QTest::addColumn<QString>("request");
        QTest::addColumn<QString>("expected"); // members of get_axis_settings's data

        QTest::newRow("one dead zone")
            << ""
            << R"({"axes":[{"deadzone":0.1}]})"
            << R"({"axes":[{"deadzone":0.1,"name":"Steering"},{"deadzone":0},{"deadzone":0},{"deadzone":0}],
                                              "escNeutral":992,"steeringCenter":1024})";
        QTest::newRow("all axis members")
            << ""
            << R"({"axes":[{},{"inverted":true,"minOutput":0.1,"maxOutput":0.9,"curve":"exponential",
                        "curveExponent":3,"useCalibration":true,"inputMin":-0.8,"inputMax":0.7,"inputCenter":0.05}]})"
            << R"({"axes":[{"inverted":false,"curve":"linear"},{"inverted":true,"minOutput":0.1,"maxOutput":0.9,
                   "curve":"exponential","curveExponent":3,"useCalibration":true,"inputMin":-0.8,"inputMax":0.7,
                   "inputCenter":0.05}]})";
        // The ends of what the axis dialog offers are taken as they are.
        QTest::newRow("the dialog's ends")
            << ""
            << R"({"axes":[{"deadzone":0.5,"inputMin":-1,"inputCenter":1,"inputMax":1},
                   {"deadzone":0,"minOutput":0.5,"maxOutput":0.5,"curve":"logarithmic","curveExponent":4},
                   {"minOutput":0,"maxOutput":1,"curve":"exponential","curveExponent":1}]})"
            << R"({"axes":[{"deadzone":0.5,"inputMin":-1,"inputCenter":1,"inputMax":1},
                   {"deadzone":0,"minOutput":0.5,"maxOutput":0.5,"curve":"logarithmic","curveExponent":4},
                   {"minOutput":0,"maxOutput":1,"curve":"exponential","curveExponent":1}]})";
        QTest::newRow("name is not taken") << ""
                                           << R"({"axes":[{"name":"Wheel"}]})"
                                           << R"({"axes":[{"name":"Steering"}]})";
        QTest::newRow("an empty entry changes nothing")
            << ""
            << R"({"axes":[{},{"curve":"logarithmic"}]})"
            << R"({"axes":[{"curve":"linear"},{"curve":"logarithmic"}]})";
        QTest::newRow("unknown curve text") << R"({"axes":[{"curve":"exponential"}]})"
                                            << R"({"axes":[{"curve":"cubic"}]})"
                                            << R"({"axes":[{"curve":"linear"}]})";
        QTest::newRow("escMode Custom in capitals") << R"({"escMode":"custom"})"
                                                    << R"({"escMode":"Custom"})"
                                                    << R"({"escMode":"standard"})";
        QTest::newRow("escMode custom") << ""
                                        << R"({"escMode":"custom","escPresetId":"p1"})"
                                        << R"({"escMode":"custom","escPresetId":"p1"})";
        QTest::newRow("end points limited")
            << ""
            << R"({"escNeutral":5000,"escFullForward":-3,"escFullReverse":172,"steeringLeft":-1,"steeringRight":99999})"
            << R"({"escNeutral":2047,"escFullForward":0,"escFullReverse":172,"steeringLeft":0,"steeringRight":2047})";
        QTest::newRow("pit limiter") << ""
                                     << R"({"pitLimiterEnabled":true,"pitLimiterValue":3000})"
                                     << R"({"pitLimiterEnabled":true,"pitLimiterValue":2047})";
        QTest::newRow("gear limits, the gears after the list keep theirs")
            << R"({"gearThrottleLimitPercent":[90,70,60]})"
            << R"({"gearThrottleLimitPercent":[50,40]})"
            << R"({"gearThrottleLimitPercent":[50,40,60,100,100,100,100]})";
        QTest::newRow("gear limits limited, extra entries ignored")
            << ""
            << R"({"gearThrottleLimitPercent":[150,-5,1,2,3,4,5,6,7]})"
            << R"({"gearThrottleLimitPercent":[100,0,1,2,3,4,5]})";
        QTest::newRow("reverse")
            << ""
            << R"({"reverseEnabled":true,"reverseButtonIndex":165,"reverseMaxPercent":140})"
            << R"({"reverseEnabled":true,"reverseButtonIndex":165,"reverseMaxPercent":100})";
        QTest::newRow("deceleration") << ""
                                      << R"({"smoothDeceleration":true,"decelRate":0})"
                                      << R"({"smoothDeceleration":true,"decelRate":1})";
        QTest::newRow("reported only") << ""
                                       << R"({"reverseModeActive":true})"
                                       << R"({"reverseModeActive":false})";
    }

    void merge()
    {
        QFETCH(QString, before);
        QFETCH(QString, request);
        QFETCH(QString, expected);
        if (!mergeRig)
            mergeRig = std::make_unique<AxisApi>();
        AxisApi& t = *mergeRig;
        t.c().setAxisSettings(quorvex::AxisSettings());
        if (!before.isEmpty())
            QCOMPARE(
                t.client().request("set_axis_settings", json(before)).value("success"), QJsonValue(true));
        QCOMPARE(t.client().request("set_axis_settings", json(request), true),
            json(R"({"event":"set_axis_settings","success":true})"));
        const QJsonObject settings = dataOf(t.client().request("get_axis_settings"));
        QString where;
        QVERIFY2(containsJson(settings, json(expected), &where), qPrintable(where));
        // Stored in the profile file too.
        QCOMPARE(t.savedAxisSettings(), t.c().axisSettings());
    }

    // A request with one member of the wrong type, a value beyond what its
    // field holds, or one missing that the request needs, is refused with
    // the member named: nothing changes, in the settings, the profile file,
    // the devices or, while the car drives, on the wire.
    void malformed_data()
    {
        velt::test::addRefusedEvents("driving", "driving",
            {
                // A neutral of 0 would sit below full reverse: the car would
                // reverse at rest.
                {"neutral as text", "set_axis_settings", R"({"escNeutral":"1000"})",
                    "'escNeutral' must be a whole number"},
                {"neutral as a fraction", "set_axis_settings", R"({"escNeutral":1000.5})",
                    "'escNeutral' must be a whole number"},
                {"dead zone beside a wrong flag", "set_axis_settings",
                    R"({"axes":[{"deadzone":0.2,"inverted":"x"}]})",
                    "'axes[0].inverted' must be true or false"},
                {"dead zone beyond a float", "set_axis_settings", R"({"axes":[{},{"deadzone":1e308}]})",
                    "'axes[1].deadzone' is out of range"},
                // Numbers the axis dialog refuses or does not offer: a pedal
                // whose first press past the dead zone gives the most, a
                // client sending percent, a steering off its centre.
                {"throttle range upside down", "set_axis_settings",
                    R"({"axes":[{},{"minOutput":1,"maxOutput":0}]})",
                    "'axes[1].minOutput' must not be above 'axes[1].maxOutput'"},
                {"brake top in percent", "set_axis_settings", R"({"axes":[{},{},{"maxOutput":100}]})",
                    "'axes[2].maxOutput' must be a number from 0 to 1"},
                {"steering range off its centre", "set_axis_settings",
                    R"({"axes":[{"minOutput":0.2,"maxOutput":1}]})",
                    "'axes[0].minOutput' and 'axes[0].maxOutput' must add up to 1: the axis must rest at its "
                    "centre"},
                {"throttle dead zone 1", "set_axis_settings", R"({"axes":[{},{"deadzone":1}]})",
                    "'axes[1].deadzone' must be a number from 0 to 0.5"},
                {"steering dead zone below none", "set_axis_settings", R"({"axes":[{"deadzone":-0.5}]})",
                    "'axes[0].deadzone' must be a number from 0 to 0.5"},
                {"a curve exponent of 0.2", "set_axis_settings",
                    R"({"axes":[{},{"curve":"exponential","curveExponent":0.2}]})",
                    "'axes[1].curveExponent' must be a number from 1 to 4"},
                {"throttle calibrated beyond its travel", "set_axis_settings",
                    R"({"axes":[{},{"useCalibration":true,"inputMin":-1000,"inputMax":-999}]})",
                    "'axes[1].inputMin' must be a number from -1 to 1"},
                {"steering centre beyond the wheel", "set_axis_settings",
                    R"({"axes":[{"useCalibration":true,"inputCenter":2}]})",
                    "'axes[0].inputCenter' must be a number from -1 to 1"},
                {"an axis that is no object", "set_axis_settings",
                    R"({"axes":["x",{"curve":"logarithmic"}]})", "'axes[0]' must be an object"},
                {"axes as an object", "set_axis_settings", R"({"axes":{"deadzone":0.1}})",
                    "'axes' must be an array"},
                {"curve as a number", "set_axis_settings", R"({"axes":[{"curve":1}]})",
                    "'axes[0].curve' must be a string"},
                {"escMode as a number", "set_axis_settings", R"({"escMode":2})",
                    "'escMode' must be a string"},
                {"pit limiter flag as a number", "set_axis_settings",
                    R"({"pitLimiterValue":1500,"pitLimiterEnabled":1})",
                    "'pitLimiterEnabled' must be true or false"},
                {"pit limiter flag null", "set_axis_settings", R"({"pitLimiterEnabled":null})",
                    "'pitLimiterEnabled' must be true or false"},
                {"a gear limit as text", "set_axis_settings", R"({"gearThrottleLimitPercent":[50,"x"]})",
                    "'gearThrottleLimitPercent[1]' must be a whole number"},
                {"trim beside a wrong end point", "set_steering_trim_live",
                    R"({"steeringCenter":1010,"steeringLeft":"x"})", "'steeringLeft' must be a whole number"},
                {"ESC mode beside a wrong neutral", "set_esc_mode", R"({"mode":"custom","neutral":"1000"})",
                    "'neutral' must be a whole number"},
                {"preset id as a number", "set_esc_mode", R"({"presetId":7})", "'presetId' must be a string"},
                {"strength beside a wrong switch", "set_wheel_ffb", R"({"strength":0.5,"enabled":"yes"})",
                    "'enabled' must be true or false"},
                {"centring beyond a float", "set_wheel_ffb", R"({"centering":1e308})",
                    "'centering' is out of range"},
                {"test level as text", "action_test_wheel_ffb", R"({"level":"0.5"})",
                    "'level' must be a number"},
                {"wheel map entry as text", "set_wheelbase_axis_mapping", R"({"map":[0,"x"]})",
                    "'map[1]' must be a whole number"},
                {"pedal inversion as a number", "set_pedals_axis_mapping", R"({"inverted":[true,1]})",
                    "'inverted[1]' must be true or false"},
                {"combined centre beyond a float", "set_pedals_axis_mapping",
                    R"({"combinedPedalsCenter":1e308})", "'combinedPedalsCenter' is out of range"},
                {"preset name null", "set_pedals_axis_mapping", R"({"presetName":null})",
                    "'presetName' must be a string"},
                {"shifter buttons as text", "set_shifter_mapping", R"({"buttonIndex":"x"})",
                    "'buttonIndex' must be an array"},
                {"a shifter button as text", "set_shifter_mapping", R"({"buttonIndex":[12,"x"]})",
                    "'buttonIndex[1]' must be a whole number"},
            });
    }

    void malformed()
    {
        QFETCH(QString, event);
        QFETCH(QString, data);
        QFETCH(QString, message);
        QFETCH(bool, driving);
        AxisApi t;
        QVERIFY(driving ? t.drive() : t.connectCar());
        const int wheel = t.wheel;
        ApiClient& client = t.client();
        const auto state = [&] {
            // The receiver's part moves on by itself while the car drives.
            QJsonObject ffb = dataOf(client.request("get_wheel_ffb"));
            ffb.remove("receiver");
            return QJsonArray {client.request("get_axis_settings"), ffb,
                client.request("get_shifter_mapping"), client.request("get_wheelbase_axis_mapping"),
                client.request("get_pedals_axis_mapping")};
        };
        const QJsonArray before = state();
        const QByteArray file = t.profileFile();
        const qsizetype forces = t.rig().devices().callLog(wheel, QStringLiteral("params constant")).size();
        const auto& frames = t.rig().transmitter().rcFrames();
        const std::array<int, 16> sent = driving ? frames.last().channels : std::array<int, 16> {};

        QCOMPARE(client.request(event, json(data), true),
            QJsonObject({{"event", event}, {"success", false}, {"message", message}}));
        QCOMPARE(state(), before);
        QCOMPARE(t.profileFile(), file);
        QCOMPARE(t.rig().devices().callLog(wheel, QStringLiteral("params constant")).size(), forces);
        if (driving) {
            QVERIFY(t.c().isRunning());
            const qsizetype from = frames.size();
            QVERIFY(QTest::qWaitFor([&] { return frames.size() >= from + 5; }, 10000));
            for (qsizetype i = from; i < frames.size(); ++i)
                QCOMPARE(frames.at(i).channels, sent);
        }
    }

    // One end of an output range sent alone must fit the other as stored:
    // a top below the stored bottom would turn the pedal round.
    void outputEndSentAlone_data()
    {
        QTest::addColumn<QString>("request");
        QTest::addColumn<QString>("message"); // empty: taken

        QTest::newRow("top below the stored bottom")
            << R"({"axes":[{},{"maxOutput":0.4}]})"
            << "'axes[1].maxOutput' must not be below 'axes[1].minOutput'";
        QTest::newRow("bottom above the stored top")
            << R"({"axes":[{},{},{"minOutput":0.9}]})"
            << "'axes[2].minOutput' must not be above 'axes[2].maxOutput'";
        QTest::newRow("top on the stored bottom") << R"({"axes":[{},{"maxOutput":0.6}]})" << QString();
        QTest::newRow("steering narrowed round its centre")
            << R"({"axes":[{"minOutput":0.25,"maxOutput":0.75}]})" << QString();
        QTest::newRow("both ends moved past each other's stored place")
            << R"({"axes":[{},{"minOutput":0.2,"maxOutput":0.4}]})" << QString();
    }

    void outputEndSentAlone()
    {
        QFETCH(QString, request);
        QFETCH(QString, message);
        AxisApi t;
        quorvex::AxisSettings s = t.c().axisSettings();
        s.throttle.minOutput = 0.6f;
        s.brake.maxOutput = 0.8f;
        QVERIFY(t.c().setAxisSettings(s));
        const QJsonObject reply = t.client().request("set_axis_settings", json(request));
        if (!message.isEmpty()) {
            QCOMPARE(reply,
                QJsonObject({{"event", "set_axis_settings"}, {"success", false}, {"message", message}}));
            QCOMPARE(t.c().axisSettings(), s);
            return;
        }
        QCOMPARE(reply.value("success"), QJsonValue(true));
        QString where;
        QVERIFY2(containsJson(dataOf(t.client().request("get_axis_settings")), json(request), &where),
            qPrintable(where));
    }

    void storedCurveReported()
    {
        AxisApi t;
        quorvex::AxisSettings s = t.c().axisSettings();
        s.throttle.curve = 3;
        t.c().setAxisSettings(s);
        QCOMPARE(dataOf(t.client().request("get_axis_settings"))
                     .value("axes")
                     .toArray()
                     .at(1)
                     .toObject()
                     .value("curve"),
            QJsonValue("linear"));
    }

    // While transmitting, end points may move; the response may not.
    void safetyStop()
    {
        AxisApi t;
        const int wheel = t.connect("wheelbase", t.rig().devices().plugWheel());
        const int pedals = t.connect("pedals", t.rig().devices().plugPedals());
        QVERIFY(wheel >= 0 && pedals >= 0 && t.rig().connectTransmitter());
        QSignalSpy monitor(&t.c(), &QuorvexController::inputChanged);
        QVERIFY(QTest::qWaitFor([&] { return monitor.count() >= 2; }, 10000));
        t.c().start();
        QVERIFY(t.c().isRunning());
        QSignalSpy errors(&t.c(), &QuorvexController::errorOccurred);

        t.client().request("set_axis_settings", {{"steeringCenter", 1000}, {"pitLimiterValue", 1500}});
        QVERIFY(t.c().isRunning());
        t.client().request("set_axis_settings", json(R"({"axes":[{"deadzone":0.2}]})"));
        QVERIFY(!t.c().isRunning());
        QCOMPARE(errors.first().first().toString(),
            QStringLiteral(
                "Transmission stopped for safety: axis calibration changed. Verify the pedals and press "
                "Start Transmission again."));
    }

    // Reverse switched off from the phone while the car reverses under a
    // held throttle: the throttle channel goes to neutral, not forward.
    void reverseOffUnderAHeldThrottle()
    {
        AxisApi t;
        const int wheel = t.connect("wheelbase", t.rig().devices().plugWheel());
        const int pedals = t.connect("pedals", t.rig().devices().plugPedals());
        const int shifter = t.connect("shifter", t.rig().devices().plugShifter());
        QVERIFY(wheel >= 0 && pedals >= 0 && shifter >= 0 && t.rig().connectTransmitter());
        quorvex::AxisSettings s = t.c().axisSettings();
        s.softStartEnabled = false;
        s.reverseEnabled = true;
        t.c().setAxisSettings(s);
        QSignalSpy monitor(&t.c(), &QuorvexController::inputChanged);
        QVERIFY(QTest::qWaitFor([&] { return monitor.count() >= 2; }, 10000));
        t.c().start();
        QVERIFY(t.c().isRunning());
        auto& tx = t.rig().transmitter();
        t.rig().devices().setButton(shifter, 7, true); // the default reverse gear
        t.rig().devices().setAxis(pedals, JoyAxis::Z, 0.0); // half throttle
        QVERIFY(QTest::qWaitFor(
            [&] { return !tx.rcFrames().isEmpty() && tx.rcFrames().last().channels[1] == 600; }, 10000));

        t.client().request("set_axis_settings", {{"reverseEnabled", false}});
        const qsizetype from = qsizetype(t.c().frameCount());
        QVERIFY(QTest::qWaitFor([&] { return tx.rcFrames().size() >= from + 10; }, 10000));
        for (qsizetype i = from; i < from + 10; ++i)
            QCOMPARE(tx.rcFrames().at(i).channels[1], 992);
        QVERIFY(t.c().isRunning());
    }

    // The live trim moves only the live end points; apply saves them,
    // revert brings back those before the first trim.
    void steeringTrim()
    {
        AxisApi t;
        QCOMPARE(t.client().request("revert_steering_trim"),
            json(R"({"event":"revert_steering_trim","success":true,
                     "data":{"steeringLeft":0,"steeringCenter":0,"steeringRight":0}})"));
        t.client().request(
            "set_axis_settings", {{"steeringLeft", 100}, {"steeringCenter", 1020}, {"steeringRight", 1900}});
        const QByteArray file = t.profileFile();

        QCOMPARE(t.client().request("set_steering_trim_live", {{"steeringCenter", 1000}}).value("success"),
            QJsonValue(true));
        t.client().request("set_steering_trim_live", {{"steeringCenter", 1010}, {"steeringRight", 5000}});
        QCOMPARE(t.c().axisSettings().steeringLeft, 100);
        QCOMPARE(t.c().axisSettings().steeringCenter, 1010);
        QCOMPARE(t.c().axisSettings().steeringRight, 2047);
        QCOMPARE(t.profileFile(), file); // nothing saved

        QCOMPARE(t.client().request("revert_steering_trim"),
            json(R"({"event":"revert_steering_trim","success":true,
                     "data":{"steeringLeft":100,"steeringCenter":1020,"steeringRight":1900}})"));
        QCOMPARE(t.c().axisSettings().steeringCenter, 1020);
        QCOMPARE(t.c().axisSettings().steeringRight, 1900);

        t.client().request("set_steering_trim_live", {{"steeringCenter", 990}});
        QCOMPARE(t.client().request("apply_steering_trim"),
            json(R"({"event":"apply_steering_trim","success":true})"));
        QCOMPARE(t.savedAxisSettings().steeringCenter, 990);
        // After apply, a revert moves nothing and reports the last saved values.
        QCOMPARE(
            dataOf(t.client().request("revert_steering_trim")).value("steeringCenter"), QJsonValue(1020));
        QCOMPARE(t.c().axisSettings().steeringCenter, 990);
    }

    // A live trim belongs to the profile it began on. Begun on car A, left
    // open, then car B made active and driven with the wheel held: neither
    // apply nor revert may put A's end points on B, on the wire or in B's
    // file. A new trim on B begins afresh.
    void steeringTrimBelongsToItsProfile_data()
    {
        QTest::addColumn<QString>("request");
        QTest::newRow("revert") << "revert_steering_trim";
        QTest::newRow("apply") << "apply_steering_trim";
    }

    void steeringTrimBelongsToItsProfile()
    {
        QFETCH(QString, request);
        AxisApi t;
        quorvex::ProfileManager& profiles = t.rig().profiles();
        const int wheel = t.connect("wheelbase", t.rig().devices().plugWheel());
        const int pedals = t.connect("pedals", t.rig().devices().plugPedals());
        QVERIFY(wheel >= 0 && pedals >= 0 && t.rig().connectTransmitter());
        const QString a = profiles.activeProfileId();
        const QString b = profiles.duplicateProfile(a, QStringLiteral("Car B"));
        quorvex::AxisSettings& reversed = profiles.profile(b)->axisSettings;
        reversed.escMode = 2;
        reversed.steeringLeft = 1900;
        reversed.steeringCenter = 1000;
        reversed.steeringRight = 100;
        QVERIFY(profiles.saveProfile(b));

        QCOMPARE(t.client().request("set_steering_trim_live", {{"steeringCenter", 1030}}).value("success"),
            QJsonValue(true));
        QVERIFY(profiles.setActiveProfile(b));
        QFile file(profiles.profileFilePath(b));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray stored = file.readAll();
        t.rig().devices().setAxis(wheel, JoyAxis::X, 0.5);
        QSignalSpy monitor(&t.c(), &QuorvexController::inputChanged);
        QVERIFY(QTest::qWaitFor([&] { return monitor.count() >= 2; }, 10000));
        t.c().start();
        QVERIFY(t.c().isRunning());
        auto& tx = t.rig().transmitter();
        QVERIFY(QTest::qWaitFor(
            [&] { return !tx.rcFrames().isEmpty() && tx.rcFrames().last().channels[0] == 559; }, 10000));

        const QJsonObject reply = t.client().request(request);
        QCOMPARE(reply.value("success"), QJsonValue(false));
        QCOMPARE(reply.value("message").toString(),
            QStringLiteral(
                "The live steering trim began on the profile “Default”, which is no longer active, so "
                "nothing was changed."));
        const qsizetype from = tx.rcFrames().size();
        QVERIFY(QTest::qWaitFor([&] { return tx.rcFrames().size() >= from + 5; }, 10000));
        for (qsizetype i = from; i < tx.rcFrames().size(); ++i)
            QCOMPARE(tx.rcFrames().at(i).channels[0], 559);
        QVERIFY(t.c().isRunning());
        QCOMPARE(t.c().axisSettings().steeringLeft, 1900);
        QCOMPARE(t.profileFile(), stored);

        // B's own trim, and its revert, act on B.
        t.client().request("set_steering_trim_live", {{"steeringCenter", 1010}});
        QCOMPARE(t.c().axisSettings().steeringCenter, 1010);
        QCOMPARE(
            dataOf(t.client().request("revert_steering_trim")).value("steeringCenter"), QJsonValue(1000));
        QCOMPARE(t.c().axisSettings().steeringCenter, 1000);
        QVERIFY(t.c().isRunning());
    }

    // A trim begun on A, A made active again after B, and a new trim begun
    // there: that one is A's own, to revert or apply.
    void trimBegunAgainAfterASwitch_data()
    {
        QTest::addColumn<QString>("request");
        QTest::addColumn<int>("stored"); // the steering centre the profile keeps
        QTest::newRow("revert") << "revert_steering_trim" << 1024;
        QTest::newRow("apply") << "apply_steering_trim" << 1020;
    }

    void trimBegunAgainAfterASwitch()
    {
        QFETCH(QString, request);
        QFETCH(int, stored);
        AxisApi t;
        quorvex::ProfileManager& profiles = t.rig().profiles();
        const QString a = profiles.activeProfileId();
        const QString b = profiles.duplicateProfile(a, QStringLiteral("Car B"));
        QCOMPARE(t.client().request("set_steering_trim_live", {{"steeringCenter", 1030}}).value("success"),
            QJsonValue(true));
        QVERIFY(profiles.setActiveProfile(b));
        QVERIFY(profiles.setActiveProfile(a));
        QCOMPARE(t.client().request("set_steering_trim_live", {{"steeringCenter", 1020}}).value("success"),
            QJsonValue(true));
        QCOMPARE(t.c().axisSettings().steeringCenter, 1020);

        QCOMPARE(t.client().request(request).value("success"), QJsonValue(true));
        QCOMPARE(t.c().axisSettings().steeringCenter, stored);
        QCOMPARE(t.savedAxisSettings().steeringCenter, stored);
    }

    void escMode()
    {
        AxisApi t;
        QCOMPARE(dataOf(t.client().request("get_esc_modes")),
            json(
                R"({"modes":[{"id":"standard","label":"Traxxas/Tamiya/Arma Standard"},{"id":"custom","label":"Custom"}]})"));
        QCOMPARE(t.client().request("set_esc_mode",
                     {{"mode", "custom"}, {"neutral", 1000}, {"fullReverse", 3000}, {"presetId", "abc"}}),
            json(R"({"event":"set_esc_mode","success":true})"));
        QCOMPARE(dataOf(t.client().request("get_esc_mode")),
            json(
                R"({"mode":"custom","neutral":1000,"fullForward":1811,"fullReverse":2047,"presetId":"abc"})"));
        QCOMPARE(t.savedAxisSettings().escNeutral, 1000);
    }

    // The reverse push names what switched reverse: the shifter when it is
    // in reverse at that moment, else the button.
    void reverseMode()
    {
        AxisApi t;
        const int shifter = t.connect("shifter", t.rig().devices().plugShifter());
        QVERIFY(shifter >= 0);
        t.client().subscribe({"reverse_mode_changed"});
        t.rig().devices().setButton(shifter, 7, true); // the default reverse gear
        QVERIFY(QTest::qWaitFor([&] { return t.c().gear() == -1; }, 10000));
        Q_EMIT t.c().reverseModeChanged(true);
        t.rig().devices().setButton(shifter, 7, false);
        QVERIFY(QTest::qWaitFor([&] { return t.c().gear() == 0; }, 10000));
        Q_EMIT t.c().reverseModeChanged(false);
        QVERIFY(t.client().waitForPushes("reverse_mode_changed", 2));
        QCOMPARE(t.client().pushes("reverse_mode_changed").at(0).value("data").toObject(),
            QJsonObject({{"active", true}, {"source", "shifter"}}));
        QCOMPARE(t.client().pushes("reverse_mode_changed").at(1).value("data").toObject(),
            QJsonObject({{"active", false}, {"source", "button"}}));
    }

    void wheelFfbSettings()
    {
        AxisApi t;
        QCOMPARE(dataOf(t.client().request("get_wheel_ffb")),
            json(R"({"capable":false,"enabled":false,"strength":0.3499999940395355,"centering":0.5,
                     "nativeCentering":1,"autoEngage":false,"receiver":"unknown"})"));
        const QJsonObject after = dataOf(t.client().request("set_wheel_ffb",
            {{"strength", 1.5}, {"centering", -1}, {"autoEngage", true}, {"enabled", true}}));
        QCOMPARE(after.value("strength"), QJsonValue(1));
        QCOMPARE(after.value("centering"), QJsonValue(0));
        QCOMPARE(after.value("nativeCentering"), QJsonValue(1));
        QCOMPARE(after.value("autoEngage"), QJsonValue(true));
        QCOMPARE(after.value("enabled"), QJsonValue(false)); // no wheel to switch on
        QVERIFY(t.c().ffbAutoEngage());

        QJsonObject check = dataOf(t.client().request("check_wheel_ffb"));
        QCOMPARE(check.value("enumerated"), QJsonValue(false));
        QCOMPARE(check.value("constantForce"), QJsonValue(false));
        QCOMPARE(check.value("full"), QJsonValue(false));
        QCOMPARE(check.value("partial"), QJsonValue(false));
        QCOMPARE(check.value("errorCode"), QJsonValue("0x00000000"));
        QVERIFY(!check.contains("diag"));
        QCOMPARE(t.client().request("action_test_wheel_ffb", {{"level", 0.5}}),
            json(
                R"({"event":"action_test_wheel_ffb","success":false,"message":"No FFB-capable wheel connected"})"));

        const int wheel = t.connect("wheelbase", t.rig().devices().plugWheel());
        check = dataOf(t.client().request("check_wheel_ffb"));
        QCOMPARE(check.value("full"), QJsonValue(true));
        QCOMPARE(check.value("partial"), QJsonValue(false));
        QVERIFY(!check.contains("errorCode"));
        QCOMPARE(dataOf(t.client().request("set_wheel_ffb", {{"enabled", true}})).value("enabled"),
            QJsonValue(true));
        QCOMPARE(dataOf(t.client().request("set_wheel_ffb", {{"enabled", false}})).value("enabled"),
            QJsonValue(false));

        // Exclusive access refused: the check reads partial.
        t.rig().devices().refuseExclusive(wheel);
        t.c().disconnectWheelBase();
        t.connect("wheelbase", wheel);
        check = dataOf(t.client().request("check_wheel_ffb"));
        QCOMPARE(check.value("exclusive"), QJsonValue(false));
        QCOMPARE(check.value("partial"), QJsonValue(true));
        QCOMPARE(check.value("full"), QJsonValue(false));
    }

    // A test force ends a while after the last request. With force
    // feedback off the wheel keeps its own centring meanwhile.
    void testForce()
    {
        AxisApi t;
        const int wheel = t.connect("wheelbase", t.rig().devices().plugWheel());
        auto forces = [&] { return t.rig().devices().callLog(wheel, QStringLiteral("params constant")); };
        auto playing = [&] {
            for (const auto& e : t.rig().devices().backend().effects(wheel)) {
                if (e.type == quorvex::JoyEffectType::ConstantForce && e.playing && !e.released)
                    return true;
            }
            return false;
        };
        t.rig().devices().clearCallLog(wheel);
        QCOMPARE(
            t.client().request("action_test_wheel_ffb", {{"level", 0.5}}).value("success"), QJsonValue(true));
        QVERIFY(forces().last().contains("magnitude=5000"));
        QVERIFY(playing());
        QVERIFY(t.rig().devices().backend().autoCenter(wheel));
        QVERIFY(QTest::qWaitFor([&] { return !playing(); }, 10000));
        t.rig().devices().clearCallLog(wheel);
        // Level 0 ends it at once; nothing comes after.
        t.client().request("action_test_wheel_ffb", {{"level", -0.25}});
        QVERIFY(playing());
        t.client().request("action_test_wheel_ffb", {});
        QVERIFY(!playing());
        auto* handler = t.api.server().findChild<quorvex::WsAxisHandler*>();
        for (QTimer* timer : handler->findChildren<QTimer*>()) {
            if (timer->isSingleShot())
                QVERIFY(!timer->isActive());
        }
        QCOMPARE(forces().size(), 1);
        QVERIFY(t.rig().devices().backend().autoCenter(wheel));
    }

    // Force levels arriving faster than the push rate: the latest wins.
    void ffbLevelCoalesced()
    {
        AxisApi t;
        t.client().subscribe({"event_wheel_ffb_level"});
        Q_EMIT t.c().ffbLevelReceived(0.2f);
        Q_EMIT t.c().ffbLevelReceived(0.3f);
        QVERIFY(t.client().waitForPushes("event_wheel_ffb_level"));
        auto* handler = t.api.server().findChild<quorvex::WsAxisHandler*>();
        QTimer* pushTimer = nullptr;
        for (QTimer* timer : handler->findChildren<QTimer*>()) {
            if (!timer->isSingleShot())
                pushTimer = timer;
        }
        QSignalSpy ticks(pushTimer, &QTimer::timeout);
        QVERIFY(QTest::qWaitFor([&] { return ticks.count() >= 2; }, 10000));
        t.client().request("get_wheel_ffb");
        QCOMPARE(t.client().pushes("event_wheel_ffb_level").size(), 1);
        QCOMPARE(float(t.client()
                           .pushes("event_wheel_ffb_level")
                           .first()
                           .value("data")
                           .toObject()
                           .value("level")
                           .toDouble()),
            0.3f);

        t.client().subscribe({"event_receiver_ffb"});
        Q_EMIT t.c().receiverFfbStateChanged(quorvex::ReceiverFfbState::Missing);
        QVERIFY(t.client().waitForPushes("event_receiver_ffb"));
        QCOMPARE(t.client().pushes("event_receiver_ffb").first().value("data").toObject(),
            QJsonObject({{"state", "missing"}}));
    }

    void axisMappings()
    {
        AxisApi t;
        QCOMPARE(t.client().request("get_wheelbase_axis_mapping"),
            json(
                R"({"event":"error","source":"get_wheelbase_axis_mapping","message":"Wheel base is not connected"})"));
        QCOMPARE(t.client().request("get_pedals_axis_mapping"),
            json(
                R"({"event":"error","source":"get_pedals_axis_mapping","message":"Pedals are not connected"})"));
        QCOMPARE(t.client().request("set_pedals_axis_mapping", {{"presetName", "Generic"}}),
            json(
                R"({"event":"set_pedals_axis_mapping","success":false,"message":"Pedals are not connected"})"));

        const QJsonObject presets = dataOf(t.client().request("get_available_presets"));
        QCOMPARE(presets, json(R"j({"presets":[
            {"presetName":"MOZA / Fanatec","map":[0,1,2,3],"inverted":[false,false,false,false]},
            {"presetName":"Logitech","map":[0,5,3,4],"inverted":[false,true,true,true]},
            {"presetName":"Logitech (PS3/PS4)","map":[0,4,4,-1],"inverted":[false,false,false,false],"combinedPedals":true},
            {"presetName":"Thrustmaster","map":[0,4,3,6],"inverted":[false,true,true,true]},
            {"presetName":"Generic","map":[0,5,3,4],"inverted":[false,true,true,true]}]})j"));

        // A preset's mapping reaches the wheel itself.
        const int wheel = t.connect("wheelbase", t.rig().devices().plugWheel());
        const int pedals = t.connect("pedals", t.rig().devices().plugPedals());
        const QJsonObject thrustmaster = presets.value("presets").toArray().at(3).toObject();
        QCOMPARE(t.client().request("set_wheelbase_axis_mapping", thrustmaster).value("success"),
            QJsonValue(true));
        QCOMPARE(t.c().wheelBase()->axisMapping().map, (std::array<int, 4> {0, 4, 3, 6}));
        QCOMPARE(dataOf(t.client().request("get_wheelbase_axis_mapping")), thrustmaster);
        // A preset's name with part of a mapping: the preset's values for
        // the rest, not the defaults.
        t.client().request("set_pedals_axis_mapping",
            {{"presetName", "Generic"}, {"map", QJsonArray {0, 5}}, {"inverted", QJsonArray {false, true}},
                {"combinedPedalsCenter", 0.25}});
        const quorvex::AxisMapping stored = t.c().pedals()->axisMapping();
        QCOMPARE(stored.presetName, QStringLiteral("Generic"));
        QCOMPARE(stored.map, (std::array<int, 4> {0, 5, 3, 4}));
        QCOMPARE(stored.inverted, (std::array<bool, 4> {false, true, true, true}));
        QCOMPARE(dataOf(t.client().request("get_pedals_axis_mapping")).value("combinedPedalsCenter"),
            QJsonValue(0.25));

        // Any mapping change stops a transmission, also an unchanged one.
        QVERIFY(t.rig().connectTransmitter());
        t.client().request("set_pedals_axis_mapping",
            json(R"({"presetName":"Generic","map":[0,5,3,4],"inverted":[false,true,true,true]})"));
        Q_UNUSED(pedals);
        QSignalSpy monitor(&t.c(), &QuorvexController::inputChanged);
        QVERIFY(QTest::qWaitFor([&] { return monitor.count() >= 2; }, 10000));
        t.c().start();
        QVERIFY(t.c().isRunning());
        t.client().request(
            "set_wheelbase_axis_mapping", dataOf(t.client().request("get_wheelbase_axis_mapping")));
        QVERIFY(!t.c().isRunning());
        Q_UNUSED(wheel);
    }

    void shifterMapping()
    {
        AxisApi t;
        QCOMPARE(dataOf(t.client().request("get_shifter_mapping")),
            json(R"({"buttonIndex":[-1,7,0,1,2,3,4,5,6]})"));
        QCOMPARE(t.client().request("set_shifter_mapping"),
            json(
                R"({"event":"set_shifter_mapping","success":false,"message":"Missing 'buttonIndex' array"})"));
        // Neither connected nor remembered: the buttons would be kept nowhere.
        QCOMPARE(t.client().request("set_shifter_mapping", {{"buttonIndex", QJsonArray {12, 13}}}),
            json(
                R"({"event":"set_shifter_mapping","success":false,)"
                R"("message":"Connect the shifter in this profile first: its mapping is saved with the device."})"));
        QCOMPARE(dataOf(t.client().request("get_shifter_mapping")),
            json(R"({"buttonIndex":[-1,7,0,1,2,3,4,5,6]})"));
        QVERIFY(t.connect("shifter", t.rig().devices().plugShifter()) >= 0);
        t.client().subscribe({"shifter_mapping_changed"});
        t.client().clear();
        QCOMPARE(t.client()
                     .request("set_shifter_mapping", {{"buttonIndex", QJsonArray {12, 13}}})
                     .value("success"),
            QJsonValue(true));
        QCOMPARE(t.client().indexOf("shifter_mapping_changed"), 0);
        QCOMPARE(t.client().pushes("shifter_mapping_changed").first().value("data").toObject(),
            json(R"({"buttonIndex":[12,13,0,1,2,3,4,5,6]})"));
        t.client().request("set_shifter_mapping", {{"buttonIndex", QJsonArray {-1, 3}}});
        QCOMPARE(dataOf(t.client().request("get_shifter_mapping")),
            json(R"({"buttonIndex":[-1,3,0,1,2,3,4,5,6]})"));
    }

    // A mapping sent in part: what it leaves out keeps the device's values,
    // and its whole record sent back changes nothing. Naming another preset
    // brings that preset's mapping, with what is sent on top.
    void mappingsSentInPart_data()
    {
        QTest::addColumn<QString>("event");
        QTest::addColumn<QString>("before"); // the mapping set first
        QTest::addColumn<QString>("request"); // empty: the mapping as get_* reports it
        QTest::addColumn<QString>("after"); // empty: as before

        const QString logitech =
            R"({"presetName":"Logitech","map":[0,5,3,4],"inverted":[false,true,true,true]})";
        const QString invertedSteering =
            R"({"presetName":"Custom","map":[0,1,2,3],"inverted":[true,false,false,false]})";
        const QString combined =
            R"({"presetName":"Custom","map":[0,4,4,-1],"inverted":[false,true,false,false],"combinedPedals":true,"combinedPedalsCenter":0.25})";
        QTest::newRow("pedals combined off, as they were")
            << "set_pedals_axis_mapping" << logitech << R"({"combinedPedals":false})"
            << "";
        QTest::newRow("steering: only the map")
            << "set_wheelbase_axis_mapping" << invertedSteering << R"({"map":[1,1,2,3]})"
            << R"({"presetName":"Custom","map":[1,1,2,3],"inverted":[true,false,false,false]})";
        QTest::newRow("pedals: the map in part")
            << "set_pedals_axis_mapping" << logitech << R"({"map":[0,6]})"
            << R"({"presetName":"Logitech","map":[0,6,3,4],"inverted":[false,true,true,true]})";
        QTest::newRow("pedals: only the inversion, in part")
            << "set_pedals_axis_mapping" << logitech << R"({"inverted":[true,false]})"
            << R"({"presetName":"Logitech","map":[0,5,3,4],"inverted":[true,false,true,true]})";
        QTest::newRow("pedals: only the combined centre")
            << "set_pedals_axis_mapping" << combined << R"({"combinedPedalsCenter":0.5})"
            << R"({"presetName":"Custom","map":[0,4,4,-1],"inverted":[false,true,false,false],"combinedPedals":true,"combinedPedalsCenter":0.5})";
        QTest::newRow("pedals: the name they have")
            << "set_pedals_axis_mapping" << invertedSteering << R"({"presetName":"Custom"})"
            << "";
        QTest::newRow("pedals: a name that is no preset")
            << "set_pedals_axis_mapping" << logitech << R"({"presetName":"Mine"})"
            << R"({"presetName":"Mine","map":[0,5,3,4],"inverted":[false,true,true,true]})";
        QTest::newRow("pedals: another preset")
            << "set_pedals_axis_mapping" << logitech << R"({"presetName":"Thrustmaster"})"
            << R"({"presetName":"Thrustmaster","map":[0,4,3,6],"inverted":[false,true,true,true]})";
        QTest::newRow("pedals: another preset, a flag of their own")
            << "set_pedals_axis_mapping" << combined << R"({"presetName":"Generic","inverted":[true]})"
            << R"({"presetName":"Generic","map":[0,5,3,4],"inverted":[true,true,true,true]})";
        QTest::newRow("pedals: a preset that combines them")
            << "set_pedals_axis_mapping" << logitech << R"j({"presetName":"Logitech (PS3/PS4)"})j"
            << R"j({"presetName":"Logitech (PS3/PS4)","map":[0,4,4,-1],"inverted":[false,false,false,false],"combinedPedals":true})j";
        QTest::newRow("steering: the whole record sent back")
            << "set_wheelbase_axis_mapping" << invertedSteering << ""
            << "";
        QTest::newRow("pedals: the whole record sent back") << "set_pedals_axis_mapping" << logitech << ""
                                                            << "";
        QTest::newRow("combined pedals: the whole record sent back")
            << "set_pedals_axis_mapping" << combined << ""
            << "";
    }

    void mappingsSentInPart()
    {
        QFETCH(QString, event);
        QFETCH(QString, before);
        QFETCH(QString, request);
        QFETCH(QString, after);
        AxisApi t;
        QVERIFY(t.connectCar());
        const bool wheel = event == QLatin1String("set_wheelbase_axis_mapping");
        const QString getter =
            wheel ? QStringLiteral("get_wheelbase_axis_mapping") : QStringLiteral("get_pedals_axis_mapping");
        quorvex::AxisMapping seed = quorvex::AxisMapping::fromJson(json(before));
        QVERIFY(wheel ? t.c().setWheelBaseAxisMapping(seed) : t.c().setPedalsAxisMapping(seed));
        const QJsonObject was = dataOf(t.client().request(getter));
        QCOMPARE(was, json(before));

        const QJsonObject sent = request.isEmpty() ? was : json(request);
        QCOMPARE(t.client().request(event, sent).value("success"), QJsonValue(true));
        const QJsonObject expected = after.isEmpty() ? was : json(after);
        QCOMPARE(dataOf(t.client().request(getter)), expected);
        // The profile holds what the device drives with.
        const quorvex::DeviceConnections saved =
            quorvex::Profile::fromJson(QJsonDocument::fromJson(t.profileFile()).object()).deviceConnections;
        QCOMPARE(quorvex::WsAxisHandler::axisMappingToJson(
                     wheel ? saved.wheelBase.axisMapping : saved.pedals.axisMapping),
            expected);
    }

    // Gears sent in part keep the buttons of the others.
    void shifterMappingSentInPart()
    {
        AxisApi t;
        QVERIFY(t.connect("shifter", t.rig().devices().plugShifter()) >= 0);
        QVERIFY(t.client()
                    .request("set_shifter_mapping",
                        {{"buttonIndex", QJsonArray {-1, 9, 10, 11, 12, 13, 14, 15, 16}}})
                    .value("success")
                    .toBool());
        QVERIFY(t.client()
                    .request("set_shifter_mapping", {{"buttonIndex", QJsonArray {-1, 8}}})
                    .value("success")
                    .toBool());
        QCOMPARE(dataOf(t.client().request("get_shifter_mapping")),
            json(R"({"buttonIndex":[-1,8,10,11,12,13,14,15,16]})"));
        // Sent back whole, it stays.
        t.client().request("set_shifter_mapping", dataOf(t.client().request("get_shifter_mapping")));
        QCOMPARE(dataOf(t.client().request("get_shifter_mapping")),
            json(R"({"buttonIndex":[-1,8,10,11,12,13,14,15,16]})"));
        QCOMPARE(
            t.c().shifterMapping().buttonIndex, (std::array<int, 9> {-1, 8, 10, 11, 12, 13, 14, 15, 16}));
    }

    // A profile made while the devices run (made active, it closes them:
    // it has no record of them): connected in it, what the client sets is
    // answered saved only as it is in the file, with the device it was set
    // on.
    void mappingsInANewProfileAreSaved()
    {
        AxisApi t;
        const int wheel = t.rig().devices().plugWheel();
        const int shifter = t.rig().devices().plugShifter();
        QVERIFY(t.connect("wheelbase", wheel) >= 0);
        QVERIFY(t.connect("shifter", shifter) >= 0);
        quorvex::ProfileManager& store = t.rig().profiles();
        QVERIFY(store.setActiveProfile(store.createProfile(QStringLiteral("New"))));
        QVERIFY(!t.api.controller().isWheelBaseConnected() && !t.api.controller().isShifterConnected());
        QVERIFY(t.connect("wheelbase", wheel) >= 0);
        QVERIFY(t.connect("shifter", shifter) >= 0);

        QJsonObject steering = dataOf(t.client().request("get_wheelbase_axis_mapping"));
        steering.insert("inverted", QJsonArray {true, true, true, true});
        QCOMPARE(
            t.client().request("set_wheelbase_axis_mapping", steering).value("success"), QJsonValue(true));
        QCOMPARE(
            t.client().request("set_shifter_mapping", {{"buttonIndex", QJsonArray {-1, 9}}}).value("success"),
            QJsonValue(true));

        const quorvex::DeviceConnections saved =
            quorvex::Profile::fromJson(QJsonDocument::fromJson(t.profileFile()).object()).deviceConnections;
        QCOMPARE(saved.wheelBase.productName, QStringLiteral("Virtual Wheel"));
        QVERIFY(saved.wheelBase.hasCustomAxisMapping);
        QCOMPARE(saved.wheelBase.axisMapping.inverted, (std::array<bool, 4> {true, true, true, true}));
        QCOMPARE(saved.shifter.productName, QStringLiteral("Virtual Shifter"));
        QVERIFY(saved.shifter.hasCustomShifterMapping);
        QCOMPARE(saved.shifter.shifterMapping.buttonIndex[1], 9);
    }

    void shifterDetection_data()
    {
        QTest::addColumn<QString>("data");
        QTest::addColumn<QString>("message");
        QTest::newRow("missing") << "{}"
                                 << "Missing 'gearIndex' (0=neutral, 1=reverse, 2-8=gears 1-7)";
        QTest::newRow("-1") << R"({"gearIndex":-1})"
                            << "Invalid gearIndex: must be 0-8";
        QTest::newRow("9") << R"({"gearIndex":9})"
                           << "Invalid gearIndex: must be 0-8";
        QTest::newRow("text") << R"({"gearIndex":"2"})"
                              << "Invalid gearIndex: must be 0-8";
    }

    void shifterDetection()
    {
        QFETCH(QString, data);
        QFETCH(QString, message);
        AxisApi t;
        QCOMPARE(t.client().request("start_shifter_detection", json(data), true),
            QJsonObject({{"event", "start_shifter_detection"}, {"success", false}, {"message", message}}));
    }

    void shifterDetectionRuns()
    {
        AxisApi t;
        ApiClient& client = t.client();
        client.subscribe(
            {"shifter_detection_started", "shifter_detection_result", "shifter_mapping_changed"});
        // No shifter: the failed result comes before the reply.
        QCOMPARE(client.request("start_shifter_detection", {{"gearIndex", 4}}),
            json(R"({"event":"start_shifter_detection","success":true,"gearIndex":4})"));
        QCOMPARE(client.messages.at(client.indexOf("shifter_detection_result")).value("data").toObject(),
            json(R"({"gearIndex":4,"gearName":"Gear 3","buttonIndex":-1,"success":false})"));
        QVERIFY(client.indexOf("shifter_detection_result") < client.indexOf("start_shifter_detection"));

        const int shifter = t.connect("shifter", t.rig().devices().plugShifter());
        client.clear();
        client.request("start_shifter_detection", {{"gearIndex", 1}});
        QCOMPARE(client.pushes("shifter_detection_started").first().value("data").toObject(),
            json(R"({"gearIndex":1,"gearName":"Reverse"})"));
        t.rig().devices().setButton(shifter, 9, true);
        QVERIFY(client.waitForPushes("shifter_mapping_changed"));
        QCOMPARE(client.pushes("shifter_detection_result").first().value("data").toObject(),
            json(R"({"gearIndex":1,"gearName":"Reverse","buttonIndex":9,"success":true})"));
        QVERIFY(client.indexOf("shifter_detection_result") < client.indexOf("shifter_mapping_changed"));
        QCOMPARE(t.c().shifterMapping().buttonIndex[1], 9);

        // Cancelled: no result.
        t.rig().devices().setButton(shifter, 9, false);
        client.clear();
        client.request("start_shifter_detection", {{"gearIndex", 0}});
        client.request("cancel_shifter_detection");
        QSignalSpy ticks(&t.c(), &QuorvexController::inputChanged);
        t.rig().devices().setButton(shifter, 2, true);
        QVERIFY(QTest::qWaitFor([&] { return ticks.count() >= 6; }, 10000));
        client.request("get_shifter_mapping");
        QVERIFY(client.pushes("shifter_detection_result").isEmpty());
    }

    void buttonDetection()
    {
        AxisApi t;
        ApiClient& client = t.client();
        QCOMPARE(client.request("start_button_detection"),
            json(R"j({"event":"start_button_detection","success":false,
                     "message":"Missing 'deviceName' (e.g. 'wheelbase', 'pedals', 'shifter')"})j"));
        QCOMPARE(client.request("start_button_detection", {{"deviceName", "Wheelbase"}}),
            json(R"({"event":"start_button_detection","success":false,
                     "message":"Invalid deviceName: must be 'wheelbase', 'pedals', or 'shifter'"})"));

        const int wheel = t.connect("wheelbase", t.rig().devices().plugWheel());
        client.subscribe({"button_detection_started", "button_detection_result"});
        t.rig().devices().setButton(wheel, 4, true);
        QVERIFY(QTest::qWaitFor([&] { return t.c().wheelBase()->button(4); }, 10000));
        QCOMPARE(client.request("start_button_detection", {{"deviceName", "wheelbase"}}),
            json(R"({"event":"start_button_detection","success":true,"deviceName":"wheelbase"})"));
        QCOMPARE(client.pushes("button_detection_started").first().value("data").toObject(),
            json(R"({"deviceName":"wheelbase"})"));
        // The held button counts only once released and pressed again;
        // another one counts at once.
        t.rig().devices().setButton(wheel, 4, false);
        QVERIFY(QTest::qWaitFor([&] { return !t.c().wheelBase()->button(4); }, 10000));
        t.rig().devices().setButton(wheel, 4, true);
        QVERIFY(client.waitForPushes("button_detection_result"));
        QCOMPARE(client.pushes("button_detection_result").first().value("data").toObject(),
            json(R"({"buttonIndex":4,"success":true})"));

        client.clear();
        client.request("start_button_detection", {{"deviceName", "wheelbase"}});
        t.rig().devices().setButton(wheel, 11, true);
        QVERIFY(client.waitForPushes("button_detection_result"));
        QCOMPARE(client.pushes("button_detection_result").first().value("data").toObject(),
            json(R"({"buttonIndex":11,"success":true})"));

        // Stopped: no push at all; left alone: the time-out's failure.
        client.clear();
        client.request("start_button_detection", {{"deviceName", "wheelbase"}});
        client.request("stop_button_detection");
        client.request("start_button_detection", {{"deviceName", "pedals"}});
        QCOMPARE(client.pushes("button_detection_result").first().value("data").toObject(),
            json(R"({"buttonIndex":-1,"success":false})"));
        client.clear();
        client.request("start_button_detection", {{"deviceName", "wheelbase"}});
        QVERIFY(client.waitForPushes("button_detection_result"));
        QCOMPARE(client.pushes("button_detection_result").first().value("data").toObject(),
            json(R"({"buttonIndex":-1,"success":false})"));
    }

    // The detections a client started belong to the profile active then.
    // Another profile made active (not the same one renamed) ends both at
    // once with their failure, and what is pressed afterwards is taken for
    // neither profile: the new one's shifter mapping stays as it was, in
    // memory and in its file.
    void detectionsEndWithTheirProfile()
    {
        AxisApi t;
        t.api.addHandler<quorvex::WsProfileHandler>();
        ApiClient& client = t.client();
        quorvex::ProfileManager& profiles = t.rig().profiles();
        const int shifter = t.connect("shifter", t.rig().devices().plugShifter());
        const int wheel = t.connect("wheelbase", t.rig().devices().plugWheel());
        QVERIFY(shifter >= 0 && wheel >= 0);
        const QString a = profiles.activeProfileId();
        const QString b = profiles.duplicateProfile(a, QStringLiteral("Car B"));
        quorvex::ShifterMapping bGears;
        bGears.buttonIndex = {-1, 8, 0, 1, 2, 3, 4, 5, 12};
        QVERIFY(profiles.setActiveProfile(b));
        t.c().setShifterMapping(bGears);
        QVERIFY(profiles.setActiveProfile(a));

        client.subscribe({"shifter_detection_result", "shifter_mapping_changed", "button_detection_result"});
        client.request("start_shifter_detection", {{"gearIndex", 1}});
        client.request("start_button_detection", {{"deviceName", "wheelbase"}});
        // Renamed, it is the same profile: both go on.
        QVERIFY(profiles.renameProfile(a, QStringLiteral("Car A")));
        client.request("get_shifter_mapping");
        QVERIFY(client.pushes("shifter_detection_result").isEmpty());
        QVERIFY(client.pushes("button_detection_result").isEmpty());
        QCOMPARE(client.request("set_active_profile", {{"id", b}}).value("success"), QJsonValue(true));
        QCOMPARE(client.pushes("shifter_detection_result").size(), 1);
        QCOMPARE(client.pushes("shifter_detection_result").first().value("data").toObject(),
            json(R"({"gearIndex":1,"gearName":"Reverse","buttonIndex":-1,"success":false})"));
        QCOMPARE(client.pushes("button_detection_result").size(), 1);
        QCOMPARE(client.pushes("button_detection_result").first().value("data").toObject(),
            json(R"({"buttonIndex":-1,"success":false})"));

        const QByteArray stored = t.profileFile();
        const qsizetype messages = client.messages.size();
        t.rig().devices().setButton(shifter, 9, true);
        t.rig().devices().setButton(wheel, 5, true);
        QVERIFY(QTest::qWaitFor(
            [&] { return t.c().shifter()->button(9) && t.c().wheelBase()->button(5); }, 10000));
        // Both wizards look every 25 to 33 ms: long past after 10 polls.
        QSignalSpy polls(&t.c(), &QuorvexController::inputChanged);
        QVERIFY(QTest::qWaitFor([&] { return polls.count() >= 10; }, 10000));
        // Nothing more came before the reply.
        client.request("get_shifter_mapping");
        QCOMPARE(client.names().mid(messages), QStringList({"get_shifter_mapping"}));
        QCOMPARE(t.c().shifterMapping(), bGears);
        QCOMPARE(t.profileFile(), stored);
    }

    void escPresets()
    {
        AxisApi t;
        ApiClient& client = t.client();
        const int before = int(t.rig().profiles().escPresets().size());
        client.subscribe({"event_esc_presets_changed"});
        QCOMPARE(client.request("action_create_esc_preset"),
            json(
                R"({"event":"action_create_esc_preset","success":false,"message":"Missing 'name' parameter"})"));
        client.clear();
        const QJsonObject created = client.request("action_create_esc_preset", {{"name", "Crawler"}});
        QCOMPARE(client.indexOf("event_esc_presets_changed"), 0);
        QCOMPARE(client.pushes("event_esc_presets_changed").first(),
            json(R"({"event":"event_esc_presets_changed","data":{}})"));
        const QString id = dataOf(created).value("id").toString();
        QVERIFY(!id.isEmpty() && !id.startsWith('{'));
        QJsonArray presets = dataOf(client.request("get_esc_presets")).value("presets").toArray();
        QCOMPARE(presets.size(), before + 1);
        QCOMPARE(presets.last().toObject(),
            QJsonObject({{"id", id}, {"name", "Crawler"}, {"neutral", 992}, {"fullForward", 1811},
                {"fullReverse", 172}}));

        // A partial update keeps the end points it does not name; a value
        // outside the channel's range is refused, and nothing of that
        // request is stored.
        QCOMPARE(client.request("action_update_esc_preset", {{"id", id}, {"neutral", 1000}}).value("success"),
            QJsonValue(true));
        QCOMPARE(
            client.request("action_update_esc_preset", {{"id", id}, {"fullForward", 4000}, {"neutral", 900}})
                .value("message"),
            QJsonValue("'fullForward' must be a whole number from 0 to 2047"));
        presets = dataOf(client.request("get_esc_presets")).value("presets").toArray();
        QCOMPARE(presets.last().toObject(),
            QJsonObject({{"id", id}, {"name", "Crawler"}, {"neutral", 1000}, {"fullForward", 1811},
                {"fullReverse", 172}}));
        QCOMPARE(
            client.request("action_create_esc_preset", {{"name", "Odd"}, {"neutral", -4}}).value("message"),
            QJsonValue("'neutral' must be a whole number from 0 to 2047"));
        QCOMPARE(dataOf(client.request("get_esc_presets")).value("presets").toArray().size(), before + 1);

        const struct {
            const char* event;
            QJsonObject data;
            QString message;
        } failures[] = {
            {"action_update_esc_preset", {}, "Missing 'id' parameter"},
            {"action_update_esc_preset", {{"id", "nope"}}, "ESC preset not found: nope"},
            {"action_rename_esc_preset", {{"id", id}}, "Missing 'id' or 'name' parameter"},
            {"action_rename_esc_preset", {{"id", "nope"}, {"name", "X"}}, "ESC preset not found: nope"},
            {"action_delete_esc_preset", {}, "Missing 'id' parameter"},
            {"action_delete_esc_preset", {{"id", "nope"}}, "ESC preset not found: nope"},
        };
        client.clear();
        for (const auto& f : failures) {
            QCOMPARE(client.request(f.event, f.data),
                QJsonObject({{"event", f.event}, {"success", false}, {"message", f.message}}));
        }
        QVERIFY(client.pushes("event_esc_presets_changed").isEmpty());

        QCOMPARE(client.request("action_rename_esc_preset", {{"id", id}, {"name", "Rock"}}).value("success"),
            QJsonValue(true));
        QCOMPARE(t.rig().profiles().findEscPreset(id)->name, QStringLiteral("Rock"));
        QCOMPARE(client.request("action_delete_esc_preset", {{"id", id}}).value("success"), QJsonValue(true));
        QVERIFY(!t.rig().profiles().findEscPreset(id));
        QCOMPARE(client.pushes("event_esc_presets_changed").size(), 2);
    }

    void buttonMappings_data()
    {
        QTest::addColumn<QString>("request");
        QTest::addColumn<QString>("message"); // empty: accepted
        QTest::addColumn<QString>("mappings"); // the list afterwards (members compared)

        const QString seed = R"([{"buttonIndex":5,"channel":4},{"buttonIndex":7,"channel":6}])";
        QTest::newRow("channel 1 refused")
            << R"({"event":"action_add_button_mapping","data":{"buttonIndex":9,"channel":1}})"
            << "Channel must be 2-11 (0-1 reserved for steering/throttle)" << seed;
        QTest::newRow("channel -2 refused")
            << R"({"event":"action_add_button_mapping","data":{"buttonIndex":9,"channel":-2}})"
            << "Channel must be 2-11 (0-1 reserved for steering/throttle)" << seed;
        QTest::newRow("channel 11")
            << R"({"event":"action_add_button_mapping","data":{"buttonIndex":9,"channel":11}})"
            << ""
            << R"([{"buttonIndex":5},{"buttonIndex":7},{"buttonIndex":9,"channel":11}])";
        QTest::newRow("defaults")
            << R"({"event":"action_add_button_mapping","data":{"buttonIndex":9}})"
            << ""
            << R"([{},{},{"buttonIndex":9,"channel":3,"mode":0,"outputValue":2047,"rateUnitsPerSec":1024,
                                         "minValue":0,"maxValue":2047,"startValue":1024,"activatesPitLimiter":false,"name":""}])";
        QTest::newRow("an input's mapping replaced in place")
            << R"({"event":"action_add_button_mapping","data":{"buttonIndex":5,"channel":8,"name":"Lights"}})"
            << ""
            << R"([{"buttonIndex":5,"channel":8,"name":"Lights"},{"buttonIndex":7}])";
        QTest::newRow("no input") << R"({"event":"action_add_button_mapping","data":{"channel":4}})"
                                  << "Missing 'buttonIndex' parameter" << seed;
        QTest::newRow("remove beyond the list")
            << R"({"event":"action_remove_button_mapping","data":{"index":2}})"
            << "Index 2 out of range (count: 2)" << seed;
        QTest::newRow("remove without index") << R"({"event":"action_remove_button_mapping"})"
                                              << "Missing or invalid 'index' parameter" << seed;
        QTest::newRow("remove the first") << R"({"event":"action_remove_button_mapping","data":{"index":0}})"
                                          << ""
                                          << R"([{"buttonIndex":7}])";
        QTest::newRow("set without list") << R"({"event":"set_button_mappings"})"
                                          << "Missing 'mappings' array" << seed;
        // Two mappings on one input: refused naming them, rather than stored
        // with the first one dropped.
        QTest::newRow("set: two mappings on one input")
            << R"({"event":"set_button_mappings","data":{"mappings":[{"buttonIndex":3,"channel":4},
                   {"buttonIndex":6,"channel":5},{"buttonIndex":3,"channel":9}]}})"
            << "Mapping 1 and Mapping 3 act on the same inputs: a set of inputs takes one mapping." << seed;
        QTest::newRow("set: two named mappings on one input")
            << R"({"event":"set_button_mappings","data":{"mappings":[{"buttonIndex":2,"channel":4,"name":"Horn"},
                   {"buttonIndex":2,"channel":5,"name":"Lights"}]}})"
            << QString::fromUtf8(
                   "\u201CHorn\u201D and \u201CLights\u201D act on the same inputs: a set of inputs "
                   "takes one mapping.")
            << seed;
        QTest::newRow("clear") << R"({"event":"action_clear_button_mappings"})"
                               << ""
                               << "[]";
    }

    void buttonMappings()
    {
        QFETCH(QString, request);
        QFETCH(QString, message);
        QFETCH(QString, mappings);
        AxisApi t;
        t.client().request("set_button_mappings",
            {{"mappings",
                QJsonDocument::fromJson(R"([{"buttonIndex":5,"channel":4},{"buttonIndex":7,"channel":6}])")
                    .array()}});
        const QJsonObject reply = t.client().sendText(request);
        QCOMPARE(reply.value("success"), QJsonValue(message.isEmpty()));
        QCOMPARE(reply.value("message").toString(), message);
        const QJsonArray list = dataOf(t.client().request("get_button_mappings")).value("mappings").toArray();
        const QJsonArray expected = QJsonDocument::fromJson(mappings.toUtf8()).array();
        QCOMPARE(list.size(), expected.size());
        QString where;
        QVERIFY2(containsJson(list, expected, &where), qPrintable(where));
        // Saved with the profile.
        const quorvex::Profile saved =
            quorvex::Profile::fromJson(QJsonDocument::fromJson(t.profileFile()).object());
        QCOMPARE(saved.buttonMappings.mappings, t.c().buttonMappings().mappings);
    }

    // A client cannot be asked whether one wheel button may toggle reverse
    // and drive a mapping at once (the window asks): the API refuses to
    // pair them, naming the mapping, and changes nothing. What the profile
    // pairs already (the window's yes) may be read and sent back, edited
    // where the mapping keeps its inputs and channel. Seeded: "Horn" on
    // button 3 (CH5), the reverse toggle as the row says.
    void reverseToggleAndMappingOnOneButton_data()
    {
        QTest::addColumn<int>("toggle"); // the reverse button before
        QTest::addColumn<bool>("reverse"); // reverse enabled before
        QTest::addColumn<QString>("request"); // "settings" or "mappings": as read, sent back
        QTest::addColumn<QString>("message"); // empty: taken

        const QString refusal =
            QStringLiteral("The wheel base's button %1 would both toggle reverse and "
                           "drive %2. Choose another button, or pair them in Drive "
                           "Settings or Configure Buttons on the computer, which ask first.");
        const QString onHorn = refusal.arg(3).arg(QString::fromUtf8("\u201CHorn\u201D (CH5)"));
        QTest::newRow("reverse onto Horn's button")
            << -1 << false
            << R"({"event":"set_axis_settings","data":{"reverseEnabled":true,"reverseButtonIndex":3}})"
            << onHorn;
        QTest::newRow("reverse switched on with Horn's button")
            << 3 << false << R"({"event":"set_axis_settings","data":{"reverseEnabled":true}})" << onHorn;
        QTest::newRow("reverse onto a free button")
            << -1 << false
            << R"({"event":"set_axis_settings","data":{"reverseEnabled":true,"reverseButtonIndex":4}})"
            << QString();
        QTest::newRow("a mapping added on the reverse button")
            << 5 << true
            << R"({"event":"action_add_button_mapping","data":{"buttonIndex":5,"channel":6,"name":"Lights"}})"
            << refusal.arg(5).arg(QString::fromUtf8("\u201CLights\u201D (CH7)"));
        QTest::newRow("a combination with the reverse button")
            << 5 << true
            << R"({"event":"action_add_button_mapping","data":{"buttonIndex":7,"extraButtons":[5],"channel":6}})"
            << refusal.arg(5).arg(QStringLiteral("an unnamed mapping (CH7)"));
        QTest::newRow("a list with a mapping on the reverse button")
            << 5 << true
            << R"({"event":"set_button_mappings","data":{"mappings":[{"buttonIndex":3,"channel":4,"name":"Horn"},
                   {"buttonIndex":5,"channel":6,"name":"Lights"}]}})"
            << refusal.arg(5).arg(QString::fromUtf8("\u201CLights\u201D (CH7)"));
        QTest::newRow("a mapping added on a button reverse is off for")
            << 5 << false
            << R"({"event":"action_add_button_mapping","data":{"buttonIndex":5,"channel":6,"name":"Lights"}})"
            << QString();
        QTest::newRow("paired: settings sent back") << 3 << true << "settings" << QString();
        QTest::newRow("paired: mappings sent back") << 3 << true << "mappings" << QString();
        QTest::newRow("paired: reverse speed changed")
            << 3 << true << R"({"event":"set_axis_settings","data":{"reverseMaxPercent":50}})" << QString();
        QTest::newRow("paired: Horn's value changed")
            << 3 << true
            << R"({"event":"set_button_mappings","data":{"mappings":[{"buttonIndex":3,"channel":4,"name":"Horn",
                   "outputValue":1500}]}})"
            << QString();
        QTest::newRow("paired: Horn moved to CH6")
            << 3 << true
            << R"({"event":"set_button_mappings","data":{"mappings":[{"buttonIndex":3,"channel":5,"name":"Horn"}]}})"
            << refusal.arg(3).arg(QString::fromUtf8("\u201CHorn\u201D (CH6)"));
        QTest::newRow("paired: Horn removed")
            << 3 << true << R"({"event":"action_remove_button_mapping","data":{"index":0}})" << QString();
    }

    void reverseToggleAndMappingOnOneButton()
    {
        QFETCH(int, toggle);
        QFETCH(bool, reverse);
        QFETCH(QString, request);
        QFETCH(QString, message);
        AxisApi t;
        quorvex::ButtonMappings seeded;
        quorvex::ButtonMapping horn;
        horn.name = QStringLiteral("Horn");
        horn.buttonIndex = 3;
        horn.channel = 4;
        seeded.mappings = {horn};
        QVERIFY(t.c().setButtonMappings(seeded));
        quorvex::AxisSettings drive = t.c().axisSettings();
        drive.reverseEnabled = reverse;
        drive.reverseButtonIndex = toggle;
        QVERIFY(t.c().setAxisSettings(drive));
        const QByteArray file = t.profileFile();

        QJsonObject reply;
        if (request == QLatin1String("settings")) {
            reply = t.client().request("set_axis_settings", dataOf(t.client().request("get_axis_settings")));
        } else if (request == QLatin1String("mappings")) {
            reply =
                t.client().request("set_button_mappings", dataOf(t.client().request("get_button_mappings")));
        } else {
            reply = t.client().sendText(request);
        }
        QCOMPARE(reply.value("message").toString(), message);
        QCOMPARE(reply.value("success"), QJsonValue(message.isEmpty()));
        if (!message.isEmpty()) {
            QCOMPARE(t.c().axisSettings(), drive);
            QCOMPARE(t.c().buttonMappings().mappings, seeded.mappings);
            QCOMPARE(t.profileFile(), file);
        }
    }

    // A helicopter has no reverse: a drive record that names a toggle
    // button keeps no mapping of the joystick off that button.
    void helicopterHasNoReverseToggle()
    {
        AxisApi t;
        t.rig().profiles().ensureActiveForVehicleType(
            QStringLiteral("rc_helicopter"), QStringLiteral("Heli"));
        QVERIFY(t.c().isHelicopterMode());
        quorvex::AxisSettings drive = t.c().axisSettings();
        drive.reverseEnabled = true;
        drive.reverseButtonIndex = 3;
        QVERIFY(t.c().setAxisSettings(drive));
        const QJsonObject reply =
            t.client().request("action_add_button_mapping", {{"buttonIndex", 3}, {"channel", 6}});
        QCOMPARE(reply.value("message").toString(), QString());
        QCOMPARE(reply.value("success"), QJsonValue(true));
        QCOMPARE(t.c().buttonMappings().mappings.size(), 1);
    }

    // Buttons 3 and 5 as one combination: the list as read carries the
    // extra buttons (as the profile file names them), so writing it back
    // keeps them in the profile; a combination sent directly is stored
    // whole, and a mapping sent without them has none. Added, another
    // combination of button 3 is another mapping, after the first.
    void buttonCombination_data()
    {
        QTest::addColumn<QString>("request"); // empty: the list as read, written back
        QTest::addColumn<int>("count"); // mappings afterwards
        QTest::addColumn<QList<int>>("extra"); // of the last one, on button 3

        QTest::newRow("read and written back") << QString() << 1 << QList<int> {5};
        QTest::newRow("set directly") << R"({"event":"set_button_mappings","data":{"mappings":[
                   {"buttonIndex":3,"extraButtons":[5,7],"channel":6}]}})"
                                      << 1 << QList<int> {5, 7};
        QTest::newRow("added directly")
            << R"({"event":"action_add_button_mapping","data":{"buttonIndex":3,"extraButtons":[7],"channel":6}})"
            << 2 << QList<int> {7};
        QTest::newRow("set without them")
            << R"({"event":"set_button_mappings","data":{"mappings":[{"buttonIndex":3,"channel":6}]}})" << 1
            << QList<int>();
        QTest::newRow("added without them")
            << R"({"event":"action_add_button_mapping","data":{"buttonIndex":3,"channel":6}})" << 2
            << QList<int>();
    }

    void buttonCombination()
    {
        QFETCH(QString, request);
        QFETCH(int, count);
        QFETCH(QList<int>, extra);
        AxisApi t;
        quorvex::ButtonMappings seeded;
        quorvex::ButtonMapping combination;
        combination.name = QStringLiteral("Horn");
        combination.buttonIndex = 3;
        combination.extraButtons = {5};
        combination.channel = 6;
        seeded.mappings = {combination};
        QVERIFY(t.c().setButtonMappings(seeded));

        const QJsonArray read = dataOf(t.client().request("get_button_mappings")).value("mappings").toArray();
        QCOMPARE(read.size(), 1);
        QCOMPARE(read.first().toObject().value("extraButtons"), QJsonValue(QJsonArray {5}));
        const QJsonObject reply = request.isEmpty()
            ? t.client().request("set_button_mappings", {{"mappings", read}})
            : t.client().sendText(request);
        QCOMPARE(reply.value("success"), QJsonValue(true));

        const QList<quorvex::ButtonMapping> now = t.c().buttonMappings().mappings;
        QCOMPARE(now.size(), count);
        if (count > 1)
            QCOMPARE(now.first(), combination);
        QCOMPARE(now.last().extraButtons, extra);
        const QJsonObject stored = QJsonDocument::fromJson(t.profileFile())
                                       .object()
                                       .value("buttonMappings")
                                       .toArray()
                                       .last()
                                       .toObject();
        QCOMPARE(stored.value("buttonIndex"), QJsonValue(3));
        QJsonArray storedExtra;
        for (int code : extra)
            storedExtra.append(code);
        QCOMPARE(stored.value("extraButtons"),
            extra.isEmpty() ? QJsonValue(QJsonValue::Undefined) : QJsonValue(storedExtra));
        // Read again, as it was stored.
        const QJsonObject again =
            dataOf(t.client().request("get_button_mappings")).value("mappings").toArray().last().toObject();
        QCOMPARE(again.value("extraButtons"), stored.value("extraButtons"));
    }

    // Adding and removing carry the engine's state on, and so does a whole
    // list that drives the channel as before (one read and sent back); one
    // that drives it otherwise, and clearing, start it afresh.
    void buttonEngineState()
    {
        AxisApi t;
        QVERIFY(t.drive());
        quorvex::ButtonMappings seeded;
        quorvex::ButtonMapping toggle;
        toggle.buttonIndex = 2;
        toggle.channel = 5;
        toggle.mode = quorvex::ButtonMappingMode::Toggle;
        seeded.mappings = {toggle};
        QVERIFY(t.c().setButtonMappings(seeded));
        // Turned on by a press: a state handed in with a list is not taken.
        t.rig().devices().setButton(t.wheel, 2, true);
        QVERIFY(QTest::qWaitFor([&t] { return t.c().buttonMappings().toggleStates.value(5); }, 10000));
        t.rig().devices().setButton(t.wheel, 2, false);

        t.client().request("action_add_button_mapping", {{"buttonIndex", 4}, {"channel", 6}});
        QVERIFY(t.c().buttonMappings().toggleStates.value(5));
        t.client().request("action_remove_button_mapping", {{"index", 1}});
        QVERIFY(t.c().buttonMappings().toggleStates.value(5));
        t.client().request("set_button_mappings",
            {{"mappings", QJsonArray {quorvex::WsButtonHandler::mappingToJson(toggle)}}});
        QVERIFY(t.c().buttonMappings().toggleStates.value(5));
        toggle.outputValue = 1500;
        t.client().request("set_button_mappings",
            {{"mappings", QJsonArray {quorvex::WsButtonHandler::mappingToJson(toggle)}}});
        QVERIFY(t.c().buttonMappings().toggleStates.isEmpty());
        QCOMPARE(t.c().buttonMappings().mappings.size(), 1);
        t.client().request("action_clear_button_mappings");
        QCOMPARE(dataOf(t.client().request("get_button_mappings")), json(R"({"mappings":[]})"));
    }

    // A mapping is another only with other inputs, in whichever order they
    // come: button 3 alone and 3 with 5 are two; 5 with 3 is 3 with 5.
    void oneMappingPerSetOfInputs_data()
    {
        QTest::addColumn<QString>("request"); // empty: the list as read, written back
        QTest::addColumn<QString>("message"); // empty: taken
        QTest::addColumn<QString>("mappings"); // the list afterwards

        const QString both =
            R"([{"buttonIndex":3,"channel":4},{"buttonIndex":3,"extraButtons":[5],"channel":6}])";
        QTest::newRow("read and written back") << QString() << QString() << both;
        // A list is sent whole: one of its two mappings on one set of inputs
        // would be lost.
        QTest::newRow("set with 5 and 3 after 3 and 5")
            << R"({"event":"set_button_mappings","data":{"mappings":[
                   {"buttonIndex":3,"extraButtons":[5],"channel":6},{"buttonIndex":5,"extraButtons":[3],"channel":8}]}})"
            << "Mapping 1 and Mapping 2 act on the same inputs: a set of inputs takes one mapping." << both;
        QTest::newRow("3 and 7 added")
            << R"({"event":"action_add_button_mapping","data":{"buttonIndex":3,"extraButtons":[7],"channel":9}})"
            << QString()
            << R"([{"buttonIndex":3,"channel":4},{"buttonIndex":3,"extraButtons":[5],"channel":6},
                   {"buttonIndex":3,"extraButtons":[7],"channel":9}])";
        QTest::newRow("5 and 3 added over 3 and 5")
            << R"({"event":"action_add_button_mapping","data":{"buttonIndex":5,"extraButtons":[3],"channel":9}})"
            << QString()
            << R"([{"buttonIndex":3,"channel":4},{"buttonIndex":5,"extraButtons":[3],"channel":9}])";
    }

    void oneMappingPerSetOfInputs()
    {
        QFETCH(QString, request);
        QFETCH(QString, message);
        QFETCH(QString, mappings);
        AxisApi t;
        quorvex::ButtonMapping alone;
        alone.buttonIndex = 3;
        alone.channel = 4;
        quorvex::ButtonMapping combination = alone;
        combination.extraButtons = {5};
        combination.channel = 6;
        quorvex::ButtonMappings seeded;
        seeded.mappings = {alone, combination};
        QVERIFY(t.c().setButtonMappings(seeded));

        const QJsonArray read = dataOf(t.client().request("get_button_mappings")).value("mappings").toArray();
        const QJsonObject reply = request.isEmpty()
            ? t.client().request("set_button_mappings", {{"mappings", read}})
            : t.client().sendText(request);
        QCOMPARE(reply.value("success"), QJsonValue(message.isEmpty()));
        QCOMPARE(reply.value("message").toString(), message);
        const QJsonArray list = dataOf(t.client().request("get_button_mappings")).value("mappings").toArray();
        const QJsonArray expected = QJsonDocument::fromJson(mappings.toUtf8()).array();
        QCOMPARE(list.size(), expected.size());
        QString where;
        QVERIFY2(containsJson(list, expected, &where), qPrintable(where));
        for (int i = 0; i < list.size(); ++i) {
            QCOMPARE(
                list.at(i).toObject().value("extraButtons"), expected.at(i).toObject().value("extraButtons"));
        }
    }

    // A member of the wrong type, a channel the window does not offer, or a
    // value a request needs that is missing: refused with the member named,
    // idle and with a car driving a toggle (on) on CH5; the list, the
    // profile file and the frames stay as they were.
    void malformedButtonRequests_data()
    {
        const QString range = QStringLiteral("must be a whole number from 2 to 11");
        velt::test::addRefusedMessages("driving", "driving",
            {
                {"set: mappings an object",
                    R"({"event":"set_button_mappings","data":{"mappings":{"buttonIndex":5}}})",
                    "'mappings' must be an array"},
                {"set: mappings null", R"({"event":"set_button_mappings","data":{"mappings":null}})",
                    "'mappings' must be an array"},
                {"set: an element no object",
                    R"({"event":"set_button_mappings","data":{"mappings":[{"buttonIndex":5,"channel":4},"x"]}})",
                    "'mappings[1]' must be an object"},
                {"set: channel as text",
                    R"({"event":"set_button_mappings","data":{"mappings":[{"buttonIndex":5,"channel":"4"}]}})",
                    "'mappings[0].channel' " + range},
                {"set: channel 0",
                    R"({"event":"set_button_mappings","data":{"mappings":[{"buttonIndex":5,"channel":4},
                    {"buttonIndex":6,"channel":0}]}})",
                    "'mappings[1].channel' " + range},
                {"set: channel 12",
                    R"({"event":"set_button_mappings","data":{"mappings":[{"buttonIndex":5,"channel":12}]}})",
                    "'mappings[0].channel' " + range},
                {"set: input 2.5",
                    R"({"event":"set_button_mappings","data":{"mappings":[{"buttonIndex":2.5,"channel":4}]}})",
                    "'mappings[0].buttonIndex' must be a whole number"},
                {"set: other inputs no array",
                    R"({"event":"set_button_mappings","data":{"mappings":[{"buttonIndex":5,"extraButtons":7}]}})",
                    "'mappings[0].extraButtons' must be an array"},
                {"set: another input as text",
                    R"({"event":"set_button_mappings","data":{"mappings":[{"buttonIndex":5,"extraButtons":[7,"8"]}]}})",
                    "'mappings[0].extraButtons[1]' must be a whole number"},
                {"set: mode null",
                    R"({"event":"set_button_mappings","data":{"mappings":[{"buttonIndex":5,"mode":null}]}})",
                    "'mappings[0].mode' must be a whole number"},
                {"set: a mode that does nothing",
                    R"({"event":"set_button_mappings","data":{"mappings":[{"buttonIndex":5,"channel":4},
                    {"buttonIndex":6,"channel":6,"mode":5}]}})",
                    "'mappings[1].mode' must be 0 to 4 (press, raise, lower, toggle, switch position)"},
                {"set: start beyond a whole number",
                    R"({"event":"set_button_mappings","data":{"mappings":[{"buttonIndex":5,"startValue":3e9}]}})",
                    "'mappings[0].startValue' must be a whole number"},
                {"set: pit limiter 1",
                    R"({"event":"set_button_mappings","data":{"mappings":[{"buttonIndex":5,"activatesPitLimiter":1}]}})",
                    "'mappings[0].activatesPitLimiter' must be true or false"},
                {"set: name a number",
                    R"({"event":"set_button_mappings","data":{"mappings":[{"buttonIndex":5,"name":5}]}})",
                    "'mappings[0].name' must be a string"},
                {"add: no input", R"({"event":"action_add_button_mapping","data":{"channel":6}})",
                    "Missing 'buttonIndex' parameter"},
                {"add: input null", R"({"event":"action_add_button_mapping","data":{"buttonIndex":null}})",
                    "'buttonIndex' must be a whole number"},
                {"add: channel as text",
                    R"({"event":"action_add_button_mapping","data":{"buttonIndex":9,"channel":"6"}})",
                    "'channel' must be a whole number"},
                {"add: channel 0",
                    R"({"event":"action_add_button_mapping","data":{"buttonIndex":9,"channel":0}})",
                    "Channel must be 2-11 (0-1 reserved for steering/throttle)"},
                {"add: mode -1",
                    R"({"event":"action_add_button_mapping","data":{"buttonIndex":9,"channel":6,"mode":-1}})",
                    "'mode' must be 0 to 4 (press, raise, lower, toggle, switch position)"},
                {"add: value true",
                    R"({"event":"action_add_button_mapping","data":{"buttonIndex":9,"outputValue":true}})",
                    "'outputValue' must be a whole number"},
                {"remove: index as text", R"({"event":"action_remove_button_mapping","data":{"index":"0"}})",
                    "'index' must be a whole number"},
                {"remove: index 0.5", R"({"event":"action_remove_button_mapping","data":{"index":0.5}})",
                    "'index' must be a whole number"},
            });
    }

    void malformedButtonRequests()
    {
        QFETCH(QString, request);
        QFETCH(QString, message);
        QFETCH(bool, driving);
        constexpr int kToggle = 5;
        quorvex::ControllerTiming ticked = ControllerRig::fastTiming();
        ticked.transmitIntervalMs = 3600 * 1000;
        ControllerRig rig(ticked);
        ApiRig api(rig);
        api.addHandler<quorvex::WsButtonHandler>();
        QuorvexController& c = rig.controller();
        auto& tx = rig.transmitter();
        const int wheel = rig.devices().plugWheel();
        const int pedals = rig.devices().plugPedals();
        QVERIFY(rig.connectTransmitter());
        QVERIFY(c.connectWheelBase(rig.deviceIndex(wheel)));
        QVERIFY(c.connectPedals(rig.deviceIndex(pedals)));
        quorvex::ButtonMappings mappings;
        quorvex::ButtonMapping toggle;
        toggle.buttonIndex = kToggle;
        toggle.channel = 4;
        toggle.mode = quorvex::ButtonMappingMode::Toggle;
        toggle.outputValue = 2047;
        mappings.mappings = {toggle};
        QVERIFY(c.setButtonMappings(mappings));
        auto tick = [&rig](int times) {
            for (int i = 0; i < times; ++i)
                QVERIFY2(rig.tick(), velt::test::kTickOffItsThread);
        };
        if (driving) {
            c.start();
            QVERIFY(c.isRunning());
            tick(3);
            rig.devices().setButton(wheel, kToggle, true);
            tick(5);
            rig.devices().setButton(wheel, kToggle, false);
            tick(5);
            QCOMPARE(tx.lastRcChannel(4, c.frameCount()), 2047);
        }
        const QString file = rig.profiles().profileFilePath(rig.profiles().activeProfileId());
        auto fileBytes = [&file] {
            QFile f(file);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        };
        const QByteArray fileBefore = fileBytes();
        QVERIFY(!fileBefore.isEmpty());
        std::array<int, QuorvexController::kChannelCount> before {};
        for (int i = 0; i < QuorvexController::kChannelCount; ++i)
            before[size_t(i)] = c.channelValue(i);

        const QJsonObject reply = api.client().sendText(request);
        QCOMPARE(reply.value("success"), QJsonValue(false));
        QCOMPARE(reply.value("message").toString(), message);

        QCOMPARE(c.buttonMappings().mappings, mappings.mappings);
        QCOMPARE(fileBytes(), fileBefore);
        if (driving) {
            tick(3);
            for (int i = 0; i < QuorvexController::kChannelCount; ++i)
                QCOMPARE(tx.lastRcChannel(i, c.frameCount()), before[size_t(i)]);
            QVERIFY(c.isRunning());
        }
    }
};

VELT_TEST_MAIN(TestApiAxes)
#include "tst_apiaxes.moc"

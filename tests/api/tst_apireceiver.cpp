// The car's receiver over the API, with the receiver's console simulator
// on its USB port.

#include "support/testmain.h"

#include "api/apitiming.h"
#include "api/wscalibrationhandler.h"
#include "api/wsledhandler.h"
#include "api/wsreceiverhandler.h"
#include "apijson.h"
#include "apirig.h"
#include "controller/quorvexcontroller.h"
#include "controller/receiverconfigmanager.h"
#include "profiles/profilemanager.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTimer>

using quorvex::QuorvexController;
using velt::test::ApiClient;
using velt::test::ApiRig;
using velt::test::containsJson;
using velt::test::ControllerRig;
using velt::test::dataOf;
using velt::test::json;

namespace {

// Sets the countdown interval to 3,600,000 ms, one hour, so the handler's own timer does not fire
// while a test runs and each countdown step comes from ReceiverApi::tick(). The other timings keep
// the values ApiTiming starts with.
quorvex::ApiTiming manualCalibrationTicks()
{
    quorvex::ApiTiming t;
    t.calibrationTickMs = 3600000; // the test ticks by hand
    return t;
}

// Fixture that a test builds as a local object: it puts the three handlers on an API server with a
// simulated receiver behind it and offers shortcuts to the client, the rig and the controller.
// Tests act through the client and then check both what the API reports and what the controller,
// the profile or the simulator holds.
struct ReceiverApi {
    // Must stay declared before api: members are constructed in declaration order and destroyed in
    // reverse, so the changed timing is in place before the server and its handlers exist and is
    // withdrawn after they are gone.
    velt::test::ApiTimingScope timing {manualCalibrationTicks()};
    ApiRig api;
    ReceiverApi()
    {
        api.addHandler<quorvex::WsCalibrationHandler>();
        api.addHandler<quorvex::WsLedHandler>();
        api.addHandler<quorvex::WsReceiverHandler>();
    }
    ApiClient& client() { return api.client(); }
    ControllerRig& rig() { return api.rig(); }
    QuorvexController& c() { return api.controller(); }
    quorvex::ReceiverConfigManager& manager() { return *c().receiverConfigManager(); }
    // Connects the simulator and runs one full synchronisation. The answers are switched on before
    // the port opens, so that the first command already finds a replying receiver. The wait ends
    // as soon as the manager reports synced and gives up after 10 seconds. It returns a bool
    // because QVERIFY cannot be used in a function with a return value; callers must check the
    // result. Tests that need no more than an open port call connectReceiver() directly.
    bool plugReceiver()
    {
        rig().receiver().answerAsReceiver();
        if (!rig().connectReceiver())
            return false;
        manager().syncOverUsb();
        return QTest::qWaitFor([this] { return manager().isSynced(); }, 10000);
    }
    // The LED settings the test starts from, nothing pending.
    void seedLeds(const QString& text)
    {
        quorvex::LedSettings s = quorvex::LedSettings::fromJson(json(text));
        // Cleared after parsing, whatever the seed text led to, so that a pending flag seen after
        // the request can come from the request alone.
        s.sequencePending = false;
        c().setLedSettings(s);
    }
    // Reads the settings through the API and not from the controller, so the checks cover the
    // reported form too.
    QJsonObject leds() { return dataOf(client().request("get_led_settings")); }
    // The active profile's bytes on disk, for comparing before and after a refused request. A file
    // that cannot be opened gives an empty array, so a profile written for the first time by a
    // refused request shows up as a difference as well.
    QByteArray profileFile()
    {
        QFile file(rig().profiles().profileFilePath(rig().profiles().activeProfileId()));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // One second of the calibration's countdown, and its push received.
    void tick()
    {
        // The pushes so far are counted first, so that the wait below is for a new one and an
        // older push cannot satisfy it. The client must already be subscribed to
        // event_calibration_progress, or the wait fails.
        const qsizetype before = client().pushes("event_calibration_progress").size();
        // The slot is called by its name as text, so renaming onCountdownTick still compiles and
        // then fails at run time here.
        QMetaObject::invokeMethod(
            api.server().findChild<quorvex::WsCalibrationHandler*>(), "onCountdownTick");
        QVERIFY(client().waitForPushes("event_calibration_progress", int(before) + 1));
    }
    // Lines from the receiver, waited for until the handler has seen them.
    void sendLines(const QByteArray& line, int n)
    {
        // Relies on one progress push for each line, also for lines of the other channel and while
        // nothing is being measured: with 5 pushes received and n = 10 the wait ends at 15. A
        // failing QVERIFY leaves this helper but not the test that called it, so later checks
        // there still run.
        const qsizetype before = client().pushes("event_calibration_progress").size();
        for (int i = 0; i < n; ++i)
            rig().receiver().sendLine(line);
        QVERIFY(client().waitForPushes("event_calibration_progress", int(before) + n));
    }
    // Needs at least one progress push to have arrived: last() must not be called on an empty
    // list.
    QJsonObject lastProgress() { return dataOf(client().pushes("event_calibration_progress").last()); }
};

} // namespace

// Each test function builds its own ReceiverApi, so no receiver, profile or subscription carries
// over from one row to the next. The functions ending in _data supply the rows for the function of
// the same name, which runs once per row.
class TestApiReceiver : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A receiver that was not connected is no error for get_receiver_config: the request succeeds
    // without a message, and the reply holds complete starting values, so that an app can draw its
    // page before anything is plugged in.
    void neverSeen()
    {
        ReceiverApi t;
        const QJsonObject reply = t.client().request("get_receiver_config");
        QCOMPARE(reply.value("success"), QJsonValue(true));
        QVERIFY(!reply.contains("message"));
        const QJsonObject config = dataOf(reply);
        QCOMPARE(config.value("connected"), QJsonValue(false));
        QCOMPARE(config.value("synced"), QJsonValue(false));
        // An empty object, not a member left out: nothing is known to be supported until a
        // receiver has been read.
        QCOMPARE(config.value("supports"), QJsonValue(QJsonObject()));
        QCOMPARE(config.value("gyroCal"), QJsonValue("idle"));
        QCOMPARE(config.value("mounting"), QJsonValue("idle"));
        QCOMPARE(config.value("settings").toObject().value("motionRateHz"), QJsonValue(20));
    }

    // Rates outside the receiver's steps, and members of the wrong type, are
    // refused and change nothing.
    void settings_data()
    {
        // The request's data travels as JSON text, because the rows need members of the wrong type
        // that a typed column could not hold.
        QTest::addColumn<QString>("data");
        QTest::addColumn<QString>("message"); // empty: accepted

        // The accepted rates are lists, not ranges: 3 lies between the allowed 2 and 4 and is
        // still refused, as is 15 between 10 and 20. Rates are refused and not moved to the
        // nearest step, unlike the LED values further down, which are limited.
        const QString gps = QStringLiteral("gpsRateHz must be 0, 1, 2, 4, 5 or 10");
        const QString motion = QStringLiteral("motionRateHz must be 5, 10, 20 or 25");
        QTest::newRow("gps 3") << R"({"settings":{"gpsRateHz":3}})" << gps;
        QTest::newRow("gps -1") << R"({"settings":{"gpsRateHz":-1}})" << gps;
        QTest::newRow("motion 15") << R"({"settings":{"motionRateHz":15}})" << motion;
        QTest::newRow("motion as text") << R"({"settings":{"motionRateHz":"10"}})"
                                        << "'settings.motionRateHz' must be a whole number";
        QTest::newRow("gps rate as text") << R"({"settings":{"gpsRateHz":"5"}})"
                                          << "'settings.gpsRateHz' must be a whole number";
        // The rate here is valid and the flag is not. The request must be refused as a whole;
        // applying gpsRateHz before looking at gpsEnabled would fail the comparison with the
        // settings from before.
        QTest::newRow("a flag as text beside a rate") << R"({"settings":{"gpsRateHz":5,"gpsEnabled":"true"}})"
                                                      << "'settings.gpsEnabled' must be true or false";
        QTest::newRow("a flag null") << R"({"settings":{"osdEnabled":null}})"
                                     << "'settings.osdEnabled' must be true or false";
        QTest::newRow("settings as text") << R"({"settings":"gps"})"
                                          << "'settings' must be an object";
        // A request with nothing to change counts as success, and the settings are then compared
        // with themselves from before.
        QTest::newRow("no settings") << R"({})" << QString();
        // Also sends "initialized": false, which a client must not be able to set: the test
        // expects the flag to be true afterwards.
        QTest::newRow("rates and flags")
            << R"({"settings":{"gpsRateHz":10,"motionRateHz":25,"osdEnabled":true,"initialized":false}})"
            << QString();
    }

    void settings()
    {
        QFETCH(QString, data);
        QFETCH(QString, message);
        ReceiverApi t;
        // Copies of the settings in memory and of the file on disk are both taken before the
        // request, since a refusal must leave both alone.
        const quorvex::ReceiverSettings before = t.manager().settings();
        const QByteArray file = t.profileFile();
        const QJsonObject reply = t.client().request("set_receiver_config", json(data), true);
        QCOMPARE(reply.value("success"), QJsonValue(message.isEmpty()));
        QCOMPARE(reply.value("message").toString(), message);
        // Holds for refusals too: a client can read "data" as an object without first looking at
        // "success".
        QVERIFY(reply.value("data").isObject());
        const quorvex::ReceiverSettings after = t.manager().settings();
        // An empty message column marks an accepted row. Refused rows end here, because the checks
        // below assume that the values were applied.
        if (!message.isEmpty()) {
            QCOMPARE(after, before);
            QCOMPARE(t.profileFile(), file);
            return;
        }
        const QJsonObject in = json(data).value("settings").toObject();
        // The earlier value is the fallback, so one comparison covers both cases: a member that
        // was sent must have its new value, and one left out must be unchanged. With gpsRateHz 10
        // in the request 10 is expected; with no settings at all, before.gpsRateHz is.
        QCOMPARE(after.gpsRateHz, in.value("gpsRateHz").toInt(before.gpsRateHz));
        QCOMPARE(after.motionRateHz, in.value("motionRateHz").toInt(before.motionRateHz));
        QCOMPARE(after.osdEnabled, in.value("osdEnabled").toBool(before.osdEnabled));
        QVERIFY(after.initialized);
        // The reply carries the settings as they stand after the change, so the app needs no
        // second request to show them.
        QCOMPARE(dataOf(reply).value("settings").toObject().value("gpsRateHz"), QJsonValue(after.gpsRateHz));
    }

    // All rows run without a receiver, so the message tells which check comes first when several
    // could refuse the request.
    void refusals_data()
    {
        QTest::addColumn<QString>("request");
        QTest::addColumn<QString>("message");
        QTest::newRow("sync without USB") << R"({"event":"action_receiver_sync"})"
                                          << "Receiver not connected";
        QTest::newRow("command without USB")
            << R"({"event":"action_receiver_command","data":{"command":"VER"}})"
            << "Receiver not connected";
        QTest::newRow("gyro without a path") << R"({"event":"action_receiver_calibrate_gyro"})"
                                             << "Connect the receiver (USB or ELRS) first";
        // No USB is connected here either, yet the answer is about the parameter: the argument is
        // checked before the connection. The same order shows in the mounting rows, where a wrong
        // step is named first.
        QTest::newRow("command missing") << R"({"event":"action_receiver_command"})"
                                         << "Missing 'command' parameter";
        QTest::newRow("command as a number") << R"({"event":"action_receiver_command","data":{"command":5}})"
                                             << "'command' must be a string";
        QTest::newRow("mounting without a step") << R"({"event":"action_receiver_detect_mounting"})"
                                                 << "step must be 0 or 1";
        QTest::newRow("mounting step as text")
            << R"({"event":"action_receiver_detect_mounting","data":{"step":"0"}})"
            << "step must be 0 or 1";
        QTest::newRow("mounting step 2") << R"({"event":"action_receiver_detect_mounting","data":{"step":2}})"
                                         << "step must be 0 or 1";
        // Step 0 is valid, so this request gets past the step check and is refused for the
        // connection.
        QTest::newRow("mounting without a path")
            << R"({"event":"action_receiver_detect_mounting","data":{"step":0}})"
            << "Connect the receiver (USB, or ELRS with firmware 4.4.3+) first";
    }

    void refusals()
    {
        QFETCH(QString, request);
        QFETCH(QString, message);
        ReceiverApi t;
        // The row holds a whole message, not just its data, because the event differs from row to
        // row; it is sent as text just as written.
        const QJsonObject reply = t.client().sendText(request);
        QCOMPARE(reply.value("success"), QJsonValue(false));
        QCOMPARE(reply.value("message").toString(), message);
        // A refusal still names the event it answers, which lets a client match it to its request.
        QCOMPARE(reply.value("event"), json(request).value("event"));
        QVERIFY(reply.value("data").isObject());
    }

    // Over USB: synchronised, console commands relayed ("DFU" refused in
    // any case and form), the console's lines pushed one by one.
    void usb()
    {
        ReceiverApi t;
        QVERIFY(t.plugReceiver());
        ApiClient& client = t.client();
        const QJsonObject config = dataOf(client.request("get_receiver_config"));
        QCOMPARE(config.value("connected"), QJsonValue(true));
        QCOMPARE(config.value("synced"), QJsonValue(true));
        QCOMPARE(config.value("caps").toObject().value("firmware"), QJsonValue("4.3.0"));
        QCOMPARE(config.value("caps").toObject().value("v4"), QJsonValue(true));
        const QJsonObject supports = config.value("supports").toObject();
        // An exact count, so that adding or removing a setting the receiver can support has to be
        // reflected here. The flag "initialized" is bookkeeping and must not appear among them.
        QCOMPARE(supports.keys().size(), 8);
        QCOMPARE(supports.value("gpsRateHz"), QJsonValue(true));
        QVERIFY(!supports.contains("initialized"));

        client.subscribe({"event_receiver_console"});
        // The three forms are the plain word, lower case with spaces around it, and a second line
        // hidden behind a harmless command. Comparing the whole text with "DFU" would catch the
        // first and let the other two through.
        for (const char* refused : {"DFU", " dfu ", "VER\nDFU"}) {
            QCOMPARE(client.request("action_receiver_command", {{"command", refused}}).value("message"),
                QJsonValue("Command refused"));
        }
        // Drops what the simulator recorded during the synchronisation, so that the text waited
        // for below was sent after this point.
        t.rig().receiver().clearRecords();
        QCOMPARE(client.request("action_receiver_command", {{"command", "GET_IMU_AXES"}}).value("success"),
            QJsonValue(true));
        // The reply to a console command only says that it was accepted. The simulator gets the
        // text later, hence the wait with the event loop running.
        QVERIFY(QTest::qWaitFor(
            [&] { return t.rig().receiver().commandTexts().contains("GET_IMU_AXES"); }, 10000));
        QVERIFY(!t.rig().receiver().commandTexts().contains("DFU"));
        t.rig().receiver().sendLine("HELLO 1");
        t.rig().receiver().sendLine("HELLO 2");
        QVERIFY(QTest::qWaitFor(
            [&] {
                // At least two lines and not exactly two, because other console output may be
                // pushed in the same time. The last one must be the second line sent, which shows
                // that the order is kept.
                const QList<QJsonObject> lines = client.pushes("event_receiver_console");
                return lines.size() >= 2 && lines.last().value("data").toObject().value("line") == "HELLO 2";
            },
            10000));
        // Asking for a synchronisation again while already synchronised is accepted.
        QCOMPARE(client.request("action_receiver_sync").value("success"), QJsonValue(true));
    }

    // Three changes from the app, each sent while the receiver is checked
    // for the one before: every one answers success, reaches the receiver
    // and stays in the settings.
    void changesDuringChecks()
    {
        ReceiverApi t;
        // Works through declaration order: watch comes after t and is therefore destroyed before
        // it. As the context object of the connection below, it takes the connection with it, so
        // the lambda cannot run during the rig's teardown with references to locals that are gone.
        QObject watch; // ends the test's connection before the rig goes
        QVERIFY(t.plugReceiver());
        auto& rx = t.rig().receiver();
        rx.clearRecords();
        ApiClient& client = t.client();
        bool osdSent = false;
        bool gpsSent = false;
        // The simulator's own signal times the changes. The first request leads to SET_GPS_TELEM
        // 0, whose arrival posts the OSD change; the resulting SET_OSD 1 posts the GPS change. The
        // two flags let each follow-up go out once, even if the receiver is sent the same command
        // again.
        connect(&rx, &velt::test::SimulatedDevice::commandReceived, &watch, [&](const QByteArray& text) {
            if (text == "SET_GPS_TELEM 0" && !osdSent) {
                osdSent = true;
                // Posted without waiting for the answer, because this code runs inside the
                // simulator's signal. The answers are collected afterwards by replies().
                client.post("set_receiver_config", json(R"({"settings":{"osdEnabled":true}})"));
            } else if (text == "SET_OSD 1" && !gpsSent) {
                gpsSent = true;
                client.post("set_receiver_config", json(R"({"settings":{"gpsEnabled":false}})"));
            }
        });
        // Picks the answers to set_receiver_config out of everything the client has received, and
        // does so anew on each call, so it can serve as the condition of a wait. std::as_const
        // keeps the range-based loop from detaching a shared Qt container.
        const auto replies = [&client] {
            QList<QJsonObject> found;
            for (const QJsonObject& message : std::as_const(client.messages)) {
                if (message.value("event") == QLatin1String("set_receiver_config"))
                    found.append(message);
            }
            return found;
        };
        // Starts the chain; the other two requests follow from the lambda above, which makes three
        // answers to wait for.
        client.post("set_receiver_config", json(R"({"settings":{"gpsTelem":false}})"));
        QVERIFY(client.waitFor([&] { return replies().size() == 3; }, 10000));
        for (const QJsonObject& reply : replies())
            QCOMPARE(reply.value("success"), QJsonValue(true));
        // All three conditions are needed before reading the result: synced alone could be seen
        // while a further round is still running, and the simulator must have finished sending its
        // answers too.
        QVERIFY(client.waitFor(
            [&] { return t.manager().isSynced() && !t.manager().isSyncing() && rx.allSent(); }, 10000));

        // The outcome is checked at both ends. First the settings as the API reports them, then
        // the values the simulated receiver holds; a change overwritten by the check of an earlier
        // one would show in one of the two.
        const QJsonObject settings =
            dataOf(client.request("get_receiver_config")).value("settings").toObject();
        QCOMPARE(settings.value("gpsTelem"), QJsonValue(false));
        QCOMPARE(settings.value("osdEnabled"), QJsonValue(true));
        QCOMPARE(settings.value("gpsEnabled"), QJsonValue(false));
        QCOMPARE(rx.value("GPS"), 0);
        QCOMPARE(rx.osd(), 1);
        QCOMPARE(rx.value("GPS_ON"), 0);
    }

    // A burst of changes is one push, after the last of them.
    void configPushDebounced()
    {
        ReceiverApi t;
        auto* handler = t.api.server().findChild<quorvex::WsReceiverHandler*>();
        // Found by type alone, without a name. If the handler is given a second QTimer child, this
        // line may pick up the wrong one.
        QTimer* debounce = handler->findChild<QTimer*>();
        t.client().subscribe({"event_receiver_config"});
        // The signals are emitted by hand and from three different sources, so the test needs no
        // receiver and shows that they share one timer.
        Q_EMIT t.manager().stateChanged();
        Q_EMIT t.manager().capsChanged();
        Q_EMIT t.manager().gyroCalChanged();
        QVERIFY(t.client().waitForPushes("event_receiver_config"));
        // With the timer stopped after the first push, no further push is waiting to go out.
        QVERIFY(!debounce->isActive());
        // A round trip to the server, made for its delay: a second push already on its way would
        // arrive before this reply and raise the count checked next.
        t.client().request("get_receiver_config");
        QCOMPARE(t.client().pushes("event_receiver_config").size(), 1);
        QCOMPARE(t.client().pushes("event_receiver_config").first().value("data").toObject().value("synced"),
            QJsonValue(false));
    }

    // "v4": an IMU or a GPS, else firmware 4 or later by its first number.
    void v4_data()
    {
        // The rows fix how the first number is read. "3.9.1" gives 3 and is too old; "12" gives 12
        // and counts, although as text it sorts before "4"; "v4.1" does not begin with a number
        // and counts as no version. With an IMU the firmware no longer matters, so 3.0 passes.
        QTest::addColumn<bool>("imu");
        QTest::addColumn<QString>("firmware");
        QTest::addColumn<bool>("v4");
        QTest::newRow("3.9") << false << "3.9.1" << false;
        QTest::newRow("4.0") << false << "4.0" << true;
        QTest::newRow("12") << false << "12" << true;
        QTest::newRow("none") << false << "" << false;
        QTest::newRow("text") << false << "v4.1" << false;
        QTest::newRow("IMU") << true << "3.0" << true;
    }

    void v4()
    {
        QFETCH(bool, imu);
        QFETCH(QString, firmware);
        ReceiverApi t;
        // The capabilities are written straight into the active profile. No receiver is connected,
        // so the reply must come from what the profile remembers.
        quorvex::Profile* profile = t.rig().profiles().activeProfile();
        profile->receiverCaps.imu = imu;
        profile->receiverCaps.firmware = firmware;
        const QJsonObject caps = dataOf(t.client().request("get_receiver_config")).value("caps").toObject();
        // QTEST compares with the column named in its second argument, which spares a QFETCH for
        // it.
        QTEST(caps.value("v4").toBool(), "v4");
        QCOMPARE(caps.value("firmware").toString(), firmware);
    }

    // The LED requests: clamped values, what marks the settings as still
    // to be sent, and the selection kept inside the strip and the zones.
    void leds_data()
    {
        // Each row is one request against known settings. The reply and settings columns list just
        // the members that matter, as containsJson looks for them inside the real object; "{}"
        // asks for nothing in particular, and inside an array it holds the place of an element
        // that is not examined.
        QTest::addColumn<QString>("seed");
        QTest::addColumn<QString>("request");
        QTest::addColumn<QString>("reply"); // members of the reply besides event and success
        QTest::addColumn<QString>("settings"); // members of get_led_settings afterwards
        QTest::addColumn<bool>("pending");

        // Ten LEDs with index 7 selected: high enough that a shorter strip has to move the
        // selection, and well inside the longer ones, where it must stay.
        const QString plain = R"({"ledCount":10,"selectedLedIndex":7})";
        // Brightness runs from 0 to 99, not 100. Values outside are limited and the request
        // succeeds, with the applied value in the reply: 100 becomes 99, and -5 in the next row
        // becomes 0.
        QTest::newRow("brightness 100")
            << plain << R"({"event":"set_led_brightness","data":{"brightness":100}})"
            << R"({"brightness":99})"
            << R"({"brightness":99})" << true;
        QTest::newRow("brightness -5")
            << plain << R"({"event":"set_led_brightness","data":{"brightness":-5}})"
            << R"({"brightness":0})"
            << R"({"brightness":0})" << true;
        // The strip keeps at least one LED, so 0 becomes 1. The selection follows from 7 to 0, the
        // one index left.
        QTest::newRow("count 0") << plain << R"({"event":"set_led_count","data":{"count":0}})"
                                 << R"({"ledCount":1})"
                                 << R"({"ledCount":1,"selectedLedIndex":0})" << true;
        // Five LEDs have the indexes 0 to 4, so the selection of 7 drops to 4.
        QTest::newRow("count 5 lowers the selection")
            << plain << R"({"event":"set_led_count","data":{"count":5}})"
            << R"({"ledCount":5})"
            << R"({"ledCount":5,"selectedLedIndex":4})" << true;
        // The upper limit is 100 LEDs. Index 7 still exists on the longer strip and is left alone.
        QTest::newRow("count 101") << plain << R"({"event":"set_led_count","data":{"count":101}})"
                                   << R"({"ledCount":100})"
                                   << R"({"ledCount":100,"selectedLedIndex":7})" << true;
        QTest::newRow("percentage") << plain
                                    << R"({"event":"set_active_percentage","data":{"percentage":130}})"
                                    << R"({"activePercentage":100})"
                                    << R"({"activePercentage":100})" << true;
        // Changes the settings but does not mark them as waiting to be sent: the pending column is
        // false although the request succeeds. Power, power button, mode and the selections behave
        // this way in these rows.
        QTest::newRow("power is no payload") << plain << R"({"event":"set_led_power","data":{"on":false}})"
                                             << R"({"powerOn":false})"
                                             << R"({"powerOn":false})" << false;
        QTest::newRow("power button is no payload")
            << plain << R"({"event":"set_power_button","data":{"buttonIndex":321}})"
            << R"({"powerButtonIndex":321})"
            << R"({"powerButtonIndex":321})" << false;
        // A mode name that is not known falls back to "global" and is answered with success, the
        // reply saying which mode was taken. A mode that is not a string is refused instead; see
        // ledRefusals_data().
        QTest::newRow("unknown mode is global") << R"({"mode":"range"})"
                                                << R"({"event":"set_led_mode","data":{"mode":"sparkle"}})"
                                                << R"({"mode":"global"})"
                                                << R"({"mode":"global"})" << false;
        // Index 50 is limited to 9, the last of ten LEDs. The reply also brings the colour of the
        // LED finally selected, here the default 0, 255, 0, because the seed sets none.
        QTest::newRow("selected LED clamped")
            << plain << R"({"event":"set_selected_led","data":{"index":50}})"
            << R"({"selectedLedIndex":9,"color":{"r":0,"g":255,"b":0}})"
            << R"({"selectedLedIndex":9})" << false;
        QTest::newRow("settings: the count first")
            << plain << R"({"event":"set_led_settings","data":{"selectedLedIndex":50,"ledCount":10}})"
            << "{}"
            << R"({"ledCount":10,"selectedLedIndex":9})" << true;
        // Tells two readings apart. Measured against the one stored zone, index 3 would be cut to
        // 0; measured against the five zones in the same request, it stays 3. The first zone sent
        // is empty and keeps the stored 0 to 50, while the fifth has nothing to take over and gets
        // 0 to 100.
        QTest::newRow("settings: zone index against the zones sent with it")
            << R"({"rangeZones":[{"startPercent":0,"endPercent":50}]})"
            << R"({"event":"set_led_settings","data":{"selectedZoneIndex":3,"rangeZones":[{},{},{},{},{}]}})"
            << "{}"
            << R"({"selectedZoneIndex":3,"rangeZones":[{"startPercent":0,"endPercent":50,"color":{"r":0,"g":255,"b":0}},
                   {},{},{},{"startPercent":0,"endPercent":100}]})"
            << true;
        // The opposite case: index 9 against the three zones sent gives 2; against the seven
        // stored ones it would have been 6.
        QTest::newRow("settings: zone index beyond the zones sent with it")
            << R"({"rangeZones":[{},{},{},{},{},{},{}]})"
            << R"({"event":"set_led_settings","data":{"selectedZoneIndex":9,"rangeZones":[{},{},{}]}})"
            << "{}"
            << R"({"selectedZoneIndex":2})" << true;
        // The request does not mention the selection. It still moves from 4 to 1, since just two
        // zones remain.
        QTest::newRow("settings: fewer zones, the selection inside them")
            << R"({"selectedZoneIndex":4,"rangeZones":[{},{},{},{},{}]})"
            << R"({"event":"set_led_settings","data":{"rangeZones":[{},{}]}})"
            << "{}"
            << R"({"selectedZoneIndex":1})" << true;
        // Whether settings become pending depends on the members sent, not on the event:
        // set_led_settings with nothing but the power leaves the flag clear, like set_led_power.
        QTest::newRow("settings: power only")
            << plain << R"({"event":"set_led_settings","data":{"powerOn":false}})"
            << "{}"
            << R"({"powerOn":false})" << false;
        // The parts may stand directly in the data, without a "color" object. Green is not sent
        // and keeps the 255 it had.
        QTest::newRow("global colour") << plain << R"({"event":"set_led_color","data":{"r":255,"b":9}})"
                                       << R"({"color":{"r":255,"g":255,"b":9}})"
                                       << R"({"globalColor":{"r":255,"g":255,"b":9}})" << true;
        // Parts beyond a byte are limited like the other values, and the
        // reply says what was applied: 300, -1 and 256 are not 44, 255, 0.
        QTest::newRow("colour parts limited")
            << plain << R"({"event":"set_led_color","data":{"r":300,"g":-1,"b":256}})"
            << R"({"color":{"r":255,"g":0,"b":255}})"
            << R"({"globalColor":{"r":255,"g":0,"b":255}})" << true;
        // The same limits apply inside a "color" object: -1 becomes 0 and 999 becomes 255. Blue is
        // left out and stays 0, from the default colour.
        QTest::newRow("colour object parts limited")
            << R"({"mode":"per_led","ledCount":10})"
            << R"({"event":"set_led_color","data":{"index":2,"color":{"r":-1,"g":999}}})"
            << R"({"color":{"r":0,"g":255,"b":0}})"
            << R"({"ledColors":[{"index":2,"color":{"r":0,"g":255,"b":0}}]})" << true;
        QTest::newRow("settings: global colour limited")
            << plain << R"({"event":"set_led_settings","data":{"globalColor":{"r":511,"g":-255,"b":7}}})"
            << "{}"
            << R"({"globalColor":{"r":255,"g":0,"b":7}})" << true;
        // Index 40 lies beyond the ten LEDs of the strip and is stored all the same, next to the
        // entry for LED 3. The bound for a colour is the 100 LEDs a strip can have, not the
        // current count, so colours can be set for LEDs a longer strip would have.
        QTest::newRow("colour of one LED, beyond the strip")
            << R"({"mode":"per_led","ledCount":10,"ledColors":[{"index":3,"color":{"r":1,"g":1,"b":1}}]})"
            << R"({"event":"set_led_color","data":{"index":40,"color":{"r":9}}})"
            << R"({"color":{"r":9,"g":255,"b":0}})"
            << R"({"ledColors":[{"index":3},{"index":40,"color":{"r":9,"g":255,"b":0}}]})" << true;
        // No index in the request, so the colour goes to the selected LED 3. Its entry is replaced
        // and not added a second time.
        QTest::newRow("colour of the selected LED")
            << R"({"mode":"per_led","ledCount":10,"selectedLedIndex":3,"ledColors":[{"index":3,"color":{"r":1,"g":1,"b":1}}]})"
            << R"({"event":"set_led_color","data":{"color":{"r":7,"g":7,"b":7}}})"
            << R"({"color":{"r":7,"g":7,"b":7}})"
            << R"({"ledColors":[{"index":3,"color":{"r":7,"g":7,"b":7}}]})" << true;
        // In range mode zoneIndex picks the target. Just red changes in zone 1, to 200, and zone 0
        // keeps its colour.
        QTest::newRow("colour of a zone")
            << R"({"mode":"range","rangeZones":[{"startPercent":0,"endPercent":50},{"startPercent":50,"endPercent":100}]})"
            << R"({"event":"set_led_color","data":{"zoneIndex":1,"color":{"r":200}}})"
            << R"({"color":{"r":200,"g":255,"b":0}})"
            << R"({"rangeZones":[{"color":{"r":0,"g":255,"b":0}},{"color":{"r":200,"g":255,"b":0}}]})"
            << true;
        // Without any data a new zone continues where the last one ended and runs to the end of
        // the strip, 60 to 100 here. It takes the global colour 5, 6, 7 and becomes the selected
        // zone.
        QTest::newRow("zone added after one ending at 60")
            << R"({"globalColor":{"r":5,"g":6,"b":7},"rangeZones":[{"startPercent":10,"endPercent":60}]})"
            << R"({"event":"add_zone"})"
            << R"({"zoneIndex":1})"
            << R"({"selectedZoneIndex":1,"rangeZones":[{},{"startPercent":60,"endPercent":100,"color":{"r":5,"g":6,"b":7}}]})"
            << true;
        QTest::newRow("zone added, percentages clamped")
            << R"({"rangeZones":[{"startPercent":10,"endPercent":60}]})"
            << R"({"event":"add_zone","data":{"startPercent":-5,"endPercent":180}})"
            << R"({"zoneIndex":1})"
            << R"({"rangeZones":[{},{"startPercent":0,"endPercent":100}]})" << true;
        // The start taken over from the previous zone is limited too: its end of 250 gives 100,
        // not 250, and the new zone begins and ends at 100.
        QTest::newRow("zone added after one ending beyond 100")
            << R"({"rangeZones":[{"startPercent":10,"endPercent":250}]})"
            << R"({"event":"add_zone"})"
            << R"({"zoneIndex":1})"
            << R"({"rangeZones":[{},{"startPercent":100,"endPercent":100}]})" << true;
        // Seven zones plus this one reach the limit of eight, so it is the last that fits, at
        // index 7. The ninth is refused in ledRefusals_data().
        QTest::newRow("eighth zone added") << R"({"rangeZones":[{},{},{},{},{},{},{}]})"
                                           << R"({"event":"add_zone"})"
                                           << R"({"zoneIndex":7})"
                                           << R"({"selectedZoneIndex":7})" << true;
        QTest::newRow("settings: zone percentages clamped")
            << plain
            << R"({"event":"set_led_settings","data":{"rangeZones":[{"startPercent":-10,"endPercent":300}]}})"
            << "{}"
            << R"({"rangeZones":[{"startPercent":0,"endPercent":100}]})" << true;
        // Members a request leaves out keep their values: a zone's ends and
        // colour, a colour's parts.
        const QString zone = R"({"globalColor":{"r":5,"g":6,"b":7},
            "rangeZones":[{"startPercent":10,"endPercent":60,"color":{"r":1,"g":2,"b":3}}]})";
        // Zones sent are matched with the stored ones by position. The new start of 20 is applied,
        // while the end of 60 and the colour come from the stored zone 0.
        QTest::newRow("settings: a zone without its colour")
            << zone << R"({"event":"set_led_settings","data":{"rangeZones":[{"startPercent":20}]}})"
            << "{}"
            << R"({"rangeZones":[{"startPercent":20,"endPercent":60,"color":{"r":1,"g":2,"b":3}}]})" << true;
        QTest::newRow("settings: a zone without its ends")
            << zone << R"({"event":"set_led_settings","data":{"rangeZones":[{"color":{"r":9,"g":9,"b":9}}]}})"
            << "{}"
            << R"({"rangeZones":[{"startPercent":10,"endPercent":60,"color":{"r":9,"g":9,"b":9}}]})" << true;
        QTest::newRow("settings: a zone's colour in part")
            << zone << R"({"event":"set_led_settings","data":{"rangeZones":[{"color":{"b":70}}]}})"
            << "{}"
            << R"({"rangeZones":[{"startPercent":10,"endPercent":60,"color":{"r":1,"g":2,"b":70}}]})" << true;
        // The empty first zone keeps everything it had. The second has no stored counterpart, so
        // its missing end becomes 100.
        QTest::newRow("settings: a zone after the one kept")
            << zone << R"({"event":"set_led_settings","data":{"rangeZones":[{},{"startPercent":60}]}})"
            << "{}"
            << R"({"rangeZones":[{"startPercent":10,"endPercent":60,"color":{"r":1,"g":2,"b":3}},
                   {"startPercent":60,"endPercent":100}]})"
            << true;
        QTest::newRow("settings: the global colour in part")
            << zone << R"({"event":"set_led_settings","data":{"globalColor":{"r":50}}})"
            << "{}"
            << R"({"globalColor":{"r":50,"g":6,"b":7}})" << true;
        QTest::newRow("zone edited, colour in part")
            << zone << R"({"event":"set_zone","data":{"index":0,"color":{"g":200}}})"
            << "{}"
            << R"({"rangeZones":[{"startPercent":10,"endPercent":60,"color":{"r":1,"g":200,"b":3}}]})"
            << true;
        // A new zone has no colour of its own to complete from, so the missing parts come from the
        // global colour: red 50 is sent, and 6 and 7 are filled in.
        QTest::newRow("zone added, colour in part")
            << zone << R"({"event":"add_zone","data":{"color":{"r":50}}})"
            << R"({"zoneIndex":1})"
            << R"({"rangeZones":[{},{"startPercent":60,"endPercent":100,"color":{"r":50,"g":6,"b":7}}]})"
            << true;
        QTest::newRow("colour of a zone in part")
            << R"({"mode":"range","rangeZones":[{"startPercent":0,"endPercent":50,"color":{"r":1,"g":2,"b":3}}]})"
            << R"({"event":"set_led_color","data":{"zoneIndex":0,"color":{"r":200}}})"
            << R"({"color":{"r":200,"g":2,"b":3}})"
            << R"({"rangeZones":[{"color":{"r":200,"g":2,"b":3}}]})" << true;
        // The LED's own colour 1, 1, 1 and the global colour 5, 6, 7 differ in each part, so the
        // result shows which of the two filled in the missing parts.
        const QString oneLed =
            R"({"mode":"per_led","ledCount":10,"globalColor":{"r":5,"g":6,"b":7},"ledColors":[{"index":3,"color":{"r":1,"g":1,"b":1}}]})";
        QTest::newRow("colour of one LED in part")
            << oneLed << R"({"event":"set_led_color","data":{"index":3,"color":{"b":9}}})"
            << R"({"color":{"r":1,"g":1,"b":9}})"
            << R"({"ledColors":[{"index":3,"color":{"r":1,"g":1,"b":9}}]})" << true;
        QTest::newRow("colour of one LED in parts")
            << oneLed << R"({"event":"set_led_color","data":{"index":3,"r":9}})"
            << R"({"color":{"r":9,"g":1,"b":1}})"
            << R"({"ledColors":[{"index":3,"color":{"r":9,"g":1,"b":1}}]})" << true;
        // LED 4 has no entry yet. The missing red and green come from the global colour, giving 5,
        // 6, 9, and the entry of LED 3 stays beside the new one.
        QTest::newRow("colour of an LED without its own, in part")
            << oneLed << R"({"event":"set_led_color","data":{"index":4,"color":{"b":9}}})"
            << R"({"color":{"r":5,"g":6,"b":9}})"
            << R"({"ledColors":[{"index":3},{"index":4,"color":{"r":5,"g":6,"b":9}}]})" << true;
        // The request names no zone, and the one that exists is removed. The selection then reads
        // 0 although the list is empty, so code using it has to check the list first.
        QTest::newRow("last zone removed")
            << R"({"selectedZoneIndex":0,"rangeZones":[{"startPercent":10,"endPercent":60}]})"
            << R"({"event":"remove_zone"})"
            << R"({"selectedZoneIndex":0})"
            << R"({"selectedZoneIndex":0,"rangeZones":[]})" << true;
        QTest::newRow("zone edited, clamped")
            << R"({"rangeZones":[{"startPercent":10,"endPercent":60},{"startPercent":60,"endPercent":90}]})"
            << R"({"event":"set_zone","data":{"index":1,"startPercent":-20,"endPercent":150}})"
            << "{}"
            << R"({"rangeZones":[{"startPercent":10,"endPercent":60},{"startPercent":0,"endPercent":100}]})"
            << true;
        // Selecting a zone answers with its ends and colour as well, so that an editor can be
        // filled from the reply. Nothing the receiver needs has changed, so the settings do not
        // become pending.
        QTest::newRow("zone selected")
            << R"({"rangeZones":[{"startPercent":10,"endPercent":60,"color":{"r":3,"g":2,"b":1}}]})"
            << R"({"event":"set_selected_zone","data":{"index":0}})"
            << R"({"selectedZoneIndex":0,"startPercent":10,"endPercent":60,"color":{"r":3,"g":2,"b":1}})"
            << R"({"selectedZoneIndex":0})" << false;
        // In range mode an LED's colour is that of the zone it lies in. Index 5 on a strip of 8 is
        // at 5 / 8 = 62.5 percent, inside the second zone from 50 to 75, so 9, 9, 9 is expected.
        QTest::newRow("LED colour in range mode")
            << R"({"mode":"range","ledCount":8,"rangeZones":[{"startPercent":0,"endPercent":50},
                   {"startPercent":50,"endPercent":75,"color":{"r":9,"g":9,"b":9}}]})"
            << R"({"event":"set_selected_led","data":{"index":5}})"
            << R"({"color":{"r":9,"g":9,"b":9}})"
            << "{}" << false;
    }

    void leds()
    {
        QFETCH(QString, seed);
        QFETCH(QString, request);
        QFETCH(QString, reply);
        QFETCH(QString, settings);
        QFETCH(bool, pending);
        ReceiverApi t;
        t.seedLeds(seed);
        const QJsonObject answer = t.client().sendText(request);
        // Filled in by containsJson and printed by QVERIFY2, so a failing row says where the two
        // objects differ.
        QString where;
        QCOMPARE(answer.value("success"), QJsonValue(true));
        QVERIFY2(containsJson(answer, json(reply), &where), qPrintable(where));
        QVERIFY2(containsJson(t.leds(), json(settings), &where), qPrintable(where));
        // The flag is read through a separate request, get_led_status. Since seedLeds() cleared
        // it, true means that this one request set it.
        QCOMPARE(dataOf(t.client().request("get_led_status")).value("configPending"), QJsonValue(pending));
        // Stored in the profile as well.
        QCOMPARE(t.rig().profiles().activeProfile()->ledSettings.ledCount, t.c().ledSettings().ledCount);
    }

    // The settings as get_led_settings reports them, sent back whole, change
    // nothing.
    void ledRecordSentBack()
    {
        ReceiverApi t;
        // The seed gives a value to each kind of member, with both LED and zone colours, an uneven
        // power button index and zones that do not start at 0, so that a member lost or altered on
        // the way back shows up.
        t.seedLeds(
            R"({"ledCount":12,"brightness":40,"activePercentage":80,"powerOn":false,"powerButtonIndex":5,
            "mode":"range","globalColor":{"r":5,"g":6,"b":7},"selectedLedIndex":3,
            "ledColors":[{"index":3,"color":{"r":1,"g":1,"b":1}}],"selectedZoneIndex":1,
            "rangeZones":[{"startPercent":10,"endPercent":60,"color":{"r":1,"g":2,"b":3}},
                          {"startPercent":60,"endPercent":90,"color":{"r":4,"g":5,"b":6}}]})");
        const QJsonObject before = t.leds();
        // A copy, taken before the request, because the profile's own object is what the request
        // writes to.
        const quorvex::LedSettings stored = t.rig().profiles().activeProfile()->ledSettings;
        QCOMPARE(t.client().request("set_led_settings", before).value("success"), QJsonValue(true));
        QCOMPARE(t.leds(), before);
        quorvex::LedSettings now = t.rig().profiles().activeProfile()->ledSettings;
        // The pending flag is taken out of the comparison: sending the settings may set it, as it
        // records a request to the receiver and not a setting. The other members must be equal.
        now.sequencePending = stored.sequencePending;
        QCOMPARE(now, stored);
    }

    void ledRefusals_data()
    {
        QTest::addColumn<QString>("request");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("seed");

        // With a single zone, index 1 is the first one that does not exist, which tests the edge
        // of the range.
        const QString oneZone = R"({"rangeZones":[{"startPercent":0,"endPercent":50}]})";
        const QString eightZones = R"({"rangeZones":[{},{},{},{},{},{},{},{}]})";
        // This row and the seven after it send the event without any data, which must be answered
        // with the name of the missing parameter.
        QTest::newRow("power") << R"({"event":"set_led_power"})"
                               << "Missing 'on' parameter" << oneZone;
        QTest::newRow("brightness") << R"({"event":"set_led_brightness"})"
                                    << "Missing 'brightness' parameter" << oneZone;
        QTest::newRow("mode") << R"({"event":"set_led_mode"})"
                              << "Missing 'mode' parameter" << oneZone;
        QTest::newRow("selected LED") << R"({"event":"set_selected_led"})"
                                      << "Missing 'index' parameter" << oneZone;
        QTest::newRow("selected zone") << R"({"event":"set_selected_zone"})"
                                       << "Missing 'index' parameter" << oneZone;
        QTest::newRow("count") << R"({"event":"set_led_count"})"
                               << "Missing 'count' parameter" << oneZone;
        QTest::newRow("percentage") << R"({"event":"set_active_percentage"})"
                                    << "Missing 'percentage' parameter" << oneZone;
        QTest::newRow("power button") << R"({"event":"set_power_button"})"
                                      << "Missing 'buttonIndex' parameter" << oneZone;
        // Zone indexes are refused when they do not exist, whereas set_selected_led limits its
        // index to the strip. Editing or removing a neighbouring zone by mistake would alter the
        // profile.
        QTest::newRow("remove a zone") << R"({"event":"remove_zone","data":{"index":1}})"
                                       << "Invalid zone index" << oneZone;
        QTest::newRow("edit a zone") << R"({"event":"set_zone","data":{"index":-1}})"
                                     << "Invalid zone index" << oneZone;
        QTest::newRow("select a zone") << R"({"event":"set_selected_zone","data":{"index":1}})"
                                       << "Invalid zone index" << oneZone;
        QTest::newRow("push without USB") << R"({"event":"trigger_led_config"})"
                                          << "Receiver not connected over USB" << oneZone;
        // The receiver shows eight zones, and is sent at most 100 LEDs:
        // nothing beyond grows the profile.
        QTest::newRow("a ninth zone") << R"({"event":"add_zone"})"
                                      << "At most 8 zones" << eightZones;
        // The valid ledCount of 20 travels with nine zones, one too many. The unchanged settings
        // afterwards prove that the count was not applied before the zones were looked at.
        QTest::newRow("nine zones at once")
            << R"({"event":"set_led_settings","data":{"ledCount":20,"rangeZones":[{},{},{},{},{},{},{},{},{}]}})"
            << "At most 8 zones" << oneZone;
        // Indexes run from 0 to 99, so 100 is the first one refused, while index 40 on a strip of
        // ten is accepted in leds_data().
        QTest::newRow("colour of LED 100") << R"({"event":"set_led_color","data":{"index":100}})"
                                           << "Invalid LED index"
                                           << R"({"mode":"per_led"})";
        QTest::newRow("colour of LED -1") << R"({"event":"set_led_color","data":{"index":-1}})"
                                          << "Invalid LED index"
                                          << R"({"mode":"per_led"})";
        // In range mode a colour that lands on no zone would change nothing
        // the strip shows.
        QTest::newRow("colour of zone 5 of 2")
            << R"({"event":"set_led_color","data":{"zoneIndex":5,"color":{"r":200}}})"
            << "Invalid zone index"
            << R"({"mode":"range","rangeZones":[{"startPercent":0,"endPercent":50},{"startPercent":50,"endPercent":100}]})";
        QTest::newRow("colour of zone -1") << R"({"event":"set_led_color","data":{"zoneIndex":-1,"r":200}})"
                                           << "Invalid zone index"
                                           << R"({"mode":"range","rangeZones":[{}]})";
        // No zoneIndex is sent, so the selected zone is meant, but index 3 does not exist with one
        // zone stored. The request is refused and no other zone is coloured in its place.
        QTest::newRow("colour of the selected zone, gone")
            << R"({"event":"set_led_color","data":{"r":200}})"
            << "Invalid zone index"
            << R"({"mode":"range","selectedZoneIndex":3,"rangeZones":[{}]})";
        // An empty list gets a message of its own, because here no index could be right and the
        // user has to add a zone first.
        QTest::newRow("colour with no zone") << R"({"event":"set_led_color","data":{"color":{"r":200}}})"
                                             << "No zones to colour: add a zone first"
                                             << R"({"mode":"range","rangeZones":[]})";

        // A member of the wrong type is named, and nothing of the request is
        // applied.
        const struct {
            const char* name;
            const char* request;
            // Names the member by its path inside the data, such as color.r or
            // rangeZones[0].endPercent, with array positions counted from 0.
            const char* message;
        } wrongTypes[] = {
            {"power as text", R"({"event":"set_led_power","data":{"on":"true"}})",
                "'on' must be true or false"},
            {"brightness as text", R"({"event":"set_led_brightness","data":{"brightness":"50"}})",
                "'brightness' must be a whole number"},
            {"count null", R"({"event":"set_led_count","data":{"count":null}})",
                "'count' must be a whole number"},
            {"percentage as a fraction", R"({"event":"set_active_percentage","data":{"percentage":50.5}})",
                "'percentage' must be a whole number"},
            {"mode as a number", R"({"event":"set_led_mode","data":{"mode":1}})", "'mode' must be a string"},
            {"selected LED as text", R"({"event":"set_selected_led","data":{"index":"3"}})",
                "'index' must be a whole number"},
            {"power button as text", R"({"event":"set_power_button","data":{"buttonIndex":"5"}})",
                "'buttonIndex' must be a whole number"},
            {"colour part as text", R"({"event":"set_led_color","data":{"color":{"r":"255"}}})",
                "'color.r' must be a whole number"},
            {"colour as text", R"({"event":"set_led_color","data":{"color":"red"}})",
                "'color' must be an object"},
            {"LED of a colour as text", R"({"event":"set_led_color","data":{"index":"3","r":9}})",
                "'index' must be a whole number"},
            {"settings: count beside a wrong power",
                R"({"event":"set_led_settings","data":{"ledCount":20,"powerOn":"no"}})",
                "'powerOn' must be true or false"},
            {"settings: a zone that is no object",
                R"({"event":"set_led_settings","data":{"rangeZones":[{},"x"]}})",
                "'rangeZones[1]' must be an object"},
            {"settings: zones as an object", R"({"event":"set_led_settings","data":{"rangeZones":{}}})",
                "'rangeZones' must be an array"},
            {"settings: a zone's end as text",
                R"({"event":"set_led_settings","data":{"rangeZones":[{"endPercent":"50"}]}})",
                "'rangeZones[0].endPercent' must be a whole number"},
            {"zone added, colour part as text", R"({"event":"add_zone","data":{"color":{"g":"x"}}})",
                "'color.g' must be a whole number"},
            {"zone edited, end as text", R"({"event":"set_zone","data":{"index":0,"endPercent":"50"}})",
                "'endPercent' must be a whole number"},
            {"zone removed, index as text", R"({"event":"remove_zone","data":{"index":"0"}})",
                "'index' must be a whole number"},
            {"zone selected, index null", R"({"event":"set_selected_zone","data":{"index":null}})",
                "'index' must be a whole number"},
        };
        // These rows share one seed, since the type check must refuse them whatever the settings
        // are. The zone in it makes index 0 valid, so the requests for zone 0 cannot be refused
        // for the index.
        for (const auto& row : wrongTypes)
            QTest::newRow(row.name) << row.request << row.message << oneZone;
    }

    // Both snapshots are taken after seeding, so the seed itself does not count as a change.
    // Comparing the settings in the controller and the file on disk makes sure that a refused
    // request neither altered the current state nor wrote the profile.
    void ledRefusals()
    {
        QFETCH(QString, request);
        QFETCH(QString, message);
        QFETCH(QString, seed);
        ReceiverApi t;
        t.seedLeds(seed);
        const quorvex::LedSettings before = t.c().ledSettings();
        const QByteArray file = t.profileFile();
        const QJsonObject reply = t.client().sendText(request);
        QCOMPARE(reply.value("success"), QJsonValue(false));
        QCOMPARE(reply.value("message").toString(), message);
        QCOMPARE(t.c().ledSettings(), before);
        QCOMPARE(t.profileFile(), file);
    }

    // The push to the receiver: started, then its outcome; one at a time.
    void ledPush()
    {
        ReceiverApi t;
        // Answers are needed here, as the push reports success once the receiver has replied. A
        // synchronisation is not, so the port is just connected and plugReceiver() is not used.
        t.rig().receiver().answerAsReceiver();
        QVERIFY(t.rig().connectReceiver());
        ApiClient& client = t.client();
        // Makes the settings pending, which the last check needs in order to show that the push
        // clears the flag, and gives a count that is easy to find among the commands.
        client.request("set_led_count", {{"count", 12}});
        client.subscribe({"event_led_push_progress"});
        // Removes earlier messages, so that the progress pushes can be addressed by position: 0 is
        // the start and 1 the outcome.
        client.clear();
        QCOMPARE(client.request("trigger_led_config"),
            json(R"({"event":"trigger_led_config","success":true,"message":"LED config push started"})"));
        // Sent straight after the first, while that push is still running. The refusal must not
        // disturb it: the pushes below still report one start and one success.
        QCOMPARE(client.request("trigger_led_config"),
            json(
                R"({"event":"trigger_led_config","success":false,"message":"LED config push already in progress"})"));
        QVERIFY(client.waitForPushes("event_led_push_progress", 2));
        QCOMPARE(client.pushes("event_led_push_progress").at(0),
            json(R"({"event":"event_led_push_progress","data":{"state":"started"}})"));
        QCOMPARE(dataOf(client.pushes("event_led_push_progress").at(1)),
            json(R"({"state":"success","success":true,"message":"LED configuration saved to receiver."})"));
        QVERIFY(t.rig().receiver().commandTexts().contains("LED_COUNT=12"));
        // What the receiver holds is no longer pending.
        QCOMPARE(dataOf(client.request("get_led_status")),
            json(
                R"({"powerOn":true,"brightness":99,"configPending":false,"configLedIndex":0,"configState":"idle"})"));
    }

    // One session taken through its states: not started, no receiver, waiting at the first
    // position, measuring, cancelled. The order of the requests matters, as each refusal depends
    // on the state the previous ones left.
    void calibrationRefusals()
    {
        ReceiverApi t;
        ApiClient& client = t.client();
        QCOMPARE(client.request("action_calibration_step", {{"action", "start"}}),
            json(R"({"event":"action_calibration_step","success":false,
                     "message":"No calibration in progress. Call action_start_calibration first."})"));
        QCOMPARE(client.request("action_start_calibration"),
            json(
                R"({"event":"action_start_calibration","success":false,"message":"ZEL Receiver is not connected"})"));
        QCOMPARE(dataOf(client.request("get_calibration_status")).value("step"), QJsonValue("idle"));
        // An open port is enough; the calibration listens to lines and does not need the simulator
        // to answer commands.
        QVERIFY(t.rig().connectReceiver());
        QCOMPARE(
            dataOf(client.request("action_start_calibration")).value("step"), QJsonValue("throttle_max"));
        QCOMPARE(client.request("action_calibration_step", {{"action", "hold"}}),
            json(R"({"event":"action_calibration_step","success":false,
                     "message":"Invalid action. Use 'start', 'retry', or 'skip'."})"));
        // An action of another type, or none, is named; the step stays.
        const std::pair<QJsonObject, const char*> malformed[] = {
            {{{"action", 1}}, "'action' must be a string"},
            {{{"action", QJsonValue::Null}}, "'action' must be a string"},
            {{}, "Missing 'action' parameter"},
        };
        for (const auto& [data, message] : malformed) {
            QCOMPARE(client.request("action_calibration_step", data),
                QJsonObject(
                    {{"event", "action_calibration_step"}, {"success", false}, {"message", message}}));
        }
        // After four refused actions the session still waits at the first position and is not
        // measuring, so a mistyped action costs the user nothing.
        const QJsonObject status = dataOf(client.request("get_calibration_status"));
        QCOMPARE(status.value("step"), QJsonValue("throttle_max"));
        QCOMPARE(status.value("isCalibrating"), QJsonValue(false));
        // Begins the measurement, so that the next "start" meets one already running and is
        // refused.
        client.request("action_calibration_step", {{"action", "start"}});
        QCOMPARE(client.request("action_calibration_step", {{"action", "start"}}),
            json(R"({"event":"action_calibration_step","success":false,
                     "message":"Already measuring. Wait for result or send action='cancel'."})"));
        // Subscribed this late so that the cancellation is the push to be examined.
        client.subscribe({"event_calibration_progress"});
        QCOMPARE(client.request("action_cancel_calibration"),
            json(R"({"event":"action_cancel_calibration","success":true})"));
        QCOMPARE(t.lastProgress(), json(R"({"state":"cancelled"})"));
        QCOMPARE(dataOf(client.request("get_calibration_status")).value("isCalibrating"), QJsonValue(false));
    }

    // Six positions from the receiver's reports, held still for five ticks.
    void calibrationRun()
    {
        ReceiverApi t;
        QVERIFY(t.rig().connectReceiver());
        ApiClient& client = t.client();
        client.subscribe({"event_calibration_progress"});
        client.request("action_start_calibration");
        // The positions in the order the handler asks for them: throttle on CH2 at full, neutral
        // and reverse, then steering on CH1 at left, centre and right. The value is the CRSF
        // number of the line, which is what gets recorded, not the microseconds.
        const struct {
            const char* line;
            int value;
        } positions[] = {{"CH2:2000us CRSF:1811", 1811}, {"CH2:1500us CRSF:992", 992},
            {"CH2:1000us CRSF:172", 172}, {"CH1:1000us CRSF:180", 180}, {"CH1:1500us CRSF:990", 990},
            {"CH1:2000us CRSF:1800", 1800}};
        // One round per position. The step moves on by itself when a value is recorded, so "start"
        // in the next round already applies to the next position.
        for (int step = 0; step < 6; ++step) {
            QCOMPARE(client.request("action_calibration_step", {{"action", "start"}}).value("success"),
                QJsonValue(true));
            t.sendLines(positions[step].line, 10);
            // Reports of the other channel change nothing of this one.
            t.sendLines(step < 3 ? "CH1:1200us CRSF:500" : "CH2:1200us CRSF:500", 2);
            // Still the value of the measured channel, although the latest lines came from the
            // other one with CRSF 500.
            QCOMPARE(t.lastProgress().value("channelCrsf"), QJsonValue(positions[step].value));
            // The countdown starts at 5. Four ticks report it as 4, 3, 2 and 1 with the state
            // "stable", and the fifth, after the loop, records the value.
            for (int i = 0; i < 4; ++i) {
                t.tick();
                QCOMPARE(t.lastProgress().value("state"), QJsonValue("stable"));
                QCOMPARE(t.lastProgress().value("countdown"), QJsonValue(4 - i));
            }
            t.tick();
            QCOMPARE(t.lastProgress().value("recordedValue"), QJsonValue(positions[step].value));
        }
        // The complete message is compared, not single members: the last push carries all six
        // values under their names, which would reveal two positions swapped.
        QCOMPARE(t.lastProgress(),
            json(R"({"step":"complete","state":"complete","message":"Value recorded: CRSF 1800",
            "recordedValue":1800,"result":{"throttleMax":1811,"throttleNeutral":992,"throttleReverse":172,
            "steeringLeft":180,"steeringCenter":990,"steeringRight":1800}})"));
        QCOMPARE(dataOf(client.request("get_calibration_status")).value("step"), QJsonValue("complete"));
        // The handler only listens.
        QVERIFY(!t.rig().receiver().commandTexts().contains("ENTER_CALIB"));
    }

    // Movement restarts the countdown; 100 µs of spread is still steady; a
    // capture without reports of its channel records nothing.
    void calibrationChecks()
    {
        ReceiverApi t;
        QVERIFY(t.rig().connectReceiver());
        ApiClient& client = t.client();
        client.subscribe({"event_calibration_progress"});
        client.request("action_start_calibration");
        client.request("action_calibration_step", {{"action", "start"}});
        // Nine reports at 1500 µs and one at 1620 µs: a spread of 120, above the 100 allowed, so a
        // single outlier is enough. The countdown goes back to 5.
        t.sendLines("CH2:1500us CRSF:992", 9);
        t.sendLines("CH2:1620us CRSF:1100", 1);
        t.tick();
        QCOMPARE(t.lastProgress(), json(R"({"step":"throttle_max","state":"unstable",
            "message":"Hold steady! Input moving too much...","countdown":5})"));

        client.request("action_calibration_step", {{"action", "retry"}});
        t.sendLines("CH2:1500us CRSF:992", 9);
        // A spread of exactly 100 µs, from 1500 to 1600, which is the edge that still counts as
        // steady. The 1620 from the capture before "retry" must no longer be included, or it would
        // be 120 again.
        t.sendLines("CH2:1600us CRSF:1080", 1);
        t.tick();
        QCOMPARE(t.lastProgress().value("state"), QJsonValue("stable"));

        // Nothing reported: no value, the same position once more.
        client.request("action_calibration_step", {{"action", "retry"}});
        // No lines are sent after "retry", so the five ticks run the countdown out on an empty
        // capture. That it fails shows that the readings from before "retry" were dropped.
        for (int i = 0; i < 5; ++i)
            t.tick();
        QCOMPARE(t.lastProgress().value("state"), QJsonValue("failed"));
        QVERIFY(t.lastProgress().value("message").toString().startsWith("No readings from CH2 came in"));
        QJsonObject status = dataOf(client.request("get_calibration_status"));
        QCOMPARE(status.value("step"), QJsonValue("throttle_max"));
        QCOMPARE(status.value("isCalibrating"), QJsonValue(false));
        // 0 stands for a position without a recorded value; the failed capture must not leave one
        // of the earlier readings here.
        QCOMPARE(status.value("result").toObject().value("throttleMax"), QJsonValue(0));

        // One line may report both channels.
        t.sendLines("CH1:1111us CRSF:333 CH2:1222us CRSF:444", 1);
        // The measurement has ended by now, yet the live values in the status still follow the
        // receiver's lines, with both channels taken from a single line.
        status = dataOf(client.request("get_calibration_status"));
        QCOMPARE(status.value("ch1Us"), QJsonValue(1111));
        QCOMPARE(status.value("ch1Crsf"), QJsonValue(333));
        QCOMPARE(status.value("ch2Us"), QJsonValue(1222));
        QCOMPARE(status.value("ch2Crsf"), QJsonValue(444));

        // Skipping the last position completes without a result.
        for (int i = 0; i < 6; ++i)
            client.request("action_calibration_step", {{"action", "skip"}});
        // Six skips, one per position, since the failed capture left the session at the first. No
        // value was recorded on the way, so the closing push has no "result", while the status
        // still lists the positions with 0.
        QCOMPARE(t.lastProgress().value("step"), QJsonValue("complete"));
        QVERIFY(!t.lastProgress().contains("result"));
        QCOMPARE(dataOf(client.request("get_calibration_status"))
                     .value("result")
                     .toObject()
                     .value("steeringRight"),
            QJsonValue(0));
    }
};

// The class uses Q_OBJECT inside a .cpp file, so the generated moc code has to be included here,
// after the class definition; without it the test does not link.
VELT_TEST_MAIN(TestApiReceiver)
#include "tst_apireceiver.moc"

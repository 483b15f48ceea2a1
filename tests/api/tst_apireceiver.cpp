// The car's receiver over the API, with the receiver's console simulator
// on its USB port.

#include "support/testmain.h"

#include "api/apitiming.h"
#include "api/wsreceiverhandler.h"
#include "apijson.h"
#include "apirig.h"
#include "controller/quorvexcontroller.h"
#include "controller/receiverconfigmanager.h"
#include "profiles/profilemanager.h"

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

struct ReceiverApi {
    ApiRig api;
    ReceiverApi() { api.addHandler<quorvex::WsReceiverHandler>(); }
    ApiClient& client() { return api.client(); }
    ControllerRig& rig() { return api.rig(); }
    QuorvexController& c() { return api.controller(); }
    quorvex::ReceiverConfigManager& manager() { return *c().receiverConfigManager(); }
    bool plugReceiver()
    {
        rig().receiver().answerAsReceiver();
        if (!rig().connectReceiver())
            return false;
        manager().syncOverUsb();
        return QTest::qWaitFor([this] { return manager().isSynced(); }, 10000);
    }
};

} // namespace

class TestApiReceiver : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void neverSeen()
    {
        ReceiverApi t;
        const QJsonObject reply = t.client().request("get_receiver_config");
        QCOMPARE(reply.value("success"), QJsonValue(true));
        QVERIFY(!reply.contains("message"));
        const QJsonObject config = dataOf(reply);
        QCOMPARE(config.value("connected"), QJsonValue(false));
        QCOMPARE(config.value("synced"), QJsonValue(false));
        QCOMPARE(config.value("supports"), QJsonValue(QJsonObject()));
        QCOMPARE(config.value("gyroCal"), QJsonValue("idle"));
        QCOMPARE(config.value("mounting"), QJsonValue("idle"));
        QCOMPARE(config.value("settings").toObject().value("motionRateHz"), QJsonValue(20));
    }

    // Rates outside the receiver's steps are refused and change nothing.
    void settings_data()
    {
        QTest::addColumn<QString>("data");
        QTest::addColumn<QString>("message"); // empty: accepted

        const QString gps = QStringLiteral("gpsRateHz must be 0, 1, 2, 4, 5 or 10");
        const QString motion = QStringLiteral("motionRateHz must be 5, 10, 20 or 25");
        QTest::newRow("gps 3") << R"({"settings":{"gpsRateHz":3}})" << gps;
        QTest::newRow("gps -1") << R"({"settings":{"gpsRateHz":-1}})" << gps;
        QTest::newRow("motion 15") << R"({"settings":{"motionRateHz":15}})" << motion;
        QTest::newRow("motion as text reads 0") << R"({"settings":{"motionRateHz":"10"}})" << motion;
        QTest::newRow("no settings") << R"({})" << QString();
        QTest::newRow("rates and flags")
            << R"({"settings":{"gpsRateHz":10,"motionRateHz":25,"osdEnabled":true,"initialized":false}})"
            << QString();
    }

    void settings()
    {
        QFETCH(QString, data);
        QFETCH(QString, message);
        ReceiverApi t;
        const quorvex::ReceiverSettings before = t.manager().settings();
        const QJsonObject reply = t.client().request("set_receiver_config", json(data), true);
        QCOMPARE(reply.value("success"), QJsonValue(message.isEmpty()));
        QCOMPARE(reply.value("message").toString(), message);
        QVERIFY(reply.value("data").isObject());
        const quorvex::ReceiverSettings after = t.manager().settings();
        if (!message.isEmpty()) {
            QCOMPARE(after, before);
            return;
        }
        const QJsonObject in = json(data).value("settings").toObject();
        QCOMPARE(after.gpsRateHz, in.value("gpsRateHz").toInt(before.gpsRateHz));
        QCOMPARE(after.motionRateHz, in.value("motionRateHz").toInt(before.motionRateHz));
        QCOMPARE(after.osdEnabled, in.value("osdEnabled").toBool(before.osdEnabled));
        QVERIFY(after.initialized);
        QCOMPARE(dataOf(reply).value("settings").toObject().value("gpsRateHz"), QJsonValue(after.gpsRateHz));
    }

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
        QTest::newRow("mounting without a step") << R"({"event":"action_receiver_detect_mounting"})"
                                                 << "step must be 0 or 1";
        QTest::newRow("mounting step 2") << R"({"event":"action_receiver_detect_mounting","data":{"step":2}})"
                                         << "step must be 0 or 1";
        QTest::newRow("mounting without a path")
            << R"({"event":"action_receiver_detect_mounting","data":{"step":0}})"
            << "Connect the receiver (USB, or ELRS with firmware 4.4.3+) first";
    }

    void refusals()
    {
        QFETCH(QString, request);
        QFETCH(QString, message);
        ReceiverApi t;
        const QJsonObject reply = t.client().sendText(request);
        QCOMPARE(reply.value("success"), QJsonValue(false));
        QCOMPARE(reply.value("message").toString(), message);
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
        QCOMPARE(supports.keys().size(), 8);
        QCOMPARE(supports.value("gpsRateHz"), QJsonValue(true));
        QVERIFY(!supports.contains("initialized"));

        client.subscribe({"event_receiver_console"});
        for (const char* refused : {"DFU", " dfu ", "VER\nDFU"}) {
            QCOMPARE(client.request("action_receiver_command", {{"command", refused}}).value("message"),
                QJsonValue("Command refused"));
        }
        t.rig().receiver().clearRecords();
        QCOMPARE(client.request("action_receiver_command", {{"command", "GET_IMU_AXES"}}).value("success"),
            QJsonValue(true));
        QVERIFY(QTest::qWaitFor(
            [&] { return t.rig().receiver().commandTexts().contains("GET_IMU_AXES"); }, 10000));
        QVERIFY(!t.rig().receiver().commandTexts().contains("DFU"));
        t.rig().receiver().sendLine("HELLO 1");
        t.rig().receiver().sendLine("HELLO 2");
        QVERIFY(QTest::qWaitFor(
            [&] {
                const QList<QJsonObject> lines = client.pushes("event_receiver_console");
                return lines.size() >= 2 && lines.last().value("data").toObject().value("line") == "HELLO 2";
            },
            10000));
        QCOMPARE(client.request("action_receiver_sync").value("success"), QJsonValue(true));
    }

    // A burst of changes is one push, after the last of them.
    void configPushDebounced()
    {
        ReceiverApi t;
        auto* handler = t.api.server().findChild<quorvex::WsReceiverHandler*>();
        QTimer* debounce = handler->findChild<QTimer*>();
        t.client().subscribe({"event_receiver_config"});
        Q_EMIT t.manager().stateChanged();
        Q_EMIT t.manager().capsChanged();
        Q_EMIT t.manager().gyroCalChanged();
        QVERIFY(t.client().waitForPushes("event_receiver_config"));
        QVERIFY(!debounce->isActive());
        t.client().request("get_receiver_config");
        QCOMPARE(t.client().pushes("event_receiver_config").size(), 1);
        QCOMPARE(t.client().pushes("event_receiver_config").first().value("data").toObject().value("synced"),
            QJsonValue(false));
    }

    // "v4": an IMU or a GPS, else firmware 4 or later by its first number.
    void v4_data()
    {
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
        quorvex::Profile* profile = t.rig().profiles().activeProfile();
        profile->receiverCaps.imu = imu;
        profile->receiverCaps.firmware = firmware;
        const QJsonObject caps = dataOf(t.client().request("get_receiver_config")).value("caps").toObject();
        QTEST(caps.value("v4").toBool(), "v4");
        QCOMPARE(caps.value("firmware").toString(), firmware);
    }
};

VELT_TEST_MAIN(TestApiReceiver)
#include "tst_apireceiver.moc"

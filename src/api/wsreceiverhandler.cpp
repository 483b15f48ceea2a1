#include "api/wsreceiverhandler.h"

#include "api/apitiming.h"
#include "api/requestreader.h"
#include "controller/quorvexcontroller.h"
#include "controller/receiverconfigmanager.h"

#include <QTimer>

#include <algorithm>
#include <iterator>

namespace quorvex {

namespace {

const char* const kGyroCalNames[] = {"idle", "running", "done", "failed"};
const char* const kMountingNames[] = {"idle", "running", "need_nose_up", "done", "failed"};

template<size_t N>
QString stateName(const char* const (&names)[N], int state)
{
    return state >= 0 && size_t(state) < N ? QString::fromLatin1(names[state]) : QStringLiteral("unknown");
}

// The settings members with the capability word that offers each.
struct SettingWord {
    const char* member;
    const char* word;
};
const SettingWord kSettingWords[] = {{"gpsEnabled", "GPS_ON"}, {"gpsRateHz", "GPS_RATE"}, {"gpsTelem", "GPS"},
    {"imuTelem", "IMU"}, {"motionTelem", "MOTION"}, {"motionRateHz", "MOTION_RATE"}, {"osdEnabled", "OSD"},
    {"motionSensors", "MOTION_SENSORS"}};

} // namespace

WsReceiverHandler::WsReceiverHandler(QuorvexController* controller_, QObject* parent)
    : WsHandler(controller_, parent)
{
    setFallbackMessage(QStringLiteral("Unhandled event in receiver handler"));
    addPush("event_receiver_config");
    addPush("event_receiver_console");
    addEvent("get_receiver_config", &WsReceiverHandler::getConfig);
    addEvent("set_receiver_config", &WsReceiverHandler::setConfig);
    addEvent("action_receiver_sync", &WsReceiverHandler::sync);
    addEvent("action_receiver_command", &WsReceiverHandler::command);
    addEvent("action_receiver_calibrate_gyro", &WsReceiverHandler::calibrateGyro);
    addEvent("action_receiver_detect_mounting", &WsReceiverHandler::detectMounting);
    addEvent("action_receiver_search_elrs", &WsReceiverHandler::searchElrs);

    configPushTimer = new QTimer(this);
    configPushTimer->setSingleShot(true);
    configPushTimer->setInterval(ApiTiming::current().receiverConfigDebounceMs);
    connect(configPushTimer, &QTimer::timeout, this,
        [this] { Q_EMIT pushEvent(QStringLiteral("event_receiver_config"), buildConfig()); });

    ReceiverConfigManager* manager = controller->receiverConfigManager();
    const auto restart = [this] { configPushTimer->start(); };
    connect(manager, &ReceiverConfigManager::settingsChanged, this, restart);
    connect(manager, &ReceiverConfigManager::capsChanged, this, restart);
    connect(manager, &ReceiverConfigManager::stateChanged, this, restart);
    connect(manager, &ReceiverConfigManager::gyroCalChanged, this, restart);
    connect(manager, &ReceiverConfigManager::mountingChanged, this, restart);
    connect(manager, &ReceiverConfigManager::consoleLine, this, [this](const QString& line) {
        Q_EMIT pushEvent(QStringLiteral("event_receiver_console"), {{QStringLiteral("line"), line}});
    });
}

QJsonObject WsReceiverHandler::buildConfig() const
{
    const ReceiverConfigManager* m = controller->receiverConfigManager();
    const ReceiverCaps caps = m->caps();
    const ReceiverSettings s = m->settings();
    QJsonObject supports;
    if (m->isSynced()) {
        for (const SettingWord& w : kSettingWords)
            supports.insert(QLatin1String(w.member), m->available(QLatin1String(w.word)));
    }
    return {{QStringLiteral("connected"), m->isConnected()}, {QStringLiteral("overElrs"), m->isOverElrs()},
        {QStringLiteral("usbStatus"), m->usbStatusText()},
        {QStringLiteral("elrsStatus"), m->elrsStatusText()},
        {QStringLiteral("canCalibrateGyro"), m->canCalibrateGyro()},
        {QStringLiteral("gyroCal"), stateName(kGyroCalNames, m->gyroCalState())},
        {QStringLiteral("gyroCalText"), m->gyroCalText()},
        {QStringLiteral("canDetectMounting"), m->canDetectMounting()},
        {QStringLiteral("mounting"), stateName(kMountingNames, m->mountingState())},
        {QStringLiteral("mountingText"), m->mountingText()}, {QStringLiteral("syncing"), m->isSyncing()},
        {QStringLiteral("synced"), m->isSynced()}, {QStringLiteral("status"), m->statusText()},
        {QStringLiteral("imuAxes"), m->imuAxes()}, {QStringLiteral("gpsStatus"), m->gpsStatusText()},
        {QStringLiteral("caps"),
            QJsonObject {{QStringLiteral("imu"), caps.imu}, {QStringLiteral("gps"), caps.gps},
                {QStringLiteral("firmware"), caps.firmware},
                {QStringLiteral("olderOsd"), m->isOlderReceiver()}, {QStringLiteral("v4"), caps.isV4()}}},
        {QStringLiteral("settings"),
            QJsonObject {{QStringLiteral("initialized"), s.initialized},
                {QStringLiteral("gpsEnabled"), s.gpsEnabled}, {QStringLiteral("gpsRateHz"), s.gpsRateHz},
                {QStringLiteral("gpsTelem"), s.gpsTelem}, {QStringLiteral("imuTelem"), s.imuTelem},
                {QStringLiteral("motionTelem"), s.motionTelem},
                {QStringLiteral("motionRateHz"), s.motionRateHz},
                {QStringLiteral("osdEnabled"), s.osdEnabled},
                {QStringLiteral("motionSensors"), s.motionSensors}}},
        {QStringLiteral("supports"), supports}};
}

QJsonObject WsReceiverHandler::makeReply(const QString& event, bool success, const QString& message) const
{
    QJsonObject out = reply(event, success);
    if (!message.isEmpty())
        out.insert(QStringLiteral("message"), message);
    out.insert(QStringLiteral("data"), buildConfig());
    return out;
}

QJsonObject WsReceiverHandler::getConfig(const QString& event, const QJsonObject&)
{
    return makeReply(event, true);
}

QJsonObject WsReceiverHandler::setConfig(const QString& event, const QJsonObject& data)
{
    ReceiverConfigManager* m = controller->receiverConfigManager();
    ReceiverSettings s = m->settings();
    RequestReader request(data);
    // Without "settings" the present ones are applied again.
    RequestReader in = request.member("settings");
    in.take(s.gpsEnabled, "gpsEnabled");
    in.take(s.gpsRateHz, "gpsRateHz");
    in.take(s.gpsTelem, "gpsTelem");
    in.take(s.imuTelem, "imuTelem");
    in.take(s.motionTelem, "motionTelem");
    in.take(s.motionRateHz, "motionRateHz");
    in.take(s.osdEnabled, "osdEnabled");
    in.take(s.motionSensors, "motionSensors");
    if (!in.ok())
        return makeReply(event, false, in.firstError());
    static const int gpsRates[] = {0, 1, 2, 4, 5, 10};
    static const int motionRates[] = {5, 10, 20, 25};
    if (std::find(std::begin(gpsRates), std::end(gpsRates), s.gpsRateHz) == std::end(gpsRates))
        return makeReply(event, false, QStringLiteral("gpsRateHz must be 0, 1, 2, 4, 5 or 10"));
    if (std::find(std::begin(motionRates), std::end(motionRates), s.motionRateHz) == std::end(motionRates))
        return makeReply(event, false, QStringLiteral("motionRateHz must be 5, 10, 20 or 25"));
    if (!m->setSettings(s))
        return makeReply(event, false, storeError());
    return makeReply(event, true);
}

QJsonObject WsReceiverHandler::sync(const QString& event, const QJsonObject&)
{
    if (!controller->isReceiverConnected())
        return makeReply(event, false, QStringLiteral("Receiver not connected"));
    controller->receiverConfigManager()->syncOverUsb();
    return makeReply(event, true);
}

QJsonObject WsReceiverHandler::command(const QString& event, const QJsonObject& data)
{
    RequestReader in(data);
    const QString text = in.requiredString("command");
    if (!in.ok())
        return makeReply(event, false, in.firstError());
    ReceiverConfigManager* m = controller->receiverConfigManager();
    if (m->sendConsoleCommand(text))
        return makeReply(event, true);
    return makeReply(event, false,
        m->isConnected() ? QStringLiteral("Command refused") : QStringLiteral("Receiver not connected"));
}

QJsonObject WsReceiverHandler::calibrateGyro(const QString& event, const QJsonObject&)
{
    if (!controller->receiverConfigManager()->calibrateGyro())
        return makeReply(event, false, QStringLiteral("Connect the receiver (USB or ELRS) first"));
    return makeReply(event, true);
}

QJsonObject WsReceiverHandler::detectMounting(const QString& event, const QJsonObject& data)
{
    RequestReader in(data);
    const int step = in.integer("step", -1);
    if (!in.ok() || (step != 0 && step != 1))
        return makeReply(event, false, QStringLiteral("step must be 0 or 1"));
    ReceiverConfigManager* m = controller->receiverConfigManager();
    if (m->detectMounting(step))
        return makeReply(event, true);
    return makeReply(event, false,
        m->canDetectMounting()
            ? QStringLiteral("A step is already running")
            : QStringLiteral("Connect the receiver (USB, or ELRS with firmware 4.4.3+) first"));
}

QJsonObject WsReceiverHandler::searchElrs(const QString& event, const QJsonObject&)
{
    controller->receiverConfigManager()->searchElrs();
    return makeReply(event, true);
}

} // namespace quorvex

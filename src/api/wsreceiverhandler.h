#pragma once

#include "api/wshandler.h"

class QTimer;

namespace quorvex {

// The car's receiver over the API: its connection over USB or the radio
// link, its capabilities and wanted settings, and its own procedures (sync,
// console commands, gyro calibration, mounting detection, a new search).
// Every reply and push carries the whole configuration.
class WsReceiverHandler : public WsHandler {
    Q_OBJECT

public:
    WsReceiverHandler(QuorvexController* controller, QObject* parent);

private:
    QJsonObject getConfig(const QString& event, const QJsonObject& data);
    QJsonObject setConfig(const QString& event, const QJsonObject& data);
    QJsonObject sync(const QString& event, const QJsonObject& data);
    QJsonObject command(const QString& event, const QJsonObject& data);
    QJsonObject calibrateGyro(const QString& event, const QJsonObject& data);
    QJsonObject detectMounting(const QString& event, const QJsonObject& data);
    QJsonObject searchElrs(const QString& event, const QJsonObject& data);

    QJsonObject buildConfig() const;
    QJsonObject makeReply(const QString& event, bool success, const QString& message = QString()) const;

    QTimer* configPushTimer = nullptr;
};

} // namespace quorvex

#pragma once

#include "api/wshandler.h"

class QTimer;

namespace quorvex {

// Transmission over the API: start and stop, the sixteen RC channels, the
// frame counter, auto-start, and the transmitter's configuration mode with
// the ExpressLRS parameter walk and writes.
class WsTransmissionHandler : public WsHandler {
    Q_OBJECT

public:
    WsTransmissionHandler(QuorvexController* controller, QObject* parent);

private:
    QJsonObject getStatus(const QString& event, const QJsonObject& data);
    QJsonObject start(const QString& event, const QJsonObject& data);
    QJsonObject stop(const QString& event, const QJsonObject& data);
    QJsonObject getChannels(const QString& event, const QJsonObject& data);
    QJsonObject setChannel(const QString& event, const QJsonObject& data);
    QJsonObject getFrameCount(const QString& event, const QJsonObject& data);
    QJsonObject setAutoStart(const QString& event, const QJsonObject& data);
    QJsonObject getAutoStart(const QString& event, const QJsonObject& data);
    QJsonObject startConfig(const QString& event, const QJsonObject& data);
    QJsonObject stopConfig(const QString& event, const QJsonObject& data);
    QJsonObject getElrsState(const QString& event, const QJsonObject& data);
    QJsonObject getElrsParams(const QString& event, const QJsonObject& data);
    QJsonObject setElrsParam(const QString& event, const QJsonObject& data);

    void onConfigTimer();
    QJsonObject elrsState() const;
    QJsonArray elrsParams() const;
    void pushElrsState();

    QTimer* configTimer = nullptr;
    int discoveryDone = 0;
    int discoveryTotal = 8;
};

} // namespace quorvex

#pragma once

#include "api/wshandler.h"

namespace quorvex {

class InputDevice;

// The driver's inputs over the API, read only: the processed controls with
// the RC channels (pushed on every input-monitor tick), the raw state and
// buttons of the wheel base, pedals or shifter, and the pit limiter.
class WsInputHandler : public WsHandler {
    Q_OBJECT

public:
    WsInputHandler(QuorvexController* controller, QObject* parent);

private:
    QJsonObject getInputState(const QString& event, const QJsonObject& data);
    QJsonObject getRawInputState(const QString& event, const QJsonObject& data);
    QJsonObject getButtonStates(const QString& event, const QJsonObject& data);
    QJsonObject getPitLimiter(const QString& event, const QJsonObject& data);

    QJsonObject inputState() const;
    // The named car device, or the error envelope to answer with.
    InputDevice* device(const QString& event, const QJsonObject& data, QJsonObject* error) const;
    static QJsonArray buttons(const InputDevice& device);
};

} // namespace quorvex

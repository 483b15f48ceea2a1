#pragma once

#include "api/wshandler.h"
#include "controller/radiocalibrationmeter.h"

#include <array>

class QTimer;

namespace quorvex {

// The measuring part of the radio calibration over the API: six positions
// (throttle max, neutral, reverse; steering left, centre, right), each held
// still for five seconds while the receiver reports the pulses it measures
// on CH1 and CH2. It only listens to the receiver and stores nothing: the
// client gets the six values.
class WsCalibrationHandler : public WsHandler {
    Q_OBJECT

public:
    WsCalibrationHandler(QuorvexController* controller, QObject* parent);

    static QString stepName(int step);

private Q_SLOTS:
    void onReceiverLine(const QString& line);
    void onCountdownTick();

private:
    QJsonObject startCalibration(const QString& event, const QJsonObject& data);
    QJsonObject calibrationStep(const QString& event, const QJsonObject& data);
    QJsonObject cancelCalibration(const QString& event, const QJsonObject& data);
    QJsonObject getStatus(const QString& event, const QJsonObject& data);

    void startMeasuring();
    void stopMeasuring();
    // Steps 0 to 2 measure the throttle (CH2), 3 to 5 the steering (CH1).
    int measuredChannel() const { return step <= 2 ? 2 : 1; }
    QJsonObject result() const;
    void pushProgress(QJsonObject data);

    static constexpr int kComplete = 6;
    int step = -1; // -1 idle, 0 .. 5 the positions, 6 complete
    bool measuring = false;
    QTimer* countdownTimer = nullptr;
    RadioCalibrationMeter meter;
    std::array<int, 6> recorded {}; // CRSF values by step
};

} // namespace quorvex

/*
 * Walks a client through the six calibration positions as a small state machine. Requests move it
 * from one position to the next, receiver lines feed the meter, and timer ticks let the meter
 * decide whether the input was held still long enough to record. Replies only acknowledge a
 * request; what is measured reaches the client as progress pushes or through the status request. A
 * calibration has to be started before a step is accepted, and after a recorded value the next
 * position waits for its own start.
 */
#include "api/wscalibrationhandler.h"

#include "api/apitiming.h"
#include "api/requestreader.h"
#include "controller/quorvexcontroller.h"

#include <QTimer>

namespace quorvex {

WsCalibrationHandler::WsCalibrationHandler(QuorvexController* controller_, QObject* parent)
    : WsHandler(controller_, parent)
{
    setFallbackMessage(QStringLiteral("Unhandled event in calibration handler"));
    addPush("event_calibration_progress");
    addEvent("action_start_calibration", &WsCalibrationHandler::startCalibration);
    addEvent("action_calibration_step", &WsCalibrationHandler::calibrationStep);
    addEvent("action_cancel_calibration", &WsCalibrationHandler::cancelCalibration);
    addEvent("get_calibration_status", &WsCalibrationHandler::getStatus);

    // Repeats until stopped and runs only between startMeasuring() and stopMeasuring(), so a tick
    // finds step within 0 to 5.
    countdownTimer = new QTimer(this);
    countdownTimer->setInterval(ApiTiming::current().calibrationTickMs);
    connect(countdownTimer, &QTimer::timeout, this, &WsCalibrationHandler::onCountdownTick);
    // Connected for the handler's whole life, not just during a measurement, so the meter has
    // readings for getStatus() while idle too.
    connect(
        controller, &QuorvexController::receiverDataReceived, this, &WsCalibrationHandler::onReceiverLine);
}

QString WsCalibrationHandler::stepName(int step)
{
    // The order is the order of measurement and must match the indexes used in result() and the
    // channel split in measuredChannel().
    static const char* const names[] = {"throttle_max", "throttle_neutral", "throttle_reverse",
        "steering_left", "steering_center", "steering_right"};
    if (step == -1)
        return QStringLiteral("idle");
    if (step == kComplete)
        return QStringLiteral("complete");
    // The range check comes before the array access: 5 gives "steering_right", while 7 or -2 gives
    // "unknown".
    return step >= 0 && step < kComplete ? QString::fromLatin1(names[step]) : QStringLiteral("unknown");
}

// Positions not yet measured, or skipped, show as 0, because startCalibration() clears the array.
QJsonObject WsCalibrationHandler::result() const
{
    return {{QStringLiteral("throttleMax"), recorded[0]}, {QStringLiteral("throttleNeutral"), recorded[1]},
        {QStringLiteral("throttleReverse"), recorded[2]}, {QStringLiteral("steeringLeft"), recorded[3]},
        {QStringLiteral("steeringCenter"), recorded[4]}, {QStringLiteral("steeringRight"), recorded[5]}};
}

void WsCalibrationHandler::pushProgress(QJsonObject data)
{
    Q_EMIT pushEvent(QStringLiteral("event_calibration_progress"), data);
}

// Needs step within 0 to 5, which calibrationStep() checks first, because the channel to capture
// follows from it. When called during a running measurement, as a retry does, the timer's interval
// begins anew. The countdown is read after the capture has begun, so the push shows the new count.
void WsCalibrationHandler::startMeasuring()
{
    measuring = true;
    meter.startCapture(measuredChannel());
    countdownTimer->start();
    pushProgress(
        {{QStringLiteral("step"), stepName(step)}, {QStringLiteral("state"), QStringLiteral("measuring")},
            {QStringLiteral("countdown"), meter.countdown()}});
}

// Also called when nothing is being measured, by start, skip and cancel; stopping an idle timer
// does nothing. The step and the recorded values are left alone.
void WsCalibrationHandler::stopMeasuring()
{
    countdownTimer->stop();
    meter.stopCapture();
    measuring = false;
}

// Without a receiver the request is refused before anything changes. Otherwise it begins again at
// throttle max, even in the middle of a calibration, and drops the values recorded so far.
QJsonObject WsCalibrationHandler::startCalibration(const QString& event, const QJsonObject&)
{
    if (!controller->isReceiverConnected())
        return failure(event, QStringLiteral("ZEL Receiver is not connected"));
    // Ends a countdown still running from before; otherwise its last tick could record a value as
    // step 0.
    stopMeasuring();
    step = 0;
    recorded = {};
    pushProgress(
        {{QStringLiteral("step"), stepName(step)}, {QStringLiteral("state"), QStringLiteral("waiting")},
            {QStringLiteral("countdown"), meter.countdown()}});
    return reply(event, true,
        {{QStringLiteral("step"), stepName(step)},
            {QStringLiteral("message"),
                QStringLiteral(
                    "Calibration started. Send action_calibration_step with action='start' to begin "
                    "throttle max measurement.")}});
}

QJsonObject WsCalibrationHandler::calibrationStep(const QString& event, const QJsonObject& data)
{
    RequestReader in(data);
    const QString action = in.requiredString("action");
    if (!in.ok())
        return failure(event, in.firstError());
    // Refuses both the idle state (-1) and the finished one (6), so the actions below can index
    // and measure by step.
    if (step < 0 || step >= kComplete)
        return failure(
            event, QStringLiteral("No calibration in progress. Call action_start_calibration first."));
    if (action == QLatin1String("start")) {
        if (measuring)
            return failure(
                event, QStringLiteral("Already measuring. Wait for result or send action='cancel'."));
        startMeasuring();
        return reply(event, true,
            {{QStringLiteral("step"), stepName(step)},
                {QStringLiteral("message"),
                    QStringLiteral("Measurement started. Hold position steady for 5 seconds.")}});
    }
    if (action == QLatin1String("retry")) {
        // Unlike "start", this is taken whether or not a countdown runs. It is therefore the way
        // on both from an unsteady attempt and from one that ended without readings.
        startMeasuring();
        return reply(event, true,
            {{QStringLiteral("step"), stepName(step)},
                {QStringLiteral("message"),
                    QStringLiteral("Retrying measurement. Hold position steady for 5 seconds.")}});
    }
    if (action == QLatin1String("skip")) {
        // The measurement must end before the step moves, or its countdown would record into the
        // next position. The skipped entry keeps the 0 set at the start.
        stopMeasuring();
        if (step < kComplete)
            ++step;
        pushProgress(
            {{QStringLiteral("step"), stepName(step)}, {QStringLiteral("state"), QStringLiteral("waiting")},
                {QStringLiteral("countdown"), meter.countdown()}});
        return reply(event, true, {{QStringLiteral("step"), stepName(step)}});
    }
    return failure(event, QStringLiteral("Invalid action. Use 'start', 'retry', or 'skip'."));
}

QJsonObject WsCalibrationHandler::cancelCalibration(const QString& event, const QJsonObject&)
{
    // Accepted at any step, idle and complete included. The recorded values stay readable through
    // getStatus() until the next start clears them.
    stopMeasuring();
    step = -1;
    pushProgress({{QStringLiteral("state"), QStringLiteral("cancelled")}});
    return reply(event, true);
}

QJsonObject WsCalibrationHandler::getStatus(const QString& event, const QJsonObject&)
{
    // Both channels are reported whatever the step. isCalibrating is true only while a countdown
    // runs, not between two positions.
    const RadioCalibrationMeter::Reading ch1 = meter.reading(1);
    const RadioCalibrationMeter::Reading ch2 = meter.reading(2);
    return dataReply(event,
        {{QStringLiteral("step"), stepName(step)}, {QStringLiteral("isCalibrating"), measuring},
            {QStringLiteral("countdown"), meter.countdown()}, {QStringLiteral("ch1Us"), ch1.us},
            {QStringLiteral("ch1Crsf"), ch1.crsf}, {QStringLiteral("ch2Us"), ch2.us},
            {QStringLiteral("ch2Crsf"), ch2.crsf}, {QStringLiteral("result"), result()}});
}

void WsCalibrationHandler::onReceiverLine(const QString& line)
{
    // The meter gets the line before the step is looked at, so its readings stay current when no
    // calibration is under way and nothing is pushed.
    meter.takeLine(line);
    if (step < 0 || step >= kComplete)
        return;
    const RadioCalibrationMeter::Reading r = meter.reading(measuredChannel());
    pushProgress({{QStringLiteral("step"), stepName(step)},
        {QStringLiteral("state"), measuring ? QStringLiteral("measuring") : QStringLiteral("waiting")},
        {QStringLiteral("channelUs"), r.us}, {QStringLiteral("channelCrsf"), r.crsf},
        {QStringLiteral("countdown"), meter.countdown()}});
}

void WsCalibrationHandler::onCountdownTick()
{
    // The tick comes first, so the reading and the countdown pushed below are those after it.
    const RadioCalibrationMeter::Tick tick = meter.tick();
    const RadioCalibrationMeter::Reading r = meter.reading(measuredChannel());
    switch (tick) {
    // The timer runs on here, so the client need not send anything: the user just has to hold
    // still.
    case RadioCalibrationMeter::Tick::Restarted:
        pushProgress(
            {{QStringLiteral("step"), stepName(step)}, {QStringLiteral("state"), QStringLiteral("unstable")},
                {QStringLiteral("message"), QStringLiteral("Hold steady! Input moving too much...")},
                {QStringLiteral("countdown"), meter.countdown()}});
        return;
    case RadioCalibrationMeter::Tick::Counting:
        pushProgress(
            {{QStringLiteral("step"), stepName(step)}, {QStringLiteral("state"), QStringLiteral("stable")},
                {QStringLiteral("message"), QStringLiteral("Good! Keep holding...")},
                {QStringLiteral("countdown"), meter.countdown()}, {QStringLiteral("channelUs"), r.us},
                {QStringLiteral("channelCrsf"), r.crsf}});
        return;
    case RadioCalibrationMeter::Tick::NoReadings:
        // A stale or zero value must not become an end point: this position
        // stays to be measured again.
        stopMeasuring();
        pushProgress(
            {{QStringLiteral("step"), stepName(step)}, {QStringLiteral("state"), QStringLiteral("failed")},
                {QStringLiteral("message"),
                    QStringLiteral(
                        "No readings from CH%1 came in, so nothing was recorded. Check the wiring and that "
                        "your radio is on, then retry.")
                        .arg(measuredChannel())},
                {QStringLiteral("countdown"), meter.countdown()}});
        return;
    case RadioCalibrationMeter::Tick::Recorded:
        break;
    }
    // Stops the timer before the step advances, so the next position is not measured until the
    // client asks for it.
    stopMeasuring();
    const int value = meter.recordedValue();
    // Stored before the increment, while step still names the measured position. A value taken at
    // step 1 goes to recorded[1] and the push then says "throttle_reverse" (step 2) with
    // "step_success": the name is that of the position to come. At step 5 the increment gives 6,
    // and the state is "complete".
    recorded[size_t(step)] = value;
    ++step;
    QJsonObject data {{QStringLiteral("step"), stepName(step)},
        {QStringLiteral("state"),
            step == kComplete ? QStringLiteral("complete") : QStringLiteral("step_success")},
        {QStringLiteral("message"), QStringLiteral("Value recorded: CRSF %1").arg(value)},
        {QStringLiteral("recordedValue"), value}};
    if (step == kComplete)
        data.insert(QStringLiteral("result"), result());
    pushProgress(data);
}

} // namespace quorvex

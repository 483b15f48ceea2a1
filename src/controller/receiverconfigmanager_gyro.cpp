// Gyro calibration and mounting detection of the receiver's IMU, over the USB
// console while it is plugged in and otherwise over the radio link.

#include "controller/receiverconfigmanager.h"

#include "controller/receiverelrslink.h"
#include "link/devicecontract.h"

#include <QTimer>

namespace quorvex {

namespace rx = devicecontract::receiver;

namespace {

// Steps written to the calibration command parameter.
constexpr uint8_t kGyroStart = 1;
constexpr uint8_t kGyroConfirm = 4;
constexpr uint8_t kGyroCancel = 5;
constexpr uint8_t kGyroPoll = 6;

// States the receiver reports in it.
constexpr int kGyroFinished = 0;
constexpr int kGyroBusy = 2;
constexpr int kGyroAwaitingConfirm = 3;

constexpr uint8_t kMountingStart = 1;

// Each step but 0 gives the nose-up parameter; detectMounting turns away values other than 0 and
// 1.
uint8_t mountingParam(int step)
{
    return step == 0 ? uint8_t(rx::ParamMountFlat) : uint8_t(rx::ParamMountNoseUp);
}

} // namespace

// Gyro calibration -----------------------------------------------------------------

bool ReceiverConfigManager::canCalibrateGyro() const
{
    if (isConnected())
        return !isOlderReceiver();
    return m_elrsLink->state() == ReceiverElrsLink::State::Ready && !m_elrsLink->isOlderReceiver();
}

// Starts a run over the cable if it is in, otherwise over the radio. On the USB path this function
// sets no state or timer itself; startConsoleGyroCal does that.
bool ReceiverConfigManager::calibrateGyro()
{
    if (m_gyroCalState == GyroCalRunning)
        return false;
    if (isConnected())
        return sendConsoleCommand(QLatin1String(rx::CmdImuCalibrate));
    if (m_elrsLink->state() != ReceiverElrsLink::State::Ready)
        return false;
    m_elrsLink->write(rx::ParamGyroCalibration, kGyroStart);
    // onGyroParam and onGyroTimeout go by this flag: while it is false, radio answers count and
    // running out of time means failure.
    gyroOverUsb = false;
    setGyroCal(GyroCalRunning, tr("Starting over ELRS…"));
    // One limit for the whole run: neither the polls nor the confirmation restart it.
    gyroTimer->start(timing.receiverGyroElrsLimitMs);
    return true;
}

void ReceiverConfigManager::startConsoleGyroCal()
{
    gyroOverUsb = true;
    setGyroCal(GyroCalRunning, tr("Calibrating: keep the car still…"));
    // The console gives no success line: done when nothing went wrong in
    // this time. A second one restarts the wait.
    gyroTimer->start(timing.receiverGyroUsbDoneMs);
}

void ReceiverConfigManager::setGyroCal(GyroCalState state, const QString& text)
{
    // Both are stored before the signal, so a slot that reads them sees a matching pair.
    m_gyroCalState = state;
    m_gyroCalText = text;
    Q_EMIT gyroCalChanged();
}

// Carries the radio calibration forward one answer at a time: busy leads to a delayed poll, a wait
// for confirmation is answered at once, finished ends the run. Other states change nothing, so a
// run stuck in one ends by the timer.
void ReceiverConfigManager::onGyroParam()
{
    // A radio answer says nothing about a calibration on the console.
    if (m_gyroCalState != GyroCalRunning || gyroOverUsb)
        return;
    const int state = m_elrsLink->value(rx::ParamGyroCalibration);
    const QString status = m_elrsLink->text(rx::ParamGyroCalibration);
    switch (state) {
    // Finished does not mean success; the text decides. Value 0 with "Done" succeeds, 0 with an
    // empty text fails, and 0 with another text fails with that text quoted.
    case kGyroFinished:
        gyroTimer->stop();
        if (status == QLatin1String("Done"))
            setGyroCal(GyroCalDone, tr("Gyro calibrated, yaw reset to 0"));
        else if (status.isEmpty())
            setGyroCal(GyroCalFailed, tr("The receiver did not calibrate."));
        else
            setGyroCal(GyroCalFailed, tr("The receiver says: %1").arg(status));
        break;
    case kGyroBusy:
        // Checked again after the delay, because meanwhile the run may have ended, the cable been
        // plugged in or the link lost. With this as context, the call is dropped if the manager is
        // destroyed first.
        QTimer::singleShot(timing.receiverGyroPollMs, this, [this] {
            if (m_gyroCalState == GyroCalRunning && !isConnected() && m_elrsLink->isReadingOrReady())
                m_elrsLink->write(rx::ParamGyroCalibration, kGyroPoll);
        });
        break;
    case kGyroAwaitingConfirm:
        m_elrsLink->write(rx::ParamGyroCalibration, kGyroConfirm);
        setGyroCal(GyroCalRunning, tr("Calibrating: keep the car still…"));
        break;
    default:
        break;
    }
}

void ReceiverConfigManager::onGyroTimeout()
{
    if (m_gyroCalState != GyroCalRunning)
        return;
    // The same timer ends both kinds of run: on the console, time passing without a complaint is
    // success; over the radio it is failure.
    if (gyroOverUsb) {
        setGyroCal(GyroCalDone, tr("Gyro calibrated, yaw reset to 0"));
        return;
    }
    if (!isConnected() && m_elrsLink->isReadingOrReady())
        m_elrsLink->write(rx::ParamGyroCalibration, kGyroCancel);
    setGyroCal(GyroCalFailed, tr("Not finished: the car must stand still. Try again."));
}

void ReceiverConfigManager::onGyroLinkCheck()
{
    // A link that is reading again still counts as alive, and with the cable in a lost radio link
    // does not end the run.
    if (m_gyroCalState != GyroCalRunning || isConnected() || m_elrsLink->isReadingOrReady())
        return;
    // The timer stays: its expiry finds nothing running.
    setGyroCal(GyroCalFailed, tr("Lost the receiver during calibration."));
}

// The console calibration is only done when the receiver neither went away
// nor complained while it ran.
void ReceiverConfigManager::onGyroConsoleLine(const QString& line, const ReceiverConsoleReply& reply)
{
    if (m_gyroCalState != GyroCalRunning || !gyroOverUsb)
        return;
    // A mounting error such as "IMU_ORIENT_ERR (...)" also passes isErrorLine, so mounting results
    // are left out first; otherwise they would fail the calibration.
    if (reply.orient != ReceiverConsoleReply::Orient::None || !ReceiverConsoleParser::isErrorLine(line))
        return;
    gyroTimer->stop();
    setGyroCal(GyroCalFailed, tr("The receiver says: %1").arg(line));
}

// Without this the timer would run out and onGyroTimeout would report the calibration as done
// although the port had closed.
void ReceiverConfigManager::onGyroPortClosed()
{
    if (m_gyroCalState != GyroCalRunning || !gyroOverUsb)
        return;
    gyroTimer->stop();
    setGyroCal(GyroCalFailed, tr("Lost the receiver during calibration."));
}

// Mounting detection -----------------------------------------------------------------

bool ReceiverConfigManager::canDetectMounting() const
{
    if (isConnected())
        return true;
    return m_elrsLink->state() == ReceiverElrsLink::State::Ready
        && m_elrsLink->parameterCount() >= rx::ParamMountNoseUp;
}

// Starts one of the two steps, 0 for level and 1 for nose up, and returns false with the state
// unchanged if it cannot. It does not check that step 0 came first; mountingFailed has a text for
// a receiver that objects to that.
bool ReceiverConfigManager::detectMounting(int step)
{
    if (m_mountingState == MountingRunning || (step != 0 && step != 1))
        return false;
    if (isConnected()) {
        const char* command = step == 0 ? rx::CmdMountFlat : rx::CmdMountNoseUp;
        if (!sendConsoleCommand(QLatin1String(command)))
            return false;
    } else {
        if (m_elrsLink->state() != ReceiverElrsLink::State::Ready
            || m_elrsLink->parameterCount() < rx::ParamMountNoseUp)
            return false;
        // The result comes as the parameter's text; a repeat of the last
        // run's text must still count as this run's answer.
        m_elrsLink->forget(mountingParam(step));
        m_elrsLink->write(mountingParam(step), kMountingStart);
    }
    // Kept so that an answer to the other step can be told apart and ignored.
    mountingStep = step;
    setMounting(MountingRunning, step == 0 ? tr("Reading the level…") : tr("Reading the tilt…"));
    mountingTimer->start();
    return true;
}

void ReceiverConfigManager::setMounting(MountingState state, const QString& text)
{
    m_mountingState = state;
    m_mountingText = text;
    Q_EMIT mountingChanged();
}

void ReceiverConfigManager::onMountingConsoleResult(
    ReceiverConsoleReply::Orient result, const QString& reason)
{
    if (m_mountingState != MountingRunning)
        return;
    switch (result) {
    // A result for the other step is dropped and the timer runs on: "IMU_ORIENT_FLAT_OK" during
    // step 1 changes nothing.
    case ReceiverConsoleReply::Orient::FlatOk:
        if (mountingStep == 0)
            mountingSucceeded(0);
        break;
    case ReceiverConsoleReply::Orient::NoseUpOk:
        if (mountingStep == 1)
            mountingSucceeded(1);
        break;
    // An error names no step, so it fails whichever one is running.
    case ReceiverConsoleReply::Orient::Error:
        mountingFailed(reason);
        break;
    case ReceiverConsoleReply::Orient::None:
        break;
    }
}

void ReceiverConfigManager::onMountingParam(int step)
{
    // While the cable is in, onMountingConsoleResult brings the answer instead.
    if (isConnected())
        return;
    const QString text = m_elrsLink->text(mountingParam(step));
    // An empty text is no result yet: the time-out decides.
    if (text.isEmpty() || m_mountingState != MountingRunning || step != mountingStep)
        return;
    if (text.startsWith(QLatin1String("OK")) || text == QLatin1String("Saved"))
        mountingSucceeded(step);
    else
        mountingFailed(text);
}

void ReceiverConfigManager::mountingSucceeded(int step)
{
    mountingTimer->stop();
    // The state leaves MountingRunning here, so detectMounting accepts step 1, and no timer limits
    // how long the user takes to lift the car.
    if (step == 0) {
        setMounting(
            MountingNeedNoseUp, tr("Level read. Now lift the FRONT of the car about 30° and hold it."));
        return;
    }
    setMounting(MountingDone, tr("Mounting saved. Put the car down and keep it still for a second."));
    // The receiver now reads its axes the new way.
    if (isConnected())
        sendConsoleCommand(QLatin1String(rx::CmdGetImuAxes));
    else
        m_elrsLink->read(rx::ParamImuAxes);
}

// Turns the receiver's reason into advice. The first matching pair wins, and a reason that matches
// none is quoted as it came.
void ReceiverConfigManager::mountingFailed(const QString& reason)
{
    mountingTimer->stop();
    const QString lower = reason.toLower();
    // The phrases must be lower-case, since they are looked for in the lowered reason: "Not level"
    // becomes "not level" and gives the flat-surface text.
    auto mentions = [&lower](const char* a, const char* b) {
        return lower.contains(QLatin1String(a)) || lower.contains(QLatin1String(b));
    };
    QString text;
    if (mentions("not flat", "not level"))
        text = tr("The car is not flat and still. Put it on a flat surface and try again.");
    else if (mentions("nose more", "tilt not detected"))
        text = tr("No tilt seen: lift the front more (about 30°) and try again.");
    else if (mentions("step 1", "flat first"))
        text = tr("Start again from step 1.");
    else if (mentions("no imu", "imu not running"))
        text = tr("The receiver's IMU is not running.");
    else
        text = tr("The receiver says: %1").arg(reason);
    setMounting(MountingFailed, text);
}

void ReceiverConfigManager::onMountingTimeout()
{
    // An answer that comes after this is ignored, because the state is no longer MountingRunning.
    if (m_mountingState != MountingRunning)
        return;
    setMounting(MountingFailed, tr("No answer from the receiver. Try again."));
}

} // namespace quorvex

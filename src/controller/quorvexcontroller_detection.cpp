// The wizards that learn a button or a shifter position by watching for a
// press.

#include "controller/quorvexcontroller.h"

#include "profiles/profilemanager.h"

#include <QTimer>

namespace quorvex {

namespace {

constexpr int kShifterPositions = 9; // neutral, reverse, gears 1 .. 7

// The car controller a wizard names; null for any other name.
InputDevice* deviceByName(
    const QString& name, InputDevice* wheelBase, InputDevice* pedals, InputDevice* shifter)
{
    if (name == QLatin1String("wheelbase"))
        return wheelBase;
    if (name == QLatin1String("pedals"))
        return pedals;
    if (name == QLatin1String("shifter"))
        return shifter;
    return nullptr;
}

QTimer* makeDetectionTimer(QObject* parent, bool singleShot)
{
    auto* timer = new QTimer(parent);
    timer->setSingleShot(singleShot);
    return timer;
}

} // namespace

// Button detection -------------------------------------------------------------------

void QuorvexController::startButtonDetection(const QString& device)
{
    const auto fs = frameState.lock();
    InputDevice* input = deviceByName(device, m_wheelBase, m_pedals, m_shifter);
    if (!input || !input->isConnected()) {
        announce(&QuorvexController::buttonDetectionResult, -1, false);
        return;
    }
    cancelButtonDetection();
    buttonDetection.active = true;
    buttonDetection.device = device;

    // Buttons already down are not the answer until they were let go.
    input->poll();
    for (int b = 0; b < InputDevice::kButtonCount; ++b)
        buttonDetection.held[size_t(b)] = input->button(b);

    announce(&QuorvexController::buttonDetectionStarted, device);
    if (!buttonDetection.pollTimer) {
        buttonDetection.pollTimer = makeDetectionTimer(this, false);
        connect(buttonDetection.pollTimer, &QTimer::timeout, this, &QuorvexController::onButtonDetectionPoll);
        buttonDetection.timeoutTimer = makeDetectionTimer(this, true);
        connect(buttonDetection.timeoutTimer, &QTimer::timeout, this,
            &QuorvexController::onButtonDetectionTimeout);
    }
    buttonDetection.pollTimer->start(timing.buttonDetectionPollMs);
    buttonDetection.timeoutTimer->start(timing.buttonDetectionTimeoutMs);
}

void QuorvexController::cancelButtonDetection()
{
    const auto fs = frameState.lock();
    if (buttonDetection.pollTimer)
        buttonDetection.pollTimer->stop();
    if (buttonDetection.timeoutTimer)
        buttonDetection.timeoutTimer->stop();
    buttonDetection.active = false;
    buttonDetection.held.reset();
}

void QuorvexController::onButtonDetectionPoll()
{
    const auto fs = frameState.lock();
    if (!buttonDetection.active)
        return;
    InputDevice* input = deviceByName(buttonDetection.device, m_wheelBase, m_pedals, m_shifter);
    if (input && input->isConnected())
        input->poll();
    // A poll that loses the device leaves its last buttons behind.
    if (!input || !input->isConnected()) {
        cancelButtonDetection();
        announce(&QuorvexController::buttonDetectionResult, -1, false);
        return;
    }
    for (int b = 0; b < InputDevice::kButtonCount; ++b) {
        const bool pressed = input->button(b);
        if (buttonDetection.held[size_t(b)]) {
            if (!pressed)
                buttonDetection.held[size_t(b)] = false;
            continue;
        }
        if (pressed) {
            cancelButtonDetection();
            announce(&QuorvexController::buttonDetectionResult, b, true);
            return;
        }
    }
}

void QuorvexController::onButtonDetectionTimeout()
{
    const auto fs = frameState.lock();
    if (!buttonDetection.active)
        return;
    cancelButtonDetection();
    announce(&QuorvexController::buttonDetectionResult, -1, false);
}

// Shifter detection ------------------------------------------------------------------

void QuorvexController::startShifterDetection(int gearIndex)
{
    const auto fs = frameState.lock();
    if (gearIndex < 0 || gearIndex >= kShifterPositions)
        return;
    if (!m_shifter->isConnected()) {
        announce(&QuorvexController::shifterDetectionResult, gearIndex, -1, false);
        return;
    }
    cancelShifterDetection();
    shifterDetection.gearIndex = gearIndex;
    announce(&QuorvexController::shifterDetectionStarted, gearIndex);
    if (!shifterDetection.pollTimer) {
        shifterDetection.pollTimer = makeDetectionTimer(this, false);
        connect(
            shifterDetection.pollTimer, &QTimer::timeout, this, &QuorvexController::onShifterDetectionPoll);
        shifterDetection.timeoutTimer = makeDetectionTimer(this, true);
        connect(shifterDetection.timeoutTimer, &QTimer::timeout, this,
            &QuorvexController::onShifterDetectionTimeout);
    }
    shifterDetection.pollTimer->start(timing.shifterDetectionPollMs);
    shifterDetection.timeoutTimer->start(timing.shifterDetectionTimeoutMs);
}

void QuorvexController::cancelShifterDetection()
{
    const auto fs = frameState.lock();
    if (shifterDetection.pollTimer)
        shifterDetection.pollTimer->stop();
    if (shifterDetection.timeoutTimer)
        shifterDetection.timeoutTimer->stop();
    shifterDetection.gearIndex = -1;
}

void QuorvexController::onShifterDetectionPoll()
{
    int position = -1;
    int button = -1;
    ShifterMapping mapping;
    DeviceConfig record;
    {
        const auto fs = frameState.lock();
        position = shifterDetection.gearIndex;
        if (position < 0)
            return;
        if (m_shifter->isConnected())
            m_shifter->poll();
        if (!m_shifter->isConnected()) {
            cancelShifterDetection();
            announce(&QuorvexController::shifterDetectionResult, -1, -1, false);
            return;
        }
        // A gear already engaged counts at once: the lever stays in it.
        for (int b = 0; b < InputDevice::kButtonCount; ++b) {
            if (m_shifter->button(b)) {
                button = b;
                break;
            }
        }
        // A button another position has is not taken: the lever may not be
        // in place yet, and one button on two positions is no gear at all.
        if (button < 0 || fs->shifterMapping.otherPositionWith(button, position) >= 0)
            return;

        cancelShifterDetection();
        // The lever stays where it is, but the gear it means may change.
        watchShifterChange();
        fs->shifterMapping.buttonIndex[size_t(position)] = button;
        mapping = fs->shifterMapping;
        // Kept with the shifter it was found on, which is open.
        mappingRecord(CarRole::Shifter, &record, nullptr);
    }
    // The disk write holds no frame back.
    record.shifterMapping = mapping;
    record.hasCustomShifterMapping = true;
    rememberCarRecord(CarRole::Shifter, record);
    m_profileManager->saveActiveProfile();
    Q_EMIT shifterDetectionResult(position, button, true);
    Q_EMIT shifterMappingChanged();
}

void QuorvexController::onShifterDetectionTimeout()
{
    const auto fs = frameState.lock();
    const int position = shifterDetection.gearIndex;
    if (position < 0)
        return;
    cancelShifterDetection();
    announce(&QuorvexController::shifterDetectionResult, position, -1, false);
}

// A profile switch -----------------------------------------------------------------

void QuorvexController::endDetectionsForSwitch()
{
    const auto fs = frameState.lock();
    // A button found now would be written into, or used for, the new
    // profile's records; the client that asked still hears the end.
    if (const int position = shifterDetection.gearIndex; position >= 0) {
        cancelShifterDetection();
        announce(&QuorvexController::shifterDetectionResult, position, -1, false);
    }
    if (buttonDetection.active) {
        cancelButtonDetection();
        announce(&QuorvexController::buttonDetectionResult, -1, false);
    }
}

} // namespace quorvex

// The start check for inputs that are not there: every axis and mapped
// input the vehicle's frame reads must be on its connected controller. A
// profile made for another controller names inputs this one lacks; they
// would read as released, centred or never pressed, and the vehicle would
// not answer the pilot.

#include "controller/quorvexcontroller.h"

#include <algorithm>
#include <array>
#include <vector>

namespace quorvex {

namespace {

// A controller as the refusals name it.
struct Named {
    const char* name;
    const char* subject; // "The ... has", with its verb
};
constexpr Named kJoystick {QT_TRANSLATE_NOOP("quorvex::QuorvexController", "joystick"),
    QT_TRANSLATE_NOOP("quorvex::QuorvexController", "The joystick has")};
constexpr Named kThrottle {QT_TRANSLATE_NOOP("quorvex::QuorvexController", "throttle"),
    QT_TRANSLATE_NOOP("quorvex::QuorvexController", "The throttle has")};
constexpr Named kPedals {QT_TRANSLATE_NOOP("quorvex::QuorvexController", "pedals"),
    QT_TRANSLATE_NOOP("quorvex::QuorvexController", "The pedals have")};
constexpr Named kWheelBase {QT_TRANSLATE_NOOP("quorvex::QuorvexController", "wheel base"),
    QT_TRANSLATE_NOOP("quorvex::QuorvexController", "The wheel base has")};
constexpr Named kShifter {QT_TRANSLATE_NOOP("quorvex::QuorvexController", "shifter"),
    QT_TRANSLATE_NOOP("quorvex::QuorvexController", "The shifter has")};

// One input the frame reads: on which controller, which raw axis or input
// code, for what, and (for a mapped input) the dialog that maps it.
struct Use {
    const InputDevice* device;
    Named named;
    int input;
    QString function;
    QString dialog;
};

constexpr int kCodesPerDevice = 160;

} // namespace

QString QuorvexController::absentInputError() const
{
    const auto fs = frameState.lock();
    // A controller that is not connected has checks of its own.
    auto refusal = [](const Use& use, const QString& inputName, const QString& dialog) {
        if (use.input < 0)
            return tr("No axis of the %1 is mapped to %2. Choose one in %3 before starting transmission.")
                .arg(tr(use.named.name), use.function, dialog);
        return tr("%1 no %2, which %3 is mapped to. Choose it again in %4 before starting transmission.")
            .arg(tr(use.named.subject), inputName, use.function, dialog);
    };
    // Mapped buttons, hats and axis halves: one the controller does not
    // have would never press.
    std::vector<Use> buttons;
    auto addMapped = [&buttons](const ButtonMappings& mappings, const std::array<Use, 3>& devices) {
        for (const ButtonMapping& m : mappings.mappings) {
            for (int code : buttonsForMapping(m)) {
                const Use& on = devices[size_t(std::min(code / kCodesPerDevice, 2))];
                if (on.device)
                    buttons.push_back({on.device, on.named, code % kCodesPerDevice,
                        tr("CH%1").arg(m.channel + 1), tr("Configure Buttons")});
            }
        }
    };
    auto absentButton = [&refusal, &buttons] {
        for (const Use& use : buttons) {
            if (use.input >= 0 && use.device->isConnected() && !mappedInputPresent(use.device, use.input))
                return refusal(use, inputCodeName(use.input), use.dialog);
        }
        return QString();
    };

    if (isHelicopterMode()) {
        // An axis left unassigned reads centred or down, as it always has.
        const HelicopterConfig cfg = helicopterConfig();
        const bool twoPedals = cfg.pedalsDifferential && cfg.pedalsAxis2 >= 0;
        const Use axes[] = {
            {m_heliJoystick, kJoystick, cfg.joystickXAxis, tr("roll"), {}},
            {m_heliJoystick, kJoystick, cfg.joystickYAxis, tr("pitch"), {}},
            {m_heliThrottle, kThrottle, cfg.throttleAxis, tr("the collective"), {}},
            {m_heliPedals, kPedals, cfg.pedalsAxis, twoPedals ? tr("the left pedal") : tr("the rudder"), {}},
            {m_heliPedals, kPedals, twoPedals ? cfg.pedalsAxis2 : -1, tr("the right pedal"), {}},
        };
        for (const Use& use : axes) {
            if (use.input >= 0 && use.device->isConnected() && !use.device->hasAxis(use.input))
                return refusal(use, tr("Axis %1").arg(use.input + 1), tr("Channel Mapping"));
        }
        addMapped(fs->buttonMappings,
            {Use {m_heliJoystick, kJoystick, -1, {}, {}}, Use {m_heliThrottle, kThrottle, -1, {}, {}},
                Use {m_heliPedals, kPedals, -1, {}, {}}});
        return absentButton();
    }
    // The car reads steering from the wheel base, throttle and brake from
    // the pedals or else the wheel base; the clutch only feeds the motion
    // packet and reads released without its axis.
    const InputDevice* pedals = pedalSource();
    const Named pedalsNamed = pedals == m_pedals ? kPedals : kWheelBase;
    const Use axes[] = {
        {m_wheelBase, kWheelBase, 0, tr("steering"), {}},
        {pedals, pedalsNamed, 1, tr("the throttle"), {}},
        {pedals, pedalsNamed, 2, tr("the brake"), {}},
    };
    for (Use use : axes) {
        if (!use.device || !use.device->isConnected() || use.device->hasLogicalAxis(use.input))
            continue;
        use.input = use.device->axisMapping().map[size_t(use.input)];
        return refusal(use, tr("axis %1").arg(InputDevice::rawAxisName(use.input)), tr("Axis Configuration"));
    }
    // The car's mappings read the wheel base alone.
    addMapped(fs->buttonMappings, {Use {m_wheelBase, kWheelBase, -1, {}, {}}, Use {}, Use {}});
    if (fs->axisSettings.reverseEnabled)
        buttons.push_back({m_wheelBase, kWheelBase, fs->axisSettings.reverseButtonIndex, tr("reverse"),
            tr("Drive Settings")});
    buttons.push_back({m_wheelBase, kWheelBase, fs->ledSettings.powerButtonIndex, tr("the lights"),
        tr("Configure LED Strip")});
    // The shifter's positions: neutral, reverse, then gears 1 to 7.
    const auto& gears = fs->shifterMapping.buttonIndex;
    for (size_t g = 0; g < gears.size(); ++g) {
        const QString gear = g == 0 ? tr("neutral") : g == 1 ? tr("reverse") : tr("gear %1").arg(int(g) - 1);
        buttons.push_back({m_shifter, kShifter, gears[g], gear, tr("Axis Configuration")});
    }
    return absentButton();
}

} // namespace quorvex

#pragma once

#include "profiles/devicesettings.h"
#include "profiles/drivesettings.h"

#include <QJsonObject>
#include <QString>

#include <array>
#include <optional>
#include <utility>

namespace quorvex {

// The arm channel of a helicopter; values are pulse widths in microseconds.
struct HeliArmSwitch {
    bool enabled = false;
    int channel = 4; // 0-based
    int onUs = 2012; // above 1500 arms
    int offUs = 988;

    static HeliArmSwitch fromJson(const QJsonObject& o);
    QJsonObject toJson() const;

    friend bool operator==(const HeliArmSwitch&, const HeliArmSwitch&) = default;
};

namespace HeliRateMode {
enum Value : int {
    Beginner = 0,
    Sport = 1,
    ThreeD = 2,
};
} // namespace HeliRateMode

// Rate limits of cyclic and rudder, percent of authority per mode.
struct HeliDualRates {
    bool enabled = true;
    int beginnerPct = 60;
    int sportPct = 80;
    int threeDPct = 100;
    int activeMode = HeliRateMode::Beginner;

    static HeliDualRates fromJson(const QJsonObject& o);
    QJsonObject toJson() const;

    friend bool operator==(const HeliDualRates&, const HeliDualRates&) = default;
};

// Outputs (0 .. 1) at stick 0, 0.25, 0.5, 0.75 and 1; linear in between.
struct HeliCurve {
    bool enabled = false;
    std::array<float, 5> points {0.0f, 0.25f, 0.5f, 0.75f, 1.0f};

    static HeliCurve fromJson(const QJsonObject& o);
    QJsonObject toJson() const;

    friend bool operator==(const HeliCurve&, const HeliCurve&) = default;
};

// The helicopter's own controls: the four flight controls, the motor the
// throttle curve drives and the arm switch.
enum class HeliControl { Roll, Pitch, Collective, Rudder, Motor, Arm };

struct ButtonMappings;

// A control a record puts where it cannot go out.
struct HeliChannelConflict {
    HeliControl control;
    int channel = 0; // 0-based, as the record holds it
    // The control in use on that channel; the control itself when the
    // channel is not one it may use.
    HeliControl other;
    // The name of the button mapping that drives the channel, when it is a
    // mapping's channel rather than another control's.
    std::optional<QString> mapping;

    bool outOfRange() const { return !mapping && other == control; }
    // "The motor cannot share CH7 with the arm switch."
    QString text() const;
    // The same, and that the helicopter does not start until it moves.
    QString notice() const;
};

// A button mapping with an input that the helicopter's frame never lets
// act: on the channel of a control in use, which the frame writes after the
// mappings, or off the channels the mappings fill.
struct HeliMappingFault {
    QString name; // the mapping's; empty when it has none
    int position = 0; // in its list, from 0
    int channel = 0; // 0-based, as the mapping holds it
    QString reason; // HelicopterConfig::mappingChannelFault of the channel
    // "“Kill”: CH6 is written by the motor throttle on every frame, so a
    // button mapping there would never act."
    QString text() const;
    // The same, and that the helicopter does not start until it moves.
    QString notice() const;
};

// The helicopter part of a profile. Axes are raw axis indexes, channels
// 0-based.
struct HelicopterConfig {
    DeviceConfig joystickDevice;
    int joystickXAxis = 0; // roll
    int joystickYAxis = 4; // pitch
    DeviceConfig throttleDevice;
    int throttleAxis = 5;
    DeviceConfig pedalsDevice;
    int pedalsAxis = 3;
    int pedalsAxis2 = -1;
    bool pedalsDifferential = false; // one pedal per direction on pedalsAxis and pedalsAxis2

    AxisConfig rollConfig {.name = QStringLiteral("Roll")};
    AxisConfig pitchConfig {.name = QStringLiteral("Pitch")};
    AxisConfig throttleConfig {.name = QStringLiteral("Throttle")};
    AxisConfig rudderConfig {.name = QStringLiteral("Rudder")};

    int rollChannel = 0;
    int pitchChannel = 1;
    int throttleChannel = 2;
    int rudderChannel = 3;

    bool armAtIdle = true; // refuse to start unless the collective is down
    bool softStart = false;
    int softStartSec = 3;
    HeliArmSwitch arm;
    HeliDualRates dualRates;
    HeliCurve pitchCurve; // shapes the collective in place of its range
    HeliCurve throttleCurve; // drives the motor channel from the collective
    int motorChannel = 5;

    // Attitude received from the vehicle.
    bool invertPitch = false;
    bool invertRoll = false;
    bool invertYaw = false;

    static HelicopterConfig fromJson(const QJsonObject& o);
    QJsonObject toJson() const;

    // The channels a control may use, 0-based, first and last: the flight
    // controls CH1 .. CH4 (the button mappings fill CH5 on), the motor
    // CH6 .. CH16, the arm switch CH5 .. CH16.
    static std::pair<int, int> channelRange(HeliControl control);
    int channelOf(HeliControl control) const;
    // Whether the control goes out: the motor while the throttle curve
    // drives it, the arm value while the arm switch is on.
    bool inUse(HeliControl control) const;
    // Why `control` cannot go out as set: in use on a channel it may not
    // use, or on the channel of another control in use (the frame writes
    // one over the other: the arm pulse would run the motor). None when it
    // can or is not in use.
    std::optional<HeliChannelConflict> channelConflict(HeliControl control) const;
    // The first control, roll to arm switch, that cannot go out as set. A
    // configuration with one neither transmits nor arms, however it came (a
    // file, an import, a client); it is kept as it is until the user moves
    // the control.
    std::optional<HeliChannelConflict> channelConflict() const;
    // The same for an edit of `before`: a control the edit moved or switched
    // on is named first, and one moved must be on a channel it may use even
    // when it is not in use (switched on later, it would go out there).
    std::optional<HeliChannelConflict> channelConflict(const HelicopterConfig& before) const;
    // The motor or the arm switch in use on a channel a button mapping with
    // an input drives: written after the mappings, it would leave that
    // mapping doing nothing. None for the flight controls, whose channels
    // the mappings do not fill.
    std::optional<HeliChannelConflict> mappingConflict(
        HeliControl control, const ButtonMappings& mappings) const;

    // The control in use the frame writes last on the channel (0-based):
    // the helicopter's own controls go out after the mappings. None for a
    // channel none of them writes.
    std::optional<HeliControl> writerOf(int channel) const;
    // "the collective", "the motor throttle": a control as the writer of a
    // channel, within a sentence.
    static QString writerName(HeliControl control);
    // Why a button mapping on the channel (0-based) would never act: a
    // control in use writes it on every frame, or it is off the mapped
    // channels (CH5 .. CH16). Empty when it would act.
    QString mappingChannelFault(int channel) const;
    // The first of `mappings` with an input that would never act here. A
    // stored one keeps the helicopter on the ground (its "Kill" would kill
    // nothing), as a clash of two controls does, however the profile came;
    // it is kept as it is until the user moves the mapping.
    std::optional<HeliMappingFault> mappingFault(const ButtonMappings& mappings) const;
    // What keeps this helicopter, with `mappings` as its button mappings,
    // from starting as it is, in the user's words: channelConflict(), else
    // mappingFault(), else a stick's output range off its centre. Empty
    // when nothing does.
    QString groundedNotice(const ButtonMappings& mappings) const;

    friend bool operator==(const HelicopterConfig&, const HelicopterConfig&) = default;
};

} // namespace quorvex

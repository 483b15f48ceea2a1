#include "profiles/outputrange.h"

#include "profiles/helicopterconfig.h"

#include <QCoreApplication>

#include <cmath>

namespace quorvex {

namespace {

// Slack for a sum of two floats read from text.
constexpr float kCentreSlack = 1e-4f;

QString tr(const char* text)
{
    return QCoreApplication::translate("quorvex::OutputRangeFault", text);
}

QString percent(float fraction)
{
    return QString::number(double(fraction) * 100.0, 'g', 4) + QLatin1Char('%');
}

std::optional<OutputRangeFault> centredFault(const AxisConfig& c, const QString& axis, bool helicopter)
{
    if (restsAtCentre(c))
        return std::nullopt;
    return OutputRangeFault {axis, c.minOutput, c.maxOutput, true, helicopter};
}

std::optional<OutputRangeFault> orderFault(const AxisConfig& c, const QString& axis)
{
    if (inOrder(c))
        return std::nullopt;
    return OutputRangeFault {axis, c.minOutput, c.maxOutput, false, false};
}

} // namespace

bool restsAtCentre(const AxisConfig& c)
{
    return std::fabs(c.minOutput + c.maxOutput - 1.0f) <= kCentreSlack;
}

bool inOrder(const AxisConfig& c)
{
    return !(c.minOutput > c.maxOutput);
}

QString OutputRangeFault::text() const
{
    if (centred)
        return tr("The %1's output range (%2 to %3) must rest at its centre: its two ends must add up to "
                  "100%.")
            .arg(axis, percent(minOutput), percent(maxOutput));
    return tr("The %1's Min Output (%2) must not be above its Max Output (%3).")
        .arg(axis, percent(minOutput), percent(maxOutput));
}

QString OutputRangeFault::refusal() const
{
    if (centred)
        return tr("%1 Use its full range in %2 before starting transmission.")
            .arg(text(), helicopter ? tr("Channel Mapping") : tr("Axis Configuration"));
    return tr("%1 Change them in Axis Configuration before starting transmission.").arg(text());
}

QString OutputRangeFault::notice() const
{
    return tr("%1 The %2 does not start until it is changed.")
        .arg(text(), helicopter ? tr("helicopter") : tr("car"));
}

std::optional<OutputRangeFault> outputRangeFault(const AxisSettings& s, int axis)
{
    switch (axis) {
    case 0:
        return centredFault(s.steering, tr("steering"), false);
    case 1:
        return orderFault(s.throttle, tr("throttle"));
    case 2:
        return orderFault(s.brake, tr("brake"));
    case 3:
        return orderFault(s.clutch, tr("clutch"));
    }
    return std::nullopt;
}

std::optional<OutputRangeFault> outputRangeFault(const AxisSettings& s)
{
    for (int axis = 0; axis < 4; ++axis) {
        if (auto fault = outputRangeFault(s, axis))
            return fault;
    }
    return std::nullopt;
}

std::optional<OutputRangeFault> outputRangeFault(const HelicopterConfig& c, HeliControl control)
{
    switch (control) {
    case HeliControl::Roll:
        return centredFault(c.rollConfig, tr("roll"), true);
    case HeliControl::Pitch:
        return centredFault(c.pitchConfig, tr("pitch"), true);
    case HeliControl::Rudder:
        return centredFault(c.rudderConfig, tr("rudder"), true);
    default:
        return std::nullopt;
    }
}

std::optional<OutputRangeFault> outputRangeFault(const HelicopterConfig& c)
{
    for (const HeliControl control : {HeliControl::Roll, HeliControl::Pitch, HeliControl::Rudder}) {
        if (auto fault = outputRangeFault(c, control))
            return fault;
    }
    return std::nullopt;
}

} // namespace quorvex

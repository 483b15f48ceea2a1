#include "views/dashboardsettings.h"

#include "profiles/appsettings.h"

#include <cmath>

namespace quorvex {

namespace {

const QString kGroup = QStringLiteral("dashboard");

} // namespace

void DashboardSettings::load()
{
    useMph = AppSettings::value(kGroup + QStringLiteral("/useMph"), useMph).toBool();
    topSpeedKmh = AppSettings::value(kGroup + QStringLiteral("/topSpeedKmh"), topSpeedKmh).toInt();
    accel = AppSettings::value(kGroup + QStringLiteral("/accel"), accel).toInt();
    decel = AppSettings::value(kGroup + QStringLiteral("/decel"), decel).toInt();
}

bool DashboardSettings::save() const
{
    return AppSettings::set(
        {{kGroup + QStringLiteral("/useMph"), useMph}, {kGroup + QStringLiteral("/topSpeedKmh"), topSpeedKmh},
            {kGroup + QStringLiteral("/accel"), accel}, {kGroup + QStringLiteral("/decel"), decel}});
}

int DashboardSettings::toMph(int kmh)
{
    return int(std::lroundf(float(kmh) * kMphPerKmh));
}

int DashboardSettings::toKmh(int mph)
{
    return int(std::lroundf(float(mph) / kMphPerKmh));
}

} // namespace quorvex

#include "views/dashboardsettings.h"

#include <QSettings>

#include <cmath>

namespace quorvex {

namespace {

const QString kGroup = QStringLiteral("dashboard");

} // namespace

void DashboardSettings::load()
{
    QSettings store;
    store.beginGroup(kGroup);
    useMph = store.value(QStringLiteral("useMph"), useMph).toBool();
    topSpeedKmh = store.value(QStringLiteral("topSpeedKmh"), topSpeedKmh).toInt();
    accel = store.value(QStringLiteral("accel"), accel).toInt();
    decel = store.value(QStringLiteral("decel"), decel).toInt();
}

void DashboardSettings::save() const
{
    QSettings store;
    store.beginGroup(kGroup);
    store.setValue(QStringLiteral("useMph"), useMph);
    store.setValue(QStringLiteral("topSpeedKmh"), topSpeedKmh);
    store.setValue(QStringLiteral("accel"), accel);
    store.setValue(QStringLiteral("decel"), decel);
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

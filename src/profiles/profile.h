#pragma once

#include "profiles/buttonmapping.h"
#include "profiles/devicesettings.h"
#include "profiles/drivesettings.h"
#include "profiles/helicopterconfig.h"
#include "profiles/ledsettings.h"
#include "profiles/receiversettings.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

namespace quorvex {

// One telemetry sensor remembered for the car.
struct TelemetrySensorEntry {
    QString id; // sensor key, e.g. "GLon"
    QString label; // the sensor's default label when it was saved
    QString name; // the user's name; empty = use the label

    friend bool operator==(const TelemetrySensorEntry&, const TelemetrySensorEntry&) = default;
};

// One vehicle profile; stored as one JSON file named by its id.
struct Profile {
    QString id; // UUID without braces
    QString name;
    QString vehicleType = QStringLiteral("rc_car"); // or "rc_helicopter"
    QDateTime createdAt; // local time; invalid when not set
    QDateTime modifiedAt;
    AxisSettings axisSettings;
    HelicopterConfig helicopterConfig;
    ButtonMappings buttonMappings;
    DeviceConnections deviceConnections;
    LedSettings ledSettings;
    bool autoStartEnabled = false;
    QStringList telemetryDashboard; // pinned sensor ids, in display order
    QList<TelemetrySensorEntry> telemetrySensors;
    bool telemetryDiscover = true; // newly seen sensors join telemetrySensors
    ReceiverSettings receiverSettings;
    ReceiverCaps receiverCaps;

    // A default profile with a fresh id, the name, and both times now.
    static Profile create(const QString& name);

    // The whole document. Reading never fails; whether the result is usable
    // (an id and a name) is for the caller to decide.
    static Profile fromJson(const QJsonObject& o);
    QJsonObject toJson() const;

    // What keeps the vehicle from starting as the profile holds it, in the
    // user's words; empty when nothing does. The profile is kept as it is.
    QString groundedNotice() const;

    friend bool operator==(const Profile&, const Profile&) = default;
};

} // namespace quorvex

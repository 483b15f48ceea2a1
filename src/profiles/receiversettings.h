#pragma once

#include <QJsonObject>
#include <QString>

namespace quorvex {

// The settings the user wants in the car's receiver.
struct ReceiverSettings {
    bool initialized = false; // taken over from the receiver once
    bool gpsEnabled = true;
    int gpsRateHz = 0; // 0 (the module's own default), 1, 2, 4, 5 or 10
    bool gpsTelem = true;
    bool imuTelem = true;
    bool motionTelem = true;
    int motionRateHz = 20; // 5, 10, 20 or 25
    bool osdEnabled = false;
    bool motionSensors = false;

    static ReceiverSettings fromJson(const QJsonObject& o);
    QJsonObject toJson() const;

    friend bool operator==(const ReceiverSettings&, const ReceiverSettings&) = default;
};

// What the receiver last reported about itself.
struct ReceiverCaps {
    bool imu = false;
    bool gps = false;
    QString firmware;
    int osdOnBoard = -1; // -1 = not reported

    // The V4 receiver has an IMU or a GPS, or firmware 4 or later; caps never
    // learnt read as an older receiver.
    bool isV4() const;

    static ReceiverCaps fromJson(const QJsonObject& o);
    QJsonObject toJson() const;

    friend bool operator==(const ReceiverCaps&, const ReceiverCaps&) = default;
};

} // namespace quorvex

#pragma once

#include <QJsonObject>
#include <QString>

#include <array>

namespace quorvex {

// Which raw axis of a device (0 lX, 1 lRx, 2 lRy, 3 lRz, 4 lY, 5 lZ,
// 6 slider 0, 7 slider 1; -1 none) feeds steering, throttle, brake, clutch.
struct AxisMapping {
    std::array<int, 4> map {0, 1, 2, 3};
    std::array<bool, 4> inverted {false, false, false, false};
    QString presetName;
    bool combinedPedals = false; // throttle and brake share one axis
    float combinedPedalsCenter = 0.0f; // rest value of that axis, -1 .. 1

    static AxisMapping fromJson(const QJsonObject& o);
    QJsonObject toJson() const;

    friend bool operator==(const AxisMapping&, const AxisMapping&) = default;
};

// Shifter buttons (0 to 127, -1 not mapped) in the order neutral, reverse,
// gear 1 .. gear 7.
struct ShifterMapping {
    std::array<int, 9> buttonIndex {-1, 7, 0, 1, 2, 3, 4, 5, 6};

    // The first position other than `except` that has `button`; -1 when no
    // other position has it, or for no button (-1).
    int otherPositionWith(int button, int except) const
    {
        if (button < 0)
            return -1;
        for (int position = 0; position < int(buttonIndex.size()); ++position) {
            if (position != except && buttonIndex[size_t(position)] == button)
                return position;
        }
        return -1;
    }

    friend bool operator==(const ShifterMapping&, const ShifterMapping&) = default;
};

// One saved input device.
struct DeviceConfig {
    QString productName;
    QString instanceGuid; // braced 38-character form
    // devicePath, uniqId, vendorId and productId are only carried from a read
    // file to the written one.
    QString devicePath;
    QString uniqId;
    quint16 vendorId = 0;
    quint16 productId = 0;
    AxisMapping axisMapping;
    bool hasCustomAxisMapping = false; // reapplied on connect in place of the preset
    ShifterMapping shifterMapping;
    bool hasCustomShifterMapping = false;

    // Whether there is anything to find the device by again.
    bool hasIdentity() const
    {
        return !productName.isEmpty() || !instanceGuid.isEmpty() || !uniqId.isEmpty() || vendorId != 0;
    }

    static DeviceConfig fromJson(const QJsonObject& o);
    QJsonObject toJson() const;

    friend bool operator==(const DeviceConfig&, const DeviceConfig&) = default;
};

// The car's hardware: the transmitter's serial port and the input devices.
struct DeviceConnections {
    QString portName;
    int baudRate = 115200;
    DeviceConfig wheelBase;
    DeviceConfig pedals;
    DeviceConfig shifter;

    static DeviceConnections fromJson(const QJsonObject& o);
    QJsonObject toJson() const;

    friend bool operator==(const DeviceConnections&, const DeviceConnections&) = default;
};

} // namespace quorvex

#pragma once

// The receiver's settings as its console and its radio parameters name them;
// shared by the topic files of ReceiverConfigManager.

#include "link/devicecontract.h"
#include "profiles/receiversettings.h"

#include <QLatin1String>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <iterator>

namespace quorvex::receiverconfig {

// In the order settings are pushed.
enum Field { GpsOn, GpsRate, GpsTelem, ImuTelem, MotionTelem, MotionRate, Osd, MotionSensors, FieldCount };

struct SettingWord {
    const char* word; // capability word, also the key of a TELEM report
    const char* command; // console command, "%1" the value
    uint8_t param; // radio parameter
};

namespace rx = devicecontract::receiver;

constexpr SettingWord kWords[FieldCount] = {
    {"GPS_ON", rx::CmdSetGpsOn, rx::ParamGpsOn},
    {"GPS_RATE", rx::CmdSetGpsRate, rx::ParamGpsRate},
    {"GPS", rx::CmdSetGpsTelem, rx::ParamGpsTelem},
    {"IMU", rx::CmdSetImuTelem, rx::ParamImuTelem},
    {"MOTION", rx::CmdSetMotionTelem, rx::ParamMotionTelem},
    {"MOTION_RATE", rx::CmdSetMotionRate, rx::ParamMotionRate},
    {"OSD", rx::CmdSetOsd, rx::ParamOsd},
    {"MOTION_SENSORS", rx::CmdSetMotionSensors, rx::ParamMotionSensors},
};

inline int wordField(const QString& word)
{
    for (int field = 0; field < FieldCount; ++field) {
        if (word == QLatin1String(kWords[field].word))
            return field;
    }
    return -1;
}

// Booleans as 1 or 0, rates in Hz.
inline int fieldValue(const ReceiverSettings& s, int field)
{
    switch (field) {
    case GpsOn:
        return s.gpsEnabled ? 1 : 0;
    case GpsRate:
        return s.gpsRateHz;
    case GpsTelem:
        return s.gpsTelem ? 1 : 0;
    case ImuTelem:
        return s.imuTelem ? 1 : 0;
    case MotionTelem:
        return s.motionTelem ? 1 : 0;
    case MotionRate:
        return s.motionRateHz;
    case Osd:
        return s.osdEnabled ? 1 : 0;
    case MotionSensors:
        return s.motionSensors ? 1 : 0;
    default:
        return 0;
    }
}

// Booleans are true for any value but 0; rates are taken as they are.
inline void setFieldValue(ReceiverSettings& s, int field, int value)
{
    switch (field) {
    case GpsOn:
        s.gpsEnabled = value != 0;
        break;
    case GpsRate:
        s.gpsRateHz = value;
        break;
    case GpsTelem:
        s.gpsTelem = value != 0;
        break;
    case ImuTelem:
        s.imuTelem = value != 0;
        break;
    case MotionTelem:
        s.motionTelem = value != 0;
        break;
    case MotionRate:
        s.motionRateHz = value;
        break;
    case Osd:
        s.osdEnabled = value != 0;
        break;
    case MotionSensors:
        s.motionSensors = value != 0;
        break;
    default:
        break;
    }
}

// How often each setting's wanted value went to the receiver: a value the
// receiver still does not hold after two pushes of it is one it refuses. A
// value pushed for the first time, a change made during a check among them,
// gets its own two pushes.
class PushTries {
public:
    static constexpr int kPushesBeforeRefused = 2;

    void clear()
    {
        for (Tries& t : tries)
            t = Tries();
    }
    void forget(int field) { tries[field] = Tries(); }
    void pushed(int field, int value)
    {
        Tries& t = tries[field];
        if (t.count > 0 && t.value == value)
            ++t.count;
        else
            t = Tries {value, 1};
    }
    bool refused(int field, int value) const
    {
        return tries[field].count >= kPushesBeforeRefused && tries[field].value == value;
    }

private:
    struct Tries {
        int value = 0;
        int count = 0;
    };
    Tries tries[FieldCount];
};

template<size_t N>
int indexOf(const int (&table)[N], int value)
{
    for (size_t i = 0; i < N; ++i) {
        if (table[i] == value)
            return int(i);
    }
    return -1;
}

inline int gpsRateIndex(int hz)
{
    return indexOf(rx::GpsRatesHz, hz);
}

inline int motionRateIndex(int hz)
{
    return indexOf(rx::MotionRatesHz, hz);
}

inline bool isGpsRate(int hz)
{
    return gpsRateIndex(hz) >= 0;
}

inline bool isMotionRate(int hz)
{
    return motionRateIndex(hz) >= 0;
}

// The radio parameter gives the axes as three words, each behind a one-letter
// label; shown in the console's "FWD=.. LEFT=.. UP=.." form.
inline QString imuAxesFromParameter(const QString& text)
{
    const QStringList parts = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (parts.size() != 3)
        return text;
    return QStringLiteral("FWD=%1 LEFT=%2 UP=%3")
        .arg(parts.at(0).mid(1), parts.at(1).mid(1), parts.at(2).mid(1));
}

} // namespace quorvex::receiverconfig

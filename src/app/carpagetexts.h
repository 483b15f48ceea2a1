#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

namespace quorvex {

struct GpsFix;
struct Profile;
struct LinkStatistics;

// The numbers and short texts the RC-car page shows, as pure functions of
// the values the controller reports.
namespace carpagetexts {

// An 11-bit CRSF channel value as the pulse width shown in a channel cell:
// (c - 992) * 5/8 + 1500 µs, rounded half away from zero, within 880..2120.
int channelMicroseconds(int crsf);

// A pedal reading (-1 released .. 1 pressed; -1 without a device) as a
// travel of 0..1, and a travel as a whole percentage (halves away from zero).
double pedalTravel(float reading);
int percent(double fraction);

// "R", "N" or the gear's number.
QString gearText(int gear);
// The force-feedback level (-1..1) as "+25%", "-25%" or "0%".
QString forceFeedbackText(float level);

// How long ago the last GPS fix was: "%1 s ago", "%1 min ago", "%1 h ago".
QString fixAgeText(qint64 ageMs);

// What the Location card says about the position.
struct GpsCardTexts {
    QString subtitle;
    QString speed;
    QString satellites;
};
// From the last fix, its age (-1: never a valid one), the satellites of the
// latest GPS frame (-1: none lately) and whether the receiver's GPS is on.
GpsCardTexts gpsCardTexts(const GpsFix& fix, qint64 ageMs, int satellites, bool gpsEnabled);

// The debug console's link labels.
QString rssiLabelText(const LinkStatistics& stats);
QString lqLabelText(const LinkStatistics& stats);
QString snrLabelText(const LinkStatistics& stats);
QString rfModeLabelText(const LinkStatistics& stats);
// The Signal and Link quality tiles while the car is linked.
QString signalTileText(const LinkStatistics& stats);
QString linkQualityTileText(const LinkStatistics& stats);

// A chooser entry of a game controller: "Wheel (6 axes, 25 btn) [FFB]",
// "1 axis" for a single one.
QString inputDeviceEntryText(const QString& name, int axes, int buttons, bool forceFeedback);

// What the Devices card says when the active profile has no devices saved
// while another profile of its vehicle type has some: that profile's name;
// empty when there is nothing to say.
QString profileDevicesHint(const QList<Profile>& profiles, const QString& activeId);

// A block of bytes as the console shows it: "C8 0C 14".
QString hexBytes(const QByteArray& data);

} // namespace carpagetexts
} // namespace quorvex

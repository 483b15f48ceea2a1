#pragma once

#include "motion/motionsystemsettings.h"

#include <QByteArray>

#include <array>
#include <cstdint>

namespace quorvex {

// The host-to-board frames of the motion controller board: 'P', a command
// byte with its payload, then "!!". No length and no checksum, numbers
// big-endian. The builders clamp every value to the board's range before
// packing it, so no caller can send a value the board does not expect.
// body*() gives the command byte and payload alone; wrap() adds the frame
// around a body.
class MotionBoardFrame {
public:
    static constexpr char kHeader = 'P';
    static constexpr char kSettings = 'C';
    static constexpr char kQueryConfig = 'Q';
    static constexpr char kHome = 'H';
    static constexpr char kRelease = 'R';
    static constexpr char kCalibrate = 'Z';
    static constexpr char kMoveAxis = 'M';
    static constexpr char kBoardTest = 'T';
    static constexpr char kPositions = '6';

    static constexpr int kActuators = 6;
    static constexpr int kMoveMaxMm = 150;
    static constexpr uint16_t kCentre = 0x7FFF;

    static QByteArray wrap(const QByteArray& body);

    static QByteArray settingsBody(const MotionSystemSettings& s);
    static QByteArray commandBody(char command); // 'Q', 'H', 'R', 'Z': no payload
    // Actuator 0..5, millimetres 0..150.
    static QByteArray moveAxisBody(int actuator, int mm);
    // Actuator 0..5, or below 0 for all of them; travel 5..100 %, frequency
    // 10..300 hundredths of a hertz, 1..30 seconds.
    static QByteArray boardTestBody(int actuator, int travelPct, int freqX100, int seconds);
    // Six set-points for actuators 1 to 6; kCentre is mid-stroke.
    static QByteArray positionsBody(const std::array<uint16_t, kActuators>& setPoints);

    // Limits applied by boardTestBody, for callers that need the same values.
    static int clampTestTravel(int travelPct);
    static int clampTestFrequency(int freqX100);
    static int clampTestSeconds(int seconds);
};

} // namespace quorvex

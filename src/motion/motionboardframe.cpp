#include "motion/motionboardframe.h"

#include <QtGlobal>

namespace quorvex {

namespace {

void putU16(QByteArray& out, int value)
{
    out.append(char((value >> 8) & 0xFF));
    out.append(char(value & 0xFF));
}

} // namespace

QByteArray MotionBoardFrame::wrap(const QByteArray& body)
{
    QByteArray frame;
    frame.reserve(body.size() + 3);
    frame.append(kHeader);
    frame.append(body);
    frame.append("!!", 2);
    return frame;
}

QByteArray MotionBoardFrame::settingsBody(const MotionSystemSettings& s)
{
    const MotionSystemSettings c = s.clamped();
    QByteArray body;
    body.reserve(11);
    body.append(kSettings);
    for (int v : {c.intensity, c.travelMm, c.speedPct, c.accelPct, c.parkMm})
        putU16(body, v);
    return body;
}

QByteArray MotionBoardFrame::commandBody(char command)
{
    return QByteArray(1, command);
}

QByteArray MotionBoardFrame::moveAxisBody(int actuator, int mm)
{
    QByteArray body;
    body.reserve(4);
    body.append(kMoveAxis);
    body.append(char(qBound(0, actuator, kActuators - 1)));
    putU16(body, qBound(0, mm, kMoveMaxMm));
    return body;
}

int MotionBoardFrame::clampTestTravel(int travelPct)
{
    return qBound(5, travelPct, 100);
}

int MotionBoardFrame::clampTestFrequency(int freqX100)
{
    return qBound(10, freqX100, 300);
}

int MotionBoardFrame::clampTestSeconds(int seconds)
{
    return qBound(1, seconds, 30);
}

QByteArray MotionBoardFrame::boardTestBody(int actuator, int travelPct, int freqX100, int seconds)
{
    QByteArray body;
    body.reserve(6);
    body.append(kBoardTest);
    body.append(actuator < 0 ? char(0xFF) : char(qMin(actuator, kActuators - 1)));
    body.append(char(clampTestTravel(travelPct)));
    putU16(body, clampTestFrequency(freqX100));
    body.append(char(clampTestSeconds(seconds)));
    return body;
}

QByteArray MotionBoardFrame::positionsBody(const std::array<uint16_t, kActuators>& setPoints)
{
    QByteArray body;
    body.reserve(1 + 2 * kActuators);
    body.append(kPositions);
    for (uint16_t v : setPoints)
        putU16(body, v);
    return body;
}

} // namespace quorvex

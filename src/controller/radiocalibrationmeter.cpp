/*
 * Turns the receiver's calibration lines into the latest reading of two channels and judges
 * whether a captured channel holds still. A capture opens with startCapture(); from then on
 * takeLine() fills a ring of pulse widths, and tick() checks their spread and counts down.
 * Movement empties the ring and restarts the countdown, so only an unbroken steady run reaches the
 * end.
 */
#include "controller/radiocalibrationmeter.h"

#include <QRegularExpression>

#include <algorithm>

namespace quorvex {

namespace {

constexpr int kCrsfMax = 2047;

// A report of one channel, when the line carries a sound one: numbers that
// fit and a CRSF value an 11-bit channel can have.
bool parseReport(const QRegularExpression& pattern, const QString& line, RadioCalibrationMeter::Reading* out)
{
    const QRegularExpressionMatch match = pattern.match(line);
    if (!match.hasMatch())
        return false;
    bool usOk = false;
    bool crsfOk = false;
    const int us = match.captured(1).toInt(&usOk);
    const int crsf = match.captured(2).toInt(&crsfOk);
    // The pattern admits no minus sign, so overflow and the upper bound are all that is left to
    // check. A rejected line leaves out untouched and the channel keeps its last sound reading.
    if (!usOk || !crsfOk || crsf > kCrsfMax)
        return false;
    out->us = us;
    out->crsf = crsf;
    return true;
}

} // namespace

bool RadioCalibrationMeter::takeLine(const QString& line)
{
    static const QRegularExpression ch1(QStringLiteral("CH1:(\\d+)us\\s+CRSF:(\\d+)"));
    static const QRegularExpression ch2(QStringLiteral("CH2:(\\d+)us\\s+CRSF:(\\d+)"));
    const bool got1 = parseReport(ch1, line, &m_channels[0]);
    const bool got2 = parseReport(ch2, line, &m_channels[1]);
    if (m_capturing) {
        if ((m_channel == 1 && got1) || (m_channel == 2 && got2))
            ++m_readings;
        // Also reached by lines without a report of the captured channel, which repeat its last
        // pulse width; m_readings is what proves fresh reports.
        addSample(reading(m_channel).us);
    }
    return got1 || got2;
}

RadioCalibrationMeter::Reading RadioCalibrationMeter::reading(int channel) const
{
    return channel == 1 || channel == 2 ? m_channels[channel - 1] : Reading {};
}

void RadioCalibrationMeter::startCapture(int channel)
{
    m_channel = channel == 1 ? 1 : 2;
    m_capturing = true;
    m_countdown = kCaptureTicks;
    clearSamples();
}

RadioCalibrationMeter::Tick RadioCalibrationMeter::tick()
{
    // Clearing the samples as well drops the jump itself, which would otherwise keep failing the
    // check until it left the window.
    if (!isSteady()) {
        m_countdown = kCaptureTicks;
        clearSamples();
        return Tick::Restarted;
    }
    --m_countdown;
    if (m_countdown > 0)
        return Tick::Counting;
    m_capturing = false;
    return m_readings >= kMinReadings ? Tick::Recorded : Tick::NoReadings;
}

QList<int> RadioCalibrationMeter::samples() const
{
    QList<int> out;
    out.reserve(m_count);
    // Oldest sample: with m_head 3 and m_count 3 it is slot 0; in a full ring it is m_head itself.
    const int first = (m_head - m_count + kMaxSamples) % kMaxSamples;
    for (int i = 0; i < m_count; ++i)
        out.append(m_ring[size_t((first + i) % kMaxSamples)]);
    return out;
}

bool RadioCalibrationMeter::isSteady() const
{
    if (m_count < kSpreadMinSamples)
        return true;
    const int window = std::min(m_count, kSpreadWindow);
    // The newest sample sits just before m_head; adding kMaxSamples keeps the index from going
    // negative, so m_head 0 gives slot 29.
    int lowest = m_ring[size_t((m_head - 1 + kMaxSamples) % kMaxSamples)];
    int highest = lowest;
    for (int i = 2; i <= window; ++i) {
        const int v = m_ring[size_t((m_head - i + kMaxSamples) % kMaxSamples)];
        lowest = std::min(lowest, v);
        highest = std::max(highest, v);
    }
    return highest - lowest <= kMaxSpreadUs;
}

void RadioCalibrationMeter::clearSamples()
{
    m_head = 0;
    m_count = 0;
    m_readings = 0;
}

void RadioCalibrationMeter::addSample(int us)
{
    m_ring[size_t(m_head)] = us;
    m_head = (m_head + 1) % kMaxSamples;
    m_count = std::min(m_count + 1, kMaxSamples);
}

} // namespace quorvex

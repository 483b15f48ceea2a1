#include "support/virtualelrsreceiver.h"

#include "support/transmittersimulator.h"

#include "link/crsftypes.h"
#include "link/devicecontract.h"

namespace velt::test {

namespace {

namespace address = quorvex::devicecontract::address;
using quorvex::CrsfFrameType::DEVICE_INFO;
using quorvex::CrsfFrameType::DEVICE_PING;
using quorvex::CrsfFrameType::PARAMETER_READ;
using quorvex::CrsfFrameType::PARAMETER_SETTINGS_ENTRY;
using quorvex::CrsfFrameType::PARAMETER_WRITE;

VirtualElrsReceiver::Parameter selection(const char* name, const char* options, int value, int maximum)
{
    VirtualElrsReceiver::Parameter p;
    p.type = VirtualElrsReceiver::Parameter::TextSelection;
    p.name = name;
    p.options = options;
    p.value = value;
    p.maximum = maximum;
    return p;
}

VirtualElrsReceiver::Parameter info(const char* name, const char* text)
{
    VirtualElrsReceiver::Parameter p;
    p.type = VirtualElrsReceiver::Parameter::Info;
    p.name = name;
    p.text = text;
    return p;
}

} // namespace

VirtualElrsReceiver::VirtualElrsReceiver(TransmitterSimulator& transmitter, QObject* parent)
    : QObject(parent), m_transmitter(transmitter)
{
    m_parameters[1] = selection("OSD", "Off;On", 0, 1);
    m_parameters[2] = info("Folder", "");
    m_parameters[3] = selection("GPS", "Off;On", 1, 1);
    m_parameters[4] = selection("GPS Rate", "Auto;1Hz;2Hz;4Hz;5Hz;10Hz", 0, 5);
    m_parameters[5] = info("GPS Status", "No fix, 7 sats");
    m_parameters[6] = info("Folder", "");
    m_parameters[7] = selection("GPS Telem", "Off;On", 1, 1);
    m_parameters[8] = selection("IMU Telem", "Off;On", 1, 1);
    m_parameters[9] = selection("Motion Telem", "Off;On", 1, 1);
    m_parameters[10] = selection("Motion Rate", "5Hz;10Hz;20Hz;25Hz", 2, 3);
    m_parameters[11] = info("Folder", "");
    m_parameters[12] = info("IMU Axes", "F+X L+Y U+Z");
    Parameter gyro;
    gyro.type = Parameter::Command;
    gyro.name = "Gyro Cal";
    m_parameters[13] = gyro;
    m_parameters[14] = info("Board", "V4");
    m_parameters[15] = selection("Motion Sensors", "Off;On", 0, 1);
    m_parameters[16] = info("Mount Flat", "");
    m_parameters[17] = info("Mount Nose Up", "");

    connect(&m_transmitter, &TransmitterSimulator::frameReceived, this, &VirtualElrsReceiver::onFrame);
    connect(&m_linkTimer, &QTimer::timeout, this, [this] {
        quorvex::LinkStatistics stats;
        stats.uplinkRssi1 = -60;
        stats.uplinkLinkQuality = 100;
        stats.downlinkLinkQuality = 100;
        m_transmitter.send(TransmitterSimulator::linkStatisticsFrame(stats));
    });
}

void VirtualElrsReceiver::powerOn(int intervalMs)
{
    m_linkTimer.start(intervalMs);
}

void VirtualElrsReceiver::powerOff()
{
    m_linkTimer.stop();
}

void VirtualElrsReceiver::setFirmware(int major, int minor, int patch)
{
    m_firmware[0] = major;
    m_firmware[1] = minor;
    m_firmware[2] = patch;
}

void VirtualElrsReceiver::clearRecords()
{
    m_pings = 0;
    m_requests.clear();
    m_reads.clear();
    m_writes.clear();
}

QByteArray VirtualElrsReceiver::entry(uint8_t number) const
{
    const Parameter p = m_parameters.value(number);
    switch (p.type) {
    case Parameter::TextSelection:
        return TransmitterSimulator::selectionEntry(
            0, p.name, p.options, uint8_t(p.value), 0, uint8_t(p.maximum), 0);
    case Parameter::Info:
        return TransmitterSimulator::walkEntry(0, p.type, p.name, p.text + '\0');
    case Parameter::Command: {
        QByteArray data;
        data.append(char(p.value));
        data.append(char(50)); // time-out, 100 ms units
        data.append(p.text).append('\0');
        return TransmitterSimulator::walkEntry(0, p.type, p.name, data);
    }
    }
    return {};
}

void VirtualElrsReceiver::onFrame(uint8_t type, const QByteArray& payload)
{
    if (!m_linkTimer.isActive() || payload.size() < 2)
        return;
    const uint8_t dest = uint8_t(payload.at(0));
    if (type == DEVICE_PING && (dest == address::Broadcast || dest == address::Receiver)) {
        ++m_pings;
        m_requests.append(QStringLiteral("ping"));
        if (m_answering && m_answersPings)
            sendDeviceInfo();
        return;
    }
    if (dest != address::Receiver || payload.size() < 4)
        return;
    const uint8_t number = uint8_t(payload.at(2));
    const uint8_t arg = uint8_t(payload.at(3));
    if (type == PARAMETER_READ) {
        m_reads.append({number, arg});
        m_requests.append(QStringLiteral("read %1.%2").arg(number).arg(arg));
        if (m_answering && m_parameters.contains(number))
            sendEntryChunk(number, arg);
    } else if (type == PARAMETER_WRITE) {
        m_writes.append({number, arg});
        m_requests.append(QStringLiteral("write %1=%2").arg(number).arg(arg));
        if (!m_answering || !m_parameters.contains(number) || m_dropped.contains(number))
            return;
        Parameter& p = m_parameters[number];
        int& refusals = m_refusals[number];
        if (refusals == 0) {
            if (m_writeHandler)
                m_writeHandler(number, arg, p);
            if (p.type == Parameter::TextSelection && arg <= p.maximum)
                p.value = arg;
        } else if (refusals > 0) {
            --refusals;
        }
        sendEntryChunk(number, 0);
    }
}

void VirtualElrsReceiver::sendEntryChunk(uint8_t number, int chunk)
{
    const QByteArray whole = entry(number);
    const int chunks = int((whole.size() + m_chunkSize - 1) / m_chunkSize);
    if (chunk >= chunks)
        return;
    QByteArray payload;
    payload.append(char(address::Configurator));
    payload.append(char(address::Receiver));
    payload.append(char(number));
    payload.append(char(chunks - 1 - chunk));
    payload.append(whole.mid(qsizetype(chunk) * m_chunkSize, m_chunkSize));
    m_transmitter.send(TransmitterSimulator::frame(PARAMETER_SETTINGS_ENTRY, payload, 0xEA));
}

void VirtualElrsReceiver::sendDeviceInfo()
{
    QByteArray payload;
    payload.append(char(address::RadioTransmitter));
    payload.append(char(address::Receiver));
    payload.append(m_name).append('\0');
    payload.append(m_serial.leftJustified(4, '\0', true));
    payload.append(QByteArray(4, '\0')); // hardware id
    payload.append(char(0));
    payload.append(char(m_firmware[0]));
    payload.append(char(m_firmware[1]));
    payload.append(char(m_firmware[2]));
    payload.append(char(m_parameterCount));
    payload.append(char(0)); // protocol version
    m_transmitter.send(TransmitterSimulator::frame(DEVICE_INFO, payload, 0xEA));
}

} // namespace velt::test

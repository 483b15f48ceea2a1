#include "support/stm32bootloadersimulator.h"

#include "support/ptypair.h"

namespace velt::test {

namespace {

constexpr uint8_t kSync = 0x7F;
constexpr uint8_t kBootloaderVersion = 0x31;

uint8_t xorOf(const QByteArray& bytes)
{
    uint8_t x = 0;
    for (char c : bytes)
        x ^= uint8_t(c);
    return x;
}

} // namespace

Stm32BootloaderSimulator::Stm32BootloaderSimulator(uint16_t chipId, int flashSize, int pageSize)
    : m_chipId(chipId), m_flash(flashSize, char(0xFF)), m_pageSize(pageSize)
{
}

void Stm32BootloaderSimulator::setMode(Mode mode)
{
    m_mode = mode;
    m_stage = Stage::Unsynced;
    m_line.clear();
    m_frame.clear();
}

void Stm32BootloaderSimulator::powerCycle()
{
    const bool empty = flash(kFlashBase, 4) == QByteArray(4, char(0xFF));
    setMode(empty || m_bootJumper || m_bootloaderArmed ? Mode::Bootloader : Mode::Firmware);
    m_bootloaderArmed = false;
}

void Stm32BootloaderSimulator::setFirmware(const QByteArray& version, const QByteArray& hardware)
{
    m_version = version;
    m_hardware = hardware;
}

QByteArray Stm32BootloaderSimulator::takeOutput()
{
    return std::exchange(m_output, QByteArray());
}

void Stm32BootloaderSimulator::reply(std::initializer_list<uint8_t> bytes)
{
    for (uint8_t b : bytes)
        m_output.append(char(b));
}

void Stm32BootloaderSimulator::receive(const QByteArray& bytes, std::optional<bool> evenParity)
{
    for (char c : bytes) {
        switch (m_mode) {
        case Mode::Silent:
            return;
        case Mode::Bootloader:
            if (!evenParity || *evenParity)
                takeBootloaderByte(uint8_t(c));
            break;
        case Mode::Firmware:
            if (!evenParity || !*evenParity)
                takeConsoleByte(c);
            break;
        }
    }
}

// The firmware's console -------------------------------------------------------------------

void Stm32BootloaderSimulator::takeConsoleByte(char c)
{
    if (c != '\n') {
        if (c != '\r')
            m_line.append(c);
        return;
    }
    const QByteArray line = std::exchange(m_line, QByteArray()).trimmed();
    if (line.isEmpty())
        return;
    m_consoleLines.append(line);
    if (line == "VER")
        m_output += "ZEL:" + m_version + "\r\n";
    else if (line == "HW")
        m_output += "HW:" + m_hardware + "\r\n";
    else if (line == "DFU" && m_dfuEnters)
        setMode(Mode::Bootloader);
    else if (line == "DFU")
        m_bootloaderArmed = true;
}

// The bootloader ---------------------------------------------------------------------------

QByteArray Stm32BootloaderSimulator::commandList() const
{
    QByteArray list = QByteArray::fromHex("00010211213144");
    if (m_readoutProtected)
        list = QByteArray::fromHex("00010263"); // only readout unprotect is left to do
    return list;
}

bool Stm32BootloaderSimulator::inFlash(uint32_t address, int length) const
{
    return address >= kFlashBase && qint64(address) - kFlashBase + length <= m_flash.size();
}

QByteArray Stm32BootloaderSimulator::flash(uint32_t address, int length) const
{
    if (!inFlash(address, length))
        return QByteArray();
    return m_flash.mid(address - kFlashBase, length);
}

void Stm32BootloaderSimulator::setFlash(uint32_t address, const QByteArray& bytes)
{
    if (inFlash(address, int(bytes.size())))
        m_flash.replace(address - kFlashBase, bytes.size(), bytes);
}

void Stm32BootloaderSimulator::takeBootloaderByte(uint8_t b)
{
    switch (m_stage) {
    case Stage::Unsynced:
        if (b == kSync) {
            ++m_syncs;
            ack();
            m_stage = Stage::Command;
        }
        return;
    case Stage::Command:
        m_command = b;
        m_stage = Stage::Complement;
        return;
    case Stage::Complement:
        m_stage = Stage::Command;
        if (b == uint8_t(m_command ^ 0xFF))
            dispatch(m_command);
        else
            nack();
        return;
    case Stage::Address:
        m_frame.append(char(b));
        if (m_frame.size() == 5)
            addressDone();
        return;
    case Stage::ReadCount:
        m_frame.append(char(b));
        if (m_frame.size() == 2) {
            m_stage = Stage::Command;
            const int count = uint8_t(m_frame.at(0)) + 1;
            if (uint8_t(m_frame.at(1)) != uint8_t(m_frame.at(0) ^ 0xFF) || !inFlash(m_address, count)) {
                nack();
                return;
            }
            ack();
            m_output += flash(m_address, count);
        }
        return;
    case Stage::WriteData:
        m_frame.append(char(b));
        if (m_frame.size() >= 1 && m_frame.size() == uint8_t(m_frame.at(0)) + 3)
            writeDone();
        return;
    case Stage::EraseCount:
        m_frame.append(char(b));
        if (m_frame.size() == 2)
            m_stage = Stage::ErasePages;
        return;
    case Stage::ErasePages: {
        m_frame.append(char(b));
        const int n = (uint8_t(m_frame.at(0)) << 8) | uint8_t(m_frame.at(1));
        // Special erases (mass, banks) carry only their checksum.
        const int expected = n >= 0xFFF0 ? 3 : 2 + (n + 1) * 2 + 1;
        if (m_frame.size() == expected)
            eraseDone();
        return;
    }
    }
}

void Stm32BootloaderSimulator::dispatch(uint8_t command)
{
    const bool protectedCommand = command == 0x11 || command == 0x31 || command == 0x44 || command == 0x21;
    if (m_readoutProtected && protectedCommand) {
        nack();
        return;
    }
    m_frame.clear();
    switch (command) {
    case 0x00: {
        ack();
        const QByteArray list = commandList();
        m_output.append(char(list.size()));
        m_output.append(char(kBootloaderVersion));
        m_output.append(list);
        ack();
        return;
    }
    case 0x01:
        ack();
        reply({kBootloaderVersion, 0x00, 0x00});
        ack();
        return;
    case 0x02:
        ack();
        reply({0x01, uint8_t(m_chipId >> 8), uint8_t(m_chipId)});
        ack();
        return;
    case 0x11:
    case 0x21:
    case 0x31:
        ack();
        m_stage = Stage::Address;
        return;
    case 0x44: {
        ++m_erases;
        if (m_nackErase.contains(m_erases)) {
            nack();
            return;
        }
        if (m_strayErase.contains(m_erases)) {
            reply({0x05});
            return;
        }
        ack();
        m_stage = Stage::EraseCount;
        return;
    }
    default:
        nack();
        return;
    }
}

void Stm32BootloaderSimulator::addressDone()
{
    const QByteArray address = m_frame.left(4);
    m_stage = Stage::Command;
    if (uint8_t(m_frame.at(4)) != xorOf(address)) {
        nack();
        return;
    }
    m_address = (uint32_t(uint8_t(address.at(0))) << 24) | (uint32_t(uint8_t(address.at(1))) << 16)
        | (uint32_t(uint8_t(address.at(2))) << 8) | uint8_t(address.at(3));
    m_frame.clear();
    switch (m_command) {
    case 0x11:
        if (!inFlash(m_address, 1)) {
            nack();
            return;
        }
        ack();
        m_stage = Stage::ReadCount;
        return;
    case 0x31:
        if (!inFlash(m_address, 1)) {
            nack();
            return;
        }
        ack();
        m_stage = Stage::WriteData;
        return;
    case 0x21:
        if (!inFlash(m_address, 4)) {
            nack();
            return;
        }
        if (!m_loseGoAck)
            ack();
        ++m_goCount;
        if (!m_versionAfterGo.isEmpty())
            m_version = m_versionAfterGo;
        setMode(Mode::Firmware);
        return;
    default:
        nack();
        return;
    }
}

void Stm32BootloaderSimulator::writeDone()
{
    m_stage = Stage::Command;
    const QByteArray data = m_frame.mid(1, m_frame.size() - 2);
    const bool checksumOk = uint8_t(m_frame.back()) == xorOf(m_frame.left(m_frame.size() - 1));
    m_frame.clear();
    ++m_writes;
    if (m_silentAtWrite.contains(m_writes)) {
        setMode(Mode::Silent);
        return;
    }
    if (!checksumOk || !inFlash(m_address, int(data.size()))) {
        nack();
        return;
    }
    // Flash only takes a write over erased cells (the G0's programming error).
    if (flash(m_address, int(data.size())).count(char(0xFF)) != data.size()) {
        nack();
        return;
    }
    m_writtenAddresses.append(m_address);
    if (m_partWrite.contains(m_writes)) {
        setFlash(m_address, data.left(data.size() / 2));
        nack();
        return;
    }
    QByteArray landed = data;
    if (m_corruptWrite.contains(m_writes) && !landed.isEmpty())
        landed[0] = char(~landed[0]);
    for (uint32_t at : m_corruptAt) {
        if (at >= m_address && at < m_address + uint32_t(landed.size()))
            landed[qsizetype(at - m_address)] = char(~landed[qsizetype(at - m_address)]);
    }
    setFlash(m_address, landed);
    if (!m_loseWriteAck.contains(m_writes))
        ack();
}

void Stm32BootloaderSimulator::eraseDone()
{
    m_stage = Stage::Command;
    const QByteArray frame = std::exchange(m_frame, QByteArray());
    if (uint8_t(frame.back()) != xorOf(frame.left(frame.size() - 1))) {
        nack();
        return;
    }
    const int n = (uint8_t(frame.at(0)) << 8) | uint8_t(frame.at(1));
    QList<int> pages;
    if (n >= 0xFFF0) {
        for (int p = 0; p < m_flash.size() / m_pageSize; ++p)
            pages.append(p);
    } else {
        for (int i = 0; i <= n; ++i)
            pages.append((uint8_t(frame.at(2 + 2 * i)) << 8) | uint8_t(frame.at(3 + 2 * i)));
    }
    for (int page : pages) {
        if (page < 0 || (page + 1) * m_pageSize > m_flash.size()) {
            nack();
            return;
        }
    }
    for (int page : pages) {
        m_flash.replace(page * m_pageSize, m_pageSize, QByteArray(m_pageSize, char(0xFF)));
        m_erasedPages.append(page);
    }
    ack();
}

// Behind a pseudo-terminal -------------------------------------------------------------------

Stm32BootloaderPty::Stm32BootloaderPty(QObject* parent)
    : QObject(parent), m_pty(new PtyPair(QStringLiteral("ttySTM32"), this))
{
    connect(m_pty, &PtyPair::dataRead, this, &Stm32BootloaderPty::onData);
}

Stm32BootloaderPty::~Stm32BootloaderPty() = default;

QString Stm32BootloaderPty::portName() const
{
    return m_pty->portName();
}

void Stm32BootloaderPty::onData(const QByteArray& bytes)
{
    // A pseudo-terminal carries no parity: every byte counts as well framed.
    m_board.receive(bytes);
    const QByteArray out = m_board.takeOutput();
    if (!out.isEmpty())
        m_pty->write(out);
}

} // namespace velt::test

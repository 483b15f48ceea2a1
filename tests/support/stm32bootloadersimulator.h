#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <cstdint>
#include <optional>

namespace velt::test {

class PtyPair;

// The V4 ZEL Receiver's STM32G0 as its serial cable sees it: the system
// bootloader of ST's AN3155 (sync, GET, GET_VERSION, GET_ID, READ MEMORY, GO,
// WRITE MEMORY, EXTENDED ERASE) over a flash array, and, while the firmware
// runs, its text console ("VER", "HW", "DFU"). Bytes in, bytes out, no clock:
// an adapter puts it behind a pseudo-terminal or a flasher's transport.
//
// Faults a test can script: lost acknowledgements, NACKs, a stray byte,
// partly written blocks, blocks that land wrong, a board that stops answering (until it is switched
// off and on), readout protection and another chip.
class Stm32BootloaderSimulator {
public:
    static constexpr uint32_t kFlashBase = 0x08000000;

    enum class Mode {
        Firmware, // the firmware's console answers
        Bootloader, // the system bootloader answers
        Silent, // reset or browned out: nothing answers until powerCycle()
    };

    explicit Stm32BootloaderSimulator(
        uint16_t chipId = 0x467, int flashSize = 512 * 1024, int pageSize = 2048);

    // Bytes from the host. evenParity: the host's framing when the adapter
    // knows it; bytes framed for the other side are lost on the wire.
    void receive(const QByteArray& bytes, std::optional<bool> evenParity = std::nullopt);
    QByteArray takeOutput();

    Mode mode() const { return m_mode; }
    void setMode(Mode mode);
    // Off and on: the bootloader starts when page 0 is erased (nothing to
    // run), the BOOT jumper is fitted or a "DFU" asked for it, else the
    // firmware.
    void powerCycle();
    void setBootJumper(bool fitted) { m_bootJumper = fitted; }

    // The console's answers, and whether "DFU" restarts into the bootloader
    // at once (if not, it does at the next power-up: the user must switch the
    // board off and on).
    void setFirmware(const QByteArray& version, const QByteArray& hardware = "ZEL-V4-G0B1");
    void setDfuEntersBootloader(bool enters) { m_dfuEnters = enters; }
    // What the firmware reports after GO starts it (default: unchanged).
    void setVersionAfterGo(const QByteArray& version) { m_versionAfterGo = version; }

    void setChipId(uint16_t id) { m_chipId = id; }
    void setReadoutProtected(bool on) { m_readoutProtected = on; }

    // Faults, counted from 1 over the board's life.
    void loseWriteAck(int writeNumber) { m_loseWriteAck.append(writeNumber); }
    void partWrite(int writeNumber) { m_partWrite.append(writeNumber); }
    void nackErase(int eraseNumber) { m_nackErase.append(eraseNumber); }
    void strayByteForErase(int eraseNumber) { m_strayErase.append(eraseNumber); }
    // Acknowledged, but one byte lands wrong: at that write, or at every
    // write over that address (a worn cell).
    void corruptWrite(int writeNumber) { m_corruptWrite.append(writeNumber); }
    void corruptWritesAt(uint32_t address) { m_corruptAt.append(address); }
    // At this write the board stops answering, until powerCycle().
    void goSilentAtWrite(int writeNumber) { m_silentAtWrite.append(writeNumber); }
    // GO starts the firmware, but its last acknowledgement is lost.
    void loseGoAck() { m_loseGoAck = true; }

    QByteArray flash(uint32_t address, int length) const;
    void setFlash(uint32_t address, const QByteArray& bytes);
    int pageSize() const { return m_pageSize; }

    // What happened.
    int writeCount() const { return m_writes; }
    QList<int> erasedPages() const { return m_erasedPages; }
    QList<uint32_t> writtenAddresses() const { return m_writtenAddresses; }
    int goCount() const { return m_goCount; }
    int syncCount() const { return m_syncs; }
    QList<QByteArray> consoleLines() const { return m_consoleLines; }

private:
    enum class Stage {
        Unsynced,
        Command,
        Complement,
        Address,
        ReadCount,
        WriteData,
        EraseCount,
        ErasePages,
    };

    void takeBootloaderByte(uint8_t b);
    void takeConsoleByte(char c);
    void dispatch(uint8_t command);
    void addressDone();
    void writeDone();
    void eraseDone();
    void reply(std::initializer_list<uint8_t> bytes);
    void ack() { reply({0x79}); }
    void nack() { reply({0x1F}); }
    bool inFlash(uint32_t address, int length) const;
    QByteArray commandList() const;

    Mode m_mode = Mode::Bootloader;
    Stage m_stage = Stage::Unsynced;
    uint8_t m_command = 0;
    QByteArray m_frame;
    uint32_t m_address = 0;
    QByteArray m_output;
    QByteArray m_line;

    uint16_t m_chipId;
    QByteArray m_flash;
    int m_pageSize;
    bool m_bootJumper = false;
    bool m_readoutProtected = false;
    QByteArray m_version = "4.2.0";
    QByteArray m_hardware = "ZEL-V4-G0B1";
    QByteArray m_versionAfterGo;
    bool m_dfuEnters = true;
    bool m_bootloaderArmed = false;

    QList<int> m_loseWriteAck;
    QList<int> m_partWrite;
    QList<int> m_nackErase;
    QList<int> m_strayErase;
    QList<int> m_silentAtWrite;
    QList<int> m_corruptWrite;
    QList<uint32_t> m_corruptAt;
    bool m_loseGoAck = false;

    int m_writes = 0;
    int m_erases = 0;
    int m_goCount = 0;
    int m_syncs = 0;
    QList<int> m_erasedPages;
    QList<uint32_t> m_writtenAddresses;
    QList<QByteArray> m_consoleLines;
};

// The simulator behind a pseudo-terminal, for programs that open a real
// serial port (stm32flash, the flasher's own transport).
class Stm32BootloaderPty : public QObject {
    Q_OBJECT

public:
    explicit Stm32BootloaderPty(QObject* parent = nullptr);
    ~Stm32BootloaderPty() override;

    QString portName() const;
    Stm32BootloaderSimulator& board() { return m_board; }

private:
    void onData(const QByteArray& bytes);

    Stm32BootloaderSimulator m_board;
    PtyPair* m_pty;
};

} // namespace velt::test

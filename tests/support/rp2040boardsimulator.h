#pragma once

#include "support/simulateddevice.h"

#include "link/quorvexserialport.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace velt::test {

// An RP2040 board (the ZEL Transmitter's board or an older ZEL Receiver) on
// a pseudo-terminal, with its USB boot drive as a temporary folder. Its
// console answers "VER"; "DFU" unplugs the serial port and mounts the drive.
// A UF2 file written to the drive is taken as the new firmware: the drive
// goes away and the board comes back as a serial port, reporting the version
// set for after the update. Tests hand drivePath() to the update engine as
// its boot-drive locator; each call is one look at the system's volumes.
class Rp2040BoardSimulator : public QObject {
    Q_OBJECT

public:
    static constexpr uint16_t kVendorId = 0x2E8A;
    static constexpr uint16_t kProductId = 0x000A;

    explicit Rp2040BoardSimulator(const QString& linkName = QStringLiteral("ttyBOARD"), QObject* parent = nullptr);
    ~Rp2040BoardSimulator() override;

    // The port while the board runs its firmware; empty while it is not
    // plugged in as a serial port.
    QString portName() const;
    bool isUp() const;
    // The port as the system lists it, with the board's USB ids.
    quorvex::SerialPortEntry portEntry() const;
    SimulatedDevice& device() { return *m_device; }

    // What "VER" is answered with: "ZEL:" and the version unless a whole
    // reply line is set. An empty version leaves "VER" unanswered.
    void setVersion(const QByteArray& version) { m_version = version; }
    void setVersionLine(const QByteArray& line) { m_versionLine = line; }
    // The version reported once an image has been written (default: the same).
    void setVersionAfterUpdate(const QByteArray& version) { m_versionAfter = version; }
    // The board comes back under another port name, as Windows or a second
    // USB hub may give it.
    void setComeBackName(const QString& linkName) { m_comeBackName = linkName; }
    // The board comes back this long after the drive went away (0: at once).
    void setComeBackAfterMs(int ms) { m_comeBackAfterMs = ms; }
    // The board never comes back as a serial port after the update...
    void setStaysAway(bool away) { m_staysAway = away; }
    // ... until the user plugs it in again, running its firmware.
    bool plugBackIn();
    // After an image lands the drive stays visible for this many more looks.
    void setDriveLingers(int looks) { m_lingerLooks = looks; }
    // The drive never mounts after "DFU".
    void setNoDrive(bool none) { m_noDrive = none; }
    // Writes to the drive's "firmware.uf2" go to this file instead (for
    // example /dev/full, a drive that refuses them).
    void setDriveFileTarget(const QString& path) { m_driveFileTarget = path; }

    // The boot drive's root while it is mounted; empty otherwise.
    QString drivePath();
    QByteArray flashedImage() const { return m_flashed; }
    int dfuCount() const { return m_dfuCount; }
    int versionQueries() const { return m_versionQueries; }

private:
    void onCommand(const QByteArray& text);
    void enterBootloader();
    void reboot();
    void comeBackAsSerialPort();
    void attachDevice(const QString& linkName);

    std::unique_ptr<SimulatedDevice> m_device;
    QTemporaryDir m_dir;
    QString m_drive;
    QByteArray m_version = "1.4.0";
    QByteArray m_versionLine;
    QByteArray m_versionAfter;
    QString m_comeBackName;
    QString m_driveFileTarget;
    QByteArray m_flashed;
    bool m_staysAway = false;
    bool m_noDrive = false;
    bool m_inBootloader = false;
    int m_comeBackAfterMs = 0;
    int m_lingerLooks = 0;
    int m_lingerLeft = -1;
    int m_dfuCount = 0;
    int m_versionQueries = 0;
};

} // namespace velt::test

#pragma once

#include "link/quorvexserialport.h"
#include "motion/motionboardline.h"
#include "motion/motionsystemcontroller.h"
#include "support/motionboardsimulator.h"

#include <QSettings>
#include <QtTest>

namespace velt::test {

// The motion controller's settings file.
inline QString motionStorePath()
{
    return QSettings(QStringLiteral("Drovane"), QStringLiteral("MotionSystem")).fileName();
}

// No store of motion settings, as on a first run: the controller starts
// with its defaults and sends them. Also when a test left a folder there.
inline void forgetMotionSettings()
{
    const QString path = motionStorePath();
    if (QFileInfo(path).isDir())
        QDir(path).removeRecursively();
    else
        QFile::remove(path);
}

// A store of motion settings that is there with nothing in it.
inline bool emptyMotionSettings()
{
    const QString path = motionStorePath();
    QFile file(path);
    return QDir().mkpath(QFileInfo(path).absolutePath())
        && file.open(QIODevice::WriteOnly | QIODevice::Truncate);
}

// From now until the port lister is replaced or reset, the system's ports
// are `others` and then the board's pseudo-terminal as an ST-LINK port, the
// way a motion board shows up.
inline void listMotionBoard(
    const MotionBoardSimulator& board, const QList<quorvex::SerialPortEntry>& others = {})
{
    quorvex::SerialPortEntry stlink;
    stlink.portName = board.portName();
    stlink.description = QStringLiteral("STLink Virtual COM Port");
    stlink.vendorId = 0x0483;
    QList<quorvex::SerialPortEntry> ports = others;
    ports.append(stlink);
    quorvex::QuorvexSerialPort::setPortLister([ports] { return ports; });
}

// Connects the motion controller to the simulated board, has the board send
// its first heartbeat and waits until the board's echo of the settings has
// come back. The board's records start empty afterwards. False when the
// port did not open, the echo never came or the state is not the board's.
inline bool greetMotionBoard(quorvex::MotionSystemController& controller, MotionBoardSimulator& board)
{
    bool echoed = false;
    const QMetaObject::Connection watch =
        QObject::connect(&controller, &quorvex::MotionSystemController::statusLine,
            [&echoed](const QString& line) { echoed = echoed || line.startsWith(QLatin1String("#CFG")); });
    bool ok = controller.connectToPort(board.portName());
    if (ok) {
        board.sendHeartbeat();
        // A state the board does not have counts once it comes twice in a row.
        if (!quorvex::MotionBoardLine::isBoardState(QString::fromLatin1(board.state())))
            board.sendHeartbeat();
        ok = QTest::qWaitFor([&echoed] { return echoed; });
    }
    QObject::disconnect(watch);
    board.clearRecords();
    return ok && controller.controllerState() == QString::fromLatin1(board.state());
}

} // namespace velt::test

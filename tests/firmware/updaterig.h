#pragma once

#include "controller/firmwareupdateguard.h"
#include "controller/quorvexcontroller.h"
#include "firmware/firmwarerelease.h"
#include "firmware/firmwaretiming.h"
#include "firmware/firmwareupdateengine.h"
#include "link/quorvexserialport.h"
#include "support/controllerrig.h"
#include "support/releaseserver.h"
#include "support/rp2040boardsimulator.h"
#include "eventwait.h"
#include "uf2testimage.h"

#include <QSettings>
#include <QtTest>

#include <functional>

namespace velt::test {

// Records what the engine reports and answers its questions.
struct RecordingObserver : quorvex::FirmwareUpdateEngine::Observer {
    using Engine = quorvex::FirmwareUpdateEngine;

    void firmwareStep(Engine::Step step) override
    {
        steps.append(step);
        if (onStep)
            onStep(step);
    }
    bool firmwareConfirm(Engine::Question question) override
    {
        questions.append(question);
        return answers.isEmpty() ? answer : answers.takeFirst();
    }
    void firmwareFinished(bool ok) override
    {
        finished = true;
        success = ok;
    }
    void reset()
    {
        steps.clear();
        questions.clear();
        finished = false;
        success = false;
    }

    QList<Engine::Step> steps;
    QList<Engine::Question> questions;
    bool answer = true;
    QList<bool> answers; // taken first, one per question
    std::function<void(Engine::Step)> onStep;
    bool finished = false;
    bool success = false;
};

// The controller rig with an RP2040 board beside its simulators, a loopback
// release host as the release base and the board's drive as the boot drive.
// The board, the transmitter and the receiver simulators are listed as
// serial ports while they are plugged in.
class UpdateRig {
public:
    // tickMs: the engine's tick; happy paths use a long one so that a slow
    // machine never runs a limit out, limit tests a short one.
    explicit UpdateRig(int tickMs = 100)
    {
        quorvex::FirmwareTiming timing;
        timing.pollIntervalMs = tickMs;
        timing.dfuCloseDelayMs = 20;
        timing.reconnectDelayMs = 20;
        timing.requestTimeoutMs = 10000;
        quorvex::FirmwareTiming::setCurrent(timing);
        QSettings().setValue(
            QLatin1String(quorvex::firmwarerelease::kBaseUrlKey), server.baseUrl() + QStringLiteral("/firmware"));
        quorvex::QuorvexSerialPort::setPortLister([this] { return ports(); });
        quorvex::FirmwareUpdateEngine::setBootDriveLocator([this] {
            QStringList drives = otherBootDrives;
            const QString own = board.drivePath();
            if (!own.isEmpty())
                drives << drivesBesideOwn << own;
            return drives;
        });
    }

    ~UpdateRig()
    {
        quorvex::FirmwareUpdateEngine::setBootDriveLocator({});
        quorvex::QuorvexSerialPort::setPortLister({});
        quorvex::FirmwareTiming::reset();
        QSettings().remove(QLatin1String(quorvex::firmwarerelease::kBaseUrlKey));
    }

    QList<quorvex::SerialPortEntry> ports()
    {
        QList<quorvex::SerialPortEntry> list;
        for (SimulatedDevice* device : {static_cast<SimulatedDevice*>(&rig.transmitter()),
                 static_cast<SimulatedDevice*>(&rig.receiver())}) {
            if (device->pty().isUp()) {
                quorvex::SerialPortEntry entry;
                entry.portName = device->portName();
                if (device == &rig.transmitter() && transmitterSharesBoardIds) {
                    entry.vendorId = Rp2040BoardSimulator::kVendorId;
                    entry.productId = Rp2040BoardSimulator::kProductId;
                }
                list.append(entry);
            }
        }
        if (board.isUp())
            list.append(board.portEntry());
        list.append(extraPorts);
        return list;
    }

    // The release files of one product folder.
    void publish(const QString& folder, const QByteArray& version, const QByteArray& image = QByteArray())
    {
        server.setFile(QStringLiteral("/firmware/%1/VERSION.md").arg(folder), version);
        if (!image.isNull())
            server.setFile(QStringLiteral("/firmware/%1/firmware.uf2").arg(folder), image);
    }

    quorvex::QuorvexController& controller() { return rig.controller(); }

    // A car ready to transmit: the transmitter simulator, a wheel base and pedals.
    bool connectCar()
    {
        const int wheel = rig.devices().plugWheel();
        const int pedals = rig.devices().plugPedals();
        return rig.connectTransmitter() && controller().connectWheelBase(rig.deviceIndex(wheel))
            && controller().connectPedals(rig.deviceIndex(pedals));
    }

    // When the engine's run reports `at`, a transmission starts as if the
    // run held no guard (the guard keeps every real start away).
    void startTransmissionAt(quorvex::FirmwareUpdateEngine& engine, quorvex::FirmwareUpdateEngine::Step at)
    {
        observer.onStep = [this, &engine, at](quorvex::FirmwareUpdateEngine::Step step) {
            if (step != at)
                return;
            quorvex::FirmwareUpdateGuard::release(&engine);
            controller().start();
        };
    }

    static quorvex::FirmwareTiming timingWithTick(int tickMs)
    {
        quorvex::FirmwareTiming timing = quorvex::FirmwareTiming::current();
        timing.pollIntervalMs = tickMs;
        return timing;
    }

    bool waitFinished(int timeoutMs = 20000)
    {
        return waitUntil([this] { return observer.finished; }, timeoutMs);
    }

    ReleaseServer server;
    ControllerRig rig;
    Rp2040BoardSimulator board;
    RecordingObserver observer;
    QList<quorvex::SerialPortEntry> extraPorts;
    // Boot drives of other boards in their boot loader, listed before this
    // board's own.
    QStringList otherBootDrives;
    // Listed whenever this board's drive is: another board that entered its
    // boot loader at the same moment.
    QStringList drivesBesideOwn;
    bool transmitterSharesBoardIds = false;
};

} // namespace velt::test

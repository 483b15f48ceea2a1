#pragma once

#include "platform/evdevkernel.h"
#include "platform/evdevlayout.h"
#include "platform/joytypes.h"

#include <QLoggingCategory>
#include <QString>
#include <QUuid>

#include <atomic>
#include <memory>
#include <vector>

namespace quorvex {

Q_DECLARE_LOGGING_CATEGORY(lcEvdev)

class EvdevEffect;

// One event node we hold open, shared by a controller and its effects.
struct EvdevNode {
    std::shared_ptr<EvdevKernel> kernel;
    QString path;
    QUuid identity; // the device's own id (EvdevLayout::instanceId), checked on every reopening
    int fd = -1;
    bool writable = false;
    int generation = 0; // counts openings; effects uploaded through an older one are gone
    std::vector<int16_t> uploaded;
    int lastError = 0; // errno behind the last failure, 0 when it had none
    int32_t autoCenterSent = -1; // the auto-centre strength written last, -1 unknown
    // What we last wrote, kept across reopenings (-1: never): a device back
    // from a replug starts from its own defaults.
    int32_t autoCenterWanted = -1;
    int32_t gainWanted = -1;
    std::vector<EvdevEffect*> effects; // every effect made on this node, alive

    EvdevNode(std::shared_ptr<EvdevKernel> k, QString nodePath, QUuid id);
    ~EvdevNode();
    EvdevNode(const EvdevNode&) = delete;
    EvdevNode& operator=(const EvdevNode&) = delete;

    // Opens path (for writing too where allowed) if the device behind it
    // is ours. Fills caps; false when the node is gone, refused or another device.
    bool open(EvdevCapabilities* caps);
    void lose();
    // After a reopening: the device settings we wrote and every effect
    // still playing, which the kernel dropped with the old handle.
    void restoreForceFeedback();
    JoyResult send(uint16_t type, uint16_t code, int32_t value);
    // Records a kernel failure (-errno) and maps it to the layer's code.
    JoyResult kernelFailure(int negativeErrno);
    // A failure of our own making: no system text.
    JoyResult failure(JoyResult result)
    {
        lastError = 0;
        return result;
    }

    // Opens a node read-write, or read-only when writing is refused; -errno
    // when it cannot be opened at all.
    static int openPath(EvdevKernel& kernel, const QString& path, bool* writable);
    static bool readCapabilities(EvdevKernel& kernel, int fd, EvdevCapabilities* caps);
    // Takes the device's exclusive grab and gives it back at once: fails
    // with OtherAppHasPriority while another program holds it. -errno of
    // the failure in *error.
    static JoyResult probeGrab(EvdevKernel& kernel, int fd, int* error);
    // Counts the grabs probeGrab held: while one is held the kernel sends
    // the device's events to that handle alone, so every other handle of
    // ours may have missed some.
    static std::atomic<unsigned> grabsHeld;
};

} // namespace quorvex

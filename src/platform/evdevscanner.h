#pragma once

#include "platform/evdevkernel.h"
#include "platform/evdevlayout.h"
#include "platform/joytypes.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QUuid>

namespace quorvex {

// Finds the game controllers among the kernel's event nodes.
class EvdevScanner {
public:
    static constexpr char InputDirectory[] = "/dev/input";
    // World-readable: names and capabilities also of nodes we may not open.
    static constexpr char DeviceList[] = "/proc/bus/input/devices";

    struct Found {
        QString path;
        EvdevCapabilities caps;
        QUuid id; // as listed: told apart by node when two devices are alike
        QUuid identity; // the device's own (EvdevLayout::instanceId)
    };
    struct Result {
        QList<Found> controllers; // in node-number order
        JoyAccessReport access; // filled only when asked for
    };

    enum class Detail {
        Controllers, // only what can be opened
        WithAccessReport, // also refused and read-only nodes and other programs' grabs
    };
    static Result scan(EvdevKernel& kernel, Detail detail);

    // The blocks of DeviceList by event node name ("event5"): what the
    // kernel tells everyone about each device, absolute-axis ranges aside.
    static QHash<QString, EvdevCapabilities> parseDeviceList(const QByteArray& text);
};

} // namespace quorvex

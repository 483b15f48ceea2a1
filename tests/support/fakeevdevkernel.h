#pragma once

#include "platform/evdevkernel.h"
#include "platform/evdevlayout.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <array>
#include <bitset>
#include <deque>
#include <initializer_list>
#include <map>
#include <set>
#include <vector>

namespace velt::test {

// A scriptable stand-in for the kernel's evdev interface: event nodes in
// /dev/input with their capabilities, permissions, events and other
// programs' grabs, and a log of what the program did to each device.
// Devices are numbered in plug order (0, 1, ...); each sits at
// /dev/input/event<node> while plugged.
class FakeEvdevKernel : public quorvex::EvdevKernel {
public:
    struct Device {
        quorvex::EvdevCapabilities caps;
        int node = -1; // -1 while unplugged
        int openError = 0; // errno of every open (EACCES: no permission)
        bool readOnly = false; // opening for writing fails with EACCES
        bool grabbedElsewhere = false; // another program holds the grab
        int uploadError = 0; // errno of every upload while set
        int maxEffects = 16;
        // Events that come while the next grab of ours is held: only the
        // grabbing handle gets them.
        std::vector<input_event> whileWeGrab;
        // Unplugged right after a read of ours hands over its events: gone
        // between its events and its values.
        bool goneAfterRead = false;

        // What the device does now.
        std::array<int32_t, ABS_CNT> abs {};
        std::bitset<KEY_CNT> keys;
        int32_t gain = 0xFFFF;
        int32_t autoCenter = 0xFFFF;
        std::map<int16_t, ff_effect> effects; // uploaded, by id
        std::map<int16_t, int> effectOwner; // the handle that uploaded each
        std::set<int16_t> playing;
        int grabbedBy = -1; // our handle that holds the grab

        // What the program did, oldest first: "gain 65535", "autocenter 0",
        // "upload constant #0 level=0 length=750 direction=0x4000",
        // "update constant #0 level=16383", "upload spring #1 coefficient=16383
        // direction=0x4000", "play #0", "stop #0", "erase #0".
        QStringList log;
        int opens = 0;
    };

    // An absolute axis: its code, its range and its value at plug.
    struct Abs {
        int code;
        int32_t min;
        int32_t max;
        int32_t value;
    };

    FakeEvdevKernel();

    // A USB device with these inputs; its ids and physical path follow
    // from the product id.
    static quorvex::EvdevCapabilities capabilities(const QString& name, uint16_t product,
        std::initializer_list<Abs> axes, std::initializer_list<int> keys = {},
        std::initializer_list<int> ff = {});

    int plug(int node, const quorvex::EvdevCapabilities& caps);
    void unplug(int device);
    // Back at another node (same device: same identity).
    void replug(int device, int node);
    Device& device(int device) { return m_devices[size_t(device)]; }
    // Events from the device; each open handle gets them unless another
    // program holds the grab (the device's values change either way).
    void push(int device, std::initializer_list<input_event> events);
    void advanceMs(int64_t ms) { m_nowMs += ms; }
    // Whether /proc/bus/input/devices can be read.
    void setDeviceListReadable(bool readable) { m_deviceListReadable = readable; }
    // What /proc/bus/input/devices says about the plugged devices.
    QByteArray deviceListText() const;
    // Handles open on a device, and whether one of ours holds its grab.
    int openHandles(int device) const;
    bool grabbedByUs(int device) const;

    static input_event event(uint16_t type, uint16_t code, int32_t value);

    int open(const QString& path, int flags) override;
    void close(int fd) override;
    ssize_t read(int fd, void* buffer, size_t size) override;
    ssize_t write(int fd, const void* data, size_t size) override;
    int ioctl(int fd, unsigned long request, void* arg) override;
    QStringList entries(const QString& directory) override;
    QByteArray readFile(const QString& path) override;
    int64_t monotonicMs() override { return m_nowMs; }

private:
    struct Handle {
        int device = -1;
        bool writable = false;
        bool dead = false; // its device was unplugged
        std::deque<input_event> queue;
    };
    Handle* handle(int fd);
    void deliver(int device, const input_event* events, size_t count);
    int upload(int fd, Device& d, ff_effect* effect);
    void erase(Device& d, int16_t id);
    int copyBits(const uint8_t* bits, size_t bitCount, void* arg, size_t size);

    std::vector<Device> m_devices;
    std::map<int, Handle> m_handles;
    int m_nextFd = 100;
    int64_t m_nowMs = 1000;
    bool m_deviceListReadable = true;
};

} // namespace velt::test

#pragma once

#include "platform/virtualgamecontrollerbackend.h"

#include <QString>
#include <QStringList>

#include <memory>

namespace velt::test {

// Plugs virtual game controllers into the program: while it lives, a fresh
// virtual backend is the one quorvex::InputDevice and everything above it
// use. Devices are numbered in plug order (0, 1, ...); an InputDevice opens
// them by their position among the plugged ones.
class VirtualControllers {
public:
    using Backend = quorvex::VirtualGameControllerBackend;

    VirtualControllers();
    ~VirtualControllers(); // the environment chooses the backend again
    VirtualControllers(const VirtualControllers&) = delete;
    VirtualControllers& operator=(const VirtualControllers&) = delete;

    Backend& backend() { return *m_backend; }
    const Backend& backend() const { return *m_backend; }

    // Ready-made controllers.
    // Wheel: steering on X (centred), 24 buttons, one hat; with force
    // feedback on X.
    int plugWheel(const QString& name = QStringLiteral("Virtual Wheel"), bool forceFeedback = true);
    // Pedals: Y, Z and Rz at full travel, no buttons or hats (the generic
    // preset reads them inverted, so they start released).
    int plugPedals(const QString& name = QStringLiteral("Virtual Pedals"));
    // Shifter: 16 buttons, no axes.
    int plugShifter(const QString& name = QStringLiteral("Virtual Shifter"));
    // Joystick: all eight axes centred, 12 buttons, one hat.
    int plugJoystick(const QString& name = QStringLiteral("Virtual Joystick"));
    int plug(const quorvex::VirtualControllerSpec& spec);
    void unplug(int device);
    void replug(int device);
    // Back with other inputs: what was opened before finds it gone.
    void replug(int device, const QList<quorvex::JoyAxis>& axes, int buttons, int povs);

    // Input. A value of -1 .. 1 spans the axis's whole travel.
    void setAxis(int device, quorvex::JoyAxis axis, double value);
    // The same by the program's raw axis index (0 lX, 1 lRx, 2 lRy, 3 lRz,
    // 4 lY, 5 lZ, 6 slider 0, 7 slider 1), as profiles number them.
    void setRawAxis(int device, int rawIndex, double value);
    // Device units, 0 .. 65535.
    void setAxisUnits(int device, quorvex::JoyAxis axis, int32_t units);
    void setButton(int device, int button, bool pressed);
    // Degrees clockwise from up; -1 centres the hat.
    void setHat(int device, int hat, int degrees);

    // Failures.
    void failPolls(int device, int times = 1, quorvex::JoyResult result = quorvex::joyresult::InputLost);
    // The next poll finds input lost and re-acquiring fails this many times.
    void loseInput(int device, int failedAcquires);
    void failCapabilities(int device);
    void refuseExclusive(int device, bool background = true, bool foreground = true);

    // The device's call log, or only the entries that start with prefix.
    QStringList callLog(int device, const QString& prefix = QString()) const;
    void clearCallLog(int device);

private:
    std::shared_ptr<Backend> m_backend;
};

} // namespace velt::test

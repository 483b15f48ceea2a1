#pragma once

#include "link/framemutex.h"
#include "platform/gamecontrollerbackend.h"
#include "profiles/devicesettings.h"

#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

namespace quorvex {

// One attached game controller as listed to the user and the remote API.
struct InputDeviceInfo {
    int index = 0; // position in the list it belongs to
    QString instanceName;
    QString productName;
    int numAxes = 0; // counts stay 0 when the capabilities cannot be read
    int numButtons = 0;
    int numPovs = 0;
    bool forceFeedback = false;
    QUuid guidInstance;
    QUuid guidProduct;
};

// The live state of one controller. Axes are in the raw axis order (0 lX,
// 1 lRx, 2 lRy, 3 lRz, 4 lY, 5 lZ, 6 slider 0, 7 slider 1).
struct InputState {
    std::array<float, 8> axes {}; // -1 .. 1
    std::array<bool, 128> buttons {}; // debounced, true = pressed
    std::array<int, 4> povs {-1, -1, -1, -1}; // degrees 0 .. 359, -1 centred
    bool connected = false; // the last read succeeded
};

// How far a wheel is ready for force feedback.
struct FfbCheck {
    bool enumerated = false; // a wheel is open and its last read succeeded
    bool ffbCapable = false;
    bool exclusive = false;
    bool hasFfbAxis = false;
    bool constantForce = false;
    int32_t errorCode = 0; // result of the failed effect creation
    QString diag; // what the failed creation tried, or why force feedback is out of reach
};

// The program's handle on one game controller (wheel base, pedals, shifter,
// joystick, throttle or rudder pedals): opening, polling into normalised
// axes, debounced buttons and hats, and wheel force feedback.
class InputDevice : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool connected READ isConnected NOTIFY connectedChanged)
    Q_PROPERTY(QString deviceName READ deviceName NOTIFY deviceNameChanged)
    Q_PROPERTY(float steering READ steering NOTIFY stateChanged)
    Q_PROPERTY(float throttle READ throttle NOTIFY stateChanged)
    Q_PROPERTY(float brake READ brake NOTIFY stateChanged)

public:
    static constexpr int kAxisCount = 8;
    static constexpr int kButtonCount = 128;
    static constexpr int kPovCount = 4;
    static constexpr int32_t kAxisRangeMax = 65535;
    static constexpr float kPollDeadZone = 0.02f;
    // How often one poll re-acquires while the device reports input lost.
    static constexpr int kReacquireAttempts = 4;
    // A button's change shows on the poll after this many disagreeing ones.
    static constexpr int kDebouncePolls = 3;
    // A constant force ends this long after its last update, so that a
    // stalled or dead program cannot leave the wheel pulling: whoever plays
    // one renews it sooner.
    static constexpr int kConstantForceLengthMs = 750;

    explicit InputDevice(QObject* parent = nullptr);
    ~InputDevice() override;

    // Opening (the attached controllers, one of them by its position).
    static QList<InputDeviceInfo> enumerateDevices();
    // What the last listing could not use (controllers refused by the
    // system, force feedback without write access, controllers another
    // program holds), with the remedy; empty when everything was usable.
    // For the window to show beside its device lists.
    static QString accessProblem();
    // The main window's native id (winId()). Nothing on Linux needs it; it
    // is kept for the cooperative levels.
    static void setHwnd(quintptr window);
    bool initDirectInput();
    bool open(int index);
    // Opens entry `index` of a listing the caller made beforehand.
    bool open(int index, const QList<InputDeviceInfo>& listed);
    // The same in two halves, for an owner that reads the device from
    // another thread: the system's handle, which waits on the system, made
    // without the lock (null when it cannot be), then put in place under it.
    std::unique_ptr<GameController> createController(int index, const QList<InputDeviceInfo>& listed);
    bool open(int index, const QList<InputDeviceInfo>& listed, std::unique_ptr<GameController> created);
    // Says connectedChanged(false) only when a device was open.
    void close();
    void shutdown();
    static AxisMapping guessAxisMapping(const QString& productName);
    // The axis presets by name, in the order they are offered; a preset's
    // mapping carries its name. No value for any other name (exact match).
    static QStringList axisPresetNames();
    static std::optional<AxisMapping> axisPreset(const QString& presetName);
    void setAxisMapping(const AxisMapping& mapping);
    AxisMapping axisMapping() const;
    bool isConnected() const;
    // Open, but its last read failed (input lost, unplugged): the next poll
    // acquires it again, at a new node after a re-plug.
    bool isLost() const;
    // How often a read succeeded again after the device was lost, whoever
    // polled or looked for it (kept over a close): a reader that saw
    // another count missed a loss.
    int returnCount() const;
    QString deviceName() const;
    InputDeviceInfo info() const;

    // Reading (the state the last poll left).
    InputState state() const;
    float axis(int index) const;
    float axisRaw(int index) const;
    bool button(int index) const;
    int pov(int index) const;
    bool axisMoved(int rawIndex) const;
    bool axisRestsNearCenter(int rawIndex) const;
    // Whether the device has this raw axis, button or hat, as it listed its
    // inputs when it last opened (kept over a close, like what was learnt
    // about its axes). An input it does not have reads as missing, like an
    // index outside the ranges: axis 0.0, never moved, button released, hat
    // centred.
    bool hasAxis(int rawIndex) const;
    bool hasButton(int index) const;
    bool hasPov(int index) const;
    // Whether logical axis 0 .. 3 (steering, throttle, brake, clutch) reads
    // an axis the device has: mapped, and present.
    bool hasLogicalAxis(int index) const;
    static float applyDeadzone(float v, float deadZone);
    // "lX" .. "Slider1" by raw axis index, "Unknown" for any other.
    static QString rawAxisName(int rawIndex);
    float steering() const { return axis(0); }
    float throttle() const { return axis(1); }
    float brake() const { return axis(2); }

    // Force feedback.
    bool supportsForceFeedback() const;
    bool setConstantForce(float force);
    void stopConstantForce();
    bool startCenteringSpring(float strength);
    void stopCenteringSpring();
    void setWheelAutoCenter(float strength);
    // A short test force while force feedback is off: only the force plays;
    // the wheel's own centring, its gain and its other effects stay as they
    // are. endTestForce() stops it, and an effect made for it goes.
    bool setTestForce(float force);
    void endTestForce();
    // Reports how far the wheel is ready without changing how it behaves:
    // a missing constant force is made on the wheel as it is and goes again.
    FfbCheck checkForceFeedback();
    // Takes the wheel over: its own centring off, its effects stopped, its
    // gain full, the centring spring started.
    bool createConstantForceEffect();
    void tryAcquireExclusive(quintptr window);
    bool isExclusive() const;
    float springStrength() const;
    int32_t lastEffectResult() const;
    QString ffbDiagnostic() const;

    // A device its owner reads from another thread as well: every call
    // then holds this lock, and the signals wait for its release on the
    // owner's thread (see FrameMutex). Null (the default) takes none.
    void setGuard(FrameMutex* guard) { m_guard = guard; }

    // A poll that announces nothing (a thread of its own reads the device,
    // and the owner's thread announces what it reads itself): a failed read
    // waits for announceQuietLoss() on the owner's thread.
    void pollQuietly();
    // deviceDisconnected for a loss that a quiet poll found, once.
    void announceQuietLoss();
    // A lost device looked for again, on the owner's thread while nothing
    // else polls it: the search (its node opened again, the input devices
    // listed) holds no guard, so a tick never waits on the file system. A
    // device found again is read as poll() reads it.
    void lookForReturn();

public Q_SLOTS:
    void poll();

Q_SIGNALS:
    void connectedChanged(bool connected);
    void deviceNameChanged(QString name);
    void stateChanged();
    void deviceDisconnected();

private:
    bool readState();
    void pollFailed();
    // Emits through `announce` at once, or after the guard's hold.
    void later(void (*announce)(InputDevice*));
    void markMappedAxesMoved();
    void takeInputs(const QList<JoyObject>& objects);
    int findActuatorAxes();
    // takeOver false: only the effect is made, nothing else on the wheel changes.
    bool createConstantEffect(bool takeOver);
    bool playConstantForce(float force);
    static QString describeAccess(const JoyAccessReport& report);
    // A result code for the diagnostic trail, with the system's words for it.
    QString resultText(JoyResult r) const;

    std::shared_ptr<GameControllerBackend> backend;
    std::unique_ptr<GameController> device;
    JoyState rawState;

    std::unique_ptr<GameControllerEffect> springEffect;
    bool springPlaying = false;
    float m_springStrength = 0.5f;
    std::unique_ptr<GameControllerEffect> constantEffect;
    bool constantPlaying = false;
    bool wheelTakenOver = false; // constantEffect was made by createConstantForceEffect()
    bool exclusive = false;
    bool ffbReadOnly = false; // force feedback present, but no write access
    int32_t m_lastEffectResult = 0;
    QString m_ffbDiagnostic;
    int ffbAxisCount = 0;
    uint32_t ffbAxisOffsets[2] = {0, 0};
    uint32_t ffbAxisIds[2] = {0, 0};
    bool effectReady = false;
    uint32_t effectFlags = joyeffect::ObjectOffsets | joyeffect::Cartesian;
    int effectAxisCount = 1;
    uint32_t effectAxes[2] = {0, 0};

    InputState m_state;
    InputDeviceInfo m_info;
    AxisMapping m_axisMapping;
    QString m_deviceName;

    // The inputs the device listed when it last opened.
    std::array<bool, kAxisCount> axisPresent {};
    std::array<bool, kButtonCount> buttonPresent {};
    std::array<bool, kPovCount> povPresent {};
    std::array<bool, kAxisCount> moved {};
    std::array<bool, kAxisCount> restsNearCenter {};
    std::array<float, kAxisCount> lastValue {};
    std::array<int, kAxisCount> stableReads {};
    std::array<int, kButtonCount> debounceCount {};
    int combinedPollCount = 0;
    bool combinedCheckDone = false;

    FrameMutex* m_guard = nullptr;
    bool quietPoll = false; // inside pollQuietly()
    bool quietLoss = false; // found by a quiet poll, not announced yet
    int returns = 0; // see returnCount()
    std::atomic<bool> stateAnnouncing {false}; // a stateChanged waits to be emitted

    static quintptr mainWindow; // set once by the main window
};

} // namespace quorvex

Q_DECLARE_METATYPE(quorvex::InputDeviceInfo)
Q_DECLARE_METATYPE(quorvex::FfbCheck)

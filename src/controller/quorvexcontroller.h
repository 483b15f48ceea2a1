#pragma once

#include "controller/controllertiming.h"
#include "controller/guarded.h"
#include "controller/monotonicclock.h"
#include "controller/motiontelemetrysender.h"
#include "controller/receiverconsolestream.h"
#include "link/crsfprotocol.h"
#include "link/crsftypes.h"
#include "link/inputdevice.h"
#include "link/quorvexserialport.h"
#include "profiles/profile.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QMetaObject>
#include <QMutexLocker>
#include <QObject>
#include <QString>
#include <QStringList>

#include <array>
#include <bitset>
#include <cstdint>
#include <functional>
#include <mutex>
#include <utility>

class QTimer;

namespace quorvex {

class ElrsParameterManager;
class FrameClock;
class ProfileManager;
class ReceiverConfigManager;

// Whether the car sends the motion frames that force feedback needs.
enum class ReceiverFfbState : int {
    Unknown = 0, // not transmitting
    Checking = 1, // transmission started, waiting for motion frames
    Detected = 2,
    Missing = 3, // none arrived within the wait
};

// The last helicopter attitude for display, in degrees, with the profile's
// inversion flags applied.
struct HeliAttitude {
    float pitchDeg = 0.0f;
    float rollDeg = 0.0f;
    float yawDeg = 0.0f;
    bool received = false;
};

// The engine of the program. Owns the profile store, the transmitter's and the
// receiver's USB serial links, the six game controllers, the CRSF codec and
// the helpers around them; turns the controllers into an RC-channels frame
// every 7 ms while transmitting and the telemetry that comes back into state,
// signals, wheel force feedback and motion packets. Everything runs on the
// GUI thread.
//
// The implementation is split by topic: quorvexcontroller.cpp (construction,
// profile reload, input monitor, accessors), _absentinputs (the start check
// for inputs a controller does not have), _devices (connections),
// _axisresponse, _mapping, _transmit (car tick), _heli, _lifecycle (start,
// stop, configuration mode, keepalive), _setters, _intake, _sensors, _ffb,
// _led and _detection.
class QuorvexController : public QObject {
    Q_OBJECT
    // Benchmarks time the car path without a transmitter behind it.
    friend class QuorvexControllerProbe;
    Q_PROPERTY(bool running READ isRunning NOTIFY runningChanged)
    Q_PROPERTY(
        bool autoStartEnabled READ autoStartEnabled WRITE setAutoStartEnabled NOTIFY autoStartEnabledChanged)
    Q_PROPERTY(bool serialConnected READ isSerialConnected NOTIFY serialConnectedChanged)
    Q_PROPERTY(QString serialPortName READ serialPortName NOTIFY serialPortNameChanged)
    Q_PROPERTY(uint frameCount READ frameCount NOTIFY frameCountChanged)
    Q_PROPERTY(float steering READ steering NOTIFY inputChanged)
    Q_PROPERTY(float throttle READ throttle NOTIFY inputChanged)
    Q_PROPERTY(float brake READ brake NOTIFY inputChanged)

public:
    static constexpr int kChannelCount = CrsfProtocol::kChannelCount;

    explicit QuorvexController(QObject* parent = nullptr);
    ~QuorvexController() override;

    // Owned helpers, present for the controller's whole life.
    ProfileManager* profileManager() const { return m_profileManager; }
    ElrsParameterManager* elrsParameterManager() const { return m_elrsParameterManager; }
    ReceiverConfigManager* receiverConfigManager() const { return m_receiverConfigManager; }
    MotionTelemetrySender* motionTelemetrySender() const { return m_motionTelemetrySender; }
    // The six game controllers, never null, open or not.
    InputDevice* wheelBase() const { return m_wheelBase; }
    InputDevice* pedals() const { return m_pedals; }
    InputDevice* shifter() const { return m_shifter; }
    InputDevice* heliJoystick() const { return m_heliJoystick; }
    InputDevice* heliThrottle() const { return m_heliThrottle; }
    InputDevice* heliPedals() const { return m_heliPedals; }

    // Device connections -----------------------------------------------------
    QList<SerialPortEntry> availableSerialPorts() const;
    // A device index below is a position in this list.
    QList<InputDeviceInfo> availableInputDevices() const;
    // The list as given out to a remote client: a client's index names an
    // entry of the list it was last given, whatever was plugged or unplugged
    // since (see clientListedDevice).
    QList<InputDeviceInfo> listInputDevicesForClients();
    // Entry `index` of the list last given out to a client (before any, of
    // the list as it is now); false when it has no such entry.
    bool clientListedDevice(int index, InputDeviceInfo* device) const;

    // A connect to the port already open leaves the link as it is, succeeds
    // and is remembered as any connect. Another port while a vehicle
    // transmits is a change of its link (the table below): false in flight;
    // a driving car is stopped first. A rate the serial link does not offer,
    // or the receiver's port, is refused before anything is closed. A
    // refusal's reason goes to `refusal`, or through errorOccurred without it.
    bool connectSerial(const QString& portName, int baudRate, QString* refusal = nullptr);
    // The user's disconnect: no automatic reconnect follows.
    void disconnectSerial();
    bool isSerialConnected() const;
    QString serialPortName() const;
    // The transmitter's ports: the one open for it and the one the active
    // profile records for it (plugged in but not held, it is the
    // transmitter's all the same). A chooser never picks them for another
    // device.
    QStringList transmitterPorts() const;
    // The transmitter sent something since its port opened: an open port
    // alone may have nothing behind it. Every view names the transmitter
    // Connected only then.
    bool hasTransmitterAnswered() const { return intake.transmitterAnswered; }

    // The port already open changes nothing and succeeds. A rate the serial
    // link does not offer, or the transmitter's port, is refused before
    // anything is closed, with the reason as connectSerial gives it.
    bool connectReceiver(const QString& portName, int baudRate, QString* refusal = nullptr);
    void disconnectReceiver();
    // The receiver is about to be told to restart (a firmware update): its
    // port going is part of that, not an error, until it is open again.
    void expectReceiverLoss() { connections.receiverLossExpected = true; }
    bool isReceiverConnected() const;
    QString receiverPortName() const;

    // A transmitter on a board's own UART; this platform has none.
    bool connectGpioUart(const QString& device);
    bool connectGpioUart(int baudRate);
    static bool isGpioUartAvailable() { return false; }
    QString gpioUartError() const { return QString(); }

    // By position in a listing made now: for a caller that has just listed.
    bool connectWheelBase(int deviceIndex);
    bool connectPedals(int deviceIndex);
    bool connectShifter(int deviceIndex);
    // By the device's instance id, as a chooser or a client listed it: the
    // device opens wherever it sits now. One no longer attached is refused
    // saying the list changed, with nothing opened, closed or recorded.
    bool connectWheelBase(const QUuid& device);
    bool connectPedals(const QUuid& device);
    bool connectShifter(const QUuid& device);
    void disconnectWheelBase();
    void disconnectPedals();
    void disconnectShifter();
    bool isWheelBaseConnected() const;
    bool isPedalsConnected() const;
    bool isShifterConnected() const;
    QString wheelBaseName() const;
    QString pedalsName() const;
    QString shifterName() const;

    bool connectHeliJoystick(int deviceIndex);
    bool connectHeliThrottle(int deviceIndex);
    bool connectHeliPedals(int deviceIndex);
    bool connectHeliJoystick(const QUuid& device);
    bool connectHeliThrottle(const QUuid& device);
    bool connectHeliPedals(const QUuid& device);
    // These refuse (false) while a helicopter transmits.
    bool disconnectHeliJoystick();
    bool disconnectHeliThrottle();
    bool disconnectHeliPedals();
    bool isHeliJoystickConnected() const;
    bool isHeliThrottleConnected() const;
    bool isHeliPedalsConnected() const;
    // Open but no longer answering (input lost, a cable knocked, unplugged):
    // not connected, and said so by the *ConnectedChanged signals. While a
    // helicopter flies the lever and the pedals are looked for again on
    // every poll.
    bool isHeliJoystickLost() const;
    bool isHeliThrottleLost() const;
    bool isHeliPedalsLost() const;
    QString heliJoystickName() const;
    QString heliThrottleName() const;
    QString heliPedalsName() const;

    // Who asks for the auto-connect: a request (the user's, a client's)
    // reopens everything remembered; the program's own attempts leave alone
    // what the user disconnected until the user connects it again.
    enum class AutoConnect { OnRequest, OnItsOwn };
    // Reopens what the active profile remembers and is not open yet.
    void autoConnectDevices(AutoConnect why = AutoConnect::OnRequest);
    // Position of a remembered controller among the attached ones: by
    // instance id, else by product name ignoring case; -1 when not found.
    int findDeviceIndex(const DeviceConfig& config) const;
    static int findDeviceIndex(const DeviceConfig& config, const QList<InputDeviceInfo>& listed);
    static DeviceConfig heliDeviceConfig(const InputDevice& device);
    // Instance ids as stored in profiles: braced, upper case, 38 characters.
    static QString guidText(const QUuid& id);
    // The id of a stored text; the null id when it does not parse.
    static QUuid guidFromText(const QString& text);

    // Transmission and configuration mode ------------------------------------
    void start();
    void stop();
    // The end of the program: stops a transmission for good, so that
    // "STOP" is the last thing the transmitter hears (nothing starts again,
    // no keepalive follows). The destructor does it too.
    void shutDown();
    // Runs the transmit tick on a thread of its own with a precise timer, so
    // that nothing the window, the API or a dialog does on this thread
    // delays a frame. The program turns it on before anything connects;
    // without it the tick runs on this object's thread.
    void setTransmitThread(bool on);
    bool hasTransmitThread() const { return bool(frameClock); }
    void stopForSafety(const QString& reason);
    // Nothing starts by itself until the user's own start: for a copy of
    // the program that the program restarted, whose vehicle was stopped.
    void holdAutoStart();
    void startConfigMode();
    void stopConfigMode();
    bool isRunning() const { return frameState.lock()->transmit.running; }
    bool isConfigMode() const { return frameState.lock()->transmit.configMode; }
    bool isReadyToTransmit() const;
    // Empty when throttle and brake rest; else what to release.
    QString pedalReleaseError() const;
    // Empty when every axis and mapped input the vehicle's frame reads is on
    // its connected controller; else which one is not, and where to map it
    // again.
    QString absentInputError() const;
    // The car's pedals that do not count until they are let go: one whose
    // meaning changed under the driver's foot, a throttle floored at the
    // start. None outside a car transmission.
    struct HeldPedals {
        bool throttle = false;
        bool brake = false;
    };
    HeldPedals heldPedals() const;
    // What the driver is told while a pedal is held: which one, and that
    // releasing it ends the hold; empty when none is.
    static QString heldPedalsText(const HeldPedals& held);
    bool autoStartEnabled() const { return frameState.lock()->transmit.autoStartEnabled; }
    // The setters that store into the active profile answer whether its
    // file was written (the reason is the profile store's lastError); the
    // change takes effect either way.
    bool setAutoStartEnabled(bool enabled);
    uint frameCount() const { return frameState.lock()->transmit.frameCount; }

    // Live values -------------------------------------------------------------
    // Raw logical axes (before the axis response): steering 0 without a wheel
    // base or its axis; throttle, brake and clutch from the pedals, else the
    // wheel base, -1 (released) without either or without the axis.
    float steering() const;
    float throttle() const;
    float brake() const;
    float clutch() const;
    // -1 reverse, 0 neutral, 1 .. 7
    int gear() const { return frameState.lock()->currentGear; }
    int channelValue(int index) const;
    // A channel written from outside (the remote API): false, changing
    // nothing, when the table below refuses it; `refusal` then says why.
    bool setChannelValue(int index, int value, QString* refusal = nullptr);
    // Why a value set on the channel would never be sent: the active
    // vehicle's frame writes the channel itself on every tick. Empty for a
    // channel the frame leaves alone.
    QString channelWrittenByFrame(int index) const;
    bool isPitLimiterActive() const;
    bool isReverseModeActive() const;
    QString vehicleType() const;
    bool isHelicopterMode() const;

    // Axis response, shared by every user of axis values ---------------------
    static float applyRawRange(const AxisConfig& cfg, float raw, bool bipolar);
    static float applyResponseCurve(const AxisConfig& cfg, float x);
    static float applyAxisCalibration(const AxisConfig& cfg, float raw, bool bipolar);
    static float applyCurve(const HeliCurve& curve, float x);

    // Button-mapping engine ---------------------------------------------------
    // `answers` tells whether an input can be read at all (its controller
    // answers); without it every input can.
    static void updateMappedChannels(ButtonMappings& mappings, int* channels, int first, int last,
        const std::function<bool(int)>& pressed, int dtMs, const std::function<bool(int)>& answers = {});
    static QList<int> buttonsForMapping(const ButtonMapping& mapping);
    static bool mappedInputPressed(const InputDevice* device, int code);
    // Whether the device has the button, hat or axis of a local input code
    // (0 .. 159).
    static bool mappedInputPresent(const InputDevice* device, int code);
    // "button 5", "hat 2", "axis 3" for a local input code.
    static QString inputCodeName(int code);
    static void resetMappingState(ButtonMappings& mappings);
    // The inputs behind the mappings that act on a press (toggle, switch
    // position) take `pressed` as their last state: at a start only a press
    // made since acts, not an input already held. One that `answers` says
    // cannot be read counts as held until it is read released.
    static void takePresentInputs(ButtonMappings& mappings, const std::function<bool(int)>& pressed,
        const std::function<bool(int)>& answers = {});
    // The run-time state of `live` carried into `next`, the list about to
    // replace it: a channel that `next` drives as `live` does keeps its ramp,
    // toggle or switch position, whatever `next` brings for it. On a channel
    // it drives otherwise, what `next` brings stays only for a kind of
    // mapping (ramps, toggles, positions) of which one of `live`'s, known by
    // its inputs, is still there, edited; mappings all new on the channel
    // start afresh (a toggle off, a switch at its first value, a ramp at its
    // start), and a mapping's state goes with it. An input already read for
    // a press keeps its last reading, and one new to the list takes
    // `pressed` (so one held as it is assigned is no press).
    static void carryMappingState(
        ButtonMappings& next, const ButtonMappings& live, const std::function<bool(int)>& pressed);
    static bool isPitButtonHeld(const ButtonMappings& mappings, const std::function<bool(int)>& pressed);

    // Changes while a vehicle transmits ---------------------------------------
    // What a change may do depends on what it changes and on the vehicle that
    // transmits. Every setter the window, the dialogs and the API reach asks
    // this one table:
    //
    //                  idle    a car drives         a helicopter flies
    //   CarInputs      apply   stop it for safety   apply (it reads none of them)
    //   HeliControls   apply   apply                refuse until the stop
    //   Channels       apply   apply                refuse until the stop
    //   Link           apply   stop it for safety   refuse until the stop
    //
    // Only the driver's and the pilot's own controls (wheel, pedals, sticks,
    // lever, the rate switch, arming, reverse, live trims that keep the
    // steering's sides) act at once everywhere.
    enum class Change {
        CarInputs, // how the car reads its wheel, pedals and shifter; what its ESC and servo get
        HeliControls, // the helicopter's configuration, calibration and controllers
        Channels, // what button mappings or a remote client put on the channels
        Link, // the transmitter's port the frames go out on
    };
    // Why `change` has to wait for the stop now; empty when it may be made.
    QString changeRefusal(Change change) const;

    // Drive settings and mappings ---------------------------------------------
    AxisSettings axisSettings() const { return frameState.lock()->axisSettings; }
    bool setAxisSettings(const AxisSettings& settings);
    ButtonMappings buttonMappings() const { return frameState.lock()->buttonMappings; }
    // False, changing nothing, when buttonMappingsRefusal refuses them;
    // `refusal` then says why (empty when only the file was not written).
    bool setButtonMappings(const ButtonMappings& mappings, QString* refusal = nullptr);
    // Why another list of mappings cannot be taken now (buttonMappingsFault,
    // or a helicopter in flight); empty when it can.
    QString buttonMappingsRefusal(const ButtonMappings& mappings) const;
    // Why the list cannot drive the active vehicle's channels as it reads:
    // two mappings on one set of inputs, or a mapping on a channel it could
    // never act on (mappingChannelFault). Empty when it can. Every route
    // (the dialogs, the API) is held to it by setButtonMappings.
    QString buttonMappingsFault(const ButtonMappings& mappings) const;
    // Why a mapping on the channel (0-based) would never act on the active
    // vehicle: on the helicopter, the channel of a control of its own in use
    // (which the frame writes after the mappings) or one outside the
    // mapped channels. Empty when it would; a car's channels as they are.
    QString mappingChannelFault(int channel) const;
    // The mappings of `nextMappings` that a press of the reverse toggle of
    // `nextDrive` would drive as well, leaving out those `beforeDrive` and
    // `beforeMappings` already paired with the same toggle (a mapping on the
    // same inputs driving the same channel): the second jobs a change would
    // give one button. None on a helicopter, which has no reverse. A yes in
    // a dialog pairs them (a reverse light on the reverse button, say); the
    // API, which cannot ask, refuses them.
    QList<ButtonMapping> newReverseButtonJobs(const AxisSettings& beforeDrive,
        const ButtonMappings& beforeMappings, const AxisSettings& nextDrive,
        const ButtonMappings& nextMappings) const;
    // "“Horn” (CH5)", or "an unnamed mapping (CH5)"; several joined by
    // commas.
    static QString mappingJobs(const QList<ButtonMapping>& mappings);
    // A device's mapping is kept in the active profile's record of that
    // device: the open device's (its identity taken in), else the one the
    // profile remembers. With neither, nothing could keep it: false, changing
    // nothing, and `refusal` (or errorOccurred without one) says to connect
    // the device first. False with an empty `refusal`: the file was not
    // written.
    bool setWheelBaseAxisMapping(const AxisMapping& mapping, QString* refusal = nullptr);
    bool setPedalsAxisMapping(const AxisMapping& mapping, QString* refusal = nullptr);
    bool setShifterAxisMapping(const AxisMapping& mapping, QString* refusal = nullptr);
    ShifterMapping shifterMapping() const { return frameState.lock()->shifterMapping; }
    bool setShifterMapping(const ShifterMapping& mapping, QString* refusal = nullptr);
    void setReverseMode(bool on);
    // A live preview of the steering's end points, not stored. One that turns
    // a side of the steering round stops a driving car for safety, as an
    // inverted axis does.
    void setSteeringEndpoints(int left, int center, int right);

    // Helicopter ---------------------------------------------------------------
    // The configuration the helicopter's frames use: the active profile's.
    HelicopterConfig helicopterConfig() const;
    // While a helicopter transmits, what its inputs command stays as it
    // was at the start: only the pilot's own controls (the sticks, the rate
    // switch, arming) change what goes out. The table's answer for its
    // configuration and controllers.
    QString heliControlsRefusal() const { return changeRefusal(Change::HeliControls); }
    // The same for taking `config`: empty also in flight when it changes
    // nothing the frames send (the attitude display's flags may change).
    QString heliConfigRefusal(const HelicopterConfig& config) const;
    // Stores the configuration in the active profile and writes its file.
    // The live rate mode becomes the configuration's default mode only when
    // that default changed: the pilot's switch stays otherwise. False,
    // changing nothing, when heliConfigRefusal refuses it (`refusal` then
    // says why); else whether the file was written.
    bool setHelicopterConfig(const HelicopterConfig& config, QString* refusal = nullptr);
    // The same in memory only, the live rate mode left as it is; the file
    // is written by the next save of the profile. False when refused.
    bool applyHelicopterConfig(const HelicopterConfig& config, QString* refusal = nullptr);
    bool heliArmed() const { return frameState.lock()->heli.armed; }
    void setHeliArmed(bool armed);
    int heliRateMode() const { return frameState.lock()->heli.rateMode; }
    void setHeliRateMode(int mode);
    float heliRateScale() const;
    // The lever and pedals that came back in flight and do not count yet
    // (the lever until it is at idle, the pedals until they pass their
    // centre), those lost in flight and looked for again (the lever down
    // and the pedals centred go out), and what the last frame sent: the
    // collective 0 .. 1 (the soft start's ramp included) and the yaw
    // -1 .. 1 with the rate applied. Nothing waits outside a helicopter
    // transmission.
    struct WaitingHeliInputs {
        bool lever = false;
        bool pedals = false;
        bool leverLost = false;
        bool pedalsLost = false;
        bool sent = false; // a frame of this transmission went out: the two below are its
        float collective = 0.0f;
        float yaw = 0.0f;
    };
    WaitingHeliInputs waitingHeliInputs() const;
    HeliAttitude lastHeliAttitude() const { return intake.attitude; }

    // Telemetry intake ----------------------------------------------------------
    Q_INVOKABLE qlonglong serialWrite(QByteArray data);
    qint64 receiverWrite(const QByteArray& data);
    // How a CRSF battery frame from the car reads: 0 older motion values,
    // 1 a real battery, 2 G-forces in the battery fields.
    int batteryFrameMode() const;
    bool isCarLinked() const { return intake.carLinked; }
    // Statistics of the link as it is now: none before the first frame,
    // once the car link is lost, and from the moment the transmitter's port
    // closes or opens again.
    bool hasLinkStatistics() const { return intake.hasLinkStatistics; }
    LinkStatistics lastLinkStatistics() const { return intake.linkStatistics; }
    GpsFix gpsFix() const { return intake.gpsFix; }

    // Telemetry sensors ----------------------------------------------------------
    QList<TelemetryRow> telemetrySensors() const;
    TelemetryRow telemetrySensor(const QString& key) const;
    QStringList telemetryDashboard() const;
    // The pinned sensors, each a sensor the car can send or one it lists,
    // each once, no more than a car can send; any other list is refused
    // and changes nothing (error: why). A list stored before is read as
    // what the dashboard can show of it.
    bool setTelemetryDashboard(const QStringList& keys, QString* error = nullptr);
    bool telemetryDiscoverEnabled() const;
    bool setTelemetryDiscoverEnabled(bool on);
    // The edits answer whether what they changed was stored; a key without
    // a sensor changes nothing and is no failure. A name is trimmed (empty:
    // the default label) and must follow NameRules; a refused one changes
    // nothing. error: why not, when false.
    bool renameTelemetrySensor(const QString& key, const QString& name, QString* error = nullptr);
    bool removeTelemetrySensor(const QString& key);
    bool clearTelemetrySensors();
    void loadTelemetrySensors();
    bool saveTelemetrySensors();
    qint64 gpsFixAgeMs() const;
    int gpsSatellites() const;
    ReceiverFfbState receiverFfbState() const { return sensors.receiverFfb; }
    static QString receiverFfbStateName(ReceiverFfbState state);

    // Wheel force feedback --------------------------------------------------------
    bool enableFfb();
    void disableFfb();
    bool ffbEnabled() const { return ffb.enabled; }
    void setWheelFfbStrength(float strength);
    float wheelFfbStrength() const { return ffb.strength; }
    void setWheelCentering(float strength);
    float wheelCentering() const { return ffb.centering; }
    void setWheelNativeCentering(float strength);
    float wheelNativeCentering() const { return ffb.nativeCentering; }
    // A phone app's own preference, kept for it and not acted on here.
    bool ffbAutoEngage() const { return ffb.autoEngage; }
    void setFfbAutoEngage(bool on) { ffb.autoEngage = on; }
    float wheelFfbOutput(float level) const;
    bool testWheelForce(float level);
    FfbCheck checkWheelFfb() const;
    bool isWheelFfbCapable() const;
    // Car motion frames per second over the last measuring window.
    float motionFrameRate() const { return ffb.motionRate; }
    float motionFramesPerSecond() const { return ffb.motionRate; }
    // Share of the car's motion frames missing from their sequence numbers
    // in the same window, 0 .. 100.
    float motionLossPercent() const { return ffb.motionLoss; }

    // LED strip of the car ----------------------------------------------------------
    LedSettings ledSettings() const { return frameState.lock()->ledSettings; }
    bool setLedSettings(const LedSettings& settings);
    // What an edit changed from `base` to `edited`, over the settings as they
    // are now: the driver's light switch since `base` stays unless the edit
    // changed the power itself. Stored as setLedSettings does.
    bool changeLedSettings(const LedSettings& base, const LedSettings& edited);
    QStringList buildLedCommands() const;
    bool pushLedConfig();
    bool isLedPushPending() const { return ledPush.pending; }

    // Button and shifter detection ----------------------------------------------------
    void startButtonDetection(const QString& device);
    void cancelButtonDetection();
    void startShifterDetection(int gearIndex);
    void cancelShifterDetection();

Q_SIGNALS:
    void runningChanged(bool running);
    void serialConnectedChanged(bool connected);
    // The first bytes since the transmitter's port opened.
    void transmitterAnswered();
    void serialPortNameChanged(QString portName);
    void receiverConnectedChanged(bool connected);
    void receiverPortNameChanged(QString portName);
    void receiverDataReceived(QString line);
    void transmitterLineReceived(QString line);
    void wheelBaseConnectedChanged(bool connected);
    void pedalsConnectedChanged(bool connected);
    void shifterConnectedChanged(bool connected);
    void heliJoystickConnectedChanged(bool connected);
    void heliThrottleConnectedChanged(bool connected);
    void heliPedalsConnectedChanged(bool connected);
    void heliArmedChanged(bool armed);
    void heliRateModeChanged(int mode);
    void frameCountChanged(uint count);
    void inputChanged();
    void frameSent(uint frameNumber);
    void telemetryReceived(QByteArray data);
    void crsfFrameReceived(uint8_t frameType, QByteArray payload);
    void linkStatisticsUpdated(quorvex::LinkStatistics stats);
    // The last statistics no longer describe the link (hasLinkStatistics).
    void linkStatisticsCleared();
    void carLinkChanged(bool linked);
    void gpsUpdated(quorvex::GpsFix fix);
    void telemetrySensorsUpdated();
    void telemetrySensorListChanged();
    void telemetryDashboardChanged();
    void ffbLevelReceived(float ffb);
    void receiverFfbStateChanged(quorvex::ReceiverFfbState state);
    void heliAttitudeReceived(float pitchDeg, float rollDeg, float yawDeg);
    void carMotionReceived(float lonG, float latG, float vertG);
    void carAttitudeReceived(float pitchDeg, float rollDeg, float yawDeg);
    void errorOccurred(QString error);
    void profileChanged(QString profileId);
    void autoStartEnabledChanged(bool enabled);
    void shifterDetectionStarted(int gearIndex);
    void shifterDetectionResult(int gearIndex, int buttonIndex, bool success);
    void shifterMappingChanged();
    void buttonDetectionStarted(QString deviceName);
    void buttonDetectionResult(int buttonIndex, bool success);
    void reverseModeChanged(bool active);
    void configModeChanged(bool active);
    void ledSettingsChanged();
    void ledConfigPushStarted();
    void ledConfigPushFinished(bool success, QString message);
    // Something the car transmission depends on went away without the user
    // asking (the pedals, the transmitter's port); reason is for the user.
    void transmitPathLost(QString reason);

private Q_SLOTS:
    // The tick on this object's thread: the same tick, then its news.
    void onTransmitTimer();
    // The tick, on its own thread or this one, and what it hands to this
    // object's thread.
    void onFrameClockTick();
    void publishFrames();
    // One tick at once, where the running program's timer would run it: on
    // the tick's own thread when there is one (waiting for it), and the
    // frames it sent announced. Tests tick the transmission with it.
    void tickNow();
    // Completes a stop the tick's thread decided, once.
    void finishHalt();
    void onMonitorTimer();
    void onSerialDataReceived(QByteArray data);
    void onSerialError(QString error);
    void onReceiverDataReceived(QByteArray data);
    void onReceiverFrameWaitOver();
    void onReceiverError(QString error);
    void onWheelBaseDisconnected();
    void onPedalsDisconnected();
    void onShifterDisconnected();
    void onLinkStatisticsReceived(quorvex::LinkStatistics stats);
    void onShifterDetectionPoll();
    void onShifterDetectionTimeout();
    void onButtonDetectionPoll();
    void onButtonDetectionTimeout();
    void onAutoStartCheck();
    // A device or the transmitter came: the automatic start may be due. A
    // device or port that went never starts anything.
    void onConnectedForAutoStart(bool connected);
    void onKeepaliveTimer();
    void onCrsfTelemetryFrame(uint8_t type, QByteArray payload);
    void onFfbTick();

    void onActiveProfileChanged(const QString& id);
    void onTransmitterConnectedChanged(bool connected);
    void onReconnectTick();
    void onTransmitPathLost(const QString& reason);
    void onLinkWatchdog();
    void onReceiverFfbWaitTimeout();
    void onTransmitterConnectedForFfb(bool connected);
    void onLedConfirmLine(QString line);
    void onLedConfirmTimeout();
    // The receiver force-feedback check around a transmission: start() and
    // stop() call these.
    void onTransmissionStartedForFfb();
    void onTransmissionStoppedForFfb();
    void onTransmitterConnectedForConfigMode(bool connected);
    void onTransmitterConnectedForLink(bool connected);

private:
    // Run state of a transmission and the transmitter's text link.
    struct TransmitState {
        std::array<int, kChannelCount> channels {}; // CRSF units, index 0 = CH1
        // Frames go out; false from the moment a stop is decided, on either
        // thread, so no reader takes a stopping transmission for a running one.
        bool running = false;
        bool helicopter = false; // the vehicle type the transmission started with
        bool configMode = false;
        // The tick's thread ended the frames (and said "STOP"); this object's
        // thread completes the stop (finishHalt) and tells `haltReason`, as a
        // safety stop's reason when `haltSafety`.
        bool stopPending = false;
        QString haltReason;
        bool haltSafety = false;
        bool autoStartEnabled = false;
        // Set by a safety stop and by holdAutoStart: only the user's own start
        // transmits again.
        bool autoStartBlocked = false;
        uint frameCount = 0; // RC frames since the last start
        QElapsedTimer lastWrite; // restarted by every write to the transmitter
        std::array<char, CrsfProtocol::kRcFrameSize> frame {}; // reused by every tick
        QTimer* timer = nullptr; // the transmit tick
        QTimer* keepaliveTimer = nullptr;
    };

    // A wheel button that acts on its press: the input code last read and
    // whether it was held then (-1: none read).
    struct ButtonEdge {
        int code = -1;
        bool pressed = false;
    };

    // The car's throttle channel and the buttons read by the car tick.
    struct CarPathState {
        float smoothedOutput = 0.0f; // throttle channel before the caps
        bool smoothedPrimed = false;
        bool softStartActive = false;
        int softStartElapsedMs = 0;
        bool stuckCheckActive = false;
        bool throttleBlocked = false; // until the throttle is let go
        bool brakeBlocked = false; // until the brake is let go (see holdPedalsUntilReleased)
        // Frames in a row each blocked pedal has read let go.
        int throttleReleasedFrames = 0;
        int brakeReleasedFrames = 0;
        int stuckCheckTicks = 0;
        float previousThrottle = 0.0f;
        bool reverseToggle = false; // cleared by a start
        bool spikeStop = false; // the tick stops after this frame
        // What the tick changed, announced by publishFrames().
        bool reverseNews = false;
        bool ledNews = false;
        ButtonEdge reverseButton;
        ButtonEdge ledButton;
        quint64 diagnosticTicks = 0; // never reset
    };

    // Where the throttle channel may go under the driver's feet: which way
    // the throttle drives and how much of that travel it may use, 0 .. 1.
    struct DriveLimits {
        bool reverse = false;
        float share = 1.0f;
    };

    // A lever or pedals that come back in flight (a device that answers
    // again, an axis that leaves its centre band) count from where they
    // command what goes out: until then their output stays where the loss
    // put it.
    struct InputPickup {
        bool waiting = false;
        int meeting = 0; // frames in a row on which the input met the output
        int side = 0; // of the output the input came back on: -1, +1, 0 none yet
        bool read = false; // whether `last` holds a frame's reading yet
        float last = 0.0f; // offset from the output on the last frame
        int steady = 0; // frames in a row that moved no further than a foot can
        // Frames in a row off `side` since the input reached the other side
        // of the output (on it, or settled at the output).
        int across = 0;
    };

    struct HeliState {
        bool armed = false;
        int rateMode = 0; // 0 beginner, 1 sport, 2 3D
        bool softStartActive = false;
        int softStartElapsedMs = 0;
        // Spike filter per roll, pitch, collective, yaw.
        std::array<float, 4> spikeLast {};
        std::array<int, 4> spikeRejects {};
        bool spikePrimed = false;
        // Whether the last frame read the lever and the pedals (before the
        // first, the start's check), and their devices' return counts then.
        bool leverRead = false;
        bool pedalsRead = false;
        int leverReturns = 0;
        int pedalsReturns = 0;
        InputPickup lever; // collective and motor
        InputPickup pedals; // yaw
        // What the last frame sent, for the window.
        float sentCollective = 0.0f;
        float sentYaw = 0.0f;
    };

    // What the transmit tick works with, under the frame lock.
    struct FrameState {
        TransmitState transmit;
        CarPathState car;
        HeliState heli;
        // Working copies of the active profile, read by the real-time code.
        AxisSettings axisSettings;
        ButtonMappings buttonMappings;
        LedSettings ledSettings;
        ShifterMapping shifterMapping; // not reloaded on a profile change
        int currentGear = 0;
        bool shifterAnswered = false; // the shifter's last poll succeeded
        // See watchShifterChange: polls left to compare, and the gear before.
        int shifterSettlePolls = 0;
        int shifterGearBefore = 0;
        // The active profile's vehicle type, as the tick's thread reads it,
        // and the helicopter configuration the frames use on either thread.
        // Each changes in the call that changes the profile (a profile
        // change, takeHelicopterConfig), never from a later refresh.
        bool vehicleHelicopter = false;
        HelicopterConfig heliConfig;
    };

    // What the two serial links deliver.
    struct IntakeState {
        bool transmitterAnswered = false; // since its port opened
        QByteArray transmitterLineBuffer;
        ReceiverConsoleStream receiverConsole;
        QTimer* receiverFrameWait = nullptr; // for the rest of a frame on the receiver's console
        QHash<uint8_t, int> lastPayloadSize; // per frame type that produced sensor rows
        GpsFix gpsFix; // the last valid one
        qint64 gpsFixTimeMs = -1; // ms since the epoch
        int latestGpsSatellites = 0; // of the latest GPS frame, fix or not
        qint64 latestGpsTimeMs = -1;
        HeliAttitude attitude;
        float motionLonG = 0.0f;
        float motionLatG = 0.0f;
        float motionVertG = 0.0f;
        bool hasMotion = false;
        MonotonicClock::Timer lastMotion;
        int motionFrames = 0; // in the current rate window
        int motionFramesLost = 0; // by gaps in the sequence, same window
        int lastMotionSequence = -1; // -1: none to compare the next one with
        MonotonicClock::Timer motionWindow;
        LinkStatistics linkStatistics;
        bool hasLinkStatistics = false;
        bool carLinked = false;
        QElapsedTimer linkClock; // since the last frame with link quality above 0
    };

    // The telemetry sensor table and the receiver's force-feedback readiness.
    struct SensorState {
        QHash<QString, TelemetryRow> rows;
        QStringList keys; // display and save order
        int staleCount = -1;
        ReceiverFfbState receiverFfb = ReceiverFfbState::Unknown;
        QTimer* saveTimer = nullptr;
        QTimer* watchdogTimer = nullptr;
        QTimer* receiverFfbWaitTimer = nullptr;
    };

    struct FfbState {
        bool enabled = false;
        float strength = 0.35f;
        float centering = 0.5f;
        float nativeCentering = 1.0f;
        bool autoEngage = false;
        float lateral = 0.0f; // smoothed G
        float longitudinal = 0.0f;
        float verticalFast = 0.0f;
        float verticalSlow = 0.0f;
        float lastEmittedLevel = 0.0f;
        float lastSentForce = 0.0f;
        quint32 tickCounter = 0; // never reset
        float motionRate = 0.0f;
        float motionLoss = 0.0f; // percent
        QTimer* timer = nullptr;
    };

    struct LedPushState {
        bool pending = false;
        QMetaObject::Connection replyConnection;
        QTimer* confirmTimer = nullptr;
    };

    struct ButtonDetectionState {
        bool active = false;
        QString device; // "wheelbase", "pedals" or "shifter"
        std::bitset<128> held; // held at the start and not released since
        QTimer* pollTimer = nullptr;
        QTimer* timeoutTimer = nullptr;
    };

    struct ShifterDetectionState {
        int gearIndex = -1; // 0 neutral, 1 reverse, 2 .. 8 gears 1 .. 7
        QTimer* pollTimer = nullptr;
        QTimer* timeoutTimer = nullptr;
    };

    struct ConnectionState {
        bool userDisconnected = false;
        // The same for the car's controllers, by CarRole; cleared when the
        // device opens again.
        std::array<bool, 3> carUserDisconnected {};
        QTimer* reconnectTimer = nullptr; // made on first need
        int reconnectAttemptsLeft = 0;
        // The transmitter's port closed on a lost device; its error text
        // follows. Told by the stop of a running transmission when `lossTold`.
        bool lossErrorPending = false;
        bool lossTold = false;
        bool receiverLossExpected = false; // see expectReceiverLoss()
        bool gpioUart = false; // never set on this platform
        bool shuttingDown = false; // see shutDown()
        bool openingCarDevice = false; // its automatic start waits for the connect's end
        // The helicopter's controllers as last announced lost, by HeliRole.
        std::array<bool, 3> heliLost {};
        // The game controllers as last given out to a remote client.
        QList<InputDeviceInfo> clientDevices;
        bool clientDevicesGiven = false;
    };

    // The highest calibrated lever position that counts as idle.
    static constexpr float kIdleCollective = 0.1f;

    enum class CarRole { WheelBase, Pedals, Shifter };
    enum class HeliRole { Joystick, Throttle, Pedals };

    // Emits `signal` with `values` once this thread's hold of the frame lock
    // ends (at once without one): no receiver runs under the lock.
    template<typename... Args, typename... Values>
    void announce(void (QuorvexController::*signal)(Args...), Values&&... values)
    {
        frameState.later([this, signal, ... v = std::forward<Values>(values)] { (this->*signal)(v...); });
    }
    // A start by the user, or the automatic start's.
    void startTransmission(bool automatic);
    // The stop itself, saying "STOP" unless the tick's thread has; stop()
    // tells a stop the tick decided first.
    void endTransmission();
    // What the user is told of a stop for safety.
    static QString safetyStopText(const QString& reason);

    void pollInputs();
    // Whether `device` is looked for although it is lost: the helicopter's
    // lever and pedals always, its joystick while no transmission runs.
    bool lookedForAgain(const InputDevice* device) const;
    // Notes the lever and pedals as the first frame is to count from: what
    // a start read, not an earlier run's last frame.
    void noteHeliInputsRead();
    // The helicopter's controllers that were lost, or answer again since,
    // through their *ConnectedChanged signals (opening and closing say so
    // themselves).
    void announceHeliLosses();
    // deviceDisconnected of the controllers the tick's thread found gone.
    void announceQuietLosses();
    // The controller the car's pedals are read from: the pedals, else the
    // wheel base; null without either.
    const InputDevice* pedalSource() const;
    bool onFrameThread() const;
    // Ends the frames at once from the tick's thread and leaves the rest of
    // the stop to this object's thread: `reason` is the error to show, a
    // safety stop's reason when `safety`.
    void haltFromFrameThread(const QString& reason, bool safety);
    // Loads the frame state's vehicle type and helicopter configuration from
    // the active profile.
    void refreshFrameProfile();
    void buildCarChannels();
    // What a channel carries when nothing drives it: centred sticks and
    // steering, neutral throttle, collective and motor down, disarmed, 0 for
    // the rest.
    int safeChannelValue(int index) const;
    void resetChannels();
    // Channels a mapping of `before` drove and no current mapping drives go
    // back to their safe value.
    void releaseUnmappedChannels(const ButtonMappings& before);
    // Safety rule of the car: when what a pressed pedal commands changes
    // under the driver's foot, that pedal stops counting until it has been
    // let go for a few frames in a row, so the throttle channel goes to
    // neutral rather than somewhere the driver did not ask for. A pedal
    // counts as pressed from where it starts to move the car. A turn of
    // direction (the reverse setting, a shifter's gear) changes both pedals;
    // a lifted cap only the throttle, and the brake keeps braking.
    enum class PedalHold { Throttle, ThrottleAndBrake };
    void holdPedalsUntilReleased(PedalHold pedals);
    // The direction and cap the throttle channel has now, from the working
    // settings and mappings with the driver's gear, reverse toggle and pit
    // button as they are; or the same in another gear.
    DriveLimits driveLimits() const;
    DriveLimits driveLimits(int gear) const;
    // Whether the throttle drives in reverse with the shifter in `gear`:
    // reverse is enabled and the gear or the reverse toggle selects it.
    bool reverseInGear(int gear) const;
    // Whether the shifter in `gear` holds the throttle back as neutral does
    // (with the per-gear limits on): neutral itself, and reverse while
    // reverse mode is off.
    bool inNeutral(int gear) const;
    // For every write of the working settings or mappings while driving:
    // holds the pedals when the change turned the throttle around or gave it
    // more travel than `before` allowed. A tighter limit applies at once.
    void holdPedalsIfLoosened(const DriveLimits& before);
    // A car transmission in reverse through the shifter's gear.
    bool shifterHoldsReverse() const;
    // The shifter, or what its buttons mean, is about to change: the polls
    // until its buttons have settled compare the drive limits in their gear
    // with those in the gear of now (holdPedalsIfLoosened), so only a change
    // the driver would feel holds a pedal.
    void watchShifterChange();
    // The gear the connected shifter's lever selects.
    int shifterGear() const;
    // The calibrated position of the helicopter's collective lever, 0 .. 1;
    // false without a reading (no throttle, no axis, never moved).
    bool collectiveLever(const HelicopterConfig& cfg, float* position) const;
    // The helicopter's own channels (roll, pitch, collective, rudder, motor,
    // arm; -1 where unused), each with its safe value, in the order the
    // frame writes them.
    static std::array<std::pair<int, int>, 6> heliOwnChannels(const HelicopterConfig& cfg);
    // What writes the channel in the helicopter's frame ("the roll", "a
    // button mapping"); empty when nothing does.
    QString heliChannelWriter(int index) const;
    // The table's verdict for `change` now.
    enum class Verdict { Apply, StopCar, Refuse };
    Verdict changeVerdict(Change change) const;
    // For a setter, in its hold of the frame lock: false when the table
    // refuses `change`; else true, a driving car stopped for `reason` first
    // where the table says so.
    bool admitChange(Change change, const QString& reason = QString());
    // The default end points: the steering goes through the axis response
    // and the channel's own range.
    static bool standardSteering(const AxisSettings& s);
    // The default full left and full right, the centre anywhere: the axis
    // response shapes the steering (a trimmed centre keeps it).
    static bool shapedSteering(const AxisSettings& s);
    // The steering channel the tick sends for a raw wheel position.
    static int steeringChannel(const AxisSettings& s, float raw);
    static std::pair<int, int> steeringSides(const AxisSettings& s);
    static bool sameAxisResponse(const AxisConfig& a, const AxisConfig& b);
    static bool changesDriveResponse(const AxisSettings& a, const AxisSettings& b);
    struct ProfileReload {
        bool autoStart = false;
        bool autoStartChanged = false; // the profile's file is saved afterwards
    };
    // Everything the frames and the start checks use, from the active
    // profile: the working copies and the open devices' records. Run at
    // construction and on every change of the active profile; `listed`, the
    // attached controllers, tells which open one the profile's records name.
    void loadActiveProfile(const QList<InputDeviceInfo>& listed);
    // Everything the frames and the start checks use, from the new active
    // profile, in one hold of the frame lock.
    ProfileReload reloadActiveProfile(const QList<InputDeviceInfo>& listed);
    // Ends the button and the shifter detection, each with its failure: one
    // started for the profile left answers nothing for the new one.
    void endDetectionsForSwitch();
    void sendChannels();
    // Reads the wheel base's input `code` (-1 none) for a function that acts
    // on a press: true on a press since `edge` was last read from the same
    // input. A button assigned while held is no press.
    bool pressedAfresh(int code, ButtonEdge& edge) const;
    // One text command to the transmitter (restarts the last-write clock).
    void writeCommand(const char* command);
    void buildHelicopterChannels();
    // A mapped input code of the helicopter, over joystick, throttle and
    // pedals in this order: its controller, `code` made local to it.
    const InputDevice* heliInputDevice(int& code) const;
    // Released when its controller is away.
    bool heliInputPressed(int code) const;
    // Whether its controller answers: an input that is away has no state a
    // press could be told from.
    bool heliInputAnswers(int code) const;
    // Counts a frame on which a lever or pedals back in flight met their
    // output (`meets`): true, and no longer waiting, once they have for a
    // few frames in a row.
    static bool pickUp(InputPickup& pickup, bool meets);
    // The same for an input `offset` from its output, which also meets it by
    // passing through it: at a foot's pace, or at any pace when it stays
    // past it for a few frames.
    static bool pickUpPassing(InputPickup& pickup, float offset);
    // Makes `config` the one the frames use and, when `modeFollows` and its
    // default rate mode changed, that mode the live one. Answers the rate
    // mode to announce, -1 for none.
    int takeHelicopterConfig(const HelicopterConfig& config, bool modeFollows);
    static float rateScale(const HeliDualRates& rates, int mode);
    // sequence: the frame's 8-bit counter, -1 for frames without one.
    void onCarMotion(float lonG, float latG, float vertG, int sequence);
    // Hands on every line the receiver's console completed.
    void takeReceiverLines();
    void mergeTelemetryRows(const QList<TelemetryRow>& rows);
    void clearLinkStatistics();
    void setCarLinked(bool linked);
    void setReceiverFfbState(ReceiverFfbState state);
    void finishLedPush(bool ok, const QString& message);
    // Into the active profile and its file; then ledSettingsChanged.
    bool storeLedSettings(const LedSettings& settings);
    MotionTelemetrySender::Controls motionControls() const;

    // Why `portName` at `baudRate` cannot be opened for the transmitter (or
    // the receiver) now: a rate the link does not offer, or the port the
    // other one holds. Empty when it can.
    QString portRefusal(bool transmitter, const QString& portName, int baudRate) const;
    void refuse(const QString& why, QString* refusal);

    // Whether `device` is open on the controller listed at `deviceIndex`: a
    // connect to it asks for what is already so, and a reopen would drive
    // the vehicle with a controller read afresh.
    static bool isOpenAs(const InputDevice* device, int deviceIndex, const QList<InputDeviceInfo>& listed);
    InputDevice* carDevice(CarRole role) const;
    static DeviceConfig carRecord(const DeviceConnections& saved, CarRole role);
    // Writes the role's record into the active profile's file.
    void rememberCarRecord(CarRole role, const DeviceConfig& record);
    // Gives the open car device what the saved record of its role says, as
    // opening it does: the record's mapping when it holds one for this
    // product, else what the product gets by itself (its preset, the
    // shifter's default gear buttons). Returns the record that remembers
    // the device so.
    DeviceConfig takeCarRecord(CarRole role, const DeviceConfig& saved);
    // The open car devices take the active profile's records. One a car's
    // profile has no record of (a start on it would not open it, see
    // recordNames) is closed; a closed shifter leaves its default gear
    // buttons for the next opening.
    void takeCarRecords(const QList<InputDeviceInfo>& listed);
    // Whether `record` names the device `info` describes: the device a start
    // on the profile would open, found in `listed` as findDeviceIndex finds
    // it; for a device not listed (lost), the record's id or product.
    static bool recordNames(
        const DeviceConfig& record, const InputDeviceInfo& info, const QList<InputDeviceInfo>& listed);
    // Position of `device` in `listed`; -1 when not there (or null).
    static int listedAt(const QUuid& device, const QList<InputDeviceInfo>& listed);
    // The record a mapping set now goes into (see setWheelBaseAxisMapping);
    // false with the refusal when there is none.
    bool mappingRecord(CarRole role, DeviceConfig* record, QString* refusal);
    bool setCarAxisMapping(CarRole role, const AxisMapping& mapping, const QString& reason, QString* refusal);
    bool initCarInput(CarRole role);
    // Opens entry `deviceIndex` of `listed` in the role.
    bool connectCarDevice(CarRole role, int deviceIndex, const QList<InputDeviceInfo>& listed);
    bool connectCarDevice(CarRole role, const QUuid& device);
    // The opening under the frame lock; `record` gets what the store keeps.
    // A device that cannot be had (`created` null) leaves the role as it is.
    bool openCarDevice(CarRole role, int deviceIndex, const QList<InputDeviceInfo>& listed,
        std::unique_ptr<GameController> created, DeviceConfig* record);
    void announceCarOpenFailure(CarRole role);
    InputDevice* heliDevice(HeliRole role) const;
    bool initHeliInput(HeliRole role);
    bool connectHeliDevice(HeliRole role, int deviceIndex, const QList<InputDeviceInfo>& listed);
    bool connectHeliDevice(HeliRole role, const QUuid& device);
    bool disconnectHeliDevice(HeliRole role);
    // The opening under the frame lock; `config` gets the configuration that
    // remembers it. A device that cannot be had leaves the role as it is.
    bool openHeliDevice(HeliRole role, int deviceIndex, const QList<InputDeviceInfo>& listed,
        std::unique_ptr<GameController> created, HelicopterConfig* config);

    const ControllerTiming timing;

    // Everything the transmit tick reads or writes, reachable only under
    // the frame lock (frameState.lock()): the tick holds it for a whole
    // tick, each entry point of this thread while it reads or changes that
    // state, and the game controllers share it. Slow work of this thread
    // alone (the profile store's disk writes, serial port opens, device
    // listings) runs outside it.
    Guarded<FrameState> frameState;
    FrameClock* frameClock = nullptr; // the tick's thread; null without one
    // Announces from this object's thread the frames the tick's thread sent.
    QTimer* framePublisher = nullptr;
    uint publishedFrameCount = 0;

    // Children, in creation order.
    ProfileManager* m_profileManager = nullptr;
    QString loadedProfileId; // whose settings the working copies hold
    QuorvexSerialPort* transmitterPort = nullptr;
    QuorvexSerialPort* receiverPort = nullptr;
    InputDevice* m_wheelBase = nullptr;
    InputDevice* m_pedals = nullptr;
    InputDevice* m_shifter = nullptr;
    InputDevice* m_heliJoystick = nullptr;
    InputDevice* m_heliThrottle = nullptr;
    InputDevice* m_heliPedals = nullptr;
    CrsfProtocol* crsf = nullptr;
    MotionTelemetrySender* m_motionTelemetrySender = nullptr;
    ElrsParameterManager* m_elrsParameterManager = nullptr;
    ReceiverConfigManager* m_receiverConfigManager = nullptr;
    QTimer* monitorTimer = nullptr;

    IntakeState intake;
    SensorState sensors;
    FfbState ffb;
    LedPushState ledPush;
    ButtonDetectionState buttonDetection;
    ShifterDetectionState shifterDetection;
    ConnectionState connections;
};

} // namespace quorvex

Q_DECLARE_METATYPE(quorvex::ReceiverFfbState)

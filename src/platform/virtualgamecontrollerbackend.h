#pragma once

#include "platform/gamecontrollerbackend.h"

#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class QThread;

namespace quorvex {

// A controller plugged into the virtual backend.
struct VirtualControllerSpec {
    QString instanceName;
    QString productName; // empty: same as the instance name
    QUuid instanceId; // null: derived from the plug order and the name
    QUuid productId; // null: derived from the product name
    QList<JoyAxis> axes {JoyAxis::X, JoyAxis::Y, JoyAxis::Z, JoyAxis::Rx, JoyAxis::Ry, JoyAxis::Rz,
        JoyAxis::Slider0, JoyAxis::Slider1};
    int buttons = 32; // at most 128
    int povs = 1; // at most 4
    bool forceFeedback = false;
    QList<JoyAxis> ffActuators; // axes that force feedback drives
};

// In-process game controllers whose input, failures and force feedback a
// test (or a run without hardware) scripts. Axis values are in device units
// 0 .. 65535 and reach JoyState scaled to the range the program sets.
// Every handle opened on one controller shares its input, failures and log.
class VirtualGameControllerBackend : public GameControllerBackend {
public:
    enum class Call {
        Initialise,
        Enumerate,
        Create,
        Capabilities,
        Objects,
        CooperativeLevel,
        Acquire,
        Poll,
        State,
        CreateEffect,
        SetParameters,
        StartEffect,
    };
    // Decides whether an effect with this binding can be created; the default
    // accepts exactly the bindings that address force-feedback actuators.
    using EffectRule = std::function<JoyResult(JoyEffectType, const JoyEffectDesc&)>;

    struct EffectRecord {
        JoyEffectType type = JoyEffectType::ConstantForce;
        JoyEffectDesc desc;
        bool playing = false;
        bool released = false;
    };

    static constexpr int32_t AxisCentre = 32767;
    static constexpr int MaxLogEntries = 2000;

    VirtualGameControllerBackend();
    ~VirtualGameControllerBackend() override;

    QString name() const override;
    JoyResult initialise() override;
    JoyResult enumerate(QList<JoyInstance>* instances) override;
    JoyResult create(const QUuid& instanceId, std::unique_ptr<GameController>* controller) override;

    // Plugging. Controllers are numbered 0, 1, ... in plug order; an
    // unplugged one keeps its number and its place in the list when replugged.
    int plug(const VirtualControllerSpec& spec);
    void unplug(int device);
    void replug(int device);
    // The controller comes back with other inputs (a wheel switched to
    // another mode, say): the handles opened before find their device gone,
    // a new one sees the new inputs.
    void replug(int device, const QList<JoyAxis>& axes, int buttons, int povs);
    int deviceCount() const;
    VirtualControllerSpec spec(int device) const;
    // A wheel, pedals and a shifter at rest: what a run without hardware sees.
    void plugStandardSet();
    // Each listing then waits this long per controller, as the system's
    // listing waits on giving each probed controller back.
    void setListingWaitMs(int ms);

    // Input.
    void setAxis(int device, JoyAxis axis, int32_t value);
    void setButton(int device, int button, bool pressed);
    void setPov(int device, int pov, uint32_t hundredths);

    // Failures on demand: the next `times` calls return result (times < 0:
    // every call until cleared). Initialise and Enumerate are the backend's
    // own calls and ignore the device.
    void failNext(int device, Call call, JoyResult result, int times = 1);
    void clearFailures(int device);
    // Exclusive acquisition refused, as when another program holds the device.
    void refuseExclusive(int device, bool background, bool foreground);
    void setEffectRule(int device, EffectRule rule);

    // What the program did: cooperative levels, acquisition, auto-centre,
    // reset and every effect call, oldest first, e.g. "coop bg-excl",
    // "acquire=0x80070005", "create constant offsets [0]",
    // "params constant magnitude=-3333 start", "start spring", "release spring".
    QStringList callLog(int device) const;
    void clearCallLog(int device);
    // The thread that polled the controller last since forgetPollers();
    // null when none did.
    QThread* lastPoller(int device) const;
    void forgetPollers();
    QList<EffectRecord> effects(int device) const; // in creation order, released ones included
    bool isAcquired(int device) const; // by any open handle
    uint32_t cooperativeLevel(int device) const; // the last one set, 0 before any
    bool autoCenter(int device) const; // the wheel's own centring (on at plug)
    uint32_t autoCenterGain(int device) const; // its strength, 0 .. joyeffect::Nominal
    // The device's overall force gain (full at plug; a reset makes it full
    // again); setGain() is what another program left it at.
    uint32_t gain(int device) const;
    void setGain(int device, uint32_t gain);
    int openHandles(int device) const;

    struct Model;

private:
    Model* model(int device) const;

    std::vector<std::shared_ptr<Model>> m_models;
    JoyResult m_initialiseFailure = joyresult::Ok;
    int m_initialiseFailures = 0;
    JoyResult m_enumerateFailure = joyresult::Ok;
    int m_enumerateFailures = 0;
    int m_listingWaitMs = 0;
};

} // namespace quorvex

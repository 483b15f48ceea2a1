#pragma once

#include "platform/gamecontrollereffect.h"
#include "platform/joytypes.h"

#include <QList>
#include <QString>

#include <memory>

namespace quorvex {

// One opened game controller. Input flows only while it is acquired;
// changing the cooperative level needs it unacquired. Destroying it releases
// the device.
class GameController {
public:
    virtual ~GameController() = default;

    virtual JoyResult capabilities(JoyCaps* caps) = 0;
    virtual JoyResult instance(JoyInstance* instance) = 0;
    virtual JoyResult objects(QList<JoyObject>* objects) = 0;

    // flags: joycoop; window is the main window's native id (0 for none).
    virtual JoyResult setCooperativeLevel(quintptr window, uint32_t flags) = 0;
    // The range an axis reports in JoyState (default 0 .. 65535).
    virtual JoyResult setAxisRange(uint32_t objectId, int32_t min, int32_t max) = 0;

    virtual JoyResult acquire() = 0;
    virtual JoyResult unacquire() = 0;
    virtual JoyResult poll() = 0;
    virtual JoyResult state(JoyState* state) = 0;

    // The wheel's own centring spring at a strength of 0 (off) .. joyeffect::Nominal.
    virtual JoyResult setAutoCenter(uint32_t gain) = 0;
    // Stops every effect this handle plays and gives the device its full gain back.
    virtual JoyResult resetForceFeedback() = 0;
    virtual JoyResult createEffect(
        JoyEffectType type, const JoyEffectDesc& desc, std::unique_ptr<GameControllerEffect>* effect) = 0;

    // What the operating system said about the last failed call, when the
    // failure came from it; empty otherwise.
    virtual QString systemErrorText() const { return QString(); }
};

} // namespace quorvex

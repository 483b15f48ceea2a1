#pragma once

#include "platform/evdevdecoder.h"
#include "platform/evdevlayout.h"
#include "platform/evdevnode.h"
#include "platform/gamecontroller.h"

#include <array>
#include <bitset>
#include <memory>

namespace quorvex {

// One game controller on an event node. Exclusive access is only a probe:
// we never keep a grab, so other programs go on seeing the wheel. A grab
// another program keeps starves every other reader: it is probed at every
// acquisition, and on a device whose values moved without an event reaching
// us; while it lasts the controller refuses input. Whatever kept events
// from us, the device's own values win over what the events told us.
class EvdevController : public GameController {
public:
    // How often a lost controller looks for its device again, among all
    // nodes by identity.
    static constexpr int64_t RescanIntervalMs = 250;
    // How long a quiet device goes before we compare its values with ours.
    // Only a mismatch leads to a grab probe: giving a grab back waits for
    // the kernel's RCU grace periods, too long for the transmit tick.
    static constexpr int64_t GrabCheckIdleMs = 1000;

    EvdevController(std::shared_ptr<EvdevNode> node, const EvdevCapabilities& caps, const QUuid& instanceId);

    JoyResult capabilities(JoyCaps* caps) override;
    JoyResult instance(JoyInstance* out) override;
    JoyResult objects(QList<JoyObject>* out) override;
    JoyResult setCooperativeLevel(quintptr window, uint32_t flags) override;
    JoyResult setAxisRange(uint32_t objectId, int32_t min, int32_t max) override;
    JoyResult acquire() override;
    JoyResult unacquire() override;
    JoyResult poll() override;
    JoyResult state(JoyState* out) override;
    JoyResult setAutoCenter(uint32_t gain) override;
    JoyResult resetForceFeedback() override;
    JoyResult createEffect(JoyEffectType type, const JoyEffectDesc& desc,
        std::unique_ptr<GameControllerEffect>* effect) override;
    QString systemErrorText() const override;

private:
    JoyResult lost(int negativeErrno);
    JoyResult checkGrab();
    JoyResult drain(bool apply, bool* gotEvents);
    JoyResult readValues(std::array<int32_t, ABS_CNT>* abs, std::bitset<KEY_CNT>* keys);
    JoyResult resync();
    bool reopen();
    bool sameInputs(const EvdevCapabilities& caps);

    std::shared_ptr<EvdevNode> m_node;
    EvdevLayout m_layout;
    EvdevDecoder m_decoder;
    JoyInstance m_instance;
    uint32_t m_coop = joycoop::Background | joycoop::NonExclusive;
    bool m_acquired = false;
    bool m_grabReported = false;
    bool m_reopenTried = false;
    bool m_otherInputsReported = false;
    bool m_twinned = false; // lost while another node could be it: looked for no more
    int64_t m_lastReopenMs = 0;
    int64_t m_quietSinceMs = 0;
    unsigned m_grabsSeen = 0;
    input_event m_events[64];
};

} // namespace quorvex

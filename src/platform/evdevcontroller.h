#pragma once

#include "platform/evdevdecoder.h"
#include "platform/evdevlayout.h"
#include "platform/evdevnode.h"
#include "platform/gamecontroller.h"

#include <memory>

namespace quorvex {

// One game controller on an event node. Exclusive access is only a probe:
// we never keep a grab, so other programs go on seeing the wheel; but a
// grab another program keeps starves every reader, so it is probed at every
// acquisition and after a second without events, and refuses input.
class EvdevController : public GameController {
public:
    // How often a lost controller looks for its device again, at its old
    // node and then among all nodes by identity.
    static constexpr int64_t RescanIntervalMs = 250;
    // How long a quiet device goes before we check it is not grabbed.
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
    void resync();
    bool reopen();

    std::shared_ptr<EvdevNode> m_node;
    EvdevLayout m_layout;
    EvdevDecoder m_decoder;
    JoyInstance m_instance;
    uint32_t m_coop = joycoop::Background | joycoop::NonExclusive;
    bool m_acquired = false;
    bool m_grabReported = false;
    bool m_reopenTried = false;
    int64_t m_lastReopenMs = 0;
    int64_t m_quietSinceMs = 0;
    input_event m_events[64];
};

} // namespace quorvex

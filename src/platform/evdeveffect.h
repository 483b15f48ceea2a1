#pragma once

#include "platform/evdevnode.h"
#include "platform/gamecontrollereffect.h"

#include <memory>

namespace quorvex {

// An effect on an event node. Uploaded to the kernel, or, for a spring on a
// wheel whose driver has none (Logitech's wheels on the kernel driver), played
// as the wheel's auto-centre at the spring's strength.
class EvdevEffect : public GameControllerEffect {
public:
    enum class Kind { Uploaded, AutoCenter };

    EvdevEffect(std::shared_ptr<EvdevNode> node, JoyEffectType type, const JoyEffectDesc& desc, Kind kind,
        int16_t id = -1);
    ~EvdevEffect() override;

    JoyResult setParameters(const JoyEffectDesc& desc, uint32_t flags) override;
    JoyResult start(uint32_t iterations, uint32_t flags) override;
    JoyResult stop() override;

    // Plays the effect again on a reopened node when it played on the old one.
    void restore();
    bool isUploaded() const { return m_kind == Kind::Uploaded; }

    // The auto-centre strength (0 .. 0xFFFF) a spring of this gain plays as.
    static int32_t autoCenterLevel(const JoyEffectDesc& desc);

private:
    bool current() const;
    JoyResult upload();
    JoyResult playAutoCenter();

    std::shared_ptr<EvdevNode> m_node;
    JoyEffectType m_type;
    JoyEffectDesc m_desc;
    Kind m_kind;
    int16_t m_id;
    int m_generation;
    bool m_playing = false;
    uint32_t m_iterations = 1;
    int64_t m_playsUntilMs = 0; // an uploaded effect's end, for a finite one
};

} // namespace quorvex

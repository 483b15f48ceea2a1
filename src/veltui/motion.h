#pragma once

#include <QEasingCurve>
#include <QObject>

namespace velt {

// The process-wide reduced-motion switch. Animated widgets ask enabled()
// when they start an animation (or pass their duration through
// duration()); looping animations do not run while it is false.
class Motion : public QObject {
    Q_OBJECT

public:
    // The first call creates the instance and reads "ui/reduceMotion".
    static Motion* instance();

    // False on a headless platform ("offscreen", "minimal") or when the
    // user reduced motion.
    static bool enabled();
    // ms when enabled(), else 0.
    static int duration(int ms);

    bool reduced() const { return m_reduced; }
    // Stores the choice in "ui/reduceMotion" and emits reducedChanged() when
    // it differs from the current one.
    void setReduced(bool reduced);

    // Lets tests run the animated paths on the offscreen platform.
    static void setHeadlessForTesting(bool headless);

Q_SIGNALS:
    void reducedChanged(bool reduced);

private:
    Motion();

    bool m_reduced = false;
};

// The easing every one-shot movement of the kit shares: a quick start that
// settles softly.
QEasingCurve kitEasingCurve();

} // namespace velt

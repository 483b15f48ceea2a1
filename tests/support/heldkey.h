#pragma once

#include <QObject>
#include <QTimer>

namespace velt::test {

// The keys that press a focused button.
struct PressKey {
    const char* name;
    int key;
    int modifiers;
};
inline constexpr PressKey kPressKeys[] = {{"Return", Qt::Key_Return, Qt::NoModifier},
    {"keypad Enter", Qt::Key_Enter, Qt::KeypadModifier}, {"Space", Qt::Key_Space, Qt::NoModifier}};

// A key held down as X11 without detectable auto-repeat delivers it: the
// press, then, after the repeat delay, a release and a press with one time
// stamp every interval, then the last release. Qt flags as repeats only the
// pairs it happens to read together; `flagged` says which pairs come
// flagged. Each event goes where the keyboard is at that moment (the focus
// widget, else the active window), as the window system's would. A timer
// drives it, so a dialog the key opens and runs modally gets the rest.
class HeldKey : public QObject {
public:
    enum Flagged { NoPair, EveryOtherPair, EveryPair };

    HeldKey(int key, Qt::KeyboardModifiers modifiers, Flagged flagged);

    // Holds the key for `ms` and returns once it is released; false when
    // the release did not come (something blocked the event loop).
    bool hold(int ms = 1500);
    // One press and release, `ms` after the last event of this key.
    bool tap(int ms);

    bool isDown() const { return down; }
    // What a hold delivered: the first press and each pair's press.
    int presses() const { return m_presses; }

private:
    void send(bool press, bool autoRepeat);
    void step();

    const int key;
    const Qt::KeyboardModifiers modifiers;
    const Flagged flagged;
    QTimer timer;
    // The window system's clock: the time stamps of the events.
    quint64 clock = 100000;
    int elapsed = 0;
    int holdMs = 0;
    int pair = 0;
    bool down = false;
    int m_presses = 0;
};

// X11's default repeat delay and interval (25 repeats a second).
inline constexpr int kRepeatDelayMs = 660;
inline constexpr int kRepeatIntervalMs = 40;

} // namespace velt::test

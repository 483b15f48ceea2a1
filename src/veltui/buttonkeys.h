#pragma once

#include <QObject>

class QKeyEvent;

namespace velt {

// The keyboard rules of buttons, in every window and dialog, kept by one
// filter on the application:
// - Return and keypad Enter on a focused button do what Space does: the
//   button goes down while the key is held and clicks once on its release.
//   Switches and check boxes stay on Space, as their state is theirs to
//   toggle.
// - One press is one action, however long the key is held: the repeats of
//   Return, Enter and Space, with or without a modifier, reach no control.
//   X11 sends a held key as release and press pairs with one time stamp
//   and Qt flags only the pairs it happens to read together, so such a
//   press is a repeat whether flagged or not. A text field still takes a
//   held Space.
// - In a dialog no button becomes the default by itself (Qt makes the first
//   auto-default button and each focused one the default): Enter away from
//   a button presses the button the dialog made its default, or nothing.
class ButtonKeys : public QObject {
public:
    // Installs the filter on the application once; later calls do nothing.
    static void install();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    using QObject::QObject;

    bool onKey(QObject* watched, QKeyEvent* key);
    void noteRelease(const QKeyEvent* key);
    bool isRepeat(const QKeyEvent* key) const;

    // The last release of an activation key: a press of the same key with
    // the same time stamp is the window system's repeat.
    int releasedKey = 0;
    quint64 releasedAt = 0;
    // The Space this filter hands a button for Enter.
    const QEvent* forwarded = nullptr;
};

} // namespace velt

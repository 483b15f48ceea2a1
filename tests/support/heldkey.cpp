#include "support/heldkey.h"

#include <QApplication>
#include <QKeyEvent>
#include <QTest>
#include <QWidget>

namespace velt::test {

HeldKey::HeldKey(int key, Qt::KeyboardModifiers modifiers, Flagged flagged)
    : key(key), modifiers(modifiers), flagged(flagged)
{
    timer.setInterval(kRepeatIntervalMs);
    connect(&timer, &QTimer::timeout, this, &HeldKey::step);
}

void HeldKey::send(bool press, bool autoRepeat)
{
    QWidget* target =
        QApplication::focusWidget() ? QApplication::focusWidget() : QApplication::activeWindow();
    if (!target)
        return;
    const QString text = key == Qt::Key_Space ? QStringLiteral(" ") : QStringLiteral("\r");
    QKeyEvent event(press ? QEvent::KeyPress : QEvent::KeyRelease, key, modifiers, text, autoRepeat);
    event.setTimestamp(clock);
    QApplication::sendEvent(target, &event);
}

bool HeldKey::hold(int ms)
{
    holdMs = ms;
    elapsed = 0;
    pair = 0;
    down = true;
    ++m_presses;
    send(true, false);
    timer.start();
    return QTest::qWaitFor([this] { return !down; }, ms + 10000);
}

bool HeldKey::tap(int ms)
{
    QTest::qWait(ms);
    clock += quint64(ms);
    ++m_presses;
    send(true, false);
    clock += 1;
    send(false, false);
    return true;
}

void HeldKey::step()
{
    elapsed += kRepeatIntervalMs;
    clock += kRepeatIntervalMs;
    // Sent from a timer of their own: a dialog the key opens runs modally
    // inside what delivers it, and the repeating timer fires no more while
    // its own call has not returned.
    if (elapsed >= holdMs) {
        timer.stop();
        clock += 1;
        QTimer::singleShot(0, this, [this] {
            down = false;
            send(false, false);
        });
        return;
    }
    if (elapsed < kRepeatDelayMs)
        return;
    // A pair: release and press at one instant.
    const bool repeat = flagged == EveryPair || (flagged == EveryOtherPair && pair % 2 == 1);
    ++pair;
    ++m_presses;
    QTimer::singleShot(0, this, [this, repeat] {
        send(false, repeat);
        send(true, repeat);
    });
}

} // namespace velt::test

// Return and keypad Enter on a focused button of a window act as Space
// does; switches and check boxes keep Enter out; dialogs keep Qt's own
// rules, so Enter clicks one button once.

#include "support/testmain.h"

#include "support/heldkey.h"

#include "veltui/buttonkeys.h"
#include "veltui/listrow.h"
#include "veltui/navbutton.h"
#include "veltui/toggle.h"
#include "veltui/txbutton.h"

#include <QCheckBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>

#include <memory>

namespace {

// Turns a row's kind string into a widget owned by the parent. A kind that none of the comparisons
// match ends up as a QPushButton, so a new kind needs its own branch here, and the strings in the
// data rows must match these exactly.
QAbstractButton* makeButton(const QString& kind, QWidget* parent)
{
    if (kind == QLatin1String("transmit button")) {
        auto* tx = new velt::TxButton(parent);
        tx->setMode(velt::Stop);
        return tx;
    }
    if (kind == QLatin1String("list row"))
        return new velt::ListRow(QStringLiteral("Axis config"), parent);
    if (kind == QLatin1String("sidebar item"))
        return new velt::NavButton(QStringLiteral("Motion"), parent);
    if (kind == QLatin1String("check box"))
        return new QCheckBox(QStringLiteral("Invert"), parent);
    if (kind == QLatin1String("switch"))
        return new velt::Toggle(parent);
    // Three kinds share this path: the plain, checkable and default push buttons differ only in
    // the two flags set from the kind string.
    auto* push = new QPushButton(QStringLiteral("Stop transmission"), parent);
    push->setCheckable(kind == QLatin1String("checkable push button"));
    // Outside a dialog Qt lets a default button take Enter itself.
    push->setDefault(kind == QLatin1String("default push button"));
    return push;
}

// A window (no dialog) holding one button, shown and active, the button
// focused.
struct Window {
    // Order matters: a widget reports hasFocus() only inside the active window, so the window is
    // shown and activated before the button gets the focus. A failed wait ends the run with
    // qFatal, because QVERIFY would merely return from this constructor and let the test go on
    // without focus.
    explicit Window(const QString& kind)
    {
        auto* layout = new QHBoxLayout(&window);
        button = makeButton(kind, &window);
        // Set for each kind alike, so that the focus does not depend on the default policy of the
        // widget class.
        button->setFocusPolicy(Qt::StrongFocus);
        layout->addWidget(button);
        window.show();
        window.activateWindow();
        if (!QTest::qWaitForWindowActive(&window))
            qFatal("test window not active");
        button->setFocus(Qt::TabFocusReason);
    }
    // Owns the button as its child; the pointer below is only a shortcut and must not be deleted.
    QWidget window;
    QAbstractButton* button = nullptr;
};

} // namespace

// Each test builds its own window or dialog; what they share is the key handling installed once at
// the start. The dialog tests run with it active too, which is how they show that it leaves
// dialogs alone.
class TestButtonKeys : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { velt::ButtonKeys::install(); }

    void keysOnAWindowsButtons_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<int>("clicks");
        for (const char* kind : {"push button", "checkable push button", "default push button",
                 "transmit button", "list row", "sidebar item"}) {
            for (const auto& k : velt::test::kPressKeys)
                QTest::addRow("%s, %s", kind, k.name) << kind << k.key << k.modifiers << 1;
        }
        // Space toggles what holds a state; Enter leaves it.
        for (const char* kind : {"check box", "switch"}) {
            // The comparison yields the expected click count: 1 for a Space row, 0 for a row with
            // another key.
            for (const auto& k : velt::test::kPressKeys)
                QTest::addRow("%s, %s", kind, k.name)
                    << kind << k.key << k.modifiers << int(k.key == Qt::Key_Space);
        }
        // Return with Ctrl held is not treated as Space, so the button stays unclicked.
        QTest::newRow("push button, Ctrl+Return")
            << "push button" << int(Qt::Key_Return) << int(Qt::ControlModifier) << 0;
    }

    void keysOnAWindowsButtons()
    {
        QFETCH(QString, kind);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(int, clicks);
        Window w(kind);
        QVERIFY(w.button->hasFocus());
        // Read before the key is sent, since the final check compares against the state the button
        // started in.
        const bool checked = w.button->isChecked();
        QSignalSpy clicked(w.button, &QAbstractButton::clicked);
        QTest::keyClick(w.button, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(clicked.count(), clicks);
        // The state flips only if the button is checkable and a click was expected. A checkable
        // push button starts unchecked, so Return (clicks 1) must leave it checked; a check box
        // given Return (clicks 0) must stay unchecked.
        QCOMPARE(w.button->isChecked(), w.button->isCheckable() && clicks ? !checked : checked);
    }

    // Enter holds the button down as Space does and clicks once, on the
    // release: a held key's repeats neither stop and start again nor reach
    // a dialog the click opens; the focus leaving first lets go unclicked.
    void heldEnterClicksOnRelease_data()
    {
        QTest::addColumn<bool>("focusLeaves");
        QTest::addColumn<int>("clicks");
        QTest::newRow("released") << false << 1;
        QTest::newRow("focus left first") << true << 0;
    }

    void heldEnterClicksOnRelease()
    {
        QFETCH(bool, focusLeaves);
        QFETCH(int, clicks);
        Window w(QStringLiteral("transmit button"));
        QSignalSpy clicked(w.button, &QAbstractButton::clicked);
        QTest::keyPress(w.button, Qt::Key_Return);
        // QTest::keyPress sends a first press, so the repeats are built by hand with the
        // auto-repeat flag set to true. None of the three may click or let the button up.
        for (int i = 0; i < 3; ++i) {
            QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"), true);
            QApplication::sendEvent(w.button, &repeat);
        }
        QVERIFY(w.button->isDown());
        QCOMPARE(clicked.count(), 0);
        if (focusLeaves)
            w.button->clearFocus();
        // Sent straight to the button even when it has lost the focus, so the second row proves
        // that a late release does not click.
        QTest::keyRelease(w.button, Qt::Key_Return);
        QVERIFY(!w.button->isDown());
        QCOMPARE(clicked.count(), clicks);
    }

    // A key held with Shift or Ctrl, as X11 delivers it (release and press
    // pairs, every other one flagged): Qt's buttons take Space so, and a
    // dialog's default button Return, yet a hold is one action.
    void heldWithAModifierActsOnce_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::newRow("push button, Shift+Space")
            << "push button" << int(Qt::Key_Space) << int(Qt::ShiftModifier);
        QTest::newRow("transmit button, Ctrl+Space")
            << "transmit button" << int(Qt::Key_Space) << int(Qt::ControlModifier);
        QTest::newRow("check box, Shift+Space")
            << "check box" << int(Qt::Key_Space) << int(Qt::ShiftModifier);
        // "dialog" is no kind of makeButton; the test looks for it first and builds a QDialog
        // instead of a Window.
        QTest::newRow("dialog's default button, Shift+Return")
            << "dialog" << int(Qt::Key_Return) << int(Qt::ShiftModifier);
    }

    void heldWithAModifierActsOnce()
    {
        QFETCH(QString, kind);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        // Filled only for the rows without a dialog; in those rows the QDialog below is never
        // shown.
        std::unique_ptr<Window> w;
        QDialog dialog;
        QAbstractButton* button = nullptr;
        if (kind == QLatin1String("dialog")) {
            auto* layout = new QHBoxLayout(&dialog);
            auto* ok = new QPushButton(QStringLiteral("OK"), &dialog);
            ok->setDefault(true);
            layout->addWidget(ok);
            dialog.show();
            dialog.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&dialog));
            ok->setFocus(Qt::TabFocusReason);
            button = ok;
        } else {
            w = std::make_unique<Window>(kind);
            button = w->button;
        }
        QVERIFY(button->hasFocus());
        QSignalSpy clicked(button, &QAbstractButton::clicked);
        velt::test::HeldKey held(key, Qt::KeyboardModifiers(modifiers), velt::test::HeldKey::EveryOtherPair);
        QVERIFY(held.hold());
        // Makes the count below meaningful: had only one press arrived, a single click would say
        // nothing about repeats.
        QVERIFY(held.presses() >= 15);
        QCOMPARE(clicked.count(), 1);
    }

    // In a dialog Enter is Qt's: the focused button, or else the default
    // one, clicked once.
    void dialogsKeepTheirDefault_data()
    {
        QTest::addColumn<QString>("focused");
        QTest::addColumn<int>("okClicks");
        QTest::addColumn<int>("otherClicks");
        QTest::newRow("on the default button") << "ok" << 1 << 0;
        QTest::newRow("on another button") << "other" << 0 << 1;
        QTest::newRow("in a field") << "field" << 1 << 0;
    }

    void dialogsKeepTheirDefault()
    {
        QFETCH(QString, focused);
        QFETCH(int, okClicks);
        QFETCH(int, otherClicks);
        QDialog dialog;
        auto* layout = new QHBoxLayout(&dialog);
        auto* field = new QLineEdit(&dialog);
        auto* other = new QPushButton(QStringLiteral("Test"), &dialog);
        auto* ok = new QPushButton(QStringLiteral("OK"), &dialog);
        ok->setDefault(true);
        // The casts give the list one element type, as the three pointers differ.
        for (QWidget* w :
            {static_cast<QWidget*>(field), static_cast<QWidget*>(other), static_cast<QWidget*>(ok)})
            layout->addWidget(w);
        dialog.show();
        dialog.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        QWidget* target = focused == QLatin1String("ok") ? static_cast<QWidget*>(ok)
            : focused == QLatin1String("other")          ? static_cast<QWidget*>(other)
                                                         : static_cast<QWidget*>(field);
        target->setFocus(Qt::TabFocusReason);
        // Both buttons are watched, so an Enter that clicked the focused button and the default
        // one as well would fail.
        QSignalSpy okSpy(ok, &QPushButton::clicked);
        QSignalSpy otherSpy(other, &QPushButton::clicked);
        // Push buttons in a dialog are auto-default, so the focused "other" button takes Return in
        // place of OK. From the line edit the key passes on to the dialog, which clicks OK: counts
        // 1 and 0.
        QTest::keyClick(target, Qt::Key_Return);
        QCOMPARE(okSpy.count(), okClicks);
        QCOMPARE(otherSpy.count(), otherClicks);
    }
};

VELT_TEST_MAIN(TestButtonKeys)
#include "tst_buttonkeys.moc"

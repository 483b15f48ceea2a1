// The kit's message box and prompt: the program's dialog chrome and themed
// buttons, and the answers its callers rely on.

#include "support/testmain.h"

#include "platform/windowtranslucency.h"
#include "veltui/messagebox.h"
#include "veltui/theme.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QTimer>

#include <functional>

using quorvex::WindowTranslucency;
using velt::MessageBox;

namespace {

using Buttons = QDialogButtonBox::StandardButtons;

// Runs act on the box once it is open in its own event loop.
void whenOpen(std::function<void(MessageBox&)> act)
{
    // The zero timer fires only when an event loop runs, so a test calls this before the blocking
    // exec() or getText(), and act then runs inside the box's own loop. If the active modal widget
    // is not a MessageBox, act is skipped without a message.
    QTimer::singleShot(0, qApp, [act = std::move(act)] {
        if (auto* box = qobject_cast<MessageBox*>(QApplication::activeModalWidget()))
            act(*box);
    });
}

void press(QWidget* target, Qt::Key key)
{
    QTest::keyClick(target, key);
}

} // namespace

// Tests that block in exec() or getText() queue their checks with whenOpen() first. A QVERIFY that
// fails inside such a lambda returns from the lambda alone, and the enclosing test goes on from
// there once the box closes.
class TestMessageBox : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // Stored before applyTheme() and before the first box is built, so both find the setting
        // already in place.
        QSettings().setValue(QStringLiteral("ui/reduceMotion"), true);
        velt::applyTheme(*qApp);
    }

    // Runs before each data row, so a row starts as if a compositor were present. Tests with a
    // translucent column replace the value themselves, and cleanup() clears it even after a failed
    // row, so that it cannot leak into the next one.
    void init() { WindowTranslucency::setOverrideForTesting(true); }
    void cleanup() { WindowTranslucency::setOverrideForTesting(std::nullopt); }

    // Frameless with the header and the round close button; buttons without
    // icons, the accepting one primary and last, all in the footer below
    // the text.
    void wearsTheDialogChrome_data()
    {
        QTest::addColumn<int>("icon");
        QTest::addColumn<Buttons>("buttons");
        QTest::addColumn<bool>("prompt");
        // Text of the one button that must be both marked primary and placed rightmost.
        QTest::addColumn<QString>("primary");
        QTest::newRow("warning") << int(MessageBox::Warning) << Buttons(QDialogButtonBox::Ok) << false
                                 << "OK";
        QTest::newRow("question") << int(MessageBox::Question)
                                  << Buttons(QDialogButtonBox::Yes | QDialogButtonBox::No) << false << "Yes";
        QTest::newRow("ok or cancel")
            << int(MessageBox::Information) << Buttons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel)
            << false << "OK";
        // Here the icon and buttons columns go unused, because getText() takes neither. Only
        // prompt and primary steer this row.
        QTest::newRow("prompt") << int(MessageBox::NoIcon)
                                << Buttons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel) << true << "OK";
    }

    void wearsTheDialogChrome()
    {
        QFETCH(int, icon);
        QFETCH(Buttons, buttons);
        QFETCH(bool, prompt);
        QFETCH(QString, primary);

        QWidget window;
        window.resize(800, 600);
        window.show();
        // Shows that the lambda ran at all, since its checks would otherwise be skipped in
        // silence. After the call it is only tested for null: the box built in the else branch is
        // already destroyed by then, so it must not be dereferenced.
        MessageBox* shown = nullptr;
        whenOpen([&shown, primary](MessageBox& box) {
            shown = &box;
            // The button positions compared below mean something only once the box has been laid
            // out and shown.
            QVERIFY(QTest::qWaitForWindowExposed(&box));
            QVERIFY(box.windowFlags() & Qt::FramelessWindowHint);
            QVERIFY(box.property("veltDialog").toBool());
            auto* header = box.findChild<QWidget*>(QStringLiteral("veltDialogHeader"));
            QVERIFY(header);
            QVERIFY(header->findChild<QPushButton*>(QStringLiteral("veltDialogClose")));
            // Searching without a name takes the first label found, so another label in the header
            // could be picked up in place of the title.
            QCOMPARE(header->findChild<QLabel*>()->text(), QStringLiteral("Joystick Required"));

            auto* footer = box.findChild<QWidget*>(QStringLiteral("veltDialogFooter"));
            QVERIFY(footer);
            // Ends up as the button with the largest x(), whatever order buttons() returns. x() is
            // relative to the parent widget, so the comparison holds as long as the buttons share
            // one parent.
            QAbstractButton* last = nullptr;
            for (QAbstractButton* button : box.buttons()) {
                QVERIFY2(button->icon().isNull(), qPrintable(button->text()));
                QVERIFY(footer->isAncestorOf(button));
                // Checks both directions: in the question row Yes must be primary and No must not.
                // A button without the property reads as false.
                QCOMPARE(button->property("primary").toBool(), button->text() == primary);
                if (!last || button->x() > last->x())
                    last = button;
            }
            QCOMPARE(last->text(), primary);
            // Ends the nested event loop. Without it, exec() or getText() below would not return.
            box.reject();
        });
        if (prompt) {
            MessageBox::getText(&window, QStringLiteral("Joystick Required"), QStringLiteral("Profile name:"),
                QStringLiteral("New Profile"));
        } else {
            MessageBox box(MessageBox::Icon(icon), QStringLiteral("Joystick Required"),
                QStringLiteral("Please connect a joystick before mapping and calibrating inputs."), buttons,
                &window);
            box.exec();
        }
        QVERIFY(shown);
    }

    // Escape and the close button take the way out a QMessageBox would;
    // Enter the default button.
    void answers_data()
    {
        QTest::addColumn<Buttons>("buttons");
        // A key of 0 stands for no key press: answers() then clicks the header's close button.
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("expected");
        const Buttons yesNo = QDialogButtonBox::Yes | QDialogButtonBox::No;
        const Buttons okCancel = QDialogButtonBox::Ok | QDialogButtonBox::Cancel;
        // With OK as the only button, Escape has no rejecting one to choose and must still answer
        // OK.
        QTest::newRow("ok, escape") << Buttons(QDialogButtonBox::Ok) << int(Qt::Key_Escape)
                                    << int(QDialogButtonBox::Ok);
        QTest::newRow("yes no, escape") << yesNo << int(Qt::Key_Escape) << int(QDialogButtonBox::No);
        QTest::newRow("yes no, close") << yesNo << 0 << int(QDialogButtonBox::No);
        QTest::newRow("yes no, enter") << yesNo << int(Qt::Key_Return) << int(QDialogButtonBox::Yes);
        QTest::newRow("ok cancel, escape")
            << okCancel << int(Qt::Key_Escape) << int(QDialogButtonBox::Cancel);
        QTest::newRow("ok cancel, enter") << okCancel << int(Qt::Key_Return) << int(QDialogButtonBox::Ok);
    }

    void answers()
    {
        QFETCH(Buttons, buttons);
        QFETCH(int, key);
        QFETCH(int, expected);
        whenOpen([key](MessageBox& box) {
            // The key goes to the box itself and not to a button, so Enter has to find the default
            // button through the box's own key handling.
            if (key)
                press(&box, Qt::Key(key));
            else
                box.findChild<QPushButton*>(QStringLiteral("veltDialogClose"))->click();
        });
        MessageBox box(
            MessageBox::Question, QStringLiteral("Delete Profile"), QStringLiteral("Sure?"), buttons);
        // The result is the StandardButton value, not QDialog's Accepted or Rejected: OK gives
        // 0x400, where Accepted would be 1.
        QCOMPARE(box.exec(), expected);
        // clickedButton() must name the answering button even when Escape or the close button was
        // used and nobody clicked that button directly.
        QCOMPARE(box.standardButton(box.clickedButton()), QDialogButtonBox::StandardButton(expected));
    }

    // Buttons added by text: the accepting one primary and last, whatever
    // the order they came in; a click tells which one.
    void buttonsByText()
    {
        // No buttons are passed here, and the exact list compared below shows that the box adds
        // none by itself.
        MessageBox box(
            MessageBox::Question, QStringLiteral("Switch to dark mode"), QStringLiteral("Restart?"));
        QPushButton* now = box.addButton(QStringLiteral("Restart now"), QDialogButtonBox::AcceptRole);
        QPushButton* later = box.addButton(QStringLiteral("Next time"), QDialogButtonBox::ActionRole);
        QPushButton* cancel = box.addButton(QDialogButtonBox::Cancel);
        // The list does not follow the order of adding: now, later, cancel went in, and cancel,
        // later, now come out, with the accepting button at the end.
        QCOMPARE(box.buttons(), (QList<QAbstractButton*> {cancel, later, now}));
        QVERIFY(now->property("primary").toBool());
        QVERIFY(!later->property("primary").toBool() && !cancel->property("primary").toBool());
        // QDialogButtonBox emits neither accepted nor rejected for an ActionRole button, so the
        // box itself has to close on this click for exec() to return.
        whenOpen([later](MessageBox&) { later->click(); });
        // A button added by text has no standard value, so exec() gives NoButton, which is 0.
        // Callers with such buttons must compare clickedButton() instead.
        QCOMPARE(box.exec(), int(QDialogButtonBox::NoButton));
        QCOMPARE(box.clickedButton(), later);
    }

    // The prompt hands back what was typed after OK (or Enter), nothing
    // after Cancel.
    void prompt()
    {
        // Starts false so that the check after the first call proves getText() set it. It is then
        // true going into the second call, so the last check proves that Cancel clears it.
        bool ok = false;
        whenOpen([](MessageBox& box) {
            QVERIFY(box.isPrompt());
            QCOMPARE(box.text(), QStringLiteral("Profile name:"));
            auto* edit = box.findChild<QLineEdit*>();
            QCOMPARE(edit->text(), QStringLiteral("New Profile"));
            edit->setText(QStringLiteral("Buggy"));
            press(edit, Qt::Key_Return);
        });
        QCOMPARE(MessageBox::getText(nullptr, QStringLiteral("New Profile"), QStringLiteral("Profile name:"),
                     QStringLiteral("New Profile"), &ok),
            QStringLiteral("Buggy"));
        QVERIFY(ok);

        whenOpen([](MessageBox& box) {
            // Text is typed before cancelling, so the null result shows that the edit was
            // discarded and not that the field was empty.
            box.findChild<QLineEdit*>()->setText(QStringLiteral("Buggy"));
            box.button(QDialogButtonBox::Cancel)->click();
        });
        const QString cancelled = MessageBox::getText(
            nullptr, QStringLiteral("New Profile"), QStringLiteral("Profile name:"), QString(), &ok);
        // isNull() is stricter than isEmpty(): a cancelled prompt must return a null string, not
        // just one without characters.
        QVERIFY(cancelled.isNull());
        QVERIFY(!ok);
    }

    // A box far shorter than the screen shows its whole text at once: no
    // scroll bar beside it, whether the text is one line, wraps, or is rich
    // text with paragraphs; on a screen too short for it the body scrolls.
    void wholeTextWithoutScrolling_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("format");
        QTest::addColumn<bool>("translucent");
        const QString one = QStringLiteral("View real-time input values from your connected devices.");
        const QString wraps = QStringLiteral(
            "The transmitter did not answer within two seconds. Check that it is plugged in and "
            "switched on, that no other program holds its port, and that this user may open serial "
            "devices; then press Connect again.");
        const QString rich = QStringLiteral(
            "<b>Input Monitor</b><br><br>View real-time input values from your connected devices:<br><br>"
            "<b>Steering:</b> The wheel's position in degrees, from -180\u00b0 (full left) to +180\u00b0 "
            "(full right).<br><br><b>Throttle, Brake, Clutch:</b> How far each pedal is pressed, from 0% "
            "to 100%.<br><br><b>Gear:</b> Shows current gear (N=Neutral, R=Reverse, 1-7=Gear).");
        // Each of the three texts runs with and without a compositor, which makes six rows.
        for (const bool translucent : {true, false}) {
            const char* chrome = translucent ? "compositor" : "no compositor";
            QTest::addRow("one line, %s", chrome) << one << int(Qt::AutoText) << translucent;
            QTest::addRow("wrapping, %s", chrome) << wraps << int(Qt::PlainText) << translucent;
            QTest::addRow("rich, %s", chrome) << rich << int(Qt::RichText) << translucent;
        }
    }

    void wholeTextWithoutScrolling()
    {
        QFETCH(QString, text);
        QFETCH(int, format);
        QFETCH(bool, translucent);
        // Replaces the value from init() before the box is constructed, so the box sees the row's
        // setting from its start.
        WindowTranslucency::setOverrideForTesting(translucent);
        // Built with an empty text and filled afterwards, so the box has to fit a text and format
        // that arrive after construction.
        MessageBox box(MessageBox::Information, QStringLiteral("About"), QString(), QDialogButtonBox::Ok);
        box.setTextFormat(Qt::TextFormat(format));
        box.setText(text);
        box.show();
        auto* scroll = box.findChild<QScrollArea*>(QStringLiteral("veltDialogScroll"));
        QVERIFY(scroll);
        const auto* label = box.findChild<QLabel*>(QStringLiteral("veltBoxText"));
        // Checked before any event is handled (the first frame is painted
        // as the box stands now) and once it has settled.
        for (const bool settled : {false, true}) {
            // The first pass runs straight after show() with no events handled. The second waits
            // for exposure and 50 ms more, so that late layout changes are caught too.
            if (settled) {
                QVERIFY(QTest::qWaitForWindowExposed(&box));
                QTest::qWait(50);
            }
            QVERIFY2(!scroll->verticalScrollBar()->isVisible(),
                qPrintable(QStringLiteral("%1: box %2x%3 scrolls %4 px")
                               .arg(settled ? "settled" : "first frame")
                               .arg(box.width())
                               .arg(box.height())
                               .arg(scroll->verticalScrollBar()->maximum())));
            // The label's rectangle in viewport coordinates. If the viewport contains it, no part
            // of the label is cut off or scrolled out of sight.
            const QRect shown = label->rect().translated(label->mapTo(scroll->viewport(), QPoint()));
            QVERIFY(scroll->viewport()->rect().contains(shown));
            // A label can lie fully in view and still be squeezed, so its height is also compared
            // with what its text needs at the present width.
            QVERIFY(label->height() >= label->heightForWidth(label->width()));
        }
    }

    // Under the buttons the card goes on to its edge: no strip of another
    // colour (the plain input dialog showed a grey one), with or without a
    // compositor.
    void nothingButTheCardUnderTheButtons_data()
    {
        QTest::addColumn<bool>("translucent");
        QTest::newRow("compositor") << true;
        QTest::newRow("no compositor") << false;
    }

    void nothingButTheCardUnderTheButtons()
    {
        QFETCH(bool, translucent);
        WindowTranslucency::setOverrideForTesting(translucent);
        QImage shot;
        QRect below;
        whenOpen([&](MessageBox& box) {
            QVERIFY(QTest::qWaitForWindowExposed(&box));
            QTest::qWait(50);
            // The picture and the rectangle are taken while the box is open and kept outside the
            // lambda, because the pixels are checked after getText() has returned.
            shot = box.grab().toImage();
            const QAbstractButton* ok = box.button(QDialogButtonBox::Ok);
            // A point just under the button's lower left corner, in the box's coordinates, which
            // are also those of the grabbed image.
            const QPoint at = ok->mapTo(&box, QPoint(0, ok->height()));
            // The card's bottom edge: inside the shadow margin, or the
            // window's own 1 px border.
            const int cardBottom = translucent ? box.height() - 44 : box.height() - 1;
            const int inset = translucent ? 28 + 22 : 1 + 22; // clear of the rounded corners
            // QRect built from two points includes both, hence the extra 1 on the right. With a
            // compositor, a box 500 wide and 300 high gives x from 50 to 449 and a last row of
            // 254; without one, 23 to 476 and 297.
            below = QRect(QPoint(inset, at.y() + 2), QPoint(box.width() - 1 - inset, cardBottom - 2));
            box.reject();
        });
        MessageBox::getText(nullptr, QStringLiteral("New Profile"), QStringLiteral("Profile name:"));
        QVERIFY(!shot.isNull());
        // Guards the loops below: an empty rectangle would run them zero times and pass without
        // looking at a pixel.
        QVERIFY(below.height() >= 8);
        const qreal dpr = shot.devicePixelRatio();
        for (int y = below.top(); y <= below.bottom(); ++y) {
            for (int x = below.left(); x <= below.right(); ++x) {
                // The rectangle is in logical pixels and the image in device pixels: at a ratio of
                // 2, y 100 reads image row 200.
                const QColor seen = shot.pixelColor(int(x * dpr), int(y * dpr));
                // The comparison is exact, so even a slightly different shade fails.
                QVERIFY2(seen == velt::tokens::surface,
                    qPrintable(QStringLiteral("%1 at %2,%3").arg(seen.name()).arg(x).arg(y)));
            }
        }
    }
};

// The .moc include that follows is needed because the Q_OBJECT class is declared in this source
// file and not in a header.
VELT_TEST_MAIN(TestMessageBox)
#include "tst_messagebox.moc"

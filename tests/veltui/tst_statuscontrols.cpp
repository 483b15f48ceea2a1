/*
 * Checks status widgets against exact sizes, painted pixels and animation states. Expected widths
 * are built from font metrics at run time, so they do not depend on which font the machine
 * supplies. Animated paths are made repeatable by fetching the widget's own QVariantAnimation,
 * pausing it, setting its time by hand and reading the result before events run again. Motion is a
 * shared static switch that has to be set before the widget is shown, since showing is what starts
 * an animation.
 */
#include "support/testmain.h"
#include "support/widgetprobes.h"

#include "veltui/components.h"
#include "veltui/motion.h"
#include "veltui/theme.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPointer>
#include <QSignalSpy>
#include <QTimer>
#include <QVariantAnimation>

using velt::BusyButton;
using velt::Dot;
using velt::Motion;
using velt::Pill;
using velt::Spinner;
using velt::Toast;
using velt::Tone;

using velt::test::animationOf;
using velt::test::animationRunning;
using velt::test::paintedAlone;

namespace {

// Measures in whole pixels, with the font the widget is expected to use; a different size or
// weight here would shift the expected widths.
int advance(const QFont& font, const QString& text)
{
    return QFontMetrics(font).horizontalAdvance(text);
}

// Counts the layout requests a parent receives.
class LayoutRequests : public QObject {
public:
    // Tests set this back to 0 between steps, so that each change is counted by itself.
    int count = 0;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::LayoutRequest)
            ++count;
        // Returning false passes the event on, so the host's layout still runs and the pills
        // really get their new sizes.
        return false;
    }
};

// Looks at direct children only, hidden ones included. A toast parented to a nested widget would
// be missed, which is how the tests prove that it belongs to the window itself.
QList<Toast*> toastsOf(QWidget* window)
{
    QList<Toast*> toasts;
    for (QObject* child : window->children()) {
        if (auto* toast = dynamic_cast<Toast*>(child))
            toasts.append(toast);
    }
    return toasts;
}

// The busy button puts these blanks before its busy text to make room for the spinner.
const QString kSixSpaces = QStringLiteral("      ");

} // namespace

// Pills, dots, the spinner, the busy button and the toast. Motion is off on
// the offscreen platform; tests of the animated paths switch it on.
class TestStatusControls : public QObject {
    Q_OBJECT

    void setMotion(bool on) { Motion::setHeadlessForTesting(!on); }

private Q_SLOTS:
    // Runs after each data row as well, so a row that switched motion on cannot affect the next.
    void cleanup() { setMotion(false); }

    void pillSizeHint_data()
    {
        QTest::addColumn<int>("variant");
        QTest::addColumn<int>("height");
        QTest::addColumn<bool>("dot");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("value");
        // All of the width except the text itself; the test adds the measured text. A normal text
        // pill with a dot has 22 + 13 = 35 here.
        QTest::addColumn<int>("fixedPart");
        // Only the height of this size is used; the width stays 0 because it depends on the font.
        QTest::addColumn<QSize>("expectedHeight");
        // Text pills: padding (18 small, 22 normal) plus 13 for the dot.
        QTest::newRow("text, dot") << 0 << 28 << true << "Connected"
                                   << "" << 22 + 13 << QSize(0, 28);
        QTest::newRow("text, no dot") << 0 << 28 << false << "Connected"
                                      << "" << 22 << QSize(0, 28);
        QTest::newRow("text, 24 high") << 0 << 24 << true << "3DOF"
                                       << "" << 18 + 13 << QSize(0, 24);
        QTest::newRow("text, 22 high, no dot") << 0 << 22 << false << "12"
                                               << "" << 18 << QSize(0, 22);
        // Empty text still keeps the padding and the room for the dot, so the pill is 35 px wide.
        QTest::newRow("text, empty") << 0 << 28 << true << ""
                                     << "" << 22 + 13 << QSize(0, 28);
        // Label/value pills: 14 right, 29 (dot) or 14 left, 6 between.
        QTest::newRow("label/value, dot") << 1 << 34 << true << "Transmitter"
                                          << "COM3" << 29 + 14 + 6 << QSize(0, 34);
        QTest::newRow("label/value, no dot") << 1 << 34 << false << "Profile"
                                             << "Street" << 14 + 14 + 6 << QSize(0, 34);
        // Without a value the 6 px gap goes as well: 29 + 14 = 43 instead of 49.
        QTest::newRow("label/value, empty value") << 1 << 34 << true << "Web"
                                                  << "" << 29 + 14 << QSize(0, 34);
        QTest::newRow("label/value, empty value, no dot") << 1 << 34 << false << "Web"
                                                          << "" << 14 + 14 << QSize(0, 34);
    }

    void pillSizeHint()
    {
        QFETCH(int, variant);
        QFETCH(int, height);
        QFETCH(bool, dot);
        QFETCH(QString, text);
        QFETCH(QString, value);
        QFETCH(int, fixedPart);
        QFETCH(QSize, expectedHeight);
        Pill pill(nullptr, variant);
        // The default height is checked before setHeight replaces it.
        QCOMPARE(pill.sizeHint().height(), variant == 1 ? 34 : 28);
        pill.setHeight(height);
        pill.setDot(dot);
        int textWidth = 0;
        if (variant == 1) {
            pill.setLabelValue(text, value);
            // Label and value differ in weight, so they are measured separately; an empty value
            // adds nothing.
            textWidth = advance(velt::font(13, 400), text)
                + (value.isEmpty() ? 0 : advance(velt::font(13, 500), value));
        } else {
            pill.setText(text);
            // The font steps down at a height of 24: the 22 and 24 px rows measure with size 12,
            // the 28 px rows with 12.5.
            textWidth = advance(velt::font(height <= 24 ? 12 : 12.5, 500), text);
        }
        QCOMPARE(pill.sizeHint(), QSize(fixedPart + textWidth, expectedHeight.height()));
        QCOMPARE(pill.minimumSizeHint(), pill.sizeHint());
        // With a fixed policy and the size hint above, a layout can neither stretch nor squeeze
        // the pill.
        QCOMPARE(pill.sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
        QCOMPARE(pill.sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
    }

    void pillOtherVariantsAreTextPills()
    {
        // A variant that does not exist falls back to 0. The checks after it pin the defaults of a
        // new pill: neutral, with a dot, not pulsing, and a period of 900 ms.
        Pill pill(nullptr, 5);
        QCOMPARE(pill.variant(), 0);
        QCOMPARE(pill.sizeHint().height(), 28);
        QCOMPARE(pill.tone(), velt::Neutral);
        QVERIFY(pill.hasDot());
        QVERIFY(!pill.hasPulse());
        QCOMPARE(pill.pulseDuration(), 900);
    }

    void pillRelayoutsOnlyOnChange()
    {
        QWidget host;
        auto* layout = new QHBoxLayout(&host);
        auto* text = new Pill(&host, 0);
        auto* pair = new Pill(&host, 1);
        layout->addWidget(text);
        layout->addWidget(pair);
        text->setText(QStringLiteral("Ready"));
        pair->setLabelValue(QStringLiteral("Port"), QStringLiteral("COM3"));
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        // Building and showing the host posts layout requests of its own; they are drained before
        // the filter goes in, or they would be counted.
        QCoreApplication::processEvents();

        // Declared after the host and so destroyed before it; Qt drops a destroyed filter by
        // itself.
        LayoutRequests requests;
        host.installEventFilter(&requests);
        // Setting the same texts again must not cost the parent a new layout.
        text->setText(QStringLiteral("Ready"));
        pair->setLabelValue(QStringLiteral("Port"), QStringLiteral("COM3"));
        QCoreApplication::processEvents();
        QCOMPARE(requests.count, 0);

        text->setText(QStringLiteral("Transmitting"));
        QCoreApplication::processEvents();
        QVERIFY(requests.count > 0);
        // By now the layout has handled the request and given the pill its new width.
        QCOMPARE(text->width(), text->sizeHint().width());
        requests.count = 0;
        pair->setLabelValue(QStringLiteral("Port"), QStringLiteral("COM12"));
        QCoreApplication::processEvents();
        QVERIFY(requests.count > 0);
    }

    // The text pill paints the tone's soft fill, its dot and text in the
    // tone's text colour; unknown tones paint as neutral.
    void pillColours_data()
    {
        QTest::addColumn<int>("tone");
        QTest::addColumn<QColor>("fill");
        QTest::addColumn<QColor>("ink");
        QTest::newRow("success") << int(velt::Success) << velt::tokens::successSoft
                                 << velt::tokens::successInk;
        QTest::newRow("danger") << int(velt::Danger) << velt::tokens::dangerSoft << velt::tokens::dangerInk;
        // A tone value of 7 must be accepted and painted in the neutral colours.
        QTest::newRow("out of range") << 7 << velt::tokens::neutralSoft << velt::tokens::ink2;
    }

    void pillColours()
    {
        QFETCH(int, tone);
        QFETCH(QColor, fill);
        QFETCH(QColor, ink);
        Pill pill(nullptr, 0);
        pill.setTone(Tone(tone));
        pill.setText(QStringLiteral("W"));
        // The pill is neither shown nor in a layout, so it has to be given its size by hand.
        pill.resize(pill.sizeHint());
        const QImage image = pill.grab().toImage();
        // Widget and image coordinates agree only at a device pixel ratio of 1. The colours are
        // compared exactly, so the sampled points must stay clear of antialiased edges if the
        // pill's geometry changes.
        const int cy = image.height() / 2;
        // Dot centred at x 14, radius 3; the fill right of the text.
        QCOMPARE(image.pixelColor(14, cy), ink);
        QCOMPARE(image.pixelColor(image.width() - 12, 4), fill);
    }

    void pillClicks_data()
    {
        QTest::addColumn<bool>("clickable");
        QTest::addColumn<int>("button");
        QTest::addColumn<QPoint>("at");
        QTest::addColumn<int>("clicks");
        QTest::newRow("left inside") << true << int(Qt::LeftButton) << QPoint(10, 10) << 1;
        // A y of 60 lies below the 34 px high pill, so a press and release there must not count as
        // a click.
        QTest::newRow("left outside") << true << int(Qt::LeftButton) << QPoint(10, 60) << 0;
        QTest::newRow("right") << true << int(Qt::RightButton) << QPoint(10, 10) << 0;
        QTest::newRow("not clickable") << false << int(Qt::LeftButton) << QPoint(10, 10) << 0;
    }

    void pillClicks()
    {
        QFETCH(bool, clickable);
        QFETCH(int, button);
        QFETCH(QPoint, at);
        QFETCH(int, clicks);
        Pill pill(nullptr, 1);
        pill.setLabelValue(QStringLiteral("Profile"), QStringLiteral("Street"));
        // Without this size the point (10, 10) would not be certain to lie inside the pill.
        pill.resize(pill.sizeHint());
        pill.setClickable(clickable);
        // The hover attribute and the hand cursor follow the clickable flag, so a pill that cannot
        // be clicked does not look as if it could.
        QCOMPARE(pill.testAttribute(Qt::WA_Hover), clickable);
        QCOMPARE(pill.cursor().shape(), clickable ? Qt::PointingHandCursor : Qt::ArrowCursor);
        QSignalSpy clicked(&pill, &Pill::clicked);
        QTest::mouseClick(&pill, Qt::MouseButton(button), {}, at);
        QCOMPARE(clicked.count(), clicks);
    }

    void pillPulsesOnlyWhileShownWithMotion_data()
    {
        QTest::addColumn<bool>("motion");
        QTest::newRow("motion on") << true;
        QTest::newRow("motion off") << false;
    }

    void pillPulsesOnlyWhileShownWithMotion()
    {
        QFETCH(bool, motion);
        setMotion(motion);
        QWidget host;
        auto* pill = new Pill(&host, 0);
        pill->setText(QStringLiteral("Live"));
        pill->setPulse(true);
        QVERIFY(pill->hasPulse());
        // Asking for a pulse before the pill is shown only records the wish: nothing runs, and the
        // dot is at full opacity.
        QVERIFY(!animationRunning(pill));
        QCOMPARE(pill->dotOpacity(), 1.0);

        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        QCOMPARE(animationRunning(pill), motion);
        if (motion) {
            QVariantAnimation* anim = animationOf(pill);
            QCOMPARE(anim->duration(), 900);
            // A loop count of -1 repeats until stopped.
            QCOMPARE(anim->loopCount(), -1);
            // A quarter into the period the dot has dimmed.
            anim->pause();
            anim->setCurrentTime(225);
            // 225 of 900 ms is a phase of 0.25, so the opacity is 1 - 0.65 * sin(45 degrees),
            // about 0.54.
            QVERIFY(qAbs(pill->dotOpacity() - (1.0 - 0.65 * std::sin(M_PI * 0.25))) < 1e-6);
            anim->resume();
        } else {
            QCOMPARE(pill->dotOpacity(), 1.0);
        }

        // Hiding must stop the animation and also restore full opacity, or the dot could come back
        // half dimmed.
        host.hide();
        QVERIFY(!animationRunning(pill));
        QCOMPARE(pill->dotOpacity(), 1.0);
        host.show();
        // Read straight after show, with no events in between, so the restart has to happen within
        // the show call.
        QCOMPARE(animationRunning(pill), motion);
        pill->setPulse(false);
        QVERIFY(!animationRunning(pill));
        QCOMPARE(pill->dotOpacity(), 1.0);
    }

    void pillPulseDurationChangesTheRunningPulse()
    {
        setMotion(true);
        Pill pill(nullptr, 0);
        pill.setPulseDuration(1200);
        pill.setPulse(true);
        pill.show();
        QVariantAnimation* anim = animationOf(&pill);
        QVERIFY(anim);
        QCOMPARE(anim->duration(), 1200);
        // Places the pulse at 400 of 1200 ms, so that a restart from 0 could be told from a pulse
        // that carries on.
        anim->pause();
        anim->setCurrentTime(400);
        anim->resume();
        pill.setPulseDuration(600);
        // The running animation is adjusted in place, not replaced by a second one.
        QCOMPARE(animationOf(&pill), anim);
        QCOMPARE(anim->duration(), 600);
        QCOMPARE(anim->state(), QAbstractAnimation::Running);
        // 400 % 600 is 400, so the pulse keeps its elapsed time under the shorter period.
        QVERIFY(anim->currentLoopTime() >= 400 % 600);
        QCOMPARE(pill.pulseDuration(), 600);
    }

    // Where the dot paints: its core radius is size / 2 for small dots,
    // size * 22 / 104 for large or rippling ones.
    void dotCore_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("ripple");
        // The inside and outside distances bracket the core radius. Size 30 gives 30 * 22 / 104 =
        // 6.35, between 5.6 and 7.2; size 8 with ripple gives 1.69, between 1.0 and 2.6.
        QTest::addColumn<double>("inside");
        // Negative means there is no clear pixel to sample beside the core, as the dot reaches the
        // edge of its box.
        QTest::addColumn<double>("outside");
        QTest::newRow("8 fills its box") << 8 << false << 3.2 << -1.0;
        QTest::newRow("8 with ripple") << 8 << true << 1.0 << 2.6;
        QTest::newRow("30 leaves room") << 30 << false << 5.6 << 7.2;
        QTest::newRow("52 leaves room") << 52 << false << 10.0 << 12.0;
    }

    void dotCore()
    {
        QFETCH(int, size);
        QFETCH(bool, ripple);
        QFETCH(double, inside);
        QFETCH(double, outside);
        Dot dot(nullptr, size);
        QCOMPARE(dot.size(), QSize(size, size));
        QCOMPARE(dot.color(), velt::tokens::green);
        dot.setColor(velt::tokens::red);
        dot.setRipple(ripple);
        const QImage image = paintedAlone(dot);
        const double c = size / 2.0;
        // Reads along the middle row, dx pixels right of the centre, cutting down to a whole
        // pixel. For size 8 and inside 3.2 the first check reads int(4 + 2.7) = 6.
        auto alphaAt = [&](double dx) { return image.pixelColor(int(c + dx), int(c)).alpha(); };
        // Half a pixel inwards, so that the sampled pixel is fully covered and its alpha exactly
        // 255.
        QCOMPARE(alphaAt(inside - 0.5), 255);
        QCOMPARE(image.pixelColor(int(c + inside - 0.5), int(c)).rgb(), velt::tokens::red.rgb());
        if (outside > 0)
            QCOMPARE(alphaAt(outside), 0);
        else
            QCOMPARE(image.pixelColor(0, size / 2).alpha() > 0, true);
    }

    void dotRunsOneAnimationOnOnePhase()
    {
        setMotion(true);
        QWidget host;
        auto* dot = new Dot(&host, 30);
        // The two periods differ on purpose: with both effects on, the ripple's 2000 ms must win,
        // and with the ripple off the pulse's 1000 ms must come back.
        dot->setPulse(true, 1000);
        dot->setRipple(true, 2000);
        QVERIFY(!animationRunning(dot));
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        // Pulse and ripple share one animation; two would drift apart and repaint the dot twice as
        // often.
        QCOMPARE(dot->findChildren<QVariantAnimation*>().size(), 1);
        QVariantAnimation* anim = animationOf(dot);
        QCOMPARE(anim->state(), QAbstractAnimation::Running);
        QCOMPARE(anim->duration(), 2000);

        // Half way the ripple ring reaches past the core (radius 6.35) to
        // about 9.5 px, half faded.
        anim->pause();
        anim->setCurrentTime(1000);
        anim->resume();
        // 1000 of 2000 ms; no events have run since the resume, so the phase is still exactly 0.5.
        QCOMPARE(dot->phase(), 0.5);
        const QImage image = paintedAlone(*dot);
        // 8 px from the centre is outside the 6.35 px core but within the ring, while 11 px is
        // beyond both and must be clear.
        const QColor ring = image.pixelColor(15 + 8, 15);
        QVERIFY2(ring.alpha() > 40 && ring.alpha() < 255, qPrintable(QString::number(ring.alpha())));
        QCOMPARE(image.pixelColor(15 + 11, 15).alpha(), 0);

        // Without the ripple the pulse takes over the same animation.
        dot->setRipple(false);
        QCOMPARE(animationOf(dot), anim);
        QCOMPARE(anim->duration(), 1000);
        QCOMPARE(anim->state(), QAbstractAnimation::Running);

        host.hide();
        QVERIFY(!animationRunning(dot));
        // Hiding also resets the phase, so the dot starts a new cycle when it is shown again.
        QCOMPARE(dot->phase(), 0.0);
        host.show();
        QVERIFY(animationRunning(dot));
        // The ripple is already off, so ending the pulse leaves nothing to animate.
        dot->setPulse(false);
        QVERIFY(!animationRunning(dot));
    }

    void dotStandsStillWithoutMotion()
    {
        QWidget host;
        auto* dot = new Dot(&host, 30);
        dot->setPulse(true);
        dot->setRipple(true);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        QVERIFY(!animationRunning(dot));
        const QImage image = paintedAlone(*dot);
        // Full opacity, no ring.
        QCOMPARE(image.pixelColor(15, 15), velt::tokens::green);
        // The same pixel holds the ring in the animated test; here it must stay empty.
        QCOMPARE(image.pixelColor(15 + 8, 15).alpha(), 0);
    }

    void busyStates()
    {
        BusyButton button(QStringLiteral("Refresh"));
        QVERIFY(!button.isBusy());
        QVERIFY(button.isEnabled());
        // The button is never shown, so isVisible would be false either way; isHidden tells
        // whether the spinner itself was hidden.
        QVERIFY(button.spinner()->isHidden());

        button.setBusy(true, QStringLiteral("Scanning…"));
        QVERIFY(button.isBusy());
        QCOMPARE(button.text(), kSixSpaces + QStringLiteral("Scanning…"));
        QVERIFY(!button.isEnabled());
        QVERIFY(!button.spinner()->isHidden());

        // Busy again changes nothing, not even the text.
        button.setBusy(true, QStringLiteral("Other"));
        QCOMPARE(button.text(), kSixSpaces + QStringLiteral("Scanning…"));

        // The idle text must come back, so the button has to keep it apart from the busy text it
        // displays.
        button.setBusy(false);
        QCOMPARE(button.text(), QStringLiteral("Refresh"));
        QVERIFY(button.isEnabled());
        QVERIFY(button.spinner()->isHidden());

        // An empty busy text keeps the button's own.
        button.setBusy(true);
        QCOMPARE(button.text(), kSixSpaces + QStringLiteral("Refresh"));
        button.setBusy(false);
        QCOMPARE(button.text(), QStringLiteral("Refresh"));
    }

    void busyPulseEndsByItself()
    {
        BusyButton button(QStringLiteral("Refresh"));
        // The 50 ms of this pulse decide when the busy state ends.
        button.pulse(QStringLiteral("Scanning…"), 50);
        // A second pulse keeps the first text; the first timer ends both.
        button.pulse(QStringLiteral("Again"), 60000);
        QCOMPARE(button.text(), kSixSpaces + QStringLiteral("Scanning…"));
        QVERIFY(!button.isEnabled());
        // The limit of 10 s is far below the second pulse's 60 s, so this passes only if the first
        // timer ends the busy state.
        QTRY_VERIFY_WITH_TIMEOUT(!button.isBusy(), 10000);
        QCOMPARE(button.text(), QStringLiteral("Refresh"));
        QVERIFY(button.isEnabled());
    }

    // Its only check is that the sanitizers stay quiet: a timer that
    // outlived the button would touch freed memory when it fires.
    void busyButtonDeletedBeforeItsTimer()
    {
        auto* button = new BusyButton(QStringLiteral("Refresh"));
        button->pulse(QString(), 20);
        delete button;
        // Waits well past the 20 ms, so that a timer still alive would fire within this test.
        QTest::qWait(80);
    }

    void spinnerTurnsOnlyWhileShownWithMotion_data()
    {
        QTest::addColumn<bool>("motion");
        QTest::newRow("motion on") << true;
        QTest::newRow("motion off") << false;
    }

    void spinnerTurnsOnlyWhileShownWithMotion()
    {
        QFETCH(bool, motion);
        setMotion(motion);
        BusyButton button(QStringLiteral("Refresh"));
        Spinner* spinner = button.spinner();
        QCOMPARE(spinner->size(), QSize(11, 11));
        button.setBusy(true);
        // Busy but not yet shown, so the spinner must not turn.
        QVERIFY(!spinner->isTurning());
        button.resize(160, 36);
        button.show();
        QVERIFY(QTest::qWaitForWindowExposed(&button));
        QCOMPARE(spinner->isTurning(), motion);
        if (motion)
            QTRY_VERIFY(spinner->angle() > 0.0);
        // It sits in the blanks in front of the centred busy text.
        button.grab();
        const QFontMetrics metrics = button.fontMetrics();
        // The busy text is centred with its leading blanks included, so the blanks begin here: a
        // text 100 px wide in the 160 px button starts at 30.
        const int textLeft = (button.width() - metrics.horizontalAdvance(button.text())) / 2;
        QVERIFY(spinner->x() >= textLeft);
        // The spinner must end before the blanks do, or it would cover the first letter.
        QVERIFY(spinner->geometry().right() < textLeft + metrics.horizontalAdvance(kSixSpaces));
        // Centred vertically with whole-number division: 25 / 2 gives 12.
        QCOMPARE(spinner->y(), (36 - 11) / 2);

        button.setBusy(false);
        QVERIFY(!spinner->isTurning());
        button.setBusy(true);
        QCOMPARE(spinner->isTurning(), motion);
        // Hiding the button while it is still busy must stop the spinner too.
        button.hide();
        QVERIFY(!spinner->isTurning());
    }

    void toastOnePerWindow()
    {
        QWidget window;
        window.resize(600, 400);
        auto* inner = new QWidget(&window);
        auto* deep = new QWidget(inner);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        // Called with a widget two levels down, yet the toast must land on the top-level window.
        Toast::show(deep, QStringLiteral("Device list updated"));
        QCOMPARE(toastsOf(&window).size(), 1);
        Toast* toast = toastsOf(&window).first();
        QCOMPARE(toast->objectName(), QStringLiteral("veltToast"));
        QVERIFY(toast->isVisible());
        // Clicks go through the toast to whatever lies beneath it.
        QVERIFY(toast->testAttribute(Qt::WA_TransparentForMouseEvents));
        QCOMPARE(toast->text(), QStringLiteral("Device list updated"));
        // Without motion it is in place at once: centred, 28 px above the bottom.
        QCOMPARE(toast->progress(), 1.0);
        const QFont font = velt::font(13.5, 500);
        QCOMPARE(toast->size(), QSize(advance(font, toast->text()) + 56, 64));
        // In the 400 px high window y is 400 - 64 - 28 = 308.
        QCOMPARE(toast->pos(), QPoint((600 - toast->width()) / 2, 400 - 64 - 28));
        // Qt keeps child widgets in stacking order, so the last child is the one on top.
        QCOMPARE(window.children().constLast(), toast);

        auto* hold = toast->findChild<QTimer*>();
        QVERIFY(hold && hold->isActive());
        // Lets the first hold run down a little, so that a timer that was not restarted would show
        // less time left.
        QTest::qWait(300);
        Toast::show(inner, QStringLiteral("Saved"));
        QCOMPARE(toastsOf(&window).size(), 1);
        // The second message reuses the same toast, although it comes from a different widget.
        QCOMPARE(toastsOf(&window).first(), toast);
        QCOMPARE(toast->text(), QStringLiteral("Saved"));
        QCOMPARE(toast->width(), advance(font, QStringLiteral("Saved")) + 56);
        // The hold counts from the latest message.
        QVERIFY2(hold->remainingTime() > 1600, qPrintable(QString::number(hold->remainingTime())));

        QTRY_VERIFY_WITH_TIMEOUT(!toast->isVisible(), 10000);
        // After its hold the toast is hidden, not deleted, and stays with the window for the next
        // message.
        QVERIFY(toastsOf(&window).size() == 1);

        // Without a widget there is no window to show on; the call must do nothing and leave the
        // old text alone.
        Toast::show(nullptr, QStringLiteral("Nothing"));
        QCOMPARE(toast->text(), QStringLiteral("Saved"));
    }

    void toastFadesWithMotion()
    {
        setMotion(true);
        QWidget window;
        window.resize(500, 300);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        Toast::show(&window, QStringLiteral("Profile saved"));
        Toast* toast = toastsOf(&window).first();
        QVERIFY(toast->isVisible());
        QVariantAnimation* anim = animationOf(toast);
        QCOMPARE(anim->state(), QAbstractAnimation::Running);
        QCOMPARE(anim->duration(), 350);
        QCOMPARE(anim->easingCurve(), velt::kitEasingCurve());
        QVERIFY(toast->progress() < 1.0);
        // It rises into place as it fades in.
        QVERIFY(toast->y() > 300 - 64 - 28);
        QTRY_COMPARE(toast->progress(), 1.0);
        QCOMPARE(toast->y(), 300 - 64 - 28);

        // An end value of 0 marks the start of the fade-out, which runs on the same animation
        // after the hold.
        QTRY_VERIFY_WITH_TIMEOUT(anim->endValue().toDouble() == 0.0, 10000);
        QCOMPARE(anim->duration(), 250);
        QTRY_VERIFY_WITH_TIMEOUT(!toast->isVisible(), 10000);
        QVERIFY(toast->progress() <= 0.01);

        // A new message while fading in continues from where it is.
        Toast::show(&window, QStringLiteral("Again"));
        anim->pause();
        // Stops the fade-in at 100 of 350 ms, so that the next message arrives while the toast is
        // partly visible.
        anim->setCurrentTime(100);
        const double part = toast->progress();
        QVERIFY(part > 0.0 && part < 1.0);
        Toast::show(&window, QStringLiteral("And again"));
        // Starting at the progress already reached avoids a flicker back to 0.
        QCOMPARE(anim->startValue().toDouble(), part);
        QCOMPARE(anim->state(), QAbstractAnimation::Running);
    }

    void toastOnAHiddenWindowDoesNotAnimate()
    {
        setMotion(true);
        QWidget window;
        window.resize(500, 300);
        Toast::show(&window, QStringLiteral("Saved"));
        Toast* toast = toastsOf(&window).first();
        // The window was never shown, so isVisible would be false; isHidden shows that the toast
        // is set to appear with it.
        QVERIFY(!toast->isHidden());
        // Motion is on, but an animation nobody can see is skipped and the toast is put in its
        // final place at once.
        QCOMPARE(toast->progress(), 1.0);
        QVERIFY(!animationRunning(toast));
        QCOMPARE(toast->y(), 300 - 64 - 28);
    }

    void toastBaseShowStaysReachable()
    {
        QWidget window;
        auto* toast = new Toast(&window);
        toast->hide();
        // The static show taking a widget and a text would hide the inherited QWidget::show()
        // unless the class exposes it again, so it matters here that this line compiles at all.
        toast->show();
        QVERIFY(!toast->isHidden());
    }
};

VELT_TEST_MAIN(TestStatusControls)
#include "tst_statuscontrols.moc"

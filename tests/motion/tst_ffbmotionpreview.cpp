/*
 * Tests the motion preview dialog in three layers. Table-driven cases check the arithmetic behind
 * it: the simulated wheel, the mix of forces into four actuator extensions, the plate's pose and
 * the signed figures. The panels are then given a state directly, painted alone into an image and
 * read back pixel by pixel, so text, geometry and colour are checked without a controller. The
 * last cases open the whole dialog, mostly on a ControllerRig, feed it through the controller or
 * its motion sender, and poll the panels and labels until the change has come through.
 */
#include "support/testmain.h"

#include "controller/motiontelemetrysender.h"
#include "controller/quorvexcontroller.h"
#include "motion/ffbmotionpreviewdialog.h"
#include "motion/previewactuators.h"
#include "motion/previewgball.h"
#include "motion/previewheading.h"
#include "motion/previewpanel.h"
#include "motion/previewrig3d.h"
#include "motion/previewwheel.h"
#include "support/controllerrig.h"
#include "support/widgetprobes.h"
#include "veltui/tokens.h"

#include <QLabel>
#include <QPointer>
#include <QTimer>

#include <array>
#include <cmath>

using quorvex::FfbMotionPreviewDialog;
using quorvex::MotionTelemetrySender;
using quorvex::PreviewActuators;
using quorvex::PreviewGBall;
using quorvex::PreviewRig3D;
using quorvex::PreviewWheel;
using quorvex::QuorvexController;
using velt::test::ControllerRig;

using Extensions = std::array<float, 4>;

namespace {

// 180/π to seven digits. Dividing by it turns degrees into radians; the rounding error is far
// below the 1e-3 degree tolerance used in rigPose.
constexpr double kRadToDeg = 57.29578;

// Looks up a descendant by type and object name, at any depth. A miss aborts the whole run through
// qFatal, so callers use the pointer without a null check; renaming a panel in the dialog has to
// be matched here.
template<typename T>
T* child(QWidget& w, const char* name)
{
    T* c = w.findChild<T*>(QString::fromLatin1(name));
    if (!c)
        qFatal("no child %s", name);
    return c;
}

// The sender's own tick, which runs while it streams or a preview holds it.
QTimer* senderTick(MotionTelemetrySender& sender)
{
    // The timer has no name to search for, so it is recognised by its interval, which must equal
    // the one in a default-constructed ControllerTiming. Only direct children count, which leaves
    // out timers owned by objects further down.
    for (QTimer* t : sender.findChildren<QTimer*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (t->interval() == quorvex::ControllerTiming().motionSenderIntervalMs)
            return t;
    }
    // Null means no timer had that interval; previewReferences checks for it before using the
    // result.
    return nullptr;
}

// A preview as the window opens it: on the heap, deleted when closed. A
// failed test that never closes it still deletes it.
struct Preview {
    explicit Preview(QuorvexController* controller) : d(new FfbMotionPreviewDialog(controller)) { }
    // If the dialog has already deleted itself the QPointer is null, and deleting null does
    // nothing, so a closed preview is not freed twice.
    ~Preview() { delete d.data(); }
    FfbMotionPreviewDialog* operator->() const { return d.data(); }
    FfbMotionPreviewDialog& operator*() const { return *d; }
    // Qt clears this when the dialog is destroyed, which is how closeAndDelete can tell that the
    // window is really gone.
    QPointer<FfbMotionPreviewDialog> d;
};

// Closing only starts the deletion. QTRY_VERIFY keeps the event loop running while it waits, so
// that a deferred delete can be carried out, and returns as soon as the pointer clears.
void closeAndDelete(Preview& p)
{
    p->close();
    QTRY_VERIFY(p.d.isNull());
}

// The point at angle degrees (counter-clockwise from three o'clock) on the
// wheel panel's force track.
QPoint onForceTrack(const PreviewWheel& wheel, double degrees)
{
    // This repeats the panel's own layout, with the dial centred 14 px below the middle of the
    // widget. If the panel's layout changes, this must follow, or the samples land beside the
    // track.
    const QPointF c(wheel.width() / 2.0, wheel.height() / 2.0 + 14.0);
    // For a 260 × 260 panel: min(230, 260) - 24 = 206, so the radius is 103 around (130, 144).
    const int radius = (std::min(wheel.height() - 30, wheel.width()) - 24) / 2;
    const double a = degrees / kRadToDeg;
    // Widget y grows downwards, so the sine is subtracted. At 45° on a 260 × 260 panel this gives
    // about (202.8, 71.2), rounded to pixel (203, 71).
    return QPointF(c.x() + radius * std::cos(a), c.y() - radius * std::sin(a)).toPoint();
}

} // namespace

// Qt Test runs each private slot as a test, and a slot with a matching _data partner once per row
// of that table. QFETCH finds a column by its name and type, so both must agree with the addColumn
// calls.
class TestFfbMotionPreview : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void simulatedWheel_data()
    {
        QTest::addColumn<float>("output");
        QTest::addColumn<float>("centering");
        QTest::addColumn<float>("settled");

        // The expected angles fit 180° × output / centring, with the centring taken as at least
        // 0.15 and the result limited to ±450°. Here 0.3 / 0.5 × 180 = 108.
        QTest::newRow("0.3 at half centring") << 0.3f << 0.5f << 108.0f;
        QTest::newRow("to the left") << -0.3f << 0.5f << -108.0f;
        // With the floor in place of a zero spring: 0.3 / 0.15 × 180 = 360. Without a floor there
        // would be a division by zero.
        QTest::newRow("no spring holds at 0.15") << 0.3f << 0.0f << 360.0f;
        // 1.0 / 0.2 × 180 would be 900, so the limit of 450 applies.
        QTest::newRow("held at full lock") << 1.0f << 0.2f << 450.0f;
        QTest::newRow("the other lock") << -1.0f << 0.0f << -450.0f;
    }

    // A damped swing from rest that settles where the force and the spring
    // balance, never beyond full lock.
    void simulatedWheel()
    {
        QFETCH(float, output);
        QFETCH(float, centering);
        QFETCH(float, settled);

        QCOMPARE(FfbMotionPreviewDialog::SimulatedWheel::restingAngle(output, centering), settled);
        FfbMotionPreviewDialog::SimulatedWheel wheel;
        // Tracks the largest magnitude, so that rows turning left and right share the same
        // overshoot check.
        float furthest = 0.0f;
        // 300 steps are the budget for the swing to die out; both the angle and the velocity must
        // have settled within 0.01 by then. A weaker damping would need more steps.
        for (int i = 0; i < 300; ++i) {
            wheel.step(output, centering);
            furthest = std::max(furthest, std::fabs(wheel.angle));
        }
        QVERIFY2(std::fabs(wheel.angle - settled) < 0.01f, qPrintable(QString::number(wheel.angle)));
        QVERIFY(std::fabs(wheel.velocity) < 0.01f);
        QVERIFY(furthest > std::fabs(settled)); // it swung past before settling
    }

    void rigMix_data()
    {
        QTest::addColumn<float>("longitudinalG");
        QTest::addColumn<float>("lateralG");
        QTest::addColumn<float>("heaveVelocity");
        QTest::addColumn<float>("pitchDeg");
        QTest::addColumn<float>("rollDeg");
        // The rows fix the order of the four values: front left, front right, rear left, rear
        // right. Nose up raises the first two, and leaning left lowers the first and third.
        QTest::addColumn<Extensions>("extension");

        QTest::newRow("level") << 0.0f << 0.0f << 0.0f << 0.0f << 0.0f << Extensions {0, 0, 0, 0};
        QTest::newRow("nose up 4°") << 0.0f << 0.0f << 0.0f << 4.0f << 0.0f
                                    << Extensions {0.4f, 0.4f, -0.4f, -0.4f};
        QTest::newRow("2 g saturates pitch")
            << 2.0f << 0.0f << 0.0f << 0.0f << 0.0f << Extensions {1, 1, -1, -1};
        // A turn to the right (positive lateral G) leans you to the left.
        QTest::newRow("0.5 g lateral")
            << 0.0f << 0.5f << 0.0f << 0.0f << 0.0f << Extensions {-0.3f, 0.3f, -0.3f, 0.3f};
        QTest::newRow("heave lifts all")
            << 0.0f << 0.0f << 0.2f << 0.0f << 0.0f << Extensions {0.2f, 0.2f, 0.2f, 0.2f};
        // Pitch and roll each saturate at 1 and heave at 0.5 before they are added. Front left is
        // 0.5 + 1 + 1 = 2.5, clamped to 1; front right and rear left are 0.5 + 1 - 1 = 0.5; rear
        // right is 0.5 - 1 - 1 = -1.5, clamped to -1.
        QTest::newRow("corners clamp")
            << 0.0f << 0.0f << 5.0f << 10.0f << 10.0f << Extensions {1, 0.5f, 0.5f, -1};
    }

    void rigMix()
    {
        QFETCH(float, longitudinalG);
        QFETCH(float, lateralG);
        QFETCH(float, heaveVelocity);
        QFETCH(float, pitchDeg);
        QFETCH(float, rollDeg);
        QFETCH(Extensions, extension);

        const FfbMotionPreviewDialog::RigMix m =
            FfbMotionPreviewDialog::mixRig(longitudinalG, lateralG, heaveVelocity, pitchDeg, rollDeg);
        for (int i = 0; i < 4; ++i)
            QVERIFY2(std::fabs(m.extension[i] - extension[i]) < 1e-5f,
                qPrintable(QStringLiteral("actuator %1: %2").arg(i).arg(m.extension[i])));
    }

    void rigPose_data()
    {
        QTest::addColumn<Extensions>("extension");
        QTest::addColumn<double>("pitchDeg");
        QTest::addColumn<double>("rollDeg");
        QTest::addColumn<double>("lift");

        // Mid travel puts the plate at 0.75, and a full extension moves an actuator by 0.3 either
        // way, hence 1.05 in the last row.
        QTest::newRow("all mid") << Extensions {0, 0, 0, 0} << 0.0 << 0.0 << 0.75;
        // The front stands at 1.05 and the rear at 0.45, a difference of 0.6 over a length of 2.5,
        // which is about 13.5° of pitch. The mean height stays 0.75.
        QTest::newRow("front up") << Extensions {1, 1, -1, -1} << std::atan2(0.6, 2.5) * kRadToDeg << 0.0
                                  << 0.75;
        QTest::newRow("left up") << Extensions {1, -1, 1, -1} << 0.0 << std::atan2(0.6, 2.0) * kRadToDeg
                                 << 0.75;
        QTest::newRow("all extended") << Extensions {1, 1, 1, 1} << 0.0 << 0.0 << 1.05;
    }

    // The plate rests on the four actuators: tilt from the front-rear and
    // left-right differences, lift from their mean.
    void rigPose()
    {
        QFETCH(Extensions, extension);
        QFETCH(double, pitchDeg);
        QFETCH(double, rollDeg);
        QFETCH(double, lift);

        const PreviewRig3D::Pose pose = PreviewRig3D::poseFor(extension);
        // The pose holds sines and cosines rather than angles, so atan2 recovers the angle, and a
        // wrong sign in either of them would show.
        QVERIFY(std::fabs(std::atan2(pose.sinPitch, pose.cosPitch) * kRadToDeg - pitchDeg) < 1e-3);
        QVERIFY(std::fabs(std::atan2(pose.sinRoll, pose.cosRoll) * kRadToDeg - rollDeg) < 1e-3);
        QVERIFY(std::fabs(pose.lift - lift) < 1e-5);

        // The plate's front edge rises with a nose-up pitch, its left edge
        // with a roll to the right.
        const PreviewRig3D::Point front = PreviewRig3D::posed(pose, {0.0f, 1.25f, 0.0f});
        const PreviewRig3D::Point rear = PreviewRig3D::posed(pose, {0.0f, -1.25f, 0.0f});
        const PreviewRig3D::Point left = PreviewRig3D::posed(pose, {-1.0f, 0.0f, 0.0f});
        const PreviewRig3D::Point right = PreviewRig3D::posed(pose, {1.0f, 0.0f, 0.0f});
        // The plate keeps its length when it tilts, so the ends differ by 2.5 × sin(pitch): about
        // 0.583 in the "front up" row, not the 0.6 between the actuators.
        QVERIFY(std::fabs((front.z - rear.z) - 2.5 * std::sin(pitchDeg / kRadToDeg)) < 1e-4);
        // No row has both pitch and roll, so each height difference can be worked out from its own
        // angle alone.
        QVERIFY(std::fabs((left.z - right.z) - 2.0 * std::sin(rollDeg / kRadToDeg)) < 1e-4);
        // The two points lie at equal distances either side of the origin, so the tilt cancels out
        // in their mean and only the lift is left.
        QVERIFY(std::fabs((front.z + rear.z) / 2.0f - lift) < 1e-4);
    }

    // The sign is chosen after rounding: a value that rounds to zero loses its sign, so a figure
    // hovering around zero does not flicker between plus and minus.
    void signedText_data()
    {
        QTest::addColumn<float>("value");
        QTest::addColumn<int>("decimals");
        QTest::addColumn<QString>("text");

        QTest::newRow("0.04") << 0.04f << 1 << "0.0°";
        QTest::newRow("0.05") << 0.05f << 1 << "+0.1°";
        QTest::newRow("-3.26") << -3.26f << 1 << "-3.3°";
        QTest::newRow("-0.04 shows no sign") << -0.04f << 1 << "0.0°";
        QTest::newRow("whole degrees") << 12.4f << 0 << "+12°";
        QTest::newRow("-0.3 whole") << -0.3f << 0 << "0°";
    }

    void signedText()
    {
        QFETCH(float, value);
        QFETCH(int, decimals);
        QFETCH(QString, text);
        QCOMPARE(quorvex::preview::signedText(value, decimals, QStringLiteral("°")), text);
    }

    void headerTexts()
    {
        // A new panel must already read as at rest, before any setState call.
        PreviewWheel wheel;
        QCOMPARE(wheel.valueText(), QStringLiteral("centred"));
        wheel.setState(-37.4f, 0.0f, 0.0f, false);
        QCOMPARE(wheel.valueText(), QStringLiteral("37° left"));
        // Plain rounding would give "1° right" here, so a small dead band around the centre is
        // being checked.
        wheel.setState(0.9f, 0.0f, 0.0f, false);
        QCOMPARE(wheel.valueText(), QStringLiteral("centred"));
        wheel.setState(225.0f, 0.0f, 0.0f, false);
        QCOMPARE(wheel.valueText(), QStringLiteral("225° right"));

        PreviewRig3D rig;
        QCOMPARE(rig.valueText(), QStringLiteral("Pitch 0.0°  Roll 0.0°  Heave 0%"));
        // Each figure is rounded by itself: 4.04 becomes +4.0, -3.26 becomes -3.3, and a heave of
        // 0.5 is shown as a percentage.
        rig.setState({}, 0.0f, 4.04f, -3.26f, 0.5f, true);
        QCOMPARE(rig.valueText(), QStringLiteral("Pitch +4.0°  Roll -3.3°  Heave +50%"));

        quorvex::PreviewHeading heading;
        QCOMPARE(heading.valueText(), QStringLiteral("no data"));
        heading.setState(-90.2f, true);
        QCOMPARE(heading.valueText(), QStringLiteral("-90°"));
        // The same heading as before but no longer fresh: the old value must give way to "no
        // data".
        heading.setState(-90.2f, false);
        QCOMPARE(heading.valueText(), QStringLiteral("no data"));

        PreviewGBall ball;
        // The figure is the length of the combined vector: √(0.3² + 0.4²) = 0.5.
        ball.setState(0.3f, 0.4f, 0.0f, true);
        QCOMPARE(ball.valueText(), QStringLiteral("0.50 g"));
        ball.setState(0.3f, 0.4f, 0.0f, false);
        QCOMPARE(ball.valueText(), QStringLiteral("no data"));
    }

    void gBall_data()
    {
        QTest::addColumn<float>("lateralG");
        QTest::addColumn<float>("longitudinalG");
        QTest::addColumn<double>("dx"); // in radii of the outer ring
        QTest::addColumn<double>("dy");

        QTest::newRow("at rest") << 0.0f << 0.0f << 0.0 << 0.0;
        // The ball moves against the sign of the lateral G, and 1.5 g is full scale; 3 g would be
        // two radii out and is held at the ring.
        QTest::newRow("3 g lateral clamps to the left end") << 3.0f << 0.0f << -1.0 << 0.0;
        QTest::newRow("1.5 g reaches the outer ring") << -1.5f << 0.0f << 1.0 << 0.0;
        // Positive longitudinal G moves the ball down the widget: 1 / 1.5 of the 60 px radius is
        // 40 px.
        QTest::newRow("1 g on the inner ring") << 0.0f << 1.0f << 0.0 << 1.0 / 1.5;
    }

    void gBall()
    {
        QFETCH(float, lateralG);
        QFETCH(float, longitudinalG);
        QFETCH(double, dx);
        QFETCH(double, dy);

        PreviewGBall ball;
        ball.resize(200, 164); // the outer ring's radius: min(164 - 44, 200 - 60) / 2 = 60
        ball.setState(0.0f, 0.0f, 0.0f, true);
        // The centre is taken from the ball at zero G, so the offsets do not depend on where the
        // panel places its rings.
        const QPointF centre = ball.ballCentre();
        ball.setState(lateralG, longitudinalG, 0.0f, true);
        const QPointF offset = ball.ballCentre() - centre;
        QVERIFY2(std::fabs(offset.x() - dx * 60) < 1e-3 && std::fabs(offset.y() - dy * 60) < 1e-3,
            qPrintable(QStringLiteral("%1, %2").arg(offset.x()).arg(offset.y())));

        // Drawn where it is said to be, red while fresh.
        const QImage image = velt::test::paintedAlone(ball);
        QCOMPARE(image.pixelColor(ball.ballCentre().toPoint()), velt::tokens::red);
        ball.setState(lateralG, longitudinalG, 0.0f, false);
        // Stale data keeps the ball where the last values put it; only its colour changes.
        QCOMPARE(velt::test::paintedAlone(ball).pixelColor(ball.ballCentre().toPoint()), velt::tokens::ink4);
    }

    void actuatorBars_data()
    {
        QTest::addColumn<float>("extension");
        QTest::addColumn<bool>("live");
        QTest::addColumn<QString>("figure");
        QTest::addColumn<QColor>("color");

        // The figure maps -1…1 to 0…100: (0.95 + 1) / 2 = 97.5 %, shown as 98. Close to either end
        // the bar turns red.
        QTest::newRow("near the top") << 0.95f << true << "98" << velt::tokens::red;
        QTest::newRow("near the bottom") << -0.92f << true << "4" << velt::tokens::red;
        QTest::newRow("mid travel") << 0.2f << true << "60" << velt::tokens::accent;
        // Not being live overrides the red end warning, while the figure stays the same.
        QTest::newRow("not live") << 0.95f << false << "98" << velt::tokens::ink4;
        // 1.7 is clamped to full travel; unclamped it would read 135.
        QTest::newRow("beyond the end") << 1.7f << true << "100" << velt::tokens::red;
    }

    void actuatorBars()
    {
        QFETCH(float, extension);
        QFETCH(bool, live);
        QFETCH(QString, figure);
        QFETCH(QColor, color);

        PreviewActuators bars;
        bars.resize(200, 180);
        bars.setState({extension, 0.0f, 0.0f, 0.0f}, live);
        QCOMPARE(bars.barText(0), figure);
        // The other three actuators were set to 0, the middle of the travel, so they read 50
        // whatever the first one does.
        QCOMPARE(bars.barText(1), QStringLiteral("50"));
        QCOMPARE(bars.barColor(0), color);
        const QImage image = velt::test::paintedAlone(bars);
        const QRectF fill = bars.barFill(0);
        QCOMPARE(image.pixelColor(fill.center().toPoint()), color);
        // The drawn height must round to the same percentage as the printed figure, so that the
        // bar and its number cannot disagree.
        QCOMPARE(qRound(fill.height() / bars.barTrack(0).height() * 100), figure.toInt());
    }

    // Apart from the rows of actuatorBars, because that test samples the centre of the fill, and
    // an empty fill has no pixel to sample. Here the middle of the track must show its bare
    // colour.
    void emptyBar()
    {
        PreviewActuators bars;
        bars.resize(200, 180);
        bars.setState({-1.0f, 0.0f, 0.0f, 0.0f}, true);
        QCOMPARE(bars.barText(0), QStringLiteral("0"));
        QCOMPARE(bars.barFill(0).height(), 0.0);
        const QImage image = velt::test::paintedAlone(bars);
        QCOMPARE(image.pixelColor(bars.barTrack(0).center().toPoint()), velt::tokens::hairline);
    }

    void forceArc_data()
    {
        QTest::addColumn<float>("force");
        QTest::addColumn<bool>("live");
        QTest::addColumn<QColor>("at45"); // 45° right of twelve o'clock is 45° on the painter's dial
        QTest::addColumn<QColor>("at135"); // the other side of the track

        QTest::newRow("too small") << 0.004f << true << velt::tokens::hairline << velt::tokens::hairline;
        // Twelve o'clock is 90° on this dial. Full force sweeps 60° to the right, down to 30°, and
        // so covers the sample at 45°.
        QTest::newRow("full to the right") << 1.0f << true << velt::tokens::red << velt::tokens::hairline;
        QTest::newRow("not live") << 1.0f << false << velt::tokens::ink3 << velt::tokens::hairline;
        // 0.8 × 60° = 48° to the left ends at 138°, just past the sample at 135°.
        QTest::newRow("to the left") << -0.8f << true << velt::tokens::hairline << velt::tokens::red;
        // 0.5 × 60° = 30° ends at 60°, so neither sample is reached; this shows the sweep scales
        // with the force.
        QTest::newRow("a half stays short")
            << 0.5f << true << velt::tokens::hairline << velt::tokens::hairline;
    }

    // The force sweeps from twelve o'clock, 60° at full force.
    void forceArc()
    {
        QFETCH(float, force);
        QFETCH(bool, live);
        QFETCH(QColor, at45);
        QFETCH(QColor, at135);

        PreviewWheel wheel;
        wheel.resize(260, 260);
        wheel.setState(0.0f, force, 0.0f, live);
        const QImage image = velt::test::paintedAlone(wheel);
        QCOMPARE(image.pixelColor(onForceTrack(wheel, 45.0)), at45);
        QCOMPARE(image.pixelColor(onForceTrack(wheel, 135.0)), at135);
        // Never beyond 60°, whatever the force.
        wheel.setState(0.0f, 5.0f, 0.0f, true);
        // The clamped arc ends at 30°. At 25° the panel's background must show, so neither the arc
        // nor the track under it extends that far.
        QCOMPARE(
            velt::test::paintedAlone(wheel).pixelColor(onForceTrack(wheel, 25.0)), velt::tokens::surface2);
    }

    // A preview with nothing to show keeps every panel at rest.
    void withoutController()
    {
        Preview d(nullptr);
        d->show();
        QVERIFY(QTest::qWaitForWindowExposed(d.d));
        // The expected result is that nothing changes, which cannot be polled for; the wait gives
        // the dialog time to refresh first.
        QTest::qWait(100);
        auto* wheel = child<PreviewWheel>(*d, "wheelPanel");
        QCOMPARE(wheel->angle(), 0.0f);
        QCOMPARE(wheel->valueText(), QStringLiteral("centred"));
        QCOMPARE(child<PreviewRig3D>(*d, "rigPanel")->valueText(),
            QStringLiteral("Pitch 0.0°  Roll 0.0°  Heave 0%"));
        QVERIFY(!child<PreviewActuators>(*d, "actuatorsPanel")->isLive());
        closeAndDelete(d);
    }

    // The real wheel's own position when it can take force feedback.
    void forceFeedbackWheelTurnsAsSteered()
    {
        // In these tests the rig is declared before the preview, so if a check returns early the
        // preview is destroyed first, while its controller still exists.
        ControllerRig rig;
        QuorvexController& c = rig.controller();
        const int wheel = rig.devices().plugWheel();
        QVERIFY(c.connectWheelBase(rig.deviceIndex(wheel)));
        // Half of the axis is half of full lock: 0.5 × 450 = 225°.
        rig.devices().setAxis(wheel, quorvex::JoyAxis::X, 0.5);
        Preview d(&c);
        auto* panel = child<PreviewWheel>(*d, "wheelPanel");
        Q_EMIT c.ffbLevelReceived(0.8f);
        QTRY_VERIFY(std::fabs(c.steering() - 0.5f) < 0.02f);
        QTRY_COMPARE(panel->angle(), c.steering() * 450.0f);
        // The force of 0.8 sent above would have moved a simulated wheel by now, so an unchanged
        // angle shows that the panel follows the steering alone.
        QTest::qWait(100);
        QCOMPARE(panel->angle(), c.steering() * 450.0f); // the force does not turn it
        QCOMPARE(child<QLabel>(*d, "wheelNote")->text(),
            QStringLiteral("Your wheel: turns as you steer. FFB is off (Force feedback → Enable)."));
        closeAndDelete(d);
    }

    // Without a force-feedback wheel the force turns a simulated one.
    void simulatedWheelFollowsTheForce()
    {
        ControllerRig rig;
        QuorvexController& c = rig.controller();
        c.setWheelFfbStrength(0.5f);
        c.setWheelCentering(0.4f);
        Preview d(&c);
        auto* panel = child<PreviewWheel>(*d, "wheelPanel");
        Q_EMIT c.ffbLevelReceived(0.5f);
        // The output comes from the controller instead of being worked out here, so the test holds
        // whatever curve lies between the strength setting and the wheel.
        const float out = c.wheelFfbOutput(0.5f);
        const float rest = FfbMotionPreviewDialog::SimulatedWheel::restingAngle(out, 0.4f);
        // The dialog runs its simulation in real time and the swing overshoots first, hence the
        // loose tolerance and the long timeout.
        QTRY_VERIFY_WITH_TIMEOUT(std::fabs(panel->angle() - rest) < 0.5f, 10000);
        // The panel keeps the incoming force and what reaches the wheel apart: the first stays 0.5
        // whatever the strength setting.
        QCOMPARE(panel->force(), 0.5f);
        QCOMPARE(panel->output(), out);
        QVERIFY(!panel->isLive());
        QCOMPARE(child<QLabel>(*d, "forceLabel")->text(),
            QStringLiteral("Force +50% → at the wheel %1%\nG-force frames 0/s").arg(std::lround(out * 100)));
        QCOMPARE(child<QLabel>(*d, "wheelNote")->text(),
            QStringLiteral(
                "No force-feedback wheel (a gamepad has none): simulated with hands off. The force "
                "turns it against the centering spring (Strength 50%, Centering 40%)."));

        // 0.4 % rounds to zero and loses its sign, while 0.6 % below rounds up to +1 %.
        Q_EMIT c.ffbLevelReceived(0.004f);
        QTRY_VERIFY(child<QLabel>(*d, "forceLabel")->text().startsWith(QStringLiteral("Force 0% → ")));
        Q_EMIT c.ffbLevelReceived(0.006f);
        QTRY_VERIFY(child<QLabel>(*d, "forceLabel")->text().startsWith(QStringLiteral("Force +1% → ")));
        closeAndDelete(d);
    }

    // The car's G-forces reach the rig through the sender's smoothing,
    // which the preview keeps running with the stream off.
    void rigFollowsTheCar()
    {
        ControllerRig rig;
        QuorvexController& c = rig.controller();
        MotionTelemetrySender* sender = c.motionTelemetrySender();
        Preview d(&c);
        auto* bars = child<PreviewActuators>(*d, "actuatorsPanel");
        auto* status = child<QLabel>(*d, "rigStatusLabel");
        // Nothing has been fed yet, so both lines of the status must show their idle wording.
        QVERIFY(status->text().contains(QStringLiteral("Attitude no data")));
        QVERIFY(status->text().contains(QStringLiteral("Rig stream off (preview only)")));

        // Braking hard: the nose dips.
        QTRY_VERIFY_WITH_TIMEOUT(
            (sender->updateGForces(-1.0f, 0.0f, 0.0f),
                bars->isLive() && bars->extension()[0] < -0.5f && bars->extension()[2] > 0.5f),
            10000);
        // The condition above sends another -1 g sample each time it is polled, through the comma
        // operator, because one sample may not carry the smoothed value past 0.5. These samples
        // hold G-forces only, so the ball is fresh while the heading stays without data.
        QVERIFY(child<PreviewGBall>(*d, "gBallPanel")->isFresh());
        QVERIFY(!child<quorvex::PreviewHeading>(*d, "headingPanel")->isFresh());
        // Polled because the label may be refreshed later than the panels.
        QTRY_VERIFY(status->text().contains(QStringLiteral("G-forces live")));
        closeAndDelete(d);
    }

    // Each preview holds the sender's tick; it stops once the last one
    // closes, and the stream's own state is left as it was.
    void previewReferences()
    {
        ControllerRig rig;
        MotionTelemetrySender* sender = rig.controller().motionTelemetrySender();
        QTimer* tick = senderTick(*sender);
        QVERIFY(tick);
        // With the stream off and no preview open, nothing needs the tick, so it must start out
        // stopped.
        QVERIFY(!tick->isActive());

        Preview first(&rig.controller());
        Preview second(&rig.controller());
        QVERIFY(tick->isActive());
        closeAndDelete(first);
        // The second preview still holds the tick. A plain on/off flag instead of a count would
        // have stopped it here.
        QVERIFY(tick->isActive());
        closeAndDelete(second);
        QVERIFY(!tick->isActive());

        sender->setEnabled(true);
        Preview third(&rig.controller());
        closeAndDelete(third);
        // The stream was enabled before the third preview opened, so closing that one may release
        // only its own hold and must not stop the tick.
        QVERIFY(tick->isActive());
        // With no preview left, turning the stream off removes the last reason to run.
        sender->setEnabled(false);
        QVERIFY(!tick->isActive());
    }

    // At quit the window deletes the controller (and its sender) before a
    // preview that is still open. Its only check is that the sanitizers stay
    // quiet.
    void controllerGoesFirst()
    {
        ControllerRig rig;
        Preview d(&rig.controller());
        d->show();
        QVERIFY(QTest::qWaitForWindowExposed(d.d));
        // Reverses the usual order on purpose. From here the dialog's refreshes, and its closing
        // below, run after the controller and the sender it held are gone.
        rig.destroyController();
        QTest::qWait(100); // refreshes without a controller
        closeAndDelete(d);
    }
};

// Supplies the program's entry point. The .moc include that follows is needed because the Q_OBJECT
// class is defined in a .cpp file rather than a header.
VELT_TEST_MAIN(TestFfbMotionPreview)
#include "tst_ffbmotionpreview.moc"

#include "support/gallery.h"
#include "support/testmain.h"

#include "controller/motiontelemetrysender.h"
#include "controller/quorvexcontroller.h"
#include "link/quorvexserialport.h"
#include "motion/ffbbar.h"
#include "motion/ffbmotionpreviewdialog.h"
#include "motion/motionoutputdialog.h"
#include "motion/motionsystemcontroller.h"
#include "motion/motionsystemwidget.h"
#include "motion/previewactuators.h"
#include "motion/previewgball.h"
#include "motion/previewheading.h"
#include "motion/previewrig3d.h"
#include "motion/previewwheel.h"
#include "motion/wheelffbdialog.h"
#include "support/controllerrig.h"
#include "support/motionboardsimulator.h"
#include "support/motionrig.h"
#include "veltui/segmented.h"

#include <QPointer>
#include <QPushButton>
#include <QSlider>

#include <cmath>
#include <optional>

using velt::test::ControllerRig;
using velt::test::TransmitterSimulator;

namespace {

// How far apart two colours read, 0 (alike) to 1 (black and white).
double lightnessApart(const QColor& a, const QColor& b)
{
    return qAbs(a.lightnessF() - b.lightnessF());
}

// The colour the window shows at a point of one of its widgets.
QColor shownAt(const QImage& shot, QWidget& window, QWidget& widget, QPoint at)
{
    return shot.pixelColor(widget.mapTo(&window, at));
}

bool alike(const QColor& a, const QColor& b)
{
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue())
        <= 24;
}

// A saved picture holds what the dialog shows on the screen, wherever the
// window is opaque (the picture puts the page's background under its shadow).
bool showsTheDialog(const QImage& saved, QWidget& dialog)
{
    const QImage shown = dialog.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    if (saved.size() != shown.size())
        return false;
    int opaque = 0;
    int apart = 0;
    for (int y = 0; y < shown.height(); ++y) {
        for (int x = 0; x < shown.width(); ++x) {
            const QRgb a = saved.pixel(x, y);
            const QRgb b = shown.pixel(x, y);
            if (qAlpha(b) < 255)
                continue;
            ++opaque;
            if (std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b))
                > 12)
                ++apart;
        }
    }
    return opaque > shown.width() * shown.height() / 2 && apart == 0;
}

// Where a G-ball panel's rings are centred and how big the outer one is:
// where a panel of the same size draws the ball for no G.
QPointF ringCentre(const quorvex::PreviewGBall& panel)
{
    quorvex::PreviewGBall still;
    still.resize(panel.size());
    return still.ballCentre();
}

double outerRadius(const quorvex::PreviewGBall& panel)
{
    quorvex::PreviewGBall pushed;
    pushed.resize(panel.size());
    pushed.setState(-1.5f, 0.0f, 0.0f, true);
    return pushed.ballCentre().x() - ringCentre(panel).x();
}

// The centre of the pixels of one colour within a part of a picture; none
// when there are none.
std::optional<QPointF> centreOf(const QImage& image, const QRect& part, const QColor& colour)
{
    QPointF sum;
    int count = 0;
    for (int y = part.top(); y <= part.bottom(); ++y) {
        for (int x = part.left(); x <= part.right(); ++x) {
            if (image.pixelColor(x, y) == colour) {
                sum += QPointF(x + 0.5, y + 0.5);
                ++count;
            }
        }
    }
    if (count == 0)
        return std::nullopt;
    return sum / count;
}

void savePanel(QWidget& panel, QSize size, const QString& name)
{
    panel.resize(size);
    if (velt::test::saveGalleryImage(panel, name).isEmpty())
        qFatal("could not save %s", qPrintable(name));
}

} // namespace

// Pictures of the force-feedback and motion windows for a person to look
// at (see support/gallery.h).
class TestMotionGallery : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { velt::test::applyGalleryTheme(); }

    void wheelFfbDialog()
    {
        ControllerRig rig;
        quorvex::QuorvexController& c = rig.controller();
        {
            quorvex::WheelFfbDialog none(&c);
            QVERIFY(!velt::test::saveShownGalleryImage(none, QStringLiteral("wheel-ffb-no-wheel")).isEmpty());
            none.reject();
        }
        const int wheel = rig.devices().plugWheel();
        QVERIFY(c.connectWheelBase(rig.deviceIndex(wheel)));
        quorvex::WheelFfbDialog dialog(&c);
        dialog.findChild<QPushButton*>(QStringLiteral("enableButton"))->click();
        Q_EMIT c.ffbLevelReceived(-0.42f);
        QVERIFY(!velt::test::saveShownGalleryImage(dialog, QStringLiteral("wheel-ffb-streaming")).isEmpty());
        dialog.reject();
        c.disableFfb();
    }

    // On the dialog's card, in either theme: with no level the force bar is
    // a quiet empty track, and a level's fill stands out from the card and
    // the track.
    void ffbBarReadsOnTheCard()
    {
        ControllerRig rig;
        quorvex::QuorvexController& c = rig.controller();
        const int wheel = rig.devices().plugWheel();
        QVERIFY(c.connectWheelBase(rig.deviceIndex(wheel)));
        quorvex::WheelFfbDialog dialog(&c);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        auto* bar = dialog.findChild<quorvex::FfbBar*>(QStringLiteral("ffbBar"));
        QVERIFY(bar);
        const int w = bar->width();
        const int mid = bar->height() / 2;

        QImage shot = dialog.grab().toImage();
        const QColor card = shownAt(shot, dialog, *bar, QPoint(w / 4, 0));
        const QColor emptyTrack = shownAt(shot, dialog, *bar, QPoint(w / 4, mid));
        QVERIFY2(lightnessApart(emptyTrack, card) < 0.2,
            qPrintable(emptyTrack.name() + QStringLiteral(" on ") + card.name()));

        Q_EMIT c.ffbLevelReceived(-0.6f);
        shot = dialog.grab().toImage();
        const QColor fill = shownAt(shot, dialog, *bar, QPoint(w / 4, mid));
        const QColor track = shownAt(shot, dialog, *bar, QPoint(w * 3 / 4, mid));
        QVERIFY2(
            lightnessApart(fill, card) > 0.5, qPrintable(fill.name() + QStringLiteral(" on ") + card.name()));
        QVERIFY2(lightnessApart(fill, track) > 0.5,
            qPrintable(fill.name() + QStringLiteral(" by ") + track.name()));
        dialog.reject();
    }

    void motionOutputDialog()
    {
        ControllerRig rig;
        quorvex::MotionTelemetrySender* sender = rig.controller().motionTelemetrySender();
        {
            quorvex::MotionOutputDialog stopped(&rig.controller());
            QVERIFY(!velt::test::saveShownGalleryImage(stopped, QStringLiteral("motion-output-stopped"))
                         .isEmpty());
        }
        sender->setTarget(QStringLiteral("127.0.0.1"), 30777);
        sender->setEnabled(true);
        sender->updateGForces(0.3f, -0.2f, 0.0f);
        quorvex::MotionOutputDialog dialog(&rig.controller());
        QTest::qWait(200);
        QVERIFY(
            !velt::test::saveShownGalleryImage(dialog, QStringLiteral("motion-output-streaming")).isEmpty());
        sender->setEnabled(false);
    }

    void panels()
    {
        quorvex::PreviewWheel wheel;
        wheel.setState(-63.0f, -0.55f, -0.48f, true);
        savePanel(wheel, QSize(260, 260), QStringLiteral("preview-wheel"));

        quorvex::PreviewRig3D rig;
        rig.setState({0.95f, 0.2f, -0.4f, -0.92f}, 30.0f, 6.2f, -3.1f, 0.2f, true);
        savePanel(rig, QSize(420, 320), QStringLiteral("preview-rig"));
        rig.setState({0.0f, 0.0f, 0.0f, 0.0f}, 0.0f, 0.0f, 0.0f, 0.0f, false);
        savePanel(rig, QSize(420, 320), QStringLiteral("preview-rig-idle"));

        quorvex::PreviewHeading heading;
        heading.setState(35.0f, true);
        savePanel(heading, QSize(160, 150), QStringLiteral("preview-heading"));

        quorvex::PreviewGBall ball;
        ball.setState(0.8f, -0.5f, 0.6f, true);
        savePanel(ball, QSize(160, 150), QStringLiteral("preview-gball"));

        quorvex::PreviewActuators bars;
        bars.setState({0.95f, 0.2f, -0.4f, -1.0f}, true);
        savePanel(bars, QSize(160, 150), QStringLiteral("preview-actuators"));

        // At their smallest and without data: the header's title and value
        // must not run together.
        quorvex::PreviewHeading staleHeading;
        savePanel(staleHeading, QSize(150, 130), QStringLiteral("preview-heading-small"));
        quorvex::PreviewGBall staleBall;
        savePanel(staleBall, QSize(150, 130), QStringLiteral("preview-gball-small"));
    }

    // The whole preview as it opens without a car: the saved picture shows
    // the G-ball's ball grey at the rings' centre and every bar grey.
    void previewDialog()
    {
        quorvex::FfbMotionPreviewDialog dialog(nullptr, nullptr);
        const QString path =
            velt::test::saveShownGalleryImage(dialog, QStringLiteral("ffb-motion-preview-no-car"));
        QVERIFY(!path.isEmpty());
        const QImage saved(path);
        QVERIFY(showsTheDialog(saved, dialog));
        auto* ball = dialog.findChild<quorvex::PreviewGBall*>(QStringLiteral("gBallPanel"));
        QCOMPARE(shownAt(saved, dialog, *ball, ringCentre(*ball).toPoint()), velt::tokens::ink4);
        auto* bars = dialog.findChild<quorvex::PreviewActuators*>(QStringLiteral("actuatorsPanel"));
        for (int i = 0; i < 4; ++i)
            QCOMPARE(shownAt(saved, dialog, *bars, bars->barFill(i).center().toPoint()), velt::tokens::ink4);
    }

    // The motion page on a ready board for each platform, each with another
    // test chosen.
    void motionPage()
    {
        quorvex::MotionTiming timing;
        timing.heartbeatGapMs = 3600 * 1000;
        quorvex::MotionTiming::setCurrent(timing);
        velt::test::MotionBoardSimulator board;
        velt::test::listMotionBoard(board);
        quorvex::MotionSystemController controller;
        quorvex::MotionSystemWidget page(&controller);
        QVERIFY(velt::test::greetMotionBoard(controller, board));
        board.setPositions({{0, 62}, {1, 88}, {2, 75}, {3, 104}, {4, 40}, {5, 75}});
        board.sendHeartbeat();
        QTest::qWait(50);
        page.appendLog(QStringLiteral("Homing requested"));
        page.appendLog(QStringLiteral("Controller alive — state [ready]"));
        page.appendLog(QStringLiteral("! Test refused: controller not ready"));
        page.findChild<QPushButton*>(QStringLiteral("logToggle"))->click();

        const struct {
            int dof;
            const char* target;
        } shots[] = {{2, nullptr}, {3, "Free"}, {5, "Full system"}};
        for (const auto& shot : shots) {
            page.setPlatformDof(shot.dof);
            if (shot.target) {
                auto* targets = page.findChild<velt::Segmented*>(QStringLiteral("targetSelector"));
                targets->setCurrentIndex(int(targets->options().indexOf(QLatin1String(shot.target))), false);
            }
            page.resize(1240, 100);
            page.resize(
                1240, page.heightForWidth(1240) > 0 ? page.heightForWidth(1240) : page.sizeHint().height());
            QVERIFY(!velt::test::saveGalleryImage(page, QStringLiteral("motion-page-%1dof").arg(shot.dof))
                         .isEmpty());
        }
        controller.disconnectFromPort();
        quorvex::QuorvexSerialPort::setPortLister(nullptr);
        quorvex::MotionTiming::reset();
    }

    // The preview with the car cornering and braking over a bumpy road.
    void previewWithMovingData()
    {
        ControllerRig rig;
        quorvex::QuorvexController& c = rig.controller();
        QVERIFY(rig.connectTransmitter());
        QPointer<quorvex::FfbMotionPreviewDialog> dialog = new quorvex::FfbMotionPreviewDialog(&c);
        dialog->resize(dialog->sizeHint());
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        for (int i = 0; i < 40; ++i) {
            const double t = i * 0.03;
            rig.transmitter().send(TransmitterSimulator::carMotionFrame(
                uint8_t(i), -0.6, 0.7 + 0.1 * std::sin(t * 9), 0.15 * std::sin(t * 23)));
            rig.transmitter().send(TransmitterSimulator::attitudeFrame(0.04, -0.06, 0.5 + t * 0.2));
            QTest::qWait(25);
        }
        // The saved picture shows the car's push: the ball red, as far left
        // and up as the car's lateral G and braking put it (the outer ring
        // is 1.5 g), and the bars in live colours.
        const QString path = velt::test::saveGalleryImage(*dialog, QStringLiteral("ffb-motion-preview"), 0);
        QVERIFY(!path.isEmpty());
        const QImage saved(path);
        QVERIFY(showsTheDialog(saved, *dialog));
        auto* ball = dialog->findChild<quorvex::PreviewGBall*>(QStringLiteral("gBallPanel"));
        const QPoint origin = ball->mapTo(dialog, QPoint(0, 0));
        const std::optional<QPointF> red = centreOf(saved, QRect(origin, ball->size()), velt::tokens::red);
        QVERIFY2(red, "no red ball");
        const QPointF push = (*red - origin - ringCentre(*ball)) / outerRadius(*ball) * 1.5;
        QVERIFY2(std::abs(push.x() + 0.7) < 0.15 && std::abs(push.y() + 0.6) < 0.15,
            qPrintable(QStringLiteral("%1 g, %2 g").arg(push.x()).arg(push.y())));
        auto* bars = dialog->findChild<quorvex::PreviewActuators*>(QStringLiteral("actuatorsPanel"));
        int tall = 0;
        for (int i = 0; i < 4; ++i) {
            if (bars->barFill(i).height() < 12)
                continue; // a short fill's middle is its rounded edge
            ++tall;
            const QColor bar = shownAt(saved, *dialog, *bars, bars->barFill(i).center().toPoint());
            QVERIFY2(
                alike(bar, velt::tokens::accent) || alike(bar, velt::tokens::red), qPrintable(bar.name()));
        }
        QVERIFY(tall > 0);
        dialog->close();
        QTRY_VERIFY(dialog.isNull());
    }
};

VELT_TEST_MAIN(TestMotionGallery)
#include "tst_motiongallery.moc"

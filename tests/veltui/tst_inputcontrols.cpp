#include "support/testmain.h"
#include "support/widgetprobes.h"

#include "veltui/components.h"
#include "veltui/motion.h"
#include "veltui/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QSlider>
#include <QVariantAnimation>

using velt::Motion;
using velt::Segmented;
using velt::SliderRow;
using velt::Toggle;
using velt::TxButton;

using velt::test::animationOf;
using velt::test::animationRunning;
using velt::test::paintedAlone;
using Shown = velt::test::ShownHost;

namespace {

int luminance(const QColor& c)
{
    return c.red() * 30 + c.green() * 59 + c.blue() * 11;
}

// The darkest pixel of a region of an image painted on the window colour.
int darkest(const QImage& image, const QRect& region)
{
    int best = luminance(Qt::white);
    for (int y = region.top(); y <= region.bottom(); ++y)
        for (int x = region.left(); x <= region.right(); ++x)
            best = std::min(best, luminance(image.pixelColor(x, y)));
    return best;
}

} // namespace

// Toggle, segmented control, slider row and transmit button. Motion is off
// on the offscreen platform; tests of animated paths switch it on.
class TestInputControls : public QObject {
    Q_OBJECT

    void setMotion(bool on) { Motion::setHeadlessForTesting(!on); }

private Q_SLOTS:
    void cleanup() { setMotion(false); }

    // A switch checked before it is first shown paints as on at once, even
    // with motion on; unchecked and disabled switches paint their own track.
    void toggleFirstPaint_data()
    {
        QTest::addColumn<bool>("motion");
        QTest::addColumn<bool>("checked");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("checked, motion on") << true << true << true;
        QTest::newRow("checked, motion off") << false << true << true;
        QTest::newRow("unchecked") << true << false << true;
        QTest::newRow("checked, disabled") << false << true << false;
    }

    void toggleFirstPaint()
    {
        QFETCH(bool, motion);
        QFETCH(bool, checked);
        QFETCH(bool, enabled);
        setMotion(motion);
        Shown shown;
        auto* toggle = new Toggle;
        toggle->setChecked(checked);
        toggle->setEnabled(enabled);
        QCOMPARE(toggle->knob(), checked ? 1.0 : 0.0);
        toggle->setParent(&shown.host);
        toggle->show();
        QVERIFY(!animationRunning(toggle));
        QCOMPARE(toggle->size(), QSize(34, 20));
        QCOMPARE(toggle->sizeHint(), QSize(34, 20));
        QCOMPARE(toggle->cursor().shape(), Qt::PointingHandCursor);

        const QImage image = paintedAlone(*toggle);
        // Track at the end away from the knob; knob face white.
        const QColor track = image.pixelColor(checked ? 4 : 30, 10);
        const QColor wanted = checked ? velt::tokens::checkedFill : velt::tokens::handle;
        QCOMPARE(track.alpha(), enabled ? 255 : qRound(0.45 * 255));
        // (Premultiplied storage may round a faded colour by a step.)
        QVERIFY(qAbs(track.red() - wanted.red()) <= 2);
        QVERIFY(qAbs(track.green() - wanted.green()) <= 2);
        QVERIFY(qAbs(track.blue() - wanted.blue()) <= 2);
        const int knobCentre = checked ? 24 : 10;
        QCOMPARE(image.pixelColor(knobCentre, 9), QColor(Qt::white));
    }

    // Clicks and setChecked() slide the knob with motion on and jump
    // without; the track colour follows the knob channel by channel.
    void toggleMovement()
    {
        setMotion(true);
        Shown shown;
        auto* toggle = new Toggle(&shown.host);
        toggle->show();
        QSignalSpy toggled(toggle, &Toggle::toggled);
        QTest::mouseClick(toggle, Qt::LeftButton);
        QCOMPARE(toggled.count(), 1);
        QVERIFY(toggle->isChecked());
        QVariantAnimation* anim = animationOf(toggle);
        QVERIFY(animationRunning(toggle));
        QCOMPARE(anim->duration(), 220);
        QCOMPARE(anim->endValue().toDouble(), 1.0);

        anim->pause();
        anim->setCurrentTime(30);
        const double k = toggle->knob();
        QVERIFY(k > 0.0 && k < 1.0);
        const QImage image = paintedAlone(*toggle);
        const QColor& a = velt::tokens::handle;
        const QColor& b = velt::tokens::checkedFill;
        const QColor expected(int(a.red() + (b.red() - a.red()) * k),
            int(a.green() + (b.green() - a.green()) * k), int(a.blue() + (b.blue() - a.blue()) * k));
        QCOMPARE(image.pixelColor(29, 10), expected);
        anim->resume();
        QTRY_COMPARE(toggle->knob(), 1.0);

        // A programmatic change slides back too.
        toggle->setChecked(false);
        QVERIFY(animationRunning(toggle));
        QTRY_COMPARE(toggle->knob(), 0.0);

        // Without motion, and while hidden, it jumps.
        setMotion(false);
        toggle->setChecked(true);
        QVERIFY(!animationRunning(toggle));
        QCOMPARE(toggle->knob(), 1.0);
        setMotion(true);
        toggle->hide();
        toggle->setChecked(false);
        QVERIFY(!animationRunning(toggle));
        QCOMPARE(toggle->knob(), 0.0);
    }

    // Hidden halfway, the switch settles at its end instead of moving
    // unseen.
    void toggleSettlesWhenHidden()
    {
        setMotion(true);
        Shown shown;
        auto* toggle = new Toggle(&shown.host);
        toggle->show();
        toggle->setChecked(true);
        QVERIFY(animationRunning(toggle));
        shown.host.hide();
        QVERIFY(!animationRunning(toggle));
        QCOMPARE(toggle->knob(), 1.0);
    }

    // Options divide the width less 8 px of padding.
    void segmentedGeometry_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<int>("width");
        QTest::addColumn<QList<double>>("lefts");
        QTest::addColumn<double>("optionWidth");
        QTest::newRow("three in 300")
            << QStringList {"A", "B", "C"} << 300 << QList<double> {4, 101.3333, 198.6667} << 97.3333;
        QTest::newRow("one in 120") << QStringList {"Only"} << 120 << QList<double> {4} << 112.0;
        QTest::newRow("two in 8") << QStringList {"A", "B"} << 8 << QList<double> {4, 4} << 0.0;
    }

    void segmentedGeometry()
    {
        QFETCH(QStringList, options);
        QFETCH(int, width);
        QFETCH(QList<double>, lefts);
        QFETCH(double, optionWidth);
        Segmented seg(options);
        seg.resize(width, 52);
        for (int i = 0; i < lefts.size(); ++i) {
            const QRectF r = seg.optionRect(i);
            QVERIFY2(qAbs(r.left() - lefts[i]) < 1e-3, qPrintable(QString::number(r.left())));
            QVERIFY(qAbs(r.width() - optionWidth) < 1e-3);
            QCOMPARE(r.top(), 4.0);
            QCOMPARE(r.height(), 44.0);
            if (optionWidth > 0) {
                QCOMPARE(seg.indexAt(r.center()), i);
                QCOMPARE(seg.indexAt(QPointF(r.left() + 0.01, 26)), i);
            }
        }
        // The padding and the world outside belong to no option.
        QCOMPARE(seg.indexAt(QPointF(2, 26)), -1);
        QCOMPARE(seg.indexAt(QPointF(width / 2.0, 2)), -1);
        QCOMPARE(seg.indexAt(QPointF(width + 5, 26)), -1);
    }

    void segmentedWithoutOptions()
    {
        Segmented seg(QStringList {});
        seg.resize(200, 52);
        QCOMPARE(seg.indexAt(QPointF(100, 26)), -1);
        QCOMPARE(seg.currentIndex(), 0);
        QSignalSpy changed(&seg, &Segmented::currentIndexChanged);
        QTest::mouseClick(&seg, Qt::LeftButton, {}, QPoint(100, 26));
        seg.setCurrentIndex(0, false);
        QCOMPARE(changed.count(), 0);
        // Only the track is painted.
        const QImage image = paintedAlone(seg);
        QCOMPARE(image.pixelColor(100, 26), velt::tokens::bg);
        QCOMPARE(seg.sizeHint(), QSize(8, 52));
    }

    void segmentedSizeHint_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<int>("height");
        QTest::newRow("one line") << QStringList {"Mapping", "Calibration"} << 52;
        QTest::newRow("a second line") << QStringList {"Car\nfour wheels", "Heli"} << 60;
        QTest::newRow("many") << QStringList {"Dashboard", "Motion", "Quorvex", "Firmware", "Extras"} << 52;
    }

    void segmentedSizeHint()
    {
        QFETCH(QStringList, options);
        QFETCH(int, height);
        Segmented seg(options);
        const QFontMetrics metrics(velt::font(14, 600));
        int width = 8;
        for (const QString& option : options)
            width += metrics.horizontalAdvance(option.section(QLatin1Char('\n'), 0, 0)) + 32;
        QCOMPARE(seg.sizeHint(), QSize(width, height));
        QCOMPARE(seg.minimumSizeHint(), QSize(std::min(width, 240), height));
        QCOMPARE(seg.sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
        QCOMPARE(seg.sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
    }

    // Presses pick an option and report a change only; a disabled control
    // ignores them.
    void segmentedPresses_data()
    {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<int>("button");
        QTest::addColumn<int>("option");
        QTest::addColumn<int>("current");
        QTest::addColumn<int>("emitted");
        QTest::newRow("other option") << true << int(Qt::LeftButton) << 2 << 2 << 1;
        QTest::newRow("right button too") << true << int(Qt::RightButton) << 1 << 1 << 1;
        QTest::newRow("current option") << true << int(Qt::LeftButton) << 0 << 0 << 0;
        QTest::newRow("disabled") << false << int(Qt::LeftButton) << 2 << 0 << 0;
    }

    void segmentedPresses()
    {
        QFETCH(bool, enabled);
        QFETCH(int, button);
        QFETCH(int, option);
        QFETCH(int, current);
        QFETCH(int, emitted);
        Segmented seg({"A", "B", "C"});
        seg.resize(300, 52);
        seg.setEnabled(enabled);
        QSignalSpy changed(&seg, &Segmented::currentIndexChanged);
        QTest::mousePress(&seg, Qt::MouseButton(button), {}, seg.optionRect(option).center().toPoint());
        QCOMPARE(seg.currentIndex(), current);
        QCOMPARE(changed.count(), emitted);
        if (emitted)
            QCOMPARE(changed.first().first().toInt(), option);
        QCOMPARE(seg.highlightX(), seg.optionRect(current).left());
    }

    void segmentedSetCurrentIndex()
    {
        Segmented seg({"A", "B", "C"});
        seg.resize(300, 52);
        QSignalSpy changed(&seg, &Segmented::currentIndexChanged);
        seg.setCurrentIndex(3, false);
        seg.setCurrentIndex(-1, false);
        seg.setCurrentIndex(0, false);
        QCOMPARE(changed.count(), 0);
        QCOMPARE(seg.currentIndex(), 0);
        seg.setCurrentIndex(2, true);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.first().first().toInt(), 2);
        QCOMPARE(seg.highlightX(), seg.optionRect(2).left());
    }

    // Fewer options than the current index: back to 0 without a signal,
    // highlight under it at once; a still valid index stays.
    void segmentedSetOptions()
    {
        setMotion(true);
        Shown shown;
        auto* seg = new Segmented({"A", "B", "C", "D"}, &shown.host);
        seg->setGeometry(0, 0, 400, 52);
        seg->show();
        seg->setCurrentIndex(3, false);
        QSignalSpy changed(seg, &Segmented::currentIndexChanged);
        seg->setOptions({"X", "Y"});
        QCOMPARE(seg->currentIndex(), 0);
        QCOMPARE(changed.count(), 0);
        QVERIFY(!animationRunning(seg));
        QCOMPARE(seg->highlightX(), 4.0);
        QCOMPARE(seg->count(), 2);

        seg->setCurrentIndex(1, false);
        seg->setOptions({"P", "Q", "R"});
        QCOMPARE(seg->currentIndex(), 1);
        QCOMPARE(seg->highlightX(), seg->optionRect(1).left());
        QCOMPARE(changed.count(), 1);
    }

    // The highlight slides over 380 ms only while shown, asked to and with
    // motion on; a resize snaps it under the current option.
    void segmentedHighlightMovement()
    {
        setMotion(true);
        Shown shown;
        auto* seg = new Segmented({"A", "B", "C"}, &shown.host);
        seg->setGeometry(0, 0, 300, 52);
        seg->show();
        QTest::mousePress(seg, Qt::LeftButton, {}, QPoint(250, 26));
        QVERIFY(animationRunning(seg));
        QVariantAnimation* anim = animationOf(seg);
        QCOMPARE(anim->duration(), 380);
        QCOMPARE(anim->startValue().toDouble(), 4.0);
        QCOMPARE(anim->endValue().toDouble(), seg->optionRect(2).left());
        QTRY_COMPARE(seg->highlightX(), seg->optionRect(2).left());

        seg->setCurrentIndex(1, true);
        QVERIFY(animationRunning(seg));
        seg->resize(600, 52);
        QVERIFY(!animationRunning(seg));
        QCOMPARE(seg->highlightX(), seg->optionRect(1).left());

        seg->setCurrentIndex(0, false);
        QVERIFY(!animationRunning(seg));
        QCOMPARE(seg->highlightX(), 4.0);

        setMotion(false);
        seg->setCurrentIndex(2, true);
        QVERIFY(!animationRunning(seg));
        QCOMPARE(seg->highlightX(), seg->optionRect(2).left());

        setMotion(true);
        seg->setCurrentIndex(0, true);
        QVERIFY(animationRunning(seg));
        shown.host.hide();
        QVERIFY(!animationRunning(seg));
        QCOMPARE(seg->highlightX(), 4.0);
    }

    void segmentedHover()
    {
        Segmented seg({"A", "B", "C"});
        seg.resize(300, 52);
        QVERIFY(seg.hasMouseTracking());
        auto move = [&seg](QPointF at) {
            QMouseEvent event(QEvent::MouseMove, at, seg.mapToGlobal(at), Qt::NoButton, {}, {});
            QCoreApplication::sendEvent(&seg, &event);
        };
        QCOMPARE(seg.hoverIndex(), -1);
        move(QPointF(150, 26));
        QCOMPARE(seg.hoverIndex(), 1);
        move(QPointF(150, 1));
        QCOMPARE(seg.hoverIndex(), -1);
        move(QPointF(20, 26));
        QCOMPARE(seg.hoverIndex(), 0);
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(&seg, &leave);
        QCOMPARE(seg.hoverIndex(), -1);
    }

    // The highlight casts a shadow into the padding below it only while the
    // control is enabled.
    void segmentedShadowOnlyWhenEnabled_data()
    {
        QTest::addColumn<bool>("enabled");
        QTest::newRow("enabled") << true;
        QTest::newRow("disabled") << false;
    }

    void segmentedShadowOnlyWhenEnabled()
    {
        QFETCH(bool, enabled);
        Segmented seg({"A", "B"});
        seg.resize(300, 52);
        seg.setEnabled(enabled);
        const QImage image = paintedAlone(seg);
        const QColor below = image.pixelColor(76, 50);
        if (enabled)
            QVERIFY(luminance(below) < luminance(velt::tokens::bg));
        else
            QCOMPARE(below, velt::tokens::bg);
        // The face of the highlight.
        QCOMPARE(image.pixelColor(12, 10), velt::tokens::onChecked);
    }

    // Two lines: the first in the option's ink, the second lighter (ink3);
    // disabled, both in ink4.
    void segmentedSecondLine()
    {
        Segmented seg({"MMMM\nMMMM", "B"});
        seg.resize(320, seg.sizeHint().height());
        QCOMPARE(seg.height(), 60);
        QImage image(seg.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(velt::tokens::bg);
        seg.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        const QRectF r = seg.optionRect(0);
        const int cy = int(r.center().y());
        const QRect upper(int(r.left()) + 4, int(r.top()), int(r.width()) - 8, cy - int(r.top()));
        const QRect lower(int(r.left()) + 4, cy + 3, int(r.width()) - 8, int(r.bottom()) - cy - 3);
        QVERIFY(darkest(image, upper) < luminance(velt::tokens::ink3) - 1000);
        QVERIFY(darkest(image, lower) >= luminance(velt::tokens::ink3) - 300);
        QVERIFY(darkest(image, lower) < luminance(velt::tokens::onChecked) - 1000);

        seg.setEnabled(false);
        image.fill(velt::tokens::bg);
        seg.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        QVERIFY(darkest(image, upper) >= luminance(velt::tokens::ink4) - 300);
        QVERIFY(darkest(image, lower) >= luminance(velt::tokens::ink4) - 300);
    }

    void sliderRowFormatting_data()
    {
        QTest::addColumn<bool>("formatted");
        QTest::addColumn<int>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("plain") << false << 40 << "40";
        QTest::newRow("percent") << true << 40 << "40 %";
        QTest::newRow("negative plain") << false << -5 << "-5";
        QTest::newRow("clamped to max") << true << 250 << "100 %";
    }

    void sliderRowFormatting()
    {
        QFETCH(bool, formatted);
        QFETCH(int, value);
        QFETCH(QString, text);
        SliderRow row(QStringLiteral("Intensity"), -10, 100, 0);
        if (formatted)
            row.setFormatter([](int v) { return QStringLiteral("%1 %").arg(v); });
        QCOMPARE(row.valueLabel->text(), formatted ? QStringLiteral("0 %") : QStringLiteral("0"));
        row.setValue(value);
        QCOMPARE(row.valueLabel->text(), text);
        QCOMPARE(row.value(), qBound(-10, value, 100));
    }

    void sliderRowSignalsAndLayout()
    {
        SliderRow row(QStringLiteral("Travel"), 5, 145, 75);
        QCOMPARE(row.valueLabel->text(), QStringLiteral("75"));
        QSignalSpy changed(&row, &SliderRow::valueChanged);
        // The label is already fresh when the signal arrives.
        QString seen;
        connect(&row, &SliderRow::valueChanged, this, [&] { seen = row.valueLabel->text(); });
        row.setFormatter([](int v) { return QStringLiteral("%1 mm").arg(v); });
        QCOMPARE(row.valueLabel->text(), QStringLiteral("75 mm"));
        QCOMPARE(changed.count(), 0);
        row.setValue(90);
        row.setValue(90);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.first().first().toInt(), 90);
        QCOMPARE(seen, QStringLiteral("90 mm"));
        // A user's drag goes through the slider.
        row.slider->setValue(100);
        QCOMPARE(changed.count(), 2);
        QCOMPARE(row.value(), 100);
        // An empty formatter brings the number back.
        row.setFormatter({});
        QCOMPARE(row.valueLabel->text(), QStringLiteral("100"));

        auto* box = qobject_cast<QHBoxLayout*>(row.layout());
        QVERIFY(box);
        QCOMPARE(box->spacing(), 14);
        QCOMPARE(box->contentsMargins(), QMargins());
        QCOMPARE(box->indexOf(row.label), 0);
        QCOMPARE(box->indexOf(row.slider), 1);
        QCOMPARE(box->stretch(1), 1);
        QCOMPARE(box->indexOf(row.valueLabel), 2);
        QCOMPARE(row.label->text(), QStringLiteral("Travel"));
        QCOMPARE(row.label->minimumWidth(), 110);
        QCOMPARE(row.valueLabel->minimumWidth(), 72);
        QCOMPARE(row.valueLabel->maximumWidth(), 72);
        QCOMPARE(row.valueLabel->alignment(), Qt::AlignRight | Qt::AlignVCenter);
        QCOMPARE(row.slider->orientation(), Qt::Horizontal);
        QCOMPARE(row.slider->minimum(), 5);
        QCOMPARE(row.slider->maximum(), 145);
    }

    void txButtonModes_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("effective");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("txState");
        QTest::addColumn<int>("cursor");
        QTest::addColumn<bool>("dot");
        const QString start = QStringLiteral("Start transmission");
        const QString stop = QStringLiteral("     Stop transmission");
        QTest::newRow("locked") << 0 << 0 << start << false << "locked" << int(Qt::ForbiddenCursor) << false;
        QTest::newRow("go") << 1 << 1 << start << true << "go" << int(Qt::PointingHandCursor) << false;
        QTest::newRow("stop") << 2 << 2 << stop << true << "stop" << int(Qt::PointingHandCursor) << true;
        QTest::newRow("unknown locks")
            << 7 << 0 << start << false << "locked" << int(Qt::ForbiddenCursor) << false;
        QTest::newRow("negative locks")
            << -1 << 0 << start << false << "locked" << int(Qt::ForbiddenCursor) << false;
    }

    void txButtonModes()
    {
        QFETCH(int, mode);
        QFETCH(int, effective);
        QFETCH(QString, text);
        QFETCH(bool, enabled);
        QFETCH(QString, txState);
        QFETCH(int, cursor);
        QFETCH(bool, dot);
        Shown shown;
        auto* button = new TxButton(&shown.host);
        button->setGeometry(10, 10, 400, 50);
        button->show();
        QCOMPARE(button->mode(), velt::Locked);
        QCOMPARE(button->property("big").toBool(), true);
        // Through a stop first, so every mode must undo it.
        button->setMode(velt::Stop);
        button->setMode(mode);
        QCOMPARE(int(button->mode()), effective);
        QCOMPARE(button->text(), text);
        QCOMPARE(button->isEnabled(), enabled);
        QCOMPARE(button->property("txState").toString(), txState);
        QCOMPARE(int(button->cursor().shape()), cursor);
        QCOMPARE(button->dot()->isVisible(), dot);
        QCOMPARE(button->dot()->hasPulse(), dot);
    }

    // The dot sits 12 px left of the centred text, in the room of the five
    // spaces, and follows resizes; it is white and pulses only with motion.
    void txButtonDot()
    {
        setMotion(true);
        Shown shown;
        auto* button = new TxButton(&shown.host);
        button->setGeometry(10, 10, 400, 50);
        button->show();
        button->setMode(velt::Stop);
        velt::Dot* dot = button->dot();
        QCOMPARE(dot->size(), QSize(8, 8));
        QCOMPARE(dot->color(), QColor(Qt::white));
        const int advance =
            QFontMetrics(velt::font(15, 600)).horizontalAdvance(QStringLiteral("Stop transmission"));
        QCOMPARE(dot->pos(), QPoint((400 - advance) / 2 - 12, (50 - 8) / 2));
        QVERIFY(animationRunning(dot));
        QCOMPARE(animationOf(dot)->duration(), 1200);

        button->resize(301, 61);
        QCOMPARE(dot->pos(), QPoint((301 - advance) / 2 - 12, (61 - 8) / 2));

        button->setMode(velt::Go);
        QVERIFY(!animationRunning(dot));
        QVERIFY(dot->isHidden());

        setMotion(false);
        button->setMode(velt::Stop);
        QVERIFY(dot->isVisible());
        QVERIFY(!animationRunning(dot));
    }
};

VELT_TEST_MAIN(TestInputControls)
#include "tst_inputcontrols.moc"

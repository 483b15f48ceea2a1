#include "support/testmain.h"

#include "controller/quorvexcontroller.h"
#include "dialogs/colorwheelwidget.h"
#include "dialogs/ledconfigdialog.h"
#include "link/crsfprotocol.h"
#include "profiles/profilemanager.h"
#include "support/controllerrig.h"
#include "support/modalboxes.h"
#include "support/widgetprobes.h"

#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QSpinBox>
#include <QTimer>

#include <cmath>
#include <functional>

using quorvex::JoyAxis;

using quorvex::ColorWheelWidget;
using quorvex::LedConfigDialog;
using quorvex::LedSettings;
using quorvex::LedZone;
using quorvex::RgbColor;
using velt::test::ControllerRig;
using velt::test::ModalBoxes;
namespace LedMode = quorvex::LedMode;

Q_DECLARE_METATYPE(quorvex::LedSettings)

namespace {

// A wheel at its minimum size: centre (100, 100), ring radii 96 and 76,
// square from 54.4 to 145.6.
struct Wheel {
    Wheel()
    {
        widget.resize(200, 200);
        widget.show();
        if (!QTest::qWaitForWindowExposed(&widget))
            qFatal("wheel not exposed");
    }
    void press(QPointF p) { send(QEvent::MouseButtonPress, p, Qt::LeftButton); }
    void move(QPointF p) { send(QEvent::MouseMove, p, Qt::LeftButton); }
    void release(QPointF p) { send(QEvent::MouseButtonRelease, p, Qt::NoButton); }
    void send(QEvent::Type type, QPointF p, Qt::MouseButtons buttons)
    {
        QMouseEvent event(type, p, widget.mapToGlobal(p),
            type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(&widget, &event);
    }

    ColorWheelWidget widget;
};

// Holds each message box open for the test to answer: `shown` runs in the
// box's own event loop, once it runs.
class BoxHolder : public QObject {
public:
    explicit BoxHolder(std::function<void(velt::MessageBox*)> shown) : onShown(std::move(shown))
    {
        qApp->installEventFilter(this);
    }
    ~BoxHolder() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show) {
            if (auto* box = qobject_cast<velt::MessageBox*>(watched))
                QTimer::singleShot(0, box, [this, box] { onShown(box); });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void(velt::MessageBox*)> onShown;
};

RgbColor rgb(int r, int g, int b)
{
    return RgbColor {quint8(r), quint8(g), quint8(b)};
}

// The dialog shown, so that the wheel has its size and takes picks.
struct Dialog {
    explicit Dialog(quorvex::QuorvexController* controller = nullptr) : dialog(controller)
    {
        dialog.show();
        if (!QTest::qWaitForWindowExposed(&dialog))
            qFatal("dialog not exposed");
    }

    template<typename T>
    T* find(const char* name)
    {
        T* w = dialog.findChild<T*>(QString::fromLatin1(name));
        if (!w)
            qFatal("no widget %s", name);
        return w;
    }
    void click(const char* name) { find<QPushButton>(name)->click(); }
    QStringList zones()
    {
        QStringList out;
        auto* list = find<QListWidget>("zoneList");
        for (int i = 0; i < list->count(); ++i)
            out.append(list->item(i)->text());
        return out;
    }
    // A pick on the wheel as the user makes it: white from the square's
    // top-left corner, black from its bottom.
    void pickWhite() { pick(QPointF(56, 56)); }
    void pickBlack() { pick(QPointF(100, 144)); }
    void pick(QPointF p)
    {
        auto* wheel = find<ColorWheelWidget>("colorWheel");
        QMouseEvent press(QEvent::MouseButtonPress, p, wheel->mapToGlobal(p), Qt::LeftButton, Qt::LeftButton,
            Qt::NoModifier);
        QCoreApplication::sendEvent(wheel, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, p, wheel->mapToGlobal(p), Qt::LeftButton,
            Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(wheel, &release);
    }

    LedConfigDialog dialog;
};

} // namespace

class TestLedConfig : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Every colour becomes one of the receiver's 256 (3 bits red, 3 green,
    // 2 blue), expanded back; a grey therefore turns bluish. Setting a
    // colour never reports a pick.
    void wheelQuantises_data()
    {
        QTest::addColumn<QColor>("in");
        QTest::addColumn<QColor>("shown");
        QTest::addColumn<double>("hue");
        QTest::addColumn<double>("saturation");
        QTest::addColumn<double>("value");

        QTest::newRow("grey") << QColor(128, 128, 128) << QColor(146, 146, 170) << 2.0 / 3 << 0.1412
                              << 2.0 / 3;
        QTest::newRow("white") << QColor(Qt::white) << QColor(255, 255, 255) << 0.0 << 0.0 << 1.0;
        QTest::newRow("black") << QColor(Qt::black) << QColor(0, 0, 0) << 0.0 << 0.0 << 0.0;
        QTest::newRow("green") << QColor(0, 255, 0) << QColor(0, 255, 0) << 1.0 / 3 << 1.0 << 1.0;
        QTest::newRow("every step") << QColor(200, 100, 130) << QColor(219, 109, 170) << 0.9076 << 0.5023
                                    << 0.8588;
        QTest::newRow("low bits dropped") << QColor(31, 31, 63) << QColor(0, 0, 0) << 0.0 << 0.0 << 0.0;
    }

    void wheelQuantises()
    {
        QFETCH(QColor, in);
        QFETCH(double, hue);
        QFETCH(double, saturation);
        QFETCH(double, value);
        ColorWheelWidget wheel;
        QSignalSpy picks(&wheel, &ColorWheelWidget::colorChanged);
        wheel.setColor(in);
        QTEST(wheel.color(), "shown");
        QTEST(ColorWheelWidget::quantize(in).shown, "shown");
        QVERIFY2(std::abs(wheel.hue() - hue) < 0.001, qPrintable(QString::number(wheel.hue())));
        QVERIFY2(std::abs(wheel.saturation() - saturation) < 0.001,
            qPrintable(QString::number(wheel.saturation())));
        QVERIFY2(std::abs(wheel.value() - value) < 0.001, qPrintable(QString::number(wheel.value())));
        QCOMPARE(picks.count(), 0);
    }

    // From the keyboard: the arrows turn the hue and the brightness, Page
    // Up and Down the saturation, each a pick like the mouse's; the hue
    // goes round past red, the others stop at their ends.
    void wheelKeys()
    {
        ColorWheelWidget wheel;
        QCOMPARE(wheel.focusPolicy(), Qt::StrongFocus);
        wheel.setColor(QColor(255, 0, 0));
        QSignalSpy picks(&wheel, &ColorWheelWidget::colorChanged);
        QTest::keyClick(&wheel, Qt::Key_Left);
        QVERIFY2(std::abs(wheel.hue() - 35.0 / 36.0) < 1e-9, qPrintable(QString::number(wheel.hue())));
        QTest::keyClick(&wheel, Qt::Key_Right);
        QTest::keyClick(&wheel, Qt::Key_Right);
        QVERIFY2(std::abs(wheel.hue() - 1.0 / 36.0) < 1e-9, qPrintable(QString::number(wheel.hue())));
        QTest::keyClick(&wheel, Qt::Key_Up);
        QCOMPARE(wheel.value(), 1.0);
        for (int i = 0; i < 4; ++i)
            QTest::keyClick(&wheel, Qt::Key_Down);
        QVERIFY(std::abs(wheel.value() - 0.8) < 1e-9);
        QTest::keyClick(&wheel, Qt::Key_PageDown);
        QVERIFY(std::abs(wheel.saturation() - 0.95) < 1e-9);
        QCOMPARE(picks.count(), 9);
        QCOMPARE(picks.last().first().value<QColor>(), wheel.color());
        QCOMPARE(wheel.color(),
            ColorWheelWidget::quantize(QColor::fromHsvF(float(1.0 / 36.0), 0.95f, 0.8f)).shown);
    }

    // Where a press lands decides the drag: on the ring (its edges
    // included) the hue, in the square saturation and value, in the gap
    // between them nothing. A ring drag follows the pointer anywhere; a
    // square drag stops at the square's edges.
    void wheelPicks()
    {
        Wheel w;
        QSignalSpy picks(&w.widget, &ColorWheelWidget::colorChanged);

        w.press(QPointF(160, 100)); // in the gap
        QCOMPARE(picks.count(), 0);
        w.release(QPointF(160, 100));

        w.press(QPointF(176, 100)); // on the inner circle, three o'clock
        QCOMPARE(picks.count(), 1);
        QCOMPARE(w.widget.hue(), 0.0);
        QCOMPARE(picks.last().first().value<QColor>(), QColor(255, 0, 0));
        w.move(QPointF(100, 250)); // far below the ring
        QCOMPARE(picks.count(), 2);
        QCOMPARE(w.widget.hue(), 0.75);
        w.release(QPointF(100, 250));
        w.move(QPointF(176, 100));
        QCOMPARE(picks.count(), 2);

        w.press(QPointF(100, 4)); // on the outer circle, twelve o'clock
        QCOMPARE(picks.count(), 3);
        QCOMPARE(w.widget.hue(), 0.25);
        w.release(QPointF(100, 4));

        w.press(QPointF(100, 100)); // the square's middle
        QCOMPARE(w.widget.saturation(), 0.5);
        QCOMPARE(w.widget.value(), 0.5);
        w.move(QPointF(-50, -50));
        QCOMPARE(w.widget.saturation(), 0.0);
        QCOMPARE(w.widget.value(), 1.0);
        QCOMPARE(w.widget.color(), QColor(255, 255, 255));
        w.move(QPointF(300, 300));
        QCOMPARE(w.widget.saturation(), 1.0);
        QCOMPARE(w.widget.value(), 0.0);
        QCOMPARE(w.widget.color(), QColor(0, 0, 0));
        // Within one colour cell every move still reports, the same colour.
        picks.clear();
        w.move(QPointF(100, 144));
        w.move(QPointF(101, 144));
        QCOMPARE(picks.count(), 2);
        QCOMPARE(picks.at(0).first().value<QColor>(), QColor(0, 0, 0));
        QCOMPARE(picks.at(1).first().value<QColor>(), QColor(0, 0, 0));
    }

    // A wide widget keeps the wheel square, in its left part.
    void wheelDrawsAtLeft()
    {
        ColorWheelWidget wheel;
        wheel.resize(400, 200);
        wheel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&wheel));
        const QImage image = velt::test::paintedAlone(wheel);
        QCOMPARE(image.pixelColor(100, 100), QColor(0, 255, 0)); // the swatch
        const QColor ring = image.pixelColor(186, 100);
        QCOMPARE(ring.alpha(), 255);
        QVERIFY(ring.red() > 200 && ring.green() < 60); // hue 0 at three o'clock
        QCOMPARE(image.pixelColor(300, 100).alpha(), 0);
    }

    // A new dialog, and a stored record loaded into it.
    void defaults()
    {
        Dialog d;
        QCOMPARE(d.find<QSpinBox>("ledCountSpin")->value(), 8);
        QCOMPARE(d.find<QLabel>("brightnessLabel")->text(), QStringLiteral("99%"));
        QCOMPARE(d.find<QLabel>("activeLabel")->text(), QStringLiteral("100%"));
        QVERIFY(d.find<QCheckBox>("powerCheck")->isChecked());
        QCOMPARE(d.find<QComboBox>("powerButtonCombo")->currentText(), QStringLiteral("None"));
        QCOMPARE(d.find<QComboBox>("modeCombo")->currentData().toString(), QStringLiteral("global"));
        QVERIFY(d.find<QFrame>("swatchFrame")
                    ->styleSheet()
                    .startsWith(QStringLiteral("background: rgb(0, 255, 0);")));
        QVERIFY(d.find<QGroupBox>("ledSelectionGroup")->isHidden());
        QVERIFY(d.find<QGroupBox>("zoneGroup")->isHidden());
        QCOMPARE(d.dialog.settings(), LedSettings());

        d.dialog.setSettings(LedSettings());
        QCOMPARE(d.find<QLabel>("rgbLabel")->text(), QStringLiteral("R:   0  G: 255  B:   0"));
        QCOMPARE(d.dialog.settings(), LedSettings());
    }

    void loadStored_data()
    {
        QTest::addColumn<LedSettings>("stored");
        QTest::addColumn<QColor>("wheel");
        QTest::addColumn<int>("zoneRow");
        QTest::addColumn<int>("count");

        LedSettings range;
        range.mode = LedMode::Range;
        range.globalColor = rgb(0, 0, 255);
        range.rangeZones = {{0, 40, rgb(255, 0, 0)}, {40, 100, rgb(100, 100, 100)}};
        range.selectedZoneIndex = 1;
        QTest::newRow("range, second zone, not a receiver colour") << range << QColor(109, 109, 85) << 1 << 8;
        LedSettings perLed;
        perLed.mode = LedMode::PerLed;
        perLed.globalColor = rgb(255, 255, 255);
        perLed.ledColors = {{0, rgb(255, 0, 0)}};
        perLed.ledCount = 500;
        // The receiver is sent at most 100 LEDs: the count stops there.
        QTest::newRow("per LED shows the global colour") << perLed << QColor(255, 255, 255) << -1 << 100;
        LedSettings gone = range;
        gone.selectedZoneIndex = 5;
        QTest::newRow("selected zone gone") << gone << QColor(0, 0, 255) << 0 << 8;
    }

    // Loading shows the stored zone and colour, quantised on the wheel while
    // the record keeps what was stored; a count out of range is clamped.
    void loadStored()
    {
        QFETCH(LedSettings, stored);
        QFETCH(QColor, wheel);
        QFETCH(int, zoneRow);
        QFETCH(int, count);
        Dialog d;
        d.dialog.setSettings(stored);
        QCOMPARE(d.find<ColorWheelWidget>("colorWheel")->color(), wheel);
        QCOMPARE(d.find<QLabel>("rgbLabel")->text(),
            QStringLiteral("R: %1  G: %2  B: %3")
                .arg(wheel.red(), 3)
                .arg(wheel.green(), 3)
                .arg(wheel.blue(), 3));
        if (zoneRow >= 0)
            QCOMPARE(d.find<QListWidget>("zoneList")->currentRow(), zoneRow);
        LedSettings expected = stored;
        expected.ledCount = count;
        QCOMPARE(d.dialog.settings(), expected);
        QCOMPARE(d.find<QGroupBox>("zoneGroup")->isHidden(), stored.mode != LedMode::Range);
        QCOMPARE(d.find<QGroupBox>("ledSelectionGroup")->isHidden(), stored.mode != LedMode::PerLed);
    }

    // Stepping through the LEDs: the ends disable their buttons, a smaller
    // count pulls the selection in, a pick colours the selected LED only.
    void perLedStepping()
    {
        Dialog d;
        d.find<QComboBox>("modeCombo")->setCurrentIndex(1);
        QVERIFY(!d.find<QPushButton>("previousLedBtn")->isEnabled());
        QVERIFY(d.find<QPushButton>("nextLedBtn")->isEnabled());
        for (int i = 0; i < 7; ++i)
            d.click("nextLedBtn");
        QCOMPARE(d.find<QLabel>("ledLabel")->text(), QStringLiteral("LED 8 / 8"));
        QVERIFY(!d.find<QPushButton>("nextLedBtn")->isEnabled());

        d.find<QSpinBox>("ledCountSpin")->setValue(5);
        QCOMPARE(d.find<QLabel>("ledLabel")->text(), QStringLiteral("LED 5 / 5"));
        QCOMPARE(d.dialog.settings().selectedLedIndex, 4);
        d.pickWhite();
        d.click("previousLedBtn");
        QCOMPARE(d.find<ColorWheelWidget>("colorWheel")->color(), QColor(0, 255, 0));
        d.click("nextLedBtn");
        QCOMPARE(d.find<ColorWheelWidget>("colorWheel")->color(), QColor(255, 255, 255));
        const QList<quorvex::LedColorEntry> colours = {{4, rgb(255, 255, 255)}};
        QCOMPARE(d.dialog.settings().ledColors, colours);
        QCOMPARE(d.dialog.settings().globalColor, rgb(0, 255, 0));
    }

    // Zones: each new one starts where the last one ends; removing selects
    // the zone that takes the place, or the new last one; the list's text
    // stays readable on the zone's colour.
    void zoneEditing()
    {
        Dialog d;
        d.find<QComboBox>("modeCombo")->setCurrentIndex(2);
        QVERIFY(!d.find<QPushButton>("removeZoneBtn")->isEnabled());
        for (int i = 0; i < 3; ++i) {
            d.click("addZoneBtn");
            QCOMPARE(d.dialog.settings().selectedZoneIndex, i);
            QCOMPARE(d.find<QListWidget>("zoneList")->currentRow(), i);
        }
        QCOMPARE(
            d.zones(), (QStringList {"Zone 1: 0% - 100%", "Zone 2: 100% - 100%", "Zone 3: 100% - 100%"}));

        auto* list = d.find<QListWidget>("zoneList");
        list->setCurrentRow(0);
        d.find<QSpinBox>("zoneEndSpin")->setValue(30);
        d.find<QSpinBox>("zoneStartSpin")->setValue(10);
        QCOMPARE(d.zones().first(), QStringLiteral("Zone 1: 10% - 30%"));
        list->setCurrentRow(1);
        QCOMPARE(d.find<QSpinBox>("zoneEndSpin")->value(), 100);
        d.find<QSpinBox>("zoneEndSpin")->setValue(60);
        list->setCurrentRow(0);
        d.click("addZoneBtn");
        QCOMPARE(d.zones().last(), QStringLiteral("Zone 4: 100% - 100%"));

        // Green (average 85) is listed in white; white in black.
        QCOMPARE(list->item(0)->foreground().color(), QColor(Qt::white));
        list->setCurrentRow(2);
        d.pickWhite();
        QCOMPARE(d.dialog.settings().rangeZones.at(2).color, rgb(255, 255, 255));
        QCOMPARE(list->item(2)->foreground().color(), QColor(Qt::black));
        QCOMPARE(list->item(2)->background().color(), QColor(255, 255, 255));

        list->setCurrentRow(3);
        d.click("removeZoneBtn"); // the last: the new last is selected
        QCOMPARE(d.dialog.settings().selectedZoneIndex, 2);
        QCOMPARE(list->currentRow(), 2);
        list->setCurrentRow(1);
        d.click("removeZoneBtn"); // the middle: its successor moves in
        QCOMPARE(d.zones(), (QStringList {"Zone 1: 10% - 30%", "Zone 2: 100% - 100%"}));
        QCOMPARE(list->currentRow(), 1);
        QCOMPARE(d.find<ColorWheelWidget>("colorWheel")->color(), QColor(255, 255, 255));
        d.click("removeZoneBtn");
        d.click("removeZoneBtn");
        QVERIFY(d.zones().isEmpty());
        QCOMPARE(d.dialog.settings().selectedZoneIndex, -1);
        QVERIFY(!d.find<QPushButton>("removeZoneBtn")->isEnabled());
        d.pickBlack(); // no zone to colour
        QVERIFY(d.dialog.settings().rangeZones.isEmpty());
    }

    // No more zones than the receiver shows, and the API takes: Add Zone
    // stops at the bound and says why, also for a stored list that holds
    // more; a zone removed makes room again.
    void zonesUpToTheBound_data()
    {
        QTest::addColumn<int>("stored");
        QTest::addColumn<int>("clicks");
        QTest::addColumn<int>("zones"); // after the clicks
        QTest::newRow("added one by one") << 0 << 9 << 8;
        QTest::newRow("one short of the bound") << 6 << 1 << 7;
        QTest::newRow("a stored list longer than the bound") << 10 << 1 << 10;
    }

    void zonesUpToTheBound()
    {
        QFETCH(int, stored);
        QFETCH(int, clicks);
        QFETCH(int, zones);
        Dialog d;
        quorvex::LedSettings s;
        s.mode = quorvex::LedMode::Range;
        for (int i = 0; i < stored; ++i)
            s.rangeZones.append(quorvex::LedZone {i, i + 1, rgb(0, 255, 0)});
        d.dialog.setSettings(s);
        auto* add = d.find<QPushButton>("addZoneBtn");
        for (int i = 0; i < clicks; ++i)
            add->click();
        QCOMPARE(d.dialog.settings().rangeZones.size(), zones);
        const bool full = zones >= 8;
        QCOMPARE(add->isEnabled(), !full);
        QCOMPARE(add->toolTip(), full ? QStringLiteral("At most 8 zones") : QString());
        while (d.dialog.settings().rangeZones.size() >= 8)
            d.click("removeZoneBtn");
        QVERIFY(add->isEnabled());
        QVERIFY(add->toolTip().isEmpty());
    }

    // "Apply to Receiver (USB)" stores the settings at once, whatever the
    // dialog's end, and reports the receiver's answer.
    void pushToReceiver_data()
    {
        QTest::addColumn<QString>("receiver");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");

        QTest::newRow("confirmed") << "answers"
                                   << "Configuration Saved"
                                   << "LED configuration saved to receiver.";
        QTest::newRow("timed out")
            << "silent"
            << "Configuration Failed"
            << "Timed out waiting for the receiver to confirm. The strip may still have been "
               "configured — check it, or try again.";
        QTest::newRow("no receiver")
            << "unplugged"
            << "Receiver Not Connected"
            << "Connect the ZEL Receiver via USB-C first.\n\nOpen Receiver settings on the RC Car page "
               "and, under USB cable, connect to the port labeled \"Arduino Nano RP2040 Connect\", then "
               "come back here and press Apply to Receiver again.";
    }

    void pushToReceiver()
    {
        QFETCH(QString, receiver);
        ControllerRig rig;
        quorvex::QuorvexController& c = rig.controller();
        if (receiver == QLatin1String("answers"))
            rig.receiver().answerAsReceiver();
        if (receiver != QLatin1String("unplugged"))
            QVERIFY(rig.connectReceiver());
        ModalBoxes boxes;
        Dialog d(&c);
        d.dialog.setSettings(c.ledSettings());
        d.find<QSpinBox>("ledCountSpin")->setValue(12);
        d.find<QSlider>("brightnessSlider")->setValue(40);

        d.click("pushToReceiverBtn");
        QVERIFY(QTest::qWaitFor([&] { return !boxes.seen().isEmpty(); }, 10000));
        QCOMPARE(boxes.count(), 1);
        QTEST(boxes.seen().first().title, "title");
        QTEST(boxes.seen().first().text, "text");
        auto* push = d.find<QPushButton>("pushToReceiverBtn");
        QVERIFY(push->isEnabled());
        QCOMPARE(push->text(), QStringLiteral("Apply to Receiver (USB)"));

        d.dialog.reject();
        QCOMPARE(c.ledSettings(), d.dialog.settings());
        QCOMPARE(rig.profiles().activeProfile()->ledSettings.ledCount, 12);
        if (receiver != QLatin1String("unplugged"))
            QVERIFY(rig.receiver().commandTexts().contains("LED_BRIGHT=40"));
    }

    // The receiver's answer comes while the car drives, and the dialog tells
    // it with a modal box that the user may leave open: the frames go on
    // from the tick's own thread all the while, and the transmission is not
    // stopped or started again by it.
    void framesGoOnWhileTheAnswerIsOpen()
    {
        ControllerRig rig;
        quorvex::QuorvexController& c = rig.controller();
        c.setTransmitThread(true);
        const int wheel = rig.devices().plugWheel();
        const int pedals = rig.devices().plugPedals();
        rig.receiver().answerAsReceiver();
        QVERIFY(rig.connectTransmitter() && rig.connectReceiver()
            && c.connectWheelBase(rig.deviceIndex(wheel)) && c.connectPedals(rig.deviceIndex(pedals)));
        c.start();
        QVERIFY(c.isRunning());
        auto& tx = rig.transmitter();
        QTRY_VERIFY(tx.rcFrames().size() >= 5);

        // The box stays open for half a second, as a user reading it would.
        constexpr int kOpenMs = 500;
        uint framesAtOpen = 0;
        uint framesAtClose = 0;
        qint64 openMs = 0;
        QStringList texts;
        QElapsedTimer clock;
        BoxHolder holder([&](velt::MessageBox* box) {
            texts << box->text();
            framesAtOpen = c.frameCount();
            clock.start();
            QTimer::singleShot(kOpenMs, box, [&, box] {
                framesAtClose = c.frameCount();
                openMs = clock.elapsed();
                // Steering while the box is open reaches the car too.
                rig.devices().setAxis(wheel, JoyAxis::X, 1.0);
                box->reject();
            });
        });
        QSignalSpy running(&c, &quorvex::QuorvexController::runningChanged);
        Dialog d(&c);
        d.click("pushToReceiverBtn");
        QTRY_VERIFY_WITH_TIMEOUT(openMs > 0, 10000);
        QCOMPARE(texts, QStringList {QStringLiteral("LED configuration saved to receiver.")});

        // A frame every 7 ms: at least half of them, where a tick waiting
        // for the box would send none.
        const uint expected = uint(openMs / 7);
        QVERIFY2(framesAtClose - framesAtOpen >= expected / 2,
            qPrintable(QStringLiteral("%1 frames in %2 ms").arg(framesAtClose - framesAtOpen).arg(openMs)));
        QVERIFY(c.isRunning());
        QCOMPARE(running.count(), 0);
        QCOMPARE(tx.commandTexts().count("START"), 1);
        QTRY_COMPARE(tx.rcFrames().last().channels[0], quorvex::CrsfProtocol::floatToChannel(1.0f));
        c.stop();
    }

    void helpBox()
    {
        ModalBoxes boxes;
        Dialog d;
        d.click("helpBtn");
        QCOMPARE(boxes.titles(), QStringList {QStringLiteral("About LED Strip Control")});
        QVERIFY(boxes.seen().first().text.startsWith(QStringLiteral("<b>LED Strip Control</b>")));
    }
};

VELT_TEST_MAIN(TestLedConfig)
#include "tst_ledconfig.moc"

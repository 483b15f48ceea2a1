#include "support/testmain.h"

#include "app/onboardingwizard.h"
#include "carwindow.h"
#include "controller/radiocalibrationmeter.h"
#include "dialogs/axisconfigdialog.h"
#include "dialogs/buttonconfigdialog.h"
#include "dialogs/dialogtiming.h"
#include "dialogs/escconfigdialog.h"
#include "dialogs/ledconfigdialog.h"
#include "dialogs/radiocalibrationdialog.h"
#include "link/devicecontract.h"
#include "profiles/profilemanager.h"
#include "support/modalboxes.h"
#include "veltui/listrow.h"
#include "veltui/messagebox.h"
#include "veltui/responsivegrid.h"
#include "veltui/segmented.h"
#include "views/dashboardwidget.h"
#include "views/transmissionview.h"

#include <QCheckBox>
#include <QLabel>
#include <QPointer>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSlider>
#include <QStackedWidget>
#include <QTabWidget>

using quorvex::AxisSettings;
using quorvex::QuorvexController;
using velt::test::CarWindow;
using velt::test::ModalBoxes;

namespace {

// Acts on the modal dialogs the code under test runs, one step after the
// other: every 5 ms the current step is offered the innermost modal window
// (the one shown last of those still open) and is done once it returns true.
// A step must not block (a click that opens a further modal dialog goes
// through later()): the poll cannot run again inside its own call.
class ModalScript : public QObject {
public:
    using Step = std::function<bool(QWidget*)>;

    explicit ModalScript(QList<Step> steps) : steps(std::move(steps))
    {
        qApp->installEventFilter(this);
        timer.setInterval(5);
        QObject::connect(&timer, &QTimer::timeout, this, [this] {
            if (done < this->steps.size() && this->steps[done](innermost()))
                ++done;
        });
        timer.start();
    }

    bool finished() const { return done == steps.size(); }

    // A step that runs once a dialog of that class is the modal one.
    template<typename Dialog>
    static Step on(std::function<void(Dialog&)> act)
    {
        return [act](QWidget* modal) {
            auto* dialog = qobject_cast<Dialog*>(modal);
            if (dialog)
                act(*dialog);
            return dialog != nullptr;
        };
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (event->type() == QEvent::Show && widget && widget->isWindow() && widget->isModal())
            shown.append(widget);
        return QObject::eventFilter(watched, event);
    }

private:
    // Which window is the active modal one is up to the platform; the
    // nesting is not.
    QWidget* innermost()
    {
        while (!shown.isEmpty() && (!shown.last() || !shown.last()->isVisible()))
            shown.removeLast();
        return shown.isEmpty() ? nullptr : shown.last().data();
    }

    QList<Step> steps;
    qsizetype done = 0;
    QList<QPointer<QWidget>> shown;
    QTimer timer;
};

// Clicks from the event loop, after the step returned.
void later(QAbstractButton* button)
{
    QTimer::singleShot(0, button, &QAbstractButton::click);
}

void answer(QDialog& dialog, bool accept)
{
    if (accept)
        dialog.accept();
    else
        dialog.reject();
}

// The wizard's countdown is ticked by hand; its pause after a recorded
// position is cut short.
struct CalibrationTiming {
    CalibrationTiming() : before(quorvex::DialogTiming::current())
    {
        quorvex::DialogTiming t = before;
        t.calibrationTickMs = 3600 * 1000;
        t.calibrationAdvanceMs = 10;
        t.failsafeConfirmMs = 3600 * 1000; // the receiver's answer ends the wait
        quorvex::DialogTiming::setCurrent(t);
    }
    ~CalibrationTiming() { quorvex::DialogTiming::setCurrent(before); }

    const quorvex::DialogTiming before;
};

// Walks the radio calibration wizard to its end on the receiver
// simulator's reports: before each of the six captures the simulator's
// pulse widths (CH1 steering, CH2 throttle) move to the next position; the
// countdown ticks once a few more reports came in, so a loaded machine
// cannot starve a capture; then "Finish" once the receiver confirmed the
// failsafe, or, when it did not, the wizard is cancelled. Returns true once
// the wizard is done with.
class WizardWalk {
public:
    WizardWalk(QuorvexController* controller, velt::test::ReceiverConsoleSimulator& receiver,
        const std::array<std::pair<int, int>, 6>& pulses)
        : receiver(receiver), pulses(pulses)
    {
        QObject::connect(controller, &QuorvexController::receiverDataReceived, &context, [this] { ++lines; });
    }

    bool operator()(quorvex::RadioCalibrationDialog& wizard)
    {
        auto* next = wizard.findChild<QPushButton*>(QStringLiteral("nextBtn"));
        const int step = wizard.currentStep();
        if (step >= 2 && step < 8 && !next->isEnabled() && next->text() == QStringLiteral("Calibrating...")) {
            if (lines >= linesAtTick + 3) {
                linesAtTick = lines;
                QMetaObject::invokeMethod(&wizard, "onCountdownTick", Qt::DirectConnection);
            }
            return false;
        }
        if (!next->isEnabled())
            return false;
        if (step == 8) {
            if (next->text() == QStringLiteral("Retry"))
                wizard.reject();
            else
                later(next);
            return true;
        }
        if (step >= 2) {
            const auto [steering, throttle] = pulses[size_t(step - 2)];
            receiver.setPulseWidths(steering, throttle);
            linesAtTick = lines;
        }
        next->click();
        return false;
    }

private:
    velt::test::ReceiverConsoleSimulator& receiver;
    std::array<std::pair<int, int>, 6> pulses;
    QObject context;
    int lines = 0;
    int linesAtTick = 0;
};

// A record that the four configuration dialogs share a test over: one field
// the test sets and reads.
struct DialogCase {
    const char* row;
    std::function<int(const QuorvexController&)> stored;
    std::function<void(QuorvexController&, int)> store;
    ModalScript::Step (*answer)(int expectLoaded, int edit, bool accept, bool* loaded);
};

template<typename Dialog, typename Read, typename Write>
ModalScript::Step answerWith(Read read, Write write, int expectLoaded, int edit, bool accept, bool* loaded)
{
    return ModalScript::on<Dialog>([=](Dialog& d) {
        *loaded = read(d) == expectLoaded;
        write(d, edit);
        answer(d, accept);
    });
}

QList<int> endPoints(const AxisSettings& s)
{
    return {s.escMode, s.escFullForward, s.escNeutral, s.escFullReverse, s.steeringLeft, s.steeringCenter,
        s.steeringRight};
}

int deadzonePercent(const AxisSettings& s)
{
    return qRound(s.steering.deadzone * 100);
}

AxisSettings withDeadzone(AxisSettings s, int percent)
{
    s.steering.deadzone = float(percent) / 100.0f;
    return s;
}

AxisSettings withNeutral(AxisSettings s, int neutral)
{
    s.escMode = 2;
    s.escNeutral = neutral;
    return s;
}

quorvex::ButtonMappings withMappings(int count)
{
    quorvex::ButtonMappings m;
    for (int i = 0; i < count; ++i) {
        quorvex::ButtonMapping one;
        one.name = QStringLiteral("Mapping %1").arg(i);
        one.buttonIndex = i;
        one.channel = 4 + i;
        m.mappings.append(one);
    }
    return m;
}

quorvex::LedSettings withBrightness(quorvex::LedSettings s, int brightness)
{
    s.brightness = brightness;
    return s;
}

const DialogCase kDialogCases[] = {
    {"axisConfigRow", [](const QuorvexController& c) { return deadzonePercent(c.axisSettings()); },
        [](QuorvexController& c, int v) { c.setAxisSettings(withDeadzone(c.axisSettings(), v)); },
        [](int expect, int edit, bool accept, bool* loaded) {
            return answerWith<quorvex::AxisConfigDialog>(
                [](const quorvex::AxisConfigDialog& d) { return deadzonePercent(d.settings()); },
                [](quorvex::AxisConfigDialog& d, int v) { d.setSettings(withDeadzone(d.settings(), v)); },
                expect, edit, accept, loaded);
        }},
    {"driveSettingsRow", [](const QuorvexController& c) { return c.axisSettings().escNeutral; },
        [](QuorvexController& c, int v) { c.setAxisSettings(withNeutral(c.axisSettings(), v)); },
        [](int expect, int edit, bool accept, bool* loaded) {
            return answerWith<quorvex::EscConfigDialog>(
                [](const quorvex::EscConfigDialog& d) { return d.settings().escNeutral; },
                [](quorvex::EscConfigDialog& d, int v) { d.setSettings(withNeutral(d.settings(), v)); },
                expect, edit, accept, loaded);
        }},
    {"buttonMappingRow", [](const QuorvexController& c) { return int(c.buttonMappings().mappings.size()); },
        [](QuorvexController& c, int v) { c.setButtonMappings(withMappings(v)); },
        [](int expect, int edit, bool accept, bool* loaded) {
            return answerWith<quorvex::ButtonConfigDialog>(
                [](const quorvex::ButtonConfigDialog& d) { return int(d.mappings().mappings.size()); },
                [](quorvex::ButtonConfigDialog& d, int v) { d.setMappings(withMappings(v)); }, expect, edit,
                accept, loaded);
        }},
    {"ledStripRow", [](const QuorvexController& c) { return c.ledSettings().brightness; },
        [](QuorvexController& c, int v) { c.setLedSettings(withBrightness(c.ledSettings(), v)); },
        [](int expect, int edit, bool accept, bool* loaded) {
            return answerWith<quorvex::LedConfigDialog>(
                [](const quorvex::LedConfigDialog& d) { return d.settings().brightness; },
                // As the user edits it: the dialog stores only what changed since it loaded.
                [](quorvex::LedConfigDialog& d, int v) {
                    d.findChild<QSlider*>(QStringLiteral("brightnessSlider"))->setValue(v);
                },
                expect, edit, accept, loaded);
        }},
};

// The values each case stores first and then edits in the dialog.
constexpr int kSeeded[] = {5, 980, 1, 70};
constexpr int kEdited[] = {12, 1000, 3, 40};

} // namespace

class TestWindowActions : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { QSettings().remove(QStringLiteral("ui")); }

    // Each configuration row opens its dialog on the controller's current
    // record; only an accepted dialog's record reaches the controller.
    void dialogsEditACopy_data()
    {
        QTest::addColumn<int>("which");
        QTest::addColumn<bool>("accept");
        for (int i = 0; i < int(std::size(kDialogCases)); ++i) {
            QTest::addRow("%s accepted", kDialogCases[i].row) << i << true;
            QTest::addRow("%s cancelled", kDialogCases[i].row) << i << false;
        }
    }
    void dialogsEditACopy()
    {
        QFETCH(int, which);
        QFETCH(bool, accept);
        const DialogCase& c = kDialogCases[which];
        CarWindow w(true, false, false);
        QVERIFY(w.choose(QStringLiteral("wheelBaseCombo"), QStringLiteral("Virtual Wheel")));
        w.click(QStringLiteral("connectWheelBaseBtn"));
        QVERIFY(w.controller->isWheelBaseConnected());
        c.store(*w.controller, kSeeded[which]);
        QCOMPARE(c.stored(*w.controller), kSeeded[which]);

        bool loaded = false;
        ModalScript script({c.answer(kSeeded[which], kEdited[which], accept, &loaded)});
        w.click(QLatin1String(c.row));
        QVERIFY(script.finished());
        QVERIFY(loaded);
        QCOMPARE(c.stored(*w.controller), accept ? kEdited[which] : kSeeded[which]);
    }

    // A dialog open across a switch of the active profile (the remote API
    // switches while the window shows it) closes at once and writes
    // nothing: the new profile keeps its settings, stored and live (the
    // drive dialog's live steering too), the old one keeps its own, and a
    // box says why.
    void dialogsBelongToTheirProfile_data()
    {
        QTest::addColumn<int>("which");
        for (int i = 0; i < int(std::size(kDialogCases)); ++i)
            QTest::addRow("%s", kDialogCases[i].row) << i;
    }

    void dialogsBelongToTheirProfile()
    {
        QFETCH(int, which);
        const DialogCase& c = kDialogCases[which];
        CarWindow w(true, false, false);
        QVERIFY(w.choose(QStringLiteral("wheelBaseCombo"), QStringLiteral("Virtual Wheel")));
        w.click(QStringLiteral("connectWheelBaseBtn"));
        quorvex::ProfileManager* profiles = w.controller->profileManager();
        auto steering = [&](int left, int center, int right) {
            AxisSettings s = w.controller->axisSettings();
            s.steeringLeft = left;
            s.steeringCenter = center;
            s.steeringRight = right;
            w.controller->setAxisSettings(s);
        };
        const QString a = profiles->activeProfileId();
        const QString b = profiles->duplicateProfile(a, QStringLiteral("B"));
        QVERIFY(profiles->setActiveProfile(b));
        c.store(*w.controller, kEdited[which] + 1);
        steering(100, 1000, 1900);
        QVERIFY(profiles->setActiveProfile(a));
        c.store(*w.controller, kSeeded[which]);
        steering(400, 1200, 1700);

        bool closedBySwitch = false;
        ModalScript script({[&](QWidget* modal) {
            auto* dialog = qobject_cast<QDialog*>(modal);
            if (!dialog || qobject_cast<velt::MessageBox*>(modal))
                return false;
            // Edited, the drive dialog's trim moving the car live.
            if (auto* drive = qobject_cast<quorvex::EscConfigDialog*>(dialog)) {
                AxisSettings s = drive->settings();
                s.steeringCenter = 1300;
                drive->setSettings(s);
            }
            profiles->setActiveProfile(b);
            closedBySwitch = !dialog->isVisible();
            // Left open, the user's Apply would come next.
            if (!closedBySwitch)
                QTimer::singleShot(0, dialog, &QDialog::accept);
            return true;
        }});
        velt::test::ModalBoxes boxes;
        w.click(QLatin1String(c.row));
        QVERIFY(script.finished());
        QVERIFY(closedBySwitch);
        QCOMPARE(profiles->activeProfileId(), b);
        QCOMPARE(boxes.count(), 1);
        QVERIFY2(boxes.seen().first().text.contains(
                     QStringLiteral("changed from \u201cDefault\u201d to \u201cB\u201d")),
            qPrintable(boxes.seen().first().text));
        QCOMPARE(c.stored(*w.controller), kEdited[which] + 1);
        const AxisSettings live = w.controller->axisSettings();
        QCOMPARE(QList<int>({live.steeringLeft, live.steeringCenter, live.steeringRight}),
            QList<int>({100, 1000, 1900}));
        QVERIFY(profiles->setActiveProfile(a));
        QCOMPARE(c.stored(*w.controller), kSeeded[which]);
    }

    // A detection running in a dialog when the active profile switches ends
    // with the dialog. The gear pressed or the brake moved as the switch
    // comes, the box that says why left open well past the detection's
    // time: the new profile's shifter and pedal mappings stay as they were,
    // in memory and in its file, and the closed dialog shows nothing more.
    void detectionsEndWithTheirDialog_data()
    {
        QTest::addColumn<QString>("row");
        QTest::addColumn<QString>("detect");
        QTest::newRow("gear") << "axisConfigRow"
                              << "detectGearBtn_3";
        QTest::newRow("axis") << "axisConfigRow"
                              << "detectAxisBtn_1"; // the throttle
        // Nothing pressed: its time runs out.
        QTest::newRow("reverse toggle") << "driveSettingsRow"
                                        << "detectReverseBtn";
    }

    void detectionsEndWithTheirDialog()
    {
        QFETCH(QString, row);
        QFETCH(QString, detect);
        constexpr int kFreeButton = 9; // no position has it in either profile
        constexpr int kBrakeAxis = 3; // lRz, the brake of the pedals' preset
        const quorvex::DialogTiming timingBefore = quorvex::DialogTiming::current();
        quorvex::DialogTiming timing = timingBefore;
        timing.axisDetectMs = 200;
        timing.reverseButtonDetectMs = 200;
        quorvex::DialogTiming::setCurrent(timing);
        const auto restoreTiming = qScopeGuard([&] { quorvex::DialogTiming::setCurrent(timingBefore); });
        CarWindow w;
        QVERIFY(w.connectAll());
        quorvex::ProfileManager* profiles = w.controller->profileManager();
        const QString a = profiles->activeProfileId();
        const QString b = profiles->duplicateProfile(a, QStringLiteral("B"));
        quorvex::ShifterMapping bGears;
        bGears.buttonIndex = {-1, 8, 0, 1, 2, 3, 4, 5, 12};
        quorvex::AxisMapping bPedals = w.controller->pedals()->axisMapping();
        bPedals.map[3] = -1;
        bPedals.presetName = QStringLiteral("Custom");
        QVERIFY(profiles->setActiveProfile(b));
        w.controller->setShifterMapping(bGears);
        w.controller->setPedalsAxisMapping(bPedals);
        QVERIFY(profiles->setActiveProfile(a));

        const bool gear = detect.startsWith(QLatin1String("detectGear"));
        const bool axis = detect.startsWith(QLatin1String("detectAxis"));
        QSignalSpy polls(w.controller, &QuorvexController::inputChanged);
        QStringList strayBoxes;
        ModalScript script({
            [&](QWidget* modal) {
                auto* dialog = qobject_cast<QDialog*>(modal);
                if (!dialog || qobject_cast<velt::MessageBox*>(modal))
                    return false;
                if (auto* tabs = dialog->findChild<QTabWidget*>(QStringLiteral("deviceTabs")))
                    tabs->setCurrentIndex(gear ? 2 : 1);
                if (auto* reverse = dialog->findChild<QCheckBox*>(QStringLiteral("reverseCheck")))
                    reverse->setChecked(true);
                dialog->findChild<QPushButton*>(detect)->click();
                if (gear)
                    w.rig.devices().setButton(w.shifter, kFreeButton, true);
                if (axis)
                    w.rig.devices().setRawAxis(w.pedals, kBrakeAxis, -1.0);
                profiles->setActiveProfile(b);
                polls.clear();
                return true;
            },
            [&](QWidget* modal) {
                auto* box = qobject_cast<velt::MessageBox*>(modal);
                if (!box)
                    return false;
                if (!box->text().startsWith(QLatin1String("The active profile changed"))) {
                    strayBoxes.append(box->windowTitle());
                    box->reject();
                    return false;
                }
                // About 40 x 16 ms: the dialogs' 33 ms looks and 200 ms
                // limits are long past.
                if (polls.count() < 40)
                    return false;
                box->reject();
                return true;
            },
        });
        w.click(row);
        QVERIFY(script.finished());
        QCOMPARE(profiles->activeProfileId(), b);
        QCOMPARE(strayBoxes, QStringList());
        // What the dialog listened for did come.
        if (gear)
            QVERIFY(w.controller->shifter()->button(kFreeButton));
        if (axis)
            QVERIFY(w.controller->pedals()->axisRaw(kBrakeAxis) < -0.5);

        auto gears = [](const quorvex::ShifterMapping& m) {
            return QList<int>(m.buttonIndex.cbegin(), m.buttonIndex.cend());
        };
        auto axes = [](const quorvex::AxisMapping& m) { return QList<int>(m.map.cbegin(), m.map.cend()); };
        const quorvex::Profile saved = w.rig.savedProfile();
        for (const quorvex::ShifterMapping& held :
            {w.controller->shifterMapping(), profiles->deviceConnections().shifter.shifterMapping,
                saved.deviceConnections.shifter.shifterMapping})
            QCOMPARE(gears(held), gears(bGears));
        for (const quorvex::AxisMapping& held :
            {w.controller->pedals()->axisMapping(), profiles->deviceConnections().pedals.axisMapping,
                saved.deviceConnections.pedals.axisMapping}) {
            QCOMPARE(axes(held), axes(bPedals));
            QVERIFY(held == bPedals);
        }
    }

    // The lights' power is the driver's: switched with the wheel button
    // while the LED dialog is open, it stays as the driver left it when the
    // dialog saves or pushes other changes. Only the dialog's own switch
    // changes it.
    void ledDialogLeavesTheDriversLightSwitch_data()
    {
        QTest::addColumn<QString>("end"); // "save", or "push then cancel"
        QTest::addColumn<bool>("driverSwitches"); // the wheel button, while the dialog is open
        QTest::addColumn<int>("ch12"); // afterwards
        QTest::newRow("saved") << "save" << true << 0;
        QTest::newRow("pushed, then cancelled") << "push then cancel" << true << 0;
        QTest::newRow("switched off in the dialog") << "save" << false << 0;
    }

    void ledDialogLeavesTheDriversLightSwitch()
    {
        QFETCH(QString, end);
        QFETCH(bool, driverSwitches);
        QFETCH(int, ch12);
        constexpr int kLightButton = 3;
        CarWindow w(true, true, false);
        QVERIFY(w.connectAll());
        quorvex::LedSettings lights = w.controller->ledSettings();
        lights.powerOn = true;
        lights.powerButtonIndex = kLightButton;
        w.controller->setLedSettings(lights);
        w.controller->start();
        QVERIFY(w.controller->isRunning());
        auto ch12Now = [&] {
            const auto frames = w.rig.transmitter().rcFrames();
            return frames.isEmpty() ? -1 : frames.last().channels[11];
        };
        QTRY_COMPARE(ch12Now(), 2047);

        velt::test::ModalBoxes boxes;
        auto onLed = [](QWidget* modal) { return qobject_cast<quorvex::LedConfigDialog*>(modal); };
        const bool save = end == QLatin1String("save");
        QList<ModalScript::Step> steps = {
            [&](QWidget* modal) {
                if (!onLed(modal))
                    return false;
                if (driverSwitches)
                    w.rig.devices().setButton(w.wheel, kLightButton, true);
                return true;
            },
            [&](QWidget* modal) {
                quorvex::LedConfigDialog* d = onLed(modal);
                if (!d || (driverSwitches && w.controller->ledSettings().powerOn))
                    return false;
                w.rig.devices().setButton(w.wheel, kLightButton, false);
                d->findChild<QSlider*>(QStringLiteral("brightnessSlider"))->setValue(40);
                if (!driverSwitches)
                    d->findChild<QCheckBox*>(QStringLiteral("powerCheck"))->setChecked(false);
                later(d->findChild<QPushButton*>(
                    save ? QStringLiteral("saveSettingsBtn") : QStringLiteral("pushToReceiverBtn")));
                return true;
            },
        };
        if (!save) {
            steps.append([&](QWidget* modal) {
                // The push without a receiver stored the settings and said so.
                quorvex::LedConfigDialog* d = onLed(modal);
                if (!d || boxes.count() == 0)
                    return false;
                later(d->findChild<QPushButton*>(QStringLiteral("cancelBtn")));
                return true;
            });
        }
        ModalScript script(steps);
        w.click(QStringLiteral("ledStripRow"));
        QVERIFY(script.finished());

        QCOMPARE(w.controller->ledSettings().brightness, 40);
        QCOMPARE(w.controller->ledSettings().powerOn, ch12 != 0);
        QCOMPARE(w.controller->profileManager()->ledSettings().brightness, 40);
        // A frame sent after the dialog closed.
        const qsizetype framesAtClose = w.rig.transmitter().rcFrames().size();
        QTRY_VERIFY(w.rig.transmitter().rcFrames().size() > framesAtClose + 2);
        QCOMPARE(ch12Now(), ch12);
        w.controller->stop();
    }

    // The setup guide's row opens it; its "Customize…" opens the axis dialog
    // over it, on the controller's settings, and the guide stays open.
    void guideOpensTheAxisDialog()
    {
        CarWindow w(false, false, false);
        bool guideOpenBelow = false;
        ModalScript script({
            ModalScript::on<quorvex::OnboardingWizard>([](quorvex::OnboardingWizard& guide) {
                QTimer::singleShot(0, &guide, &quorvex::OnboardingWizard::requestOpenAxisConfig);
            }),
            ModalScript::on<quorvex::AxisConfigDialog>([&](quorvex::AxisConfigDialog& axis) {
                guideOpenBelow = w.window->findChild<quorvex::OnboardingWizard*>()->isVisible();
                axis.reject();
            }),
            ModalScript::on<quorvex::OnboardingWizard>([](QDialog& guide) { guide.reject(); }),
        });
        w.click(QStringLiteral("setupGuideRow"));
        QVERIFY(script.finished());
        QVERIFY(guideOpenBelow);
    }

    void buttonsNeedTheWheelBase()
    {
        CarWindow w(false, true, false);
        ModalBoxes boxes;
        int opened = 0;
        ModalScript guard({ModalScript::on<quorvex::ButtonConfigDialog>([&](QDialog& d) {
            ++opened;
            d.reject();
        })});
        w.click(QStringLiteral("buttonMappingRow"));
        QCOMPARE(boxes.titles(), QStringList {QStringLiteral("Wheel Base Required")});
        QCOMPARE(boxes.seen().first().text,
            QStringLiteral("Please connect a wheel base before configuring buttons."));
        QCOMPARE(opened, 0);
    }

    // The radio calibration started from the drive settings fills the
    // dialog's working copy with the six end points and custom ESC mode;
    // only Apply stores them. No error box opens while the wizard runs.
    void calibrationMerge_data()
    {
        QTest::addColumn<bool>("calibrate");
        QTest::addColumn<bool>("apply");
        QTest::addColumn<bool>("refused"); // the receiver turns the failsafe down
        QTest::newRow("calibrated, applied") << true << true << false;
        QTest::newRow("calibrated, cancelled") << true << false << false;
        QTest::newRow("wizard cancelled, applied") << false << true << false;
        QTest::newRow("failsafe refused, applied") << true << true << true;
    }
    void calibrationMerge()
    {
        QFETCH(bool, calibrate);
        QFETCH(bool, apply);
        QFETCH(bool, refused);
        CalibrationTiming timing;
        CarWindow w(false, false, false);
        w.rig.receiver().answerAsReceiver();
        w.rig.receiver().setFailsafeAnswer("FAILSAFE_OK");
        QVERIFY(w.controller->connectReceiver(
            w.rig.receiver().portName(), quorvex::devicecontract::receiver::ConsoleBaudRate));
        const AxisSettings before = w.controller->axisSettings();
        QCOMPARE(before.escMode, 0);
        // Full throttle, neutral, full reverse, full left, centre, full right.
        const std::array<std::pair<int, int>, 6> pulses {
            {{1500, 2000}, {1500, 1500}, {1500, 1000}, {1000, 1500}, {1510, 1500}, {2000, 1500}}};
        const auto crsf = [&](int i) {
            const auto [steering, throttle] = pulses[size_t(i)];
            return velt::test::ReceiverConsoleSimulator::crsfForPulse(i < 3 ? throttle : steering);
        };

        if (refused) {
            w.rig.receiver().setReply(
                QStringLiteral("SET_FAILSAFE CH1:%1 CH2:%2").arg(crsf(4)).arg(crsf(1)).toLatin1(),
                "FAILSAFE_ERR\n");
        }

        ModalBoxes boxes;
        AxisSettings shown;
        WizardWalk walk(w.controller, w.rig.receiver(), pulses);
        ModalScript script({
            ModalScript::on<quorvex::EscConfigDialog>([](quorvex::EscConfigDialog& d) {
                later(d.findChild<QPushButton*>(QStringLiteral("radioCalibrationBtn")));
            }),
            // Queued to the window: it arrives while the wizard is open.
            ModalScript::on<quorvex::RadioCalibrationDialog>(
                [&](QDialog&) { Q_EMIT w.controller->errorOccurred(QStringLiteral("receiver rebooting")); }),
            [&](QWidget* modal) {
                auto* wizard = qobject_cast<quorvex::RadioCalibrationDialog*>(modal);
                if (wizard && !calibrate)
                    wizard->reject();
                return wizard && (!calibrate || walk(*wizard));
            },
            // Once the wizard's exec() has returned, not just its window hidden.
            [&](QWidget* modal) {
                auto* drive = qobject_cast<quorvex::EscConfigDialog*>(modal);
                if (!drive || w.window->findChild<quorvex::RadioCalibrationDialog*>())
                    return false;
                shown = drive->settings();
                answer(*drive, apply);
                return true;
            },
        });
        w.click(QStringLiteral("driveSettingsRow"));
        QVERIFY(script.finished());

        AxisSettings merged = before;
        if (calibrate && !refused) {
            merged.escMode = 2;
            merged.escFullForward = crsf(0);
            merged.escNeutral = crsf(1);
            merged.escFullReverse = crsf(2);
            merged.steeringLeft = crsf(3);
            merged.steeringCenter = crsf(4);
            merged.steeringRight = crsf(5);
            QCOMPARE(boxes.titles(), QStringList {QStringLiteral("Calibration Applied")});
            QCOMPARE(boxes.seen().first().text,
                QStringLiteral("Radio calibration values have been applied to the ESC settings.\n\n"
                               "Throttle: Max=%1 | Neutral=%2 | Reverse=%3\n"
                               "Steering: Left=%4 | Center=%5 | Right=%6\n\n"
                               "Click 'Apply' to save these settings to your profile.")
                    .arg(crsf(0))
                    .arg(crsf(1))
                    .arg(crsf(2))
                    .arg(crsf(3))
                    .arg(crsf(4))
                    .arg(crsf(5)));
        } else {
            QCOMPARE(boxes.count(), 0);
        }
        QCOMPARE(endPoints(shown), endPoints(merged));
        QVERIFY(shown == merged);
        QVERIFY(w.controller->axisSettings() == (apply ? merged : before));

        // Once the wizard is closed, errors show again.
        boxes.clear();
        Q_EMIT w.controller->errorOccurred(QStringLiteral("port lost"));
        QTRY_COMPARE(boxes.titles(), QStringList {QStringLiteral("Quorvex Error")});
        QCOMPARE(boxes.seen().first().text, QStringLiteral("port lost"));
    }

    void configureTabClamp_data()
    {
        QTest::addColumn<QVariant>("saved");
        QTest::addColumn<int>("shown");
        QTest::newRow("absent") << QVariant() << 0;
        QTest::newRow("negative") << QVariant(-4) << 0;
        QTest::newRow("extras") << QVariant(1) << 1;
        QTest::newRow("firmware") << QVariant(2) << 2;
        QTest::newRow("too large") << QVariant(7) << 2;
        QTest::newRow("not a number") << QVariant(QStringLiteral("two")) << 0;
    }
    void configureTabClamp()
    {
        QFETCH(QVariant, saved);
        QFETCH(int, shown);
        if (saved.isValid())
            QSettings().setValue(QStringLiteral("ui/carConfigureTab"), saved);
        CarWindow w(false, false, false);
        auto* tabs = w.get<velt::Segmented>(QStringLiteral("configureTabs"));
        auto* stack = w.get<QStackedWidget>(QStringLiteral("configureStack"));
        QCOMPARE(tabs->currentIndex(), shown);
        QCOMPARE(stack->currentIndex(), shown);

        const int other = (shown + 1) % 3;
        tabs->setCurrentIndex(other, false);
        QCOMPARE(stack->currentIndex(), other);
        QCOMPARE(QSettings().value(QStringLiteral("ui/carConfigureTab")).toInt(), other);
    }

    // Each Configure tab gets the card's whole width and the card is as tall
    // as the shown tab: no band under a short tab, no grid left at a narrower
    // width after a switch.
    void configureCardFollowsItsTab()
    {
        CarWindow w(false, false, false);
        w.window->resize(1440, 900);
        w.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.window.get()));
        w.click(QStringLiteral("configureRevealBtn"));
        auto* tabs = w.get<velt::Segmented>(QStringLiteral("configureTabs"));
        auto* stack = w.get<QStackedWidget>(QStringLiteral("configureStack"));
        for (int tab : {2, 0, 1, 0, 2}) {
            tabs->setCurrentIndex(tab, false);
            QWidget* page = stack->currentWidget();
            QTRY_COMPARE(stack->height(), page->heightForWidth(stack->width()));
            QCOMPARE(page->width(), stack->width());
            for (const auto* grid : page->findChildren<velt::ResponsiveGrid*>())
                QCOMPARE(grid->geometry().width(), stack->width());
        }
    }

    // The page's help button and the telemetry card's rows open what they
    // say, on the right tab.
    void helpAndViews()
    {
        CarWindow w(false, false, false);
        {
            ModalBoxes boxes;
            w.click(QStringLiteral("inputMonitorInfoBtn"));
            QCOMPARE(boxes.titles(), QStringList {QStringLiteral("About Input Monitor")});
            QCOMPARE(boxes.seen().first().format, Qt::RichText);
            QVERIFY(boxes.seen().first().text.startsWith(QStringLiteral("<b>Input Monitor</b>")));
        }
        const std::pair<const char*, const char*> opens[] = {{"rfSettingsBtn", "RF settings"},
            {"receiverSettingsRow", "Receiver"}, {"allSensorsRow", "Telemetry"}};
        for (const auto& [name, tab] : opens) {
            QString shown;
            ModalScript script({ModalScript::on<quorvex::TransmissionView>([&](QDialog& view) {
                auto* tabs = view.findChild<QTabWidget*>();
                shown = tabs->tabText(tabs->currentIndex());
                view.reject();
            })});
            w.click(QLatin1String(name));
            QVERIFY(script.finished());
            QCOMPARE(shown, QLatin1String(tab));
        }
    }

    // The dashboard is a full-screen window of its own that goes with the
    // main window: closing that one leaves nothing open to keep the program
    // running, and the window's end never leaves it reading a deleted
    // controller.
    void dashboardGoesWithTheWindow()
    {
        CarWindow w(false, false, false);
        w.window->show();
        w.click(QStringLiteral("dashboardRow"));
        QPointer<quorvex::DashboardWidget> first = w.window->findChild<quorvex::DashboardWidget*>();
        QVERIFY(first);
        QVERIFY(first->isWindow());
        QVERIFY(first->isVisible());
        QVERIFY(first->windowState() & Qt::WindowFullScreen);
        QVERIFY(first->testAttribute(Qt::WA_DeleteOnClose));
        QVERIFY(w.window->isVisible());

        // The page changing leaves it open; closing it deletes it.
        w.window->showPage(MainWindow::InfoPage);
        QVERIFY(first->isVisible());
        first->close();
        QTRY_VERIFY(!first);

        w.click(QStringLiteral("dashboardRow"));
        QPointer<quorvex::DashboardWidget> second = w.window->findChild<quorvex::DashboardWidget*>();
        QVERIFY(second);
        // The program's event loop ends when the window is closed, dashboard
        // or not (the guard only stops a loop that would never end).
        QTimer::singleShot(0, w.window.get(), [&] { w.window->close(); });
        QTimer guard;
        guard.setSingleShot(true);
        connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(1); });
        guard.start(30000);
        QCOMPARE(QCoreApplication::exec(), 0);
        QVERIFY(!second || !second->isVisible());

        w.window->show();
        w.click(QStringLiteral("dashboardRow"));
        QPointer<quorvex::DashboardWidget> third = w.window->findChild<quorvex::DashboardWidget*>();
        QVERIFY(third);
        w.window.reset();
        QVERIFY(!third);
    }
};

VELT_TEST_MAIN(TestWindowActions)
#include "tst_windowactions.moc"

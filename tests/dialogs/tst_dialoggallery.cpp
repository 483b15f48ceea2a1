#include "support/gallery.h"
#include "support/testmain.h"

#include "controller/quorvexcontroller.h"
#include "dialogs/buttonconfigdialog.h"
#include "dialogs/dialogtiming.h"
#include "dialogs/ledconfigdialog.h"
#include "dialogs/radiocalibrationdialog.h"
#include "support/controllerrig.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

using velt::test::ControllerRig;

namespace {

// The dialog changes size between pictures: fit it to its content again.
bool save(QDialog& dialog, const QString& name)
{
    dialog.resize(dialog.sizeHint());
    return !velt::test::saveShownGalleryImage(dialog, name).isEmpty();
}

quorvex::ButtonMapping mapping(const QString& name, int button, int channel, int mode)
{
    quorvex::ButtonMapping m;
    m.name = name;
    m.buttonIndex = button;
    m.channel = channel;
    m.mode = mode;
    m.startValue = mode == quorvex::ButtonMappingMode::HoldToRaise ? 1024 : 0;
    return m;
}

} // namespace

// Pictures of the car configuration dialogs for a person to look at (see
// support/gallery.h).
class TestDialogGallery : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { velt::test::applyGalleryTheme(); }

    void buttonConfig()
    {
        ControllerRig rig;
        quorvex::ButtonConfigDialog dialog(&rig.controller());
        quorvex::ButtonMappings list;
        list.mappings = {mapping(QStringLiteral("Horn"), 2, 3, 0), mapping(QStringLiteral("Lights"), 5, 4, 3),
            mapping(QStringLiteral("Winch"), 128, 6, 1)};
        dialog.setMappings(list);
        dialog.findChild<QLineEdit*>(QStringLiteral("actionNameEdit"))->setText(QStringLiteral("Gear up"));
        auto* modes = dialog.findChild<QComboBox*>(QStringLiteral("modeCombo"));
        const char* const names[] = {"press", "toggle", "position", "raise", "lower"};
        for (int i = 0; i < modes->count(); ++i) {
            modes->setCurrentIndex(i);
            QVERIFY(save(dialog, QStringLiteral("buttonconfig-%1").arg(QLatin1String(names[i]))));
        }
    }

    void ledConfig()
    {
        quorvex::LedConfigDialog dialog(nullptr);
        quorvex::LedSettings settings;
        settings.rangeZones = {{0, 30, {255, 0, 0}}, {30, 70, {255, 255, 255}}, {70, 100, {0, 0, 255}}};
        settings.selectedZoneIndex = 1;
        const char* const names[] = {"global", "perled", "range"};
        for (int mode = 0; mode < 3; ++mode) {
            settings.mode = mode;
            dialog.setSettings(settings);
            QVERIFY(save(dialog, QStringLiteral("ledconfig-%1").arg(QLatin1String(names[mode]))));
        }
    }

    void radioCalibration()
    {
        // Ticked by hand; each recorded step moves on at once.
        const quorvex::DialogTiming before = quorvex::DialogTiming::current();
        quorvex::DialogTiming timing = before;
        timing.calibrationTickMs = 3600 * 1000;
        timing.calibrationAdvanceMs = 0;
        timing.failsafeConfirmMs = 3600 * 1000;
        quorvex::DialogTiming::setCurrent(timing);
        ControllerRig rig;
        // The failsafe is turned down once, then taken.
        const QByteArray failsafe = "SET_FAILSAFE CH1:992 CH2:992";
        rig.receiver().setReply(failsafe, "FAILSAFE_ERR (busy)\n");
        QVERIFY(rig.connectReceiver());
        quorvex::RadioCalibrationDialog dialog(&rig.controller());
        QVERIFY(save(dialog, QStringLiteral("radiocalibration-intro")));
        auto* next = dialog.findChild<QPushButton*>(QStringLiteral("nextBtn"));
        next->click();
        next->click();
        next->click();
        auto lines = [&](const QString& text, int count) {
            for (int i = 0; i < count; ++i)
                Q_EMIT rig.controller().receiverDataReceived(text);
        };
        auto ticks = [&](int count) {
            for (int i = 0; i < count; ++i)
                QMetaObject::invokeMethod(&dialog, "onCountdownTick", Qt::DirectConnection);
        };
        lines(QStringLiteral("CH1:1500us CRSF:992 CH2:1980us CRSF:1760"), 12);
        ticks(2);
        QVERIFY(save(dialog, QStringLiteral("radiocalibration-capture")));
        ticks(3);
        QVERIFY(QTest::qWaitFor([&] { return dialog.currentStep() == 3; }));

        // The throttle wire unplugged: nothing to record.
        next->click();
        lines(QStringLiteral("CH1:1500us CRSF:992"), 12);
        ticks(5);
        QVERIFY(save(dialog, QStringLiteral("radiocalibration-noreadings")));

        for (int step = 3; step <= 7; ++step) {
            next->click();
            lines(QStringLiteral("CH1:1500us CRSF:992 CH2:1500us CRSF:992"), 12);
            ticks(5);
            QVERIFY(QTest::qWaitFor([&] { return dialog.currentStep() == step + 1; }));
        }
        QVERIFY(QTest::qWaitFor([&] { return next->text() == QStringLiteral("Retry"); }, 20000));
        QVERIFY(save(dialog, QStringLiteral("radiocalibration-failsafe")));
        rig.receiver().setReply(failsafe, "FAILSAFE_OK\n");
        next->click();
        QVERIFY(QTest::qWaitFor([&] { return next->isEnabled(); }, 20000));
        QVERIFY(save(dialog, QStringLiteral("radiocalibration-complete")));
        quorvex::DialogTiming::setCurrent(before);
    }
};

VELT_TEST_MAIN(TestDialogGallery)
#include "tst_dialoggallery.moc"

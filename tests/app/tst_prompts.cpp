// Every prompt of the program as a keyboard user meets it: the caret in the
// field with its text selected, so what is typed lands there (a space
// never presses a button) and Enter accepts; and every question that
// deletes keeps things when Enter is pressed.

#include "support/testmain.h"

#include "app/profilemanagerdialog.h"
#include "dialogs/buttonconfigdialog.h"
#include "dialogs/escconfigdialog.h"
#include "profiles/profilemanager.h"
#include "support/controllerrig.h"
#include "support/transmittersimulator.h"
#include "veltui/messagebox.h"
#include "veltui/theme.h"
#include "views/transmissionview.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QTimer>
#include <QTreeWidget>

#include <functional>
#include <memory>

using quorvex::QuorvexController;
using velt::MessageBox;
using velt::test::ControllerRig;
using velt::test::TransmitterSimulator;

namespace {

// The window a prompt is opened from. Data rows carry it as an int, which the tests cast back with
// Host(host).
enum class Host { Profiles, DriveSettings, Buttons, Telemetry };

// What a keyboard user met in the box, and how it ended.
struct Met {
    // Stays false when no message box ever became modal, which tells "no prompt" apart from "wrong
    // prompt".
    bool seen = false;
    bool fieldHadFocus = false;
    // False when a typed key already closed the box, as a space does on a focused button.
    bool openAfterTyping = false;
    QString field; // after typing
    QString defaultAnswer; // a question's default button
    // Texts of all filled buttons joined together, so two filled buttons cannot pass for one.
    QString filledAnswer; // the buttons shown filled
    // Stays -1 until the box finishes; the tests compare it with the QDialogButtonBox values Ok
    // and No.
    int result = -1;
};

// Once a box opens modally, `act` runs on it as a keyboard user, through
// whatever widget has the focus; a box still open afterwards is closed.
void whenBoxOpens(Met& met, std::function<void(MessageBox&, Met&)> act)
{
    // This function returns before any box exists, so the timer belongs to the application. It has
    // to be armed before the click that opens the box: that click stays inside the box's modal
    // loop, and the timer is what still runs there.
    auto* poll = new QTimer(qApp);
    poll->setInterval(5);
    // `met` is held by reference, so the caller's object must live until the box has finished.
    QObject::connect(poll, &QTimer::timeout, poll, [poll, &met, act = std::move(act)] {
        auto* box = qobject_cast<MessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        // Stopped before `act` runs, because waiting inside it turns the event loop and another
        // tick would handle the same box again. Deletion is deferred since this code runs from the
        // timer's own signal.
        poll->stop();
        poll->deleteLater();
        met.seen = true;
        // Connected before any key is sent, so a box that closes during the typing still reports
        // its result.
        QObject::connect(box, &QDialog::finished, box, [&met](int result) { met.result = result; });
        // As a window manager gives a new window the keyboard.
        box->activateWindow();
        // If the box never becomes active, `act` is skipped. The fields of `met` then keep their
        // defaults and the test fails on those.
        if (QTest::qWaitFor([box] { return QApplication::activeWindow() == box; }))
            act(*box, met);
        // A box left open would keep the opener's click from returning, and the test would hang.
        if (box->isVisible())
            box->reject();
    });
    poll->start();
}

// Where a key press would land: the focused widget when it lies inside the box, otherwise the box
// itself. Asked anew before each key action, since focus can move in between.
QWidget* focused(MessageBox& box)
{
    QWidget* widget = QApplication::focusWidget();
    return widget && box.isAncestorOf(widget) ? widget : &box;
}

// A view of the controller's car with ten sensors from one link statistics
// frame.
bool withSensors(ControllerRig& rig)
{
    quorvex::LinkStatistics stats;
    stats.uplinkRssi1 = -60;
    stats.uplinkLinkQuality = 100;
    rig.transmitter().send(TransmitterSimulator::linkStatisticsFrame(stats));
    // The frame is handled through the event loop, hence the wait. Any count other than ten after
    // three seconds fails.
    return QTest::qWaitFor([&rig] { return rig.controller().telemetrySensors().size() == 10; }, 3000);
}

// Finds a top-level row by the key kept in column 0 under Qt::UserRole, not by its visible text,
// so renaming a sensor does not break the lookup.
QTreeWidgetItem* sensorItem(QWidget* view, const QString& key)
{
    auto* tree = view->findChild<QTreeWidget*>(QStringLiteral("sensorTree"));
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        if (tree->topLevelItem(i)->data(0, Qt::UserRole).toString() == key)
            return tree->topLevelItem(i);
    }
    // Null while the row is missing, which lets a caller retry until the tree has filled.
    return nullptr;
}

// The window a prompt comes from, made on the rig's controller.
std::unique_ptr<QWidget> makeHost(Host host, ControllerRig& rig)
{
    QuorvexController& c = rig.controller();
    std::unique_ptr<QWidget> made;
    switch (host) {
    case Host::Profiles:
        made = std::make_unique<quorvex::ProfileManagerDialog>(&rig.profiles(), nullptr);
        break;
    case Host::DriveSettings: {
        auto dialog = std::make_unique<quorvex::EscConfigDialog>(&c, nullptr);
        quorvex::AxisSettings settings = c.axisSettings();
        // Changed in a local copy that only the dialog receives; the controller's own settings are
        // not set here.
        settings.escMode = quorvex::EscMode::Custom;
        dialog->setSettings(settings);
        made = std::move(dialog);
        break;
    }
    case Host::Buttons: {
        auto dialog = std::make_unique<quorvex::ButtonConfigDialog>(&c, nullptr);
        // One mapping is enough to give "clear all" something to ask about.
        quorvex::ButtonMappings mappings;
        quorvex::ButtonMapping mapping;
        mapping.name = QStringLiteral("Lights");
        mapping.buttonIndex = 3;
        mappings.mappings.append(mapping);
        dialog->setMappings(mappings);
        made = std::move(dialog);
        break;
    }
    case Host::Telemetry:
        made = std::make_unique<quorvex::TransmissionView>(&c, nullptr);
        break;
    }
    // Showing is only requested here; the tests wait for the window to be exposed before they open
    // a prompt.
    made->show();
    return made;
}

} // namespace

// Opens real windows, triggers their prompts and answers them by keyboard alone. Each test arms
// whenBoxOpens() first and then clicks the opener; the click returns once the box has closed, so
// the filled Met can be checked right after it.
class TestPrompts : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QSettings().setValue(QStringLiteral("ui/reduceMotion"), true);
        velt::applyTheme(*qApp);
    }

    // Typed into the field, "a b" reads "a b" with the box still open;
    // Enter then accepts it and the name is taken.
    void typedTextLandsInTheField_data()
    {
        QTest::addColumn<int>("host");
        // The object name of the button to click, except for "RFMD", which is the key of a sensor
        // row to double-click.
        QTest::addColumn<QString>("opener");
        QTest::newRow("new profile") << int(Host::Profiles) << "newProfileButton";
        QTest::newRow("rename profile") << int(Host::Profiles) << "renameProfileButton";
        QTest::newRow("duplicate profile") << int(Host::Profiles) << "duplicateProfileButton";
        QTest::newRow("ESC preset name") << int(Host::DriveSettings) << "savePresetBtn";
        QTest::newRow("sensor name") << int(Host::Telemetry) << "RFMD";
        QTest::newRow("mounting by hand") << int(Host::Telemetry) << "mountingByHandButton";
    }

    void typedTextLandsInTheField()
    {
        QFETCH(int, host);
        QFETCH(QString, opener);
        ControllerRig rig;
        // Gives the rename and duplicate rows a profile to work on. Its name differs from "a b",
        // so finding "a b" later proves the prompt's text was used.
        rig.profiles().ensureActiveForVehicleType(QStringLiteral("rc_car"), QStringLiteral("Buggy"));
        if (host == int(Host::Telemetry)) {
            QVERIFY(rig.connectTransmitter());
            QVERIFY(rig.connectReceiver());
        }
        const std::unique_ptr<QWidget> window = makeHost(Host(host), rig);
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));

        Met met;
        // Typing goes to whatever has the focus, not straight to the field, so a box that focuses
        // a button fails here. The space in "a b" is the key that would press such a button.
        whenBoxOpens(met, [](MessageBox& box, Met& m) {
            auto* field = box.findChild<QLineEdit*>();
            m.fieldHadFocus = field && QApplication::focusWidget() == field;
            QTest::keyClicks(focused(box), QStringLiteral("a b"));
            m.openAfterTyping = box.isVisible();
            m.field = box.textValue();
            // Enter goes only to a box that is still open; one closed by the typing already has
            // its result.
            if (m.openAfterTyping)
                QTest::keyClick(focused(box), Qt::Key_Return);
        });
        if (opener == QLatin1String("RFMD")) {
            QVERIFY(withSensors(rig));
            // The row appears in the tree some time after the controller knows the sensor, so it
            // is waited for separately.
            QTRY_VERIFY(sensorItem(window.get(), opener));
            auto* tree = window->findChild<QTreeWidget*>(QStringLiteral("sensorTree"));
            // Emitting the signal runs the view's handler directly, with no need for the row to be
            // scrolled into view.
            Q_EMIT tree->itemDoubleClicked(sensorItem(window.get(), opener), 0);
        } else {
            auto* button = window->findChild<QPushButton*>(opener);
            QVERIFY(button);
            // click() does nothing on a disabled button; without this check the failure would only
            // read as a box that never appeared.
            QVERIFY(button->isEnabled());
            button->click();
        }

        QVERIFY(met.seen);
        QVERIFY(met.fieldHadFocus);
        QVERIFY(met.openAfterTyping);
        QCOMPARE(met.field, QStringLiteral("a b"));
        QCOMPARE(met.result, int(QDialogButtonBox::Ok));
        // The caller has the name as typed.
        const auto named = [&rig](const QString& name) {
            for (const quorvex::Profile& p : rig.profiles().profiles()) {
                if (p.name == name)
                    return true;
            }
            return false;
        };
        if (opener == QLatin1String("savePresetBtn")) {
            // Relies on a newly saved preset being appended at the end of the list.
            QCOMPARE(rig.profiles().escPresets().last().name, QStringLiteral("a b"));
        } else if (opener == QLatin1String("RFMD")) {
            // The sensor keeps its key "RFMD"; only its label takes the typed text.
            QCOMPARE(rig.controller().telemetrySensor(opener).label, QStringLiteral("a b"));
        } else if (host == int(Host::Profiles)) {
            // The mounting row matches none of these branches, so for it only the field text and
            // the result are checked.
            QVERIFY(named(QStringLiteral("a b")));
        }
    }

    // Enter on a question that deletes takes the safe answer: nothing goes.
    void enterKeepsWhatADeleteWouldRemove_data()
    {
        QTest::addColumn<int>("host");
        QTest::addColumn<QString>("opener");
        QTest::newRow("delete profile") << int(Host::Profiles) << "deleteProfileButton";
        QTest::newRow("delete ESC preset") << int(Host::DriveSettings) << "deletePresetBtn";
        QTest::newRow("clear all button mappings") << int(Host::Buttons) << "clearAllBtn";
        QTest::newRow("delete all sensors") << int(Host::Telemetry) << "deleteAllSensorsButton";
    }

    void enterKeepsWhatADeleteWouldRemove()
    {
        QFETCH(int, host);
        QFETCH(QString, opener);
        ControllerRig rig;
        quorvex::ProfileManager& profiles = rig.profiles();
        profiles.ensureActiveForVehicleType(QStringLiteral("rc_car"), QStringLiteral("Buggy"));
        profiles.createProfile(QStringLiteral("Truggy"));
        // The same three numbers go into the axis settings below. If they differed, the dialog
        // would drop its link to the preset and there would be no chosen preset to delete.
        const QString preset = profiles.createEscPreset(QStringLiteral("Track"), 1000, 1800, 180);
        if (host == int(Host::DriveSettings)) {
            quorvex::AxisSettings settings = rig.controller().axisSettings();
            settings.escMode = quorvex::EscMode::Custom;
            settings.escPresetId = preset;
            // As choosing it gives them: a link to other values is a preset
            // changed elsewhere, which the dialog lets go of.
            settings.escNeutral = 1000;
            settings.escFullForward = 1800;
            settings.escFullReverse = 180;
            rig.controller().setAxisSettings(settings);
        }
        if (host == int(Host::Telemetry)) {
            QVERIFY(rig.connectTransmitter());
            // Sent before the window is made, so the view starts with sensors already known.
            QVERIFY(withSensors(rig));
        }
        const std::unique_ptr<QWidget> window = makeHost(Host(host), rig);
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        if (host == int(Host::DriveSettings))
            static_cast<quorvex::EscConfigDialog*>(window.get())
                ->setSettings(rig.controller().axisSettings());
        // Reads the live count on every call, so the same lambda serves before and after the
        // question. For the buttons it asks the dialog's own mappings, not the controller's.
        const auto counted = [&]() -> qsizetype {
            switch (Host(host)) {
            case Host::Profiles:
                return profiles.profiles().size();
            case Host::DriveSettings:
                return profiles.escPresets().size();
            case Host::Buttons:
                return static_cast<quorvex::ButtonConfigDialog*>(window.get())->mappings().mappings.size();
            case Host::Telemetry:
                return rig.controller().telemetrySensors().size();
            }
            return 0;
        };
        const qsizetype before = counted();
        // With nothing to delete, an unchanged count would prove nothing.
        QVERIFY(before > 0);

        Met met;
        whenBoxOpens(met, [](MessageBox& box, Met& m) {
            // The answer Enter gives, and the one shown filled.
            if (QPushButton* answer = box.defaultButton())
                m.defaultAnswer = answer->text();
            for (QPushButton* b : box.findChildren<QPushButton*>()) {
                // Texts are appended rather than assigned: if both answers were filled the result
                // would hold both words, and the comparison with "No" would fail.
                if (b->property("primary").toBool())
                    m.filledAnswer += b->text();
            }
            // Sent to the focused widget rather than to the default button, since a focused button
            // may take Enter for itself.
            QTest::keyClick(focused(box), Qt::Key_Return);
        });
        auto* button = window->findChild<QPushButton*>(opener);
        QVERIFY(button);
        button->click();

        QVERIFY(met.seen);
        QCOMPARE(met.defaultAnswer, QStringLiteral("No"));
        QCOMPARE(met.filledAnswer, QStringLiteral("No"));
        QCOMPARE(met.result, int(QDialogButtonBox::No));
        // Gives a delete that was merely queued time to happen before the count is taken again.
        QTest::qWait(20);
        QCOMPARE(counted(), before);
    }
};

VELT_TEST_MAIN(TestPrompts)
#include "tst_prompts.moc"

#include "support/testmain.h"

#include "controller/elrsparametermanager.h"
#include "controller/quorvexcontroller.h"
#include "link/crsftypes.h"
#include "support/controllerrig.h"
#include "support/transmittersimulator.h"
#include "views/receiversettingspanel.h"
#include "views/transmissionview.h"
#include "views/viewtiming.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include <memory>

using quorvex::ElrsParameterManager;
using quorvex::TransmissionView;
using quorvex::ViewTiming;
using velt::test::ControllerRig;
using velt::test::TransmitterSimulator;
using velt::test::WalkField;

namespace {

// PARAMETER_WRITE frames as {field, value}.
using Writes = QList<QPair<int, int>>;
// Manual presets chosen: {field, label}.
using Choices = QList<QPair<int, QString>>;

// Long enough for a loaded machine; a wait ends as soon as its condition holds.
constexpr int kLoadedWaitMs = 20000;

// The view's waits cut short; the telemetry tick stays as it is.
ViewTiming fastViewTiming()
{
    ViewTiming t;
    t.engageMs = 200;
    t.applyRestartMs = 150;
    t.appliedNoticeMs = 3000; // long enough to be seen on a busy machine
    t.writeConfirmMs = 300;
    t.writeNoticeMs = 300;
    return t;
}

// The transmission view on the controller rig, the transmitter plugged in.
struct ViewRig {
    explicit ViewRig(const QList<WalkField>& walk = TransmitterSimulator::typicalWalkFields(),
        const quorvex::ControllerTiming& timing = ControllerRig::fastTiming())
        : rig(timing)
    {
        ViewTiming::setCurrent(fastViewTiming());
        rig.transmitter().setWalkFields(walk);
        if (!rig.connectTransmitter())
            qFatal("transmitter simulator did not open");
    }
    ~ViewRig()
    {
        view.reset();
        ViewTiming::reset();
    }

    TransmissionView& open()
    {
        view = std::make_unique<TransmissionView>(&rig.controller(), nullptr);
        view->showRfSettingsTab();
        view->show();
        return *view;
    }

    template<typename T = QWidget>
    T* find(const QString& name) const
    {
        return view->findChild<T*>(name);
    }

    bool sent(const QByteArray& command) { return rig.transmitter().commandTexts().contains(command); }
    bool waitSent(const QByteArray& command)
    {
        return QTest::qWaitFor([&] { return sent(command); }, kLoadedWaitMs);
    }
    bool waitState(TransmissionView::ViewState state)
    {
        return QTest::qWaitFor([&] { return view->viewState() == state; }, kLoadedWaitMs);
    }
    // Configuration mode on and the walk done.
    bool startEditing()
    {
        QTest::mouseClick(find<QPushButton>(QStringLiteral("configureButton")), Qt::LeftButton);
        return waitState(TransmissionView::Editing);
    }

    QTreeWidget* tree() const { return find<QTreeWidget>(QStringLiteral("rfTree")); }
    QWidget* row(const QString& name) const
    {
        for (QTreeWidgetItemIterator it(tree()); *it; ++it) {
            QWidget* w = tree()->itemWidget(*it, 1);
            if (w && w->property("paramName").toString() == name)
                return w;
        }
        return nullptr;
    }
    QComboBox* combo(const QString& name) const
    {
        QWidget* w = row(name);
        return w ? w->findChild<QComboBox*>() : nullptr;
    }
    QLabel* pendingLabel(const QString& name) const
    {
        QWidget* w = row(name);
        return w ? w->findChild<QLabel*>(QStringLiteral("pendingLabel")) : nullptr;
    }
    // The selection `name` inside the folder `folder`, as the tree shows it.
    QComboBox* comboIn(const QString& folder, const QString& name) const
    {
        for (int i = 0; i < tree()->topLevelItemCount(); ++i) {
            QTreeWidgetItem* item = tree()->topLevelItem(i);
            for (int j = 0; item->text(0) == folder && j < item->childCount(); ++j) {
                QWidget* w =
                    item->child(j)->text(0) == name ? tree()->itemWidget(item->child(j), 1) : nullptr;
                if (w)
                    return w->findChild<QComboBox*>();
            }
        }
        return nullptr;
    }
    static QLabel* pendingLabelBeside(QComboBox* box)
    {
        return box->parentWidget()->findChild<QLabel*>(QStringLiteral("pendingLabel"));
    }
    // The user picks the option with that label.
    void choose(const QString& name, const QString& label) { choose(combo(name), label); }
    static void choose(QComboBox* box, const QString& label)
    {
        const int i = box->findText(label);
        QVERIFY2(i >= 0, qPrintable(label));
        box->setCurrentIndex(i);
        Q_EMIT box->activated(i);
    }
    void chooseManual(int fieldId, const QString& label)
    {
        auto* box = find<QComboBox>(QStringLiteral("manualCombo%1").arg(fieldId));
        box->setCurrentIndex(box->findText(label));
    }
    QString unsavedText() const
    {
        return find<QFrame>(QStringLiteral("applyBar"))->findChild<QLabel*>()->text();
    }
    bool applyBarShown() const { return find<QFrame>(QStringLiteral("applyBar"))->isVisible(); }
    void clickApply()
    {
        auto* apply = find<QPushButton>(QStringLiteral("applyButton"));
        // A user clicks the bar once it is laid out.
        QVERIFY(QTest::qWaitFor([&] { return apply->isVisible() && apply->height() > 0; }, kLoadedWaitMs));
        QTest::mouseClick(apply, Qt::LeftButton);
    }

    // PARAMETER_WRITE frames on the wire: {field, value}, each checked to
    // go from the handset to the transmitter module.
    QList<QPair<int, int>> parameterWrites()
    {
        QList<QPair<int, int>> writes;
        for (const velt::test::CrsfFrameRecord& f : rig.transmitter().frames()) {
            if (f.type != quorvex::CrsfFrameType::PARAMETER_WRITE)
                continue;
            if (f.payload.size() != 4 || uint8_t(f.payload[0]) != 0xEE || uint8_t(f.payload[1]) != 0xEF)
                return {{-1, -1}};
            writes.append({uint8_t(f.payload[2]), uint8_t(f.payload[3])});
        }
        return writes;
    }

    ControllerRig rig;
    std::unique_ptr<TransmissionView> view;
};

QStringList topLevelNames(QTreeWidget* tree)
{
    QStringList names;
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        names.append(tree->topLevelItem(i)->text(0));
    return names;
}

QStringList childNames(QTreeWidgetItem* item)
{
    QStringList names;
    for (int i = 0; i < item->childCount(); ++i)
        names.append(item->child(i)->text(0));
    return names;
}

} // namespace

// The RF settings tab: configuration mode and its states, the parameter
// tree with its pending writes, and the blind manual presets.
class TestTransmissionView : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Start configuring: "CFGMODE ON", the wait, then the walk; the tree
    // lists folders first, hides commands and Bind, and keeps an orphan.
    void configureThenWalk()
    {
        QList<WalkField> walk = TransmitterSimulator::typicalWalkFields();
        walk.append({12, TransmitterSimulator::selectionEntry(0, "bind", "Off;On", 0, 0, 1, 0)});
        walk.append({13, TransmitterSimulator::selectionEntry(42, "Orphan", "A;B", 1, 0, 1, 0)});
        ViewRig r(walk);
        TransmissionView& view = r.open();
        QCOMPARE(view.viewState(), TransmissionView::Idle);
        QCOMPARE(r.find<QFrame>(QStringLiteral("stateBanner"))->findChild<QLabel*>()->text(),
            QStringLiteral("Press Start configuring to read RF settings."));

        QTest::mouseClick(r.find<QPushButton>(QStringLiteral("configureButton")), Qt::LeftButton);
        QCOMPARE(view.viewState(), TransmissionView::Engaging);
        QCOMPARE(r.find<QFrame>(QStringLiteral("stateBanner"))->findChild<QLabel*>()->text(),
            QStringLiteral("Engaging ELRS module… (a few seconds)"));
        QCOMPARE(r.find<QPushButton>(QStringLiteral("configureButton"))->text(),
            QStringLiteral("Stop configuring"));
        QVERIFY(r.waitSent("CFGMODE ON"));

        QVERIFY(r.waitState(TransmissionView::Editing));
        const QList<QByteArray> commands = r.rig.transmitter().commandTexts();
        QVERIFY(commands.indexOf("WALKRF") > commands.indexOf("CFGMODE ON"));

        QTreeWidget* tree = r.tree();
        QVERIFY(tree->isVisible());
        QCOMPARE(topLevelNames(tree),
            QStringList({"TX Power", "WiFi Connectivity", "Packet Rate", "Telem Ratio", "Switch Mode",
                "Model Match", "Version", "Orphan"}));
        QTreeWidgetItem* power = tree->topLevelItem(0);
        QVERIFY(power->isExpanded());
        QVERIFY(power->isFirstColumnSpanned());
        QCOMPARE(power->font(0).weight(), QFont::Bold);
        QCOMPARE(childNames(power), QStringList({"Max Power", "Dynamic"}));
        QCOMPARE(childNames(tree->topLevelItem(1)), QStringList()); // only a command inside

        // Selections are editable at the module's value; others read only.
        QComboBox* rate = r.combo(QStringLiteral("Packet Rate"));
        QVERIFY(rate && rate->isEnabled());
        QCOMPARE(rate->currentText(), QStringLiteral("250Hz"));
        QCOMPARE(r.combo(QStringLiteral("Max Power"))->currentText(), QStringLiteral("50"));
        QVERIFY(!r.row(QStringLiteral("Version")));
        // A text entry shows its text, never a number it does not have.
        QCOMPARE(tree->topLevelItem(6)->text(1), QStringLiteral("3.4.3"));
    }

    // The three tabs; the two openers pick theirs.
    void tabs()
    {
        ViewRig r;
        TransmissionView& view = r.open();
        auto* tabs = view.findChild<QTabWidget*>();
        QCOMPARE(tabs->count(), 3);
        QCOMPARE(tabs->tabText(0), QStringLiteral("Telemetry"));
        QCOMPARE(tabs->tabText(1), QStringLiteral("RF settings"));
        QCOMPARE(tabs->tabText(2), QStringLiteral("Receiver"));
        QCOMPARE(tabs->currentIndex(), 1);
        view.showReceiverTab();
        QVERIFY(qobject_cast<quorvex::ReceiverSettingsPanel*>(tabs->currentWidget()));
        QCOMPARE(view.windowTitle(), QStringLiteral("Telemetry"));
    }

    // Closing by any path in any state leaves configuration mode.
    void closingLeavesConfigMode_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("state");
        QTest::newRow("Close while engaging") << "close" << int(TransmissionView::Engaging);
        QTest::newRow("Escape while discovering") << "escape" << int(TransmissionView::Discovering);
        QTest::newRow("chrome button while editing") << "chrome" << int(TransmissionView::Editing);
    }

    void closingLeavesConfigMode()
    {
        QFETCH(QString, path);
        QFETCH(int, state);
        ViewRig r;
        r.rig.transmitter().setWalkSilent(state == TransmissionView::Discovering);
        TransmissionView& view = r.open();
        QTest::mouseClick(r.find<QPushButton>(QStringLiteral("configureButton")), Qt::LeftButton);
        QVERIFY(r.waitState(TransmissionView::ViewState(state)));

        if (path == QLatin1String("close")) {
            QTest::mouseClick(r.find<QPushButton>(QStringLiteral("closeButton")), Qt::LeftButton);
        } else if (path == QLatin1String("escape")) {
            QTest::keyClick(&view, Qt::Key_Escape);
        } else {
            auto* header = r.find<QWidget>(QStringLiteral("veltDialogHeader"));
            QTest::mouseClick(header->findChild<QPushButton*>(), Qt::LeftButton);
        }
        QVERIFY(!view.isVisible());
        QVERIFY(!r.rig.controller().isConfigMode());
        QVERIFY(r.waitSent("CFGMODE OFF"));
        if (state == TransmissionView::Discovering)
            QCOMPARE(
                r.rig.controller().elrsParameterManager()->state(), ElrsParameterManager::State::Aborted);
        // Nothing starts after the close.
        QTest::qWait(fastViewTiming().engageMs + 100);
        QCOMPARE(
            r.rig.transmitter().commandTexts().count("WALKRF"), state == TransmissionView::Engaging ? 0 : 1);
    }

    // Configuration mode off again before the wait is over: no walk.
    void stoppedWhileEngaging()
    {
        ViewRig r;
        TransmissionView& view = r.open();
        auto* button = r.find<QPushButton>(QStringLiteral("configureButton"));
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(view.viewState(), TransmissionView::Engaging);
        QTest::mouseClick(button, Qt::LeftButton);
        QVERIFY(r.waitSent("CFGMODE OFF"));
        QCOMPARE(view.viewState(), TransmissionView::Idle);
        QTest::qWait(fastViewTiming().engageMs + 100);
        QVERIFY(!r.sent("WALKRF"));
        QCOMPARE(view.viewState(), TransmissionView::Idle);
    }

    // Opened while configuration mode is already on: nothing is walked
    // until it is switched off and on again.
    void openedInConfigMode()
    {
        ViewRig r;
        r.rig.controller().startConfigMode();
        TransmissionView& view = r.open();
        QCOMPARE(view.viewState(), TransmissionView::Idle);
        QCOMPARE(r.find<QPushButton>(QStringLiteral("configureButton"))->text(),
            QStringLiteral("Stop configuring"));
        QTest::qWait(fastViewTiming().engageMs + 100);
        QVERIFY(!r.sent("WALKRF"));
    }

    // A running transmission locks configuring; its end unlocks it.
    void transmissionLocksConfigure()
    {
        ViewRig r;
        const int wheel = r.rig.devices().plugWheel();
        const int pedals = r.rig.devices().plugPedals();
        QVERIFY(r.rig.controller().connectWheelBase(r.rig.deviceIndex(wheel)));
        QVERIFY(r.rig.controller().connectPedals(r.rig.deviceIndex(pedals)));
        r.open();
        auto* button = r.find<QPushButton>(QStringLiteral("configureButton"));
        QVERIFY(button->isEnabled());
        r.rig.controller().start();
        QVERIFY(r.rig.controller().isRunning());
        QVERIFY(!button->isEnabled());
        QCOMPARE(button->toolTip(), QStringLiteral("Stop transmission first"));
        r.rig.controller().stop();
        QVERIFY(button->isEnabled());
        QCOMPARE(button->toolTip(), QString());
    }

    // Pending choices: the count and marks, undo by choosing the module's
    // value again, and an apply that writes exactly the chosen options and
    // then leaves configuration mode.
    void applyWritesChosenOptions()
    {
        ViewRig r;
        TransmissionView& view = r.open();
        QVERIFY(r.startEditing());
        QVERIFY(!r.applyBarShown());

        r.choose(QStringLiteral("Max Power"), QStringLiteral("250"));
        QCOMPARE(r.pendingLabel(QStringLiteral("Max Power"))->text(), QStringLiteral("(unsaved)"));
        QVERIFY(r.pendingLabel(QStringLiteral("Max Power"))->isVisible());
        r.choose(QStringLiteral("Packet Rate"), QStringLiteral("500Hz"));
        QVERIFY(r.applyBarShown());
        QCOMPARE(r.unsavedText(), QStringLiteral("2 unsaved change(s)"));
        r.choose(QStringLiteral("Packet Rate"), QStringLiteral("250Hz"));
        QCOMPARE(r.unsavedText(), QStringLiteral("1 unsaved change(s)"));
        QVERIFY(!r.pendingLabel(QStringLiteral("Packet Rate"))->isVisible());
        r.choose(QStringLiteral("Dynamic"), QStringLiteral("AUX10"));
        QVERIFY(r.parameterWrites().isEmpty());

        r.clickApply();
        QVERIFY(!r.applyBarShown());
        QVERIFY(QTest::qWaitFor([&] { return r.parameterWrites().size() == 2; }, kLoadedWaitMs));
        QList<QPair<int, int>> writes = r.parameterWrites();
        std::sort(writes.begin(), writes.end());
        QCOMPARE(writes, (QList<QPair<int, int>>({{6, 4}, {7, 3}})));

        QVERIFY(r.waitSent("CFGMODE OFF"));
        const QList<QByteArray> commands = r.rig.transmitter().commandTexts();
        QCOMPARE(commands.count("CFGMODE OFF"), 1);
        // The writes went out while still in configuration mode.
        qint64 offAt = -1;
        for (const velt::test::Command& c : r.rig.transmitter().commands()) {
            if (c.text == "CFGMODE OFF")
                offAt = c.atMs;
        }
        for (const velt::test::CrsfFrameRecord& f : r.rig.transmitter().frames()) {
            if (f.type == quorvex::CrsfFrameType::PARAMETER_WRITE)
                QVERIFY(f.atMs <= offAt);
        }
        QCOMPARE(view.viewState(), TransmissionView::ReadOnly);
        auto* applied = r.find<QLabel>(QStringLiteral("appliedLabel"));
        QVERIFY(applied->isVisible());
        QCOMPARE(applied->text(), QStringLiteral("✓ Configuration applied"));
        // The read-only tree shows what was written.
        QCOMPARE(r.combo(QStringLiteral("Max Power"))->currentText(), QStringLiteral("250"));
        QVERIFY(!r.combo(QStringLiteral("Max Power"))->isEnabled());
        QVERIFY(!r.pendingLabel(QStringLiteral("Max Power"))->isVisible());
        QVERIFY(QTest::qWaitFor([&] { return !applied->isVisible(); }, kLoadedWaitMs));
    }

    void sameNameInTwoFolders_data()
    {
        QTest::addColumn<QString>("backpack"); // the option chosen there; empty: none
        QTest::addColumn<QString>("vtx");
        QTest::addColumn<QList<QPair<int, int>>>("writes");

        QTest::newRow("Backpack > Mode") << "On"
                                         << "" << QList<QPair<int, int>> {{21, 1}};
        QTest::newRow("VTX Administrator > Mode") << ""
                                                  << "Race" << QList<QPair<int, int>> {{23, 1}};
        QTest::newRow("both") << "On"
                              << "Manual" << QList<QPair<int, int>> {{21, 1}, {23, 2}};
    }

    // Two folders each hold a "Mode": a change is written to the field the
    // user changed, and the other keeps its value.
    void sameNameInTwoFolders()
    {
        QFETCH(QString, backpack);
        QFETCH(QString, vtx);
        QFETCH(Writes, writes);

        ViewRig r(TransmitterSimulator::twoModesWalkFields());
        r.open();
        QVERIFY(r.startEditing());
        QComboBox* backpackMode = r.comboIn(QStringLiteral("Backpack"), QStringLiteral("Mode"));
        QComboBox* vtxMode = r.comboIn(QStringLiteral("VTX Administrator"), QStringLiteral("Mode"));
        QVERIFY(backpackMode && vtxMode);
        if (!backpack.isEmpty())
            r.choose(backpackMode, backpack);
        if (!vtx.isEmpty())
            r.choose(vtxMode, vtx);
        QCOMPARE(ViewRig::pendingLabelBeside(backpackMode)->isVisible(), !backpack.isEmpty());
        QCOMPARE(ViewRig::pendingLabelBeside(vtxMode)->isVisible(), !vtx.isEmpty());
        QCOMPARE(r.unsavedText(), QStringLiteral("%1 unsaved change(s)").arg(writes.size()));

        r.clickApply();
        QVERIFY(r.waitSent("CFGMODE OFF"));
        Writes written = r.parameterWrites();
        std::sort(written.begin(), written.end());
        QCOMPARE(written, writes);
        QCOMPARE(r.find<QLabel>(QStringLiteral("appliedLabel"))->text(),
            QStringLiteral("✓ Configuration applied"));
        QCOMPARE(backpackMode->currentText(), backpack.isEmpty() ? QStringLiteral("Off") : backpack);
        QCOMPARE(vtxMode->currentText(), vtx.isEmpty() ? QStringLiteral("Off") : vtx);
    }

    // A write the manager refuses puts the old option back, says so, and
    // the apply does not claim success.
    void refusedWriteIsReported()
    {
        QList<WalkField> walk = TransmitterSimulator::typicalWalkFields();
        // Three options, but the module allows only the first two.
        walk.append({12, TransmitterSimulator::selectionEntry(0, "Narrow", "A;B;C", 0, 0, 1, 0)});
        ViewRig r(walk);
        r.open();
        QVERIFY(r.startEditing());
        r.choose(QStringLiteral("Narrow"), QStringLiteral("C"));
        r.clickApply();
        QLabel* label = r.pendingLabel(QStringLiteral("Narrow"));
        QCOMPARE(label->text(), QStringLiteral("Write refused"));
        QCOMPARE(r.combo(QStringLiteral("Narrow"))->currentText(), QStringLiteral("A"));
        QVERIFY(r.parameterWrites().isEmpty());

        QVERIFY(r.waitSent("CFGMODE OFF"));
        auto* applied = r.find<QLabel>(QStringLiteral("appliedLabel"));
        QVERIFY(applied->isVisible());
        QVERIFY(!applied->text().contains(QStringLiteral("applied")));
        QVERIFY(applied->text().startsWith(QStringLiteral("Some settings could not be written")));
        QVERIFY(QTest::qWaitFor([&] { return !label->isVisible(); }, kLoadedWaitMs));
    }

    // Leaving configuration mode forgets unsent choices, and the tree goes
    // back to what the module has.
    void configModeChangeForgetsChoices()
    {
        ViewRig r;
        TransmissionView& view = r.open();
        QVERIFY(r.startEditing());
        r.choose(QStringLiteral("Switch Mode"), QStringLiteral("Wide"));
        QVERIFY(r.applyBarShown());

        QTest::mouseClick(r.find<QPushButton>(QStringLiteral("configureButton")), Qt::LeftButton);
        QCOMPARE(view.viewState(), TransmissionView::ReadOnly);
        QVERIFY(!r.applyBarShown());
        QCOMPARE(r.unsavedText(), QStringLiteral("0 unsaved change(s)"));
        QCOMPARE(r.combo(QStringLiteral("Switch Mode"))->currentText(), QStringLiteral("Hybrid"));
        QVERIFY(!r.pendingLabel(QStringLiteral("Switch Mode"))->isVisible());
        QVERIFY(r.parameterWrites().isEmpty());
        QCOMPARE(r.find<QFrame>(QStringLiteral("stateBanner"))->findChild<QLabel*>()->text(),
            QStringLiteral("Config mode stopped — settings shown from last discovery. Press Start "
                           "configuring to make changes."));
    }

    // A send-only transmitter: the walk reads nothing and the manual
    // presets take over; a choice is written three times, blind.
    void manualPresetsWrittenBlind()
    {
        ViewRig r(QList<WalkField> {});
        TransmissionView& view = r.open();
        QTest::mouseClick(r.find<QPushButton>(QStringLiteral("configureButton")), Qt::LeftButton);
        QVERIFY(r.waitState(TransmissionView::Manual));
        QVERIFY(r.find<QFrame>(QStringLiteral("manualPanel"))->isVisible());
        const QStringList defaults = {"250Hz", "Std", "Wide", "50mW", "Off"};
        const int fields[] = {1, 2, 3, 6, 7};
        for (int i = 0; i < 5; ++i) {
            auto* box = r.find<QComboBox>(QStringLiteral("manualCombo%1").arg(fields[i]));
            QCOMPARE(box->currentText(), defaults[i]);
            QVERIFY(box->isEnabled());
        }
        QVERIFY(!r.applyBarShown());

        // Even the default again counts as a choice.
        r.chooseManual(6, QStringLiteral("500mW"));
        r.chooseManual(2, QStringLiteral("1:2"));
        r.chooseManual(2, QStringLiteral("Std"));
        QCOMPARE(r.unsavedText(), QStringLiteral("2 unsaved change(s)"));

        r.clickApply();
        QVERIFY(QTest::qWaitFor([&] { return r.parameterWrites().size() == 6; }, kLoadedWaitMs));
        QList<QPair<int, int>> writes = r.parameterWrites();
        std::sort(writes.begin(), writes.end());
        QCOMPARE(writes, (QList<QPair<int, int>>({{2, 0}, {2, 0}, {2, 0}, {6, 4}, {6, 4}, {6, 4}})));
        QVERIFY(r.waitSent("CFGMODE OFF"));
        QCOMPARE(r.find<QLabel>(QStringLiteral("appliedLabel"))->text(),
            QStringLiteral("✓ Configuration applied"));

        // Back in manual mode with configuration mode off: nothing to pick.
        QCOMPARE(view.viewState(), TransmissionView::Manual);
        auto* power = r.find<QComboBox>(QStringLiteral("manualCombo6"));
        QCOMPARE(power->currentText(), QStringLiteral("500mW"));
        QVERIFY(!power->isEnabled());
        QVERIFY(r.find<QLabel>(QStringLiteral("manualHint"))->isVisible());
    }

    // Discard puts manual rows back to the table's defaults, not to what
    // was applied before.
    void manualDiscardGoesToDefaults()
    {
        ViewRig r(QList<WalkField> {});
        r.open();
        QTest::mouseClick(r.find<QPushButton>(QStringLiteral("configureButton")), Qt::LeftButton);
        QVERIFY(r.waitState(TransmissionView::Manual));
        r.chooseManual(1, QStringLiteral("500Hz"));
        r.chooseManual(6, QStringLiteral("100mW"));
        QTest::mouseClick(r.find<QPushButton>(QStringLiteral("discardButton")), Qt::LeftButton);
        QCOMPARE(r.find<QComboBox>(QStringLiteral("manualCombo1"))->currentText(), QStringLiteral("250Hz"));
        QCOMPARE(r.find<QComboBox>(QStringLiteral("manualCombo6"))->currentText(), QStringLiteral("50mW"));
        QVERIFY(!r.applyBarShown());
        QVERIFY(r.parameterWrites().isEmpty());
    }

    // "Use manual settings" during a walk stops it; the presets are
    // editable while configuration mode is on.
    void manualDuringWalk()
    {
        ViewRig r;
        r.rig.transmitter().setWalkSilent(true);
        TransmissionView& view = r.open();
        QTest::mouseClick(r.find<QPushButton>(QStringLiteral("configureButton")), Qt::LeftButton);
        QVERIFY(r.waitState(TransmissionView::Discovering));
        auto* useManual = r.find<QPushButton>(QStringLiteral("useManualButton"));
        QVERIFY(useManual->isVisible());
        QTest::mouseClick(useManual, Qt::LeftButton);
        QCOMPARE(view.viewState(), TransmissionView::Manual);
        QCOMPARE(r.rig.controller().elrsParameterManager()->state(), ElrsParameterManager::State::Aborted);
        QVERIFY(r.find<QComboBox>(QStringLiteral("manualCombo1"))->isEnabled());
    }

    void walkCutShort_data()
    {
        QTest::addColumn<int>("linesLost");
        QTest::addColumn<QString>("notRead");
        // Field 10 fails to read.
        QTest::newRow("its end lost") << 1 << "field 10 and any after field 11";
        QTest::newRow("its last five fields and its end lost") << 6 << "any after field 6";
    }

    // A walk that times out after listing fields shows them, not the blind
    // presets, says what it lacks, and writes a listed field's own option.
    void walkCutShort()
    {
        QFETCH(int, linesLost);
        QFETCH(QString, notRead);
        ViewRig r;
        r.rig.transmitter().setWalkLinesLost(linesLost);
        r.open();
        QVERIFY(r.startEditing());
        QVERIFY(!r.find<QFrame>(QStringLiteral("manualPanel"))->isVisible());
        QVERIFY(r.find<QFrame>(QStringLiteral("errorBanner"))->isVisible());
        QCOMPARE(r.find<QFrame>(QStringLiteral("errorBanner"))->findChild<QLabel*>()->text(),
            QStringLiteral(
                "Reading the RF settings timed out after field %1. Shown are the settings read; not "
                "read: %2. Retry to read them all.")
                .arg(linesLost == 1 ? 11 : 6)
                .arg(notRead));
        QVERIFY(r.find<QPushButton>(QStringLiteral("retryButton"))->isEnabled());

        QComboBox* power = r.comboIn(QStringLiteral("TX Power"), QStringLiteral("Max Power"));
        QVERIFY(power && power->isEnabled());
        QCOMPARE(power->currentText(), QStringLiteral("50"));
        r.choose(power, QStringLiteral("250"));
        r.clickApply();
        QVERIFY(r.waitSent("CFGMODE OFF"));
        QCOMPARE(r.parameterWrites(), (Writes {{6, 4}}));
        auto* applied = r.find<QLabel>(QStringLiteral("appliedLabel"));
        QVERIFY(QTest::qWaitFor([&] { return applied->isVisible(); }, kLoadedWaitMs));
        QCOMPARE(applied->text(), QStringLiteral("✓ Configuration applied"));
        QCOMPARE(power->currentText(), QStringLiteral("250"));
    }

    void manualChoiceDuringWalk_data()
    {
        QTest::addColumn<int>("listed"); // fields the walk lists before it stalls; 0: it stays silent
        QTest::addColumn<Choices>("choices");
        QTest::addColumn<Writes>("writes"); // each raw write goes out three times
        QTest::addColumn<QString>("result");

        const QString applied = QStringLiteral("✓ Configuration applied");
        const QString noThousand = QStringLiteral(
            "Some settings could not be written: The module's 'Max Power' has no option '1000mW'; it offers "
            "10, 25, 50, 100, 250 mW.");
        // The module lists Max Power (field 6) as 10;25;50;100;250 mW.
        QTest::newRow("listed: 250mW is the module's fifth")
            << 6 << Choices {{6, "250mW"}} << Writes {{6, 4}, {6, 4}, {6, 4}} << applied;
        QTest::newRow("listed: 25mW is the module's second")
            << 6 << Choices {{6, "25mW"}} << Writes {{6, 1}, {6, 1}, {6, 1}} << applied;
        QTest::newRow("listed: 1000mW is not offered")
            << 6 << Choices {{6, "1000mW"}} << Writes {} << noThousand;
        QTest::newRow("listed: only the offered one goes out")
            << 6 << Choices {{1, "500Hz"}, {6, "1000mW"}} << Writes {{1, 5}, {1, 5}, {1, 5}} << noThousand;
        // Its options unknown: the preset's position, as for a module that
        // lists nothing.
        QTest::newRow("not listed yet: the preset's position")
            << 3 << Choices {{6, "250mW"}} << Writes {{6, 3}, {6, 3}, {6, 3}} << applied;
        QTest::newRow("nothing listed: the preset's position")
            << 0 << Choices {{6, "250mW"}} << Writes {{6, 3}, {6, 3}, {6, 3}} << applied;
    }

    // "Use manual settings" pressed while a walk waits for its next line:
    // a preset for a field the module listed is written as the module's
    // option of that label, or refused naming them, and "applied" is said
    // only when everything went out.
    void manualChoiceDuringWalk()
    {
        QFETCH(int, listed);
        QFETCH(Choices, choices);
        QFETCH(Writes, writes);
        QFETCH(QString, result);

        quorvex::ControllerTiming timing = ControllerRig::fastTiming();
        timing.elrsWalkTimeoutMs = 600000; // the walk waits for the button
        timing.elrsWalkFirstReplyMs = 600000;
        ViewRig r(TransmitterSimulator::typicalWalkFields(), timing);
        TransmitterSimulator& tx = r.rig.transmitter();
        if (listed == 0)
            tx.setWalkSilent(true);
        else
            tx.setWalkLinesLost(int(tx.walkFields().size()) + 1 - listed);
        TransmissionView& view = r.open();
        ElrsParameterManager* manager = r.rig.controller().elrsParameterManager();
        QTest::mouseClick(r.find<QPushButton>(QStringLiteral("configureButton")), Qt::LeftButton);
        QVERIFY(r.waitState(TransmissionView::Discovering));
        QVERIFY(QTest::qWaitFor([&] { return manager->parameters().size() == listed; }, kLoadedWaitMs));
        QTest::mouseClick(r.find<QPushButton>(QStringLiteral("useManualButton")), Qt::LeftButton);
        QCOMPARE(view.viewState(), TransmissionView::Manual);

        for (const QPair<int, QString>& choice : choices)
            r.chooseManual(choice.first, choice.second);
        r.clickApply();
        QVERIFY(QTest::qWaitFor([&] { return r.parameterWrites().size() >= writes.size(); }, kLoadedWaitMs));
        QVERIFY(r.waitSent("CFGMODE OFF"));
        Writes written = r.parameterWrites();
        std::sort(written.begin(), written.end());
        QCOMPARE(written, writes);
        auto* applied = r.find<QLabel>(QStringLiteral("appliedLabel"));
        QVERIFY(QTest::qWaitFor([&] { return applied->isVisible(); }, kLoadedWaitMs));
        QCOMPARE(applied->text(), result);
    }

    // An error with no parameters known and no manual mode: the error
    // banner, whose Retry needs configuration mode.
    void failedStateRetry()
    {
        QList<WalkField> walk = TransmitterSimulator::typicalWalkFields();
        walk.append({12, TransmitterSimulator::selectionEntry(0, "Narrow", "A;B;C", 0, 0, 1, 0)});
        ViewRig r(walk);
        TransmissionView& view = r.open();
        QVERIFY(r.startEditing());
        ElrsParameterManager* manager = r.rig.controller().elrsParameterManager();
        // A refused write while the parameters are known leaves the state.
        QVERIFY(!manager->setParameterByIndex(QStringLiteral("Narrow"), 2));
        QCOMPARE(view.viewState(), TransmissionView::Editing);
        // Something else drops the parameters (as the API may).
        manager->abortDiscovery();
        QCOMPARE(view.viewState(), TransmissionView::Failed);
        auto* retry = r.find<QPushButton>(QStringLiteral("retryButton"));
        QVERIFY(retry->isVisible() && retry->isEnabled());

        r.rig.controller().stopConfigMode();
        QCOMPARE(view.viewState(), TransmissionView::Failed);
        QVERIFY(!retry->isEnabled());
        QCOMPARE(retry->toolTip(), QStringLiteral("Start configuring to retry"));

        r.rig.controller().startConfigMode();
        QCOMPARE(view.viewState(), TransmissionView::Engaging);
        QVERIFY(r.waitState(TransmissionView::Editing));
    }
};

VELT_TEST_MAIN(TestTransmissionView)
#include "tst_transmissionview.moc"

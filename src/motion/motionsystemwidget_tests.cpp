// The motion test card, the actuator jog rows, the actuators card and the
// platform's degrees of freedom.
#include "motion/motionrunbutton.h"
#include "motion/motionsystemcontroller.h"
#include "motion/motionsystemwidget.h"
#include "veltui/card.h"
#include "veltui/dot.h"
#include "veltui/kithelpers.h"
#include "veltui/pill.h"
#include "veltui/segmented.h"
#include "veltui/sliderrow.h"
#include "veltui/theme.h"
#include "veltui/toast.h"
#include "veltui/tokens.h"
#include "veltui/vmeter.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace quorvex {

namespace {

using Dof = MotionSystemController::Dof;

// Period of testRefreshTimer, whose ticks run updateTestButton. For a 5 s test each tick moves the
// progress by 0.1 / 5, or 2 %, while the countdown text changes once a second.
constexpr int kTestRefreshMs = 100;
constexpr double kFullScaleMm = 150.0; // the largest position a move can ask for
// Remaining seconds from which the countdown changes to whole minutes, rounded up: 119 shows as
// "119s", 120 gives (120 + 59) / 60 = 2 min, and 121 gives 180 / 60 = 3 min.
constexpr int kSecondsTextBelow = 120;

QLabel* mutedNote(const QString& text, QWidget* parent)
{
    QLabel* note = velt::label(text, "muted", parent);
    note->setWordWrap(true);
    return note;
}

} // namespace

// Stacks the controls of the three target kinds in one column and leaves it to onModeChanged which
// of them show. Both segmented selectors start without options, and showPlatform fills them, so
// this card and the actuators card must exist before showPlatform runs: it uses their widgets
// without a null check.
QWidget* MotionSystemWidget::buildTestCard()
{
    auto* card = new velt::Card(this, 1);
    QVBoxLayout* body = card->body();
    body->setSpacing(16);
    body->addLayout(
        velt::sectionHeader(tr("Motion test"), tr("Run one motion pattern to check the platform")));

    targetSelector = new velt::Segmented({}, card);
    targetSelector->setObjectName(QStringLiteral("targetSelector"));
    body->addWidget(targetSelector);
    // Covers the user's own picks. When rebuildTestTargets changes the selector it blocks this
    // signal and calls onModeChanged itself.
    connect(targetSelector, &velt::Segmented::currentIndexChanged, this, &MotionSystemWidget::onModeChanged);

    singleBox = new QWidget(card);
    singleBox->setObjectName(QStringLiteral("singleBox"));
    auto* single = new QVBoxLayout(singleBox);
    single->setContentsMargins(0, 0, 0, 0);
    single->setSpacing(12);
    travelRow = new velt::SliderRow(tr("Travel"), 5, 100, 30, singleBox);
    travelRow->setObjectName(QStringLiteral("travelRow"));
    travelRow->setFormatter([](int v) { return tr("%1 %").arg(v); });
    // The slider counts hundredths of a hertz, because it holds whole numbers: 10 to 300 stands
    // for 0.10 to 3.00 Hz, and the default 50 reads "0.50 Hz". onTestClicked passes the raw value
    // on as freqX100, so a change of scale here must be made there too.
    speedRow = new velt::SliderRow(tr("Speed"), 10, 300, 50, singleBox);
    speedRow->setObjectName(QStringLiteral("speedRow"));
    speedRow->setFormatter([](int v) { return tr("%1 Hz").arg(v / 100.0, 0, 'f', 2); });
    speedRow->setToolTip(tr("Oscillation frequency of the test pattern"));
    durationRow = new velt::SliderRow(tr("Duration"), 1, 30, 5, singleBox);
    durationRow->setObjectName(QStringLiteral("durationRow"));
    durationRow->setFormatter([](int v) { return tr("%1 s").arg(v); });
    single->addWidget(travelRow);
    single->addWidget(speedRow);
    single->addWidget(durationRow);
    body->addWidget(singleBox);

    fullBox = new QWidget(card);
    fullBox->setObjectName(QStringLiteral("fullBox"));
    auto* full = new QVBoxLayout(fullBox);
    full->setContentsMargins(0, 0, 0, 0);
    full->setSpacing(10);
    full->addWidget(
        mutedNote(tr("Overall mechanical test: cycles every actuator through gentle full sweeps, "
                     "punchy short-throws, all-together passes and the platform's mixed motions "
                     "(traction loss on 2DOF, pitch/roll on 3/5DOF) for the selected time. Release "
                     "aborts."),
            fullBox));
    totalTimeRow = new velt::SliderRow(tr("Total time"), 1, 30, 5, fullBox);
    totalTimeRow->setObjectName(QStringLiteral("totalTimeRow"));
    totalTimeRow->setFormatter([](int v) { return tr("%1 min").arg(v); });
    full->addWidget(totalTimeRow);
    // Hidden explicitly, so that showing the card does not bring the box up with it. The hidden
    // flags of fullBox and freeBox also hold state: rebuildTestTargets reads them to find out
    // which mode the user was in.
    fullBox->hide();
    body->addWidget(fullBox);

    freeBox = new QWidget(card);
    freeBox->setObjectName(QStringLiteral("freeBox"));
    auto* free = new QVBoxLayout(freeBox);
    free->setContentsMargins(0, 0, 0, 0);
    free->setSpacing(10);
    free->addWidget(mutedNote(
        tr("Direct actuator control — position in mm. Speed and smoothness follow the platform settings."),
        freeBox));
    auto* targetRow = new QHBoxLayout;
    targetRow->setSpacing(12);
    auto* targetLabel = new QLabel(tr("Test target"), freeBox);
    targetLabel->setFont(velt::font(14, 500));
    targetLabel->setMinimumWidth(110);
    targetRow->addWidget(targetLabel);
    actuatorSelector = new velt::Segmented({}, freeBox);
    actuatorSelector->setObjectName(QStringLiteral("actuatorSelector"));
    actuatorSelector->setMaximumHeight(44);
    targetRow->addWidget(actuatorSelector, 1);
    free->addLayout(targetRow);
    // Starts empty. ensureAxisRow appends one row per actuator as platforms need them.
    axisRowsLayout = new QVBoxLayout;
    axisRowsLayout->setSpacing(10);
    free->addLayout(axisRowsLayout);
    freeBox->hide();
    body->addWidget(freeBox);
    // Entry 0 is "All", so the index is one ahead of the zero-based actuator: "All" gives -1,
    // which startBoardTest receives for every actuator, and the entry "3" gives 2.
    connect(actuatorSelector, &velt::Segmented::currentIndexChanged, this,
        [this](int i) { selectedActuator = i - 1; });

    runButton = new MotionRunButton(tr("Run test"), card);
    runButton->setObjectName(QStringLiteral("runButton"));
    runButton->setProperty("primary", true);
    runButton->setCursor(Qt::PointingHandCursor);
    runButton->setMinimumHeight(48);
    runButton->setStyleSheet(QStringLiteral(
        "QPushButton { min-height: 46px; border-radius: 12px; font-size: 11pt; font-weight: 600; }"));
    body->addWidget(runButton);
    connect(runButton, &QPushButton::clicked, this, &MotionSystemWidget::onTestClicked);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    homeButton = createDotButton(tr("Auto home"), &homeDot, card);
    homeButton->setObjectName(QStringLiteral("homeButton"));
    homeButton->setToolTip(
        tr("Re-run the homing sequence (PH). The way out of FAIL after fixing the cause; safe "
           "any time the rig is idle."));
    calibrationButton = createDotButton(tr("Calibration"), &calibrationDot, card);
    calibrationButton->setObjectName(QStringLiteral("calibrationButton"));
    calibrationButton->setToolTip(tr("Toggle the controller's calibration mode"));
    releaseButton = new QPushButton(tr("Release"), card);
    releaseButton->setObjectName(QStringLiteral("releaseButton"));
    releaseButton->setProperty("danger", true);
    releaseButton->setCursor(Qt::PointingHandCursor);
    releaseButton->setMinimumHeight(40);
    releaseButton->setToolTip(tr("Soft E-stop (PR): servos go slack instantly, from any state. Motion stays "
                                 "disabled until Auto home."));
    buttons->addWidget(homeButton, 1);
    buttons->addWidget(calibrationButton, 1);
    buttons->addWidget(releaseButton, 1);
    body->addLayout(buttons);
    // The page does not own the controller. The QPointer turns null when the controller is
    // destroyed, hence the check in each of these handlers.
    connect(homeButton, &QPushButton::clicked, this, [this] {
        if (controller)
            controller->home();
    });
    connect(calibrationButton, &QPushButton::clicked, this, [this] {
        if (controller)
            controller->calibrate();
    });
    connect(releaseButton, &QPushButton::clicked, this, [this] {
        if (!controller)
            return;
        controller->release();
        velt::Toast::show(this, tr("Motors released"));
    });

    hintLabel = velt::label(QString(), "muted", card);
    hintLabel->setObjectName(QStringLiteral("hintLabel"));
    hintLabel->setAlignment(Qt::AlignCenter);
    hintLabel->setWordWrap(true);
    body->addWidget(hintLabel);

    // Only created here, not started. updateTestButton, which it calls, also stops it once the
    // controller reports no running test.
    testRefreshTimer = new QTimer(this);
    testRefreshTimer->setInterval(kTestRefreshMs);
    connect(testRefreshTimer, &QTimer::timeout, this, &MotionSystemWidget::updateTestButton);
    return card;
}

// Builds the frame for the meters; the columns themselves come from rebuildMeters, which
// showPlatform calls with the platform's actuator count.
QWidget* MotionSystemWidget::buildActuatorsCard()
{
    auto* card = new velt::Card(this, 1);
    QVBoxLayout* body = card->body();
    dofPill = new velt::Pill(card);
    dofPill->setObjectName(QStringLiteral("dofPill"));
    dofPill->setDot(false);
    dofPill->setHeight(26);
    dofPill->setTone(velt::Info);
    body->addLayout(velt::sectionHeader(tr("Actuators"), tr("Live position from the controller"), dofPill));
    metersBox = new QWidget(card);
    metersBox->setObjectName(QStringLiteral("metersBox"));
    metersBox->setMinimumHeight(240);
    // Must stay a QHBoxLayout: rebuildMeters fetches it with layout() and casts it to that type
    // without a check.
    auto* row = new QHBoxLayout(metersBox);
    row->setContentsMargins(0, 0, 0, 0);
    body->addWidget(metersBox, 1);
    return card;
}

// The returned button owns the dot, which is also handed out through `dot` so that the page can
// recolour it later. The dot must not be null, as it is written without a check.
QPushButton* MotionSystemWidget::createDotButton(const QString& text, velt::Dot** dot, QWidget* parent)
{
    // The leading spaces keep the text clear of the dot, which lies on top of the button at a
    // fixed place instead of in a layout.
    auto* button = new QPushButton(QStringLiteral("    ") + text, parent);
    button->setCursor(Qt::PointingHandCursor);
    button->setMinimumHeight(40);
    auto* light = new velt::Dot(button, 7);
    // Transparent means unlit: the dot exists from the start but shows nothing until it gets a
    // colour.
    light->setColor(Qt::transparent);
    light->move(16, 16);
    *dot = light;
    return button;
}

// The controller is asked first, and the page changes only after it agrees, so the two cannot end
// up on different platforms through a refusal. Without a controller the page switches on its own.
bool MotionSystemWidget::setPlatformDof(int dof, QString* refusal)
{
    if (controller && !controller->setPlatformDof(dof, refusal))
        return false;
    showPlatform(dof);
    return true;
}

// The order matters: rebuildTestTargets reads m_platformDof and looks up selectedDof in the new
// list, so both must be right before it runs. The rows, the actuator choice and the meters then
// follow the actuator count.
void MotionSystemWidget::showPlatform(int dof)
{
    m_platformDof = dof;
    dofPill->setText(tr("%1DOF").arg(dof));

    // These two conditions must match the ones in rebuildTestTargets. Otherwise selectedDof could
    // name a degree of freedom that has no entry in the selector. A platform of 5 meets both.
    const bool surgeYawFit = dof == 2 || dof >= 5;
    const bool pitchRollHeaveFit = dof >= 3;
    const bool fits =
        (selectedDof == MotionSystemController::Surge || selectedDof == MotionSystemController::Yaw)
        ? surgeYawFit
        : pitchRollHeaveFit;
    // Keeps the user's choice where the new platform has it. Roll survives a change from 5 to 3,
    // but on 2 it becomes Yaw, and Surge taken from 2 to 3 becomes Pitch.
    if (!fits)
        selectedDof = dof == 2 ? MotionSystemController::Yaw : MotionSystemController::Pitch;
    rebuildTestTargets();

    const int n = MotionSystemController::actuatorCount(dof);
    for (int i = 0; i < n; ++i)
        ensureAxisRow(i);
    // Rows are only hidden, never removed: their sliders keep the positions
    // the user set.
    for (auto it = axisRows.cbegin(); it != axisRows.cend(); ++it)
        it->row->setVisible(it.key() < n);

    QStringList options {tr("All")};
    for (int i = 1; i <= n; ++i)
        options << QString::number(i);
    actuatorSelector->setOptions(options);
    // The valid actuators are 0 to n - 1. One that the new platform lacks falls back to -1, "All",
    // rather than to some other single actuator.
    if (selectedActuator >= n)
        selectedActuator = -1;
    // The +1 steps over the "All" entry and undoes the -1 of the selector's handler.
    actuatorSelector->setCurrentIndex(selectedActuator + 1, false);

    rebuildMeters(n);
}

// Refills the target list for m_platformDof and puts the selection back by meaning, not by number.
// Platform 2 gets four entries, 3 gets five and 5 gets seven. "Free" and "Full system" must stay
// the last two, because the code below finds them by counting from the end.
void MotionSystemWidget::rebuildTestTargets()
{
    // Has to be worked out before the list is cleared, as it checks currentTarget against the old
    // entries. On the first call the list is empty and this is false.
    const bool targetValid = currentTarget >= 0 && currentTarget < testTargets.size();
    testTargets.clear();
    if (m_platformDof == 2 || m_platformDof >= 5) {
        testTargets.append({0, MotionSystemController::Surge,
            MotionSystemController::dofName(MotionSystemController::Surge)});
        testTargets.append({0, MotionSystemController::Yaw,
            m_platformDof == 2 ? tr("Traction loss")
                               : MotionSystemController::dofName(MotionSystemController::Yaw)});
    }
    if (m_platformDof >= 3) {
        for (Dof d :
            {MotionSystemController::Pitch, MotionSystemController::Roll, MotionSystemController::Heave})
            testTargets.append({0, d, MotionSystemController::dofName(d)});
    }
    // The 2 in these two entries is only a filler: value is read for kind 0 alone.
    testTargets.append({1, 2, tr("Free")});
    testTargets.append({2, 2, tr("Full system")});

    const int count = int(testTargets.size());
    // Index 0 remains if no entry matches selectedDof. Calls through showPlatform do find one,
    // since it corrects selectedDof first.
    int index = 0;
    for (int i = 0; i < count; ++i) {
        if (testTargets[i].kind == 0 && testTargets[i].value == selectedDof) {
            index = i;
            break;
        }
    }
    // An open free or full mode outlasts a change of platform and overrides the degree of freedom
    // found above. From platform 5 to 2, "Free" moves from index 5 to index 2.
    if (targetValid && !freeBox->isHidden())
        index = count - 2;
    if (!fullBox->isHidden())
        index = count - 1;

    QStringList labels;
    for (const TestTarget& t : testTargets)
        labels << t.label;
    {
        // Blocked so that filling the selector cannot reach onModeChanged with a passing index.
        QSignalBlocker block(targetSelector);
        targetSelector->setOptions(labels);
        targetSelector->setCurrentIndex(index, false);
    }
    // Called directly because the index can stay the same while its target changes: entry 0 is
    // Surge on platform 2 and Pitch on platform 3. The call also sets currentTarget for the new
    // list and refreshes the button and meters.
    onModeChanged(index);
}

// Makes the chosen entry the current target and shows its controls. An index outside the list,
// such as -1 for no selection, changes nothing.
void MotionSystemWidget::onModeChanged(int index)
{
    if (index < 0 || index >= testTargets.size())
        return;
    currentTarget = index;
    const TestTarget& target = testTargets[index];
    // Only a degree of freedom is remembered. The free and full modes leave the last one in place,
    // so that a later platform change still has a valid selectedDof to check.
    if (target.kind == 0)
        selectedDof = target.value;
    freeBox->setVisible(target.kind == 1);
    fullBox->setVisible(target.kind == 2);
    // Stays visible for a free actuator too, because its board test takes the same travel, speed
    // and duration.
    singleBox->setVisible(target.kind != 2);
    updateTestButton();
}

// Chooses the controller call by the kind of target. Travel goes out in percent, speed in
// hundredths of a hertz and duration in seconds.
void MotionSystemWidget::onTestClicked()
{
    if (!controller || currentTarget < 0 || currentTarget >= testTargets.size())
        return;
    const TestTarget target = testTargets[currentTarget];
    const int travel = travelRow->value();
    const int freqX100 = speedRow->value();
    const int seconds = durationRow->value();
    // A start is seen through the controller's testStarted, a refusal in the log.
    if (target.kind == 2) {
        // The full test uses only its own slider, in minutes; the three values read above do not
        // apply to it.
        controller->startFullTest(totalTimeRow->value());
    } else if (target.kind == 1) {
        controller->startBoardTest(selectedActuator, travel, freqX100, seconds);
    } else if ((m_platformDof == 2 && selectedDof == MotionSystemController::Surge)
        || (m_platformDof == 3 && selectedDof == MotionSystemController::Heave)) {
        // On these platforms every actuator moves together: the board runs it.
        controller->startBoardTest(-1, travel, freqX100, seconds);
    } else {
        // What remains for this call is Yaw on platform 2, Pitch and Roll on 3, and all five
        // degrees of freedom on 5.
        controller->startTest(Dof(selectedDof), travel, freqX100, seconds);
    }
    updateTestButton();
}

// Derives the whole card from the controller's present state on each call and keeps no state of
// its own, so it can be called at any time after the cards are built. The calls made on the
// controller after `connected` rely on isConnected() being false when there is no controller.
void MotionSystemWidget::updateTestButton()
{
    const bool connected = isConnected();
    const bool busy = controller && controller->testRunning();
    const bool ready = connected && controller->controllerState() == QLatin1String("ready");
    // Nothing moves before the board has confirmed the settings it holds.
    const bool canRun = ready && !busy && controller->settingsConfirmed();
    // Whoever started it, from the controller's own record of it.
    const MotionSystemController::RunningTest running =
        busy ? controller->runningTest() : MotionSystemController::RunningTest();

    // A plan under a second gets no countdown, which also keeps the division below away from zero.
    if (busy && running.plannedMs >= 1000) {
        const double elapsed = running.elapsedMs / 1000.0;
        const double planned = running.plannedMs / 1000.0;
        // Rounded up, so the text reaches 0 only when the planned time is over: 1.2 s into a 5 s
        // test, 3.8 becomes "4s" with the progress at 0.24. A test that overruns stays at 0 s and
        // a full bar.
        const int remaining = std::max(int(std::ceil(planned - elapsed)), 0);
        runButton->progress = std::clamp(elapsed / planned, 0.0, 1.0);
        runButton->update();
        runButton->setText(remaining < kSecondsTextBelow ? tr("Running · %1s").arg(remaining)
                                                         : tr("Running · %1 min").arg((remaining + 59) / 60));
    } else {
        // Also reached by a running test without a countdown, which is why the timer is stopped
        // only when nothing is running.
        runButton->progress = 0.0;
        runButton->update();
        runButton->setText(tr("Run test"));
        if (!busy)
            testRefreshTimer->stop();
    }

    // Off while a test runs, so this button cannot abort one; that is what Release is for.
    runButton->setEnabled(canRun);
    runButton->setCursor(canRun ? Qt::PointingHandCursor : Qt::ForbiddenCursor);
    // Commands wait for a board that answers.
    const bool answering = connected && controller->isAnswering();
    homeButton->setEnabled(answering && !busy);
    calibrationButton->setEnabled(answering && !busy);
    // Unlike the two buttons above, this one ignores `busy`, since it is the way to abort a
    // running test. It needs only a board that answers.
    releaseButton->setEnabled(answering);
    // A jog slider sends a move on every change, so it is held to the same conditions as a test.
    // Hidden rows are included.
    for (const AxisRow& row : std::as_const(axisRows))
        row.row->slider->setEnabled(canRun);

    bool warning = false;
    if (connected && busy) {
        hintLabel->setText(running.full
                ? tr("Running the full system test — Release aborts")
                : tr("Running %1 at %2% travel — Release aborts").arg(running.name).arg(running.travelPct));
    } else if (connected) {
        // Said as the controller card says it: waiting is only honest while
        // something answers.
        QString hint = tr("Stand clear of the platform before running a test");
        // Whatever this program remembers, the board's positions tell.
        warning = answering && controller->mayBeOffCentre();
        // The first match wins, so the order is the priority: a silent port, then a board not
        // answering yet, then an off-centre platform, then the settings. The last case is left for
        // a controller that is not in its ready state.
        if (controller->heartbeatMissed())
            hint = tr("No answer on this port — tests need the motion controller");
        else if (!answering)
            hint = tr("Waiting for the controller to answer");
        else if (warning)
            hint = tr("The platform may be off centre — Auto home brings it back");
        else if (ready && controller->settingsAskedOut())
            hint = tr("The controller did not confirm the settings — save them, Auto home, or connect again");
        else if (ready && !controller->settingsConfirmed())
            hint = tr("Waiting for the controller to confirm the settings");
        else if (!canRun)
            hint = tr("Waiting for the controller to be ready");
        hintLabel->setText(hint);
    } else {
        hintLabel->setText(tr("Connect the controller to run tests"));
    }
    const QString hintStyle =
        warning ? QStringLiteral("color: %1;").arg(velt::hex(velt::tokens::warningInk)) : QString();
    // Setting a style sheet makes Qt restyle the label even when the text is the same, and this
    // runs on every timer tick, so only a real change is passed on.
    if (hintLabel->styleSheet() != hintStyle)
        hintLabel->setStyleSheet(hintStyle);
    // Last step of every refresh, so the meters' colour follows the start and end of a test and
    // the loss of the connection.
    refreshMeters();
}

// Makes the row once and does nothing for an actuator that already has one, which keeps its slider
// value across platform changes. Rows are appended at the end, so callers must go through the
// actuators in rising order, as showPlatform does.
void MotionSystemWidget::ensureAxisRow(int actuator)
{
    if (axisRows.contains(actuator))
        return;
    // The key and the object names count from 0, the visible text from 1: actuator 0 is "Actuator
    // 1" with the name axisRow0. The slider starts at 75 mm, the middle of 5 to 145.
    auto* row = new velt::SliderRow(tr("Actuator %1").arg(actuator + 1), 5, 145, 75, freeBox);
    row->setObjectName(QStringLiteral("axisRow%1").arg(actuator));
    row->setFormatter([](int v) { return tr("%1 mm").arg(v); });
    auto* position = new QLabel(QStringLiteral("—"), row);
    position->setObjectName(QStringLiteral("axisPosition%1").arg(actuator));
    position->setFont(velt::monoFont(12, 400));
    position->setStyleSheet(QStringLiteral("color: %1;").arg(velt::hex(velt::tokens::ink3)));
    position->setFixedWidth(64);
    position->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    position->setToolTip(tr("Live position reported by the controller"));
    // Placed inside the row's own layout, so it is hidden and shown together with the row.
    row->layout()->addWidget(position);
    // Every change goes out; the controller drops moves it must not make.
    connect(row, &velt::SliderRow::valueChanged, this, [this, actuator](int mm) {
        if (controller)
            controller->moveAxis(actuator, mm);
    });
    axisRowsLayout->addWidget(row);
    axisRows.insert(actuator, {row, position});
}

// Takes a report of positions, which may cover only some actuators or name ones the page has no
// row or meter for; those are skipped. Meters only store the value here and are drawn through
// updateTestButton at the end.
void MotionSystemWidget::onAxisPositions(const QMap<int, int>& mmByAxis)
{
    const bool canMove = controller && controller->controllerState() == QLatin1String("ready")
        && !controller->testRunning() && controller->settingsConfirmed();
    for (auto it = mmByAxis.cbegin(); it != mmByAxis.cend(); ++it) {
        const auto row = axisRows.constFind(it.key());
        // Rows hidden by a smaller platform are still found here and kept up to date.
        if (row != axisRows.cend()) {
            row->position->setText(tr("%1 mm").arg(it.value()));
            row->row->slider->setEnabled(canMove);
        }
        // The keys come from the controller, while the list is only as long as the present
        // platform needs, so both ends are checked.
        if (it.key() >= 0 && it.key() < meters.size())
            meters[it.key()].lastMm = it.value();
    }
    updateTestButton(); // the positions may show the platform off centre
}

// Replaces all meter columns with `count` new ones, then fills them with the positions the
// controller already knows.
void MotionSystemWidget::rebuildMeters(int count)
{
    QLayout* row = metersBox->layout();
    // Nothing of a column is the sender of the event that led here: the
    // columns go at once.
    while (QLayoutItem* item = row->takeAt(0)) {
        // takeAt hands the item over to the caller, so the item and its widget both have to be
        // deleted here. The meter and labels are children of the column and go with it.
        delete item->widget();
        delete item;
    }
    // The entries point at widgets just deleted, so they must go before anything calls
    // refreshMeters.
    meters.clear();
    static_cast<QHBoxLayout*>(row)->setSpacing(12);
    for (int i = 0; i < count; ++i) {
        auto* column = new QWidget(metersBox);
        auto* stack = new QVBoxLayout(column);
        stack->setContentsMargins(0, 0, 0, 0);
        stack->setSpacing(6);
        auto* meter = new velt::VMeter(column);
        meter->setObjectName(QStringLiteral("meter%1").arg(i));
        meter->setMinimumWidth(28);
        meter->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        meter->setTrackColor(velt::tokens::bg);
        meter->setRadius(12);
        meter->setInset(4);
        meter->setAnimated(true);
        stack->addWidget(meter, 1);
        auto* name = new QLabel(QStringLiteral("A%1").arg(i + 1), column);
        name->setAlignment(Qt::AlignCenter);
        name->setFont(velt::font(12.5, 600));
        stack->addWidget(name);
        auto* value = new QLabel(QStringLiteral("—"), column);
        value->setObjectName(QStringLiteral("meterValue%1").arg(i));
        value->setAlignment(Qt::AlignCenter);
        value->setFont(velt::monoFont(11.5, 400));
        value->setStyleSheet(QStringLiteral("color: %1;").arg(velt::hex(velt::tokens::ink3)));
        stack->addWidget(value);
        row->addWidget(column);
        // Equal stretch gives the columns equal shares of the width, whatever their number.
        static_cast<QHBoxLayout*>(row)->setStretchFactor(column, 1);
        // -1 marks an actuator without a reported position; 0 would be a real one.
        meters.append({meter, value, -1});
    }
    // Without this the new meters would show a dash until the next report, even though the
    // positions are known.
    if (controller) {
        const QMap<int, int> known = controller->axisPositions();
        for (auto it = known.cbegin(); it != known.cend(); ++it) {
            if (it.key() >= 0 && it.key() < count)
                meters[it.key()].lastMm = it.value();
        }
    }
    refreshMeters();
}

// Draws the meters from the stored positions and the state of the connection. After a disconnect
// the last positions stay on view, and only the fill colour changes.
void MotionSystemWidget::refreshMeters()
{
    const bool connected = isConnected();
    const bool running = connected && controller->testRunning();
    const QColor fill = !connected ? velt::tokens::ink4
        : running                  ? velt::tokens::accent
                                   : velt::tokens::inverse;
    // The slider does not exist until it has been built, hence the check and the -1.0. The value
    // is read from the slider itself, so the marker follows it before the setting is saved; 75
    // puts it at 0.5.
    const double marker = parkRow ? parkRow->value() / kFullScaleMm : -1.0;
    for (const ActuatorMeter& m : std::as_const(meters)) {
        m.meter->setFillColor(fill);
        m.meter->setMarker(marker, velt::tokens::red);
        // Meters take a fraction of the full scale: 30 mm gives 0.2. Without a position the bar is
        // empty and the text is a dash, which tells it apart from a reported "0 mm".
        m.meter->setValue(m.lastMm >= 0 ? m.lastMm / kFullScaleMm : 0.0);
        m.label->setText(m.lastMm >= 0 ? tr("%1 mm").arg(m.lastMm) : QStringLiteral("—"));
    }
}

} // namespace quorvex

/*
 * Leads the user through nine pages that record six stick positions of an original radio and then
 * store a failsafe in the receiver. The step number is also the page index, and it decides what
 * Next does, which channel is measured and where a value is stored. Receiver lines feed the meter
 * while a timer asks it, tick by tick, whether the input was held steady; a finished capture moves
 * on by itself after a short delay. The last page sends the failsafe and waits for the config
 * manager's answer. Calibration mode is entered on leaving the wiring page and must be left again
 * on every way out.
 */
#include "dialogs/radiocalibrationdialog.h"

#include "controller/quorvexcontroller.h"
#include "controller/receiverconfigmanager.h"
#include "dialogs/dialogtiming.h"
#include "link/portchoice.h"
#include "veltui/dialogchrome.h"
#include "veltui/elidingcombobox.h"
#include "veltui/fittedstack.h"
#include "veltui/messagebox.h"
#include "veltui/theme.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace quorvex {

namespace {

// Index of the last page: introduction 0, wiring 1, captures 2 to 7, completion 8. It has to
// change together with the order of addWidget calls in setupUi.
constexpr int kCompleteStep = 8;
constexpr int kReceiverBaud = 115200;

const QString kHoldStyle = QStringLiteral("color: #D98A00;");
const QString kGoodStyle = QStringLiteral("color: #12A66A;");
const QString kFailStyle = QStringLiteral("color: #E5262B;");
const QString kCardErrorStyle =
    QStringLiteral("color: #E5262B; font-size: 9pt; background: transparent; border: none;");
const QString kCardGoodStyle =
    QStringLiteral("color: #12A66A; font-size: 9pt; background: transparent; border: none;");
const QString kCardHintStyle =
    QStringLiteral("color: #5B6675; font-size: 9pt; background: transparent; border: none;");

} // namespace

// The timer is created in the initialiser list, but its tick is connected only after setupUi has
// built the pages it writes to. A null controller is allowed: the wizard then shows no ports and
// keeps Next disabled.
RadioCalibrationDialog::RadioCalibrationDialog(QuorvexController* controller, QWidget* parent)
    : QDialog(parent), controller(controller), countdownTimer(new QTimer(this))
{
    setWindowTitle(tr("Radio Calibration Wizard"));
    setMinimumSize(480, 360);
    setModal(true);
    setupUi();
    connect(countdownTimer, &QTimer::timeout, this, &RadioCalibrationDialog::onCountdownTick);
    if (controller) {
        connect(controller, &QuorvexController::receiverDataReceived, this,
            &RadioCalibrationDialog::onReceiverData);
        connect(controller, &QuorvexController::receiverConnectedChanged, this,
            &RadioCalibrationDialog::onReceiverConnectionChanged);
        // The manager's three answers are connected for the whole life of the wizard, so they can
        // also arrive when it has sent nothing. The slots therefore act only while the failsafe is
        // Pending.
        if (ReceiverConfigManager* manager = controller->receiverConfigManager()) {
            connect(manager, &ReceiverConfigManager::failsafeConfirmed, this,
                &RadioCalibrationDialog::onFailsafeConfirmed);
            connect(manager, &ReceiverConfigManager::failsafeUnconfirmed, this,
                &RadioCalibrationDialog::onFailsafeUnconfirmed);
            connect(manager, &ReceiverConfigManager::failsafeFailed, this,
                &RadioCalibrationDialog::onFailsafeFailed);
        }
    }
    velt::applyDialogChrome(this, QString());
}

// The exit line goes out before the port is closed, because it travels over that port. This is
// also the last retry for an accepted wizard whose earlier exit line did not go out whole. A
// connection that was already open before the wizard is left open.
RadioCalibrationDialog::~RadioCalibrationDialog()
{
    // Never leave the receiver in its calibration mode, however the wizard ends.
    exitCalibrationMode();
    if (openedReceiverPort && controller && controller->isReceiverConnected())
        controller->disconnectReceiver();
}

// Builds the receiver card, the page stack and the navigation row from top to bottom. The card
// lies outside the stack, so the user can reconnect the receiver from any page.
void RadioCalibrationDialog::setupUi()
{
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(16);
    layout->setContentsMargins(16, 16, 16, 16);

    stepCaption = new QLabel(this);
    stepCaption->setObjectName(QStringLiteral("stepCaption"));
    stepCaption->setAlignment(Qt::AlignCenter);
    stepCaption->setStyleSheet(QStringLiteral("color: #8A94A3; font-size: 12px;"));
    layout->addWidget(stepCaption);

    receiverCard = new QFrame(this);
    receiverCard->setObjectName(QStringLiteral("receiverConnectCard"));
    receiverCard->setStyleSheet(QStringLiteral("QFrame#receiverConnectCard { background: #FFFFFF; border: "
                                               "1px solid #E6EAF0; border-radius: 8px; }"));
    auto* card = new QVBoxLayout(receiverCard);
    card->setContentsMargins(16, 12, 16, 12);
    card->setSpacing(8);
    auto* cardTitle = new QLabel(tr("CONNECT ZEL RECEIVER"), receiverCard);
    cardTitle->setStyleSheet(
        QStringLiteral("color: #0F1720; font-size: 9pt; font-weight: bold; letter-spacing: "
                       "1px; background: transparent; border: none;"));
    card->addWidget(cardTitle);
    auto* portRow = new QHBoxLayout;
    portRow->setSpacing(8);
    portCombo = new velt::ElidingComboBox(receiverCard);
    portCombo->setObjectName(QStringLiteral("receiverPortCombo"));
    portCombo->setStyleSheet(
        QStringLiteral("QComboBox { background: #F3F5F8; color: #0F1720; border: 1px solid "
                       "#E6EAF0; border-radius: 4px; padding: 6px 10px; }QComboBox:hover { "
                       "border-color: #E6EAF0; }QComboBox:focus { border-color: #4CC2FF; }"));
    portRow->addWidget(portCombo, 1);
    refreshButton = new QPushButton(tr("Refresh"), receiverCard);
    refreshButton->setObjectName(QStringLiteral("receiverRefreshBtn"));
    refreshButton->setStyleSheet(QStringLiteral(
        "QPushButton { background: #F7F9FB; color: #0F1720; border: 1px solid #E6EAF0; border-radius: 4px; "
        "padding: 6px 12px; font-weight: bold; }QPushButton:hover { background: #F7F9FB; }"
        "QPushButton:focus { border-color: #4CC2FF; }"));
    portRow->addWidget(refreshButton);
    connectButton = new QPushButton(tr("Connect"), receiverCard);
    connectButton->setObjectName(QStringLiteral("receiverConnectBtn"));
    velt::setPropertyAndRepolish(connectButton, "danger", false);
    velt::setPropertyAndRepolish(connectButton, "primary", true);
    portRow->addWidget(connectButton);
    card->addLayout(portRow);
    receiverStatus = new QLabel(receiverCard);
    receiverStatus->setObjectName(QStringLiteral("receiverStatusLabel"));
    receiverStatus->setWordWrap(true);
    card->addWidget(receiverStatus);
    layout->addWidget(receiverCard);
    connect(refreshButton, &QPushButton::clicked, this, &RadioCalibrationDialog::onReceiverRefreshPorts);
    connect(connectButton, &QPushButton::clicked, this, &RadioCalibrationDialog::onReceiverConnectClicked);

    // The order of the pages is the wizard's logic: step indexes this stack, and captureDone
    // stores the value of page n in recorded[n - 2]. Moving a capture page would put its value in
    // the wrong slot.
    pages = new velt::FittedStack(this);
    pages->setObjectName(QStringLiteral("pageStack"));
    pages->addWidget(createIntroPage());
    pages->addWidget(createWiringPage());
    pages->addWidget(createCapturePage(tr("Throttle Calibration - Step 1/3"),
        tr("Press and hold FULL THROTTLE (max gas).\n\nKeep it steady for 5 seconds.")));
    pages->addWidget(createCapturePage(tr("Throttle Calibration - Step 2/3"),
        tr("Release the throttle completely.\n\nLeave it at NEUTRAL position for 5 seconds.")));
    pages->addWidget(createCapturePage(tr("Throttle Calibration - Step 3/3"),
        tr("Press and hold FULL REVERSE (max brake).\n\nKeep it steady for 5 seconds.")));
    pages->addWidget(createCapturePage(tr("Steering Calibration - Step 1/3"),
        tr("Turn the steering wheel FULL LEFT.\n\nKeep it steady for 5 seconds.")));
    pages->addWidget(createCapturePage(tr("Steering Calibration - Step 2/3"),
        tr("Release the steering wheel to CENTER position.\n\nKeep it steady for 5 seconds.")));
    pages->addWidget(createCapturePage(tr("Steering Calibration - Step 3/3"),
        tr("Turn the steering wheel FULL RIGHT.\n\nKeep it steady for 5 seconds.")));
    pages->addWidget(createCompletePage());
    layout->addWidget(pages, 1);

    auto* navigation = new QHBoxLayout;
    navigation->setSpacing(12);
    backButton = new QPushButton(tr("Back"), this);
    backButton->setObjectName(QStringLiteral("backBtn"));
    navigation->addWidget(backButton);
    navigation->addStretch(1);
    nextButton = new QPushButton(tr("Next"), this);
    nextButton->setObjectName(QStringLiteral("nextBtn"));
    velt::setPropertyAndRepolish(nextButton, "primary", true);
    navigation->addWidget(nextButton);
    layout->addLayout(navigation);
    connect(backButton, &QPushButton::clicked, this, &RadioCalibrationDialog::onPrevStep);
    connect(nextButton, &QPushButton::clicked, this, &RadioCalibrationDialog::onNextStep);

    // These come last because they reach into nearly everything above: the port list updates the
    // card, and the card updates the caption and both navigation buttons, which must exist by
    // then.
    onReceiverRefreshPorts();
    updateReceiverCard();
    updateNavigation();
}

// Builds a page of title and centred text. When summary is not null, it also adds an empty label
// and hands it back through the pointer, for text that is known only later. The object names
// repeat from page to page, so onPage looks them up inside the current page only.
QWidget* RadioCalibrationDialog::createTextPage(
    const QString& title, const QString& instruction, QLabel** summary)
{
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    column->setSpacing(16);
    auto* titleLabel = new QLabel(title, page);
    titleLabel->setObjectName(QStringLiteral("titleLabel"));
    titleLabel->setAlignment(Qt::AlignCenter);
    column->addWidget(titleLabel);
    auto* instructionLabel = new QLabel(instruction, page);
    instructionLabel->setObjectName(QStringLiteral("instructionLabel"));
    instructionLabel->setWordWrap(true);
    instructionLabel->setAlignment(Qt::AlignCenter);
    column->addWidget(instructionLabel);
    if (summary) {
        *summary = new QLabel(page);
        (*summary)->setObjectName(QStringLiteral("summaryLabel"));
        (*summary)->setAlignment(Qt::AlignCenter);
        (*summary)->setStyleSheet(
            QStringLiteral("color: #12A66A; font-family: 'Geist Mono'; font-size: 12px;"));
        column->addWidget(*summary);
    }
    column->addStretch(1);
    return page;
}

// The promise in its last sentence is kept by updateNavigation, which enables Next here only while
// the receiver is connected.
QWidget* RadioCalibrationDialog::createIntroPage()
{
    return createTextPage(tr("Radio Calibration"),
        tr("This wizard will help you calibrate the ZEL Receiver with your radio.\n\nBefore continuing, make "
           "sure:\n\n1. Plug the ZEL Receiver into your computer and connect it using the card above\n2. "
           "Your "
           "original radio transmitter is turned ON and bound to your original receiver\n3. You have servo "
           "wires ready to bridge your original receiver to the ZEL Receiver\n\nNext unlocks once the ZEL "
           "Receiver is "
           "connected."),
        nullptr);
}

// Pressing Next on this page is what sends ENTER_CALIB, so the rewiring described here is done
// before the receiver enters its calibration mode.
QWidget* RadioCalibrationDialog::createWiringPage()
{
    return createTextPage(tr("Connect Calibration Wires"),
        tr("Set up the calibration wiring:\n\n1. Disconnect the steering servo and ESC from the ZEL "
           "Receiver's CH1 "
           "and CH2 pins.\n\n2. Using a servo wire, connect your original receiver's CH1 (steering) output "
           "to "
           "the ZEL Receiver's CH1 pin.\n\n3. Using a servo wire, connect your original receiver's CH2 "
           "(throttle) output to the ZEL Receiver's CH2 pin.\n\n4. Turn ON your original radio "
           "transmitter.\n\nWhen you're done, press 'Next' to start calibration (the ZEL Receiver must stay "
           "connected)."),
        nullptr);
}

// Shared by createCompletePage and showFailsafe, which has to put this text back after the pending
// or failed text replaced it.
QString RadioCalibrationDialog::completeText()
{
    // Nothing is stored here: the Drive Settings save the values when applied.
    return tr(
        "Congratulations!\n\nThe ZEL Transmitter and ZEL Receiver are now successfully calibrated with "
        "your "
        "radio.\n\nThe calibration values go to the Drive Settings; they are saved to your profile when "
        "you "
        "apply them there.\n\nYou can now disconnect the calibration wires and reconnect your original "
        "receiver wiring.\n\nPress 'Finish' to close this wizard.");
}

QWidget* RadioCalibrationDialog::createCompletePage()
{
    // Shows what the failsafe came to once the last position is recorded.
    return createTextPage(tr("Calibration Complete!"), completeText(), &summaryLabel);
}

// Builds one of the six capture pages, which differ only in their title and instruction. The
// labels are not kept as members: startCapture, onReceiverData, onCountdownTick and captureDone
// find them by object name, so a renamed label would no longer be found.
QWidget* RadioCalibrationDialog::createCapturePage(const QString& title, const QString& instruction)
{
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    column->setSpacing(16);
    // Adds a centred label under a given object name and returns it for further settings.
    auto centred = [page, column](const QString& text, const char* name) {
        auto* label = new QLabel(text, page);
        label->setObjectName(QString::fromLatin1(name));
        label->setAlignment(Qt::AlignCenter);
        column->addWidget(label);
        return label;
    };
    centred(title, "titleLabel");
    centred(instruction, "instructionLabel")->setWordWrap(true);
    column->addStretch(1);
    centred(QStringLiteral("---"), "valueLabel");
    QLabel* status = centred(tr("Waiting for input..."), "statusLabel");
    status->setStyleSheet(QStringLiteral("color: #5B6675;"));
    status->setWordWrap(true); // room for the no-readings advice
    centred(QString(), "countdownLabel");
    auto* progress = new QProgressBar(page);
    // One unit per tick of a capture, so the bar is full when the meter's countdown reaches 0.
    progress->setRange(0, RadioCalibrationMeter::kCaptureTicks);
    progress->setValue(0);
    progress->setTextVisible(false);
    column->addWidget(progress);
    column->addStretch(1);
    return page;
}

// Finds a named widget on the page now shown, or returns null if that page has none. Searching the
// whole stack instead would return the first page's label, as the names repeat. Being a template,
// it is defined here ahead of its uses.
template<typename T>
T* RadioCalibrationDialog::onPage(const char* name) const
{
    QWidget* page = pages->currentWidget();
    return page ? page->findChild<T*>(QString::fromLatin1(name)) : nullptr;
}

// Derives both buttons and the caption from step, the capture flags, the failsafe state and the
// connection. It changes none of them, so it can be called after any change of state.
void RadioCalibrationDialog::updateNavigation()
{
    const bool connected = controller && controller->isReceiverConnected();
    // Back works on steps 1 to 7 only: the introduction has nothing before it, and on the last
    // page the failsafe is already on its way. It is also locked during a capture and during the
    // delay after one, so the step cannot change beneath them.
    backButton->setEnabled(step >= 1 && step <= 7 && !capturing && !advancePending);
    // Tested before the general last-page case, which would otherwise show a Finish button after a
    // failure. Retry needs a connection, while Finish depends only on how the failsafe ended.
    if (step == kCompleteStep && failsafe == Failsafe::Failed) {
        nextButton->setText(tr("Retry"));
        nextButton->setEnabled(connected);
    } else if (step == kCompleteStep) {
        nextButton->setText(tr("Finish"));
        nextButton->setEnabled(failsafeCompletes());
    } else if (isCaptureStep()) {
        nextButton->setText(capturing ? tr("Calibrating...") : captureFailed ? tr("Retry") : tr("Start"));
        nextButton->setEnabled(!capturing && !advancePending && connected);
    } else {
        nextButton->setText(tr("Next"));
        nextButton->setEnabled(connected);
    }
    // The hint appears only when the button is disabled and the receiver is missing. A button
    // disabled for another reason, such as a running capture on a connected receiver, gets no
    // hint.
    nextButton->setToolTip(
        nextButton->isEnabled() || connected ? QString() : tr("Connect the ZEL Receiver first"));

    // The tests build on each other: by the time step <= 4 is reached, 0 and 1 are gone, so it
    // means the throttle pages 2 to 4. Step 5 then reads "Step 5 of 8 - Steering Calibration".
    if (step == 0)
        stepCaption->setText(tr("Introduction"));
    else if (step == 1)
        stepCaption->setText(tr("Step 1 of 8 - Setup"));
    else if (step <= 4)
        stepCaption->setText(tr("Step %1 of 8 - Throttle Calibration").arg(step));
    else if (step <= 7)
        stepCaption->setText(tr("Step %1 of 8 - Steering Calibration").arg(step));
    else if (failsafeCompletes())
        stepCaption->setText(tr("Complete!"));
    else
        stepCaption->setText(tr("Step 8 of 8 - Failsafe"));
}

// Every change of page goes through here. It drops a running capture and a failed one, so the new
// page starts with its Start button. Values already recorded are kept until their page is captured
// again.
void RadioCalibrationDialog::goToStep(int next)
{
    countdownTimer->stop();
    capturing = false;
    captureFailed = false;
    meter.stopCapture();
    updateNavigation();
    step = next;
    // Must follow step at once, because onPage reads the visible page while other code goes by the
    // step number.
    pages->setCurrentIndex(step);
    updateNavigation();
}

// Reaching the last page this way starts the failsafe, once the page is current and its labels can
// be found.
void RadioCalibrationDialog::advance()
{
    goToStep(step + 1);
    if (step == kCompleteStep)
        finishCalibration();
}

void RadioCalibrationDialog::onPrevStep()
{
    if (step > 0 && !capturing && !advancePending)
        goToStep(step - 1);
}

// The one handler behind Next, Start, Retry and Finish; what it does follows the same state that
// updateNavigation used for the button's text.
void RadioCalibrationDialog::onNextStep()
{
    if (step == kCompleteStep) {
        // Only a failsafe that reached the receiver completes the calibration.
        if (failsafeCompletes())
            accept();
        else if (failsafe == Failsafe::Failed)
            sendFailsafe();
        // While the failsafe is still pending neither case above applies, and the press does
        // nothing.
        return;
    }
    // A capture page never moves on by a press: Start or Retry begins a capture, and the delay
    // armed in captureDone does the advancing.
    if (isCaptureStep()) {
        if (capturing || advancePending)
            return;
        if (captureFailed)
            onRetry();
        else
            startCapture();
        return;
    }
    // Sent on leaving the wiring page, before the first capture page appears. Coming back here and
    // pressing Next again sends nothing more while the mode is still marked active.
    if (step == 1)
        enterCalibrationMode();
    advance();
}

void RadioCalibrationDialog::onRetry()
{
    startCapture();
}

// Begins a capture on the current page, whether it is the first try or a retry. Clearing
// captureFailed takes the page out of its Retry state, and the timer is started last, when the
// meter and labels are ready.
void RadioCalibrationDialog::startCapture()
{
    capturing = true;
    captureFailed = false;
    // Comes before the label below is filled, since that shows the countdown of the capture just
    // begun.
    meter.startCapture(stepChannel());
    if (auto* status = onPage<QLabel>("statusLabel")) {
        status->setText(tr("Hold steady..."));
        status->setStyleSheet(kHoldStyle);
    }
    if (auto* countdown = onPage<QLabel>("countdownLabel"))
        countdown->setText(QString::number(meter.countdown()));
    // The bar has no object name and is found by its type, which works as long as a capture page
    // holds only one.
    if (auto* progress = pages->currentWidget()->findChild<QProgressBar*>())
        progress->setValue(0);
    // Sets the buttons as updateNavigation would with capturing true, so a connection change
    // during the capture leaves them the same.
    nextButton->setEnabled(false);
    nextButton->setText(tr("Calibrating..."));
    backButton->setEnabled(false);
    countdownTimer->start(DialogTiming::current().calibrationTickMs);
}

void RadioCalibrationDialog::parseReceiverLine(const QString& line)
{
    meter.takeLine(line);
}

// Each line goes to the meter on every page, not only during a capture. Only the display below is
// limited to the capture pages, which have a value label.
void RadioCalibrationDialog::onReceiverData(QString line)
{
    parseReceiverLine(line);
    if (!isCaptureStep())
        return;
    const RadioCalibrationMeter::Reading r = meter.reading(stepChannel());
    if (auto* value = onPage<QLabel>("valueLabel"))
        value->setText(tr("%1 us (CRSF: %2)").arg(r.us).arg(r.crsf));
}

// One step of the running capture. The meter judges the input: Restarted begins the hold again,
// Counting goes on, and any other result ends the capture in captureDone.
void RadioCalibrationDialog::onCountdownTick()
{
    if (!capturing)
        return;
    auto* status = onPage<QLabel>("statusLabel");
    auto* countdown = onPage<QLabel>("countdownLabel");
    auto* progress = pages->currentWidget()->findChild<QProgressBar*>();
    const RadioCalibrationMeter::Tick result = meter.tick();
    // The input moved, so the bar goes back to 0 and the countdown shows the meter's new value.
    // The timer keeps running, and the user only has to hold still again.
    if (result == RadioCalibrationMeter::Tick::Restarted) {
        status->setText(tr("Hold steady! Input moving too much..."));
        status->setStyleSheet(kHoldStyle);
        countdown->setText(QString::number(meter.countdown()));
        progress->setValue(0);
        return;
    }
    // Also set on the last tick, but captureDone replaces the text within the same call, so the
    // user does not see it before a failure message.
    status->setText(tr("Good! Keep holding..."));
    status->setStyleSheet(kGoodStyle);
    countdown->setText(QString::number(meter.countdown()));
    // Turns the remaining ticks into progress: with one tick counted off, the bar stands at 1.
    progress->setValue(RadioCalibrationMeter::kCaptureTicks - meter.countdown());
    if (result != RadioCalibrationMeter::Tick::Counting)
        captureDone(result);
}

// Ends a capture. Without readings the page stays and offers Retry; otherwise the value is stored
// and the next page is scheduled.
void RadioCalibrationDialog::captureDone(RadioCalibrationMeter::Tick result)
{
    countdownTimer->stop();
    capturing = false;
    auto* status = onPage<QLabel>("statusLabel");
    auto* countdown = onPage<QLabel>("countdownLabel");

    if (result == RadioCalibrationMeter::Tick::NoReadings) {
        // A stale or zero value must not become an end point or a failsafe.
        captureFailed = true;
        status->setText(
            tr("No readings from CH%1 came in, so nothing was recorded. Check the wiring and that "
               "your radio is on, then press Retry.")
                .arg(stepChannel()));
        status->setStyleSheet(kFailStyle);
        countdown->clear();
        if (auto* progress = pages->currentWidget()->findChild<QProgressBar*>())
            progress->setValue(0);
        // Unlocks the buttons that startCapture locked, with Retry as the text because
        // captureFailed is set.
        updateNavigation();
        return;
    }

    const int value = meter.recordedValue();
    // Steps 2 to 7 fill slots 0 to 5: throttle maximum, neutral and reverse, then steering left,
    // centre and right. Step 6, the steering centre, lands in recorded[4]. A repeated capture
    // overwrites its slot.
    recorded[step - 2] = value;
    // Notes how many console lines the manager had heard at this capture. Each capture replaces
    // the mark, and sendFailsafe passes the latest one to writeFailsafe.
    if (ReceiverConfigManager* manager = controller ? controller->receiverConfigManager() : nullptr)
        linesAtLastCapture = manager->consoleLinesHeard();
    status->setText(tr("Success! Value recorded: CRSF %1").arg(value));
    status->setStyleSheet(kGoodStyle);
    countdown->setText(tr("OK"));
    // Keeps Back and Next locked until the delay ends, even if a connection change calls
    // updateNavigation in between. Otherwise a press could start a new capture just before the
    // page turns.
    advancePending = true;
    const int armedStep = step;
    // Using the dialog as context drops the call if the dialog is destroyed first. The step is
    // compared as well, so a delay armed on one page cannot advance another.
    QTimer::singleShot(DialogTiming::current().calibrationAdvanceMs, this, [this, armedStep] {
        advancePending = false;
        if (step == armedStep && step != kCompleteStep)
            advance();
        else
            updateNavigation();
    });
}

// Runs once the last page is current. The six values are shown in the order in which the pages
// recorded them, and then the failsafe is sent.
void RadioCalibrationDialog::finishCalibration()
{
    summaryLabel->setText(
        tr("Throttle: Max=%1 | Neutral=%2 | Reverse=%3\nSteering: Left=%4 | Center=%5 | Right=%6")
            .arg(recorded[0])
            .arg(recorded[1])
            .arg(recorded[2])
            .arg(recorded[3])
            .arg(recorded[4])
            .arg(recorded[5]));
    sendFailsafe();
}

// Sends the failsafe for the first time or again after a failure. The receiver gets the lines in
// the order enter, failsafe, exit; the first time, the mode is normally still active from the
// wiring step and no second ENTER_CALIB goes out.
void RadioCalibrationDialog::sendFailsafe()
{
    // Must be set before the write: a failure can be reported from inside writeFailsafe, and
    // onFailsafeFailed ignores anything that arrives in another state.
    failsafe = Failsafe::Pending;
    showFailsafe(QString());
    ReceiverConfigManager* manager = controller ? controller->receiverConfigManager() : nullptr;
    // Goes through the normal failure slot, so the user gets the same page and Retry button as
    // after a failed write.
    if (!manager) {
        onFailsafeFailed(tr("The ZEL Receiver is not connected."));
        return;
    }
    // Sent again, the failsafe goes in the calibration mode as the first time.
    if (controller->isReceiverConnected())
        enterCalibrationMode();
    // Steering centre and throttle neutral. A write that fails reports at once.
    manager->writeFailsafe(
        recorded[4], recorded[1], DialogTiming::current().failsafeConfirmMs, linesAtLastCapture);
    // The mode ends here and does not wait for the confirmation, which may come later or not at
    // all. A retry therefore has to enter it again.
    exitCalibrationMode();
}

// Only the first answer to a send counts. A confirmation that comes after the attempt was given up
// as failed is ignored until Retry makes the state Pending again.
void RadioCalibrationDialog::onFailsafeConfirmed()
{
    if (failsafe != Failsafe::Pending)
        return;
    failsafe = Failsafe::Confirmed;
    showFailsafe(QString());
}

void RadioCalibrationDialog::onFailsafeUnconfirmed()
{
    if (failsafe != Failsafe::Pending)
        return;
    failsafe = Failsafe::Unconfirmed;
    showFailsafe(QString());
}

// The reason becomes the first paragraph on the failure page, so it has to be text fit for the
// user.
void RadioCalibrationDialog::onFailsafeFailed(const QString& reason)
{
    if (failsafe != Failsafe::Pending)
        return;
    failsafe = Failsafe::Failed;
    showFailsafe(reason);
}

// Rewrites the last page to match the failsafe state. The problem text is used only for Failed;
// the other states ignore it.
void RadioCalibrationDialog::showFailsafe(const QString& problem)
{
    auto* title = onPage<QLabel>("titleLabel");
    auto* instruction = onPage<QLabel>("instructionLabel");
    // Other pages have labels with the same names, so without the step check their titles would be
    // overwritten.
    if (step != kCompleteStep || !title || !instruction)
        return;
    switch (failsafe) {
    case Failsafe::Unsent:
    case Failsafe::Pending:
        title->setText(tr("Saving the Failsafe..."));
        instruction->setText(
            tr("All six positions are recorded.\n\nThe ZEL Receiver is being given its failsafe (steering "
               "centre and throttle neutral: what the car does when the radio link drops) and asked to "
               "confirm it..."));
        break;
    case Failsafe::Confirmed:
        title->setText(tr("Calibration Complete!"));
        instruction->setText(completeText());
        break;
    case Failsafe::Unconfirmed:
        // Sent to a receiver that was listening: most likely taken, but only
        // the car can tell.
        title->setText(tr("Failsafe Sent, Not Confirmed"));
        instruction->setText(
            tr("All six positions are recorded and the failsafe (steering centre and throttle neutral: what "
               "the car does when the radio link drops) was sent to the ZEL Receiver, but the receiver did "
               "not confirm it.\n\nYou can now disconnect the calibration wires and reconnect your original "
               "receiver wiring. Check the failsafe before you drive: with the car's wheels off the ground, "
               "start the transmission, then turn the radio off (stop the transmission). The car must stop "
               "and its steering centre. If it does not, run this calibration again.\n\nThe calibration "
               "values go to the Drive Settings; they are saved to your profile when you apply them "
               "there.\n\nPress 'Finish' to close this wizard."));
        break;
    case Failsafe::Failed:
        title->setText(tr("Failsafe Not Confirmed"));
        instruction->setText(
            tr("%1\n\nThe ZEL Receiver keeps its old failsafe (what the car does when the radio link "
               "drops), so the calibration is not complete and nothing is applied.\n\nMake sure the ZEL "
               "Receiver is connected (card above), then press Retry to send the failsafe again.")
                .arg(problem));
        break;
    }
    // The state also decides between Finish and Retry and sets the caption, so the navigation is
    // refreshed along with the text.
    updateNavigation();
    // The page stays; its text grew.
    velt::refitDialog(this);
}

// Does nothing while the mode is already marked active, so callers need not check. The flag is set
// whatever the write returned, which means an exit line follows even if it is uncertain that this
// one arrived.
void RadioCalibrationDialog::enterCalibrationMode()
{
    if (calibrationModeActive || !controller)
        return;
    controller->receiverWrite(QByteArrayLiteral("ENTER_CALIB\n"));
    calibrationModeActive = true;
}

// Can be called any number of times: it writes only when the mode is active or an earlier exit
// line is still owed. The destructor relies on this after a cancel or a finished calibration.
void RadioCalibrationDialog::exitCalibrationMode()
{
    if (!calibrationModeActive && !calibrationExitOwed)
        return;
    calibrationModeActive = false;
    const QByteArray line = QByteArrayLiteral("EXIT_CALIB\n");
    // The exit is settled only if the whole line of 11 bytes was written. A shorter or failed
    // write, or a missing controller, leaves it owed, and the next call tries again.
    calibrationExitOwed = !controller || controller->receiverWrite(line) != line.size();
}

// Used when the user leaves early. If the exit line cannot be delivered, the user is told how to
// get the receiver out of its calibration mode.
void RadioCalibrationDialog::exitCalibrationModeOnCancel()
{
    exitCalibrationMode();
    if (!calibrationExitOwed)
        return;
    // Cleared before the box opens, since closing the window passes through both closeEvent and
    // reject. The second pass finds nothing owed and shows no second warning.
    calibrationExitOwed = false; // said once
    velt::MessageBox::warning(this, tr("Receiver May Still Be Calibrating"),
        tr("The ZEL Receiver could not be reached, so it may still be in its calibration mode.\n\nBefore "
           "you drive, connect it over USB and run the Radio Calibration again: finishing it, or cancelling "
           "it once past the wiring step, takes the receiver out of its calibration mode."));
}

// The base class calls reject() for a visible dialog, so the exit runs twice on this path; the
// flags make the second run do nothing.
void RadioCalibrationDialog::closeEvent(QCloseEvent* event)
{
    exitCalibrationModeOnCancel();
    QDialog::closeEvent(event);
}

// Escape comes here directly, without a close event, so the mode has to be left here too.
void RadioCalibrationDialog::reject()
{
    exitCalibrationModeOnCancel();
    QDialog::reject();
}

// Receiver card --------------------------------------------------------------

void RadioCalibrationDialog::onReceiverRefreshPorts()
{
    // Read before clear() discards it, so that a refresh can offer the user's earlier choice to
    // preselectedPort.
    const QString remembered = portCombo->currentData().toString();
    portCombo->clear();
    const QList<SerialPortEntry> ports =
        controller ? controller->availableSerialPorts() : QList<SerialPortEntry>();
    if (ports.isEmpty()) {
        // The entry carries empty data, which onReceiverConnectClicked takes as no port chosen.
        portCombo->addItem(tr("No serial ports detected"), QString());
        portCombo->setEnabled(false);
    } else {
        portCombo->setEnabled(true);
        // This placeholder takes index 0 and moves the ports up by one, which is why 1 is added to
        // the preselected index below: the first port in the list is entry 1.
        portCombo->addItem(tr("Choose the receiver's port"), QString());
        for (const SerialPortEntry& port : ports)
            portCombo->addItem(portChoiceText(port), port.portName);
        // Only a USB port is picked for the user (the receiver is one), and
        // never the transmitter's (ports are listed only with a controller).
        portCombo->setCurrentIndex(
            preselectedPort(ports, remembered, QString(), QString(), controller->transmitterPorts()) + 1);
    }
    // Sets the box's enabled state again and, while connected, selects the port in use in the new
    // list.
    updateReceiverCard();
}

// One button for both directions, going by the actual connection and not by the button's text.
void RadioCalibrationDialog::onReceiverConnectClicked()
{
    if (!controller)
        return;
    // Disconnects the receiver whoever connected it, since the user asked for it. The wizard then
    // has no port left to close at its end.
    if (controller->isReceiverConnected()) {
        controller->disconnectReceiver();
        openedReceiverPort = false;
        updateReceiverCard();
        return;
    }
    const QString port = portCombo->currentData().toString();
    // Reached with the placeholder still selected. Nothing is opened, and the message stays until
    // the card is next updated.
    if (port.isEmpty()) {
        receiverStatus->setText(tr("Select a serial port first."));
        receiverStatus->setStyleSheet(kCardErrorStyle);
        return;
    }
    if (controller->connectReceiver(port, kReceiverBaud)) {
        // Makes the destructor close the port. It is set after the connect has returned, so a
        // disconnect signal raised on the way cannot clear it.
        openedReceiverPort = true;
        if (ReceiverConfigManager* manager = controller->receiverConfigManager())
            manager->syncOverUsb();
        updateReceiverCard();
    } else {
        // The card is not updated on this path, because updateReceiverCard would replace the error
        // with its usual hint.
        receiverStatus->setText(tr("Could not connect to %1.").arg(port));
        receiverStatus->setStyleSheet(kCardErrorStyle);
    }
}

// Runs for changes made here and elsewhere. Through the card it also refreshes the navigation, so
// Next unlocks when the receiver connects and locks when it is lost.
void RadioCalibrationDialog::onReceiverConnectionChanged(bool connected)
{
    // A port that closed, whoever opened it, is no longer this wizard's to close.
    if (!connected)
        openedReceiverPort = false;
    updateReceiverCard();
}

// Brings the card in line with the actual connection. It overwrites the status text, so an error
// shown by a failed connect lasts only until the next call.
void RadioCalibrationDialog::updateReceiverCard()
{
    const bool connected = controller && controller->isReceiverConnected();
    connectButton->setText(connected ? tr("Disconnect") : tr("Connect"));
    velt::setPropertyAndRepolish(connectButton, "primary", !connected);
    velt::setPropertyAndRepolish(connectButton, "danger", connected);
    // The first entry is a placeholder, or the note that there is no port.
    const bool hasPort = portCombo->count() > 1;
    // With no port found the box holds one entry and stays disabled; one detected port makes two.
    // While connected the choice is locked, as changing it would have no effect on the open port.
    portCombo->setEnabled(!connected && hasPort);
    if (connected) {
        const int inUse = portCombo->findData(controller->receiverPortName());
        // findData returns -1 when the open port is not in the list; the selection is then left
        // alone, and the status line still names the port.
        if (inUse >= 0)
            portCombo->setCurrentIndex(inUse);
        receiverStatus->setText(tr("Connected on %1").arg(controller->receiverPortName()));
        receiverStatus->setStyleSheet(kCardGoodStyle);
    } else {
        receiverStatus->setText(hasPort ? tr("Plug the receiver into USB, pick its port, and press Connect.")
                                        : tr("Plug the receiver into USB, then press Refresh."));
        receiverStatus->setStyleSheet(kCardHintStyle);
    }
    // Next depends on the connection, so every refresh of the card ends by refreshing the
    // navigation.
    updateNavigation();
}

} // namespace quorvex

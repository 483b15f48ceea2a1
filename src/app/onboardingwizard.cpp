#include "app/onboardingwizard.h"

#include "app/carpagetexts.h"
#include "controller/quorvexcontroller.h"
#include "link/inputdevice.h"
#include "link/portchoice.h"
#include "profiles/profilemanager.h"
#include "veltui/dialogchrome.h"
#include "veltui/elidingcombobox.h"
#include "veltui/fittedstack.h"
#include "veltui/theme.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QUuid>
#include <QVBoxLayout>

#include <algorithm>

namespace quorvex {

namespace {

constexpr int kSerialBaudRate = 115200;

const QString kConnectedStyle = QStringLiteral("color: #0D8A57; font-size: 9pt;");
const QString kFailedStyle = QStringLiteral("color: #DC2626; font-size: 9pt;");
const QString kNoteStyle = QStringLiteral("color: #5B6675; font-size: 9pt;");
const QString kWarningStyle = QStringLiteral("color: #B06F00; font-size: 9pt;");
const QString kCaptionStyle = QStringLiteral("color: #5B6675; font-size: 9pt; letter-spacing: 0.5px;");

QLabel* wrapped(const QString& text, const QString& style, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setStyleSheet(style);
    return label;
}

QLabel* titleLabel(const QString& text, QWidget* parent)
{
    return wrapped(text, QStringLiteral("font-size: 16pt; font-weight: 600; color: #0F1720;"), parent);
}

QLabel* bodyLabel(const QString& text, QWidget* parent)
{
    QLabel* label = wrapped(text, QStringLiteral("color: #5B6675; font-size: 10pt;"), parent);
    label->setTextFormat(Qt::RichText);
    return label;
}

// Notes show port, device and preset names, which are never markup.
QLabel* noteLabel(const QString& text, QWidget* parent)
{
    QLabel* label = wrapped(text, kNoteStyle, parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// Rewrites a status line only when it changes: a style sheet set on every
// tick would re-polish the label twenty times a second.
void setStatus(QLabel* label, const QString& text, const QString& style)
{
    if (label->text() != text)
        label->setText(text);
    if (label->styleSheet() != style)
        label->setStyleSheet(style);
}

void setButtonText(QPushButton* button, const QString& text)
{
    if (button->text() != text)
        button->setText(text);
}

// A locked chooser is greyed but readable (the kit's look for a device in
// use); a free one is enabled when it lists anything to pick.
void setLocked(QComboBox* combo, bool locked, bool listed)
{
    if (combo->property("locked").toBool() != locked)
        velt::setPropertyAndRepolish(combo, "locked", locked);
    const bool enabled = !locked && listed;
    if (combo->isEnabled() != enabled)
        combo->setEnabled(enabled);
}

void setBar(QProgressBar* bar, double value)
{
    const int shown = int(value * 1000.0); // toward zero
    if (bar->value() != shown)
        bar->setValue(shown);
}

} // namespace

OnboardingWizard::OnboardingWizard(QuorvexController* controller, QWidget* parent)
    : QDialog(parent), controller(controller)
{
    setWindowTitle(tr("Quorvex setup guide"));
    setModal(true);
    // As wide as the steps are written for; each step as tall as it needs.
    resize(720, 0);
    setupUi();
    tickTimer = new QTimer(this);
    tickTimer->setInterval(kTickMs);
    connect(tickTimer, &QTimer::timeout, this, &OnboardingWizard::onTick);
    tickTimer->start();
    onRefreshPorts();
    onRefreshDevices();
    updateButtons();
    updateStepLabel();
    velt::applyDialogChrome(this, QString());
    // After the chrome, which moves the content and with it the focus.
    mainAction()->setFocus();
}

OnboardingWizard::~OnboardingWizard() = default;

int OnboardingWizard::currentPage() const
{
    return stack->currentIndex();
}

// Layout ----------------------------------------------------------------------------

void OnboardingWizard::setupUi()
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 16);
    layout->setSpacing(14);

    auto* top = new QHBoxLayout;
    auto* heading = new QLabel(tr("Setup guide"), this);
    heading->setStyleSheet(QStringLiteral("color: #5B6675; font-size: 9pt; letter-spacing: 1px;"));
    top->addWidget(heading);
    top->addStretch(1);
    stepLabel = new QLabel(this);
    stepLabel->setObjectName(QStringLiteral("stepLabel"));
    stepLabel->setStyleSheet(QStringLiteral("color: #8A94A3; font-size: 9pt;"));
    top->addWidget(stepLabel);
    layout->addLayout(top);

    stack = new velt::FittedStack(this);
    stack->setObjectName(QStringLiteral("guidePages"));
    stack->addWidget(buildWelcomePage());
    stack->addWidget(buildPowerPage());
    stack->addWidget(buildConnectTransmitterPage());
    stack->addWidget(buildConnectControlsPage());
    stack->addWidget(buildMapControlsPage());
    stack->addWidget(buildVerifyInputsPage());
    stack->addWidget(buildReadyPage());
    layout->addWidget(stack, 1);

    auto* footer = new QHBoxLayout;
    footer->setSpacing(10);
    backButton = new QPushButton(tr("Back"), this);
    backButton->setObjectName(QStringLiteral("backButton"));
    backButton->setProperty("ghost", true);
    connect(backButton, &QPushButton::clicked, this, &OnboardingWizard::onBack);
    footer->addWidget(backButton);
    footer->addStretch(1);
    skipButton = new QPushButton(tr("Skip setup"), this);
    skipButton->setObjectName(QStringLiteral("skipButton"));
    skipButton->setProperty("ghost", true);
    connect(skipButton, &QPushButton::clicked, this, &OnboardingWizard::onSkip);
    footer->addWidget(skipButton);
    nextButton = new QPushButton(tr("Next"), this);
    nextButton->setObjectName(QStringLiteral("nextButton"));
    nextButton->setProperty("primary", true);
    // Enter on a step's check box or chooser goes on once the step allows.
    nextButton->setDefault(true);
    connect(nextButton, &QPushButton::clicked, this, &OnboardingWizard::onNext);
    footer->addWidget(nextButton);
    layout->addLayout(footer);
}

QWidget* OnboardingWizard::newPage(int spacing, QVBoxLayout** layout)
{
    auto* page = new QWidget(this);
    *layout = new QVBoxLayout(page);
    (*layout)->setContentsMargins(8, 12, 8, 12);
    (*layout)->setSpacing(spacing);
    return page;
}

QWidget* OnboardingWizard::buildWelcomePage()
{
    QVBoxLayout* layout = nullptr;
    QWidget* page = newPage(16, &layout);
    layout->addWidget(titleLabel(tr("Before we start"), page));
    layout->addWidget(
        bodyLabel(tr("You're about to control a real RC vehicle. This guide walks through the seven "
                     "steps to get transmitting — it takes a couple of minutes."),
            page));
    auto* frame = new QFrame(page);
    frame->setStyleSheet(
        QStringLiteral("QFrame { background: #FFFFFF; border: 1px solid #F7F9FB; border-radius: "
                       "10px; }QLabel { background: transparent; border: none; }"));
    auto* inner = new QVBoxLayout(frame);
    inner->setContentsMargins(18, 16, 18, 16);
    inner->setSpacing(10);
    inner->addWidget(
        bodyLabel(tr("<b>Two ways to drive</b><br>• <b>PC Mode</b> — any wheel (MOZA, Fanatec, "
                     "Logitech, Thrustmaster, generic) through this computer. This wizard sets up PC "
                     "Mode.<br>• <b>Handle Mode</b> — a Logitech wheel plugged straight into the "
                     "transmitter, no PC. Use the mobile app for that path."),
            frame));
    layout->addWidget(frame);
    layout->addStretch(1);
    return page;
}

QWidget* OnboardingWizard::buildPowerPage()
{
    QVBoxLayout* layout = nullptr;
    QWidget* page = newPage(14, &layout);
    layout->addWidget(titleLabel(tr("Power on your transmitter"), page));
    layout->addWidget(
        bodyLabel(tr("Plug the <b>included power supply</b> into the USB-C port on the transmitter "
                     "labeled <b>POWER</b>. The transmitter won't run on PC power alone."),
            page));
    layout->addWidget(
        bodyLabel(tr("Then connect this computer to the port labeled <b>PC</b> with a USB-C cable."), page));
    layout->addSpacing(10);
    powerCheck = new QCheckBox(tr("I've powered my transmitter and connected it to this PC."), page);
    powerCheck->setObjectName(QStringLiteral("powerCheck"));
    connect(powerCheck, &QCheckBox::toggled, this, &OnboardingWizard::updateButtons);
    layout->addWidget(powerCheck);
    layout->addStretch(1);
    return page;
}

QWidget* OnboardingWizard::buildConnectTransmitterPage()
{
    QVBoxLayout* layout = nullptr;
    QWidget* page = newPage(14, &layout);
    layout->addWidget(titleLabel(tr("Connect to your transmitter"), page));
    layout->addWidget(
        bodyLabel(tr("Pick the USB port your transmitter is on. You're in <b>PC Mode</b> because "
                     "you're using the desktop app — if you want to run without a PC, use Handle "
                     "Mode in the mobile app instead."),
            page));
    auto* row = new QHBoxLayout;
    portCombo = new velt::ElidingComboBox(page);
    portCombo->setObjectName(QStringLiteral("portCombo"));
    portCombo->setMinimumWidth(260);
    row->addWidget(portCombo, 1);
    auto* refresh = new QPushButton(tr("Refresh"), page);
    refresh->setObjectName(QStringLiteral("refreshPortsButton"));
    connect(refresh, &QPushButton::clicked, this, &OnboardingWizard::onRefreshPorts);
    row->addWidget(refresh);
    connectTransmitterButton = new QPushButton(tr("Connect"), page);
    connectTransmitterButton->setObjectName(QStringLiteral("connectTransmitterButton"));
    connectTransmitterButton->setProperty("primary", true);
    connect(connectTransmitterButton, &QPushButton::clicked, this,
        &OnboardingWizard::onConnectTransmitterClicked);
    row->addWidget(connectTransmitterButton);
    layout->addLayout(row);
    transmitterStatus = noteLabel(tr("Not connected."), page);
    transmitterStatus->setObjectName(QStringLiteral("transmitterStatus"));
    layout->addWidget(transmitterStatus);
    layout->addStretch(1);
    return page;
}

QWidget* OnboardingWizard::buildConnectControlsPage()
{
    QVBoxLayout* layout = nullptr;
    QWidget* page = newPage(12, &layout);
    layout->addWidget(titleLabel(tr("Connect your wheel and pedals"), page));
    layout->addWidget(bodyLabel(
        tr("Plug your wheel and pedals into this computer. Pedals are <b>required</b> unless your wheel base "
           "has them built in. Shifter is optional."),
        page));
    wheel = addDeviceCard(layout, tr("WHEEL"), "wheel", &OnboardingWizard::onConnectWheelClicked);
    pedals = addDeviceCard(layout, tr("PEDALS"), "pedals", &OnboardingWizard::onConnectPedalsClicked);
    shifter = addDeviceCard(
        layout, tr("SHIFTER (optional)"), "shifter", &OnboardingWizard::onConnectShifterClicked);
    auto* refresh = new QPushButton(tr("Refresh device list"), page);
    refresh->setObjectName(QStringLiteral("refreshDevicesButton"));
    refresh->setProperty("ghost", true);
    connect(refresh, &QPushButton::clicked, this, &OnboardingWizard::onRefreshDevices);
    layout->addWidget(refresh, 0, Qt::AlignLeft);
    layout->addStretch(1);
    return page;
}

OnboardingWizard::DeviceCard OnboardingWizard::addDeviceCard(
    QVBoxLayout* layout, const QString& caption, const char* name, void (OnboardingWizard::*action)())
{
    const QString prefix = QLatin1String(name);
    auto* card = new QFrame(layout->parentWidget());
    card->setObjectName(prefix + QStringLiteral("Card"));
    card->setStyleSheet(
        QStringLiteral("QFrame { background: #FFFFFF; border: 1px solid #F7F9FB; border-radius: "
                       "8px; }QLabel { background: transparent; border: none; }"));
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(14, 10, 14, 10);
    column->setSpacing(6);
    auto* captionLabel = new QLabel(caption, card);
    captionLabel->setStyleSheet(kCaptionStyle);
    column->addWidget(captionLabel);
    auto* row = new QHBoxLayout;
    DeviceCard result;
    result.combo = new velt::ElidingComboBox(card);
    result.combo->setObjectName(prefix + QStringLiteral("Combo"));
    result.combo->setMinimumWidth(220);
    row->addWidget(result.combo, 1);
    result.button = new QPushButton(tr("Connect"), card);
    result.button->setObjectName(prefix + QStringLiteral("Button"));
    connect(result.button, &QPushButton::clicked, this, action);
    row->addWidget(result.button);
    column->addLayout(row);
    result.status = noteLabel(tr("Not connected."), card);
    result.status->setObjectName(prefix + QStringLiteral("Status"));
    column->addWidget(result.status);
    layout->addWidget(card);
    return result;
}

QWidget* OnboardingWizard::buildMapControlsPage()
{
    QVBoxLayout* layout = nullptr;
    QWidget* page = newPage(14, &layout);
    layout->addWidget(titleLabel(tr("Map your controls"), page));
    layout->addWidget(
        bodyLabel(tr("We've picked a preset that matches your wheel. Defaults work for most setups — "
                     "you can fine-tune later from the Axis Config button."),
            page));
    presetLabel = noteLabel(QString(), page);
    presetLabel->setObjectName(QStringLiteral("presetLabel"));
    layout->addWidget(presetLabel);
    auto* row = new QHBoxLayout;
    auto* customize = new QPushButton(tr("Customize…"), page);
    customize->setObjectName(QStringLiteral("customizeButton"));
    connect(customize, &QPushButton::clicked, this, &OnboardingWizard::requestOpenAxisConfig);
    row->addWidget(customize);
    row->addStretch(1);
    layout->addLayout(row);
    layout->addStretch(1);
    return page;
}

QWidget* OnboardingWizard::buildVerifyInputsPage()
{
    QVBoxLayout* layout = nullptr;
    QWidget* page = newPage(12, &layout);
    layout->addWidget(titleLabel(tr("Check your inputs"), page));
    layout->addWidget(bodyLabel(tr("Move each control. The bars should respond. This catches a misconfigured "
                                   "throttle or swapped pedals before the car moves."),
        page));
    steeringBar = addBarRow(layout, tr("Steering"), "steeringBar", true);
    throttleBar = addBarRow(layout, tr("Throttle"), "throttleBar", false);
    brakeBar = addBarRow(layout, tr("Brake"), "brakeBar", false);
    clutchBar = addBarRow(layout, tr("Clutch"), "clutchBar", false);
    layout->addSpacing(6);
    layout->addWidget(noteLabel(tr("A pedal verification check runs automatically every time you hit Start "
                                   "Transmission, so you don't need to confirm anything here."),
        page));
    layout->addStretch(1);
    return page;
}

QProgressBar* OnboardingWizard::addBarRow(
    QVBoxLayout* layout, const QString& caption, const char* name, bool bipolar)
{
    auto* row = new QHBoxLayout;
    auto* captionLabel = new QLabel(caption, layout->parentWidget());
    captionLabel->setFixedWidth(90);
    captionLabel->setStyleSheet(kCaptionStyle);
    row->addWidget(captionLabel);
    auto* bar = new QProgressBar(layout->parentWidget());
    bar->setObjectName(QLatin1String(name));
    bar->setRange(bipolar ? -1000 : 0, 1000);
    bar->setValue(0);
    bar->setTextVisible(false);
    bar->setFixedHeight(10);
    row->addWidget(bar, 1);
    layout->addLayout(row);
    return bar;
}

QWidget* OnboardingWizard::buildReadyPage()
{
    QVBoxLayout* layout = nullptr;
    QWidget* page = newPage(14, &layout);
    layout->addWidget(titleLabel(tr("You're set"), page));
    layout->addWidget(
        bodyLabel(tr("You're ready. Hit Start Transmission whenever you want to drive — the pedal "
                     "safety check runs on every start so you can relax about it."),
            page));
    layout->addWidget(noteLabel(tr("You can reopen this guide any time from the Setup guide link."), page));
    readyStatus = noteLabel(QString(), page);
    readyStatus->setObjectName(QStringLiteral("readyStatus"));
    layout->addWidget(readyStatus);
    layout->addStretch(1);
    return page;
}

// Navigation ------------------------------------------------------------------------

bool OnboardingWizard::canAdvance() const
{
    if (!controller)
        return false;
    switch (stack->currentIndex()) {
    case PowerPage:
        return powerCheck->isChecked();
    case TransmitterPage:
        return controller->isSerialConnected();
    case ControlsPage:
        return controller->isWheelBaseConnected() && (controller->isPedalsConnected() || pedalsInWheelBase());
    case ReadyPage:
        return startLockReason().isEmpty();
    default:
        return true;
    }
}

// The control a step is about: what to tick, choose or connect before
// Next lets the user on, else Next itself (Back where a locked start says
// to go back).
QWidget* OnboardingWizard::mainAction() const
{
    if (canAdvance())
        return nextButton;
    if (!controller)
        return skipButton;
    const auto chooseOrConnect = [](QComboBox* combo, QPushButton* button) -> QWidget* {
        const QVariant chosen = combo->currentData();
        const bool none =
            chosen.userType() == QMetaType::QString ? chosen.toString().isEmpty() : chosen.toInt() < 0;
        return none && combo->isEnabled() ? static_cast<QWidget*>(combo) : button;
    };
    switch (stack->currentIndex()) {
    case PowerPage:
        return powerCheck;
    case TransmitterPage:
        return chooseOrConnect(portCombo, connectTransmitterButton);
    case ControlsPage:
        if (!controller->isWheelBaseConnected())
            return chooseOrConnect(wheel.combo, wheel.button);
        return chooseOrConnect(pedals.combo, pedals.button);
    default:
        return stack->currentIndex() >= 1 ? backButton : skipButton;
    }
}

void OnboardingWizard::updateButtons()
{
    const int index = stack->currentIndex();
    const bool advance = canAdvance();
    // A footer button that goes away while it has the focus would hand it
    // on down the chain, to the close button: the step's control takes it.
    QWidget* focused = focusWidget();
    if ((focused == nextButton && !advance) || (focused == backButton && index < 1)
        || (focused == skipButton && index == ReadyPage))
        mainAction()->setFocus(Qt::OtherFocusReason);
    backButton->setVisible(index >= 1);
    setButtonText(nextButton, index == ReadyPage ? tr("Start Transmission") : tr("Next"));
    nextButton->setEnabled(advance);
    skipButton->setVisible(index != ReadyPage);
}

void OnboardingWizard::updateStepLabel()
{
    stepLabel->setText(tr("Step %1 of %2").arg(stack->currentIndex() + 1).arg(int(PageCount)));
}

void OnboardingWizard::goTo(int index)
{
    stack->setCurrentIndex(index);
    updateButtons();
    updateStepLabel();
    mainAction()->setFocus(Qt::OtherFocusReason);
}

void OnboardingWizard::onNext()
{
    const int index = stack->currentIndex();
    if (index == ReadyPage) {
        if (!canAdvance())
            return;
        // The window starts through its start button, so the pedal check
        // opens while the guide is still on screen.
        Q_EMIT requestStartTransmission();
        if (controller->isRunning()) {
            accept();
        } else {
            startRefused = true;
            updateReadyStatus();
        }
        return;
    }
    if (canAdvance())
        goTo(index + 1);
}

void OnboardingWizard::onBack()
{
    if (stack->currentIndex() >= 1)
        goTo(stack->currentIndex() - 1);
}

void OnboardingWizard::onSkip()
{
    reject();
}

// Live state ------------------------------------------------------------------------

void OnboardingWizard::setConnectionState(DeviceCard& card, bool open, const QString& name)
{
    if (open) {
        card.failure.clear();
        setStatus(card.status, tr("Connected — %1").arg(name), kConnectedStyle);
        setButtonText(card.button, tr("Disconnect"));
    } else {
        if (card.failure.isEmpty())
            setStatus(card.status, tr("Not connected."), kNoteStyle);
        else
            setStatus(card.status, card.failure, kFailedStyle);
        setButtonText(card.button, tr("Connect"));
    }
}

bool OnboardingWizard::pedalsInWheelBase() const
{
    return controller->isWheelBaseConnected() && controller->wheelBase()
        && controller->wheelBase()->axisMapping().combinedPedals;
}

// Why the window's start button would not start, as the page says it; empty
// when it would.
QString OnboardingWizard::startLockReason() const
{
    if (controller->isRunning())
        return QString();
    if (!controller->isReadyToTransmit())
        return tr("Start is locked: connect the transmitter, the wheel base and the pedals first (go Back).");
    if (controller->isConfigMode())
        return tr("Start is locked: stop configuring the transmitter first.");
    return QString();
}

void OnboardingWizard::updateReadyStatus()
{
    QString text = startLockReason();
    if (text.isEmpty() && startRefused && !controller->isRunning())
        text =
            tr("Transmission did not start. Check the message shown, then press Start Transmission again.");
    if (text.isEmpty())
        setStatus(readyStatus, QString(), kNoteStyle);
    else
        setStatus(readyStatus, text, kFailedStyle);
}

void OnboardingWizard::onTick()
{
    if (!controller)
        return;
    if (controller->isSerialConnected()) {
        // Named as the window names it: an open port is all that is known
        // until the transmitter answers on it.
        const QString port = controller->serialPortName();
        if (controller->hasTransmitterAnswered())
            setStatus(transmitterStatus, tr("Connected on %1.").arg(port), kConnectedStyle);
        else if (notUsbPorts.contains(port))
            setStatus(transmitterStatus,
                tr("%1 is open, but it is not a USB port: the ZEL Transmitter connects over USB.").arg(port),
                kWarningStyle);
        else
            setStatus(transmitterStatus, tr("Port %1 is open.").arg(port), kConnectedStyle);
        setButtonText(connectTransmitterButton, tr("Disconnect"));
        transmitterFailure.clear();
    } else if (!transmitterFailure.isEmpty()) {
        setStatus(transmitterStatus, transmitterFailure, kFailedStyle);
        setButtonText(connectTransmitterButton, tr("Connect"));
    } else {
        setStatus(transmitterStatus, tr("Not connected."), kNoteStyle);
        setButtonText(connectTransmitterButton, tr("Connect"));
    }
    setConnectionState(wheel, controller->isWheelBaseConnected(), controller->wheelBaseName());
    setConnectionState(pedals, controller->isPedalsConnected(), controller->pedalsName());
    if (!controller->isPedalsConnected() && pedals.failure.isEmpty() && pedalsInWheelBase())
        setStatus(pedals.status, tr("In wheel base"), kConnectedStyle);
    setConnectionState(shifter, controller->isShifterConnected(), controller->shifterName());
    lockChoosers();
    updateReadyStatus();

    QString preset;
    if (controller->isWheelBaseConnected() && controller->wheelBase())
        preset = controller->wheelBase()->axisMapping().presetName;
    const QString presetText = tr("Current preset: %1").arg(preset.isEmpty() ? tr("defaults") : preset);
    if (presetLabel->text() != presetText)
        presetLabel->setText(presetText);

    setBar(steeringBar, std::clamp(double(controller->steering()), -1.0, 1.0));
    // Pedals read -1 released to 1 floored: the bars show the travel.
    setBar(throttleBar, std::clamp(carpagetexts::pedalTravel(controller->throttle()), 0.0, 1.0));
    setBar(brakeBar, std::clamp(carpagetexts::pedalTravel(controller->brake()), 0.0, 1.0));
    setBar(clutchBar, std::clamp(carpagetexts::pedalTravel(controller->clutch()), 0.0, 1.0));

    updateButtons();
}

// Ports and devices -----------------------------------------------------------------

void OnboardingWizard::onRefreshPorts()
{
    if (!portCombo || !controller)
        return;
    const QString chosen = portCombo->currentData().toString();
    const QList<SerialPortEntry> ports = controller->availableSerialPorts();
    portCombo->clear();
    if (!ports.isEmpty())
        portCombo->addItem(tr("Choose ZEL Transmitter"), QString());
    const QString remembered =
        controller->profileManager() ? controller->profileManager()->deviceConnections().portName : QString();
    notUsbPorts.clear();
    for (const SerialPortEntry& port : ports) {
        portCombo->addItem(portChoiceText(port), port.portName);
        if (!isUsbPort(port))
            notUsbPorts.append(port.portName);
    }
    portsListed = portCombo->count() > 0;
    if (portsListed) {
        portCombo->setEnabled(true);
        // The user's own choice stays, and one that went away leaves the
        // list on Choose. Otherwise only a port the system reports as USB is
        // a likely transmitter: a legacy serial port answers nothing.
        const int index = chosen.isEmpty()
            ? preselectedPort(ports, QString(), remembered) + 1 // past the placeholder
            : portCombo->findData(chosen, Qt::UserRole, Qt::MatchExactly | Qt::MatchCaseSensitive);
        portCombo->setCurrentIndex(std::max(0, index));
    } else {
        portCombo->addItem(tr("(no USB ports found)"), QString());
        portCombo->setEnabled(false);
    }
    lockChoosers();
}

void OnboardingWizard::onRefreshDevices()
{
    if (!controller)
        return;
    const QList<InputDeviceInfo> devices = controller->availableInputDevices();
    fillDeviceCombo(wheel.combo, devices, controller->wheelBase(), tr("Choose wheel base"));
    fillDeviceCombo(pedals.combo, devices, controller->pedals(), tr("Choose pedals"));
    fillDeviceCombo(shifter.combo, devices, controller->shifter(), tr("Choose shifter"));
    devicesListed = !devices.isEmpty();
    lockChoosers();
}

// A chooser of a device in use names it and is locked until the device is
// let go, as the car page's rows are: it would otherwise show a pick the
// controller does not use, and Disconnect then Connect would open that
// pick in the device's place.
void OnboardingWizard::lockChoosers()
{
    if (!controller || !portCombo)
        return;
    const bool portOpen = controller->isSerialConnected();
    if (portOpen)
        showPortInUse();
    setLocked(portCombo, portOpen, portsListed);
    const struct {
        QComboBox* combo;
        InputDevice* device;
        QString placeholder;
    } cards[] = {
        {wheel.combo, controller->wheelBase(), tr("Choose wheel base")},
        {pedals.combo, controller->pedals(), tr("Choose pedals")},
        {shifter.combo, controller->shifter(), tr("Choose shifter")},
    };
    for (const auto& card : cards) {
        const bool open = card.device && card.device->isConnected();
        if (open)
            showDeviceInUse(card.combo, card.device, card.placeholder);
        setLocked(card.combo, open, devicesListed);
    }
}

void OnboardingWizard::showPortInUse()
{
    const QString port = controller->serialPortName();
    if (port.isEmpty() || portCombo->currentData().toString() == port)
        return;
    int index = portCombo->findData(port, Qt::UserRole, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index < 0) {
        // Opened elsewhere on a port the list does not hold.
        portCombo->addItem(port, port);
        index = portCombo->count() - 1;
    }
    portCombo->setCurrentIndex(index);
}

void OnboardingWizard::showDeviceInUse(QComboBox* combo, InputDevice* device, const QString& placeholder)
{
    const QString name = device->info().productName;
    if (name.isEmpty() || combo->currentText() == name)
        return;
    const auto find = [combo, &name] {
        return combo->findText(name, Qt::MatchExactly | Qt::MatchCaseSensitive);
    };
    int index = find();
    if (index < 0) {
        // Plugged after the list was made: list again.
        fillDeviceCombo(combo, controller->availableInputDevices(), device, placeholder);
        index = find();
    }
    if (index < 0) {
        combo->addItem(name, -1);
        index = combo->count() - 1;
    }
    combo->setCurrentIndex(index);
}

void OnboardingWizard::fillDeviceCombo(
    QComboBox* combo, const QList<InputDeviceInfo>& devices, InputDevice* device, const QString& placeholder)
{
    combo->clear();
    // Each chooser starts on no device: the same wheel is never bound as
    // pedals or shifter by a row of Connect clicks.
    if (!devices.isEmpty())
        combo->addItem(placeholder, -1);
    // An entry carries the device's id, not its place: a device before it
    // unplugged moves it up the list.
    for (const InputDeviceInfo& listed : devices)
        combo->addItem(listed.productName, listed.guidInstance);
    if (devices.isEmpty()) {
        combo->addItem(tr("(no input devices found)"), -1);
        combo->setEnabled(false);
        return;
    }
    combo->setEnabled(true);
    if (device && device->isConnected()) {
        const int index = combo->findData(device->info().guidInstance);
        if (index >= 0)
            combo->setCurrentIndex(index);
    }
}

void OnboardingWizard::onConnectTransmitterClicked()
{
    if (!controller)
        return;
    if (controller->isSerialConnected()) {
        controller->disconnectSerial();
        return;
    }
    const QString port = portCombo->currentData().toString();
    transmitterFailure.clear();
    if (port.isEmpty()) {
        transmitterFailure = tr("Choose the port your transmitter is on first.");
    } else if (!controller->connectSerial(port, kSerialBaudRate)) {
        // The window shows the controller's reason; the page says what to do.
        transmitterFailure =
            tr("Couldn't open %1. Check that the transmitter is plugged in and on.").arg(port);
    }
    onTick();
    if (transmitterFailure.isEmpty())
        moveOnFrom(connectTransmitterButton);
}

// A connect pressed from the keyboard done, the focus goes on to what the
// step needs next (the next device, else Next).
void OnboardingWizard::moveOnFrom(QWidget* pressed)
{
    if (pressed->hasFocus())
        mainAction()->setFocus(Qt::OtherFocusReason);
}

void OnboardingWizard::toggleDevice(bool connected, DeviceCard& card,
    bool (QuorvexController::*connectDevice)(const QUuid&), void (QuorvexController::*disconnectDevice)(),
    const QString& failure)
{
    if (!controller)
        return;
    card.failure.clear();
    if (connected) {
        (controller->*disconnectDevice)();
        onTick();
        return;
    }
    // The placeholder, and an empty combo, are no choice.
    const QUuid device = card.combo->currentData().toUuid();
    if (device.isNull())
        card.failure = tr("Choose a device first.");
    else if (!(controller->*connectDevice)(device))
        card.failure = failure; // the window shows the controller's reason
    onTick();
    if (card.failure.isEmpty())
        moveOnFrom(card.button);
}

void OnboardingWizard::onConnectWheelClicked()
{
    toggleDevice(controller && controller->isWheelBaseConnected(), wheel,
        &QuorvexController::connectWheelBase, &QuorvexController::disconnectWheelBase,
        tr("Couldn't open the selected wheel. Try refreshing or picking a different device."));
}

void OnboardingWizard::onConnectPedalsClicked()
{
    toggleDevice(controller && controller->isPedalsConnected(), pedals, &QuorvexController::connectPedals,
        &QuorvexController::disconnectPedals, tr("Couldn't open the selected pedals."));
}

void OnboardingWizard::onConnectShifterClicked()
{
    toggleDevice(controller && controller->isShifterConnected(), shifter, &QuorvexController::connectShifter,
        &QuorvexController::disconnectShifter, tr("Couldn't open the selected shifter."));
}

} // namespace quorvex

#include "views/receiversettingspanel.h"

#include "controller/receiverconfigmanager.h"
#include "profiles/appsettings.h"
#include "veltui/messagebox.h"
#include "views/dialoghelpers.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace quorvex {

namespace {

constexpr int kConsoleLines = 1000;

bool isDfu(const QString& text)
{
    return text.compare(QLatin1String("DFU"), Qt::CaseInsensitive) == 0;
}

} // namespace

ReceiverSettingsPanel::~ReceiverSettingsPanel()
{
    // The receiver would go on streaming into a console nobody reads.
    if (!manager)
        return;
    if (rawNmeaButton && rawNmeaButton->isChecked())
        manager->sendConsoleCommand(QStringLiteral("GPS_DEBUG 0"));
    if (liveStreamButton && liveStreamButton->isChecked())
        manager->sendConsoleCommand(QStringLiteral("IMU_DEBUG 0"));
}

void ReceiverSettingsPanel::buildImuSection(QWidget* container)
{
    auto* inner = static_cast<QVBoxLayout*>(container->layout());
    inner->addWidget(makeSectionLabel(tr("IMU"), container));
    mountingValue = new QLabel(QStringLiteral("—"), container);
    mountingValue->setObjectName(QStringLiteral("mountingValue"));
    mountingValue->setTextFormat(Qt::PlainText);
    mountingValue->setStyleSheet(QStringLiteral("font-family: 'Geist Mono'; color: #0F1720;"));
    inner->addLayout(makeValueRow(tr("Mounting"), mountingValue, container));

    auto* gyroRow = new QHBoxLayout;
    gyroButton = makeToolButton(tr("Calibrate gyro"), container);
    gyroButton->setObjectName(QStringLiteral("gyroButton"));
    gyroButton->setToolTip(tr("Keep the car still for about a second; also resets yaw to 0"));
    connect(gyroButton, &QPushButton::clicked, this, &ReceiverSettingsPanel::confirmGyroCalibration);
    gyroRow->addWidget(gyroButton);
    gyroNote = makeNoteLabel(QString(), container);
    gyroNote->setObjectName(QStringLiteral("gyroNote"));
    gyroNote->setTextFormat(Qt::PlainText); // may quote the receiver
    gyroRow->addWidget(gyroNote, 1);
    inner->addLayout(gyroRow);

    auto* mountingRow = new QHBoxLayout;
    detectButton = makeToolButton(tr("Detect mounting…"), container);
    detectButton->setObjectName(QStringLiteral("detectMountingButton"));
    detectButton->setToolTip(
        tr("Teach the board how it is mounted: once per car, needed for the right pitch, "
           "roll and G-force directions. Over USB or ELRS."));
    connect(detectButton, &QPushButton::clicked, this, &ReceiverSettingsPanel::startMountingDetection);
    mountingRow->addWidget(detectButton);
    mountingNote = makeNoteLabel(QString(), container);
    mountingNote->setObjectName(QStringLiteral("mountingNote"));
    mountingNote->setTextFormat(Qt::PlainText);
    mountingRow->addWidget(mountingNote, 1);
    inner->addLayout(mountingRow);
}

void ReceiverSettingsPanel::buildUsbTools(QWidget* container)
{
    auto* inner = static_cast<QVBoxLayout*>(container->layout());
    inner->addWidget(makeSectionLabel(tr("USB cable tools"), container));
    inner->addWidget(makeNoteLabel(tr("These need the J14 cable connected."), container));

    auto* byHandRow = new QHBoxLayout;
    QPushButton* byHand = makeToolButton(tr("Set mounting by hand…"), container);
    byHand->setObjectName(QStringLiteral("mountingByHandButton"));
    connect(byHand, &QPushButton::clicked, this, &ReceiverSettingsPanel::setMountingByHand);
    byHandRow->addWidget(byHand);
    byHandRow->addStretch(1);
    inner->addLayout(byHandRow);
    usbTools.append(byHand);

    auto* row1 = new QHBoxLayout;
    addToolButton(row1, tr("GPS status"), QStringLiteral("GPS"), tr("GPS status in the console"));
    rawNmeaButton = addToolButton(row1, tr("Raw NMEA"), QStringLiteral("GPS_DEBUG %1"),
        tr("Echo the raw GPS sentences in the console"));
    addToolButton(row1, tr("IMU status"), QStringLiteral("IMU"), tr("IMU status and diagnostics"));
    addToolButton(
        row1, tr("G-forces"), QStringLiteral("MOTION"), tr("The values the G-force frame carries now"));
    addToolButton(
        row1, tr("Bench check"), QStringLiteral("IMU_DIAG"), tr("I2C check of the IMU (radio disconnected)"));
    liveStreamButton = addToolButton(row1, tr("Live stream"), QStringLiteral("IMU_DEBUG %1"),
        tr("Acceleration, gyro, roll/pitch/yaw and temperature 10 times a second"));
    row1->addStretch(1);
    inner->addLayout(row1);
    auto* row2 = new QHBoxLayout;
    addToolButton(row2, tr("HUD status"), QStringLiteral("GET_OSD"), tr("OSD mode and frame statistics"));
    addToolButton(
        row2, tr("Telemetry settings"), QStringLiteral("GET_TELEM"), tr("What the receiver has saved"));
    addToolButton(row2, tr("All commands"), QStringLiteral("HELP"), tr("Every console command"));
    row2->addStretch(1);
    inner->addLayout(row2);
    rawNmeaButton->setObjectName(QStringLiteral("rawNmeaButton"));
    liveStreamButton->setObjectName(QStringLiteral("liveStreamButton"));

    inner->addWidget(makeSectionLabel(tr("Console (USB cable)"), container));
    consoleView = new QPlainTextEdit(container);
    consoleView->setObjectName(QStringLiteral("receiverConsole"));
    consoleView->setReadOnly(true);
    consoleView->document()->setMaximumBlockCount(kConsoleLines);
    consoleView->setMinimumHeight(160);
    consoleView->setStyleSheet(QStringLiteral("QPlainTextEdit { background: #F3F5F8; color: #0F1720; border: "
                                              "1px solid #E6EAF0; border-radius: 6px; "
                                              "font-family: 'Geist Mono'; font-size: 9pt; }"
                                              "QPlainTextEdit:focus { border-color: #4CC2FF; }"));
    inner->addWidget(consoleView);
    consoleInput = new QLineEdit(container);
    consoleInput->setObjectName(QStringLiteral("receiverConsoleInput"));
    consoleInput->setPlaceholderText(
        tr("Type a receiver command (e.g. GPS, IMU, GET_TELEM) and press Enter"));
    consoleInput->setStyleSheet(QStringLiteral(
        "QLineEdit { background: #F3F5F8; color: #0F1720; border: 1px solid #E6EAF0; border-radius: 4px; "
        "padding: 6px 8px; font-family: 'Geist Mono'; font-size: 9pt; }"
        "QLineEdit:focus { border-color: #4CC2FF; }"));
    connect(consoleInput, &QLineEdit::returnPressed, this, &ReceiverSettingsPanel::onConsoleReturn);
    inner->addWidget(consoleInput);
    usbTools.append(consoleInput);
}

QPushButton* ReceiverSettingsPanel::addToolButton(
    QHBoxLayout* row, const QString& text, const QString& command, const QString& toolTip)
{
    QPushButton* button = makeToolButton(text, advancedContainer);
    button->setToolTip(toolTip);
    if (command.contains(QLatin1String("%1"))) {
        // A stream switch: on sends 1, off sends 0.
        button->setCheckable(true);
        connect(button, &QPushButton::toggled, this,
            [this, command](bool on) { sendCommand(command.arg(on ? 1 : 0)); });
    } else {
        connect(button, &QPushButton::clicked, this, [this, command] { sendCommand(command); });
    }
    row->addWidget(button);
    usbTools.append(button);
    return button;
}

void ReceiverSettingsPanel::refreshTools(bool v4, bool connected)
{
    const int gyroState = manager->gyroCalState();
    gyroButton->setEnabled(
        v4 && manager->canCalibrateGyro() && gyroState != ReceiverConfigManager::GyroCalRunning);
    if (gyroState != ReceiverConfigManager::GyroCalIdle)
        gyroNote->setText(manager->gyroCalText());
    else if (manager->canCalibrateGyro())
        gyroNote->clear();
    else
        gyroNote->setText(tr("Connect the receiver (USB or ELRS) first"));

    const QString axes = manager->imuAxes();
    mountingValue->setText(axes.isEmpty() ? QStringLiteral("—") : axes);

    const int mounting = manager->mountingState();
    detectButton->setEnabled(
        v4 && manager->canDetectMounting() && mounting != ReceiverConfigManager::MountingRunning);
    if (mounting != ReceiverConfigManager::MountingIdle)
        mountingNote->setText(manager->mountingText());
    else if (manager->canDetectMounting())
        mountingNote->clear();
    else if (manager->isOverElrs())
        mountingNote->setText(tr("Over ELRS this needs receiver firmware 4.4.3 or newer"));
    else
        mountingNote->setText(tr("Connect the receiver (USB or ELRS) first"));

    for (QWidget* tool : std::as_const(usbTools))
        tool->setEnabled(connected);
    if (!connected) {
        // The receiver is gone: nothing to tell it.
        for (QPushButton* stream : {rawNmeaButton, liveStreamButton}) {
            const QSignalBlocker block(stream);
            stream->setChecked(false);
        }
    }
}

void ReceiverSettingsPanel::toggleAdvanced()
{
    const bool shown = !advancedContainer->isVisibleTo(this);
    advancedContainer->setVisible(shown);
    advancedSwitch->setText(shown ? tr("Hide") : tr("Show"));
    AppSettings::set(QStringLiteral("ui/receiverAdvanced"), shown);
}

void ReceiverSettingsPanel::appendConsole(const QString& line)
{
    consoleView->appendPlainText(line);
    consoleView->verticalScrollBar()->setValue(consoleView->verticalScrollBar()->maximum());
}

void ReceiverSettingsPanel::sendCommand(const QString& command)
{
    if (manager && manager->sendConsoleCommand(command))
        appendConsole(QStringLiteral("> %1").arg(command));
    else
        appendConsole(tr("! Connect the receiver first"));
}

void ReceiverSettingsPanel::onConsoleReturn()
{
    const QString text = consoleInput->text().trimmed();
    if (text.isEmpty())
        return;
    if (isDfu(text))
        appendConsole(tr("! DFU is not available here — use Firmware → Update receiver"));
    else
        sendCommand(text);
    consoleInput->clear();
}

void ReceiverSettingsPanel::confirmGyroCalibration()
{
    if (!manager)
        return;
    const auto answer = velt::MessageBox::question(this, tr("Calibrate gyro"),
        tr("Put the car on a flat surface and keep it still, then press Yes."),
        QDialogButtonBox::Yes | QDialogButtonBox::No);
    // The outcome comes back through gyroCalChanged.
    if (answer == QDialogButtonBox::Yes && manager)
        manager->calibrateGyro();
}

void ReceiverSettingsPanel::startMountingDetection()
{
    if (!manager)
        return;
    const auto answer = velt::MessageBox::information(this, tr("Detect mounting (1 of 2)"),
        tr("Put the car on a flat surface and keep it still, then press OK."),
        QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    if (answer != QDialogButtonBox::Ok || !manager)
        return;
    mountingFlowActive = manager->detectMounting(0);
    if (!mountingFlowActive)
        appendConsole(tr("! Connect the receiver first"));
}

void ReceiverSettingsPanel::onMountingChanged()
{
    refresh();
    if (!manager || !mountingFlowActive || manager->mountingState() == ReceiverConfigManager::MountingRunning)
        return;
    if (manager->mountingState() != ReceiverConfigManager::MountingNeedNoseUp) {
        // Done or failed: the note shows the result.
        mountingFlowActive = false;
        return;
    }
    const auto answer = velt::MessageBox::information(this, tr("Detect mounting (2 of 2)"),
        tr("Lift the FRONT of the car about 30° and hold it there, then press OK."),
        QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    mountingFlowActive = answer == QDialogButtonBox::Ok && manager && manager->detectMounting(1);
}

void ReceiverSettingsPanel::setMountingByHand()
{
    bool ok = false;
    const QString answer = velt::MessageBox::getText(this, tr("Set mounting by hand"),
        tr("Board axes pointing forward, left and up, e.g. -Y +X +Z:"), QStringLiteral("-Y +X +Z"), &ok)
                               .trimmed()
                               .toUpper();
    if (!ok || answer.isEmpty())
        return;
    static const QRegularExpression axes(QStringLiteral("^[+-][XYZ] [+-][XYZ] [+-][XYZ]$"));
    const QString simplified = answer.simplified();
    if (axes.match(simplified).hasMatch())
        sendCommand(QStringLiteral("SET_IMU_AXES %1").arg(simplified));
    else
        appendConsole(tr("! Use three axes like -Y +X +Z"));
}

} // namespace quorvex

#include "views/transmissionview.h"

#include "controller/quorvexcontroller.h"
#include "veltui/dialogchrome.h"
#include "veltui/fittedtabwidget.h"
#include "views/dialoghelpers.h"
#include "views/receiversettingspanel.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace quorvex {

namespace {

QFrame* makeBanner(const QString& name, const QString& sheet, QWidget* parent)
{
    auto* banner = new QFrame(parent);
    banner->setObjectName(name);
    banner->setStyleSheet(sheet);
    banner->hide();
    return banner;
}

} // namespace

TransmissionView::TransmissionView(QuorvexController* controller, QWidget* parent)
    : QDialog(parent),
      timing(ViewTiming::current()),
      controller(controller),
      manager(controller ? controller->elrsParameterManager() : nullptr)
{
    setWindowTitle(tr("Telemetry"));
    setWindowFlag(Qt::CustomizeWindowHint, true);
    setWindowFlag(Qt::WindowTitleHint, true);
    setWindowFlag(Qt::WindowCloseButtonHint, true);
    setWindowFlag(Qt::WindowSystemMenuHint, false);
    setMinimumSize(720, 620);
    resize(780, 720);

    buildUi();

    if (controller) {
        connect(controller, &QuorvexController::linkStatisticsUpdated, this,
            &TransmissionView::onLinkStatisticsUpdated);
        // The card says "no link" again rather than keep figures of a link
        // that has gone.
        connect(controller, &QuorvexController::linkStatisticsCleared, this, [this] {
            linkSeen = false;
            tilesDirty = true;
        });
        connect(controller, &QuorvexController::runningChanged, this, &TransmissionView::onRunningChanged);
        connect(
            controller, &QuorvexController::configModeChanged, this, &TransmissionView::onConfigModeChanged);
        connect(
            controller, &QuorvexController::crsfFrameReceived, this, &TransmissionView::onCrsfFrameReceived);
        // The console's text lines come from the bytes as read, with the
        // frames in them left out.
        connect(controller, &QuorvexController::telemetryReceived, this, &TransmissionView::onTelemetryBytes);
        connect(controller, &QuorvexController::telemetrySensorsUpdated, this,
            [this] { sensorValuesDirty = true; });
        connect(controller, &QuorvexController::telemetrySensorListChanged, this, [this] {
            sensorValuesDirty = true;
            sensorListDirty = true;
            refreshDiscoverButton();
        });
        refreshLinkTilesFromController();
    }
    if (manager) {
        connect(
            manager, &ElrsParameterManager::discoveryStarted, this, &TransmissionView::onDiscoveryStarted);
        connect(
            manager, &ElrsParameterManager::discoveryProgress, this, &TransmissionView::onDiscoveryProgress);
        connect(
            manager, &ElrsParameterManager::discoveryComplete, this, &TransmissionView::onDiscoveryComplete);
        connect(
            manager, &ElrsParameterManager::discoveryAborted, this, &TransmissionView::onDiscoveryAborted);
        connect(manager, &ElrsParameterManager::fieldUpdated, this, &TransmissionView::onFieldUpdated);
        connect(manager, &ElrsParameterManager::error, this, &TransmissionView::onManagerError);
    }

    counterTimer = new QTimer(this);
    counterTimer->setInterval(timing.telemetryTickMs);
    connect(counterTimer, &QTimer::timeout, this, &TransmissionView::onCounterTick);
    counterTimer->start();

    discoveryTimer = new QTimer(this);
    discoveryTimer->setSingleShot(true);
    discoveryTimer->setInterval(timing.engageMs);
    connect(discoveryTimer, &QTimer::timeout, this, &TransmissionView::onDiscoveryTimer);

    applyTimer = new QTimer(this);
    applyTimer->setSingleShot(true);
    applyTimer->setInterval(timing.applyRestartMs);
    connect(applyTimer, &QTimer::timeout, this, &TransmissionView::finishApply);
    appliedTimer = new QTimer(this);
    appliedTimer->setSingleShot(true);
    appliedTimer->setInterval(timing.appliedNoticeMs);
    connect(appliedTimer, &QTimer::timeout, this, [this] { appliedLabel->hide(); });

    // Opened after an earlier walk: the parameters are there at once.
    if (listShown())
        rebuildParameterTree();

    refreshConfigureButton();
    refreshState();
    velt::applyDialogChrome(this, QString());
}

TransmissionView::~TransmissionView() = default;

void TransmissionView::buildUi()
{
    // The dialog's frame scrolls the tabs on a short screen and keeps the
    // closing button below them in view.
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(22, 8, 22, 16);
    column->setSpacing(12);

    tabs = new velt::FittedTabWidget(this);
    column->addWidget(tabs, 1);
    auto* closeRow = new QHBoxLayout;
    closeRow->addStretch(1);
    auto* closeButton = new QPushButton(tr("Close"), this);
    closeButton->setObjectName(QStringLiteral("closeButton"));
    connect(closeButton, &QPushButton::clicked, this, &QDialog::accept);
    closeRow->addWidget(closeButton);
    column->addLayout(closeRow);

    // Telemetry tab.
    auto* telemetryPage = new QWidget(tabs);
    auto* telemetryColumn = new QVBoxLayout(telemetryPage);
    telemetryColumn->setContentsMargins(12, 12, 12, 12);
    telemetryColumn->setSpacing(12);
    telemetryColumn->addWidget(buildLinkCard(telemetryPage));
    telemetryColumn->addWidget(buildSensorCard(telemetryPage));
    telemetryColumn->addWidget(buildRawCard(telemetryPage));
    telemetryColumn->addStretch(1);
    tabs->addTab(telemetryPage, tr("Telemetry"));

    // RF settings tab.
    auto* rfPage = new QWidget(tabs);
    auto* rfColumn = new QVBoxLayout(rfPage);
    rfColumn->setContentsMargins(12, 12, 12, 12);
    rfColumn->setSpacing(12);
    auto* buttonRow = new QHBoxLayout;
    buttonRow->setContentsMargins(0, 0, 0, 0);
    buttonRow->addStretch(1);
    configureButton = new QPushButton(tr("Start configuring"), rfPage);
    configureButton->setObjectName(QStringLiteral("configureButton"));
    configureButton->setProperty("primary", true);
    configureButton->setProperty("big", true);
    configureButton->setMinimumWidth(240);
    configureButton->setCursor(Qt::PointingHandCursor);
    connect(configureButton, &QPushButton::clicked, this, &TransmissionView::onConfigureClicked);
    buttonRow->addWidget(configureButton);
    buttonRow->addStretch(1);
    rfColumn->addLayout(buttonRow);

    QFrame* card = makeCard(rfPage);
    auto* cardColumn = new QVBoxLayout(card);
    cardColumn->setContentsMargins(16, 16, 16, 16);
    cardColumn->setSpacing(10);
    cardColumn->addWidget(makeHeading(tr("RF settings"), card));

    stateBanner = makeBanner(QStringLiteral("stateBanner"),
        QStringLiteral("QFrame#stateBanner { background: #FDF1DC; border: none; border-radius: 12px; }"
                       "QLabel { color: #B06F00; font-weight: 500; }"),
        card);
    auto* stateRow = new QHBoxLayout(stateBanner);
    stateRow->setContentsMargins(12, 8, 12, 8);
    stateLabel = new QLabel(stateBanner);
    stateLabel->setWordWrap(true);
    stateLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    stateRow->addWidget(stateLabel);
    cardColumn->addWidget(stateBanner);

    errorBanner = makeBanner(QStringLiteral("errorBanner"),
        QStringLiteral("QFrame#errorBanner { background: #FDE8E8; border: none; border-radius: 12px; }"
                       "QLabel { color: #C81F24; font-weight: 500; }"),
        card);
    auto* errorRow = new QHBoxLayout(errorBanner);
    errorRow->setContentsMargins(12, 8, 12, 8);
    errorRow->setSpacing(12);
    errorLabel = new QLabel(errorBanner);
    errorLabel->setWordWrap(true);
    // Manager errors can quote names the module reported.
    errorLabel->setTextFormat(Qt::PlainText);
    errorRow->addWidget(errorLabel, 1);
    retryButton = new QPushButton(tr("Retry"), errorBanner);
    retryButton->setObjectName(QStringLiteral("retryButton"));
    retryButton->setProperty("danger", true);
    connect(retryButton, &QPushButton::clicked, this, &TransmissionView::onRetryClicked);
    errorRow->addWidget(retryButton);
    cardColumn->addWidget(errorBanner);

    discoveringLabel = new QLabel(tr("Discovering parameters…"), card);
    discoveringLabel->setObjectName(QStringLiteral("discoveringLabel"));
    discoveringLabel->setStyleSheet(QStringLiteral("color: #0F1720; font-size: 10pt; padding: 4px 0;"));
    discoveringLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    discoveringLabel->hide();
    cardColumn->addWidget(discoveringLabel);

    useManualButton = new QPushButton(tr("Use manual settings"), card);
    useManualButton->setObjectName(QStringLiteral("useManualButton"));
    useManualButton->setCursor(Qt::PointingHandCursor);
    useManualButton->setProperty("link", true);
    connect(useManualButton, &QPushButton::clicked, this, &TransmissionView::onUseManualClicked);
    useManualButton->hide();
    cardColumn->addWidget(useManualButton, 0, Qt::AlignHCenter);

    cardColumn->addWidget(buildManualPanel(card));
    cardColumn->addWidget(buildRfTree(card), 1);
    cardColumn->addWidget(buildApplyBar(card));

    appliedLabel = new QLabel(card);
    appliedLabel->setObjectName(QStringLiteral("appliedLabel"));
    // A refusal can quote the module's names.
    appliedLabel->setTextFormat(Qt::PlainText);
    appliedLabel->hide();
    cardColumn->addWidget(appliedLabel);
    cardColumn->addStretch(1);
    rfColumn->addWidget(card, 1);
    tabs->addTab(rfPage, tr("RF settings"));

    tabs->addTab(new ReceiverSettingsPanel(controller, tabs), tr("Receiver"));
}

void TransmissionView::showRfSettingsTab()
{
    if (tabs && tabs->count() > 1)
        tabs->setCurrentIndex(1);
}

void TransmissionView::showReceiverTab()
{
    if (tabs && tabs->count() > 2)
        tabs->setCurrentIndex(2);
}

void TransmissionView::refreshState()
{
    const bool configMode = controller && controller->isConfigMode();
    if (manager && manager->isDiscovering())
        m_viewState = Discovering;
    else if (configMode && discoveryTimer->isActive())
        m_viewState = Engaging;
    else if (listShown())
        m_viewState = configMode ? Editing : ReadOnly;
    else if (manualMode)
        m_viewState = Manual;
    else if (!errorMessage.isEmpty())
        m_viewState = Failed;
    else
        m_viewState = Idle;

    // The banner names the button as it reads now, and says why it is locked.
    const bool locked = !configMode && controller && controller->isRunning();
    QString banner;
    switch (m_viewState) {
    case Idle:
        if (configMode)
            banner =
                tr("The RF settings were not read. Press Stop configuring, then Start configuring to try "
                   "again.");
        else if (locked)
            banner = tr("Stop transmission, then press Start configuring to read RF settings.");
        else
            banner = tr("Press Start configuring to read RF settings.");
        break;
    case Engaging:
        banner = tr("Engaging ELRS module… (a few seconds)");
        break;
    case ReadOnly:
        banner = locked
            ? tr("Config mode stopped — settings shown from last discovery. Stop transmission, then "
                 "press Start configuring to make changes.")
            : tr("Config mode stopped — settings shown from last discovery. Press Start configuring "
                 "to make changes.");
        break;
    default:
        break;
    }
    stateLabel->setText(banner);
    stateBanner->setVisible(!banner.isEmpty());

    // A list cut short is shown with what it lacks, and a way to read it all.
    const bool cutShort = (m_viewState == Editing || m_viewState == ReadOnly) && manager->walkCutShort();
    errorBanner->setVisible(m_viewState == Failed || cutShort);
    if (m_viewState == Failed || cutShort) {
        errorLabel->setText(cutShort ? cutShortReason() : errorMessage);
        retryButton->setEnabled(configMode);
        retryButton->setToolTip(configMode ? QString() : tr("Start configuring to retry"));
    }
    discoveringLabel->setVisible(m_viewState == Discovering);
    useManualButton->setVisible(m_viewState == Discovering || m_viewState == Failed);
    rfTree->setVisible(m_viewState == Editing || m_viewState == ReadOnly);
    manualPanel->setVisible(m_viewState == Manual);

    updateRowEditability();
    refreshManualPanel();
    refreshUnsavedCount();
}

void TransmissionView::refreshConfigureButton()
{
    if (!controller || !configureButton)
        return;
    const bool configMode = controller->isConfigMode();
    configureButton->setText(configMode ? tr("Stop configuring") : tr("Start configuring"));
    const bool enabled = configMode || !controller->isRunning();
    configureButton->setEnabled(enabled);
    configureButton->setToolTip(enabled ? QString() : tr("Stop transmission first"));
}

void TransmissionView::onConfigureClicked()
{
    if (!controller)
        return;
    // The outcome comes back through configModeChanged.
    if (controller->isConfigMode())
        controller->stopConfigMode();
    else
        controller->startConfigMode();
}

void TransmissionView::onConfigModeChanged(bool active)
{
    clearPendingChanges();
    if (active) {
        manualMode = false;
        errorMessage.clear();
        if (manager && !manager->isDiscovering() && !discoveryTimer->isActive())
            discoveryTimer->start();
    } else {
        discoveryTimer->stop();
    }
    refreshConfigureButton();
    refreshState();
}

void TransmissionView::onDiscoveryTimer()
{
    // The module needs a moment in configuration mode before it can be walked.
    if (manager && controller && controller->isConfigMode() && !manager->isDiscovering()) {
        manualMode = false;
        errorMessage.clear();
        manager->startDiscovery();
    }
    refreshState();
}

void TransmissionView::onRunningChanged(bool)
{
    refreshConfigureButton();
    refreshState();
}

void TransmissionView::onDiscoveryAborted()
{
    refreshState();
}

void TransmissionView::onManagerError(QString message)
{
    if (applying)
        applyRefusals.append(message);
    errorMessage = message;
    // A walk that timed out after listing fields: the tree shows them.
    if (m_viewState == Discovering && manager && manager->walkCutShort()) {
        rebuildParameterTree();
        clearPendingChanges();
    }
    // A module that never answered gets the reason and a Retry; one that
    // answered but gave nothing usable falls back to the manual presets.
    if (manager && !listShown() && !manager->isDiscovering() && !manager->walkUnanswered())
        manualMode = true;
    refreshState();
}

bool TransmissionView::listShown() const
{
    return manager && (manager->state() == ElrsParameterManager::State::Ready || manager->walkCutShort());
}

QString TransmissionView::cutShortReason() const
{
    QList<int> ids;
    for (const ElrsParameterManager::Parameter& p : manager->parameters())
        ids.append(p.fieldId);
    const int last = ids.isEmpty() ? 0 : *std::max_element(ids.cbegin(), ids.cend());
    // Fields are numbered from 1 without gaps: a gap is a field not read.
    QStringList gaps;
    bool several = false;
    for (int id = 1; id < last; ++id) {
        if (ids.contains(id))
            continue;
        int to = id;
        while (to + 1 < last && !ids.contains(to + 1))
            ++to;
        several = several || to > id || !gaps.isEmpty();
        gaps.append(to == id ? QString::number(id) : QStringLiteral("%1–%2").arg(id).arg(to));
        id = to;
    }
    QString notRead = tr("any after field %1").arg(last);
    if (!gaps.isEmpty()) {
        notRead = (several ? tr("fields %1 and any after field %2") : tr("field %1 and any after field %2"))
                      .arg(gaps.join(QStringLiteral(", ")))
                      .arg(last);
    }
    return tr("Reading the RF settings timed out after field %1. Shown are the settings read; not read: %2. "
              "Retry to read them all.")
        .arg(last)
        .arg(notRead);
}

void TransmissionView::onRetryClicked()
{
    if (!manager || !controller || !controller->isConfigMode())
        return;
    manualMode = false;
    errorMessage.clear();
    manager->startDiscovery();
    refreshState();
}

void TransmissionView::onUseManualClicked()
{
    if (manager && manager->isDiscovering())
        manager->abortDiscovery();
    manualMode = true;
    errorMessage.clear();
    refreshState();
}

void TransmissionView::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    refreshConfigureButton();
    refreshState();
}

void TransmissionView::done(int result)
{
    discoveryTimer->stop();
    // Closed before the apply came due: configuration mode is left below.
    applyTimer->stop();
    if (controller && controller->isConfigMode())
        controller->stopConfigMode();
    QDialog::done(result);
}

} // namespace quorvex

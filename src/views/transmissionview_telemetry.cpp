#include "views/transmissionview.h"

#include "controller/quorvexcontroller.h"
#include "link/crsfprotocol.h"
#include "views/dialoghelpers.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTime>
#include <QVBoxLayout>

#include <algorithm>

namespace quorvex {

namespace {

constexpr int kMaxLogLines = 400;

// The telemetry frames the log shows; everything else (parameter and device
// frames) is left out.
bool isLoggedFrame(uint8_t type)
{
    switch (type) {
    case 0x02:
    case 0x07:
    case 0x08:
    case 0x09:
    case 0x14:
    case 0x1E:
    case 0x21:
    case 0x23:
        return true;
    default:
        return false;
    }
}

double signed16(const QByteArray& payload, int offset)
{
    return static_cast<int16_t>(CrsfProtocol::be16(payload, offset));
}

QString fixed(double value, int decimals)
{
    return QString::number(value, 'f', decimals);
}

QLabel* addTile(QGridLayout* grid, const QString& caption, int r, int c, const QString& name, QWidget* parent)
{
    auto* captionLabel = new QLabel(caption, parent);
    captionLabel->setStyleSheet(QStringLiteral("color: #5B6675; font-size: 9pt; letter-spacing: 0.5px;"));
    auto* value = new QLabel(QStringLiteral("—"), parent);
    value->setObjectName(name);
    value->setStyleSheet(
        QStringLiteral("color: #0F1720; font-family: 'Geist Mono'; font-size: 13pt; font-weight: bold;"));
    grid->addWidget(captionLabel, 2 * r, c);
    grid->addWidget(value, 2 * r + 1, c);
    return value;
}

} // namespace

QFrame* TransmissionView::buildLinkCard(QWidget* parent)
{
    QFrame* card = makeCard(parent);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(10);
    column->addWidget(makeHeading(tr("Link status"), card));
    auto* grid = new QGridLayout;
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(24);
    grid->setVerticalSpacing(8);
    rssi1Value = addTile(grid, tr("RSSI 1 (dBm)"), 0, 0, QStringLiteral("rssi1Value"), card);
    rssi2Value = addTile(grid, tr("RSSI 2 (dBm)"), 0, 1, QStringLiteral("rssi2Value"), card);
    lqValue = addTile(grid, tr("Link Quality"), 0, 2, QStringLiteral("lqValue"), card);
    snrValue = addTile(grid, tr("SNR (dB)"), 1, 0, QStringLiteral("snrValue"), card);
    txPowerValue = addTile(grid, tr("TX Power"), 1, 1, QStringLiteral("txPowerValue"), card);
    rfModeValue = addTile(grid, tr("RF Mode"), 1, 2, QStringLiteral("rfModeValue"), card);
    column->addLayout(grid);
    linkHint = new QLabel(tr("Link status appears when connected to a receiver."), card);
    linkHint->setObjectName(QStringLiteral("linkHint"));
    linkHint->setStyleSheet(QStringLiteral("color: #5B6675; font-size: 9pt; padding: 2px 0;"));
    linkHint->setWordWrap(true);
    column->addWidget(linkHint);
    return card;
}

QFrame* TransmissionView::buildRawCard(QWidget* parent)
{
    QFrame* card = makeCard(parent);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(10);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 0, 0);
    header->addWidget(makeHeading(tr("Receiver telemetry (raw)"), card));
    header->addStretch(1);
    rxLabel = new QLabel(QStringLiteral("RX 0 B"), card);
    rxLabel->setObjectName(QStringLiteral("rxLabel"));
    rxLabel->setStyleSheet(QStringLiteral("color: #0B7FD0; font-size: 9pt; font-family: 'Geist Mono';"));
    rxLabel->setToolTip(tr("Total raw bytes received from the transmitter. If this stays 0, nothing is "
                           "coming back at all."));
    header->addWidget(rxLabel);
    framesLabel = new QLabel(tr("0 frames"), card);
    framesLabel->setObjectName(QStringLiteral("framesLabel"));
    framesLabel->setStyleSheet(QStringLiteral("color: #5B6675; font-size: 9pt;"));
    header->addWidget(framesLabel);
    pauseButton = new QPushButton(tr("Pause"), card);
    pauseButton->setObjectName(QStringLiteral("pauseButton"));
    pauseButton->setCheckable(true);
    pauseButton->setStyleSheet(QStringLiteral(
        "QPushButton { padding: 4px 12px; font-size: 9pt; }QPushButton:checked { background: #FDF1DC; }"));
    connect(pauseButton, &QPushButton::toggled, this,
        [this](bool checked) { pauseButton->setText(checked ? tr("Resume") : tr("Pause")); });
    header->addWidget(pauseButton);
    auto* clearButton = new QPushButton(tr("Clear"), card);
    clearButton->setObjectName(QStringLiteral("clearButton"));
    clearButton->setStyleSheet(QStringLiteral("QPushButton { padding: 4px 12px; font-size: 9pt; }"));
    connect(clearButton, &QPushButton::clicked, this, &TransmissionView::clearLog);
    header->addWidget(clearButton);
    column->addLayout(header);

    logView = new QPlainTextEdit(card);
    logView->setObjectName(QStringLiteral("telemetryLog"));
    logView->setReadOnly(true);
    logView->document()->setMaximumBlockCount(kMaxLogLines);
    logView->setMinimumHeight(140);
    logView->setMaximumHeight(220);
    logView->setLineWrapMode(QPlainTextEdit::NoWrap);
    logView->setPlaceholderText(
        tr("Telemetry frames from the receiver appear here (battery, attitude, GPS, link stats)."));
    logView->setStyleSheet(
        QStringLiteral("QPlainTextEdit {  background: #F3F5F8; color: #5B6675;  border: 1px "
                       "solid #E6EAF0; border-radius: 6px;  font-family: 'Geist Mono'; "
                       "font-size: 9pt;}QPlainTextEdit:focus { border-color: #4CC2FF; }"));
    column->addWidget(logView);

    auto* consoleRow = new QHBoxLayout;
    consoleRow->setContentsMargins(0, 0, 0, 0);
    consoleRow->setSpacing(8);
    consoleInput = new QLineEdit(card);
    consoleInput->setObjectName(QStringLiteral("consoleInput"));
    consoleInput->setPlaceholderText(tr("Type a command (e.g. HELP, STATUS, TELEM 1) and press Enter"));
    consoleInput->setStyleSheet(QStringLiteral(
        "QLineEdit {  background: #F3F5F8; color: #0F1720;  border: 1px "
        "solid #E6EAF0; border-radius: 4px;  padding: 6px 8px; "
        "font-family: 'Geist Mono'; font-size: 9pt;}QLineEdit:focus { border-color: #4CC2FF; }"));
    connect(consoleInput, &QLineEdit::returnPressed, this, &TransmissionView::sendConsoleCommand);
    consoleRow->addWidget(consoleInput, 1);
    auto* send = new QPushButton(tr("Send"), card);
    send->setObjectName(QStringLiteral("sendButton"));
    send->setStyleSheet(QStringLiteral("QPushButton { padding: 6px 16px; font-size: 9pt; }"));
    connect(send, &QPushButton::clicked, this, &TransmissionView::sendConsoleCommand);
    consoleRow->addWidget(send);
    column->addLayout(consoleRow);

    logRing.resize(kMaxLogLines);
    return card;
}

void TransmissionView::refreshLinkTilesFromController()
{
    if (!controller)
        return;
    linkSeen = controller->hasLinkStatistics();
    tilesDirty = false;
    updateLinkTiles(controller->lastLinkStatistics());
}

void TransmissionView::updateLinkTiles(const LinkStatistics& stats)
{
    const QString power = txPowerLabel();
    if (!linkSeen) {
        const QString none = QStringLiteral("--");
        for (QLabel* tile : {rssi1Value, rssi2Value, lqValue, snrValue, rfModeValue})
            tile->setText(none);
        txPowerValue->setText(power.isEmpty() ? none : power);
        linkHint->show();
        return;
    }
    auto rssi = [](int dbm) { return dbm == 0 ? QStringLiteral("—") : QString::number(dbm); };
    linkHint->hide();
    rssi1Value->setText(rssi(stats.uplinkRssi1));
    rssi2Value->setText(rssi(stats.uplinkRssi2));
    lqValue->setText(QStringLiteral("%1%").arg(std::min<int>(stats.uplinkLinkQuality, 100)));
    snrValue->setText(QString::number(int(stats.uplinkSnr)));
    // Without the module's setting, the power the link reports, in the
    // unit the sensor list uses: the link sends an index into the table.
    const int milliwatts = CrsfProtocol::txPowerMilliwatts(stats.uplinkTxPower);
    if (!power.isEmpty())
        txPowerValue->setText(power);
    else if (milliwatts >= 0)
        txPowerValue->setText(tr("%1 mW").arg(milliwatts));
    else
        txPowerValue->setText(QString::number(int(stats.uplinkTxPower)));
    rfModeValue->setText(QString::number(int(stats.rfMode)));
}

QString TransmissionView::txPowerLabel() const
{
    if (!manager)
        return {};
    // ExpressLRS 3 reports "TX Power" as the folder that holds "Max Power".
    const ElrsParameterManager::Parameter* p = manager->parameter(QStringLiteral("TX Power"));
    if (!p || p->type != 9)
        p = manager->parameter(QStringLiteral("Max Power"));
    if (!p || p->type != 9)
        return {};
    for (const ElrsParameterManager::Option& o : p->options) {
        if (o.index == p->value)
            return o.label;
    }
    return {};
}

void TransmissionView::onLinkStatisticsUpdated(quorvex::LinkStatistics stats)
{
    // Shown on the next tick: a burst of frames costs one repaint.
    linkSeen = true;
    pendingStats = stats;
    tilesDirty = true;
}

void TransmissionView::onTelemetryBytes(const QByteArray& data)
{
    rxBytes += quint64(data.size());
    // The frames of these bytes are reported after them: the lines wait for
    // them, so the log keeps the order they came in.
    flushConsoleText();
    consoleText = consoleLines.feed(data);
}

// Text lines are neither counted nor held back by Pause.
void TransmissionView::flushConsoleText()
{
    for (const QString& line : std::as_const(consoleText))
        appendLogLine(line);
    consoleText.clear();
}

void TransmissionView::onCrsfFrameReceived(uint8_t frameType, QByteArray payload)
{
    if (!isLoggedFrame(frameType))
        return;
    ++frameCount;
    framesDirty = true;
    if (pauseButton->isChecked())
        return;
    LogEntry entry;
    entry.timeMs = QTime::currentTime().msecsSinceStartOfDay();
    entry.type = frameType;
    entry.payload = payload;
    appendLogEntry(std::move(entry));
}

void TransmissionView::appendLogLine(const QString& line)
{
    LogEntry entry;
    entry.isText = true;
    entry.text = line;
    appendLogEntry(std::move(entry));
}

void TransmissionView::appendLogEntry(LogEntry&& entry)
{
    // A fixed ring: the newest lines win, nothing grows between ticks.
    const int size = int(logRing.size());
    if (logCount < size) {
        logRing[(logHead + logCount) % size] = std::move(entry);
        ++logCount;
    } else {
        logRing[logHead] = std::move(entry);
        logHead = (logHead + 1) % size;
    }
}

QString TransmissionView::formatFrameLine(int timeMs, uint8_t type, const QByteArray& payload)
{
    QString line = QStringLiteral("%1  %2 (0x%3)  [%4]  %5")
                       .arg(QTime::fromMSecsSinceStartOfDay(timeMs).toString(QStringLiteral("HH:mm:ss.zzz")),
                           frameTypeName(type).leftJustified(11, QLatin1Char(' ')),
                           QString::number(type, 16).rightJustified(2, QLatin1Char('0')),
                           QString::number(payload.size()).rightJustified(2, QLatin1Char(' ')),
                           QString::fromLatin1(payload.toHex(' ').toUpper()));
    const QString description = describeFrame(type, payload);
    if (!description.isEmpty())
        line += QStringLiteral("   |  ") + description;
    return line;
}

QString TransmissionView::frameTypeName(uint8_t type)
{
    switch (type) {
    case 0x02:
        return QStringLiteral("GPS");
    case 0x07:
        return QStringLiteral("VARIO");
    case 0x08:
        return QStringLiteral("MOTION");
    case 0x09:
        return QStringLiteral("BARO_ALT");
    case 0x14:
        return QStringLiteral("LINK_STATS");
    case 0x1E:
        return QStringLiteral("ATTITUDE");
    case 0x21:
        return QStringLiteral("FLIGHT_MODE");
    case 0x23:
        return QStringLiteral("ZEL_MOTION");
    default:
        return QStringLiteral("UNKNOWN");
    }
}

QString TransmissionView::describeFrame(uint8_t type, const QByteArray& payload)
{
    const int size = int(payload.size());
    switch (type) {
    case 0x08:
        if (size < 6)
            return {};
        return QStringLiteral("latA %1 m/s²  yaw %2 rad/s  jerk %3  I %4 A")
            .arg(fixed(signed16(payload, 0) / 100.0, 2), fixed(signed16(payload, 2) / 100.0, 2),
                fixed(signed16(payload, 4) / 10.0, 1),
                fixed(size >= 8 ? quint8(payload.at(7)) / 10.0 : 0.0, 1));
    case 0x23: {
        if (size < 7)
            return {};
        const CarMotion m = CrsfProtocol::parseMotion(payload);
        return QStringLiteral("seq %1  lon %2 g  lat %3 g  vert %4 g")
            .arg(QString::number(m.sequence), fixed(m.longitudinalG, 2), fixed(m.lateralG, 2),
                fixed(m.verticalG, 2));
    }
    case 0x14: {
        if (size < 10)
            return {};
        const LinkStatistics s = CrsfProtocol::parseLinkStatistics(payload);
        return QStringLiteral("RSSI %1 dBm  LQ %2%  SNR %3 dB")
            .arg(QString::number(s.uplinkRssi1), QString::number(s.uplinkLinkQuality),
                QString::number(int(s.uplinkSnr)));
    }
    case 0x1E: {
        if (size < 6)
            return {};
        constexpr double kDegPerRad = 57.29577951308232;
        auto degrees = [&](int offset) { return fixed(signed16(payload, offset) / 10000.0 * kDegPerRad, 1); };
        return QStringLiteral("pitch %1°  roll %2°  yaw %3°").arg(degrees(0), degrees(2), degrees(4));
    }
    default:
        return {};
    }
}

void TransmissionView::onCounterTick()
{
    if (framesDirty && framesLabel) {
        framesLabel->setText(tr("%1 frames").arg(frameCount));
        framesDirty = false;
    }
    if (rxBytes != rxBytesShown) {
        rxLabel->setText(QStringLiteral("RX %1 B").arg(rxBytes));
        rxBytesShown = rxBytes;
    }
    if (tilesDirty) {
        tilesDirty = false;
        updateLinkTiles(pendingStats);
    }
    refreshSensorTree();

    flushConsoleText();
    if (logCount == 0)
        return;
    QStringList lines;
    lines.reserve(logCount);
    const int size = int(logRing.size());
    for (int i = 0; i < logCount; ++i) {
        LogEntry& entry = logRing[(logHead + i) % size];
        lines.append(entry.isText ? entry.text : formatFrameLine(entry.timeMs, entry.type, entry.payload));
        entry = LogEntry();
    }
    logHead = 0;
    logCount = 0;
    logView->appendPlainText(lines.join(QLatin1Char('\n')));
    logView->verticalScrollBar()->setValue(logView->verticalScrollBar()->maximum());
}

void TransmissionView::clearLog()
{
    logView->clear();
    consoleText.clear();
    for (LogEntry& entry : logRing)
        entry = LogEntry();
    logHead = 0;
    logCount = 0;
    frameCount = 0;
    framesDirty = false;
    framesLabel->setText(tr("0 frames"));
}

void TransmissionView::sendConsoleCommand()
{
    const QString text = consoleInput->text().trimmed();
    if (text.isEmpty())
        return;
    QString status;
    qlonglong written = -1;
    if (controller)
        written = controller->serialWrite((text + QLatin1Char('\n')).toUtf8());
    if (written >= 0)
        status = tr("sent %1 bytes").arg(written);
    else
        status = tr("write FAILED — transmitter not connected");
    // One arg() call: a "%" the user typed is not expanded again.
    logView->appendPlainText(QStringLiteral("> %1   [%2]").arg(text, status));
    logView->verticalScrollBar()->setValue(logView->verticalScrollBar()->maximum());
    consoleInput->clear();
}

} // namespace quorvex

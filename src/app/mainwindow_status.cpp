// The state of the links at a glance, and the raw view for diagnosis: the
// header and product-card pills with the sidebar's live marks, the web pill,
// the link-statistics labels and tiles, and the debug console.

#include "app/mainwindow.h"

#include "app/carpagetexts.h"
#include "controller/quorvexcontroller.h"
#include "motion/motionsystemcontroller.h"
#include "veltui/card.h"
#include "veltui/listrow.h"
#include "veltui/pill.h"
#include "veltui/sidebar.h"

#include <QLabel>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTime>

namespace texts = quorvex::carpagetexts;

namespace {

constexpr int kPillPulseMs = 1200;
// The console keeps at most this many lines and drops the oldest in one go.
constexpr int kConsoleMaxLines = 500;
constexpr int kConsoleTrimLines = 100;

// Sidebar items marked live.
constexpr int kMotionItem = 1;
constexpr int kVehiclesItem = 2;

const char* levelTag(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg:
        return "DBG";
    case QtWarningMsg:
        return "WARN";
    case QtCriticalMsg:
        return "CRIT";
    case QtFatalMsg:
        return "FATAL";
    default:
        return "LOG";
    }
}

QString consoleTime(int msecsOfDay)
{
    return QTime::fromMSecsSinceStartOfDay(msecsOfDay).toString(QStringLiteral("hh:mm:ss.zzz"));
}

} // namespace

bool MainWindow::motionControllerOnline() const
{
    // Online once the board answers, not when its port merely opened.
    return motionController && motionController->isAnswering();
}

void MainWindow::updateStatusPills()
{
    const bool transmitting = controller && controller->isRunning();
    // An open port is all that is known of the transmitter until it
    // answers: a port with nothing behind it opens as well.
    const bool connected = controller && controller->isSerialConnected();
    const bool answered = connected && controller->hasTransmitterAnswered();

    if (transmitterPill) {
        if (transmitting) {
            transmitterPill->setLabelValue(tr("Transmitter"), tr("Transmitting"));
            transmitterPill->setTone(velt::Success);
        } else if (connected) {
            transmitterPill->setLabelValue(tr("Transmitter"), answered ? tr("Connected") : tr("Port open"));
            transmitterPill->setTone(velt::Info);
        } else {
            transmitterPill->setLabelValue(tr("Transmitter"), tr("Not connected"));
            transmitterPill->setTone(velt::Warning);
        }
        transmitterPill->setPulseDuration(kPillPulseMs);
        transmitterPill->setPulse(transmitting);
    }
    if (transmitterStatusPill) {
        transmitterStatusPill->setText(transmitting ? tr("Transmitting")
                : answered                          ? tr("Transmitter connected")
                : connected                         ? tr("Transmitter port open")
                                                    : tr("Transmitter not connected"));
        transmitterStatusPill->setTone(transmitting ? velt::Success : connected ? velt::Info : velt::Neutral);
        transmitterStatusPill->setPulseDuration(kPillPulseMs);
        transmitterStatusPill->setPulse(transmitting);
    }
    if (sidebar)
        sidebar->setItemLive(kVehiclesItem, transmitting);
    updateHeaderStop();

    const bool motionOnline = motionControllerOnline();
    if (controllerPill) {
        controllerPill->setLabelValue(tr("Controller"), motionOnline ? tr("Online") : tr("Offline"));
        controllerPill->setTone(motionOnline ? velt::Success : velt::Neutral);
        controllerPill->setPulseDuration(kPillPulseMs);
        controllerPill->setPulse(motionOnline);
    }
    if (controllerStatusPill) {
        controllerStatusPill->setText(motionOnline ? tr("Controller online") : tr("Controller offline"));
        controllerStatusPill->setTone(motionOnline ? velt::Success : velt::Neutral);
    }
    if (sidebar)
        sidebar->setItemLive(kMotionItem, motionOnline);
}

void MainWindow::setWebStatus(bool listening, int clients)
{
    if (!webPill)
        return;
    if (!listening) {
        webPill->setLabelValue(tr("Web"), tr("Offline"));
        webPill->setTone(velt::Neutral);
    } else if (clients <= 0) {
        webPill->setLabelValue(tr("Web"), tr("Ready"));
        webPill->setTone(velt::Info);
    } else {
        webPill->setLabelValue(tr("Web"), clients == 1 ? tr("1 client") : tr("%1 clients").arg(clients));
        webPill->setTone(velt::Success);
    }
}

void MainWindow::onLinkStatisticsUpdated(const quorvex::LinkStatistics& stats)
{
    if (auto* label = findChild<QLabel*>(QStringLiteral("rssiLabel")))
        label->setText(texts::rssiLabelText(stats));
    if (auto* label = findChild<QLabel*>(QStringLiteral("lqLabel")))
        label->setText(texts::lqLabelText(stats));

    // Without the car the last statistics are old news.
    const bool linked = controller && controller->isCarLinked();
    if (car.signalTile)
        car.signalTile->setText(linked ? texts::signalTileText(stats) : QStringLiteral("—"));
    if (car.linkQualityTile)
        car.linkQualityTile->setText(linked ? texts::linkQualityTileText(stats) : QStringLiteral("—"));

    if (auto* label = findChild<QLabel*>(QStringLiteral("snrLabel")))
        label->setText(texts::snrLabelText(stats));
    if (auto* label = findChild<QLabel*>(QStringLiteral("rfModeLabel")))
        label->setText(texts::rfModeLabelText(stats));
}

// The figures went with the link: the labels read as before the first.
void MainWindow::onLinkStatisticsCleared()
{
    static const char* const noFigures[4] = {
        QT_TR_NOOP("RSSI: --"), QT_TR_NOOP("LQ: --"), QT_TR_NOOP("SNR: --"), QT_TR_NOOP("RF: --")};
    for (int i = 0; i < 4; ++i) {
        if (car.linkLabels[i])
            car.linkLabels[i]->setText(tr(noFigures[i]));
    }
}

// Lines come from the program's log, the receiver and the transmitter:
// they are inserted as plain text, never guessed to be markup.
void MainWindow::appendConsoleLine(const QString& line)
{
    QTextDocument* document = car.consoleOutput->document();
    QTextCursor cursor(document);
    cursor.movePosition(QTextCursor::End);
    if (!document->isEmpty())
        cursor.insertBlock();
    cursor.insertText(line);

    // By lines of text (blocks), not by the lines they wrap to.
    if (document->blockCount() > kConsoleMaxLines) {
        QTextCursor oldest(document->firstBlock());
        oldest.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor, kConsoleTrimLines);
        oldest.removeSelectedText();
    }
}

// Keeps the arrival time and the data; no formatting here.
void MainWindow::queueConsoleLine(
    ConsoleSource source, QtMsgType type, const QString& text, const QByteArray& bytes)
{
    if (!car.consoleOutput)
        return;
    // More than the console keeps would only be trimmed again.
    if (consoleBacklog.size() >= kConsoleMaxLines)
        consoleBacklog.removeFirst();
    consoleBacklog.append({QTime::currentTime().msecsSinceStartOfDay(), source, type, text, bytes});
}

void MainWindow::flushConsole()
{
    if (consoleBacklog.isEmpty() || !car.consoleOutput)
        return;
    for (const ConsoleEntry& entry : std::as_const(consoleBacklog)) {
        const QString time = consoleTime(entry.msecsOfDay);
        switch (entry.source) {
        case ConsoleSource::Log:
            appendConsoleLine(
                QStringLiteral("[%1] %2: %3").arg(time, QLatin1String(levelTag(entry.type)), entry.text));
            break;
        case ConsoleSource::Receiver:
            appendConsoleLine(QStringLiteral("[%1] RX: %2").arg(time, entry.text));
            break;
        case ConsoleSource::Transmitter:
            appendConsoleLine(QStringLiteral("[%1] RX: %2").arg(time, texts::hexBytes(entry.bytes)));
            break;
        }
    }
    consoleBacklog.clear(); // keeps its capacity
    QScrollBar* scroll = car.consoleOutput->verticalScrollBar();
    scroll->setValue(scroll->maximum());
}

void MainWindow::onLogMessage(QtMsgType type, const QString& message)
{
    queueConsoleLine(ConsoleSource::Log, type, message, {});
}

void MainWindow::onReceiverDataReceived(const QString& line)
{
    queueConsoleLine(ConsoleSource::Receiver, QtDebugMsg, line, {});
}

void MainWindow::onTelemetryReceived(const QByteArray& data)
{
    queueConsoleLine(ConsoleSource::Transmitter, QtDebugMsg, {}, data);
}

void MainWindow::onClearConsole()
{
    consoleBacklog.clear();
    if (car.consoleOutput)
        car.consoleOutput->clear();
}

void MainWindow::onToggleDebugPanel()
{
    debugPanelVisible = !debugPanelVisible;
    if (car.debugPanel)
        car.debugPanel->setVisible(debugPanelVisible);
    if (auto* toggle = findChild<velt::ListRow*>(QStringLiteral("toggleDebugBtn")))
        toggle->setText(debugPanelVisible ? tr("Hide debug console") : tr("Debug console"));
}

#pragma once

#include "controller/elrsparametermanager.h"
#include "link/crsftypes.h"
#include "views/transmitterconsolelines.h"
#include "views/viewtiming.h"

#include <QByteArray>
#include <QDialog>
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>

#include <cstdint>
#include <vector>

class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;

namespace quorvex {

class QuorvexController;

// The "Telemetry" dialog: link quality, the raw telemetry log and the
// transmitter console, the car's sensor list, and the transmitter module's
// ExpressLRS RF settings, read and written in the transmitter's
// configuration mode. Closing it in any way leaves configuration mode.
//
// The implementation is split by tab: transmissionview.cpp (frame and the
// configuration-mode states), _rftree (parameter tree and writes), _manual
// (blind presets), _telemetry (tiles, log, console) and _sensors.
class TransmissionView : public QDialog {
    Q_OBJECT

public:
    // What the RF settings tab shows.
    enum ViewState {
        Idle = 0, // not configuring, nothing discovered
        Engaging = 1, // configuration mode on, waiting before the walk
        Discovering = 2,
        Editing = 3, // parameters known and configuration mode on
        ReadOnly = 4, // parameters from an earlier walk, configuration mode off
        Failed = 5, // no parameters and an error to show
        Manual = 6, // the blind presets
    };
    Q_ENUM(ViewState)

    TransmissionView(QuorvexController* controller, QWidget* parent = nullptr);
    ~TransmissionView() override;

    void showRfSettingsTab();
    void showReceiverTab();
    ViewState viewState() const { return m_viewState; }

    // Every way of closing ends here.
    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;

private Q_SLOTS:
    void onLinkStatisticsUpdated(quorvex::LinkStatistics stats);
    void onCrsfFrameReceived(uint8_t frameType, QByteArray payload);
    void sendConsoleCommand();
    void onDiscoveryStarted();
    void onDiscoveryProgress(int done, int total);
    void onDiscoveryComplete();
    void onDiscoveryAborted();
    void onFieldUpdated(int fieldId);
    void onManagerError(QString message);
    void onRunningChanged(bool running);
    void onConfigModeChanged(bool active);
    void onConfigureClicked();
    void onComboActivated(uint8_t fieldId, int optionIndex);
    void onWriteTimeout(uint8_t fieldId);
    void onRetryClicked();
    void onUseManualClicked();

private:
    // One blind preset row of the manual panel.
    struct ManualRfRow {
        uint8_t fieldId = 0;
        QComboBox* combo = nullptr;
        QLabel* marker = nullptr;
        int defaultIndex = 0;
    };

    // A telemetry frame or text line waiting for the next tick. The intake
    // only fills these in; the text is made on the tick.
    struct LogEntry {
        int timeMs = 0; // local time of day
        bool isText = false;
        uint8_t type = 0;
        QByteArray payload;
        QString text;
    };

    // Frame and states (transmissionview.cpp).
    void buildUi();
    void refreshState();
    void refreshConfigureButton();
    void onDiscoveryTimer();
    // The manager holds a list to show: a whole one, or one cut short.
    bool listShown() const;
    // What a list cut short lacks, by field number.
    QString cutShortReason() const;

    // RF tree and writes (transmissionview_rftree.cpp).
    QWidget* buildRfTree(QWidget* parent);
    QFrame* buildApplyBar(QWidget* parent);
    void rebuildParameterTree();
    void addParameterRow(const ElrsParameterManager::Parameter& parameter, QTreeWidgetItem* parentItem);
    QWidget* findParameterRow(uint8_t fieldId) const;
    void updateRowEditability();
    void refreshUnsavedCount();
    void applyPendingChanges();
    void writePendingParameter(uint8_t fieldId, int index);
    void finishParameterWrite(uint8_t fieldId, bool success);
    void finishApply();
    void discardPendingChanges();
    void clearPendingChanges();
    void resetTreeRow(uint8_t fieldId);
    void showWriteNotice(QLabel* label, const QString& text);

    // Manual presets (transmissionview_manual.cpp).
    QFrame* buildManualPanel(QWidget* parent);
    void onManualChoice(int row, int index);
    void refreshManualPanel();
    void hideManualMarkers();
    void writeManualChoices(const QHash<uint8_t, int>& choices);

    // Telemetry tab (transmissionview_telemetry.cpp).
    QFrame* buildLinkCard(QWidget* parent);
    QFrame* buildRawCard(QWidget* parent);
    void updateLinkTiles(const LinkStatistics& stats);
    void refreshLinkTilesFromController();
    QString txPowerLabel() const;
    static QString describeFrame(uint8_t type, const QByteArray& payload);
    static QString frameTypeName(uint8_t type);
    static QString formatFrameLine(int timeMs, uint8_t type, const QByteArray& payload);
    void appendLogEntry(LogEntry&& entry);
    void appendLogLine(const QString& line);
    void onCounterTick();
    void onTelemetryBytes(const QByteArray& data);
    void flushConsoleText();
    void clearLog();

    // Sensor list (transmissionview_sensors.cpp).
    QFrame* buildSensorCard(QWidget* parent);
    void refreshSensorTree();
    void onSensorItemChanged(QTreeWidgetItem* item, int column);
    void showSensorMenu(const QPoint& pos);
    void renameSensor(const QString& key);
    void confirmDeleteAllSensors();
    void refreshDiscoverButton();

    const ViewTiming timing;
    QuorvexController* controller = nullptr;
    ElrsParameterManager* manager = nullptr;

    // Frame and states.
    QTabWidget* tabs = nullptr;
    QPushButton* configureButton = nullptr;
    QTimer* discoveryTimer = nullptr;
    QFrame* stateBanner = nullptr;
    QLabel* stateLabel = nullptr;
    QFrame* errorBanner = nullptr;
    QLabel* errorLabel = nullptr;
    QPushButton* retryButton = nullptr;
    QLabel* discoveringLabel = nullptr;
    QPushButton* useManualButton = nullptr;
    ViewState m_viewState = Idle;
    QString errorMessage;
    bool manualMode = false;

    // RF tree and writes.
    QTreeWidget* rfTree = nullptr;
    QFrame* applyBar = nullptr;
    QLabel* unsavedLabel = nullptr;
    QLabel* appliedLabel = nullptr;
    // By field number: fields in two folders may share a name.
    QHash<uint8_t, int> pendingChanges; // field -> option index
    QHash<uint8_t, QPair<int, int>> inFlightWrites; // field -> {requested, previous}
    QTimer* applyTimer = nullptr; // leaves configuration mode after an apply
    QTimer* appliedTimer = nullptr; // hides the apply result
    bool applyFailed = false; // a write of the last apply was refused or failed
    bool applying = false; // inside applyPendingChanges: manager errors are write refusals
    QStringList applyRefusals; // their reasons

    // Manual presets.
    QFrame* manualPanel = nullptr;
    QLabel* manualHint = nullptr;
    QList<ManualRfRow> manualRows;
    QHash<uint8_t, int> manualPending; // field id -> option index

    // Telemetry tab.
    QLabel* rssi1Value = nullptr;
    QLabel* rssi2Value = nullptr;
    QLabel* lqValue = nullptr;
    QLabel* snrValue = nullptr;
    QLabel* txPowerValue = nullptr;
    QLabel* rfModeValue = nullptr;
    QLabel* linkHint = nullptr;
    bool linkSeen = false;
    bool tilesDirty = false;
    LinkStatistics pendingStats;
    QPlainTextEdit* logView = nullptr;
    QPushButton* pauseButton = nullptr;
    QLabel* framesLabel = nullptr;
    QLabel* rxLabel = nullptr;
    QLineEdit* consoleInput = nullptr;
    quint32 frameCount = 0;
    bool framesDirty = false;
    quint64 rxBytes = 0;
    TransmitterConsoleLines consoleLines;
    QStringList consoleText; // lines of the last bytes read, logged after their frames
    quint64 rxBytesShown = ~quint64(0);
    std::vector<LogEntry> logRing; // the pending batch, oldest at logHead
    int logHead = 0;
    int logCount = 0;
    QTimer* counterTimer = nullptr;

    // Sensor list.
    QTreeWidget* sensorTree = nullptr;
    QLabel* sensorCountLabel = nullptr;
    QPushButton* discoverButton = nullptr;
    QHash<QString, QTreeWidgetItem*> sensorItems;
    bool sensorValuesDirty = true;
    bool sensorListDirty = true;
    bool updatingSensors = false;
};

} // namespace quorvex

#pragma once

#include <QList>

class QLabel;
class QPushButton;
class QTextEdit;
class QTimer;
class QWidget;

namespace velt {
class BusyButton;
class Card;
class ChannelCell;
class DeviceRow;
class ListRow;
class MapView;
class Meter;
class Toggle;
class TxButton;
} // namespace velt

namespace quorvex {

class SteeringGaugeWidget;

// The widgets of the RC-car page that the window updates after building it.
// Every pointer is null until the page is built; the widgets belong to the
// page.
struct CarPageWidgets {
    // Live control.
    SteeringGaugeWidget* gauge = nullptr;
    QLabel* gearLabel = nullptr;
    velt::Meter* inputMeters[4] = {}; // throttle, brake, clutch, force feedback
    QLabel* inputValueLabels[4] = {};
    QLabel* liveHint = nullptr;
    QLabel* pedalHoldNotice = nullptr; // while a pedal does not count

    // Devices.
    velt::BusyButton* refreshButton = nullptr;
    QLabel* devicesSummary = nullptr;
    QLabel* profileDevicesHint = nullptr;
    velt::DeviceRow* transmitterRow = nullptr;
    velt::DeviceRow* wheelBaseRow = nullptr;
    velt::DeviceRow* pedalsRow = nullptr;
    velt::DeviceRow* shifterRow = nullptr;

    // Transmission: the required devices (transmitter, wheel base, pedals).
    QLabel* txStatusMarks[3] = {};
    QLabel* txStatusTexts[3] = {};
    velt::TxButton* startStopButton = nullptr;
    QLabel* startHint = nullptr;

    // Telemetry.
    QLabel* carLinkLabel = nullptr;
    QLabel* signalTile = nullptr;
    QLabel* linkQualityTile = nullptr;
    QWidget* telemetryTiles = nullptr;
    QWidget* receiverFeatures = nullptr;
    velt::Toggle* osdToggle = nullptr;
    velt::Toggle* gpsToggle = nullptr;
    velt::Toggle* motionToggle = nullptr;
    QLabel* gpsSubtitle = nullptr;
    QLabel* motionSubtitle = nullptr;
    QLabel* receiverStatusLabel = nullptr;

    // Location.
    velt::Card* locationCard = nullptr;
    QLabel* locationSubtitle = nullptr;
    QPushButton* openMapsButton = nullptr;
    QLabel* gpsSpeedTile = nullptr;
    QLabel* satellitesTile = nullptr;
    velt::MapView* mapView = nullptr;
    QTimer* gpsRefreshTimer = nullptr;

    // Configure.
    velt::ListRow* forceFeedbackRow = nullptr;
    QLabel* firmwareHint = nullptr;
    QList<velt::ListRow*> transmitterFirmwareRows;

    // Channel activity.
    velt::Card* channelCard = nullptr;
    QLabel* channelHint = nullptr;
    QList<velt::ChannelCell*> channelCells;

    // Debug console.
    velt::Card* debugPanel = nullptr;
    QLabel* linkLabels[4] = {}; // RSSI, LQ, SNR, RF mode
    QTextEdit* consoleOutput = nullptr;
};

} // namespace quorvex

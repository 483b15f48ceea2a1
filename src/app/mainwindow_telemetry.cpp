// The Telemetry card's pinned sensor tiles and the Location card.

#include "app/mainwindow.h"

#include "app/carpagetexts.h"
#include "controller/controllertiming.h"
#include "controller/quorvexcontroller.h"
#include "controller/receiverconfigmanager.h"
#include "veltui/theme.h"

#include <QDateTime>
#include <QFrame>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

const QString kDash = QStringLiteral("—");

} // namespace

void MainWindow::rebuildTelemetryDashboard()
{
    if (!car.telemetryTiles || !controller)
        return;
    QLayout* grid = car.telemetryTiles->layout();
    tileValueLabels.clear();
    while (QLayoutItem* item = grid->takeAt(0)) {
        if (QWidget* tile = item->widget())
            tile->deleteLater();
        delete item;
    }

    const QStringList keys = controller->telemetryDashboard();
    for (const QString& key : keys) {
        const quorvex::TelemetryRow row = controller->telemetrySensor(key);
        QString title = !row.label.isEmpty() ? row.label : row.defaultLabel;
        if (title.isEmpty())
            title = key;

        auto* tile = new QFrame(car.telemetryTiles);
        tile->setProperty("tile", true);
        tile->setObjectName(QStringLiteral("sensorTile_") + key);
        auto* column = new QVBoxLayout(tile);
        column->setContentsMargins(14, 10, 14, 10);
        column->setSpacing(2);
        // Names can be set by the phone app: never markup.
        QLabel* titleLabel = velt::label(title, "muted", tile);
        titleLabel->setTextFormat(Qt::PlainText);
        column->addWidget(titleLabel);
        auto* value = new QLabel(row.value.isEmpty() ? kDash : row.value, tile);
        value->setTextFormat(Qt::PlainText);
        value->setFont(velt::font(17, 600));
        column->addWidget(value);
        grid->addWidget(tile);
        tileValueLabels.insert(key, value);
    }
    car.telemetryTiles->setVisible(!keys.isEmpty());
}

// Runs on every sensor update: a label's style changes only when its stale
// state does.
void MainWindow::updateTelemetryDashboard()
{
    if (!controller || tileValueLabels.isEmpty())
        return;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // A sensor not heard from for longer than this is greyed out, as
    // everywhere else.
    const qint64 staleMs = quorvex::ControllerTiming::current().sensorStaleMs;
    for (auto it = tileValueLabels.cbegin(); it != tileValueLabels.cend(); ++it) {
        QLabel* value = it.value();
        const quorvex::TelemetryRow row = controller->telemetrySensor(it.key());
        // An empty value keeps the last one shown.
        if (!row.value.isEmpty() && value->text() != row.value)
            value->setText(row.value);
        const bool stale = row.updatedMs == 0 || now - row.updatedMs > staleMs;
        const QVariant was = value->property("stale");
        if (!was.isValid() || was.toBool() != stale) {
            value->setProperty("stale", stale);
            // The theme's muted ink (the sheet turns dark with the theme).
            value->setStyleSheet(stale ? QStringLiteral("color: #8A94A3;") : QString());
        }
    }
}

void MainWindow::updateGpsCard()
{
    if (!car.locationSubtitle || !controller)
        return;
    const quorvex::GpsFix fix = controller->gpsFix();
    if (car.openMapsButton)
        car.openMapsButton->setEnabled(fix.valid);
    const quorvex::ReceiverConfigManager* receiver = controller->receiverConfigManager();
    const bool gpsEnabled = !receiver || receiver->settings().gpsEnabled;
    const quorvex::carpagetexts::GpsCardTexts texts = quorvex::carpagetexts::gpsCardTexts(
        fix, controller->gpsFixAgeMs(), controller->gpsSatellites(), gpsEnabled);
    car.locationSubtitle->setText(texts.subtitle);
    car.gpsSpeedTile->setText(texts.speed);
    car.satellitesTile->setText(texts.satellites);
}

// The Telemetry card's pinned sensor tiles and the Location card.

#include "app/mainwindow.h"

#include "app/carpagetexts.h"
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

// A sensor not heard from for longer than this is greyed out.
constexpr qint64 kSensorStaleMs = 2000;
// A fix older than this is no longer live (this age already counts).
constexpr qint64 kFixLiveMs = 3000;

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
    for (auto it = tileValueLabels.cbegin(); it != tileValueLabels.cend(); ++it) {
        QLabel* value = it.value();
        const quorvex::TelemetryRow row = controller->telemetrySensor(it.key());
        // An empty value keeps the last one shown.
        if (!row.value.isEmpty() && value->text() != row.value)
            value->setText(row.value);
        const bool stale = row.updatedMs == 0 || now - row.updatedMs > kSensorStaleMs;
        const QVariant was = value->property("stale");
        if (!was.isValid() || was.toBool() != stale) {
            value->setProperty("stale", stale);
            value->setStyleSheet(stale ? QStringLiteral("color: #9AA4B2;") : QString());
        }
    }
}

void MainWindow::updateGpsCard()
{
    if (!car.locationSubtitle || !controller)
        return;
    const quorvex::GpsFix fix = controller->gpsFix();
    const qint64 age = controller->gpsFixAgeMs();
    if (car.openMapsButton)
        car.openMapsButton->setEnabled(fix.valid);

    const quorvex::ReceiverConfigManager* receiver = controller->receiverConfigManager();
    if (receiver && !receiver->settings().gpsEnabled) {
        car.locationSubtitle->setText(tr("GPS is turned off on the receiver (Telemetry card)"));
        car.gpsSpeedTile->setText(kDash);
        car.satellitesTile->setText(kDash);
        return;
    }

    const int satellites = controller->gpsSatellites();
    if (!fix.valid || age < 0) {
        car.locationSubtitle->setText(
            satellites < 0 ? tr("Waiting for a GPS fix") : tr("Searching for satellites (needs open sky)"));
        car.gpsSpeedTile->setText(kDash);
        car.satellitesTile->setText(satellites < 0 ? kDash : QString::number(satellites));
        return;
    }

    const bool live = age < kFixLiveMs;
    car.gpsSpeedTile->setText(live ? tr("%1 km/h").arg(double(fix.groundSpeedKmh), 0, 'f', 1) : kDash);
    if (live)
        car.satellitesTile->setText(QString::number(fix.satellites));
    else
        car.satellitesTile->setText(satellites < 0 ? kDash : QString::number(satellites));
    car.locationSubtitle->setText(live
            ? tr("Live · %1, %2").arg(fix.latitude, 0, 'f', 5).arg(fix.longitude, 0, 'f', 5)
            : tr("Last known position · %1").arg(quorvex::carpagetexts::fixAgeText(age)));
}

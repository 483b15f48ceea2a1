#include "views/transmissionview.h"

#include "controller/quorvexcontroller.h"
#include "profiles/namerules.h"
#include "veltui/messagebox.h"
#include "veltui/nameprompt.h"
#include "veltui/tokens.h"
#include "views/dialoghelpers.h"

#include <QDateTime>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace quorvex {

namespace {

QString shownName(const TelemetryRow& row)
{
    return row.label.isEmpty() ? row.defaultLabel : row.label;
}

} // namespace

QFrame* TransmissionView::buildSensorCard(QWidget* parent)
{
    QFrame* card = makeCard(parent);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(10);

    const QString smallButton = QStringLiteral("QPushButton { padding: 4px 12px; font-size: 9pt; }");
    auto* header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 0, 0);
    header->addWidget(makeHeading(tr("Discovered sensors"), card));
    header->addStretch(1);
    sensorCountLabel = new QLabel(tr("0 sensors"), card);
    sensorCountLabel->setObjectName(QStringLiteral("sensorCountLabel"));
    sensorCountLabel->setStyleSheet(QStringLiteral("color: #5B6675; font-size: 9pt;"));
    header->addWidget(sensorCountLabel);
    discoverButton = new QPushButton(card);
    discoverButton->setObjectName(QStringLiteral("discoverButton"));
    discoverButton->setCheckable(true);
    discoverButton->setStyleSheet(smallButton);
    discoverButton->setToolTip(tr("Add sensors the car sends that are not in the list yet"));
    header->addWidget(discoverButton);
    auto* deleteAll = new QPushButton(tr("Delete all"), card);
    deleteAll->setObjectName(QStringLiteral("deleteAllSensorsButton"));
    deleteAll->setStyleSheet(smallButton);
    deleteAll->setToolTip(tr("Remove every sensor; they come back as they are discovered again"));
    header->addWidget(deleteAll);
    column->addLayout(header);

    sensorTree = new QTreeWidget(card);
    sensorTree->setObjectName(QStringLiteral("sensorTree"));
    sensorTree->setColumnCount(2);
    sensorTree->setHeaderLabels({tr("Sensor"), tr("Value")});
    sensorTree->setRootIsDecorated(false);
    sensorTree->setUniformRowHeights(true);
    sensorTree->setSelectionMode(QAbstractItemView::NoSelection);
    sensorTree->setFocusPolicy(Qt::NoFocus);
    sensorTree->setMinimumHeight(170);
    sensorTree->setMaximumHeight(280);
    sensorTree->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    sensorTree->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    sensorTree->setContextMenuPolicy(Qt::CustomContextMenu);
    sensorTree->setStyleSheet(QStringLiteral(
        "QTreeWidget {  background: #F3F5F8; color: #0F1720;  border: 1px solid #E6EAF0; border-radius: 6px; "
        "padding-left: 4px; "
        " "
        "font-family: 'Geist Mono'; font-size: 10pt;}QTreeWidget::item { padding: 3px 0px; }"
        "QHeaderView::section { background: #F7F9FB; color: #5B6675; border: none;  border-bottom: 1px solid "
        "#E6EAF0; padding: 4px 6px; font-size: 9pt; }"));
    column->addWidget(sensorTree);

    auto* hint = new QLabel(tr("Tick a sensor to pin it to the Telemetry card on the main page. The list is "
                               "saved with the profile, so it is there next time; a sensor with no update "
                               "for 2 s is greyed.")
            + QLatin1Char('\n')
            + tr("Right-click a sensor to rename or delete it. While Discovering, new sensors appear as "
                 "telemetry arrives."),
        card);
    hint->setStyleSheet(QStringLiteral("color: #5B6675; font-size: 9pt;"));
    hint->setWordWrap(true);
    column->addWidget(hint);

    connect(discoverButton, &QPushButton::toggled, this, [this](bool checked) {
        if (controller)
            controller->setTelemetryDiscoverEnabled(checked);
    });
    connect(deleteAll, &QPushButton::clicked, this, &TransmissionView::confirmDeleteAllSensors);
    connect(sensorTree, &QTreeWidget::itemChanged, this, &TransmissionView::onSensorItemChanged);
    connect(sensorTree, &QTreeWidget::customContextMenuRequested, this, &TransmissionView::showSensorMenu);
    connect(sensorTree, &QTreeWidget::itemDoubleClicked, this,
        [this](QTreeWidgetItem* item) { renameSensor(item->data(0, Qt::UserRole).toString()); });
    refreshDiscoverButton();
    return card;
}

void TransmissionView::refreshDiscoverButton()
{
    if (!discoverButton)
        return;
    const QSignalBlocker block(discoverButton);
    discoverButton->setChecked(controller && controller->telemetryDiscoverEnabled());
    discoverButton->setText(discoverButton->isChecked() ? tr("Discovering") : tr("Discover new"));
}

void TransmissionView::refreshSensorTree()
{
    if (!sensorTree || !controller || !(sensorValuesDirty || sensorListDirty))
        return;
    sensorValuesDirty = false;
    const QStringList pinned = controller->telemetryDashboard();
    const QList<TelemetryRow> rows = controller->telemetrySensors();
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const qint64 staleMs = ControllerTiming::current().sensorStaleMs;
    updatingSensors = true;

    if (sensorListDirty) {
        sensorListDirty = false;
        sensorTree->clear();
        sensorItems.clear();
        for (const TelemetryRow& row : rows) {
            auto* item = new QTreeWidgetItem(sensorTree);
            item->setText(0, shownName(row));
            item->setData(0, Qt::UserRole, row.id);
            item->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            item->setCheckState(0, pinned.contains(row.id) ? Qt::Checked : Qt::Unchecked);
            item->setToolTip(0,
                row.label.isEmpty()
                    ? tr("Tick to show this sensor on the main page. Right-click to rename or delete.")
                    : tr("%1 (renamed). Right-click to rename or delete.").arg(row.defaultLabel));
            sensorItems.insert(row.id, item);
        }
        sensorTree->sortItems(0, Qt::AscendingOrder);
    }

    for (const TelemetryRow& row : rows) {
        QTreeWidgetItem* item = sensorItems.value(row.id);
        if (!item)
            continue;
        const QString name = shownName(row);
        if (item->text(0) != name)
            item->setText(0, name);
        item->setText(1, row.value.isEmpty() ? QStringLiteral("—") : row.value);
        const bool fresh = row.updatedMs != 0 && now - row.updatedMs <= staleMs;
        // The theme's inks: a live row reads as text, a stale one greyed,
        // in either theme.
        const QColor& ink = fresh ? velt::tokens::ink : velt::tokens::ink3;
        item->setForeground(0, ink);
        item->setForeground(1, ink);
    }
    updatingSensors = false;
    sensorCountLabel->setText(tr("%1 sensors").arg(sensorItems.size()));
}

void TransmissionView::onSensorItemChanged(QTreeWidgetItem*, int column)
{
    if (column != 0 || updatingSensors || !controller)
        return;
    QStringList keys;
    for (int i = 0; i < sensorTree->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = sensorTree->topLevelItem(i);
        if (item->checkState(0) == Qt::Checked)
            keys.append(item->data(0, Qt::UserRole).toString());
    }
    controller->setTelemetryDashboard(keys);
}

void TransmissionView::showSensorMenu(const QPoint& pos)
{
    QTreeWidgetItem* item = sensorTree->itemAt(pos);
    if (!item || !controller)
        return;
    const QString key = item->data(0, Qt::UserRole).toString();
    QMenu menu(this);
    menu.addAction(tr("Rename…"), this, [this, key] { renameSensor(key); });
    menu.addAction(tr("Delete"), this, [this, key] {
        if (controller)
            controller->removeTelemetrySensor(key);
    });
    menu.exec(sensorTree->viewport()->mapToGlobal(pos));
}

void TransmissionView::renameSensor(const QString& key)
{
    if (!controller)
        return;
    const TelemetryRow row = controller->telemetrySensor(key);
    if (row.id.isEmpty())
        return;
    bool ok = false;
    const QString text = velt::askName(
        this, tr("Rename sensor"), tr("Name for %1 (leave empty for the default):").arg(row.defaultLabel),
        row.label.isEmpty() ? row.defaultLabel : row.label,
        [](const QString& typed) {
            const QString label = typed.trimmed();
            return label.isEmpty() ? QString() : NameRules::problem(label, NameRules::Kind::Sensor);
        },
        &ok);
    if (!ok)
        return;
    if (text.trimmed() == row.defaultLabel)
        controller->renameTelemetrySensor(key, QString());
    else
        controller->renameTelemetrySensor(key, text);
}

void TransmissionView::confirmDeleteAllSensors()
{
    if (!controller || controller->telemetrySensors().isEmpty())
        return;
    const auto answer = velt::MessageBox::question(this, tr("Delete all sensors"),
        tr("Remove every sensor from this car's list? They come back as they are discovered again "
           "(Discover new)."),
        QDialogButtonBox::Yes | QDialogButtonBox::No, QDialogButtonBox::No);
    if (answer == QDialogButtonBox::Yes)
        controller->clearTelemetrySensors();
}

} // namespace quorvex

#include "views/dashboardsettingsdialog.h"

#include "veltui/dialogchrome.h"
#include "veltui/elidingcombobox.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>

namespace quorvex {

namespace {

// A slider and the number it stands at. The label starts with the stored
// number, even when the slider had to clamp it.
QSlider* addSliderRow(
    QFormLayout* form, const QString& title, const QString& name, int minimum, int maximum, int value)
{
    QWidget* parent = form->parentWidget();
    auto* slider = new QSlider(Qt::Horizontal, parent);
    slider->setObjectName(name + QStringLiteral("Slider"));
    slider->setRange(minimum, maximum);
    slider->setValue(value);
    auto* label = new QLabel(QString::number(value), parent);
    label->setObjectName(name + QStringLiteral("Value"));
    label->setStyleSheet(QStringLiteral("color: #0F1720; min-width: 32px;"));
    QObject::connect(slider, &QSlider::valueChanged, label, qOverload<int>(&QLabel::setNum));
    auto* row = new QHBoxLayout;
    row->addWidget(slider, 1);
    row->addWidget(label);
    form->addRow(title, row);
    return slider;
}

} // namespace

DashboardSettingsDialog::DashboardSettingsDialog(const DashboardSettings& settings, QWidget* parent)
    : QDialog(parent), m_settings(settings), shownMph(settings.useMph)
{
    setWindowTitle(tr("Dashboard Settings"));
    setMinimumWidth(360);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(16);
    auto* form = new QFormLayout;
    form->setSpacing(12);
    column->addLayout(form);

    unitList = new velt::ElidingComboBox(this);
    unitList->setObjectName(QStringLiteral("unitList"));
    unitList->addItems({tr("km/h"), tr("mph")});
    unitList->setCurrentIndex(settings.useMph ? 1 : 0);
    form->addRow(tr("Units"), unitList);

    auto* topRow = new QHBoxLayout;
    topSpeedBox = new QSpinBox(this);
    topSpeedBox->setObjectName(QStringLiteral("topSpeedBox"));
    topSpeedBox->setRange(10, 999);
    topSpeedBox->setValue(
        settings.useMph ? DashboardSettings::toMph(settings.topSpeedKmh) : settings.topSpeedKmh);
    unitLabel = new QLabel(settings.useMph ? tr("mph") : tr("km/h"), this);
    unitLabel->setObjectName(QStringLiteral("unitLabel"));
    topRow->addWidget(topSpeedBox, 1);
    topRow->addWidget(unitLabel);
    form->addRow(tr("Top speed"), topRow);

    accelSlider = addSliderRow(form, tr("Acceleration"), QStringLiteral("accel"), 5, 150, settings.accel);
    decelSlider = addSliderRow(form, tr("Deceleration"), QStringLiteral("decel"), 5, 300, settings.decel);
    connect(unitList, &QComboBox::currentIndexChanged, this, &DashboardSettingsDialog::onUnitChanged);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton(tr("Cancel"), this);
    cancel->setObjectName(QStringLiteral("cancel"));
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(cancel);
    auto* save = new QPushButton(tr("Save"), this);
    save->setObjectName(QStringLiteral("ok"));
    save->setDefault(true); // what Enter presses away from a button
    save->setProperty("primary", true);
    connect(save, &QPushButton::clicked, this, &DashboardSettingsDialog::onAccept);
    buttons->addWidget(save);
    column->addLayout(buttons);

    velt::applyDialogChrome(this, QString());
}

DashboardSettingsDialog::~DashboardSettingsDialog() = default;

void DashboardSettingsDialog::onUnitChanged(int index)
{
    const bool mph = index == 1;
    if (mph == shownMph)
        return;
    const int value = topSpeedBox->value();
    const int kmh = shownMph ? DashboardSettings::toKmh(value) : value;
    topSpeedBox->setValue(mph ? DashboardSettings::toMph(kmh) : kmh);
    unitLabel->setText(mph ? tr("mph") : tr("km/h"));
    shownMph = mph;
}

void DashboardSettingsDialog::onAccept()
{
    m_settings.useMph = unitList->currentIndex() == 1;
    m_settings.topSpeedKmh =
        m_settings.useMph ? DashboardSettings::toKmh(topSpeedBox->value()) : topSpeedBox->value();
    m_settings.accel = accelSlider->value();
    m_settings.decel = decelSlider->value();
    m_settings.save();
    accept();
}

} // namespace quorvex

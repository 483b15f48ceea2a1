/*
 * Offers a fixed table of RF settings as combo boxes and passes the chosen options to the
 * parameter manager. buildManualPanel has to run first, because it fills manualRows, which the
 * other panel methods walk or index. A choice goes through onManualChoice into manualPending,
 * which is shared with the parameter tree's apply bar. On apply, applyPendingChanges empties that
 * map and hands its contents to writeManualChoices, which turns option positions back into labels
 * from the same table. The combos are usable only in configuration mode.
 */
#include "views/transmissionview.h"

#include "controller/quorvexcontroller.h"
#include "veltui/elidingcombobox.h"

#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace quorvex {

namespace {

// The module's most important RF parameters, for transmitters that cannot
// report theirs. Written blind, the value is the option's position; a field
// the module did list gets its own option of that label.
struct ManualRfField {
    uint8_t fieldId;
    // Kept in the source language: tr() translates it when the panel is built, while
    // writePresetChoice receives the untranslated text.
    const char* label;
    QStringList options;
    // Position in options that is shown at first and restored by Discard. For Packet Rate, 3 means
    // "250Hz".
    int defaultIndex;
};

// Built on the first call and shared afterwards. The list order is both the row order of the panel
// and the order in which presets are written.
const QList<ManualRfField>& manualRfFields()
{
    static const QList<ManualRfField> fields = {
        {1, QT_TRANSLATE_NOOP("quorvex::TransmissionView", "Packet Rate"),
            {"50Hz", "100Hz Full", "150Hz", "250Hz", "333Hz Full", "500Hz", "D250", "D500", "F500", "F1000"},
            3},
        {2, QT_TRANSLATE_NOOP("quorvex::TransmissionView", "Telem Ratio"),
            {"Std", "Off", "1:128", "1:64", "1:32", "1:16", "1:8", "1:4", "1:2", "Race"}, 0},
        {3, QT_TRANSLATE_NOOP("quorvex::TransmissionView", "Switch Mode"), {"Wide", "Hybrid"}, 0},
        {6, QT_TRANSLATE_NOOP("quorvex::TransmissionView", "Max Power"),
            {"25mW", "50mW", "100mW", "250mW", "500mW", "1000mW"}, 1},
        {7, QT_TRANSLATE_NOOP("quorvex::TransmissionView", "Dynamic"),
            {"Off", "Dyn", "AUX9", "AUX10", "AUX11", "AUX12"}, 0},
    };
    return fields;
}

} // namespace

QFrame* TransmissionView::buildManualPanel(QWidget* parent)
{
    manualPanel = new QFrame(parent);
    manualPanel->setObjectName(QStringLiteral("manualPanel"));
    manualPanel->setStyleSheet(QStringLiteral("QFrame#manualPanel { background: transparent; }"));
    auto* column = new QVBoxLayout(manualPanel);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    auto* banner = new QFrame(manualPanel);
    banner->setObjectName(QStringLiteral("manualBanner"));
    banner->setStyleSheet(
        QStringLiteral("QFrame#manualBanner { background: #FDF1DC; border: none; border-radius: 12px; }"
                       "QLabel { color: #B06F00; font-weight: 500; }"));
    auto* bannerRow = new QHBoxLayout(banner);
    bannerRow->setContentsMargins(12, 8, 12, 8);
    auto* bannerText = new QLabel(tr("Manual mode — settings can't be read back on this transmitter. Values "
                                     "shown are defaults; changes are sent blind."),
        banner);
    bannerText->setWordWrap(true);
    bannerText->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    bannerRow->addWidget(bannerText);
    column->addWidget(banner);

    auto* grid = new QGridLayout;
    grid->setContentsMargins(4, 4, 4, 4);
    grid->setHorizontalSpacing(16);
    grid->setVerticalSpacing(10);
    grid->setColumnStretch(1, 1);
    const QList<ManualRfField>& fields = manualRfFields();
    for (int r = 0; r < fields.size(); ++r) {
        const ManualRfField& field = fields.at(r);
        auto* label = new QLabel(tr(field.label), manualPanel);
        label->setStyleSheet(QStringLiteral("color: #0F1720; font-size: 10pt;"));
        grid->addWidget(label, r, 0);
        auto* combo = new velt::ElidingComboBox(manualPanel);
        combo->setObjectName(QStringLiteral("manualCombo%1").arg(field.fieldId));
        // The item data repeats the option's position, so "250Hz" carries 3. That number is what
        // ends up in manualPending and indexes options again when writing.
        for (int i = 0; i < field.options.size(); ++i)
            combo->addItem(field.options.at(i), i);
        if (field.defaultIndex >= 0 && field.defaultIndex < field.options.size())
            combo->setCurrentIndex(field.defaultIndex);
        grid->addWidget(combo, r, 1);
        auto* marker = new QLabel(manualPanel);
        marker->setMinimumWidth(56);
        marker->hide();
        grid->addWidget(marker, r, 2);
        // Connected after the default is chosen, so building changes nothing.
        connect(combo, &QComboBox::currentIndexChanged, this, [this, r](int i) { onManualChoice(r, i); });
        // The lambda above captured r as an index into manualRows, so each pass must append
        // exactly one row and the list must be empty when the loop starts.
        manualRows.append({field.fieldId, combo, marker, field.defaultIndex});
    }
    column->addLayout(grid);

    manualHint = new QLabel(tr("Press Start configuring to send RF settings."), manualPanel);
    manualHint->setObjectName(QStringLiteral("manualHint"));
    manualHint->setStyleSheet(QStringLiteral("color: #5B6675; font-size: 9pt; padding: 4px 0;"));
    manualHint->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    manualHint->hide();
    column->addWidget(manualHint);
    manualPanel->hide();
    return manualPanel;
}

// Runs on any index change whose signal is not blocked, including changes made by code. Going from
// "250Hz" to "500Hz" and back leaves field 1 pending with 3, unlike the tree, where returning to
// the known value drops the change.
void TransmissionView::onManualChoice(int row, int index)
{
    const ManualRfRow& r = manualRows.at(row);
    // Even the default counts: nothing is known of what the module has.
    manualPending.insert(r.fieldId, r.combo->itemData(index).toInt());
    refreshUnsavedCount();
    if (r.marker) {
        r.marker->setText(tr("unsaved"));
        r.marker->setStyleSheet(QStringLiteral("color: #D98A00; font-size: 9pt; font-weight: bold;"));
        r.marker->show();
    }
}

// Walks the table rather than the hash, so the write order is fixed and a field id without a table
// entry is skipped. The range check protects options.at() from a stale or negative position.
void TransmissionView::writeManualChoices(const QHash<uint8_t, int>& choices)
{
    for (const ManualRfField& field : manualRfFields()) {
        const auto it = choices.constFind(field.fieldId);
        if (it != choices.cend() && *it >= 0 && *it < field.options.size())
            manager->writePresetChoice(field.fieldId, QLatin1String(field.label), field.options.at(*it), *it);
    }
}

// Brings the combos and the hint in line with the controller. Without a controller, configuration
// mode counts as off and the combos are disabled.
void TransmissionView::refreshManualPanel()
{
    const bool configMode = controller && controller->isConfigMode();
    for (const ManualRfRow& row : std::as_const(manualRows))
        row.combo->setEnabled(configMode);
    if (manualHint) {
        manualHint->setVisible(m_viewState == Manual && !configMode);
        manualHint->setText(controller && controller->isRunning()
                ? tr("Stop transmission, then press Start configuring to send RF settings.")
                : tr("Press Start configuring to send RF settings."));
    }
}

// Hides the markers only; manualPending and the combo selections stay as they are, so the caller
// has to clear the map itself.
void TransmissionView::hideManualMarkers()
{
    for (const ManualRfRow& row : std::as_const(manualRows)) {
        if (row.marker)
            row.marker->hide();
    }
}

} // namespace quorvex

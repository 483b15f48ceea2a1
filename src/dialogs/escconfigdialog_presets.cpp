// The ESC mode and the stored presets of end points: standard, custom, or a
// preset that follows every edit of its values.

#include "dialogs/escconfigdialog.h"

#include "controller/quorvexcontroller.h"
#include "dialogs/crsfrangepreview.h"
#include "profiles/namerules.h"
#include "profiles/profilemanager.h"
#include "veltui/messagebox.h"
#include "veltui/nameprompt.h"

#include <QComboBox>
#include <QFrame>
#include <QPushButton>
#include <QSlider>

#include <algorithm>

namespace quorvex {

namespace {

// A preset item carries its id (36 characters); the mode items carry the
// mode number, which is never this long.
constexpr int kMinPresetIdLength = 11;

ProfileManager* presetStore(QuorvexController* controller)
{
    return controller ? controller->profileManager() : nullptr;
}

std::array<int, 3> endPoints(const AxisSettings& s)
{
    return {s.escNeutral, s.escFullForward, s.escFullReverse};
}

std::array<int, 3> endPoints(const EscPreset& p)
{
    return {p.neutral, p.fullForward, p.fullReverse};
}

} // namespace

void EscConfigDialog::populateEscModeCombo()
{
    const QSignalBlocker block(escModeCombo);
    escModeCombo->clear();
    escModeCombo->addItem(tr("Traxxas/Tamiya/Arma Standard (172-992-1811)"), int(EscMode::Standard));
    if (ProfileManager* store = presetStore(controller)) {
        const QList<EscPreset> presets = store->escPresets();
        if (!presets.isEmpty()) {
            escModeCombo->insertSeparator(escModeCombo->count());
            for (const EscPreset& preset : presets) {
                escModeCombo->addItem(QStringLiteral("%1 (%2-%3-%4)")
                                          .arg(preset.name)
                                          .arg(preset.fullReverse)
                                          .arg(preset.neutral)
                                          .arg(preset.fullForward),
                    preset.id);
            }
        }
    }
    escModeCombo->insertSeparator(escModeCombo->count());
    escModeCombo->addItem(tr("Custom..."), int(EscMode::Custom));

    int index = m_settings.escMode;
    if (m_settings.escMode == EscMode::Custom && !m_settings.escPresetId.isEmpty()) {
        index = std::max(0, escModeCombo->findData(m_settings.escPresetId));
    } else if (m_settings.escMode == EscMode::Custom) {
        index = escModeCombo->findData(int(EscMode::Custom));
    }
    escModeCombo->setCurrentIndex(index);
}

void EscConfigDialog::settlePresetLink()
{
    ProfileManager* store = presetStore(controller);
    if (m_settings.escPresetId.isEmpty() || !store) {
        if (m_settings.escPresetId.isEmpty())
            presetTaken.reset();
        return;
    }
    // Presets are shared by every profile: one profile's edit leaves
    // another's end points as they were, and this dialog must neither show
    // the preset's new values as what goes out nor write its own back.
    const EscPreset* stored = store->findEscPreset(m_settings.escPresetId);
    if (stored && (endPoints(*stored) == endPoints(m_settings) || endPoints(*stored) == presetTaken)) {
        presetTaken = endPoints(*stored);
        return;
    }
    m_settings.escPresetId.clear();
    presetTaken.reset();
}

void EscConfigDialog::onEscModeChanged(int modeIndex)
{
    if (modeIndex < 0)
        return;
    const QVariant data = escModeCombo->itemData(modeIndex);
    const QString text = data.toString();
    bool valuesTaken = false;
    if (text.size() >= kMinPresetIdLength) {
        ProfileManager* store = presetStore(controller);
        if (const EscPreset* preset = store ? store->findEscPreset(text) : nullptr) {
            m_settings.escMode = EscMode::Custom;
            m_settings.escPresetId = text;
            m_settings.escNeutral = preset->neutral;
            m_settings.escFullForward = preset->fullForward;
            m_settings.escFullReverse = preset->fullReverse;
            presetTaken = endPoints(*preset);
            valuesTaken = true;
        }
    } else {
        m_settings.escMode = data.toInt();
        m_settings.escPresetId.clear();
        presetTaken.reset();
        if (m_settings.escMode == EscMode::Standard) {
            const AxisSettings defaults;
            m_settings.escNeutral = defaults.escNeutral;
            m_settings.escFullForward = defaults.escFullForward;
            m_settings.escFullReverse = defaults.escFullReverse;
        }
        valuesTaken = true;
    }
    if (valuesTaken) {
        // Blocked, so that taking a preset's values does not write them back.
        setSliderRowValue(neutralSlider, m_settings.escNeutral);
        setSliderRowValue(forwardSlider, m_settings.escFullForward);
        setSliderRowValue(reverseSlider, m_settings.escFullReverse);
        refreshCrsfPreview();
    }
    applyEscMode();
}

// On Apply only: a cancelled dialog leaves the stored preset as it was, and
// so does an Apply without an edit of the values.
void EscConfigDialog::followPreset()
{
    ProfileManager* store = presetStore(controller);
    const EscPreset* stored =
        store && !m_settings.escPresetId.isEmpty() ? store->findEscPreset(m_settings.escPresetId) : nullptr;
    if (stored && presetTaken && endPoints(*stored) == *presetTaken
        && endPoints(m_settings) != *presetTaken) {
        store->updateEscPreset(m_settings.escPresetId, m_settings.escNeutral, m_settings.escFullForward,
            m_settings.escFullReverse);
    }
}

void EscConfigDialog::onEscPresetsChanged()
{
    // A preset deleted or changed elsewhere (another dialog, a phone) leaves
    // the values as custom ones; the combo then says so.
    settlePresetLink();
    populateEscModeCombo();
    updatePresetButtons();
}

void EscConfigDialog::onSavePreset()
{
    ProfileManager* store = presetStore(controller);
    if (!store)
        return;
    if (m_settings.escPresetId.isEmpty()) {
        bool ok = false;
        const QString name = velt::askName(
            this, tr("Save ESC Preset"), tr("Preset name:"), tr("My ESC Preset"),
            [](const QString& typed) { return NameRules::problem(typed, NameRules::Kind::EscPreset); }, &ok);
        if (!ok)
            return;
        m_settings.escPresetId = store->createEscPreset(
            name, m_settings.escNeutral, m_settings.escFullForward, m_settings.escFullReverse);
        if (!m_settings.escPresetId.isEmpty())
            presetTaken = endPoints(m_settings);
        populateEscModeCombo();
        updatePresetButtons();
        return;
    }
    if (store->updateEscPreset(m_settings.escPresetId, m_settings.escNeutral, m_settings.escFullForward,
            m_settings.escFullReverse)) {
        velt::MessageBox::information(this, tr("Preset Updated"),
            tr("The preset has been updated with the current values."), QDialogButtonBox::Ok);
    }
}

void EscConfigDialog::onDeletePreset()
{
    ProfileManager* store = presetStore(controller);
    const EscPreset* preset =
        store && !m_settings.escPresetId.isEmpty() ? store->findEscPreset(m_settings.escPresetId) : nullptr;
    if (!preset)
        return;
    // Preset names come from users and remote clients: never read as markup.
    velt::MessageBox question(velt::MessageBox::Question, tr("Delete Preset"),
        tr("Are you sure you want to delete the preset \"%1\"?").arg(preset->name),
        QDialogButtonBox::Yes | QDialogButtonBox::No, this);
    question.setTextFormat(Qt::PlainText);
    question.setDefaultButton(QDialogButtonBox::No); // Enter keeps the preset
    if (question.exec() != QDialogButtonBox::Yes)
        return;
    const QString id = m_settings.escPresetId;
    m_settings.escPresetId.clear();
    presetTaken.reset();
    store->deleteEscPreset(id);
    populateEscModeCombo();
    updatePresetButtons();
}

void EscConfigDialog::updatePresetButtons()
{
    const bool hasPreset = !m_settings.escPresetId.isEmpty();
    deletePresetButton->setVisible(hasPreset);
    savePresetButton->setText(hasPreset ? tr("Update Preset") : tr("Save as Preset..."));
    savePresetButton->setVisible(m_settings.escMode == EscMode::Custom);
}

} // namespace quorvex

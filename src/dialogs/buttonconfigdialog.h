#pragma once

#include "dialogs/reversebuttonagreement.h"
#include "profiles/buttonmapping.h"

#include <QDialog>
#include <QList>
#include <QSet>
#include <QStringList>

class QCheckBox;
class QComboBox;
class QGridLayout;
class QGroupBox;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSpinBox;
class QTimer;

namespace quorvex {

class InputDevice;
class QuorvexController;

// "Configure Buttons": binds buttons, hat directions and axis halves of one
// or more game controllers to RC channels. Inputs are captured by polling
// the devices; an input held when capture (re)starts counts only after it
// was released. Edits a copy of the mappings: the opener hands mappings() to
// the controller after an accepted exec().
//
// buttonconfigdialog.cpp holds the capture and the mapping list,
// buttonconfigdialog_behaviour.cpp the group that sets what one mapping does,
// buttonconfigdialog_checks.cpp what keeps a mapping being made and the
// list's faults from being lost or applied unsaid.
class ButtonConfigDialog : public QDialog {
    Q_OBJECT

public:
    explicit ButtonConfigDialog(QuorvexController* controller, QWidget* parent = nullptr);

    // The devices polled, in ButtonIndex order (device index * 160 + local
    // code), and their names for the labels. The wheel base alone by
    // default; the helicopter page sets its joystick, throttle and pedals
    // before setMappings() and exec().
    void setInputDevices(const QList<InputDevice*>& devices, const QStringList& names);
    QList<InputDevice*> inputDevices() const { return devices; }
    QStringList deviceNames() const { return m_deviceNames; }
    QStringList deviceLabels() const { return m_deviceNames; }

    void setMappings(const ButtonMappings& mappings);
    // The edited list, with the controller's run-time state as it is now
    // (a toggle pressed while the dialog was open stays as pressed).
    ButtonMappings mappings() const;

    // Value units: whole percent of the channel's range and CRSF units.
    static int percentToCrsf(int percent) { return (percent * 2047 + 50) / 100; }
    static int crsfToPercent(int crsf) { return (crsf * 100 + 1023) / 2047; }

    // "Button 5", "Hat 1 Up", "Axis 2 +" for a device-local code.
    static QString codeName(int local);
    // codeName, led by the device's name when several devices are offered.
    QString codeLabel(int code) const;
    QString mappingInputsLabel(const ButtonMapping& mapping) const;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private Q_SLOTS:
    void onPollButtons();
    void onClearCapturedButtons();
    void onResetCapture();
    void onAddMapping();
    void onMappingSelected();
    void onRemoveMapping();
    void onClearAll();
    void onApply();
    void onInfoClicked();
    void onUnitsChanged();
    void updateBehaviourPage();
    void updateChannelWarning();

private:
    // Capture and list (buttonconfigdialog.cpp).
    void buildUi();
    bool anyDeviceConnected() const;
    void pollDevices();
    bool isCodePressed(int code) const;
    int codeCount() const;
    void snapshotHeldCodes();
    void updateCaptureLabel();
    void refreshMappingList();
    QString mappingRowText(const ButtonMapping& mapping) const;
    void endEdit();

    // The behaviour group (buttonconfigdialog_behaviour.cpp).
    QGroupBox* buildBehaviourGroup();
    void applyStoredUnits();
    QString formatValue(int crsf) const;
    int toCrsf(int shown) const;
    int toShown(int crsf) const;
    // The group's values as a mapping (name and inputs left empty).
    ButtonMapping behaviour() const;
    void loadBehaviour(const ButtonMapping& mapping);
    // The ramp modes' range test; shows the refusal.
    bool behaviourValid();
    void setRowVisible(QLabel* label, QWidget* field, bool visible);
    // Inputs captured and a name typed: what Add needs.
    bool mappingComplete() const;

    // Checks (buttonconfigdialog_checks.cpp).
    // The form as a mapping: the group's values, the trimmed name and the
    // captured inputs.
    ButtonMapping formMapping() const;
    // A mapping being made that Add (or Update) has not taken yet: in
    // Adding, an input captured or a name typed; in Editing, the form
    // changed since the row was loaded.
    bool mappingPending() const;
    QString pendingText() const;
    // "“Horn”", or "Mapping 2" for one without a name.
    QString mappingTitle(qsizetype row) const;
    // Why the form's mapping cannot be added or updated as it stands (a
    // channel that never acts, an update onto another mapping's inputs);
    // empty when it can.
    QString formRefusal(const ButtonMapping& mapping) const;
    void updateListWarning();
    // Whether `next` may put mappings on the reverse toggle's button
    // (asked when not agreed yet).
    bool reverseButtonAgreed(const ButtonMappings& next);

    QuorvexController* controller = nullptr;
    QList<InputDevice*> devices;
    QStringList m_deviceNames;
    ButtonMappings editedMappings;
    ReverseButtonAgreement reverseAgreement; // from the mappings handed in
    bool capturing = false;
    bool snapshotPending = true;
    QList<int> capturedCodes;
    int editingIndex = -1;
    ButtonMapping loadedForm; // formMapping() as the edited row was loaded
    QSet<int> heldCodes;
    QTimer* pollTimer = nullptr;
    bool crsfUnits = false;

    QLabel* captureLabel = nullptr;
    QPushButton* addButton = nullptr;
    QListWidget* mappingList = nullptr;
    QLabel* listWarning = nullptr;
    QPushButton* removeButton = nullptr;
    QPushButton* clearAllButton = nullptr;

    QGroupBox* behaviourGroup = nullptr;
    QGridLayout* behaviourGrid = nullptr;
    QLineEdit* nameEdit = nullptr;
    QComboBox* channelCombo = nullptr;
    QLabel* channelWarning = nullptr;
    QComboBox* modeCombo = nullptr;
    QLabel* infoLabel = nullptr;
    QComboBox* unitsCombo = nullptr;
    QLabel* valueLabel = nullptr;
    QSpinBox* valueSpin = nullptr;
    QLabel* rateLabel = nullptr;
    QSpinBox* rateSpin = nullptr;
    QLabel* minLabel = nullptr;
    QSpinBox* minSpin = nullptr;
    QLabel* maxLabel = nullptr;
    QSpinBox* maxSpin = nullptr;
    QLabel* startLabel = nullptr;
    QSpinBox* startSpin = nullptr;
    QCheckBox* pitCheck = nullptr;
};

} // namespace quorvex

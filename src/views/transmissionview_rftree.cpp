/*
 * Shows the parameters held by the manager as a tree and carries edits back to the module. A combo
 * choice first lands in pendingChanges; applyPendingChanges moves it to inFlightWrites and sends
 * it, and an update from the manager or a timeout then settles it in finishParameterWrite.
 * finishApply ends configuration mode and reports the outcome collected in applyFailed and
 * applyRefusals. Manual presets share the same apply bar, count and discard path but have no
 * in-flight entry. Row widgets are looked up by field number each time, since a rebuild destroys
 * them.
 */
#include "views/transmissionview.h"

#include "controller/quorvexcontroller.h"
#include "veltui/elidingcombobox.h"
#include "veltui/tokens.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTimer>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include <utility>

namespace quorvex {

namespace {

// Values of Parameter::type that get special treatment here. Of these, only a text selection can
// become an editable row.
constexpr uint8_t kTextSelection = 9;
constexpr uint8_t kString = 10;
constexpr uint8_t kFolder = 11;
constexpr uint8_t kInfo = 12;
constexpr uint8_t kCommand = 13;

// Object name given to a row's status label; findChild uses it to pick that label out of the row
// later.
const char* const kPendingLabel = "pendingLabel";

// Folders are left out because rebuildParameterTree creates their items itself. Commands and the
// entry named "Bind", in any letter case, get no row at all.
bool listedInTree(const ElrsParameterManager::Parameter& p)
{
    return p.type != kFolder && p.type != kCommand
        && p.name.compare(QLatin1String("Bind"), Qt::CaseInsensitive) != 0;
}

// Selects by item data, not by position: with options numbered 0 and 2, value 2 selects the second
// entry. A value without an entry leaves the selection unchanged.
void selectData(QComboBox* combo, int value)
{
    const int at = combo->findData(value);
    if (at >= 0)
        combo->setCurrentIndex(at);
}

} // namespace

// The tree starts hidden and empty; rebuildParameterTree fills it.
QWidget* TransmissionView::buildRfTree(QWidget* parent)
{
    rfTree = new QTreeWidget(parent);
    rfTree->setObjectName(QStringLiteral("rfTree"));
    rfTree->setColumnCount(2);
    rfTree->setHeaderLabels({tr("Setting"), tr("Value")});
    rfTree->setRootIsDecorated(true);
    rfTree->setUniformRowHeights(false);
    rfTree->setSelectionMode(QAbstractItemView::NoSelection);
    rfTree->setFocusPolicy(Qt::NoFocus);
    rfTree->setMinimumHeight(280);
    rfTree->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    rfTree->header()->setSectionResizeMode(1, QHeaderView::Stretch);
    rfTree->header()->setStretchLastSection(true);
    rfTree->hide();
    return rfTree;
}

QFrame* TransmissionView::buildApplyBar(QWidget* parent)
{
    applyBar = new QFrame(parent);
    applyBar->setObjectName(QStringLiteral("applyBar"));
    applyBar->setStyleSheet(
        QStringLiteral("QFrame#applyBar { background: #FDF1DC; border: none; border-radius: 12px; }"
                       "QLabel { color: #B06F00; font-weight: 500; }"));
    auto* row = new QHBoxLayout(applyBar);
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(10);
    unsavedLabel = new QLabel(applyBar);
    row->addWidget(unsavedLabel, 1);
    auto* discard = new QPushButton(tr("Discard"), applyBar);
    discard->setObjectName(QStringLiteral("discardButton"));
    discard->setProperty("small", true);
    connect(discard, &QPushButton::clicked, this, &TransmissionView::discardPendingChanges);
    row->addWidget(discard);
    auto* apply = new QPushButton(tr("Apply && restart"), applyBar);
    apply->setObjectName(QStringLiteral("applyButton"));
    apply->setProperty("primary", true);
    apply->setProperty("small", true);
    connect(apply, &QPushButton::clicked, this, &TransmissionView::applyPendingChanges);
    row->addWidget(apply);
    applyBar->hide();
    return applyBar;
}

// Replaces the whole tree from the manager's list. Folder items are made in a pass of their own,
// so a child finds its folder even if the folder is listed after it. Each folder item is placed at
// the top level.
void TransmissionView::rebuildParameterTree()
{
    if (!rfTree || !manager)
        return;
    rfTree->clear();
    const QList<ElrsParameterManager::Parameter>& params = manager->parameters();
    QHash<uint8_t, QTreeWidgetItem*> folders;
    for (const ElrsParameterManager::Parameter& p : params) {
        if (p.type != kFolder)
            continue;
        auto* item = new QTreeWidgetItem(rfTree);
        item->setText(0, p.name);
        item->setFirstColumnSpanned(true);
        QFont bold = item->font(0);
        bold.setWeight(QFont::Bold);
        item->setFont(0, bold);
        item->setExpanded(true);
        folders.insert(p.fieldId, item);
    }
    // Root parameters first, then each folder's children; a parameter whose
    // folder was not reported stays at the root.
    for (const ElrsParameterManager::Parameter& p : params) {
        if (listedInTree(p) && !(p.parentFolder != 0 && folders.contains(p.parentFolder)))
            addParameterRow(p, nullptr);
    }
    for (const ElrsParameterManager::Parameter& p : params) {
        if (listedInTree(p) && p.parentFolder != 0 && folders.contains(p.parentFolder))
            addParameterRow(p, folders.value(p.parentFolder));
    }
    // New combos start out enabled, so they must be matched to the current view state.
    updateRowEditability();
}

// Adds one row under parentItem, or at the top level when it is null. An editable parameter gets a
// combo box and a status label; anything else becomes plain text and has no row widget, so
// findParameterRow will not find it.
void TransmissionView::addParameterRow(const ElrsParameterManager::Parameter& p, QTreeWidgetItem* parentItem)
{
    auto* item = parentItem ? new QTreeWidgetItem(parentItem) : new QTreeWidgetItem(rfTree);
    item->setText(0, p.name);
    // A selection without options has nothing to choose from, so it is shown as text too.
    const bool editable = p.type == kTextSelection && !p.readOnly && !p.options.isEmpty();
    if (!editable) {
        QString text;
        if (p.type == kTextSelection) {
            // The value is an option's own index, which need not equal its position in the list,
            // so the label is found by comparing.
            for (const ElrsParameterManager::Option& o : p.options) {
                if (o.index == p.value) {
                    text = o.label;
                    break;
                }
            }
        }
        // Text entries carry words, not a number: never "Version 0".
        const uint8_t type = p.type & 0x7F;
        // The top bit is ignored in this comparison: a type of 0x8C gives 12 and still counts as
        // kInfo.
        if (type == kString || type == kInfo)
            text = p.text.isEmpty() ? QStringLiteral("—") : p.text;
        // Reached by numeric types and by a selection whose value matches no option. A value of
        // 100 with units "mW" ends up as "100 mW".
        if (text.isEmpty())
            text = QString::number(p.value);
        if (!p.units.isEmpty())
            text += QStringLiteral(" %1").arg(p.units);
        item->setText(1, text);
        item->setForeground(1, velt::tokens::ink2);
        return;
    }

    // Rows are known by field number: fields in two folders may share a name.
    auto* row = new QWidget(rfTree);
    row->setProperty("paramName", p.name);
    row->setProperty("fieldId", int(p.fieldId));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(4, 0, 4, 0);
    layout->setSpacing(8);
    auto* combo = new velt::ElidingComboBox(row);
    for (const ElrsParameterManager::Option& o : p.options)
        combo->addItem(o.label, o.index);
    selectData(combo, p.value);
    layout->addWidget(combo, 1);
    auto* pending = new QLabel(row);
    pending->setObjectName(QString::fromLatin1(kPendingLabel));
    pending->setStyleSheet(QStringLiteral("color: #5B6675; font-size: 9pt;"));
    pending->hide();
    layout->addWidget(pending);
    const uint8_t fieldId = p.fieldId;
    // The activated signal comes from user action only, so selectData never records a change. The
    // field number is captured by value because the parameter reference need not outlive this
    // call, and the combo position is translated to the option's index.
    connect(combo, &QComboBox::activated, this,
        [this, combo, fieldId](int i) { onComboActivated(fieldId, combo->itemData(i).toInt()); });
    // The tree takes ownership of the row widget, so clearing the tree also deletes the combo and
    // the label.
    rfTree->setItemWidget(item, 1, row);
}

// Searches the items one by one and returns null for an unknown field or a text-only row. Callers
// must handle null, also because a write can still be settled after the tree was cleared.
QWidget* TransmissionView::findParameterRow(uint8_t fieldId) const
{
    if (!rfTree)
        return nullptr;
    for (QTreeWidgetItemIterator it(rfTree); *it; ++it) {
        QWidget* row = rfTree->itemWidget(*it, 1);
        if (row && row->property("fieldId").toInt() == int(fieldId))
            return row;
    }
    return nullptr;
}

void TransmissionView::updateRowEditability()
{
    if (!rfTree)
        return;
    for (QTreeWidgetItemIterator it(rfTree); *it; ++it) {
        if (QWidget* row = rfTree->itemWidget(*it, 1)) {
            if (auto* combo = row->findChild<QComboBox*>())
                combo->setEnabled(m_viewState == Editing);
        }
    }
}

// Records a choice without sending it. If the module has 3, picking 5 stores 5 and picking 3 again
// removes the entry. A field the manager does not know cannot be compared, so its choice stays
// pending.
void TransmissionView::onComboActivated(uint8_t id, int optionIndex)
{
    if (!manager)
        return;
    const ElrsParameterManager::Parameter* p = manager->field(id);
    // Choosing the module's value again undoes the change.
    if (!p || p->value != optionIndex)
        pendingChanges.insert(id, optionIndex);
    else
        pendingChanges.remove(id);

    if (QWidget* row = findParameterRow(id)) {
        if (auto* label = row->findChild<QLabel*>(QString::fromLatin1(kPendingLabel))) {
            if (pendingChanges.contains(id)) {
                label->setText(tr("(unsaved)"));
                label->setStyleSheet(QStringLiteral("color: #D98A00; font-size: 9pt;"));
                label->show();
            } else {
                label->hide();
            }
        }
    }
    refreshUnsavedCount();
}

// Counts tree and manual choices together, so two tree edits and one preset show as 3. Call it
// after changing either map or the view state, or the bar goes stale.
void TransmissionView::refreshUnsavedCount()
{
    if (!applyBar)
        return;
    const int count = int(pendingChanges.size() + manualPending.size());
    unsavedLabel->setText(tr("%n unsaved change(s)", nullptr, count));
    applyBar->setVisible((m_viewState == Editing || m_viewState == Manual) && count >= 1);
}

// Sends the pending choices of both kinds, tree first, and leaves the result to finishApply. The
// failure flag and the reasons are reset here, so they describe one apply only.
void TransmissionView::applyPendingChanges()
{
    if (!manager || (pendingChanges.isEmpty() && manualPending.isEmpty()))
        return;
    applyFailed = false;
    applyRefusals.clear();
    appliedTimer->stop();
    appliedLabel->hide();

    // The map is emptied before sending, so the loop runs over a private copy that handlers called
    // during a write cannot alter.
    const QHash<uint8_t, int> tree = std::exchange(pendingChanges, {});
    for (auto it = tree.cbegin(); it != tree.cend(); ++it)
        writePendingParameter(it.key(), it.value());

    // The manager says why it refuses a preset only through its error
    // signal, at once.
    applying = true;
    writeManualChoices(std::exchange(manualPending, {}));
    applying = false;
    if (!applyRefusals.isEmpty())
        applyFailed = true;

    hideManualMarkers();
    refreshUnsavedCount();
    // Started even if every write was refused, so the apply is still brought to an end.
    applyTimer->start();
}

// Sends one tree choice and tracks it until it is confirmed, refused or timed out. A value the
// module already has is skipped and leaves no in-flight entry.
void TransmissionView::writePendingParameter(uint8_t fieldId, int index)
{
    if (!manager)
        return;
    const ElrsParameterManager::Parameter* p = manager->field(fieldId);
    if (p && p->value == index)
        return;
    int previous = p ? p->value : index;
    // An unsettled write keeps its original fallback: with 2 on the module and 5 in flight, a new
    // write of 7 is stored as {7, 2}.
    if (inFlightWrites.contains(fieldId))
        previous = inFlightWrites.value(fieldId).second;
    // The manager confirms from inside setFieldByIndex: record first.
    inFlightWrites.insert(fieldId, {index, previous});

    QWidget* row = findParameterRow(fieldId);
    QComboBox* combo = row ? row->findChild<QComboBox*>() : nullptr;
    QLabel* label = row ? row->findChild<QLabel*>(QString::fromLatin1(kPendingLabel)) : nullptr;
    if (combo)
        combo->setEnabled(false);
    if (label) {
        label->setText(tr("(pending…)"));
        label->setStyleSheet(QStringLiteral("color: #5B6675; font-size: 9pt;"));
        label->show();
    }

    // True means accepted, not confirmed. If the confirmation already came during the call, the
    // entry is gone and the timeout finds nothing to do.
    if (manager->setFieldByIndex(fieldId, index)) {
        QTimer::singleShot(timing.writeConfirmMs, this, [this, fieldId] { onWriteTimeout(fieldId); });
        return;
    }
    // Refused; the manager says why through its error signal.
    applyFailed = true;
    // No confirmation will follow a refusal. A leftover entry would make the next update of this
    // field look like a confirmed write.
    inFlightWrites.remove(fieldId);
    if (combo) {
        const QSignalBlocker block(combo);
        selectData(combo, previous);
        combo->setEnabled(m_viewState == Editing);
    }
    if (label)
        showWriteNotice(label, tr("Write refused"));
}

void TransmissionView::onFieldUpdated(int fieldId)
{
    // The range check comes before the narrowing cast, which would otherwise turn 256 into field
    // 0.
    if (!manager || fieldId < 0 || fieldId > 255)
        return;
    const uint8_t id = uint8_t(fieldId);
    // An update for a field in flight settles that write. The combo then takes the value the
    // manager holds, not the one requested.
    if (inFlightWrites.contains(id)) {
        finishParameterWrite(id, true);
        return;
    }
    const ElrsParameterManager::Parameter* p = manager->field(id);
    const QString name = p ? p->name : QString();
    // The TX power tile shows the module's power setting.
    if (name.compare(QLatin1String("TX Power"), Qt::CaseInsensitive) == 0
        || name.compare(QLatin1String("Max Power"), Qt::CaseInsensitive) == 0)
        refreshLinkTilesFromController();
}

// Does nothing if the write was settled in the meantime, because the single-shot timer is not
// cancelled on confirmation.
void TransmissionView::onWriteTimeout(uint8_t fieldId)
{
    if (inFlightWrites.contains(fieldId))
        finishParameterWrite(fieldId, false);
}

// Settles a tracked write: on success the combo shows the manager's value, on failure the one from
// before the write.
void TransmissionView::finishParameterWrite(uint8_t fieldId, bool success)
{
    // Read before the entry is removed, since the fallback value is stored nowhere else.
    const int previous = inFlightWrites.value(fieldId, {0, 0}).second;
    inFlightWrites.remove(fieldId);
    // Noted before the row lookup, so a failure still counts when the row no longer exists.
    if (!success)
        applyFailed = true;
    QWidget* row = findParameterRow(fieldId);
    if (!row)
        return;
    auto* combo = row->findChild<QComboBox*>();
    auto* label = row->findChild<QLabel*>(QString::fromLatin1(kPendingLabel));
    if (combo) {
        const QSignalBlocker block(combo);
        if (success) {
            if (const ElrsParameterManager::Parameter* p = manager ? manager->field(fieldId) : nullptr)
                selectData(combo, p->value);
        } else {
            selectData(combo, previous);
        }
        combo->setEnabled(m_viewState == Editing);
    }
    if (!label)
        return;
    if (success)
        label->hide();
    else
        showWriteNotice(label, tr("Write failed"));
}

void TransmissionView::showWriteNotice(QLabel* label, const QString& text)
{
    label->setText(text);
    label->setStyleSheet(QStringLiteral("color: #E5262B; font-size: 9pt;"));
    label->show();
    QPointer<QLabel> guard(label);
    // With the label as context object, the callback is dropped if the label is deleted first, as
    // happens when the tree is cleared.
    QTimer::singleShot(timing.writeNoticeMs, label, [guard, text] {
        // A newer state of the row keeps its own text.
        if (guard && guard->text() == text)
            guard->hide();
    });
}

// Ends an apply. Presets have no confirmation to wait for, so they count as failed only if the
// manager gave a refusal.
void TransmissionView::finishApply()
{
    // Unconfirmed tree writes count as not written.
    const bool failed = applyFailed || !inFlightWrites.isEmpty();
    // The outcome was fixed above, before leaving configuration mode, so handlers that run during
    // the stop cannot change it.
    if (controller)
        controller->stopConfigMode();
    if (failed) {
        appliedLabel->setText(applyRefusals.isEmpty()
                ? tr("Some settings could not be written. Start configuring and apply them again.")
                : tr("Some settings could not be written: %1").arg(applyRefusals.join(u' ')));
        appliedLabel->setStyleSheet(QStringLiteral("color: #E5262B; font-weight: bold; padding: 6px 2px;"));
    } else {
        appliedLabel->setText(tr("✓ Configuration applied"));
        appliedLabel->setStyleSheet(QStringLiteral("color: #12A66A; font-weight: bold; padding: 6px 2px;"));
    }
    appliedLabel->setWordWrap(true);
    appliedLabel->show();
    appliedTimer->start();
}

// Puts a row back to the manager's value and hides its label. If the manager does not know the
// field, the combo keeps its selection.
void TransmissionView::resetTreeRow(uint8_t fieldId)
{
    QWidget* row = findParameterRow(fieldId);
    if (!row)
        return;
    if (auto* combo = row->findChild<QComboBox*>()) {
        if (const ElrsParameterManager::Parameter* p = manager ? manager->field(fieldId) : nullptr) {
            const QSignalBlocker block(combo);
            selectData(combo, p->value);
        }
    }
    if (auto* label = row->findChild<QLabel*>(QString::fromLatin1(kPendingLabel)))
        label->hide();
}

// Drops unsent choices only; writes already in flight are not touched. Tree rows return to the
// manager's values, manual rows to their table defaults.
void TransmissionView::discardPendingChanges()
{
    for (auto it = pendingChanges.cbegin(); it != pendingChanges.cend(); ++it)
        resetTreeRow(it.key());
    pendingChanges.clear();
    for (const ManualRfRow& row : std::as_const(manualRows)) {
        if (!manualPending.contains(row.fieldId))
            continue;
        if (row.combo && row.defaultIndex >= 0 && row.defaultIndex < row.combo->count()) {
            // Needed here: the manual combo's currentIndexChanged leads to onManualChoice, which
            // would put the default back into manualPending and show the marker again.
            const QSignalBlocker block(row.combo);
            row.combo->setCurrentIndex(row.defaultIndex);
        }
        if (row.marker)
            row.marker->hide();
    }
    manualPending.clear();
    refreshUnsavedCount();
}

void TransmissionView::clearPendingChanges()
{
    // Unsent choices go back to what the module has, as Discard does, so the
    // read-only tree never shows a value that was not written.
    discardPendingChanges();
    // Discarding hides the markers of pending rows only; this covers the remaining ones.
    hideManualMarkers();
    appliedTimer->stop();
    appliedLabel->hide();
    refreshUnsavedCount();
}

void TransmissionView::onDiscoveryStarted()
{
    errorMessage.clear();
    discoveringLabel->setText(tr("Discovering parameters…"));
    discoveringLabel->setStyleSheet(QStringLiteral("color: #0F1720; font-size: 10pt; padding: 4px 0;"));
    // This deletes the row widgets, so until the tree is rebuilt findParameterRow returns null.
    if (rfTree)
        rfTree->clear();
    refreshState();
}

void TransmissionView::onDiscoveryProgress(int done, int total)
{
    // A total below 1 means there is no count to show yet; otherwise the text reads like "3 / 20".
    discoveringLabel->setText(total < 1 ? tr("Discovering parameters…")
                                        : tr("Discovering parameters… %1 / %2").arg(done).arg(total));
    refreshState();
}

// The tree is rebuilt before the pending choices are cleared, so the resets act on the new rows.
// refreshState comes last, after manual mode, the error text and the choices have been reset.
void TransmissionView::onDiscoveryComplete()
{
    manualMode = false;
    errorMessage.clear();
    rebuildParameterTree();
    clearPendingChanges();
    if (controller)
        refreshLinkTilesFromController();
    refreshState();
}

} // namespace quorvex

/*
 * Builds two matching curve editors and a channel picker on top of one HelicopterConfig copy. The
 * constructor creates the widgets first and connects them afterwards, so filling the controls does
 * not touch the copy. setSettings then pushes the copy into the controls with signals blocked, and
 * from there each user change writes its own field back. Both the enable state and the channel
 * feed the conflict check, which runs again after each of these changes and once more in accept,
 * where it decides whether the dialog may close.
 */
#include "heli/helicoptercurvesdialog.h"

#include "dialogs/dialoghelp.h"
#include "heli/curvepreviewwidget.h"
#include "heli/helidialogstyle.h"
#include "profiles/responselimits.h"
#include "veltui/dialogchrome.h"
#include "veltui/elidingcombobox.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSpinBox>
#include <QVBoxLayout>

#include <cmath>

namespace quorvex {

namespace {

// Channels are stored counting from zero, so 5 is the sixth channel and the combo offers eleven
// entries up to index 15.
constexpr int kFirstMotorChannel = 5; // CH6
constexpr int kLastChannel = 15; // CH16

} // namespace

HelicopterCurvesDialog::HelicopterCurvesDialog(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(tr("Curves"));
    setMinimumWidth(460);
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(12);

    pitch = buildCurveGroup(tr("Pitch Curve (Collective)"),
        tr("Shapes how the collective stick maps to CH3. Stick low → high gives the blade-pitch profile. "
           "When "
           "enabled it replaces the Collective Range."),
        QStringLiteral("pitch"));
    layout->addWidget(pitch.group);

    throttle = buildCurveGroup(tr("Throttle Curve (Motor)"),
        tr("Drives the motor channel from the same collective stick (non-governed style). When enabled it "
           "overrides any button mapping on that channel."),
        QStringLiteral("throttle"));
    auto* motorRow = new QHBoxLayout;
    motorRow->addWidget(helistyle::textLabel(tr("Motor channel"), throttle.group));
    motorChannelCombo = new velt::ElidingComboBox(throttle.group);
    motorChannelCombo->setObjectName(QStringLiteral("motorChannelCombo"));
    // The label counts from one while the item data keeps the stored zero-based number, so index 5
    // reads "CH6". Lookups with findData and writes from currentData both rely on that data.
    for (int channel = kFirstMotorChannel; channel <= kLastChannel; ++channel)
        motorChannelCombo->addItem(QStringLiteral("CH%1").arg(channel + 1), channel);
    motorRow->addWidget(motorChannelCombo, 1);
    // QLayout itself has no addLayout, so the cast depends on buildCurveGroup having given the
    // group box a QVBoxLayout.
    static_cast<QVBoxLayout*>(throttle.group->layout())->addLayout(motorRow);
    channelWarning = makeWarningLabel(QStringLiteral("channelWarningLabel"), throttle.group);
    throttle.group->layout()->addWidget(channelWarning);
    // A stored clash is the first thing to read, below the fold or not.
    helistyle::revealOnOpen(this, channelWarning, motorChannelCombo);
    layout->addWidget(throttle.group);

    layout->addLayout(helistyle::closingButtons(this));

    // Must come after both groups are built, because the slots hold copies of the CurveGroup
    // pointers, which would still be null before that.
    connectCurveGroup(pitch, &HelicopterConfig::pitchCurve);
    connectCurveGroup(throttle, &HelicopterConfig::throttleCurve);
    // Runs after the slot connectCurveGroup attached to the same signal, since Qt calls slots in
    // connection order. The throttle curve's enabled flag is therefore already up to date when the
    // conflict check reads m_settings.
    connect(throttle.enable, &QCheckBox::toggled, this, [this](bool on) {
        motorChannelCombo->setEnabled(on);
        // A stored channel the combo cannot show: the motor goes where the
        // combo says it does.
        if (on && motorChannelCombo->findData(m_settings.motorChannel) < 0)
            m_settings.motorChannel = motorChannelCombo->currentData().toInt();
        updateChannelWarning();
    });
    connect(motorChannelCombo, &QComboBox::currentIndexChanged, this, [this] {
        m_settings.motorChannel = motorChannelCombo->currentData().toInt();
        updateChannelWarning();
    });

    velt::applyDialogChrome(this, QString());
}

// Returns plain pointers in a CurveGroup; the widgets themselves belong to the group box, which is
// a child of the dialog. The caller still has to place the box in a layout and connect it.
HelicopterCurvesDialog::CurveGroup HelicopterCurvesDialog::buildCurveGroup(
    const QString& title, const QString& hint, const QString& name)
{
    CurveGroup g;
    g.group = new QGroupBox(title, this);
    auto* layout = new QVBoxLayout(g.group);
    layout->setSpacing(8);
    g.enable = new QCheckBox(tr("Enable"), g.group);
    g.enable->setObjectName(name + QStringLiteral("EnableCheck"));
    layout->addWidget(g.enable);

    auto* row = new QHBoxLayout;
    g.preview = new CurvePreviewWidget(g.group);
    g.preview->setObjectName(name + QStringLiteral("Preview"));
    row->addWidget(g.preview, 1);
    auto* grid = new QGridLayout;
    grid->setSpacing(4);
    static const char* const stick[] = {"0%", "25%", "50%", "75%", "100%"};
    // Row i stands for the stick at i × 25%, so points[0] is stick low, points[2] is the middle
    // and points[4] is stick high.
    for (int i = 0; i < 5; ++i) {
        auto* label = new QLabel(QString::fromLatin1(stick[i]), g.group);
        label->setStyleSheet(QStringLiteral("color:#5B6675;font-size:9pt;"));
        grid->addWidget(label, i, 0);
        auto* spin = new QSpinBox(g.group);
        spin->setObjectName(name + QStringLiteral("Point_%1").arg(i));
        // Points are stored as fractions but edited as whole percent, so the shared limit is
        // scaled by the same 100 that connectCurveGroup divides by.
        constexpr auto percent = responselimits::scaled(responselimits::kCurvePoint, 100);
        spin->setRange(percent.low, percent.high);
        spin->setSuffix(QStringLiteral("%"));
        grid->addWidget(spin, i, 1);
        g.points[size_t(i)] = spin;
    }
    row->addLayout(grid);
    layout->addLayout(row);
    layout->addWidget(helistyle::hintLabel(hint, g.group));
    return g;
}

// The member pointer selects which curve of m_settings the slots write, so one function serves
// both groups. It is resolved against m_settings at each signal, which keeps it valid after
// setSettings replaces the contents.
void HelicopterCurvesDialog::connectCurveGroup(const CurveGroup& group, HeliCurve HelicopterConfig::*curve)
{
    connect(group.enable, &QCheckBox::toggled, this, [this, group, curve](bool on) {
        (m_settings.*curve).enabled = on;
        for (QSpinBox* spin : group.points)
            spin->setEnabled(on);
    });
    for (size_t i = 0; i < group.points.size(); ++i) {
        connect(group.points[i], &QSpinBox::valueChanged, this, [this, group, curve, i](int value) {
            HeliCurve& c = m_settings.*curve;
            // A spin value of 37 is stored as 0.37f. Only this point is rewritten; the other four
            // keep their stored precision.
            c.points[i] = float(value) / 100.0f;
            group.preview->setPoints(c.points);
        });
    }
}

// Shows one curve from m_settings: true picks the pitch curve, false the throttle curve.
void HelicopterCurvesDialog::refreshCurveGroup(bool pitchCurve)
{
    const CurveGroup& g = pitchCurve ? pitch : throttle;
    const HeliCurve& c = pitchCurve ? m_settings.pitchCurve : m_settings.throttleCurve;
    {
        const QSignalBlocker block(g.enable);
        g.enable->setChecked(c.enabled);
    }
    for (size_t i = 0; i < g.points.size(); ++i) {
        // Without the block, valueChanged would write the rounded or clamped number back: a stored
        // 0.376 shows as 38% and would become 0.38 merely by opening the dialog.
        const QSignalBlocker block(g.points[i]);
        // Rounds instead of truncating because 0.29f × 100 is slightly below 29 and would
        // otherwise show as 28.
        g.points[i]->setValue(int(std::lround(double(c.points[i]) * 100.0)));
        g.points[i]->setEnabled(c.enabled);
    }
    // Draws the stored points rather than the spin box values, so the preview is not affected by
    // rounding.
    g.preview->setPoints(c.points);
}

bool HelicopterCurvesDialog::updateChannelWarning()
{
    return helistyle::showChannelConflict(channelWarning, m_settings, mappings, HeliControl::Motor);
}

// May be called before or after setSettings, as both recheck the conflict with whatever the other
// has supplied so far.
void HelicopterCurvesDialog::setButtonMappings(const ButtonMappings& list)
{
    mappings = list;
    updateChannelWarning();
}

void HelicopterCurvesDialog::accept()
{
    // Two on one channel: the one written last would drive it alone.
    if (!updateChannelWarning())
        QDialog::accept();
}

void HelicopterCurvesDialog::setSettings(const HelicopterConfig& settings)
{
    m_settings = settings;
    refreshCurveGroup(true);
    refreshCurveGroup(false);
    // Stays in force to the end of the function. A stored channel missing from the list, such as
    // 4, selects the first entry, CH6, while m_settings still holds 4.
    const QSignalBlocker block(motorChannelCombo);
    const int index = motorChannelCombo->findData(m_settings.motorChannel);
    motorChannelCombo->setCurrentIndex(index >= 0 ? index : 0);
    // The blocked toggled signal cannot do this, so the enabled state is set directly.
    motorChannelCombo->setEnabled(m_settings.throttleCurve.enabled);
    updateChannelWarning();
}

} // namespace quorvex

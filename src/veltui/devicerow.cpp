/*
 * Lays out a device's chooser, status pill and action button, and keeps their look in step with
 * the connection state, the lock and the selection. Changes to any of these end in
 * refreshAction(), which asks deviceChosen() and restyles the button and the combo box from the
 * answer. Clicks only emit signals or show a toast; m_state changes through setState() alone. The
 * arrangement is separate from this: resizeEvent() decides between one line and two, and
 * placeWidgets() rebuilds the grid from the same widgets.
 */
#include "veltui/devicerow.h"

#include "veltui/elidingcombobox.h"
#include "veltui/monogram.h"
#include "veltui/pill.h"
#include "veltui/theme.h"
#include "veltui/toast.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>

#include <algorithm>

namespace velt {

namespace {

// Only a lower bound for the one-line arrangement: resizeEvent() asks for more when oneLineWidth()
// is larger.
constexpr int kWideFrom = 640;

// Sets a style-sheet property only when its value changes: a repolish is not
// free.
void setLook(QWidget* w, const char* name, bool value)
{
    // A property that was never set reads as an invalid variant, which differs from false too, so
    // the first call writes the value either way.
    const QVariant wanted(value);
    if (w->property(name) != wanted)
        velt::setPropertyAndRepolish(w, name, wanted);
}

} // namespace

DeviceRow::DeviceRow(
    const QString& monogramText, const QString& titleText, const QString& subtitle, QWidget* parent)
    : QFrame(parent),
      monogram(monogramText.isEmpty() ? nullptr : new Monogram(monogramText, 3, 40, this)),
      title(new QLabel(titleText, this)),
      subtitleLabel(new QLabel(subtitle, this)),
      devices(new ElidingComboBox(this)),
      status(new Pill(this, 0)),
      action(new QPushButton(tr("Connect"), this)),
      grid(new QGridLayout(this))
{
    setProperty("row", true);
    grid->setContentsMargins(14, 14, 14, 14);
    grid->setHorizontalSpacing(14);
    grid->setVerticalSpacing(12);

    // The monogram is null when its text is empty, so each use of it has to be guarded.
    if (monogram) {
        monogram->setRadius(12);
        monogram->setTextColor(tokens::dangerInk);
    }
    title->setFont(velt::font(14.5, 600));
    subtitleLabel->setFont(velt::font(12.5, 400));
    subtitleLabel->setStyleSheet(QStringLiteral("color: %1;").arg(velt::hex(tokens::ink3)));

    devices->setCursor(Qt::PointingHandCursor);
    devices->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    devices->setMinimumWidth(180);
    devices->setMinimumContentsLength(18);
    devices->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);

    status->setHeight(26);
    action->setCursor(Qt::PointingHandCursor);
    // The pill and the button keep one width through every state, so the
    // row's columns do not jump when the state changes; the button's width
    // comes from its longest text with the style's padding.
    action->ensurePolished();
    int pillWidth = 0;
    // The button is at least 104 px wide, even where its three texts need less.
    int actionWidth = 104;
    for (const QString& text : {tr("Not connected"), tr("Connecting"), tr("Connected")}) {
        status->setText(text);
        pillWidth = std::max(pillWidth, status->sizeHint().width());
    }
    for (const QString& text : {tr("Connect"), tr("Connecting"), tr("Disconnect")}) {
        action->setText(text);
        actionWidth = std::max(actionWidth, action->sizeHint().width());
    }
    status->setMinimumWidth(pillWidth);
    action->setMinimumWidth(actionWidth);

    connect(devices, &QComboBox::currentIndexChanged, this, [this] { refreshAction(); });
    connect(action, &QPushButton::clicked, this, [this] { onActionClicked(); });

    // Also replaces the texts that the measuring loops left in the pill and the button. The
    // widgets are in no layout until placeWidgets() runs.
    setState(NotConnected);
    placeWidgets();
}

bool DeviceRow::deviceChosen() const
{
    // A locked row shows the device in use, whatever its entry carries.
    if (locked && devices->count() >= 1)
        return true;
    // A probe overrides the index rule completely, so index 0 can count as chosen and a later
    // entry as not chosen.
    if (hasSelection)
        return hasSelection();
    return devices->currentIndex() > 0;
}

void DeviceRow::setState(int state, const QString& detail)
{
    // The conditional yields a ConnectionState, so this calls the enum overload and not itself. A
    // 7, for instance, arrives there as NotConnected.
    setState(state == Connecting ? Connecting : state == Connected ? Connected : NotConnected, detail);
}

void DeviceRow::setState(ConnectionState state, const QString& detail)
{
    m_state = state;
    Tone tone = Neutral;
    QString text;
    // Connecting keeps the same letter colour as NotConnected; only Connected switches it.
    const QColor* letters = &tokens::dangerInk;
    switch (state) {
    case NotConnected:
        text = tr("Not connected");
        break;
    case Connecting:
        tone = Warning;
        text = tr("Connecting");
        break;
    case Connected:
        tone = Success;
        text = tr("Connected");
        letters = &tokens::successInk;
        break;
    }
    status->setTone(tone);
    status->setText(detail.isEmpty() ? text : detail);
    if (state == Connecting)
        status->setPulseDuration(900);
    status->setPulse(state == Connecting);
    if (monogram)
        monogram->setTextColor(*letters);
    setLook(this, "connected", state == Connected);
    // Has to follow the assignment of m_state, which decides the button's text and look.
    refreshAction();
}

void DeviceRow::setLocked(bool on)
{
    if (on && devices->view()->isVisible())
        devices->hidePopup();
    // Set before refreshAction(), as deviceChosen() reads it. Locking an empty combo box does not
    // make a device chosen: the probe or the index still decides.
    locked = on;
    devices->setEnabled(!on);
    setLook(devices, "locked", on);
    refreshAction();
}

void DeviceRow::setSelectionProbe(std::function<bool()> probe)
{
    // The probe is asked only when refreshAction(), a click or a caller of deviceChosen() needs
    // the answer. If its result changes for another reason, refreshAction() must be called to
    // update the look.
    hasSelection = std::move(probe);
    refreshAction();
}

void DeviceRow::refreshAction()
{
    const bool chosen = deviceChosen();
    action->setText(m_state == Connected ? tr("Disconnect")
            : m_state == Connecting      ? tr("Connecting")
                                         : tr("Connect"));
    setLook(action, "primary", m_state == NotConnected && chosen);

    // Half transparent while there is nothing to connect; still clickable,
    // so a click can say why nothing happens.
    const bool faded = m_state != Connected && !chosen;
    // The effect is created the first time it is needed, then kept and switched on and off. The
    // button owns it once it is set, so setting another effect on the button would delete it and
    // leave dimmed dangling.
    if (faded && !dimmed) {
        dimmed = new QGraphicsOpacityEffect(action);
        dimmed->setOpacity(0.5);
        action->setGraphicsEffect(dimmed);
    }
    if (dimmed)
        dimmed->setEnabled(faded);

    setLook(devices, "placeholder", !chosen && !locked);
}

void DeviceRow::onActionClicked()
{
    if (m_state == Connected) {
        Q_EMIT disconnectRequested();
        return;
    }
    if (deviceChosen())
        Q_EMIT connectRequested();
    else
        Toast::show(this, tr("Choose a device first"));
}

int DeviceRow::textWidthHint() const
{
    return std::max(title->sizeHint().width(), subtitleLabel->sizeHint().width());
}

void DeviceRow::setTextColumnWidth(int px)
{
    textColumnWidth = px;
    placeWidgets();
}

// What the one-line arrangement needs: below it the widgets would overlap,
// so the chooser goes to a line of its own.
int DeviceRow::oneLineWidth() const
{
    // Each widget's minimum as the grid measures it.
    const auto least = [](QWidget* w) { return QWidgetItem(w).minimumSize().width(); };
    const QMargins m = grid->contentsMargins();
    const int spacing = grid->horizontalSpacing();
    // Three gaps separate the four columns; a monogram adds a fifth column and a gap. With the
    // chooser at 180, the button at 104 and the text at 150, this is 28 + 42 + 180 + 104 + 150 =
    // 504 before the pill and the monogram. The text term must match the column minimum in
    // placeWidgets().
    int width = m.left() + m.right() + 3 * spacing + least(devices) + least(status) + least(action)
        + std::max({150, textColumnWidth, least(title), least(subtitleLabel)});
    if (monogram)
        width += least(monogram) + spacing;
    return width;
}

void DeviceRow::alignColumns(const QList<DeviceRow*>& rows)
{
    // Two passes, as the widest text has to be known before a row is set: hints of 170 and 210
    // give both rows 210. The list must hold no null pointers.
    int widest = 0;
    for (const DeviceRow* row : rows)
        widest = std::max(widest, row->textWidthHint());
    for (DeviceRow* row : rows)
        row->setTextColumnWidth(widest);
}

void DeviceRow::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    // If one line needs 700 px, a row of 680 px takes two lines although it is past 640. The grid
    // is rebuilt only when the answer flips; wide starts as true, matching the constructor's first
    // placement.
    const bool nowWide = event->size().width() >= std::max(kWideFrom, oneLineWidth());
    if (nowWide != wide) {
        wide = nowWide;
        placeWidgets();
    }
}

void DeviceRow::placeWidgets()
{
    // Only the layout items go; the widgets stay and are placed again.
    if (textBox) {
        while (QLayoutItem* item = textBox->takeAt(0))
            delete item;
    }
    // textBox is itself an item of the grid, so this loop deletes it. It is emptied first, while
    // the pointer is still valid, and replaced below.
    while (QLayoutItem* item = grid->takeAt(0))
        delete item;
    // Stretch and minimum width belong to the grid's columns and outlive the items, so values from
    // the other arrangement would linger. Five columns are the most in use.
    for (int column = 0; column < 6; ++column) {
        grid->setColumnStretch(column, 0);
        grid->setColumnMinimumWidth(column, 0);
    }

    textBox = new QVBoxLayout;
    textBox->setSpacing(1);
    textBox->addWidget(title);
    textBox->addWidget(subtitleLabel);

    // Index of the text column; the later columns count from it, so they move left when there is
    // no monogram.
    const int m = monogram ? 1 : 0;
    if (monogram)
        grid->addWidget(monogram, 0, 0, Qt::AlignVCenter);
    grid->addLayout(textBox, 0, m);
    if (wide) {
        grid->addWidget(devices, 0, m + 1);
        grid->addWidget(status, 0, m + 2, Qt::AlignVCenter);
        grid->addWidget(action, 0, m + 3);
        // The shared width from alignColumns() takes effect only on one line, and never narrows
        // the column below 150.
        grid->setColumnMinimumWidth(m, std::max(150, textColumnWidth));
        grid->setColumnStretch(m + 1, 1);
    } else {
        grid->addWidget(status, 0, m + 1, Qt::AlignRight | Qt::AlignVCenter);
        grid->addWidget(action, 0, m + 2);
        // Spans the whole second line: four columns with a monogram, three without.
        grid->addWidget(devices, 1, 0, 1, m + 3);
        grid->setColumnStretch(m, 1);
    }
}

} // namespace velt

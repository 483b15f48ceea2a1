#include "veltui/elidingcombobox.h"

#include <QStyleOptionComboBox>
#include <QStylePainter>

namespace velt {

namespace {

// The least a layout may leave of an entry: enough to tell entries apart.
constexpr int kLeastCharacters = 8;

} // namespace

ElidingComboBox::ElidingComboBox(QWidget* parent) : QComboBox(parent)
{
    // The longest entry is the wish, a few characters the floor: a cut entry
    // is elided and whole in the tooltip, so the box may give way.
    setSizeAdjustPolicy(QComboBox::AdjustToContents);
    setMinimumContentsLength(kLeastCharacters);
    connect(this, &QComboBox::currentTextChanged, this, [this] { updateToolTip(); });
}

QString ElidingComboBox::shownText() const
{
    QStyleOptionComboBox opt;
    initStyleOption(&opt);
    return elided(opt);
}

// Cut again only when the entry or the room changed: paints come often.
const QString& ElidingComboBox::elided(const QStyleOptionComboBox& opt) const
{
    const QRect field =
        style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, this);
    if (field.width() != cutWidth || opt.currentText != cutFrom) {
        cutWidth = field.width();
        cutFrom = opt.currentText;
        cut = fontMetrics().elidedText(opt.currentText, Qt::ElideRight, field.width());
    }
    return cut;
}

void ElidingComboBox::paintEvent(QPaintEvent* event)
{
    if (isEditable()) {
        QComboBox::paintEvent(event);
        return;
    }
    QStylePainter painter(this);
    painter.setPen(palette().color(QPalette::Text));
    QStyleOptionComboBox opt;
    initStyleOption(&opt);
    painter.drawComplexControl(QStyle::CC_ComboBox, opt);
    opt.currentText = elided(opt);
    painter.drawControl(QStyle::CE_ComboBoxLabel, opt);
}

// The tooltip carries the whole entry, which the box may have cut.
void ElidingComboBox::updateToolTip()
{
    setToolTip(currentText());
}

} // namespace velt

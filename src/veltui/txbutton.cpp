#include "veltui/txbutton.h"

#include "veltui/dot.h"
#include "veltui/theme.h"

#include <QFontMetrics>

namespace velt {

namespace {

constexpr int kPulseMs = 1200;

} // namespace

TxButton::TxButton(QWidget* parent)
    : QPushButton(parent), m_dot(new Dot(this, 8)), textFont(velt::font(15, 600))
{
    setProperty("big", true);
    m_dot->setColor(Qt::white);
    m_dot->hide();
    setMode(Locked);
}

void TxButton::setMode(int mode)
{
    setMode(mode == Go ? Go : mode == Stop ? Stop : Locked);
}

void TxButton::setMode(TxState mode)
{
    m_mode = mode;
    const char* state = "locked";
    switch (mode) {
    case Locked:
        setText(tr("Start transmission"));
        setEnabled(false);
        break;
    case Go:
        setText(tr("Start transmission"));
        setEnabled(true);
        state = "go";
        break;
    case Stop:
        // The dot sits in the room the leading spaces leave.
        setText(QStringLiteral("     ") + tr("Stop transmission"));
        setEnabled(true);
        state = "stop";
        break;
    }
    velt::setPropertyAndRepolish(this, "txState", QString::fromLatin1(state));
    setCursor(mode == Locked ? Qt::ForbiddenCursor : Qt::PointingHandCursor);
    if (mode == Stop) {
        m_dot->show();
        m_dot->setPulse(true, kPulseMs);
    } else {
        m_dot->setPulse(false, kPulseMs);
        m_dot->hide();
    }
    positionDot();
}

void TxButton::resizeEvent(QResizeEvent* event)
{
    QPushButton::resizeEvent(event);
    positionDot();
}

void TxButton::positionDot()
{
    const int w = QFontMetrics(textFont).horizontalAdvance(text().trimmed());
    m_dot->move((width() - w) / 2 - 12, (height() - m_dot->height()) / 2);
}

} // namespace velt

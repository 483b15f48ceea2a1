#include "veltui/card.h"

#include "veltui/focusring.h"
#include "veltui/keyclick.h"
#include "veltui/shadowlayer.h"
#include "veltui/tokens.h"

#include <QGraphicsOpacityEffect>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace velt {

Card::Card(QWidget* parent, int elevation) : QFrame(parent), m_elevation(elevation), keys(new KeyClick(this))
{
    setAttribute(Qt::WA_Hover);
    setContentsMargins(0, 0, 0, 0);
    keys->setEnabled(false);
    connect(keys, &KeyClick::clicked, this, &Card::clicked);
}

bool Card::isPressed() const
{
    return pressed || keys->isPressed();
}

QVBoxLayout* Card::body()
{
    if (!bodyLayout) {
        bodyLayout = new QVBoxLayout(this);
        bodyLayout->setContentsMargins(22, 22, 22, 22);
        bodyLayout->setSpacing(16);
    }
    return bodyLayout;
}

void Card::setClickable(bool on)
{
    clickable = on;
    setCursor(on ? Qt::PointingHandCursor : Qt::ArrowCursor);
    // Reached by Tab; a click needs no ring left behind.
    setFocusPolicy(on ? Qt::TabFocus : Qt::NoFocus);
    keys->setEnabled(on);
}

void Card::setDimmed(bool on)
{
    dimmed = on;
    if (on) {
        // Replacing the effect deletes the previous one, so dimming twice
        // still leaves a single effect.
        auto* effect = new QGraphicsOpacityEffect(this);
        effect->setOpacity(0.6);
        setGraphicsEffect(effect);
    } else {
        setGraphicsEffect(nullptr);
    }
    repaintShadows();
}

void Card::repaintShadows()
{
    if (ShadowLayer* layer = findOrCreateShadowLayer(parentWidget()))
        layer->update();
}

void Card::mousePressEvent(QMouseEvent* event)
{
    if (clickable && event->button() == Qt::LeftButton)
        pressed = true;
    QFrame::mousePressEvent(event);
}

void Card::mouseReleaseEvent(QMouseEvent* event)
{
    if (clickable && pressed && event->button() == Qt::LeftButton
        && rect().contains(event->position().toPoint())) {
        pressed = false;
        Q_EMIT clicked();
        return;
    }
    pressed = false;
    QFrame::mouseReleaseEvent(event);
}

void Card::enterEvent(QEnterEvent* event)
{
    hovered = true;
    if (clickable) {
        update();
        repaintShadows();
    }
    QFrame::enterEvent(event);
}

void Card::leaveEvent(QEvent* event)
{
    hovered = false;
    // Leaving cancels a click in progress, even if the pointer comes back.
    pressed = false;
    if (clickable) {
        update();
        repaintShadows();
    }
    QFrame::leaveEvent(event);
}

void Card::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(clickable && hovered ? tokens::borderHover : tokens::border, 1.0));
    painter.setBrush(tokens::surface);
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kCardCornerRadius,
        kCardCornerRadius, Qt::AbsoluteSize);
    if (clickable && hasFocus())
        paintFocusRing(painter, QRectF(rect()), kCardCornerRadius);
}

void Card::moveEvent(QMoveEvent* event)
{
    QFrame::moveEvent(event);
    repaintShadows();
}

void Card::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    repaintShadows();
}

void Card::showEvent(QShowEvent* event)
{
    QFrame::showEvent(event);
    repaintShadows();
}

void Card::hideEvent(QHideEvent* event)
{
    QFrame::hideEvent(event);
    // A hide also arrives while the parent is being torn down; creating a
    // child then would hand it a dying parent, so only look the layer up.
    if (ShadowLayer* layer = findShadowLayer(parentWidget()))
        layer->update();
}

} // namespace velt

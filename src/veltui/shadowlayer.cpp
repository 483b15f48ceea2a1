#include "veltui/shadowlayer.h"

#include "veltui/boxshadow.h"
#include "veltui/card.h"
#include "veltui/tokens.h"

#include <QEvent>
#include <QPaintEvent>
#include <QPainter>

namespace velt {

namespace {

const char kObjectName[] = "veltShadowLayer";
// How far the largest shadow below reaches past its card: offset, blur and
// the image's padding, rounded up.
constexpr int kShadowReach = 64;

QColor scrimWithAlpha(double alpha)
{
    QColor c = tokens::scrim;
    c.setAlphaF(float(alpha));
    return c;
}

} // namespace

ShadowLayer::ShadowLayer(QWidget* parent) : QWidget(parent)
{
    setObjectName(QLatin1String(kObjectName));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    if (parent) {
        setGeometry(parent->rect());
        parent->installEventFilter(this);
    }
    lower();
    show();
}

bool ShadowLayer::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget()) {
        switch (event->type()) {
        case QEvent::Resize:
            setGeometry(parentWidget()->rect());
            stayLowest();
            break;
        case QEvent::ChildAdded:
            stayLowest();
            update();
            break;
        case QEvent::LayoutRequest:
            // A relayout moves cards, and cards repaint their shadows when
            // they move; repainting the whole layer here would repaint the
            // whole page whenever a label's text changed.
            stayLowest();
            break;
        default:
            break;
        }
    }
    return false;
}

// Lowering repaints the layer and all above it, so only when needed.
void ShadowLayer::stayLowest()
{
    const QWidget* parent = parentWidget();
    if (parent && parent->children().constFirst() != this)
        lower();
}

void ShadowLayer::paintEvent(QPaintEvent* event)
{
    QWidget* parent = parentWidget();
    if (!parent)
        return;
    QPainter painter(this);
    const QColor ambient = scrimWithAlpha(0.04);
    const QRegion& region = event->region();
    for (QObject* child : parent->children()) {
        auto* card = qobject_cast<Card*>(child);
        if (!card || !card->isVisibleTo(parent) || card->isDimmed() || card->elevation() == 0)
            continue;
        // Most repaints are a small widget's rectangle on one card.
        const QRect reach =
            card->geometry().adjusted(-kShadowReach, -kShadowReach, kShadowReach, kShadowReach);
        if (!region.intersects(reach))
            continue;
        const QRectF rect(card->geometry());
        paintBoxShadow(painter, rect, kCardCornerRadius, 1, 2, 0, ambient);
        if (card->isClickable() && card->isHovered())
            paintBoxShadow(painter, rect, kCardCornerRadius, 22, 40, -20, scrimWithAlpha(0.28));
        else if (card->elevation() == 2)
            paintBoxShadow(painter, rect, kCardCornerRadius, 12, 32, -18, scrimWithAlpha(0.18));
        else
            paintBoxShadow(painter, rect, kCardCornerRadius, 8, 22, -16, scrimWithAlpha(0.10));
    }
}

ShadowLayer* findShadowLayer(QWidget* parent)
{
    if (!parent)
        return nullptr;
    for (QObject* child : parent->children()) {
        if (auto* layer = dynamic_cast<ShadowLayer*>(child))
            return layer;
    }
    return nullptr;
}

ShadowLayer* findOrCreateShadowLayer(QWidget* parent)
{
    if (!parent)
        return nullptr;
    if (ShadowLayer* layer = findShadowLayer(parent))
        return layer;
    return new ShadowLayer(parent);
}

} // namespace velt

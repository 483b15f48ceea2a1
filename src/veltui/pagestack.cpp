#include "veltui/pagestack.h"

#include "veltui/motion.h"

#include <QGraphicsOpacityEffect>
#include <QVariantAnimation>

#include <cmath>

namespace velt {

namespace {

constexpr int kDurationMs = 360;
constexpr int kRise = 10;

} // namespace

PageStack::PageStack(QWidget* parent) : QStackedWidget(parent), anim(new QVariantAnimation(this))
{
    anim->setStartValue(0.0);
    anim->setEndValue(1.0);
    anim->setEasingCurve(kitEasingCurve());
    connect(anim, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) { step(v.toDouble()); });
    connect(anim, &QVariantAnimation::finished, this, &PageStack::finishTransition);
}

void PageStack::showPage(int index)
{
    if (index == currentIndex())
        return;
    finishTransition();
    setCurrentIndex(index);
    QWidget* current = currentWidget();
    if (!current || !Motion::enabled())
        return;
    auto* effect = new QGraphicsOpacityEffect(current);
    effect->setOpacity(0.0);
    current->setGraphicsEffect(effect);
    page = current;
    basePos = current->geometry().topLeft();
    anim->stop();
    anim->setDuration(kDurationMs);
    anim->start();
}

void PageStack::step(double t)
{
    if (!page)
        return;
    if (auto* effect = qobject_cast<QGraphicsOpacityEffect*>(page->graphicsEffect()))
        effect->setOpacity(t);
    page->move(basePos.x(), basePos.y() + int(std::lround((1.0 - t) * kRise)));
}

void PageStack::finishTransition()
{
    anim->stop();
    if (page) {
        page->setGraphicsEffect(nullptr);
        page->move(basePos);
    }
    page = nullptr;
}

} // namespace velt

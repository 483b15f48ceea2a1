/*
 * Builds a navigation column and keeps its looks in step with two pieces of state, the current
 * index and the collapsed flag. A click on an item just emits a signal; marking the item waits for
 * a call to setCurrentIndex(). The pill is a child of navBox outside its layout, so
 * placeHighlight() works out its geometry from the current button and has to run again when the
 * buttons move. Collapsing hides the labels and then narrows the column, while expanding widens it
 * first and finishCollapse() brings the labels back.
 */
#include "veltui/sidebar.h"

#include "veltui/boxshadow.h"
#include "veltui/dot.h"
#include "veltui/motion.h"
#include "veltui/navbutton.h"
#include "veltui/theme.h"
#include "veltui/titlebar.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace velt {

namespace {

// Room around the pill for its shadow.
constexpr int kHighlightPad = 14;

// The selection pill. Its geometry is the current item's grown by the pad;
// it paints the pill inside the pad.
class Highlight : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Undoes the growth made in placeHighlight(), so the pill matches the button: a button 216
        // px wide gets a 244 px widget and a 216 px pill.
        const QRectF r =
            QRectF(rect()).adjusted(kHighlightPad, kHighlightPad, -kHighlightPad, -kHighlightPad);
        QColor shadow = tokens::scrim;
        shadow.setAlphaF(0.35f);
        paintBoxShadow(painter, r, 10, 6, 16, -6, shadow);
        painter.setPen(Qt::NoPen);
        painter.setBrush(tokens::inverse);
        painter.drawRoundedRect(r, 10, 10);
    }
};

// Steep at the start and flat at the end. An easing spline starts at (0, 0) and has to end at (1,
// 1), hence the last point.
QEasingCurve widthEasing()
{
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0.2, 0.7), QPointF(0.2, 1.0), QPointF(1.0, 1.0));
    return curve;
}

} // namespace

Sidebar::Sidebar(const QString& versionText, QWidget* parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("sidebar"));
    setFixedWidth(kExpandedWidth);
    setAttribute(Qt::WA_TranslucentBackground);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    auto* brand = new QWidget(this);
    auto* brandLayout = new QVBoxLayout(brand);
    brandLayout->setContentsMargins(20, 22, 20, 18);
    brandLayout->setSpacing(4);
    wordmark = new QLabel(brand);
    wordmark->setObjectName(QStringLiteral("sidebarWordmark"));
    wordmark->setPixmap(brandPixmap(150, false));
    mark = new QLabel(brand);
    mark->setObjectName(QStringLiteral("sidebarMark"));
    mark->setPixmap(brandPixmap(36, true));
    mark->setAlignment(Qt::AlignCenter);
    mark->hide();
    productLabel = new QLabel(QStringLiteral("VELT"), brand);
    productLabel->setObjectName(QStringLiteral("sidebarProduct"));
    productLabel->setFont(velt::font(12, 500));
    productLabel->setStyleSheet(QStringLiteral("color: %1; letter-spacing: 2px;").arg(hex(tokens::ink3)));
    brandLayout->addWidget(wordmark);
    brandLayout->addWidget(mark);
    brandLayout->addWidget(productLabel);

    navBox = new QWidget(this);
    auto* navLayout = new QVBoxLayout(navBox);
    navLayout->setContentsMargins(10, 6, 10, 6);
    navLayout->setSpacing(2);
    // Not added to navLayout, which would give it a row of its own; its geometry is set by hand.
    m_highlight = new Highlight(navBox);
    m_highlight->setAttribute(Qt::WA_TransparentForMouseEvents);
    const QString texts[] = {tr("Dashboard"), tr("Motion System"), tr("Quorvex")};
    const NavButton::Icon icons[] = {NavButton::DashboardIcon, NavButton::MotionIcon, NavButton::VehicleIcon};
    for (const QString& text : texts) {
        auto* item = new NavButton(text, navBox);
        // m_items.size() is this button's index until the append below, which keeps the texts, the
        // icons and the index sent with navigate() in the same order.
        item->icon = icons[m_items.size()];
        const int index = int(m_items.size());
        navLayout->addWidget(item);
        m_items.append(item);
        connect(item, &QAbstractButton::clicked, this, [this, index] { Q_EMIT navigate(index); });
    }
    navBox->installEventFilter(this);

    root->addWidget(brand);
    root->addWidget(navBox);
    root->addStretch(1);

    auto* footer = new QWidget(this);
    auto* footerLayout = new QVBoxLayout(footer);
    footerLayout->setContentsMargins(10, 10, 10, 10);
    footerLayout->setSpacing(6);
    // The theme is fixed for the run, so is the item that offers the other.
    const bool dark = isDark();
    m_themeItem = new NavButton(dark ? tr("Light mode") : tr("Dark mode"), footer);
    m_themeItem->icon = dark ? NavButton::SunIcon : NavButton::MoonIcon;
    m_themeItem->setToolTip(dark ? tr("Switch to the light theme") : tr("Switch to the dark theme"));
    connect(m_themeItem, &QAbstractButton::clicked, this, &Sidebar::themeToggleRequested);
    m_infoItem = new NavButton(tr("Info"), footer);
    m_infoItem->icon = NavButton::InfoIcon;
    connect(m_infoItem, &QAbstractButton::clicked, this, &Sidebar::infoRequested);

    auto* status = new QFrame(footer);
    // The QFrame selector matches QLabel too, as a subclass, so the version label below sets a
    // transparent background of its own.
    status->setStyleSheet(
        QStringLiteral("QFrame { background: %1; border-radius: 12px; }").arg(hex(tokens::bg)));
    auto* statusLayout = new QHBoxLayout(status);
    statusLayout->setContentsMargins(12, 12, 12, 12);
    statusLayout->setSpacing(10);
    auto* hamburger = new Hamburger(status);
    hamburger->setFixedSize(28, 28);
    hamburger->setCursor(Qt::PointingHandCursor);
    hamburger->setAttribute(Qt::WA_Hover);
    hamburger->setToolTip(tr("Collapse / expand the sidebar"));
    connect(hamburger, &QAbstractButton::clicked, this, [this] { setCollapsed(!collapsed, true); });
    versionLabel = new QLabel(versionText, status);
    versionLabel->setObjectName(QStringLiteral("sidebarVersion"));
    versionLabel->setFont(velt::monoFont(12, 400));
    versionLabel->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(hex(tokens::ink3)));
    statusLayout->addWidget(hamburger);
    statusLayout->addWidget(versionLabel, 1);
    footerLayout->addWidget(m_themeItem);
    footerLayout->addWidget(m_infoItem);
    footerLayout->addWidget(status);
    root->addWidget(footer);

    highlightAnim = new QVariantAnimation(this);
    highlightAnim->setEasingCurve(kitEasingCurve());
    connect(highlightAnim, &QVariantAnimation::valueChanged, this,
        [this](const QVariant& value) { m_highlight->setGeometry(value.toRect()); });

    widthAnim = new QVariantAnimation(this);
    widthAnim->setEasingCurve(widthEasing());
    connect(widthAnim, &QVariantAnimation::valueChanged, this,
        [this](const QVariant& value) { setFixedWidth(value.toInt()); });
    // finished() comes when the animation reaches its end, not when stop() cuts it short, so
    // turning round midway does not run finishCollapse() early.
    connect(widthAnim, &QVariantAnimation::finished, this, &Sidebar::finishCollapse);

    // Needs the info item, the pill and highlightAnim, so it comes last. It emits nothing.
    setCurrentIndex(0, false);
}

QList<NavButton*> Sidebar::allItems() const
{
    return m_items + QList<NavButton*> {m_infoItem, m_themeItem};
}

// The index is kept as given, even outside the items. With 3 items, 1 marks the second button, -1
// marks the info item and 3 marks nothing; the last two hide the pill.
void Sidebar::setCurrentIndex(int index, bool animate)
{
    m_currentIndex = index;
    for (int i = 0; i < m_items.size(); ++i) {
        m_items[i]->current = (i == index);
        m_items[i]->update();
    }
    m_infoItem->current = index < 0;
    m_infoItem->update();
    placeHighlight(animate);
}

void Sidebar::placeHighlight(bool animate)
{
    if (m_currentIndex < 0 || m_currentIndex >= m_items.size()) {
        highlightAnim->stop();
        m_highlight->hide();
        return;
    }
    // Button and pill share navBox as parent, so the geometry needs no mapping.
    const QRect target = m_items[m_currentIndex]->geometry().adjusted(
        -kHighlightPad, -kHighlightPad, kHighlightPad, kHighlightPad);
    // isHidden() tells whether the pill itself was hidden, whatever the state of the window, and
    // has to be read before show().
    const bool wasShowing = !m_highlight->isHidden();
    m_highlight->show();
    m_highlight->lower();
    highlightAnim->stop();
    // After a hidden spell the pill reappears in place instead of sliding in
    // from where it was last.
    if (animate && wasShowing && Motion::enabled()) {
        highlightAnim->setDuration(360);
        // Starts from where the pill is now, so a slide cut short by a new choice carries on
        // without a jump.
        highlightAnim->setStartValue(m_highlight->geometry());
        highlightAnim->setEndValue(target);
        highlightAnim->start();
    } else {
        m_highlight->setGeometry(target);
    }
}

void Sidebar::setCollapsed(bool on, bool animate)
{
    if (on == collapsed)
        return;
    collapsed = on;
    if (on) {
        // The labels go at once; on expansion they come back only once the
        // column has its full width.
        wordmark->hide();
        productLabel->hide();
        versionLabel->hide();
        for (NavButton* item : allItems()) {
            item->compact = true;
            item->dot->hide();
            item->update();
        }
    }
    mark->setVisible(on);
    widthAnim->stop();
    const int target = on ? kCollapsedWidth : kExpandedWidth;
    if (animate && Motion::enabled()) {
        widthAnim->setDuration(300);
        // The present width, not the full one, so reversing midway carries on from there: a
        // collapse begun at 150 runs from 150 to 76.
        widthAnim->setStartValue(width());
        widthAnim->setEndValue(target);
        widthAnim->start();
    } else {
        setFixedWidth(target);
        finishCollapse();
    }
}

// Runs after either direction. A collapse has already hidden its labels, so it just needs the pill
// put in place at the new width.
void Sidebar::finishCollapse()
{
    if (!collapsed) {
        wordmark->show();
        productLabel->show();
        versionLabel->show();
        for (NavButton* item : allItems()) {
            item->compact = false;
            // The property holds what setItemLive() last asked for; unset, it reads as false, so
            // an item that was never live keeps its dot hidden.
            item->dot->setVisible(item->dot->property("on").toBool());
            item->update();
        }
    }
    placeHighlight(false);
}

void Sidebar::setItemLive(int index, bool on)
{
    if (index < 0 || index >= m_items.size())
        return;
    NavButton* item = m_items[index];
    item->dot->setProperty("on", on);
    item->dot->setPulse(on, 1200);
    // compact stays true until an expansion has finished, so a dot turned on midway appears
    // together with the labels.
    item->dot->setVisible(on && !item->compact);
}

// Placing the pill without animation keeps it on its button while the column's width changes; it
// also ends a slide in progress.
bool Sidebar::eventFilter(QObject* watched, QEvent* event)
{
    // The items have their new geometry by now: the layout handles these
    // events before the filters see them.
    if (watched == navBox && (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest))
        placeHighlight(false);
    return QFrame::eventFilter(watched, event);
}

void Sidebar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = tokens::surface;
    fill.setAlphaF(0.72f);
    painter.setBrush(fill);
    painter.setPen(QPen(tokens::border, 1.0, Qt::SolidLine, Qt::SquareCap, Qt::RoundJoin));
    // The half-pixel inset puts the 1 px outline on whole pixels instead of across two.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 18, 18);
}

} // namespace velt

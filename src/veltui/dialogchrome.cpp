#include "veltui/dialogchrome.h"

#include "platform/framelessresizer.h"
#include "platform/windowpositionsync.h"
#include "platform/windowtranslucency.h"
#include "veltui/boxshadow.h"
#include "veltui/buttonkeys.h"
#include "veltui/dialogfit.h"
#include "veltui/dialogscrollarea.h"
#include "veltui/motion.h"
#include "veltui/theme.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <QWindow>

#include <cmath>

namespace velt {

namespace {

// The room around the card in which its shadow is painted. The window is
// this much larger than the card on every side. Without translucency there
// is no shadow and the card is the whole window: its content then stays
// inside the card's 1 px border.
constexpr QMargins kShadowMargins(28, 18, 28, 44);
constexpr QMargins kBorderMargins(1, 1, 1, 1);
// What the header adds to the dialog's own height.
constexpr int kHeaderHeight = 62;
// Where the title starts inside the card; the content lines up with it.
constexpr int kContentInset = 24;
// More levels of nested layouts than any dialog holds.
constexpr int kLayoutDepth = 16;
constexpr int kShowMs = 180;
constexpr int kRise = 12;
constexpr double kCardRadius = 20.0;

QString trChrome(const char* text)
{
    return QCoreApplication::translate("DialogChrome", text);
}

// The close glyph, drawn once per process in the ink of the start-up theme.
const QIcon& closeIcon()
{
    // Never destroyed: a pixmap must not outlive the application object.
    static const QIcon* const icon = [] {
        auto* built = new QIcon;
        for (const double ratio : {1.0, 2.0}) {
            const int side = qRound(12 * ratio);
            QPixmap pixmap(side, side);
            pixmap.setDevicePixelRatio(ratio);
            pixmap.fill(Qt::transparent);
            QPainter painter(&pixmap);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(QPen(tokens::ink2, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            painter.drawLine(QPointF(2, 2), QPointF(10, 10));
            painter.drawLine(QPointF(10, 2), QPointF(2, 10));
            painter.end();
            built->addPixmap(pixmap, QIcon::Normal, QIcon::Off);
        }
        return built;
    }();
    return *icon;
}

// The scrim laid over the window a dialog was opened from.
class DimOverlay : public QWidget {
public:
    explicit DimOverlay(QWidget* parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("veltDimOverlay"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

    double progress = 0.0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == parentWidget() && event->type() == QEvent::Resize)
            setGeometry(parentWidget()->rect());
        return QWidget::eventFilter(watched, event);
    }

    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        QColor colour = tokens::scrim;
        colour.setAlphaF(float((isDark() ? 0.5 : 0.28) * progress));
        painter.fillRect(rect(), colour);
    }
};

class DialogChrome : public QObject {
public:
    DialogChrome(QDialog* dialog, QWidget* header, QLabel* title, QLabel* subtitle, bool translucent)
        : QObject(dialog),
          dialog(dialog),
          header(header),
          title(title),
          subtitle(subtitle),
          translucent(translucent)
    {
        setObjectName(QStringLiteral("veltDialogChrome"));
        dialog->installEventFilter(this);
        header->installEventFilter(this);
        anim = new QVariantAnimation(this);
        anim->setStartValue(0.0);
        anim->setEndValue(1.0);
        anim->setEasingCurve(kitEasingCurve());
        connect(
            anim, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) { step(v.toDouble()); });
    }

    // A dialog can go without a hide event reaching us (destroyed while its
    // hide was swallowed, or the chrome deleted on its own): the scrim must
    // not stay over the parent window.
    ~DialogChrome() override { removeOverlay(); }

    // Refits after a change of content, once the first show has fitted it.
    void refitShown()
    {
        if (fitted && dialog->isVisible())
            refitHeight();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == header && event->type() == QEvent::MouseButtonPress
            && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            if (QWindow* handle = dialog->windowHandle()) {
                handle->startSystemMove();
                return true;
            }
        }
        // The window under a modal dialog cannot take keys: when it is made
        // active anyway (two dialogs opened at once, a window manager that
        // focuses the window they belong to), the dialog takes the keyboard
        // back.
        if (watched == owner && event->type() == QEvent::WindowActivate && dialog->isVisible()
            && QApplication::activeModalWidget() == dialog)
            QMetaObject::invokeMethod(dialog, &QWidget::activateWindow, Qt::QueuedConnection);
        if (watched == dialog) {
            switch (event->type()) {
            case QEvent::Paint:
                paintCard();
                break;
            case QEvent::Show:
                onShow();
                break;
            case QEvent::Hide:
                removeOverlay();
                break;
            case QEvent::WindowTitleChange:
                title->setText(dialog->windowTitle());
                break;
            default:
                break;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void paintCard()
    {
        QPainter painter(dialog);
        if (!translucent) {
            // Edge to edge with square corners: every pixel is the card's,
            // since nothing behind the window would show through.
            painter.fillRect(dialog->rect(), tokens::surface);
            painter.setPen(QPen(tokens::border, 1.0, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
            painter.setBrush(Qt::NoBrush);
            painter.drawRect(dialog->rect().adjusted(0, 0, -1, -1));
            return;
        }
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF card = QRectF(dialog->rect()).marginsRemoved(QMarginsF(kShadowMargins));
        QColor shadow = tokens::scrim;
        shadow.setAlphaF(isDark() ? 0.6f : 0.3f);
        paintBoxShadow(painter, card, kCardRadius, 20, 44, -14, shadow);
        shadow.setAlphaF(0.06f);
        paintBoxShadow(painter, card, kCardRadius, 1, 3, 0, shadow);
        painter.setPen(QPen(tokens::border, 1.0, Qt::SolidLine, Qt::SquareCap, Qt::RoundJoin));
        painter.setBrush(tokens::surface);
        painter.drawRoundedRect(card.adjusted(0.5, 0.5, -0.5, -0.5), kCardRadius, kCardRadius);
    }

    void onShow()
    {
        QWidget* parent = dialog->parentWidget();
        QWidget* target = parent ? parent->window() : nullptr;
        if (target && !owner) {
            owner = target;
            target->installEventFilter(this);
        }
        // A dialog opened from a chromed dialog adds no second scrim.
        if (target && !target->property("veltDialog").toBool() && !overlay) {
            overlay = new DimOverlay(target);
            overlay->setGeometry(target->rect());
            target->installEventFilter(overlay);
            overlay->show();
            overlay->raise();
        }
        if (!fitted) {
            fitted = true;
            fitToScreen();
        }
        basePos = dialog->pos();
        if (Motion::enabled()) {
            dialog->setWindowOpacity(0.0);
            anim->stop();
            anim->setDuration(kShowMs);
            anim->start();
        } else if (overlay) {
            overlay->progress = 1.0;
            overlay->update();
        }
    }

    // The first show: the size the content asks for within the screen, the
    // resize edges, and the place over the parent window. A position the
    // caller chose is kept.
    void fitToScreen()
    {
        QWidget* parent = dialog->parentWidget();
        QWidget* over = parent ? parent->window() : nullptr;
        const QRect available = availableAreaFor(over ? over : dialog);
        // Every page stack (tab widgets hold one) is as tall as the page it
        // shows; on another page the dialog takes the height of what it now
        // shows, its top edge kept where the screen leaves room.
        for (QStackedWidget* stack : dialog->findChildren<QStackedWidget*>()) {
            sizeToShownPage(stack);
            QObject::connect(stack, &QStackedWidget::currentChanged, dialog, [this] {
                QMetaObject::invokeMethod(
                    dialog, [this] { refitHeight(); }, Qt::QueuedConnection);
            });
        }
        // As wide as asked or needed, as tall as what it shows.
        QSize size = fittedWindowSize(dialog, available);
        size.setHeight(fittedWindowHeight(dialog, size.width(), available));
        dialog->resize(size);
        const bool placed = dialog->testAttribute(Qt::WA_Moved);
        const QRect overRect = over && over->isVisible() ? over->frameGeometry() : QRect();
        if (!placed)
            dialog->move(centredWindowPos(dialog->size(), overRect, available));
        // Laid out at its width, wrapped text may ask for another height
        // than it did when measured: still centred then.
        QMetaObject::invokeMethod(
            dialog,
            [this, placed, overRect, available] {
                const int measured = dialog->height();
                refitHeight();
                if (placed || dialog->height() == measured)
                    return;
                basePos = centredWindowPos(dialog->size(), overRect, available);
                if (anim->state() != QAbstractAnimation::Running)
                    dialog->move(basePos);
            },
            Qt::QueuedConnection);
        if (QWindow* handle = dialog->windowHandle()) {
            auto* resizer = new quorvex::FramelessResizer(handle);
            resizer->setFrameMargins(translucent ? kShadowMargins : QMargins());
            // The native window exists by now: the move above races the
            // window manager's placement on X11.
            new quorvex::WindowPositionSync(handle);
        }
    }

    void refitHeight()
    {
        // The new page's size climbs the nested layouts one posted request
        // per level: let them all settle first.
        for (int level = 0; level < kLayoutDepth; ++level)
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        if (auto* body = dialog->findChild<QWidget*>(QStringLiteral("veltDialogScroll")))
            body->updateGeometry();
        const QRect available = availableAreaFor(dialog);
        const int height = fittedWindowHeight(dialog, dialog->width(), available);
        if (height == dialog->height())
            return;
        // While it rises into place, from the place it rises to.
        QPoint pos = anim->state() == QAbstractAnimation::Running ? basePos : dialog->pos();
        if (available.isValid())
            pos.setY(std::max(available.top(), std::min(pos.y(), available.bottom() + 1 - height)));
        basePos = pos;
        if (anim->state() == QAbstractAnimation::Running)
            dialog->resize(dialog->width(), height);
        else
            dialog->setGeometry(QRect(pos, QSize(dialog->width(), height)));
    }

    void step(double t)
    {
        dialog->setWindowOpacity(t);
        dialog->move(basePos.x(), basePos.y() + int(std::lround((1.0 - t) * kRise)));
        if (overlay) {
            overlay->progress = t;
            overlay->update();
        }
    }

    void removeOverlay()
    {
        if (!overlay)
            return;
        overlay->hide();
        overlay->deleteLater();
        overlay = nullptr;
    }

    QDialog* dialog;
    QWidget* header;
    QLabel* title;
    QLabel* subtitle;
    QPointer<DimOverlay> overlay;
    QPointer<QWidget> owner; // the window it was opened from
    QVariantAnimation* anim = nullptr;
    QPoint basePos;
    bool fitted = false;
    bool translucent = true;
};

// A row of buttons at the end of the dialog's layout: the button box, a
// lone button, or a box layout holding only buttons and spacing.
bool isButtonRow(QLayoutItem* item)
{
    if (!item)
        return false;
    if (qobject_cast<QDialogButtonBox*>(item->widget()) || qobject_cast<QAbstractButton*>(item->widget()))
        return true;
    QLayout* row = item->layout();
    if (!qobject_cast<QHBoxLayout*>(row))
        return false;
    bool anyButton = false;
    for (int i = 0; i < row->count(); ++i) {
        QLayoutItem* part = row->itemAt(i);
        if (part->spacerItem())
            continue;
        if (!qobject_cast<QAbstractButton*>(part->widget()))
            return false;
        anyButton = true;
    }
    return anyButton;
}

// Takes the dialog's closing row of buttons out of its layout, so that it
// stays in view below the scrolling content.
QLayoutItem* takeButtonRow(QLayout* own)
{
    if (!own || own->count() < 2 || !isButtonRow(own->itemAt(own->count() - 1)))
        return nullptr;
    QLayoutItem* item = own->takeAt(own->count() - 1);
    return item;
}

} // namespace

void applyDialogChrome(QDialog* dialog, const QString& subtitleText)
{
    if (!dialog || dialog->property("veltDialog").toBool())
        return;
    dialog->setProperty("veltDialog", true);
    // Enter in the dialog presses the button it made its default, or
    // nothing, also where no theme was applied.
    ButtonKeys::install();

    const bool sized = dialog->testAttribute(Qt::WA_Resized);
    const QSize oldSize = dialog->size();
    const QSize oldMinimum = dialog->minimumSize();
    const QSize oldMaximum = dialog->maximumSize();

    // Title and button hints would bring a window manager's title bar back
    // above the header on some desktops.
    const Qt::WindowFlags decorations = Qt::WindowContextHelpButtonHint | Qt::CustomizeWindowHint
        | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint
        | Qt::WindowMinMaxButtonsHint;
    dialog->setWindowFlags((dialog->windowFlags() & ~decorations) | Qt::FramelessWindowHint | Qt::Dialog);
    // Without a compositor the shadow's margin would come out as a black
    // band: the dialog then goes without it.
    const bool translucent = quorvex::WindowTranslucency::available();
    dialog->setAttribute(Qt::WA_TranslucentBackground, translucent);
    const QMargins margins = translucent ? kShadowMargins : kBorderMargins;
    setPropertyAndRepolish(dialog, "veltChrome", true);

    QLayout* own = dialog->layout();
    QLayoutItem* buttonRow = takeButtonRow(own);
    auto* content = new QWidget(dialog);
    content->setObjectName(QStringLiteral("veltDialogContent"));
    if (own)
        content->setLayout(own); // takes it, with its widgets, from the dialog
    // The dialog's own minimum width becomes a floor under its content's
    // layout: the layout may still raise it. Its height is the content's,
    // and on a short screen the content scrolls instead.
    auto* scroll = new DialogScrollArea(dialog);
    scroll->setContent(content);
    scroll->setContentFloor(QSize(oldMinimum.width(), 0));
    scroll->ensurePolished(); // its frame is the style sheet's
    // One inset for every dialog, whatever margins its layout came with: the
    // content starts where the title does, and ends as far from the right
    // edge. A layout without side margins draws its own edge to edge.
    if (own) {
        QMargins sides = own->contentsMargins();
        if (sides.left() > 0 || sides.right() > 0) {
            const int inset = kContentInset - scroll->frameWidth();
            sides.setLeft(inset);
            sides.setRight(inset);
            own->setContentsMargins(sides);
        }
    }

    auto* header = new QWidget(dialog);
    header->setObjectName(QStringLiteral("veltDialogHeader"));
    header->setCursor(Qt::SizeAllCursor);
    auto* headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(24, 20, 18, 6);
    headerLayout->setSpacing(12);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* title = new QLabel(dialog->windowTitle(), header);
    title->setFont(velt::font(19, 600));
    title->setCursor(Qt::SizeAllCursor);
    auto* subtitle = velt::label(subtitleText, "muted", header);
    subtitle->setWordWrap(true);
    subtitle->setVisible(!subtitleText.isEmpty());
    texts->addWidget(title);
    texts->addWidget(subtitle);
    auto* close = new QPushButton(header);
    close->setObjectName(QStringLiteral("veltDialogClose"));
    close->setIcon(closeIcon());
    close->setIconSize(QSize(12, 12));
    close->setProperty("iconRound", true);
    close->setCursor(Qt::PointingHandCursor);
    close->setToolTip(trChrome("Close"));
    QObject::connect(close, &QPushButton::clicked, dialog, &QDialog::reject);
    headerLayout->addLayout(texts, 1);
    headerLayout->addWidget(close, 0, Qt::AlignTop);

    auto* root = new QVBoxLayout(dialog);
    root->setContentsMargins(margins);
    root->setSpacing(0);
    root->addWidget(header, 0);
    root->addWidget(scroll, 1);
    if (buttonRow) {
        auto* footer = new QWidget(dialog);
        footer->setObjectName(QStringLiteral("veltDialogFooter"));
        auto* footerLayout = new QVBoxLayout(footer);
        const QMargins ownMargins = own->contentsMargins();
        // In line with the content, which sits inside the scroll area's frame.
        const int frame = scroll->frameWidth();
        footerLayout->setContentsMargins(ownMargins.left() + frame, own->spacing() >= 0 ? own->spacing() : 12,
            ownMargins.right() + frame, ownMargins.bottom());
        own->setContentsMargins(ownMargins.left(), ownMargins.top(), ownMargins.right(), 0);
        if (QWidget* box = buttonRow->widget()) {
            footerLayout->addWidget(box, 0, buttonRow->alignment());
            delete buttonRow;
        } else {
            footerLayout->addLayout(buttonRow->layout());
        }
        root->addWidget(footer, 0);
    }

    new DialogChrome(dialog, header, title, subtitle, translucent);

    for (QDialogButtonBox* box : dialog->findChildren<QDialogButtonBox*>()) {
        for (QAbstractButton* button : box->buttons()) {
            button->setCursor(Qt::PointingHandCursor);
            const QDialogButtonBox::ButtonRole role = box->buttonRole(button);
            if (role == QDialogButtonBox::AcceptRole || role == QDialogButtonBox::YesRole
                || role == QDialogButtonBox::ApplyRole)
                setPropertyAndRepolish(button, "primary", true);
        }
    }

    // What the chrome adds to the dialog's own size: the margins and the header.
    const QSize extra(margins.left() + margins.right(), margins.top() + margins.bottom() + kHeaderHeight);
    dialog->setMinimumSize(0, 0);
    if (oldMaximum.width() < QWIDGETSIZE_MAX || oldMaximum.height() < QWIDGETSIZE_MAX) {
        dialog->setMaximumSize(qMin(oldMaximum.width() + extra.width(), QWIDGETSIZE_MAX),
            qMin(oldMaximum.height() + extra.height(), QWIDGETSIZE_MAX));
    }
    if (sized)
        dialog->resize(oldSize + extra);

    const QString sheet = dialog->styleSheet();
    if (!sheet.isEmpty()) {
        dialog->setStyleSheet(sheet
            + QStringLiteral("\nQDialog { background: transparent; }\n"
                             "#veltDialogHeader, #veltDialogContent { background: transparent; }\n"
                             "#veltDialogFooter, #veltDialogScroll { background: transparent; }"));
    }
}

void refitDialog(QDialog* dialog)
{
    if (!dialog)
        return;
    // The chrome is the dialog's one child of that name, and of that class.
    for (QObject* child : dialog->children()) {
        if (child->objectName() == QLatin1String("veltDialogChrome")) {
            if (auto* chrome = dynamic_cast<DialogChrome*>(child))
                chrome->refitShown();
            return;
        }
    }
}

} // namespace velt

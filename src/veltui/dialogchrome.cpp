#include "veltui/dialogchrome.h"

#include "veltui/boxshadow.h"
#include "veltui/motion.h"
#include "veltui/theme.h"

#include <QAbstractButton>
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
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <QWindow>

#include <cmath>

namespace velt {

namespace {

// The room around the card in which its shadow is painted.
constexpr int kMarginLeft = 28;
constexpr int kMarginTop = 18;
constexpr int kMarginRight = 28;
constexpr int kMarginBottom = 44;
// What the chrome adds to the dialog's own size: the margins and the header.
constexpr int kExtraWidth = 56;
constexpr int kExtraHeight = 124;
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
    DialogChrome(QDialog* dialog, QWidget* header, QLabel* title, QLabel* subtitle)
        : QObject(dialog), dialog(dialog), header(header), title(title), subtitle(subtitle)
    {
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
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF card =
            QRectF(dialog->rect()).adjusted(kMarginLeft, kMarginTop, -kMarginRight, -kMarginBottom);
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
        // A dialog opened from a chromed dialog adds no second scrim.
        if (target && !target->property("veltDialog").toBool() && !overlay) {
            overlay = new DimOverlay(target);
            overlay->setGeometry(target->rect());
            target->installEventFilter(overlay);
            overlay->show();
            overlay->raise();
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
    QVariantAnimation* anim = nullptr;
    QPoint basePos;
};

} // namespace

void applyDialogChrome(QDialog* dialog, const QString& subtitleText)
{
    if (!dialog || dialog->property("veltDialog").toBool())
        return;
    dialog->setProperty("veltDialog", true);

    const bool sized = dialog->testAttribute(Qt::WA_Resized);
    const QSize oldSize = dialog->size();
    const QSize oldMinimum = dialog->minimumSize();
    const QSize oldMaximum = dialog->maximumSize();

    dialog->setWindowFlags(
        (dialog->windowFlags() & ~Qt::WindowContextHelpButtonHint) | Qt::FramelessWindowHint | Qt::Dialog);
    dialog->setAttribute(Qt::WA_TranslucentBackground);
    setPropertyAndRepolish(dialog, "veltChrome", true);

    auto* content = new QWidget(dialog);
    content->setObjectName(QStringLiteral("veltDialogContent"));
    if (QLayout* own = dialog->layout())
        content->setLayout(own); // takes it, with its widgets, from the dialog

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
    close->setIcon(closeIcon());
    close->setIconSize(QSize(12, 12));
    close->setProperty("iconRound", true);
    close->setCursor(Qt::PointingHandCursor);
    close->setToolTip(trChrome("Close"));
    QObject::connect(close, &QPushButton::clicked, dialog, &QDialog::reject);
    headerLayout->addLayout(texts, 1);
    headerLayout->addWidget(close, 0, Qt::AlignTop);

    auto* root = new QVBoxLayout(dialog);
    root->setContentsMargins(kMarginLeft, kMarginTop, kMarginRight, kMarginBottom);
    root->setSpacing(0);
    root->addWidget(header, 0);
    root->addWidget(content, 1);

    new DialogChrome(dialog, header, title, subtitle);

    for (QDialogButtonBox* box : dialog->findChildren<QDialogButtonBox*>()) {
        for (QAbstractButton* button : box->buttons()) {
            button->setCursor(Qt::PointingHandCursor);
            const QDialogButtonBox::ButtonRole role = box->buttonRole(button);
            if (role == QDialogButtonBox::AcceptRole || role == QDialogButtonBox::YesRole
                || role == QDialogButtonBox::ApplyRole)
                setPropertyAndRepolish(button, "primary", true);
        }
    }

    const QSize extra(kExtraWidth, kExtraHeight);
    if (oldMinimum.width() > 0 || oldMinimum.height() > 0)
        dialog->setMinimumSize(oldMinimum + extra);
    if (oldMaximum.width() < QWIDGETSIZE_MAX || oldMaximum.height() < QWIDGETSIZE_MAX) {
        dialog->setMaximumSize(qMin(oldMaximum.width() + kExtraWidth, QWIDGETSIZE_MAX),
            qMin(oldMaximum.height() + kExtraHeight, QWIDGETSIZE_MAX));
    }
    if (sized)
        dialog->resize(oldSize + extra);

    const QString sheet = dialog->styleSheet();
    if (!sheet.isEmpty()) {
        dialog->setStyleSheet(sheet
            + QStringLiteral("\nQDialog { background: transparent; }\n"
                             "#veltDialogHeader, #veltDialogContent { background: transparent; }"));
    }
}

} // namespace velt

#include "veltui/kithelpers.h"

#include "profiles/appsettings.h"
#include "veltui/theme.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace velt {

namespace {

void applyReveal(QPushButton* button, QWidget* target, bool shown)
{
    if (target) {
        // A target not placed yet would open as a window of its own; it
        // appears with its parent once placed, unless hidden here.
        if (!(shown && !target->parentWidget()))
            target->setVisible(shown);
    }
    button->setIcon(chevronIcon(shown));
    button->setToolTip(shown ? QCoreApplication::translate("velt::revealButton", "Hide")
                             : QCoreApplication::translate("velt::revealButton", "Show"));
}

// See closeWithWindow. A window that closed is hidden and no longer
// visible: the hide event of a minimised window leaves it visible, and a
// close the window refuses hides nothing.
class WindowFollower : public QObject {
public:
    WindowFollower(QWidget* window, QWidget* follower) : QObject(follower), window(window), follower(follower)
    {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == window && event->type() == QEvent::Hide && !window->isVisible())
            follower->close();
        return QObject::eventFilter(watched, event);
    }

private:
    QWidget* const window;
    QWidget* const follower;
};

} // namespace

QHBoxLayout* sectionHeader(
    const QString& title, const QString& subtitle, QWidget* trailing, QLabel** titleOut, QLabel** subtitleOut)
{
    auto* outer = new QHBoxLayout;
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(12);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);

    QLabel* titleLabel = velt::label(title, "h2");
    texts->addWidget(titleLabel);
    QLabel* subtitleLabel = nullptr;
    if (!subtitle.isNull()) {
        subtitleLabel = velt::label(subtitle, "muted");
        subtitleLabel->setWordWrap(true);
        texts->addWidget(subtitleLabel);
    }
    outer->addLayout(texts, 1);
    if (trailing)
        outer->addWidget(trailing, 0, Qt::AlignRight | Qt::AlignTop);

    if (titleOut)
        *titleOut = titleLabel;
    if (subtitleOut)
        *subtitleOut = subtitleLabel;
    return outer;
}

QFrame* hairline(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setProperty("hairline", true);
    line->setFixedHeight(1);
    return line;
}

QPushButton* revealButton(QWidget* target, bool defaultShown, const QString& settingsKey, QWidget* parent)
{
    auto* button = new QPushButton(parent);
    button->setProperty("iconRound", true);
    button->setCheckable(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setIconSize(QSize(14, 14));

    bool shown = defaultShown;
    if (!settingsKey.isEmpty())
        shown = quorvex::AppSettings::value(settingsKey, defaultShown).toBool();
    button->setChecked(shown);
    applyReveal(button, target, shown);

    // A target deleted before the button leaves nothing to show or hide.
    QPointer<QWidget> guarded(target);
    QObject::connect(button, &QPushButton::toggled, button, [button, guarded, settingsKey](bool checked) {
        applyReveal(button, guarded.data(), checked);
        if (!settingsKey.isEmpty())
            quorvex::AppSettings::set(settingsKey, checked);
    });
    return button;
}

QIcon chevronIcon(bool open)
{
    QIcon icon;
    for (const double ratio : {1.0, 2.0}) {
        const int side = qRound(14 * ratio);
        QPixmap pixmap(side, side);
        pixmap.setDevicePixelRatio(ratio);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        QPen pen(tokens::ink2, 1.7);
        pen.setCapStyle(Qt::RoundCap);
        pen.setJoinStyle(Qt::RoundJoin);
        painter.setPen(pen);
        if (open) {
            const QPointF points[] = {{3, 9}, {7, 5}, {11, 9}};
            painter.drawPolyline(points, 3);
        } else {
            const QPointF points[] = {{3, 5.5}, {7, 9.5}, {11, 5.5}};
            painter.drawPolyline(points, 3);
        }
        painter.end();
        icon.addPixmap(pixmap, QIcon::Normal, QIcon::Off);
    }
    return icon;
}

void followFocus(QScrollArea* area)
{
    QObject::connect(qApp, &QApplication::focusChanged, area, [area](QWidget*, QWidget* now) {
        if (now && area->widget() && area->widget()->isAncestorOf(now))
            area->ensureWidgetVisible(now);
    });
}

void closeWithWindow(QWidget* window, QWidget* follower)
{
    new WindowFollower(window, follower);
}

} // namespace velt

#include "support/focusprobe.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDeadlineTimer>
#include <QImage>
#include <QTest>

namespace velt::test {

namespace {

constexpr int kRingRoom = 3;
// How long a picture may go on changing; one that does (an animation) is
// taken as it is then.
constexpr int kSettleMs = 2000;

QImage grabAround(QWidget* window, QWidget* stop)
{
    const QRect inWindow(stop->mapTo(window, QPoint(0, 0)), stop->size());
    const QRect area =
        inWindow.adjusted(-kRingRoom, -kRingRoom, kRingRoom, kRingRoom).intersected(window->rect());
    return window->grab(area).toImage();
}

// The stop's area once what the focus change asked for has been painted:
// the same picture twice running, with the events in between handled.
QImage pictureAround(QWidget* window, QWidget* stop)
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    QImage picture = grabAround(window, stop);
    QDeadlineTimer deadline(kSettleMs);
    while (!deadline.hasExpired()) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        QImage again = grabAround(window, stop);
        if (again == picture)
            break;
        picture = std::move(again);
    }
    return picture;
}

int differingPixels(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return a.width() * a.height();
    int count = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            if (a.pixel(x, y) != b.pixel(x, y))
                ++count;
        }
    }
    return count;
}

} // namespace

QString FocusStop::describe() const
{
    if (!widget)
        return QStringLiteral("(gone)");
    QString text = QString::fromLatin1(widget->metaObject()->className());
    if (!widget->objectName().isEmpty())
        text += QStringLiteral(" ") + widget->objectName();
    if (auto* button = qobject_cast<QAbstractButton*>(widget.data())) {
        if (!button->text().isEmpty())
            text += QStringLiteral(" \"%1\"").arg(button->text());
        else if (!button->toolTip().isEmpty())
            text += QStringLiteral(" (%1)").arg(button->toolTip());
    }
    return text + QStringLiteral(": %1 px").arg(changedPixels);
}

QList<FocusStop> focusStops(QWidget* window, int limit)
{
    QList<FocusStop> stops;
    window->activateWindow();
    if (!QTest::qWaitForWindowActive(window))
        return stops;
    QWidget* first = nullptr;
    for (int i = 0; i < limit; ++i) {
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : window, Qt::Key_Tab);
        QWidget* stop = QApplication::focusWidget();
        if (!stop || stop == first)
            break;
        if (!first)
            first = stop;
        const QImage focused = pictureAround(window, stop);
        stop->clearFocus();
        const QImage plain = pictureAround(window, stop);
        stop->setFocus(Qt::TabFocusReason);
        stops.append({stop, differingPixels(focused, plain)});
    }
    return stops;
}

} // namespace velt::test

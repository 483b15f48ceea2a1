#pragma once

#include <QCoreApplication>
#include <QEnterEvent>
#include <QEvent>
#include <QImage>
#include <QTest>
#include <QVariantAnimation>
#include <QWidget>

// Small probes for tests of custom-painted kit widgets.
namespace velt::test {

// A named child the test cannot do without.
template<typename T>
T* child(QObject& parent, const QString& name)
{
    T* found = parent.findChild<T*>(name);
    if (!found)
        qFatal("no child %s", qPrintable(name));
    return found;
}

// The named child "<role>_<index>", as dialogs name a row's widgets.
template<typename T>
T* child(QObject& parent, const char* role, int index)
{
    return child<T>(parent, QStringLiteral("%1_%2").arg(QLatin1String(role)).arg(index));
}

// Counts the paint events a widget receives from its construction on.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++count;
        return false;
    }
};

// Lets every pending repaint happen.
inline void flushPaints()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

// The first animation that is a direct child of the widget, or null.
inline QVariantAnimation* animationOf(QObject* widget)
{
    const auto animations = widget->findChildren<QVariantAnimation*>(Qt::FindDirectChildrenOnly);
    return animations.isEmpty() ? nullptr : animations.first();
}

inline bool animationRunning(QObject* widget)
{
    QVariantAnimation* anim = animationOf(widget);
    return anim && anim->state() == QAbstractAnimation::Running;
}

// The widget's own painting on a transparent image (grab() would add the
// window background).
inline QImage paintedAlone(QWidget& widget)
{
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// Sends the enter or leave event the pointer would.
inline void hover(QWidget* w, bool in)
{
    if (in) {
        QEnterEvent enter(QPointF(5, 5), w->mapToGlobal(QPointF(5, 5)), w->mapToGlobal(QPointF(5, 5)));
        QCoreApplication::sendEvent(w, &enter);
    } else {
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(w, &leave);
    }
}

// A shown top-level widget to put widgets on, so that their "only while
// visible" paths run.
struct ShownHost {
    QWidget host;
    explicit ShownHost(QSize size = QSize(900, 300))
    {
        host.resize(size);
        host.show();
        if (!QTest::qWaitForWindowExposed(&host))
            qFatal("test host window not exposed");
    }
};

} // namespace velt::test

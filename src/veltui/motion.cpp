#include "veltui/motion.h"

#include "profiles/appsettings.h"

#include <QGuiApplication>

namespace velt {

namespace {

const QString kReduceMotionKey = QStringLiteral("ui/reduceMotion");

// -1 undecided, 0 a real display, 1 headless.
int g_headless = -1;

bool headless()
{
    if (g_headless < 0) {
        // Without an application object the platform is unknown; nothing can
        // animate yet, and the answer is not remembered.
        if (!qGuiApp)
            return true;
        const QString platform = QGuiApplication::platformName();
        g_headless = (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal")) ? 1 : 0;
    }
    return g_headless == 1;
}

} // namespace

Motion::Motion() : m_reduced(quorvex::AppSettings::value(kReduceMotionKey, false).toBool()) { }

Motion* Motion::instance()
{
    // Never destroyed before exit: widgets may still ask while tearing down.
    static Motion* const motion = new Motion;
    return motion;
}

bool Motion::enabled()
{
    return !headless() && !instance()->m_reduced;
}

int Motion::duration(int ms)
{
    return enabled() ? ms : 0;
}

void Motion::setReduced(bool reduced)
{
    if (reduced == m_reduced)
        return;
    m_reduced = reduced;
    quorvex::AppSettings::set(kReduceMotionKey, reduced);
    Q_EMIT reducedChanged(reduced);
}

void Motion::setHeadlessForTesting(bool headless)
{
    g_headless = headless ? 1 : 0;
}

QEasingCurve kitEasingCurve()
{
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0.2, 0.8), QPointF(0.2, 1.0), QPointF(1.0, 1.0));
    return curve;
}

} // namespace velt

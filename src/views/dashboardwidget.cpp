#include "views/dashboardwidget.h"

#include "controller/quorvexcontroller.h"
#include "views/dashboardsettingsdialog.h"

#include <QFontMetricsF>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace quorvex {

namespace {

constexpr float kStepSeconds = 0.016f;
constexpr int kTickMs = 16;
constexpr float kPi = 3.14159265358979f;

QFont displayFont(float pixelSize, bool bold, bool italic)
{
    QFont font;
    // The platform may lack the first; the kit's mono face stands in.
    font.setFamilies({QStringLiteral("Consolas"), QStringLiteral("Geist Mono")});
    font.setPixelSize(std::max(1, int(pixelSize)));
    font.setWeight(bold ? QFont::Bold : QFont::Normal);
    font.setItalic(italic);
    return font;
}

// A point on the gauge: angle in degrees counter-clockwise from three o'clock.
QPointF polar(const QPointF& c, float radius, float degrees)
{
    const float a = degrees * kPi / 180.0f;
    return {c.x() + radius * std::cos(a), c.y() - radius * std::sin(a)};
}

QColor speedColour(float f)
{
    return QColor::fromHsvF((1.0f - std::clamp(f, 0.0f, 1.0f)) * 120.0f / 360.0f, 0.85f, 0.95f, 1.0f);
}

// No padding: the kit's buttons have room for a word, these for one sign.
const QString kButtonSheet = QStringLiteral(
    "QPushButton { background: rgba(30,36,46,180); color: #D4D4D4; border: 1px solid #383838; border-radius: "
    "18px; font-size: 16pt; padding: 0; }QPushButton:hover { background: rgba(60,70,86,220); color: #fff; }");

} // namespace

DashboardWidget::DashboardWidget(QuorvexController* controller, QWidget* parent)
    : QWidget(parent), controller(controller)
{
    setWindowTitle(tr("Dashboard"));
    // Its own colours in both themes.
    setProperty("veltKeepColors", true);
    setWindowFlag(Qt::Window, true);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAutoFillBackground(false);
    setFocusPolicy(Qt::StrongFocus);
    setMinimumSize(640, 360);
    m_settings.load();

    settingsButton = new QPushButton(QStringLiteral("⚙"), this);
    settingsButton->setObjectName(QStringLiteral("dashboardSettingsButton"));
    closeButton = new QPushButton(QStringLiteral("✕"), this);
    closeButton->setObjectName(QStringLiteral("dashboardCloseButton"));
    for (QPushButton* button : {settingsButton, closeButton}) {
        button->setFixedSize(36, 36);
        button->setCursor(Qt::PointingHandCursor);
        button->setStyleSheet(kButtonSheet);
    }
    connect(settingsButton, &QPushButton::clicked, this, &DashboardWidget::openSettings);
    connect(closeButton, &QPushButton::clicked, this, &QWidget::close);

    // From the top of whatever it fills to its bottom.
    QLinearGradient shine(0, 0, 0, 1);
    shine.setCoordinateMode(QGradient::ObjectMode);
    shine.setColorAt(0, QColor(255, 255, 255, 70));
    shine.setColorAt(0.5, QColor(255, 255, 255, 10));
    shine.setColorAt(1, QColor(0, 0, 0, 30));
    gloss = QBrush(shine);

    tickTimer = new QTimer(this);
    tickTimer->setInterval(kTickMs);
    connect(tickTimer, &QTimer::timeout, this, &DashboardWidget::tick);
    tickTimer->start();
    prepareFrame();
}

DashboardWidget::~DashboardWidget() = default;

float DashboardWidget::nextSpeed(float v, float t, float b, const DashboardSettings& settings)
{
    const float top = float(std::max(1, settings.topSpeedKmh));
    const float a = float(settings.accel);
    const float d = float(settings.decel);
    const float next = v + std::max(0.0f, 1.0f - v / top) * a * t * kStepSeconds - d * b * kStepSeconds
        - (1.0f - t) * (d * 0.18f) * kStepSeconds;
    return std::clamp(next, 0.0f, top);
}

void DashboardWidget::tick()
{
    if (controller) {
        const AxisSettings& axes = controller->axisSettings();
        throttle =
            std::clamp(QuorvexController::applyAxisCalibration(axes.throttle, controller->throttle(), false),
                0.0f, 1.0f);
        brake = std::clamp(
            QuorvexController::applyAxisCalibration(axes.brake, controller->brake(), false), 0.0f, 1.0f);
        gear = controller->gear();
        pitLimiter = controller->isPitLimiterActive();
    }
    clock += kStepSeconds;
    speed = nextSpeed(speed, throttle, brake, m_settings);
    update();
}

void DashboardWidget::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void DashboardWidget::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    closeButton->move(width() - 52, 16);
    settingsButton->move(width() - 96, 16);
    prepareFrame();
}

void DashboardWidget::openSettings()
{
    DashboardSettingsDialog dialog(m_settings, this);
    if (dialog.exec() == QDialog::Accepted) {
        m_settings = dialog.settings();
        prepareFrame();
    }
    // Escape must reach the dashboard again.
    setFocus(Qt::OtherFocusReason);
}

DashboardWidget::Geometry DashboardWidget::geometry(float w, float h)
{
    Geometry g;
    const float m = 0.05f * h;
    g.shiftLights = QRectF((w - 0.42f * w) / 2.0f, m, 0.42f * w, m);
    g.pedals = QRectF((w - 0.7f * w) / 2.0f, h - 0.18f * h - m, 0.7f * w, 0.18f * h);
    const float gap = 0.03f * h;
    const float top2 = float(g.shiftLights.bottom()) + gap;
    const float room = std::max(20.0f, (float(g.pedals.top()) - gap) - top2);
    g.gaugeRadius = std::min(room / 2.0f, 0.24f * w);
    g.gaugeCentre = QPointF(0.5f * w, top2 + 1.16f * g.gaugeRadius);
    g.gear = QRectF(0.04f * w, 0.08f * h, 0.10f * w, 0.16f * h);
    g.pitLimiter = QRectF(g.gear.left(), g.gear.bottom() + 10.0, 0.10f * w, 0.05f * h);
    return g;
}

QRectF DashboardWidget::shiftSegment(const QRectF& bar, int i)
{
    const float gap = 0.012f * float(bar.width());
    const float s = (float(bar.width()) - 14.0f * gap) / 15.0f;
    return QRectF(bar.left() + i * (s + gap), bar.top(), s, bar.height());
}

void DashboardWidget::prepareFrame()
{
    layout = geometry(float(width()), float(height()));
    QLinearGradient gradient(0, 0, 0, height());
    gradient.setColorAt(0, QColor(0x0d, 0x11, 0x17));
    gradient.setColorAt(1, QColor(0x05, 0x07, 0x0a));
    background = QBrush(gradient);

    const float r = layout.gaugeRadius;
    pedalFont = displayFont(0.7f * 0.34f * float(layout.pedals.height()), true, true);
    gearFont = displayFont(0.6f * float(layout.gear.height()), true, true);
    pitFont = displayFont(0.5f * float(layout.pitLimiter.height()), true, false);
    // The face that stands in may be wider: the label keeps inside its plate.
    const float room = 0.86f * float(layout.pitLimiter.width());
    const float advance = float(QFontMetricsF(pitFont).horizontalAdvance(pitLabel));
    if (advance > room)
        pitFont.setPixelSize(std::max(1, int(float(pitFont.pixelSize()) * room / advance)));
    scaleFont = displayFont(0.1f * r, false, true);
    speedFont = displayFont(0.62f * r, true, true);
    unitFont = displayFont(0.14f * r, false, true);

    const float maximum =
        float(m_settings.topSpeedKmh) * (m_settings.useMph ? DashboardSettings::kMphPerKmh : 1.0f);
    scaleLabels.clear();
    for (int i = 0; i <= 10; ++i)
        scaleLabels.append(QString::number(std::lroundf(maximum * float(i) / 10.0f)));
    unitText = m_settings.useMph ? QStringLiteral("MPH") : QStringLiteral("KM/H");
    speedShown = -1;
}

void DashboardWidget::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), background);

    const int top = m_settings.topSpeedKmh;
    const float f = std::clamp(speed / float(top >= 2 ? top : 1), 0.0f, 1.0f);
    drawShiftLights(p, layout.shiftLights, f);
    drawPedals(p, layout.pedals);
    drawGauge(p, layout.gaugeCentre, layout.gaugeRadius, f);
    drawGear(p, layout.gear);
    drawPitLimiter(p, layout.pitLimiter);
}

void DashboardWidget::drawShiftLights(QPainter& p, const QRectF& rect, float f)
{
    static const QColor dark(0x1c, 0x22, 0x2c);
    static const QColor green(0x39, 0xd3, 0x53);
    static const QColor amber(0xff, 0xb0, 0x20);
    static const QColor red(0xff, 0x3b, 0x3b);
    const long lit = std::lround(f * 15.0f);
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 15; ++i) {
        const QRectF segment = shiftSegment(rect, i);
        if (i >= lit) {
            p.setBrush(dark);
            p.drawRoundedRect(segment, 3, 3);
            continue;
        }
        QColor colour = i <= 8 ? green : (i <= 11 ? amber : red);
        p.setBrush(colour);
        p.drawRoundedRect(segment, 3, 3);
        colour.setAlpha(70);
        p.setBrush(colour);
        p.drawRoundedRect(segment.adjusted(-2, -2, 2, 2), 4, 4);
    }
}

void DashboardWidget::drawPedals(QPainter& p, const QRectF& rect)
{
    const float bh = 0.34f * float(rect.height());
    const float gap = 0.18f * float(rect.height());
    drawPedalBar(
        p, QRectF(rect.left(), rect.top(), rect.width(), bh), brake, QColor(0xff, 0x4d, 0x4d), brakeLabel);
    drawPedalBar(p, QRectF(rect.left(), rect.top() + bh + gap, rect.width(), bh), throttle,
        QColor(0x39, 0xd3, 0x53), gasLabel);
}

void DashboardWidget::drawPedalBar(
    QPainter& p, const QRectF& r, float value, const QColor& colour, const QString& label)
{
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x16, 0x1b, 0x23));
    p.drawRoundedRect(r, 6, 6);
    const QRectF filled(r.left(), r.top(), r.width() * std::clamp(value, 0.0f, 1.0f), r.height());
    if (filled.width() > 1.0) {
        p.setBrush(colour);
        p.drawRoundedRect(filled, 6, 6);
        p.setBrush(gloss);
        p.drawRoundedRect(filled, 6, 6);
    }
    p.setPen(QPen(QColor(0, 0, 0, 90), 1));
    for (int i = 1; i <= 9; ++i) {
        const qreal x = r.left() + r.width() * i / 10.0;
        p.drawLine(QPointF(x, r.top() + 2), QPointF(x, r.bottom() - 2));
    }
    p.setFont(pedalFont);
    p.setPen(QColor(0xcd, 0xd5, 0xe1));
    p.drawText(r.adjusted(10, 0, -10, 0), Qt::AlignLeft | Qt::AlignVCenter, label);
}

void DashboardWidget::drawGauge(QPainter& p, const QPointF& c, float radius, float f)
{
    const QRectF arc(c.x() - radius, c.y() - radius, 2 * radius, 2 * radius);
    const float t = 0.14f * radius;
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(0x2C, 0x2C, 0x2C), t, Qt::SolidLine, Qt::FlatCap));
    p.drawArc(arc, 3600, -4320);
    p.setPen(QPen(QColor(0x7a, 0x1f, 0x1f), t, Qt::SolidLine, Qt::FlatCap));
    p.drawArc(arc, -72, -647);

    const QColor k = speedColour(f);
    if (f > 0.001f) {
        const int span = int(f * -270.0f * 16.0f);
        QColor glow = k;
        glow.setAlpha(60);
        // Flat ends: a round cap at the 0 end read as the needle's pivot.
        p.setPen(QPen(glow, 1.6f * t, Qt::SolidLine, Qt::FlatCap));
        p.drawArc(arc, 3600, span);
        p.setPen(QPen(k, 0.66f * t, Qt::SolidLine, Qt::FlatCap));
        p.drawArc(arc, 3600, span);
    }

    p.setFont(scaleFont);
    const QPen tickPen(QColor(0x5a, 0x66, 0x78), 2);
    const QColor labelColour(0x8a, 0x93, 0xa4);
    for (int i = 0; i <= 10; ++i) {
        const float a = 225.0f - 270.0f * float(i) / 10.0f;
        p.setPen(tickPen);
        p.drawLine(polar(c, 0.86f * radius, a), polar(c, 1.02f * radius, a));
        const QPointF at = polar(c, 1.16f * radius, a);
        p.setPen(labelColour);
        p.drawText(QRectF(at.x() - 0.18f * radius, at.y() - 0.09f * radius, 0.36f * radius, 0.18f * radius),
            Qt::AlignCenter, scaleLabels.at(i));
    }

    const float needle = 225.0f - 270.0f * f;
    p.setPen(QPen(k, 0.035f * radius, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(polar(c, 0.8f * radius, needle), polar(c, 1.04f * radius, needle));
    const QPointF tip = polar(c, radius, needle);
    p.setPen(Qt::NoPen);
    QColor halo = k;
    halo.setAlpha(110);
    p.setBrush(halo);
    p.drawEllipse(tip, 0.1f * radius, 0.1f * radius);
    p.setBrush(k);
    p.drawEllipse(tip, 0.055f * radius, 0.055f * radius);

    const float shown = speed * (m_settings.useMph ? DashboardSettings::kMphPerKmh : 1.0f);
    const long whole = std::lroundf(shown);
    if (whole != speedShown) {
        speedShown = whole;
        speedText = QString::number(whole);
    }
    p.setFont(speedFont);
    p.setPen(QColor(0xF5, 0xF5, 0xF5));
    p.drawText(QRectF(c.x() - radius, c.y() - 0.55f * radius, 2 * radius, 0.7f * radius), Qt::AlignCenter,
        speedText);
    p.setFont(unitFont);
    p.setPen(QColor(0x7f, 0x8a, 0x9c));
    p.drawText(QRectF(c.x() - radius, c.y() + 0.12f * radius, 2 * radius, 0.22f * radius), Qt::AlignCenter,
        unitText);
}

void DashboardWidget::drawGear(QPainter& p, const QRectF& r)
{
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xEF, 0x53, 0x50, 45));
    p.drawRoundedRect(r.adjusted(-3, -3, 3, 3), 12, 12);
    p.setBrush(QColor(0x10, 0x15, 0x1d));
    p.setPen(QPen(QColor(0xEF, 0x53, 0x50), 2));
    p.drawRoundedRect(r, 10, 10);
    if (gear != gearShown) {
        gearShown = gear;
        gearText = gear < 0 ? QStringLiteral("R") : (gear == 0 ? QStringLiteral("N") : QString::number(gear));
    }
    p.setFont(gearFont);
    p.setPen(QColor(0xF5, 0xF5, 0xF5));
    p.drawText(r, Qt::AlignCenter, gearText);
}

void DashboardWidget::drawPitLimiter(QPainter& p, const QRectF& r)
{
    QColor plate;
    if (pitLimiter) {
        plate = QColor(0xff, 0xb0, 0x20);
        plate.setAlphaF(std::clamp(std::sin(clock * 6.0f) * 0.45f + 0.55f, 0.0f, 1.0f));
    } else {
        plate = QColor(0x3a, 0x41, 0x50);
        plate.setAlphaF(0.5f);
    }
    p.setPen(Qt::NoPen);
    p.setBrush(plate);
    p.drawRoundedRect(r, 8, 8);
    p.setFont(pitFont);
    p.setPen(pitLimiter ? QColor(0x10, 0x15, 0x1d) : QColor(0x6b, 0x76, 0x86));
    p.drawText(r, Qt::AlignCenter, pitLabel);
}

} // namespace quorvex

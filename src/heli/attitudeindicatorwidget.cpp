#include "heli/attitudeindicatorwidget.h"

#include "controller/quorvexcontroller.h"

#include <QCheckBox>
#include <QKeyEvent>
#include <QPainter>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <limits>

namespace quorvex {

namespace {

const QColor kSky(0x3d, 0x7f, 0xd1);
const QColor kGround(0x7a, 0x51, 0x28);
const QColor kWhite(0xff, 0xff, 0xff);
const QColor kScale(0xEC, 0xEC, 0xEC);
const QColor kAircraft(0xff, 0xcc, 0x00);
const QColor kSubtitle(0xC2, 0xC2, 0xC2);
const QColor kReadout(0xF5, 0xF5, 0xF5);
const QColor kWarning(0xff, 0xb0, 0x20);
const QColor kVeil(0, 0, 0, 120);

constexpr double kSecondsPerTick = 0.033;
constexpr double kStaleSeconds = 1.0;

const char* const kCheckStyle =
    "QCheckBox { color: #D4D4D4; background: rgba(20,26,34,170); border: 1px solid "
    "#383838; border-radius: 6px; padding: 4px 8px; font: bold 10pt 'Consolas'; "
    "}QCheckBox:hover { color: #ffffff; }QCheckBox::indicator { width: 14px; height: "
    "14px; }";
// No padding: the global sheet's button padding would leave no room for the
// cross in 36 px.
const char* const kCloseStyle =
    "QPushButton { background: rgba(20,26,34,200); color: #D4D4D4; border: 1px solid "
    "#383838; border-radius: 18px; font-size: 16pt; padding: 0px; }QPushButton:hover { "
    "background: rgba(60,70,86,230); color: #fff; }";

// The ladder's numbers grow with the window but must fit their 24 px boxes.
constexpr int kLadderFontMinPx = 10;
constexpr int kLadderFontMaxPx = 18;

// The instrument's lettering: a fixed-pitch face wherever "Consolas" is missing.
QFont instrumentFont(int pixelSize, bool bold)
{
    QFont f(QStringLiteral("Consolas"));
    f.setStyleHint(QFont::Monospace);
    f.setPixelSize(pixelSize);
    f.setWeight(bold ? QFont::Bold : QFont::Normal);
    return f;
}

QPen linePen(const QColor& color, double width)
{
    return QPen(color, width, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
}

// One decimal; a value that rounds to zero reads 0.0, not -0.0.
QString oneDecimal(float degrees)
{
    double v = std::round(double(degrees) * 10.0) / 10.0;
    if (v == 0.0)
        v = 0.0;
    return QString::number(v, 'f', 1);
}

QPointF polar(QPointF centre, double radius, double degrees)
{
    const double a = degrees * M_PI / 180.0;
    return {centre.x() + radius * std::cos(a), centre.y() - radius * std::sin(a)};
}

} // namespace

AttitudeIndicatorWidget::AttitudeIndicatorWidget(QuorvexController* controller, QWidget* parent)
    : QWidget(parent),
      controller(controller),
      titleFont(instrumentFont(16, true)),
      subtitleFont(instrumentFont(11, false)),
      readoutFont(instrumentFont(18, true)),
      warningFont(instrumentFont(22, true)),
      title(QStringLiteral("ATTITUDE INDICATOR")),
      subtitle(QStringLiteral("Artificial Horizon for RC Aircraft")),
      warningText(QStringLiteral("NO ATTITUDE TELEMETRY\n\nWaiting for CRSF ATTITUDE (0x1E) from the flight "
                                 "controller…"))
{
    setWindowTitle(tr("Attitude Indicator"));
    // The same look in both themes: no dark rewriting of its style sheets.
    setProperty("veltKeepColors", true);
    setWindowFlag(Qt::Window);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    setMinimumSize(640, 360);
    ladderFont = instrumentFont(kLadderFontMinPx, true);
    for (size_t i = 0; i < ladderLabels.size(); ++i)
        ladderLabels[i] = QString::number(int(i + 1) * 10);

    closeButton = new QPushButton(QStringLiteral("✕"), this);
    closeButton->setObjectName(QStringLiteral("closeBtn"));
    closeButton->setFixedSize(36, 36);
    closeButton->setCursor(Qt::PointingHandCursor);
    closeButton->setStyleSheet(QLatin1String(kCloseStyle));
    connect(closeButton, &QPushButton::clicked, this, &QWidget::close);

    auto makeCheck = [this](const QString& text, const QString& name) {
        auto* check = new QCheckBox(text, this);
        check->setObjectName(name);
        check->setStyleSheet(QLatin1String(kCheckStyle));
        check->setCursor(Qt::PointingHandCursor);
        // Escape must always reach the window.
        check->setFocusPolicy(Qt::NoFocus);
        return check;
    };
    invertPitchCheck = makeCheck(tr("Invert Pitch"), QStringLiteral("invertPitchCheck"));
    invertRollCheck = makeCheck(tr("Invert Roll"), QStringLiteral("invertRollCheck"));
    invertYawCheck = makeCheck(tr("Invert Yaw"), QStringLiteral("invertYawCheck"));
    if (controller) {
        const HelicopterConfig config = controller->helicopterConfig();
        invertPitchCheck->setChecked(config.invertPitch);
        invertRollCheck->setChecked(config.invertRoll);
        invertYawCheck->setChecked(config.invertYaw);
    }
    for (QCheckBox* check : {invertPitchCheck, invertRollCheck, invertYawCheck})
        connect(check, &QCheckBox::toggled, this, &AttitudeIndicatorWidget::onInvertToggled);

    if (controller) {
        connect(
            controller, &QuorvexController::heliAttitudeReceived, this, &AttitudeIndicatorWidget::onAttitude);
        const HeliAttitude last = controller->lastHeliAttitude();
        if (last.received) {
            pitch = targetPitch = last.pitchDeg;
            roll = targetRoll = last.rollDeg;
            hasAttitude = true;
        }
    }
    updateReadout();

    tickTimer = new QTimer(this);
    tickTimer->setObjectName(QStringLiteral("tickTimer"));
    tickTimer->setInterval(kTickMs);
    connect(tickTimer, &QTimer::timeout, this, &AttitudeIndicatorWidget::onTick);
    tickTimer->start();
}

bool AttitudeIndicatorWidget::isStale() const
{
    return !hasAttitude || ticksSinceUpdate * kSecondsPerTick > kStaleSeconds;
}

void AttitudeIndicatorWidget::onAttitude(float pitchDeg, float rollDeg, float)
{
    targetPitch = pitchDeg;
    targetRoll = rollDeg;
    ticksSinceUpdate = 0;
    hasAttitude = true;
}

void AttitudeIndicatorWidget::onTick()
{
    if (ticksSinceUpdate < std::numeric_limits<int>::max())
        ++ticksSinceUpdate;
    pitch += (targetPitch - pitch) * kSmoothing;
    roll += (targetRoll - roll) * kSmoothing;
    updateReadout();
    update();
}

void AttitudeIndicatorWidget::updateReadout()
{
    readout = QStringLiteral("PITCH %1°    ROLL %2°").arg(oneDecimal(pitch), oneDecimal(roll));
}

void AttitudeIndicatorWidget::onInvertToggled()
{
    if (!controller)
        return;
    HelicopterConfig config = controller->helicopterConfig();
    // The drawing flips at once; the attitudes that follow come inverted
    // from the controller.
    if (config.invertPitch != invertPitchCheck->isChecked()) {
        pitch = -pitch;
        targetPitch = -targetPitch;
    }
    if (config.invertRoll != invertRollCheck->isChecked()) {
        roll = -roll;
        targetRoll = -targetRoll;
    }
    config.invertPitch = invertPitchCheck->isChecked();
    config.invertRoll = invertRollCheck->isChecked();
    config.invertYaw = invertYawCheck->isChecked();
    // The default rate mode is unchanged, so the pilot's live one stays.
    controller->setHelicopterConfig(config);
    updateReadout();
    update();
}

void AttitudeIndicatorWidget::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void AttitudeIndicatorWidget::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    closeButton->move(width() - 52, 16);
    int y = height() - 16;
    for (QCheckBox* check : {invertYawCheck, invertRollCheck, invertPitchCheck}) {
        check->adjustSize();
        y -= check->height();
        check->move(16, y);
        y -= 6;
    }
    const double pixelsPerDegree = 0.014 * std::min(width(), height());
    ladderFont =
        instrumentFont(std::clamp(int(8.0 * pixelsPerDegree), kLadderFontMinPx, kLadderFontMaxPx), true);
}

void AttitudeIndicatorWidget::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double s = std::min(width(), height());
    const double radius = 0.4 * s;

    paintHorizon(p, 0.014 * s);
    paintRollScale(p, radius);
    paintAircraft(p, radius);

    p.setFont(titleFont);
    p.setPen(kScale);
    p.drawText(QRectF(16, 14, 400, 22), Qt::AlignLeft | Qt::AlignVCenter, title);
    p.setFont(subtitleFont);
    p.setPen(kSubtitle);
    p.drawText(QRectF(16, 36, 400, 18), Qt::AlignLeft | Qt::AlignVCenter, subtitle);
    p.setFont(readoutFont);
    p.setPen(kReadout);
    p.drawText(QRectF(0, height() - 44, width(), 30), Qt::AlignCenter, readout);

    if (isStale()) {
        p.fillRect(rect(), kVeil);
        p.setFont(warningFont);
        p.setPen(kWarning);
        p.drawText(rect(), Qt::AlignCenter, warningText);
    }
}

void AttitudeIndicatorWidget::paintHorizon(QPainter& p, double pixelsPerDegree)
{
    p.save();
    p.translate(QRectF(rect()).center());
    p.rotate(-roll);
    p.translate(0, pixelsPerDegree * pitch);
    const double d = 1.5 * std::hypot(double(width()), double(height()));
    p.setPen(Qt::NoPen);
    p.setBrush(kSky);
    p.drawRect(QRectF(-d, -d, 2 * d, d));
    p.setBrush(kGround);
    p.drawRect(QRectF(-d, 0, 2 * d, d));
    p.setPen(linePen(kWhite, 3));
    p.drawLine(QPointF(-d, 0), QPointF(d, 0));

    p.setFont(ladderFont);
    for (int a = -80; a <= 80; a += 5) {
        if (a == 0)
            continue;
        const bool major = a % 10 == 0;
        const double y = -a * pixelsPerDegree;
        const double half = (major ? 0.08 : 0.04) * width();
        p.setPen(linePen(kScale, major ? 2.5 : 1.5));
        p.drawLine(QPointF(-half, y), QPointF(half, y));
        if (major) {
            const QString& text = ladderLabels[size_t(std::abs(a) / 10 - 1)];
            p.drawText(QRectF(-half - 60, y - 12, 50, 24), Qt::AlignRight | Qt::AlignVCenter, text);
            p.drawText(QRectF(half + 10, y - 12, 50, 24), Qt::AlignLeft | Qt::AlignVCenter, text);
        }
    }
    p.restore();
}

void AttitudeIndicatorWidget::paintRollScale(QPainter& p, double radius)
{
    p.save();
    const QPointF c = QRectF(rect()).center();
    p.setPen(linePen(kScale, 2));
    p.setBrush(Qt::NoBrush);
    p.drawArc(QRectF(c.x() - radius, c.y() - radius, 2 * radius, 2 * radius), 30 * 16, 120 * 16);
    static constexpr int ticks[] = {-60, -45, -30, -20, -10, 0, 10, 20, 30, 45, 60};
    for (int tick : ticks) {
        const bool major = tick % 30 == 0;
        const double inner = radius - (major ? 0.06 : 0.035) * radius;
        p.setPen(linePen(kScale, major ? 2.5 : 1.5));
        p.drawLine(polar(c, radius, 90 - tick), polar(c, inner, 90 - tick));
    }
    const QPointF pointer[] = {
        polar(c, radius - 0.07 * radius, 90 - roll),
        polar(c, radius - 0.16 * radius, 90 - (roll - 2.5)),
        polar(c, radius - 0.16 * radius, 90 - (roll + 2.5)),
    };
    p.setPen(Qt::NoPen);
    p.setBrush(kAircraft);
    p.drawPolygon(pointer, 3);
    p.restore();
}

void AttitudeIndicatorWidget::paintAircraft(QPainter& p, double radius)
{
    p.save();
    const QPointF c = QRectF(rect()).center();
    const double a = 0.10 * radius;
    const double b = 0.45 * radius;
    const double h = 0.06 * radius;
    p.setPen(QPen(kAircraft, 4, Qt::SolidLine, Qt::RoundCap, Qt::BevelJoin));
    p.drawLine(QPointF(c.x() - b, c.y()), QPointF(c.x() - a, c.y()));
    p.drawLine(QPointF(c.x() - a, c.y()), QPointF(c.x() - a, c.y() + h));
    p.drawLine(QPointF(c.x() + a, c.y()), QPointF(c.x() + b, c.y()));
    p.drawLine(QPointF(c.x() + a, c.y()), QPointF(c.x() + a, c.y() + h));
    p.setPen(Qt::NoPen);
    p.setBrush(kAircraft);
    p.drawEllipse(c, 0.018 * radius, 0.018 * radius);
    const QPointF index[] = {
        QPointF(c.x(), c.y() - radius),
        QPointF(c.x() - 0.04 * radius, c.y() - radius + 0.07 * radius),
        QPointF(c.x() + 0.04 * radius, c.y() - radius + 0.07 * radius),
    };
    p.setBrush(kWhite);
    p.drawPolygon(index, 3);
    p.restore();
}

} // namespace quorvex

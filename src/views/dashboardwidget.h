#pragma once

#include "views/dashboardsettings.h"

#include <QBrush>
#include <QFont>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QWidget>

class QPainter;
class QPushButton;
class QTimer;

namespace quorvex {

class QuorvexController;

// A full-screen race display: speedometer, shift lights, brake and throttle
// bars, gear and pit limiter. The speed is simulated from the pedals alone
// (read through the profile's axis calibration every 16 ms); nothing comes
// from the car, and nothing is written to the controller. Escape closes it.
class DashboardWidget : public QWidget {
    Q_OBJECT

public:
    // Where everything goes in a window of that size.
    struct Geometry {
        QRectF shiftLights;
        QRectF pedals;
        QPointF gaugeCentre;
        float gaugeRadius = 0.0f;
        QRectF gear;
        QRectF pitLimiter;
    };

    DashboardWidget(QuorvexController* controller, QWidget* parent = nullptr);
    ~DashboardWidget() override;

    float speedKmh() const { return speed; }
    const DashboardSettings& settings() const { return m_settings; }

    // One step of the simulated car: a fixed 16 ms whatever time really
    // passed; the result stays within 0 .. top speed.
    static float nextSpeed(float speedKmh, float throttle, float brake, const DashboardSettings& settings);
    static Geometry geometry(float width, float height);
    // The shift light's segment i (0 .. 14) in the light bar's rectangle.
    static QRectF shiftSegment(const QRectF& bar, int i);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private Q_SLOTS:
    void tick();
    void openSettings();

private:
    void drawShiftLights(QPainter& p, const QRectF& rect, float f);
    void drawPedals(QPainter& p, const QRectF& rect);
    void drawPedalBar(QPainter& p, const QRectF& r, float value, const QColor& colour, const QString& label);
    void drawGauge(QPainter& p, const QPointF& c, float r, float f);
    void drawGear(QPainter& p, const QRectF& r);
    void drawPitLimiter(QPainter& p, const QRectF& r);
    // Fonts, the background and the scale texts change only with the size
    // or the settings.
    void prepareFrame();

    QuorvexController* controller = nullptr;
    DashboardSettings m_settings;
    QTimer* tickTimer = nullptr;
    QPushButton* closeButton = nullptr;
    QPushButton* settingsButton = nullptr;
    float speed = 0.0f; // km/h
    float throttle = 0.0f; // 0 .. 1, shaped
    float brake = 0.0f;
    int gear = 0; // -1 reverse, 0 neutral, 1 .. 7
    bool pitLimiter = false;
    float clock = 0.0f; // seconds, drives the pit limiter's pulse

    Geometry layout;
    QBrush background;
    QBrush gloss; // over the filled part of a pedal bar
    QFont pedalFont;
    QFont gearFont;
    QFont pitFont;
    QFont scaleFont;
    QFont speedFont;
    QFont unitFont;
    QStringList scaleLabels; // the eleven scale numbers
    QString unitText;
    QString gearText;
    int gearShown = 0x7fffffff;
    QString speedText;
    long speedShown = -1;
    const QString brakeLabel = QStringLiteral("BRAKE");
    const QString gasLabel = QStringLiteral("GAS");
    const QString pitLabel = QStringLiteral("PIT LIMITER");
};

} // namespace quorvex

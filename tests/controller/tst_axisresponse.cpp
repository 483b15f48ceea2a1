#include "support/testmain.h"

#include "controller/quorvexcontroller.h"

#include <cmath>
#include <limits>

using quorvex::AxisConfig;
using quorvex::HeliCurve;
using quorvex::QuorvexController;

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

using Points = std::array<float, 5>;

// Changes to the default AxisConfig, one row of the tables below.
struct Shape {
    bool inverted = false;
    float deadzone = 0.0f;
    float minOutput = 0.0f;
    float maxOutput = 1.0f;
    int curve = 0;
    float curveExponent = 2.0f;
    float expo = 0.0f;
    bool useCalibration = false;
    float inputMin = -1.0f;
    float inputCenter = 0.0f;
    float inputMax = 1.0f;

    AxisConfig config() const
    {
        AxisConfig c;
        c.inverted = inverted;
        c.deadzone = deadzone;
        c.minOutput = minOutput;
        c.maxOutput = maxOutput;
        c.curve = curve;
        c.curveExponent = curveExponent;
        c.expo = expo;
        c.useCalibration = useCalibration;
        c.inputMin = inputMin;
        c.inputCenter = inputCenter;
        c.inputMax = inputMax;
        return c;
    }
};

Shape calibrated(float min, float center, float max)
{
    Shape s;
    s.useCalibration = true;
    s.inputMin = min;
    s.inputCenter = center;
    s.inputMax = max;
    return s;
}

} // namespace

Q_DECLARE_METATYPE(Shape)
Q_DECLARE_METATYPE(Points)

class TestAxisResponse : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void bipolar_data()
    {
        QTest::addColumn<Shape>("shape");
        QTest::addColumn<float>("raw");
        QTest::addColumn<float>("expected");

        const Shape plain;
        QTest::newRow("default passes the value") << plain << 0.3f << 0.3f;
        QTest::newRow("default clamps above 1") << plain << 1.4f << 1.0f;
        QTest::newRow("default clamps below -1") << plain << -1.4f << -1.0f;

        Shape dz;
        dz.deadzone = 0.1f;
        QTest::newRow("inside the dead zone") << dz << 0.05f << 0.0f;
        QTest::newRow("outside the dead zone") << dz << 0.55f << 0.5f;
        QTest::newRow("outside the dead zone, left") << dz << -0.55f << -0.5f;

        Shape inv;
        inv.inverted = true;
        QTest::newRow("inverted") << inv << 0.3f << -0.3f;

        Shape range;
        range.minOutput = 0.25f;
        range.maxOutput = 0.75f;
        QTest::newRow("output range, full right") << range << 1.0f << 0.5f;
        QTest::newRow("output range, full left") << range << -1.0f << -0.5f;
        QTest::newRow("output range, centre") << range << 0.0f << 0.0f;

        const Shape cal = calibrated(-0.8f, 0.1f, 0.9f);
        QTest::newRow("calibrated min") << cal << -0.8f << -1.0f;
        QTest::newRow("calibrated centre") << cal << 0.1f << 0.0f;
        QTest::newRow("calibrated max") << cal << 0.9f << 1.0f;
        QTest::newRow("beyond the calibrated max") << cal << 1.0f << 1.0f;
        const Shape flat = calibrated(0.2f, 0.2f, 0.9f);
        QTest::newRow("centre equal to min reads 0 below it") << flat << -0.9f << 0.0f;

        Shape exp2;
        exp2.curve = 1;
        QTest::newRow("exponential, right") << exp2 << 0.5f << 0.25f;
        QTest::newRow("exponential, left") << exp2 << -0.5f << -0.25f;

        Shape expo;
        expo.expo = 0.5f;
        QTest::newRow("expo") << expo << 0.5f << 0.3125f;

        Shape log;
        log.curve = 2;
        log.curveExponent = 2.0f;
        QTest::newRow("logarithmic") << log << 0.5f << float(std::log((std::exp(2.0) - 1) * 0.5 + 1) / 2);
        QTest::newRow("logarithmic keeps the ends") << log << 1.0f << 1.0f;

        // Values the dialogs never write, from a damaged profile or the API:
        // a centred axis must stay centred.
        Shape logFlat = log;
        logFlat.curveExponent = 0.0f;
        QTest::newRow("logarithmic with k 0 is linear") << logFlat << 0.4f << 0.4f;
        Shape expZero = exp2;
        expZero.curveExponent = 0.0f;
        QTest::newRow("exponent 0 keeps the centre") << expZero << 0.0f << 0.0f;
        Shape fullDz;
        fullDz.deadzone = 1.0f;
        QTest::newRow("full dead zone at the end") << fullDz << 1.0f << 0.0f;
        Shape negativeDz;
        negativeDz.deadzone = -0.5f;
        QTest::newRow("negative dead zone keeps the centre") << negativeDz << 0.0f << 0.0f;
        QTest::newRow("negative dead zone is none") << negativeDz << 0.4f << 0.4f;
        Shape nanRange;
        nanRange.maxOutput = kNaN;
        QTest::newRow("NaN output range reads centred") << nanRange << 0.7f << 0.0f;
    }

    void bipolar()
    {
        QFETCH(Shape, shape);
        QFETCH(float, raw);
        QFETCH(float, expected);

        const float out = QuorvexController::applyAxisCalibration(shape.config(), raw, true);
        QVERIFY2(std::fabs(out - expected) < 1e-5f, qPrintable(QString::number(out, 'g', 9)));
    }

    void unipolar_data()
    {
        QTest::addColumn<Shape>("shape");
        QTest::addColumn<float>("raw");
        QTest::addColumn<float>("expected");

        const Shape plain;
        QTest::newRow("released") << plain << -1.0f << 0.0f;
        QTest::newRow("fully pressed") << plain << 1.0f << 1.0f;
        QTest::newRow("half travel") << plain << 0.0f << (0.5f - 0.02f) / 0.98f;
        QTest::newRow("minimum dead zone 0.02") << plain << -0.96f << 0.0f;

        Shape inv;
        inv.inverted = true;
        QTest::newRow("inverted, released") << inv << 1.0f << 0.0f;
        QTest::newRow("inverted, pressed") << inv << -1.0f << 1.0f;

        Shape range;
        range.minOutput = 0.2f;
        range.maxOutput = 0.6f;
        QTest::newRow("output range, pressed") << range << 1.0f << 0.6f;
        QTest::newRow("output range, released reads 0") << range << -1.0f << 0.0f;

        Shape exp2;
        exp2.curve = 1;
        QTest::newRow("exponential") << exp2 << 1.0f << 1.0f;
        QTest::newRow("exponential, half") << exp2 << 0.0f << std::pow((0.5f - 0.02f) / 0.98f, 2.0f);

        // A calibrated pedal spans its calibrated rest to full press.
        const Shape cal = calibrated(-0.8f, 0.0f, 0.6f);
        QTest::newRow("calibrated rest") << cal << -0.8f << 0.0f;
        QTest::newRow("calibrated full press") << cal << 0.6f << 1.0f;
        QTest::newRow("calibrated halfway") << cal << -0.1f << (0.5f - 0.02f) / 0.98f;
        QTest::newRow("below the calibrated rest") << cal << -1.0f << 0.0f;
        QTest::newRow("beyond the calibrated full press") << cal << 1.0f << 1.0f;
        Shape calRange = cal;
        calRange.maxOutput = 0.5f;
        QTest::newRow("calibrated, with output range") << calRange << 0.6f << 0.5f;
        // Inverted pedals are calibrated with their raw readings: rest high.
        Shape calInv = calibrated(0.7f, 0.0f, -0.5f);
        calInv.inverted = true;
        QTest::newRow("calibrated inverted rest") << calInv << 0.7f << 0.0f;
        QTest::newRow("calibrated inverted full press") << calInv << -0.5f << 1.0f;
        const Shape calEmpty = calibrated(0.3f, 0.0f, 0.3f);
        QTest::newRow("calibration without span reads released") << calEmpty << 0.9f << 0.0f;

        Shape fullDz;
        fullDz.deadzone = 1.0f;
        QTest::newRow("full dead zone") << fullDz << 1.0f << 0.0f;
        Shape expZero = exp2;
        expZero.curveExponent = 0.0f;
        QTest::newRow("exponent 0 at the dead zone edge") << expZero << -0.96f << 0.0f;
    }

    void unipolar()
    {
        QFETCH(Shape, shape);
        QFETCH(float, raw);
        QFETCH(float, expected);

        const float out = QuorvexController::applyAxisCalibration(shape.config(), raw, false);
        QVERIFY2(std::fabs(out - expected) < 1e-5f, qPrintable(QString::number(out, 'g', 9)));
    }

    // The calibrated range alone, before any response.
    void rawRange_data()
    {
        QTest::addColumn<Shape>("shape");
        QTest::addColumn<bool>("bipolar");
        QTest::addColumn<float>("raw");
        QTest::addColumn<float>("expected");

        QTest::newRow("without calibration") << Shape() << true << 1.7f << 1.7f;
        const Shape cal = calibrated(-0.5f, 0.0f, 0.5f);
        QTest::newRow("bipolar is not clamped") << cal << true << 1.0f << 2.0f;
        QTest::newRow("bipolar left") << cal << true << -0.25f << -0.5f;
        QTest::newRow("unipolar") << cal << false << 0.0f << 0.5f;
        QTest::newRow("unipolar without span") << calibrated(0.5f, 0.0f, 0.5f) << false << 0.7f << 0.0f;
    }

    void rawRange()
    {
        QFETCH(Shape, shape);
        QFETCH(bool, bipolar);
        QFETCH(float, raw);
        QFETCH(float, expected);

        QCOMPARE(QuorvexController::applyRawRange(shape.config(), raw, bipolar), expected);
    }

    void fivePointCurve_data()
    {
        QTest::addColumn<Points>("points");
        QTest::addColumn<float>("x");
        QTest::addColumn<float>("expected");

        const Points identity {0.0f, 0.25f, 0.5f, 0.75f, 1.0f};
        for (float x : {0.0f, 0.1f, 0.5f, 0.8f, 1.0f})
            QTest::addRow("identity at %g", double(x)) << identity << x << x;

        const Points pitch {0.0f, 0.2f, 0.5f, 0.8f, 1.0f};
        QTest::newRow("between points") << pitch << 0.125f << 0.1f;
        QTest::newRow("on a point") << pitch << 0.25f << 0.2f;

        const Points wild {-0.5f, 0.25f, 1.5f, 0.75f, 1.3f};
        QTest::newRow("above 1 returns the fifth point unclamped") << wild << 1.2f << 1.3f;
        QTest::newRow("below 0 takes the first point, clamped") << wild << -3.0f << 0.0f;
        QTest::newRow("interpolation is clamped") << wild << 0.5f << 1.0f;
    }

    void fivePointCurve()
    {
        QFETCH(Points, points);
        QFETCH(float, x);
        QFETCH(float, expected);

        HeliCurve curve;
        curve.points = points;
        const float out = QuorvexController::applyCurve(curve, x);
        QVERIFY2(std::fabs(out - expected) < 1e-6f, qPrintable(QString::number(out, 'g', 9)));
    }
};

VELT_TEST_MAIN(TestAxisResponse)
#include "tst_axisresponse.moc"

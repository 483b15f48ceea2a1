/*
 * Checks the arithmetic that turns a raw axis reading into a control value, calling three static
 * functions of QuorvexController without a controller object or a device. Each test is a Qt data
 * table: the _data slot declares columns and rows, and the slot of the same name runs once per
 * row. An axis is described as a Shape, which becomes an AxisConfig just before the call. Beside
 * ordinary shaping, the rows cover degenerate settings, where a zero divisor, 0 to the power 0 or
 * a NaN must still read as an axis at rest.
 */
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
    // These defaults leave an in-range bipolar value as it is, so a row sets only what it is
    // about.
    bool inverted = false;
    float deadzone = 0.0f;
    float minOutput = 0.0f;
    float maxOutput = 1.0f;
    // The rows use 1 for the exponential curve and 2 for the logarithmic one.
    int curve = 0;
    float curveExponent = 2.0f;
    float expo = 0.0f;
    bool useCalibration = false;
    float inputMin = -1.0f;
    float inputCenter = 0.0f;
    float inputMax = 1.0f;

    // Starts from a default AxisConfig and copies field by field. A field added to Shape must be
    // copied here too, or its rows would quietly test the default.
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

// For a pedal, min is the reading at rest and max the one at full press, so min may be the higher
// number.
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

// Needed to carry the type in a test column. The macro specialises a Qt template, so it has to
// stay outside the unnamed namespace.
Q_DECLARE_METATYPE(Shape)
Q_DECLARE_METATYPE(Points)

class TestAxisResponse : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The full response of one axis. A bipolar axis (a stick, the steering)
    // centres at 0; a unipolar one (a pedal, a lever) rests at -1 and reads
    // 0 .. 1.
    void response_data()
    {
        // Rows stream their values in this column order, and the types must match. rawRange_data
        // puts the shape first.
        QTest::addColumn<bool>("bipolar");
        QTest::addColumn<Shape>("shape");
        QTest::addColumn<float>("raw");
        QTest::addColumn<float>("expected");

        {
            const bool axis = true;

            const Shape plain;
            QTest::newRow("bipolar: default passes the value") << axis << plain << 0.3f << 0.3f;
            QTest::newRow("bipolar: default clamps above 1") << axis << plain << 1.4f << 1.0f;
            QTest::newRow("bipolar: default clamps below -1") << axis << plain << -1.4f << -1.0f;

            Shape dz;
            dz.deadzone = 0.1f;
            QTest::newRow("bipolar: inside the dead zone") << axis << dz << 0.05f << 0.0f;
            // What is left beyond the dead zone is stretched back to full travel: (0.55 - 0.1) /
            // 0.9 = 0.5. Without the stretch the output would jump at the edge and never reach 1.
            QTest::newRow("bipolar: outside the dead zone") << axis << dz << 0.55f << 0.5f;
            QTest::newRow("bipolar: outside the dead zone, left") << axis << dz << -0.55f << -0.5f;

            Shape inv;
            inv.inverted = true;
            QTest::newRow("bipolar: inverted") << axis << inv << 0.3f << -0.3f;

            Shape range;
            range.minOutput = 0.25f;
            range.maxOutput = 0.75f;
            // Full deflection does not read maxOutput itself here: 0.75 gives 2 * 0.75 - 1 = 0.5,
            // and 0.25 on the left gives -0.5.
            QTest::newRow("bipolar: output range, full right") << axis << range << 1.0f << 0.5f;
            QTest::newRow("bipolar: output range, full left") << axis << range << -1.0f << -0.5f;
            QTest::newRow("bipolar: output range, centre") << axis << range << 0.0f << 0.0f;

            // The centre is off the middle, so each side needs its own scale: 0.9 of travel on the
            // left and 0.8 on the right both reach full output.
            const Shape cal = calibrated(-0.8f, 0.1f, 0.9f);
            QTest::newRow("bipolar: calibrated min") << axis << cal << -0.8f << -1.0f;
            QTest::newRow("bipolar: calibrated centre") << axis << cal << 0.1f << 0.0f;
            QTest::newRow("bipolar: calibrated max") << axis << cal << 0.9f << 1.0f;
            QTest::newRow("bipolar: beyond the calibrated max") << axis << cal << 1.0f << 1.0f;
            // The left side has no width, so scaling by it would divide by zero.
            const Shape flat = calibrated(0.2f, 0.2f, 0.9f);
            QTest::newRow("bipolar: centre equal to min reads 0 below it") << axis << flat << -0.9f << 0.0f;

            Shape exp2;
            exp2.curve = 1;
            // The exponent works on the magnitude and the sign is kept; squaring -0.5 directly
            // would steer right.
            QTest::newRow("bipolar: exponential, right") << axis << exp2 << 0.5f << 0.25f;
            QTest::newRow("bipolar: exponential, left") << axis << exp2 << -0.5f << -0.25f;

            Shape expo;
            expo.expo = 0.5f;
            // Expo blends the straight line with the cube: 0.5 * 0.5 + 0.5 * 0.125 = 0.3125.
            QTest::newRow("bipolar: expo") << axis << expo << 0.5f << 0.3125f;

            Shape log;
            log.curve = 2;
            log.curveExponent = 2.0f;
            QTest::newRow("bipolar: logarithmic")
                << axis << log << 0.5f << float(std::log((std::exp(2.0) - 1) * 0.5 + 1) / 2);
            QTest::newRow("bipolar: logarithmic keeps the ends") << axis << log << 1.0f << 1.0f;

            // Values the dialogs never write, from a damaged profile or the API:
            // a centred axis must stay centred.
            Shape logFlat = log;
            // With k 0 the logarithmic formula becomes 0 / 0.
            logFlat.curveExponent = 0.0f;
            QTest::newRow("bipolar: logarithmic with k 0 is linear") << axis << logFlat << 0.4f << 0.4f;
            Shape expZero = exp2;
            // pow(0, 0) is 1, which would turn a centred stick into full deflection.
            expZero.curveExponent = 0.0f;
            QTest::newRow("bipolar: exponent 0 keeps the centre") << axis << expZero << 0.0f << 0.0f;
            Shape fullDz;
            // The stretch divides by 1 minus the dead zone, here 0.
            fullDz.deadzone = 1.0f;
            QTest::newRow("bipolar: full dead zone at the end") << axis << fullDz << 1.0f << 0.0f;
            Shape negativeDz;
            // Put into the stretch unchanged, -0.5 would move the centre to 0.5 / 1.5, about 0.33.
            negativeDz.deadzone = -0.5f;
            QTest::newRow("bipolar: negative dead zone keeps the centre")
                << axis << negativeDz << 0.0f << 0.0f;
            QTest::newRow("bipolar: negative dead zone is none") << axis << negativeDz << 0.4f << 0.4f;
            Shape nanRange;
            nanRange.maxOutput = kNaN;
            QTest::newRow("bipolar: NaN output range reads centred") << axis << nanRange << 0.7f << 0.0f;
        }
        {
            const bool axis = false;

            const Shape plain;
            QTest::newRow("unipolar: released") << axis << plain << -1.0f << 0.0f;
            QTest::newRow("unipolar: fully pressed") << axis << plain << 1.0f << 1.0f;
            // Raw 0 is half travel, 0.5, and the minimum dead zone then takes its share, giving
            // about 0.49. It applies although this shape sets no dead zone.
            QTest::newRow("unipolar: half travel") << axis << plain << 0.0f << (0.5f - 0.02f) / 0.98f;
            QTest::newRow("unipolar: minimum dead zone 0.02") << axis << plain << -0.96f << 0.0f;

            Shape inv;
            inv.inverted = true;
            QTest::newRow("unipolar: inverted, released") << axis << inv << 1.0f << 0.0f;
            QTest::newRow("unipolar: inverted, pressed") << axis << inv << -1.0f << 1.0f;

            Shape range;
            range.minOutput = 0.2f;
            range.maxOutput = 0.6f;
            QTest::newRow("unipolar: output range, pressed") << axis << range << 1.0f << 0.6f;
            // A released pedal reads 0 and not minOutput, or it would command 0.2 with no foot on
            // it.
            QTest::newRow("unipolar: output range, released reads 0") << axis << range << -1.0f << 0.0f;

            Shape exp2;
            exp2.curve = 1;
            QTest::newRow("unipolar: exponential") << axis << exp2 << 1.0f << 1.0f;
            QTest::newRow("unipolar: exponential, half")
                << axis << exp2 << 0.0f << std::pow((0.5f - 0.02f) / 0.98f, 2.0f);

            // A calibrated pedal spans its calibrated rest to full press.
            const Shape cal = calibrated(-0.8f, 0.0f, 0.6f);
            QTest::newRow("unipolar: calibrated rest") << axis << cal << -0.8f << 0.0f;
            QTest::newRow("unipolar: calibrated full press") << axis << cal << 0.6f << 1.0f;
            // Halfway between -0.8 and 0.6 is -0.1, so the calibrated centre of 0.0 plays no part
            // for a pedal.
            QTest::newRow("unipolar: calibrated halfway") << axis << cal << -0.1f << (0.5f - 0.02f) / 0.98f;
            QTest::newRow("unipolar: below the calibrated rest") << axis << cal << -1.0f << 0.0f;
            QTest::newRow("unipolar: beyond the calibrated full press") << axis << cal << 1.0f << 1.0f;
            Shape calRange = cal;
            calRange.maxOutput = 0.5f;
            QTest::newRow("unipolar: calibrated, with output range") << axis << calRange << 0.6f << 0.5f;
            // Inverted pedals are calibrated with their raw readings: rest high.
            Shape calInv = calibrated(0.7f, 0.0f, -0.5f);
            // Running from 0.7 down to -0.5 already turns the direction round. Applying the
            // inversion on top would make the resting pedal read as pressed.
            calInv.inverted = true;
            QTest::newRow("unipolar: calibrated inverted rest") << axis << calInv << 0.7f << 0.0f;
            QTest::newRow("unipolar: calibrated inverted full press") << axis << calInv << -0.5f << 1.0f;
            // Rest and full press coincide, so there is no travel to divide by; the reading above
            // both must not count as a press.
            const Shape calEmpty = calibrated(0.3f, 0.0f, 0.3f);
            QTest::newRow("unipolar: calibration without span reads released")
                << axis << calEmpty << 0.9f << 0.0f;

            Shape fullDz;
            fullDz.deadzone = 1.0f;
            QTest::newRow("unipolar: full dead zone") << axis << fullDz << 1.0f << 0.0f;
            Shape expZero = exp2;
            expZero.curveExponent = 0.0f;
            // Raw -0.96 is travel 0.02, exactly the dead zone's edge, so the curve gets 0 and
            // pow(0, 0) would give a full press.
            QTest::newRow("unipolar: exponent 0 at the dead zone edge") << axis << expZero << -0.96f << 0.0f;
        }
    }

    void response()
    {
        QFETCH(bool, bipolar);
        QFETCH(Shape, shape);
        QFETCH(float, raw);
        QFETCH(float, expected);

        const float out = QuorvexController::applyAxisCalibration(shape.config(), raw, bipolar);
        // A NaN result fails too, since the comparison is then false. Nine digits are enough to
        // identify a float exactly.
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
        // Twice the calibrated half-span reads 2.0; limiting to 1 belongs to the full response,
        // not to this step.
        QTest::newRow("bipolar is not clamped") << cal << true << 1.0f << 2.0f;
        QTest::newRow("bipolar left") << cal << true << -0.25f << -0.5f;
        // Exactly 0.5, because the minimum dead zone of a pedal is not part of this step.
        QTest::newRow("unipolar") << cal << false << 0.0f << 0.5f;
        QTest::newRow("unipolar without span") << calibrated(0.5f, 0.0f, 0.5f) << false << 0.7f << 0.0f;
    }

    void rawRange()
    {
        QFETCH(Shape, shape);
        QFETCH(bool, bipolar);
        QFETCH(float, raw);
        QFETCH(float, expected);

        // QCOMPARE allows floats a relative error, so a row that expects 0 needs exactly 0.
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

        // The points sit at x 0, 0.25, 0.5, 0.75 and 1. Thus 0.125 lies midway between 0.0 and 0.2
        // and gives 0.1.
        const Points pitch {0.0f, 0.2f, 0.5f, 0.8f, 1.0f};
        QTest::newRow("between points") << pitch << 0.125f << 0.1f;
        QTest::newRow("on a point") << pitch << 0.25f << 0.2f;

        // Points outside 0 .. 1 show which paths limit the result: -0.5 at the low end becomes 0
        // and 1.5 in the middle becomes 1, but past the top 1.3 comes back as it is. A caller must
        // not count on a result of at most 1 there.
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

#include "api/axisresponserequest.h"

#include "api/requestreader.h"
#include "profiles/outputrange.h"

namespace quorvex {

namespace limits = responselimits;

void takeAxisResponse(RequestReader& in, AxisConfig& c, const OutputLimits& output)
{
    in.take(c.deadzone, "deadzone", limits::kDeadzone);
    in.take(c.minOutput, "minOutput", output.minOutput);
    in.take(c.maxOutput, "maxOutput", output.maxOutput);
    // Judged on the result: an end sent alone must fit the stored other.
    if (!inOrder(c)) {
        if (in.has("minOutput"))
            in.fail(QStringLiteral("'%1' must not be above '%2'")
                        .arg(in.name("minOutput"), in.name("maxOutput")));
        else if (in.has("maxOutput"))
            in.fail(QStringLiteral("'%1' must not be below '%2'")
                        .arg(in.name("maxOutput"), in.name("minOutput")));
    }
    if (output.centred && in.ok() && (in.has("minOutput") || in.has("maxOutput")) && !restsAtCentre(c)) {
        in.fail(QStringLiteral("'%1' and '%2' must add up to 1: the axis must rest at its centre")
                    .arg(in.name("minOutput"), in.name("maxOutput")));
    }
    in.take(c.curveExponent, "curveExponent", limits::kCurveExponent);
    in.take(c.inputMin, "inputMin", limits::kInputPoint);
    in.take(c.inputMax, "inputMax", limits::kInputPoint);
    in.take(c.inputCenter, "inputCenter", limits::kInputPoint);
}

} // namespace quorvex

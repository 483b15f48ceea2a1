#include "profiles/buttonmapping.h"

#include "profiles/jsonfields.h"

#include <QSet>

#include <algorithm>

namespace quorvex {

using namespace jsonfields;

namespace {

// The input codes a mapping acts on. It acts when any of them is pressed, so
// their order and repeats make no other mapping.
QSet<int> inputs(const ButtonMapping& m)
{
    QSet<int> codes;
    if (m.buttonIndex >= 0)
        codes.insert(m.buttonIndex);
    for (int code : m.extraButtons) {
        if (code >= 0)
            codes.insert(code);
    }
    return codes;
}

} // namespace

ButtonMapping ButtonMapping::fromJson(const QJsonObject& o, const ButtonMapping& defaults)
{
    ButtonMapping m = defaults;
    m.name = readString(o, "name", defaults.name);
    m.buttonIndex = readInt(o, "buttonIndex", defaults.buttonIndex);
    if (has(o, "extraButtons")) {
        m.extraButtons.clear();
        // An element that is not an input code is dropped: read as 0 it would
        // fire the mapping from the first device's button 0.
        for (const QJsonValue& v : readArray(o, "extraButtons")) {
            int code = 0;
            if (isInt32(v, &code))
                m.extraButtons.append(code);
        }
    }
    m.channel = readInt(o, "channel", defaults.channel);
    m.mode = readInt(o, "mode", defaults.mode);
    m.outputValue = readInt(o, "outputValue", defaults.outputValue);
    m.rateUnitsPerSec = readInt(o, "rateUnitsPerSec", defaults.rateUnitsPerSec);
    m.minValue = readInt(o, "minValue", defaults.minValue);
    m.maxValue = readInt(o, "maxValue", defaults.maxValue);
    m.startValue = readInt(o, "startValue", defaults.startValue);
    m.activatesPitLimiter = readBool(o, "activatesPitLimiter", defaults.activatesPitLimiter);
    return m;
}

QJsonObject ButtonMapping::toJson() const
{
    QJsonObject o;
    o.insert(key("name"), name);
    o.insert(key("buttonIndex"), buttonIndex);
    if (!extraButtons.isEmpty()) {
        QJsonArray extra;
        for (int code : extraButtons)
            extra.append(code);
        o.insert(key("extraButtons"), extra);
    }
    o.insert(key("channel"), channel);
    o.insert(key("mode"), mode);
    o.insert(key("outputValue"), outputValue);
    o.insert(key("rateUnitsPerSec"), rateUnitsPerSec);
    o.insert(key("minValue"), minValue);
    o.insert(key("maxValue"), maxValue);
    o.insert(key("startValue"), startValue);
    o.insert(key("activatesPitLimiter"), activatesPitLimiter);
    return o;
}

bool ButtonMapping::sharesInputsWith(const ButtonMapping& other) const
{
    const QSet<int> codes = inputs(*this);
    return !codes.isEmpty() && codes == inputs(other);
}

void ButtonMappings::fromJson(const QJsonArray& array)
{
    mappings.clear();
    rampValues.clear();
    mappings.reserve(array.size());
    for (const QJsonValue& v : array)
        mappings.append(ButtonMapping::fromJson(v.toObject()));
}

void ButtonMappings::addOrReplace(const ButtonMapping& mapping)
{
    const qsizetype at = indexWithInputs(mapping);
    if (at >= 0)
        mappings[at] = mapping;
    else
        mappings.append(mapping);
}

qsizetype ButtonMappings::indexWithInputs(const ButtonMapping& mapping, qsizetype except) const
{
    for (qsizetype i = 0; i < mappings.size(); ++i) {
        if (i != except && mapping.sharesInputsWith(mappings.at(i)))
            return i;
    }
    return -1;
}

std::pair<qsizetype, qsizetype> ButtonMappings::sharedInputs() const
{
    for (qsizetype i = 1; i < mappings.size(); ++i) {
        const qsizetype first = indexWithInputs(mappings.at(i), i);
        if (first >= 0 && first < i)
            return {first, i};
    }
    return {-1, -1};
}

bool ButtonMappings::drives(int channel) const
{
    return std::any_of(mappings.cbegin(), mappings.cend(),
        [channel](const ButtonMapping& m) { return m.buttonIndex >= 0 && m.channel == channel; });
}

} // namespace quorvex

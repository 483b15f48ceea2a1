/*
 * Builds ESC end-point presets and carries them to and from JSON under the same five keys, which
 * must stay alike in both directions for a preset to keep its id.
 */
#include "profiles/escpreset.h"

#include "profiles/jsonfields.h"

#include <QUuid>

namespace quorvex {

EscPreset EscPreset::create(const QString& name, int neutral, int fullForward, int fullReverse)
{
    return EscPreset {
        QUuid::createUuid().toString(QUuid::WithoutBraces), name, neutral, fullForward, fullReverse};
}

EscPreset EscPreset::fromJson(const QJsonObject& o)
{
    using namespace jsonfields;
    EscPreset p;
    p.id = readString(o, "id");
    p.name = readString(o, "name");
    // These fallbacks repeat the member initialisers, so change both together.
    p.neutral = readInt(o, "neutral", 992);
    p.fullForward = readInt(o, "fullForward", 1811);
    p.fullReverse = readInt(o, "fullReverse", 172);
    return p;
}

QJsonObject EscPreset::toJson() const
{
    using jsonfields::key;
    QJsonObject o;
    o.insert(key("id"), id);
    o.insert(key("name"), name);
    o.insert(key("neutral"), neutral);
    o.insert(key("fullForward"), fullForward);
    o.insert(key("fullReverse"), fullReverse);
    return o;
}

} // namespace quorvex

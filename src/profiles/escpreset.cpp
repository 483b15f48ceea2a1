#include "profiles/escpreset.h"

#include <QUuid>

namespace quorvex {

EscPreset EscPreset::create(const QString& name, int neutral, int fullForward, int fullReverse)
{
    return EscPreset {
        QUuid::createUuid().toString(QUuid::WithoutBraces), name, neutral, fullForward, fullReverse};
}

} // namespace quorvex

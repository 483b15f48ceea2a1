#pragma once

#include "link/crsftypes.h"
#include "support/transmittersimulator.h"

#include <QObject>
#include <QStringList>

namespace velt::test {

// What reached a transmitter simulator, in order: its commands and "RC" for
// each RC-channels frame (keepalive line feeds left out).
class TransmitterWire : public QObject {
public:
    explicit TransmitterWire(TransmitterSimulator& tx)
    {
        connect(&tx, &TransmitterSimulator::commandReceived, this, [this](const QByteArray& text) {
            if (!text.isEmpty())
                heard.append(QString::fromLatin1(text));
        });
        connect(&tx, &TransmitterSimulator::frameReceived, this, [this](uint8_t type, const QByteArray&) {
            if (type == quorvex::CrsfFrameType::RC_CHANNELS_PACKED)
                heard.append(QStringLiteral("RC"));
        });
    }

    QStringList heard;
};

} // namespace velt::test

// The car's LED strip: the settings and their push to the receiver's console.

#include "controller/quorvexcontroller.h"

#include "controller/receiverconsoleparser.h"
#include "link/devicecontract.h"
#include "profiles/profilemanager.h"

#include <QTimer>

#include <algorithm>

namespace quorvex {

namespace {

namespace rx = devicecontract::receiver;

constexpr int kMaxBrightness = 100;

// The receiver stores a colour in one byte: three bits of red, three of
// green, two of blue.
int rgb332(const RgbColor& c)
{
    return (c.r & 0xE0) | ((c.g & 0xE0) >> 3) | (c.b >> 6);
}

// The LED a percentage of the strip falls on; wide arithmetic, since the
// profile reader takes any number.
int ledAt(int ledCount, int percent, int lowest)
{
    const qint64 led = qint64(ledCount) * percent / 100;
    return int(std::clamp<qint64>(led, lowest, ledCount));
}

} // namespace

bool QuorvexController::setLedSettings(const LedSettings& settings)
{
    {
        const auto fs = frameState.lock();
        // Stored only: the LED dialog pushes when the receiver is connected.
        fs->ledSettings = settings;
    }
    return storeLedSettings(settings);
}

bool QuorvexController::changeLedSettings(const LedSettings& base, const LedSettings& edited)
{
    LedSettings merged;
    {
        // Under the frame lock: no press of the light button between the
        // read and the write is lost.
        const auto fs = frameState.lock();
        fs->ledSettings = fs->ledSettings.withChanges(base, edited);
        merged = fs->ledSettings;
    }
    return storeLedSettings(merged);
}

bool QuorvexController::storeLedSettings(const LedSettings& settings)
{
    // The disk write holds no frame back.
    m_profileManager->setLedSettings(settings);
    const bool saved = m_profileManager->saveActiveProfile();
    Q_EMIT ledSettingsChanged();
    return saved;
}

QStringList QuorvexController::buildLedCommands() const
{
    const auto fs = frameState.lock();
    const LedSettings& s = fs->ledSettings;
    const int count = std::clamp(s.ledCount, 0, rx::LedMaxCount);

    QStringList lines;
    lines << QLatin1String(rx::LedEnable) << QString::fromLatin1(rx::LedCount).arg(count)
          << QString::fromLatin1(rx::LedBrightness).arg(std::clamp(s.brightness, 0, kMaxBrightness));
    int render = rx::LedRenderGlobal;
    if (s.mode == LedMode::PerLed)
        render = rx::LedRenderPerLed;
    else if (s.mode == LedMode::Range)
        render = rx::LedRenderRange;
    lines << QString::fromLatin1(rx::LedRender).arg(render) << QLatin1String(rx::LedClearColors)
          << QLatin1String(rx::LedClearZones);

    if (s.mode == LedMode::Global) {
        lines << QString::fromLatin1(rx::LedColor).arg(0).arg(rgb332(s.globalColor));
    } else if (s.mode == LedMode::PerLed) {
        for (int i = 0; i < count; ++i) {
            RgbColor color = s.globalColor;
            const auto own = std::find_if(s.ledColors.cbegin(), s.ledColors.cend(),
                [i](const LedColorEntry& entry) { return entry.index == i; });
            if (own != s.ledColors.cend())
                color = own->color;
            lines << QString::fromLatin1(rx::LedColor).arg(i).arg(rgb332(color));
        }
    } else {
        const int zones = int(std::min<qsizetype>(s.rangeZones.size(), rx::LedMaxZones));
        lines << QString::fromLatin1(rx::LedZoneCount).arg(zones);
        const int n = std::clamp(s.ledCount, 1, rx::LedMaxCount);
        for (int z = 0; z < zones; ++z) {
            const LedZone& zone = s.rangeZones.at(z);
            const int first = ledAt(n, zone.startPercent, 0);
            const int last = ledAt(n, zone.endPercent, first);
            lines << QString::fromLatin1(rx::LedZone).arg(z).arg(first).arg(last).arg(rgb332(zone.color));
        }
    }
    lines << QLatin1String(rx::LedCommit);
    return lines;
}

bool QuorvexController::pushLedConfig()
{
    if (ledPush.pending)
        return false;
    if (!isReceiverConnected()) {
        Q_EMIT ledConfigPushFinished(false,
            tr("Receiver is not connected over USB. Connect it from Receiver settings on the RC Car page "
               "first."));
        return false;
    }
    ledPush.pending = true;
    ledPush.replyConnection =
        connect(this, &QuorvexController::receiverDataReceived, this, &QuorvexController::onLedConfirmLine);
    Q_EMIT ledConfigPushStarted();

    // Straight to the port, not through the receiver console's paced queue.
    const QStringList lines = buildLedCommands();
    for (const QString& line : lines)
        receiverWrite(line.toUtf8() + '\n');
    ledPush.confirmTimer->start();
    return true;
}

void QuorvexController::onLedConfirmLine(QString line)
{
    if (!ledPush.pending)
        return;
    // Read as the receiver's console lines are: a binary run before it
    // does not hide the confirmation.
    if (ReceiverConsoleParser::cleanLine(line) == QLatin1String(rx::LedCommitOk))
        finishLedPush(true, tr("LED configuration saved to receiver."));
}

void QuorvexController::onLedConfirmTimeout()
{
    if (!ledPush.pending)
        return;
    finishLedPush(false,
        tr("Timed out waiting for the receiver to confirm. The strip may still have been configured — check "
           "it, or try again."));
}

// The push's state belongs to this thread alone and takes no frame lock:
// the dialog answers the result with a modal box, and a frame must never
// wait for it.
void QuorvexController::finishLedPush(bool ok, const QString& message)
{
    ledPush.pending = false;
    ledPush.confirmTimer->stop();
    if (ledPush.replyConnection) {
        disconnect(ledPush.replyConnection);
        ledPush.replyConnection = {};
    }
    Q_EMIT ledConfigPushFinished(ok, message);
}

} // namespace quorvex

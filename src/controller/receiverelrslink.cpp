/*
 * Runs the exchange with the receiver as a small state machine: pings take it from Idle to
 * Searching, a fitting device info to Reading, an emptied queue to Ready, and reset() back to
 * Idle. Requests go out one at a time, since an answer names just its parameter. Answers are
 * gathered chunk by chunk, decoded into the cached values and texts and announced, and then
 * pumpQueue sends the next request. A direct write skips the queue but takes the same in-flight
 * slot. Directly connected slots run inside each emit and may call back in, so the flags are
 * settled first.
 */
#include "controller/receiverelrslink.h"

#include "controller/quorvexcontroller.h"
#include "link/crsfprotocol.h"
#include "link/devicecontract.h"

#include <QDebug>
#include <QTimer>

#include <algorithm>

namespace quorvex {

namespace {

namespace address = devicecontract::address;
namespace rx = devicecontract::receiver;

// onPingTimer indexes receiverPingIntervalsMs up to this number less one, so that table needs at
// least as many entries.
constexpr int kMaxPings = 5;
// Counted from the byte behind the name's NUL: the serial is at 0 to 3, the three version numbers
// shown are at 9 to 11 and the parameter count is at 12.
constexpr int kDeviceInfoTail = 13; // serial, hardware id, firmware, parameter count
constexpr uint8_t kEntryTextSelection = 9;
constexpr uint8_t kEntryInfo = 12;
constexpr uint8_t kEntryCommand = 13;
constexpr uint8_t kEntryTypeMask = 0x7F; // the top bit only hides the entry

QTimer* makeTimer(QObject* parent, int intervalMs, bool singleShot)
{
    // An interval of 0 is left unset, for the timers that get their time with each start().
    auto* timer = new QTimer(parent);
    if (intervalMs > 0)
        timer->setInterval(intervalMs);
    timer->setSingleShot(singleShot);
    return timer;
}

// A NUL-terminated Latin-1 string at `pos`; false when the NUL is missing.
bool takeString(const QByteArray& data, qsizetype& pos, QString* out)
{
    // On success `pos` ends behind the NUL, ready for the next field; on failure it stays put.
    // With "AB", NUL, "C" and pos 0, the string is "AB" and pos becomes 3. A null `out` skips the
    // string.
    const qsizetype end = data.indexOf('\0', pos);
    if (end < 0)
        return false;
    if (out)
        *out = QString::fromLatin1(data.constData() + pos, end - pos);
    pos = end + 1;
    return true;
}

} // namespace

// searchRetryMs is read from `timing`, which works because `timing` is declared first in the class
// and so is initialised first.
ReceiverElrsLink::ReceiverElrsLink(QuorvexController* controller, QObject* parent)
    : QObject(parent),
      timing(ControllerTiming::current()),
      controller(controller),
      searchRetryMs(timing.receiverSearchRetryMs)
{
    pingTimer = makeTimer(this, 0, true);
    searchAgainTimer = makeTimer(this, 0, true);
    requestTimer = makeTimer(this, timing.receiverRequestTimeoutMs, true);
    aliveTimer = makeTimer(this, timing.receiverAliveCheckMs, false);
    connect(pingTimer, &QTimer::timeout, this, &ReceiverElrsLink::onPingTimer);
    connect(searchAgainTimer, &QTimer::timeout, this, &ReceiverElrsLink::onSearchAgain);
    connect(requestTimer, &QTimer::timeout, this, &ReceiverElrsLink::onRequestTimeout);
    connect(aliveTimer, &QTimer::timeout, this, &ReceiverElrsLink::onAliveCheck);

    // Without a controller the object can exist but does nothing: no frames arrive, and
    // mayTransmit() keeps searches and direct writes from starting.
    if (controller) {
        connect(controller, &QuorvexController::crsfFrameReceived, this, &ReceiverElrsLink::onFrame);
        connect(controller, &QuorvexController::runningChanged, this, &ReceiverElrsLink::onRunningChanged);
        connect(
            controller, &QuorvexController::linkStatisticsUpdated, this, &ReceiverElrsLink::onLinkStatistics);
        connect(controller, &QuorvexController::carLinkChanged, this, &ReceiverElrsLink::onCarLinkChanged);
    }
}

bool ReceiverElrsLink::mayTransmit() const
{
    return controller && controller->isRunning() && !controller->isConfigMode();
}

void ReceiverElrsLink::setState(State state)
{
    // A slot of stateChanged may move the state on before this returns, so a caller that goes on
    // afterwards has to look at m_state again.
    if (m_state == state)
        return;
    m_state = state;
    Q_EMIT stateChanged();
}

// Search -------------------------------------------------------------------------

void ReceiverElrsLink::search()
{
    // A call during a running search starts its ping count over; a receiver that is already found
    // is left alone.
    if (!mayTransmit() || (m_state != State::Idle && m_state != State::Searching))
        return;
    gaveUp = false;
    pingCount = 0;
    lastActivity.restart();
    if (m_state != State::Searching) {
        setState(State::Searching);
        if (m_state != State::Searching)
            return; // a slot moved on meanwhile
    }
    sendPing();
    pingCount = 1;
    pingTimer->start(timing.receiverPingIntervalsMs[0]);
}

void ReceiverElrsLink::onPingTimer()
{
    if (m_state != State::Searching)
        return;
    // After ping n the wait is interval n-1. The first time-out finds pingCount at 1, sends the
    // second ping and waits interval 1; the fifth finds it at 5 and ends the search.
    if (pingCount < kMaxPings) {
        sendPing();
        ++pingCount;
        pingTimer->start(timing.receiverPingIntervalsMs[pingCount - 1]);
        return;
    }
    qInfo().noquote() << "[RX-ELRS] no ZEL receiver answered (firmware older than 4.3.0?) - retry in"
                      << QStringLiteral("%1s").arg(searchRetryMs / 1000);
    // The retry is started after reset(), which stops searchAgainTimer. With a retry time of 0
    // nothing is scheduled, and as gaveUp is set, signs of the car start no search either.
    reset(true);
    if (searchRetryMs > 0)
        searchAgainTimer->start(searchRetryMs);
}

void ReceiverElrsLink::onSearchAgain()
{
    // The retry counts only if the link is still idle after a search that gave up; anything that
    // happened since then takes precedence.
    if (m_state != State::Idle || !gaveUp || !controller)
        return;
    if (!controller->isCarLinked()) {
        // The retry is due but the car is away: its next sign of life
        // searches, rather than nothing ever again.
        gaveUp = false;
        // The state stays Idle here, but searchGaveUp() has changed, so listeners are told.
        Q_EMIT stateChanged();
        return;
    }
    qInfo().noquote() << "[RX-ELRS] searching again";
    search();
}

void ReceiverElrsLink::noteCarActivity()
{
    // The restart comes first and in every state, as onAliveCheck measures the silence from it.
    lastActivity.restart();
    if (m_state == State::Idle && !gaveUp)
        search();
}

void ReceiverElrsLink::sendPing()
{
    // The ping is broadcast because the receiver is not known yet; reads and writes are addressed
    // to it.
    if (controller)
        controller->serialWrite(CrsfProtocol::buildPing(address::Broadcast, address::RadioTransmitter));
}

// Requests -----------------------------------------------------------------------

void ReceiverElrsLink::sendRequest(const Request& request)
{
    if (!controller)
        return;
    switch (request.kind) {
    case Ping:
        sendPing();
        break;
    case Read:
        controller->serialWrite(CrsfProtocol::buildParameterRead(
            request.param, request.arg, address::Receiver, address::Configurator));
        break;
    case Write:
        controller->serialWrite(CrsfProtocol::buildParameterWrite(
            request.param, QByteArray(1, char(request.arg)), address::Receiver, address::Configurator));
        break;
    }
}

void ReceiverElrsLink::read(uint8_t param)
{
    // A request for the same parameter that is already out makes the read needless, even if it is
    // a write: its answer is decoded into the cache too.
    if (!isReadingOrReady())
        return;
    if (inFlight && currentRequest.param == param)
        return;
    for (const Request& queued : std::as_const(requestQueue)) {
        if (queued.kind == Read && queued.param == param)
            return;
    }
    requestQueue.append(Request {Read, param, 0, 0});
    pumpQueue();
}

void ReceiverElrsLink::write(uint8_t param, uint8_t value)
{
    if (!isReadingOrReady())
        return;
    // A queued write of the same parameter is replaced, so only the latest value goes out. One
    // that is already in flight is not recalled; the new one follows it.
    requestQueue.removeIf([param](const Request& r) { return r.kind == Write && r.param == param; });
    qsizetype at = 0;
    // The new write goes behind the writes at the front and ahead of the reads. With writes of A
    // and B and a read of C queued, a new write of A gives B, A, C.
    while (at < requestQueue.size() && requestQueue.at(at).kind == Write)
        ++at;
    requestQueue.insert(at, Request {Write, param, value, 0});
    pumpQueue();
}

bool ReceiverElrsLink::writeDirect(uint8_t param, uint8_t value)
{
    // Returns false when nothing was sent, in which case no directWriteDone follows. The in-flight
    // slot must be free, since currentRequest and entryBuffer are shared with the queue.
    if (!mayTransmit() || m_state != State::Idle || inFlight)
        return false;
    currentRequest = Request {Write, param, value, 0};
    inFlight = true;
    directWrite = true;
    entryBuffer.clear();
    sendRequest(currentRequest);
    requestTimer->start();
    return true;
}

void ReceiverElrsLink::refreshAll()
{
    // With no receiver found there is nothing to read; the search reads everything itself once it
    // succeeds, as onDeviceInfo ends here again.
    if (!isReadingOrReady()) {
        search();
        return;
    }
    QList<uint8_t> params;
    if (olderReceiver) {
        params = {rx::ParamOsd};
    } else {
        params = {rx::ParamFirstRead, rx::ParamOsd, rx::ParamGpsOn, rx::ParamGpsRate, rx::ParamGpsTelem,
            rx::ParamImuTelem, rx::ParamMotionTelem, rx::ParamMotionRate, rx::ParamImuAxes,
            rx::ParamGpsStatus};
        // This parameter is asked for only if the receiver reported enough parameters to have it.
        // An unanswered read would end in a reset of the whole link.
        if (m_parameterCount >= rx::ParamMotionSensors)
            params.append(rx::ParamMotionSensors);
    }
    for (uint8_t param : std::as_const(params)) {
        // Only the queue is checked for duplicates, so a parameter whose request is in flight is
        // read once more.
        const bool queued = std::any_of(requestQueue.cbegin(), requestQueue.cend(),
            [param](const Request& r) { return r.kind == Read && r.param == param; });
        if (!queued)
            requestQueue.append(Request {Read, param, 0, 0});
    }
    pumpQueue();
}

void ReceiverElrsLink::pumpQueue()
{
    // Safe to call after any change to the queue: while a request is out it does nothing, and the
    // handling of the answer calls it again.
    if (inFlight)
        return;
    if (requestQueue.isEmpty()) {
        // Emitted whenever the pump finds nothing left to send, so it can come repeatedly without
        // a request in between.
        Q_EMIT idle();
        return;
    }
    currentRequest = requestQueue.takeFirst();
    inFlight = true;
    entryBuffer.clear();
    sendRequest(currentRequest);
    requestTimer->start();
}

// A search can find the receiver while a direct write is still out; the reads
// it queued wait for the write and go out now.
void ReceiverElrsLink::resumeAfterDirectWrite()
{
    if (isReadingOrReady() && !inFlight)
        pumpQueue();
}

void ReceiverElrsLink::onRequestTimeout()
{
    if (!inFlight)
        return;
    const uint8_t param = currentRequest.param;
    // attempts counts earlier time-outs. With receiverRequestSendings at 3, the time-outs find 0,
    // 1 and 2: the first two send again, the third gives up.
    if (currentRequest.attempts + 1 >= timing.receiverRequestSendings) {
        if (directWrite) {
            qInfo().noquote() << "[RX-ELRS] no answer to the direct write of param" << param;
            // The slot is freed before the signal, so a receiver of directWriteDone can start
            // another direct write at once.
            inFlight = false;
            directWrite = false;
            Q_EMIT directWriteDone(param, false, -1);
            resumeAfterDirectWrite();
        } else {
            qInfo().noquote() << "[RX-ELRS] no answer to param" << param << "- receiver lost";
            // One queued request without an answer counts as the loss of the receiver. As gaveUp
            // stays false, the next sign of the car searches again.
            reset(false);
        }
        return;
    }
    ++currentRequest.attempts;
    sendRequest(currentRequest);
    requestTimer->start();
}

// Frames from the receiver -------------------------------------------------------

void ReceiverElrsLink::onFrame(uint8_t frameType, const QByteArray& payload)
{
    if (frameType != CrsfFrameType::DEVICE_INFO && frameType != CrsfFrameType::PARAMETER_SETTINGS_ENTRY)
        return;
    // The payload begins with the destination and the origin address. Frames from other devices
    // are dropped here, and both bytes are cut off below.
    if (payload.size() < 2 || uint8_t(payload.at(1)) != address::Receiver)
        return;
    const QByteArray data = payload.mid(2);
    if (frameType == CrsfFrameType::DEVICE_INFO)
        onDeviceInfo(data);
    else
        onParameterEntry(data);
}

void ReceiverElrsLink::onDeviceInfo(const QByteArray& data)
{
    qsizetype pos = 0;
    QString name;
    // This length check is what allows byteAt to index freely. With the name "RX", pos is 3, so 16
    // bytes are needed and the count is byte 15.
    if (!takeString(data, pos, &name) || data.size() - pos < kDeviceInfoTail)
        return;
    const QByteArray serial = data.mid(pos, 4);
    const auto byteAt = [&data, pos](int offset) { return int(uint8_t(data.at(pos + offset))); };
    const int major = byteAt(9);
    const int minor = byteAt(10);
    const int patch = byteAt(11);
    const int count = byteAt(12);

    const bool v4 = serial == rx::SerialV4 && count >= rx::MinParametersV4;
    const bool older = serial == rx::SerialOlder && count >= rx::MinParametersOlder;
    if (!v4 && !older) {
        qInfo().noquote() << "[RX-ELRS] device 0xC8 is" << name << "- not a ZEL receiver";
        // A foreign device ends the search as given up and, unlike a search without answers,
        // schedules no retry.
        if (m_state == State::Searching)
            reset(true);
        return;
    }
    // Several pings can bring several answers; those after the first find the state moved on and
    // are ignored.
    if (m_state != State::Searching)
        return;
    pingTimer->stop();
    // What was learnt is stored before setState, so that slots of stateChanged can already read
    // it.
    m_firmware = QStringLiteral("%1.%2.%3").arg(major).arg(minor).arg(patch);
    m_parameterCount = count;
    olderReceiver = !v4;
    qInfo().noquote() << "[RX-ELRS] found" << name << "firmware" << m_firmware;
    lastActivity.restart();
    aliveTimer->start();
    setState(State::Reading);
    refreshAll();
}

void ReceiverElrsLink::onParameterEntry(const QByteArray& data)
{
    // Byte 0 is the parameter, byte 1 the number of chunks still to come. Answers to anything but
    // the current request are ignored.
    if (!inFlight || data.size() < 2 || uint8_t(data.at(0)) != currentRequest.param)
        return;
    if (currentRequest.kind != Read && currentRequest.kind != Write)
        return;
    const uint8_t param = currentRequest.param;
    const int chunksLeft = uint8_t(data.at(1));

    if (currentRequest.kind == Write || currentRequest.arg == 0)
        entryBuffer.clear();
    entryBuffer.append(data.constData() + 2, data.size() - 2);
    requestTimer->stop();

    // The request becomes a read of the next chunk, with its attempts back at 0. A write answered
    // with 2 chunks left leads to reads of chunk 1 and chunk 2, and then to decoding. inFlight and
    // directWrite stay set throughout.
    if (chunksLeft > 0) {
        const uint8_t next = currentRequest.kind == Write ? 1 : uint8_t(currentRequest.arg + 1);
        currentRequest = Request {Read, param, next, 0};
        sendRequest(currentRequest);
        requestTimer->start();
        return;
    }

    const QByteArray entry = entryBuffer;
    entryBuffer.clear();
    // Freed before decoding, so a read or write made in a slot of valueChanged can go out
    // immediately.
    inFlight = false;
    // Taken before decoding: a slot of valueChanged may reset the link.
    const bool wasDirect = directWrite;
    // With this cleared, a reset() from such a slot does not report the write as failed as well.
    directWrite = false;
    decodeEntry(param, entry);
    if (wasDirect) {
        // ok says that the receiver answered; the value is what the cache now holds, or -1 if the
        // entry could not be decoded and nothing was cached.
        Q_EMIT directWriteDone(param, true, value(param));
        resumeAfterDirectWrite();
        return;
    }
    if (m_state == State::Reading && requestQueue.isEmpty())
        setState(State::Ready);
    pumpQueue();
}

void ReceiverElrsLink::decodeEntry(uint8_t param, const QByteArray& entry)
{
    // Two leading bytes and the name's NUL are the least an entry has. A cut or malformed entry
    // leaves the cache as it was and emits nothing.
    if (entry.size() < 3)
        return;
    // For example, 0x89 is a hidden entry of type 9, a text selection.
    const uint8_t type = uint8_t(entry.at(1)) & kEntryTypeMask;
    qsizetype pos = 2;
    if (!takeString(entry, pos, nullptr)) // the parameter's name
        return;

    switch (type) {
    case kEntryTextSelection: {
        if (!takeString(entry, pos, nullptr) || entry.size() - pos < 4) // options, then 4 bytes
            return;
        const int v = uint8_t(entry.at(pos));
        // An unchanged value is no news. The default of -1 cannot equal a byte, so the first
        // answer, or the first after forget(), does count.
        if (paramValues.value(param, -1) == v)
            return;
        paramValues.insert(param, v);
        Q_EMIT valueChanged(param);
        break;
    }
    case kEntryInfo: {
        QString text;
        if (!takeString(entry, pos, &text))
            return;
        // Looked up with constFind, since text() cannot tell a cached empty text from none; a
        // first empty answer is still announced.
        const auto cached = paramTexts.constFind(param);
        if (cached != paramTexts.constEnd() && *cached == text)
            return;
        paramTexts.insert(param, text);
        Q_EMIT valueChanged(param);
        break;
    }
    case kEntryCommand: {
        if (entry.size() - pos < 2)
            return;
        const int commandState = uint8_t(entry.at(pos));
        pos += 2; // state, time-out
        QString status;
        if (!takeString(entry, pos, &status))
            return;
        // A command's state and status are announced even when they repeat, unlike the other two
        // kinds.
        paramValues.insert(param, commandState);
        paramTexts.insert(param, status);
        Q_EMIT valueChanged(param);
        break;
    }
    default:
        break;
    }
}

// Liveness and resets ------------------------------------------------------------

void ReceiverElrsLink::onAliveCheck()
{
    if (!isReadingOrReady() || !lastActivity.isValid())
        return;
    if (lastActivity.elapsed() > timing.receiverSilenceMs) {
        qInfo().noquote() << "[RX-ELRS] car silent - receiver lost";
        reset(false);
    }
}

void ReceiverElrsLink::onLinkStatistics(const LinkStatistics& stats)
{
    // A quality of 0 means that nothing is heard from the transmitter, so it does not count as a
    // sign of the car.
    if (stats.uplinkLinkQuality != 0)
        lastActivity.restart();
}

void ReceiverElrsLink::onRunningChanged()
{
    // Both the start and the stop of transmission forget the receiver and an earlier giving up, so
    // a new run may search afresh.
    reset(false);
}

void ReceiverElrsLink::onCarLinkChanged(bool linked)
{
    // An idle link is left alone: its pending retry and a direct write that is under way go on.
    if (!linked && m_state != State::Idle)
        reset(false);
}

void ReceiverElrsLink::reset(bool gaveUpSearch)
{
    // A pending direct write still gets its outcome. The flags are cleared before the signal, so a
    // slot that calls reset() again does not report it twice.
    if (directWrite && inFlight) {
        const uint8_t param = currentRequest.param;
        directWrite = false;
        inFlight = false;
        requestTimer->stop();
        Q_EMIT directWriteDone(param, false, -1);
    }
    pingTimer->stop();
    requestTimer->stop();
    aliveTimer->stop();
    searchAgainTimer->stop();
    requestQueue.clear();
    inFlight = false;
    directWrite = false;
    entryBuffer.clear();
    paramValues.clear();
    paramTexts.clear();
    m_firmware.clear();
    m_parameterCount = 0;
    olderReceiver = false;

    // Compared before the members change, so a reset that alters neither the state nor gaveUp is
    // silent. m_state is set without setState, as gaveUp must be right too when the signal goes
    // out.
    const bool unchanged = m_state == State::Idle && gaveUp == gaveUpSearch;
    m_state = State::Idle;
    gaveUp = gaveUpSearch;
    if (!unchanged)
        Q_EMIT stateChanged();
}

int ReceiverElrsLink::value(uint8_t param) const
{
    return paramValues.value(param, -1);
}

QString ReceiverElrsLink::text(uint8_t param) const
{
    return paramTexts.value(param);
}

void ReceiverElrsLink::forget(uint8_t param)
{
    // No signal is emitted; until the next answer value() gives -1 and text() an empty string.
    paramValues.remove(param);
    paramTexts.remove(param);
}

} // namespace quorvex

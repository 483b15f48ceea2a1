/*
 * Reads an ExpressLRS module's parameters through a text walk and writes single values back as
 * CRSF frames. startDiscovery sends the walk command; the replies enter at onTransmitterLine, are
 * decoded by onFieldLine and decodeParameter, and fill m_parameters with its two indexes, by
 * number and by name. Writes go out through the parent object's serialWrite, and need
 * configuration mode and a walk that has ended. When configuration stops or the transmitter
 * changes, a running walk is aborted and walkEnded is cleared, so writes are refused until another
 * walk has ended.
 */
#include "controller/elrsparametermanager.h"

#include "link/crsfprotocol.h"
#include "link/devicecontract.h"

#include <QDebug>
#include <QMetaEnum>
#include <QStringList>
#include <QTimer>

#include <algorithm>

namespace quorvex {

namespace {

namespace address = devicecontract::address;
namespace tx = devicecontract::transmitter;

// CRSF parameter types that carry more than a name.
constexpr uint8_t kTypeUint8 = 0;
constexpr uint8_t kTypeInt8 = 1;
constexpr uint8_t kTypeTextSelection = 9;
constexpr uint8_t kTypeString = 10;
constexpr uint8_t kTypeFolder = 11;
constexpr uint8_t kTypeInfo = 12;

constexpr uint8_t kFrameElrsStatus = 0x2E;
constexpr int kMaxFieldId = 255;
constexpr int kMaxByte = 255;

// A zero-terminated string from `pos`, or up to the end when no zero
// follows; `pos` ends after the terminator.
QString readString(const QByteArray& data, qsizetype& pos)
{
    qsizetype end = data.indexOf('\0', pos);
    if (end < 0)
        end = data.size();
    const QString text = QString::fromUtf8(data.constData() + pos, end - pos);
    // Without a terminator, end + 1 would lie past the data; the cap leaves pos at the size, so
    // later length tests see nothing left and a further read gives an empty string.
    pos = qMin(end + 1, data.size());
    return text;
}

bool isDecimal(const QString& text)
{
    if (text.isEmpty())
        return false;
    for (QChar c : text) {
        if (c < u'0' || c > u'9')
            return false;
    }
    return true;
}

// One byte written as hexadecimal digits only (no sign, no prefix).
std::optional<uint8_t> hexByte(QStringView part)
{
    int value = 0;
    for (QChar c : part) {
        const char16_t u = c.unicode();
        const int digit = (u >= u'0' && u <= u'9') ? u - u'0'
            : (u >= u'a' && u <= u'f')             ? u - u'a' + 10
            : (u >= u'A' && u <= u'F')             ? u - u'A' + 10
                                                   : -1;
        if (digit < 0)
            return std::nullopt;
        value = value * 16 + digit;
        // Tested after each digit, so a long run of digits cannot overflow the int. "100" goes 1,
        // 16, 256 and is refused, while "00ff" gives 255.
        if (value > kMaxByte)
            return std::nullopt;
    }
    return uint8_t(value);
}

// One bad part rejects the whole text, as leaving it out would shift the bytes after it. An empty
// text gives an empty array, which onFieldLine refuses as too short.
std::optional<QByteArray> parseHexBytes(const QString& data)
{
    QByteArray bytes;
    const QStringList parts = data.split(u' ', Qt::SkipEmptyParts);
    bytes.reserve(parts.size());
    for (const QString& part : parts) {
        const std::optional<uint8_t> byte = hexByte(part);
        if (!byte)
            return std::nullopt;
        bytes.append(char(*byte));
    }
    return bytes;
}

// "250mW", "250 mW" and "250 MW" name one option.
QString optionKey(const QString& text)
{
    QString key;
    key.reserve(text.size());
    for (QChar c : text) {
        if (!c.isSpace())
            key.append(c.toCaseFolded());
    }
    return key;
}

// The index of the option a selection lists as `label`, alone or with its
// unit ("250" with "mW"); -1 when it has none up to its maximum.
int optionLabelled(const ElrsParameterManager::Parameter& p, const QString& label)
{
    const QString wanted = optionKey(label);
    for (const ElrsParameterManager::Option& o : p.options) {
        // The options are stored in rising index order, so the first one past the maximum ends the
        // search.
        if (o.index > p.max)
            break;
        // Empty labels are skipped, because with the unit added an empty one would match a wanted
        // "mW".
        if (!o.label.isEmpty() && (optionKey(o.label) == wanted || optionKey(o.label + p.units) == wanted))
            return o.index;
    }
    return -1;
}

// "10, 25, 50 mW": the options a selection may be set to.
QString offeredOptions(const ElrsParameterManager::Parameter& p)
{
    QStringList labels;
    for (const ElrsParameterManager::Option& o : p.options) {
        if (o.index <= p.max && !o.label.isEmpty())
            labels.append(o.label);
    }
    QString text = labels.join(QStringLiteral(", "));
    if (!p.units.isEmpty())
        text += u' ' + p.units;
    return text;
}

QByteArray parameterWriteFrame(uint8_t fieldId, uint8_t value)
{
    return CrsfProtocol::buildParameterWrite(
        fieldId, QByteArray(1, char(value)), address::TransmitterModule, address::Configurator);
}

} // namespace

// Without a CRSF object no frames are watched, and startDiscovery and writeParamRaw refuse. The
// interval set here is only a starting value: each start of the walk timer passes its own.
ElrsParameterManager::ElrsParameterManager(CrsfProtocol* crsf, QObject* parent)
    : QObject(parent), timing(ControllerTiming::current()), crsf(crsf), walkTimer(new QTimer(this))
{
    if (crsf)
        connect(crsf, &CrsfProtocol::extendedFrameReceived, this, &ElrsParameterManager::onExtendedFrame);
    walkTimer->setSingleShot(true);
    walkTimer->setInterval(timing.elrsWalkTimeoutMs);
    connect(walkTimer, &QTimer::timeout, this, &ElrsParameterManager::onWalkTimeout);
    // The writer's port opening or closing may put another module behind it.
    if (parent && parent->metaObject()->indexOfSignal("serialConnectedChanged(bool)") >= 0)
        connect(parent, SIGNAL(serialConnectedChanged(bool)), this, SLOT(onTransmitterChanged()));
}

bool ElrsParameterManager::isDiscovering() const
{
    return m_state == State::WalkingFields;
}

// When several fields share the name, the one whose number was added last under it is returned.
// The pointer leads into m_parameters, so it must not be kept across a walk, which clears and
// refills that list.
const ElrsParameterManager::Parameter* ElrsParameterManager::parameter(const QString& name) const
{
    const QList<qsizetype> named = fieldsNamed(name);
    return named.isEmpty() ? nullptr : &m_parameters[named.last()];
}

const ElrsParameterManager::Parameter* ElrsParameterManager::field(uint8_t fieldId) const
{
    const auto it = fieldIndex.constFind(fieldId);
    if (it == fieldIndex.cend() || *it < 0 || *it >= m_parameters.size())
        return nullptr;
    return &m_parameters[*it];
}

QList<qsizetype> ElrsParameterManager::fieldsNamed(const QString& name) const
{
    QList<qsizetype> out;
    // The latest listing of each field; one listed again under another
    // name goes by that name only.
    for (const uint8_t id : nameIndex.value(name)) {
        const qsizetype at = fieldIndex.value(id, -1);
        if (at >= 0 && m_parameters[at].name == name)
            out.append(at);
    }
    return out;
}

// A parent that is not listed, or is not a folder, gets the same text as parent 0, so a message
// can be built even when the folder's own entry could not be read.
QString ElrsParameterManager::folderOf(const Parameter& p) const
{
    const Parameter* folder = p.parentFolder != 0 ? field(p.parentFolder) : nullptr;
    return folder && folder->type == kTypeFolder ? folder->name : tr("the top level");
}

void ElrsParameterManager::setState(State next)
{
    if (next == m_state)
        return;
    // Completion, timeout and abort all pass through here, so each marks the walk as ended. That
    // is why setConfigMode and onTransmitterChanged clear the flag after abortWalk: cleared before
    // it, the flag would be set again.
    if (m_state == State::WalkingFields)
        walkEnded = true;
    const QMetaEnum names = QMetaEnum::fromType<State>();
    qInfo().noquote() << "[ELRS] state"
                      << QStringLiteral("%1->%2").arg(QLatin1String(names.valueToKey(int(m_state))),
                             QLatin1String(names.valueToKey(int(next))));
    m_state = next;
}

// Calls the parent's serialWrite by name and directly, so the result is there on return. No value
// means there is no parent or no such method to call; otherwise the number is what serialWrite
// returned, and callers compare it with the frame's size to notice a write that was short or
// failed.
std::optional<qlonglong> ElrsParameterManager::writeToTransmitter(const QByteArray& bytes)
{
    QObject* writer = parent();
    if (!writer)
        return std::nullopt;
    qlonglong written = -1;
    if (!QMetaObject::invokeMethod(writer, "serialWrite", Qt::DirectConnection,
            Q_RETURN_ARG(qlonglong, written), Q_ARG(QByteArray, bytes)))
        return std::nullopt;
    return written;
}

void ElrsParameterManager::setConfigMode(bool on)
{
    if (on == configMode)
        return;
    configMode = on;
    if (on)
        return;
    if (isDiscovering()) {
        qInfo() << "[ELRS] config mode stopped — aborting in-flight discovery";
        abortWalk();
    }
    // The next session may be another module's: it is walked first.
    walkEnded = false;
}

void ElrsParameterManager::onTransmitterChanged()
{
    // A walk still running was the other module's.
    if (isDiscovering()) {
        qInfo() << "[ELRS] transmitter changed — aborting in-flight discovery";
        abortWalk();
    }
    walkEnded = false;
}

// The state changes before the signal, so a connected slot already sees Aborted. The callers
// decide whether there is something to abort.
void ElrsParameterManager::abortWalk()
{
    walkTimer->stop();
    setState(State::Aborted);
    Q_EMIT discoveryAborted();
}

// Not limited to a running walk: from Ready it also changes to Aborted and signals. In Idle or
// Aborted it only stops the timer.
void ElrsParameterManager::abortDiscovery()
{
    walkTimer->stop();
    if (m_state == State::Idle || m_state == State::Aborted)
        return;
    abortWalk();
}

// Returns the message to refuse with, or nothing when a selection may be written. Writing by name
// asks for a whole list, since a field not yet read could carry the same name; a field number is
// unambiguous, so walkCutShort() may also let it through.
std::optional<QString> ElrsParameterManager::selectionRefusal(bool wholeList) const
{
    if (!configMode)
        return tr("Start configuring to read/change ELRS RF settings.");
    // A list from before configuration last ended may be another module's.
    const bool listed = m_state == State::Ready || (!wholeList && walkCutShort());
    // Ready alone is not enough: when configuration stops or the transmitter changes, the state
    // stays Ready and only walkEnded is cleared.
    if (!listed || !walkEnded)
        return tr("ELRS parameters are not yet discovered.");
    return std::nullopt;
}

bool ElrsParameterManager::setParameterByIndex(const QString& name, int optionIndex)
{
    auto refuse = [this](const QString& message) {
        Q_EMIT error(message);
        return false;
    };
    if (const std::optional<QString> refusal = selectionRefusal(true))
        return refuse(*refusal);
    const QList<qsizetype> named = fieldsNamed(name);
    if (named.isEmpty())
        return refuse(tr("Unknown ELRS parameter: %1").arg(name));
    // Two folders may each hold a "Mode": writing one for the other changes
    // a setting nobody chose.
    if (named.size() > 1) {
        QStringList where;
        for (qsizetype at : named) {
            const Parameter& p = m_parameters[at];
            where.append(tr("%1 (field %2)").arg(folderOf(p)).arg(int(p.fieldId)));
        }
        return refuse(tr("More than one ELRS parameter is named '%1': in %2. Choose one by its field number.")
                          .arg(name, where.join(QStringLiteral(", "))));
    }
    return writeSelection(named.first(), optionIndex);
}

bool ElrsParameterManager::setFieldByIndex(uint8_t fieldId, int optionIndex)
{
    if (const std::optional<QString> refusal = selectionRefusal(false)) {
        Q_EMIT error(*refusal);
        return false;
    }
    const auto it = fieldIndex.constFind(fieldId);
    if (it == fieldIndex.cend()) {
        Q_EMIT error(tr("Unknown ELRS parameter: field %1").arg(int(fieldId)));
        return false;
    }
    // decodeParameter adds to fieldIndex and m_parameters together and clearForWalk empties both,
    // so a position found here is within the list.
    return writeSelection(*it, optionIndex);
}

// Checks everything first, then sends, and only after a complete write changes the cached value
// and signals. Each refusal emits error once and returns false.
bool ElrsParameterManager::writeSelection(qsizetype at, int optionIndex)
{
    auto refuse = [this](const QString& message) {
        Q_EMIT error(message);
        return false;
    };
    Parameter& p = m_parameters[at];
    // Copied, because a slot on parameterUpdated may start a new walk, which clears m_parameters
    // while fieldUpdated and the log line still need the name and number.
    const QString name = p.name;
    const int fieldId = p.fieldId;
    if (p.type != kTypeTextSelection)
        return refuse(tr("Parameter '%1' is not an enum (text selection).").arg(name));
    // The maximum and the labels are sent separately and may disagree, so the index has to fit
    // both: with labels "A;B;C" and a maximum of 1, index 2 is refused.
    if (optionIndex < 0 || optionIndex > p.max || optionIndex >= p.options.size())
        return refuse(tr("Option index %1 out of range for '%2'.").arg(optionIndex).arg(name));
    if (!parent())
        return refuse(tr("ELRS parameter manager: no serial writer."));

    const QByteArray frame = parameterWriteFrame(p.fieldId, uint8_t(optionIndex));
    const std::optional<qlonglong> written = writeToTransmitter(frame);
    if (!written)
        return refuse(tr("ELRS parameter manager: no serial writer."));
    // The cached value and the confirmation must not claim a change the
    // module never got.
    if (*written != frame.size())
        return refuse(tr("The ELRS parameter change could not be sent to the transmitter."));

    // This is the value sent, not one read back from the module; the next walk lists the module's
    // own.
    m_parameters[at].value = optionIndex;
    const QString label = m_parameters[at].options.at(optionIndex).label;
    Q_EMIT parameterUpdated(name);
    Q_EMIT fieldUpdated(fieldId);
    qInfo().noquote() << "[ELRS] setParameterByIndex" << name << QStringLiteral("(field %1)").arg(fieldId)
                      << "->" << optionIndex << QStringLiteral("(%1)").arg(label);
    return true;
}

// Writes by field number, even to a field that was never listed. Unlike writeSelection it leaves
// the cached value alone and emits no update signal.
bool ElrsParameterManager::writeParamRaw(uint8_t fieldId, int value)
{
    auto refuse = [this](const QString& message) {
        Q_EMIT error(message);
        return false;
    };
    if (!configMode)
        return refuse(tr("Start configuring to read/change ELRS RF settings."));
    if (!crsf)
        return refuse(tr("ELRS parameter manager: no CRSF protocol bound."));
    if (!parent())
        return refuse(tr("ELRS parameter manager: no serial writer."));
    if (value < 0 || value > kMaxByte)
        return refuse(tr("ELRS option index %1 out of byte range.").arg(value));
    // A value is checked against the field as the module listed it; while a
    // walk runs, and before one has ended for this module and session, a
    // field may be one the module is still to name, and its range unknown.
    // After a walk that listed nothing (a send-only transmitter) the manual
    // presets write unchecked.
    if (isDiscovering())
        return refuse(tr("ELRS parameters are being read; try again when they are listed."));
    if (!walkEnded)
        return refuse(tr("ELRS parameters are not yet discovered."));
    // An entry kept from an earlier walk counts too, so its limits still apply after a walk that
    // timed out before reaching the field. Only selections are held to a listed range; other types
    // need only fit in a byte.
    if (const Parameter* p = listedField(fieldId)) {
        if (p->type == kTypeTextSelection && (value > p->max || value >= p->options.size()))
            return refuse(tr("Option index %1 out of range for '%2'.").arg(value).arg(p->name));
    }

    const QByteArray frame = parameterWriteFrame(fieldId, uint8_t(value));
    // The frame and numbers are captured by value, as the repeats run after this method has
    // returned.
    auto fire = [this, fieldId, value, frame] {
        qInfo().noquote() << QStringLiteral("[ELRS] writeParamRaw fire field=%1 value=%2 bytes=%3")
                                 .arg(int(fieldId))
                                 .arg(value)
                                 .arg(frame.size());
        return writeToTransmitter(frame);
    };
    // Only this first write decides the result; what the repeats return is ignored.
    const std::optional<qlonglong> written = fire();
    if (!written)
        return refuse(tr("ELRS parameter manager: no serial writer."));
    if (*written != frame.size())
        return refuse(tr("The ELRS parameter change could not be sent to the transmitter."));

    // The module may miss a single write, so the same frame goes out twice
    // more; a repeat is dropped with the manager or its writer.
    for (int repeat = 1; repeat <= 2; ++repeat) {
        QTimer::singleShot(timing.elrsRawWriteRepeatMs * repeat, this, [this, fire] {
            if (parent())
                fire();
        });
    }
    // True means that the first frame was handed over whole, not that the module has taken the
    // value.
    return true;
}

// Writes a preset by its label where the module has listed the field, and by presetIndex where it
// has not. Both ways end in writeParamRaw, which makes the checks for mode, walk and range.
bool ElrsParameterManager::writePresetChoice(
    uint8_t fieldId, const QString& name, const QString& label, int presetIndex)
{
    // The presets' numbers and positions are those of one module; another
    // may number, name or order them otherwise.
    const Parameter* p = listedField(fieldId);
    if (!p)
        return writeParamRaw(fieldId, presetIndex);
    if (p->type != kTypeTextSelection || optionKey(p->name) != optionKey(name)) {
        Q_EMIT error(tr("The module lists field %1 as '%2', not as the selection '%3'; '%4' was not written.")
                         .arg(int(fieldId))
                         .arg(p->name, name, label));
        return false;
    }
    // The module's own position replaces the preset's: if the preset has "100" at 3 but the module
    // lists "10;25;100;250", 2 is written.
    const int at = optionLabelled(*p, label);
    if (at < 0) {
        Q_EMIT error(tr("The module's '%1' has no option '%2'; it offers %3.")
                         .arg(p->name, label, offeredOptions(*p)));
        return false;
    }
    return writeParamRaw(fieldId, at);
}

// The running or latest walk's entry goes before one kept from earlier walks. The pointer leads
// into the manager's own containers, so it is for immediate use only.
const ElrsParameterManager::Parameter* ElrsParameterManager::listedField(uint8_t fieldId) const
{
    if (const Parameter* p = field(fieldId))
        return p;
    const auto it = earlierFields.constFind(fieldId);
    return it == earlierFields.cend() ? nullptr : &*it;
}

// Keeps the old listing in earlierFields before emptying it; of two entries with one number the
// later replaces the earlier. A second call in the same walk, from beginWalk after startDiscovery,
// finds an empty list and leaves the kept entries as they are.
void ElrsParameterManager::clearForWalk()
{
    for (const Parameter& p : std::as_const(m_parameters))
        earlierFields.insert(p.fieldId, p);
    m_parameters.clear();
    nameIndex.clear();
    fieldIndex.clear();
    walkFieldCount = 0;
}

void ElrsParameterManager::startDiscovery()
{
    if (!configMode) {
        qWarning() << "[ELRS] startDiscovery refused: config mode is not active";
        Q_EMIT error(tr("Start configuring to read/change ELRS RF settings."));
        return;
    }
    if (!crsf) {
        Q_EMIT error(tr("ELRS parameter manager: no CRSF protocol bound."));
        return;
    }
    if (isDiscovering())
        return;

    qInfo() << "[ELRS] startDiscovery: sending WALKRF";
    clearForWalk();
    m_walkAnswered = false;
    m_walkUnanswered = false;
    // Set before the command is sent, because field lines are ignored unless a walk is running.
    setState(State::WalkingFields);
    Q_EMIT discoveryStarted();
    Q_EMIT discoveryProgress(0, kProgressTotal);
    // A missing writer is only logged: the timer started below then ends the walk and reports that
    // nothing answered.
    if (!writeToTransmitter(QByteArray(tx::Walk)))
        qWarning() << "[ELRS] startDiscovery: no parent writer; cannot send WALKRF";
    // The short limit, 10 s by default, holds until the module first answers. The start line and
    // each field line with a valid number restart the timer with the long one, 90 s, so a slow
    // walk goes on as long as fields keep coming.
    walkTimer->start(timing.elrsWalkFirstReplyMs);
}

// Follows the module's start line whether or not startDiscovery asked for it. When it did, the
// list is cleared again and discoveryStarted goes out a second time, so slots must accept the
// repeat.
void ElrsParameterManager::beginWalk()
{
    qInfo() << "[ELRS] WALK: starting";
    clearForWalk();
    m_walkAnswered = true;
    m_walkUnanswered = false;
    setState(State::WalkingFields);
    walkTimer->start(timing.elrsWalkTimeoutMs);
    Q_EMIT discoveryStarted();
    Q_EMIT discoveryProgress(0, kProgressTotal);
}

// Markers are looked for anywhere in the line, so text in front of them does no harm; a field line
// is passed on from its marker. The start line is accepted in any state, while done and field
// lines count only during a walk.
void ElrsParameterManager::onTransmitterLine(QString line)
{
    const QString t = line.trimmed();
    if (t.contains(QLatin1String(tx::WalkStarting))) {
        beginWalk();
        return;
    }
    if (t.contains(QLatin1String(tx::WalkDone))) {
        if (!isDiscovering())
            return;
        walkTimer->stop();
        // The module has named every field it has.
        earlierFields.clear();
        if (!m_parameters.isEmpty()) {
            QStringList names;
            for (const Parameter& p : std::as_const(m_parameters))
                names.append(p.name);
            // The state changes before discoveryComplete, so a slot on that signal can write a
            // selection at once.
            setState(State::Ready);
            qInfo().noquote() << "[ELRS] WALK: done — params=" + names.join(QStringLiteral(", "));
            Q_EMIT discoveryComplete();
        } else {
            qWarning()
                << "[ELRS] WALK: done with zero params decoded — send-only board, falling back to Manual";
            // Idle instead of Ready keeps writing by name refused, but leaving the walking state
            // still marks the walk as ended, which lets writeParamRaw serve a send-only board.
            setState(State::Idle);
            Q_EMIT error(
                tr("No ELRS parameters could be read — this transmitter may be send-only (no half-duplex)."));
        }
        return;
    }
    const qsizetype field = t.indexOf(QLatin1String(tx::WalkField));
    if (field >= 0 && isDiscovering())
        onFieldLine(t.mid(field));
}

// Takes a line made of the marker, a decimal field number, a colon and the entry's bytes in
// hexadecimal, and stores the decoded entry. A line that cannot be read is logged and skipped, and
// the walk goes on.
void ElrsParameterManager::onFieldLine(const QString& rest)
{
    const qsizetype colon = rest.indexOf(u':');
    if (colon < 0) {
        qWarning().noquote() << "[ELRS] malformed FIELD line (no colon):" << rest;
        return;
    }
    const qsizetype markerLength = qsizetype(qstrlen(tx::WalkField));
    const QString idText = rest.mid(markerLength, colon - markerLength).trimmed();
    // A number the module cannot have would alias another field and send
    // later writes to the wrong parameter.
    bool isNumber = false;
    const uint id = idText.toUInt(&isNumber);
    // isDecimal turns away a leading plus sign, which toUInt accepts; the limit stops 256 from
    // becoming field 0 in the cast to one byte.
    if (!isDecimal(idText) || !isNumber || id > kMaxFieldId) {
        qWarning().noquote() << "[ELRS] malformed FIELD id:" << idText;
        return;
    }

    const QString data = rest.mid(colon + 1).trimmed();
    m_walkAnswered = true;
    walkTimer->start(timing.elrsWalkTimeoutMs);
    // Counts lines, not stored parameters: a failed or unreadable field moves the progress on too,
    // and a field listed twice counts twice.
    ++walkFieldCount;

    if (data.compare(QLatin1String(tx::WalkReadFailed), Qt::CaseInsensitive) == 0) {
        qWarning() << "[ELRS] WALK field" << id << "read failed; skipping";
        Q_EMIT discoveryProgress(walkFieldCount, kProgressTotal);
        return;
    }

    std::optional<QByteArray> bytes = parseHexBytes(data);
    // The parent and the type take the first two bytes, so anything shorter would be read past its
    // end below.
    if (!bytes || bytes->size() < 2) {
        qWarning().noquote() << "[ELRS] WALK field" << id << "unparseable hex:" << data;
        Q_EMIT discoveryProgress(walkFieldCount, kProgressTotal);
        return;
    }

    // A re-read entry can carry its header (parent, type, name) more than
    // once; the last copy starts the real entry.
    const qsizetype nameEnd = bytes->indexOf('\0', 2);
    // A zero at position 2 means an empty name and -1 means no terminator; neither gives a header
    // that could be searched for.
    if (nameEnd > 2) {
        const QByteArray header = bytes->left(nameEnd + 1);
        // With 00 09 41 00 00 09 41 00 31 00 the header is the first four bytes and its last copy
        // starts at 4, so the first four are removed and 00 09 41 00 31 00 is decoded.
        const qsizetype last = bytes->lastIndexOf(header);
        if (last > 0)
            bytes->remove(0, last);
    }

    decodeParameter(uint8_t(id), uint8_t(bytes->at(0)), uint8_t(bytes->at(1)), bytes->mid(2));
    Q_EMIT discoveryProgress(walkFieldCount, kProgressTotal);
}

// Ends a walk that has gone quiet. The fields read so far stay in the list, and m_walkAnswered
// separates a module that never replied from one that stopped partway.
void ElrsParameterManager::onWalkTimeout()
{
    if (!isDiscovering())
        return;
    qWarning() << "[ELRS] WALK timed out after" << walkTimer->interval() << "ms;" << walkFieldCount
               << "fields seen";
    setState(State::Idle);
    if (!m_walkAnswered) {
        m_walkUnanswered = true;
        Q_EMIT error(
            tr("The transmitter did not answer the request for its RF settings. Check that the chosen "
               "port is the ZEL Transmitter, then Retry, or use the manual settings."));
        return;
    }
    Q_EMIT error(tr("ELRS walk timed out"));
}

// Only logs: no frame received here changes the parameters or the state.
void ElrsParameterManager::onExtendedFrame(uint8_t type, uint8_t dest, uint8_t origin, QByteArray payload)
{
    Q_UNUSED(dest)
    if (origin != address::TransmitterModule)
        return;
    if (type == kFrameElrsStatus) {
        qInfo() << "[ELRS] ELRS_STATUS" << payload.size() << "bytes";
        return;
    }
    // Parameters come from the text walk only; entries sent as frames are
    // left over from elsewhere.
    if (type == CrsfFrameType::PARAMETER_SETTINGS_ENTRY && isDiscovering()) {
        if (payload.size() < 2)
            qWarning() << "[ELRS] PARAMETER_SETTINGS_ENTRY too short";
        else
            qInfo() << "[ELRS] stale param entry; expected field" << 0 << "got field"
                    << int(uint8_t(payload.at(0)));
    }
}

// Reads one entry from front to back, with data starting at the name and pos moving past each
// part, so the order of the reads is the order of the bytes. Parts missing at the end keep the
// defaults of Parameter, and an unknown type is stored with little more than its name.
void ElrsParameterManager::decodeParameter(
    uint8_t fieldId, uint8_t parentFolder, uint8_t type, const QByteArray& data)
{
    Parameter p;
    p.fieldId = fieldId;
    p.parentFolder = parentFolder;
    p.type = type;
    qsizetype pos = 0;
    p.name = readString(data, pos);
    auto left = [&] { return data.size() - pos; };
    // Has no bounds test of its own, so left() must be checked before each call.
    auto unsignedByte = [&] { return int(uint8_t(data.at(pos++))); };

    switch (type) {
    case kTypeUint8:
    case kTypeInt8:
        if (left() >= 4) {
            // The sign matters: the byte F6 is -10 for an Int8 field and 246 for a Uint8 one.
            auto read = [&] { return type == kTypeInt8 ? int(int8_t(data.at(pos++))) : unsignedByte(); };
            p.value = read();
            p.min = read();
            p.max = read();
            p.defaultValue = read();
        }
        if (left() > 0)
            p.units = readString(data, pos);
        break;
    case kTypeTextSelection: {
        // "10;25;50" followed by the bytes 1, 0, 2, 0 gives three options, the current one "25", a
        // minimum of 0, a maximum of 2 and a default of 0. Empty labels keep their place, so that
        // an option's index stays the number the module uses.
        const QStringList labels = readString(data, pos).split(u';');
        for (int i = 0; i < labels.size(); ++i)
            p.options.append({i, labels.at(i)});
        bool hasMax = false;
        if (left() > 0)
            p.value = unsignedByte();
        if (left() > 0)
            p.min = unsignedByte();
        if (left() > 0) {
            p.max = unsignedByte();
            hasMax = true;
        }
        if (left() > 0)
            p.defaultValue = unsignedByte();
        // An entry that ends before its maximum is limited by its labels instead: three labels
        // give 2.
        if (!hasMax && !p.options.isEmpty())
            p.max = int(p.options.size()) - 1;
        if (left() > 0)
            p.units = readString(data, pos);
        break;
    }
    case kTypeString:
    case kTypeInfo:
        p.text = readString(data, pos);
        p.readOnly = true;
        break;
    case kTypeFolder:
        p.readOnly = true;
        break;
    default:
        break;
    }

    // A field listed twice goes under its name once; otherwise fieldsNamed would return it twice
    // and setParameterByIndex would refuse the name as ambiguous.
    if (!p.name.isEmpty() && !nameIndex.value(p.name).contains(p.fieldId))
        nameIndex[p.name].append(p.fieldId);
    // The size before the append is the new entry's position, so this has to come first. For a
    // field listed again the index moves to the newer entry, while the older one stays in
    // m_parameters.
    fieldIndex.insert(p.fieldId, m_parameters.size());
    m_parameters.append(p);

    QStringList labels;
    for (const Option& o : std::as_const(p.options))
        labels.append(o.label);
    qInfo().noquote() << QStringLiteral("[ELRS] param %1 name=%2 type=%3 current=%4 options=[%5]")
                             .arg(int(fieldId))
                             .arg(p.name)
                             .arg(int(type))
                             .arg(p.value)
                             .arg(labels.join(QStringLiteral(", ")));
}

} // namespace quorvex

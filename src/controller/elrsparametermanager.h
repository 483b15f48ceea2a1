#pragma once

#include "controller/controllertiming.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <optional>

class QTimer;

namespace quorvex {

class CrsfProtocol;

// The transmitter module's ExpressLRS parameters: the list the transmitter
// reports in its text walk, changes of a selection by option index, and raw
// writes for the manual presets. Requests are taken only while the
// transmitter is in configuration mode. Everything it sends goes through its
// parent's invokable serialWrite(QByteArray).
class ElrsParameterManager : public QObject {
    Q_OBJECT

public:
    // 1 is not used.
    enum class State { Idle = 0, WalkingFields = 2, Ready = 3, Aborted = 4 };
    Q_ENUM(State)

    struct Option {
        int index = 0; // position in the option text, from 0
        QString label;
    };

    struct Parameter {
        uint8_t fieldId = 0;
        QString name;
        uint8_t parentFolder = 0;
        uint8_t type = 0; // CRSF parameter type as received, hidden bit included
        int value = 0; // for a text selection the option index
        int min = 0;
        int max = 0;
        int defaultValue = 0;
        QList<Option> options;
        QString units;
        QString text; // what a text or info entry says (a version, a name)
        bool readOnly = false;
    };

    static constexpr int kProgressTotal = 8;

    ElrsParameterManager(CrsfProtocol* crsf, QObject* parent = nullptr);

    State state() const { return m_state; }
    bool isDiscovering() const;
    bool isConfigMode() const { return configMode; }
    // A write by name would be taken: configuration mode is on and a walk
    // of this session has listed the parameters.
    bool isReady() const { return configMode && m_state == State::Ready && walkEnded; }
    // The last walk ended because the transmitter never answered it.
    bool walkUnanswered() const { return m_walkUnanswered; }
    // The last walk timed out after listing fields: parameters() holds what
    // it listed, and those fields are written by their number.
    bool walkCutShort() const { return m_state == State::Idle && !m_parameters.isEmpty(); }
    const QList<Parameter>& parameters() const { return m_parameters; }
    // The field listed last under this name, null for a name not listed.
    // Fields in two folders may share a name: what must be one field is
    // looked up by its number.
    const Parameter* parameter(const QString& name) const;
    // The listed field with this number; null when it is not listed.
    const Parameter* field(uint8_t fieldId) const;

    void setConfigMode(bool on);
    void startDiscovery();
    void abortDiscovery();
    // Refuses a name that fields in more than one folder share, naming
    // the folders.
    bool setParameterByIndex(const QString& name, int optionIndex);
    // The same for the field with this number, whatever its name; taken
    // from a walk that timed out too.
    bool setFieldByIndex(uint8_t fieldId, int optionIndex);
    // True when the write went out. Refused while a walk runs and before
    // one has ended since configuration mode last ended or the transmitter
    // changed; a field the module listed keeps its range while the list is
    // read again.
    bool writeParamRaw(uint8_t fieldId, int value);
    // A choice of the manual presets: the option `label` of the selection
    // `name`, which the presets place at `fieldId` and `presetIndex`. Where
    // the module listed that field, the option it lists under that label is
    // written (case, blanks and its unit aside), or the write is refused
    // naming what it lists; a field it never listed gets `presetIndex`.
    // Written as writeParamRaw.
    bool writePresetChoice(uint8_t fieldId, const QString& name, const QString& label, int presetIndex);

public Q_SLOTS:
    void onTransmitterLine(QString line);

Q_SIGNALS:
    void discoveryStarted();
    void discoveryProgress(int done, int total);
    void discoveryComplete();
    void discoveryAborted();
    void parameterUpdated(QString name);
    // With parameterUpdated: the field that was written, which the name
    // alone may not tell.
    void fieldUpdated(int fieldId);
    void error(QString message);

private Q_SLOTS:
    void onExtendedFrame(uint8_t type, uint8_t dest, uint8_t origin, QByteArray payload);
    void onWalkTimeout();
    // The parent's transmitter port opened or closed.
    void onTransmitterChanged();

private:
    void decodeParameter(uint8_t fieldId, uint8_t parentFolder, uint8_t type, const QByteArray& data);
    // Writes option `optionIndex` of the listed parameter at list position
    // `at`, after the checks a selection needs.
    bool writeSelection(qsizetype at, int optionIndex);
    // Why no selection may be written now; nothing when one may. A list cut
    // short may lack a second field of a name: by name needs the whole list.
    std::optional<QString> selectionRefusal(bool wholeList) const;
    // The distinct fields listed under `name`, by list position.
    QList<qsizetype> fieldsNamed(const QString& name) const;
    QString folderOf(const Parameter& p) const;
    void onFieldLine(const QString& rest);
    void beginWalk();
    void abortWalk();
    void clearForWalk();
    // The field as the module listed it last: in this list, or in the one
    // a walk is replacing; null for a field it never listed.
    const Parameter* listedField(uint8_t fieldId) const;
    void setState(State next);
    // What the parent's serialWrite returned; nothing when there is no parent
    // that offers it.
    std::optional<qlonglong> writeToTransmitter(const QByteArray& bytes);

    const ControllerTiming timing;
    QPointer<CrsfProtocol> crsf;
    State m_state = State::Idle;
    bool configMode = false;
    QList<Parameter> m_parameters;
    // The fields listed under a name, as they came; each is read at its
    // latest listing (fieldIndex).
    QHash<QString, QList<uint8_t>> nameIndex;
    QHash<uint8_t, qsizetype> fieldIndex; // the field's latest listing
    // Fields of the lists read before, until a walk completes.
    QHash<uint8_t, Parameter> earlierFields;
    int walkFieldCount = 0;
    bool m_walkAnswered = false;
    bool m_walkUnanswered = false;
    // A walk has ended, in whatever way, since configuration mode last ended
    // or the transmitter changed.
    bool walkEnded = false;
    QTimer* walkTimer = nullptr;
};

} // namespace quorvex

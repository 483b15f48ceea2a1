#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QSet>
#include <QStringList>
#include <QTimer>

#include <cstdint>
#include <functional>

namespace velt::test {

class TransmitterSimulator;

// The car's receiver as the program meets it over the radio, behind a
// TransmitterSimulator: answers a device ping with its device information,
// a parameter read with the entry's chunks, a parameter write by storing the
// value and answering with the new entry. While powered on it also sends
// link statistics, so the program counts the car as linked.
//
// By default a V4 receiver with firmware 4.3.0 and 17 parameters whose
// values are those of a receiver fresh from the factory.
class VirtualElrsReceiver : public QObject {
    Q_OBJECT

public:
    // One parameter entry. Text selections carry `value`, info entries `text`,
    // commands both (state and status).
    struct Parameter {
        enum Type : uint8_t { TextSelection = 9, Info = 12, Command = 13 };
        Type type = TextSelection;
        QByteArray name;
        QByteArray options; // text selection: ";"-separated
        int value = 0;
        int maximum = 1;
        QByteArray text;
    };

    explicit VirtualElrsReceiver(TransmitterSimulator& transmitter, QObject* parent = nullptr);

    // Link statistics every `intervalMs` while on; off: silence.
    void powerOn(int intervalMs = 40);
    void powerOff();

    // Identity.
    void setSerial(const QByteArray& fourChars) { m_serial = fourChars; }
    void setName(const QByteArray& name) { m_name = name; }
    void setFirmware(int major, int minor, int patch);
    void setParameterCount(int count) { m_parameterCount = count; }

    // Parameters.
    Parameter& parameter(uint8_t number) { return m_parameters[number]; }
    int value(uint8_t number) const { return m_parameters.value(number).value; }
    QByteArray text(uint8_t number) const { return m_parameters.value(number).text; }
    // Largest piece of an entry per frame; long entries come in chunks.
    void setChunkSize(int bytes) { m_chunkSize = bytes; }

    // Misbehaviour.
    void setAnswering(bool on) { m_answering = on; } // off: frames are taken, nothing answered
    void setAnswersPings(bool on) { m_answersPings = on; }
    // A parameter whose writes are answered but not taken, `times` times
    // (-1: always).
    void refuseWrites(uint8_t number, int times = -1) { m_refusals[number] = times; }
    // Writes of this parameter go unanswered (reads are answered).
    void dropWrites(uint8_t number) { m_dropped.insert(number); }
    // Called for every write before it is taken and answered; may change the
    // parameter (a command's next state, for example).
    void setWriteHandler(std::function<void(uint8_t number, uint8_t value, Parameter& p)> handler)
    {
        m_writeHandler = std::move(handler);
    }

    // What the program asked, in order: "ping", "read <param>.<chunk>",
    // "write <param>=<value>".
    const QStringList& requests() const { return m_requests; }
    int pings() const { return m_pings; }
    const QList<QPair<int, int>>& reads() const { return m_reads; } // parameter, chunk
    const QList<QPair<int, int>>& writes() const { return m_writes; } // parameter, value
    void clearRecords();

    // The whole entry as the receiver encodes it.
    QByteArray entry(uint8_t number) const;

private:
    void onFrame(uint8_t type, const QByteArray& payload);
    void sendEntryChunk(uint8_t number, int chunk);
    void sendDeviceInfo();

    TransmitterSimulator& m_transmitter;
    QTimer m_linkTimer;
    QByteArray m_serial = "ZEL4";
    QByteArray m_name = "ZEL RX";
    int m_firmware[3] = {4, 3, 0};
    int m_parameterCount = 17;
    QMap<uint8_t, Parameter> m_parameters;
    int m_chunkSize = 56;
    bool m_answering = true;
    bool m_answersPings = true;
    QMap<uint8_t, int> m_refusals;
    QSet<uint8_t> m_dropped;
    std::function<void(uint8_t, uint8_t, Parameter&)> m_writeHandler;
    int m_pings = 0;
    QList<QPair<int, int>> m_reads;
    QList<QPair<int, int>> m_writes;
    QStringList m_requests;
};

} // namespace velt::test

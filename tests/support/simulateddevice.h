#pragma once

#include "support/ptypair.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QTimer>

#include <functional>

namespace velt::test {

// One text line the program sent, without its line end. An empty text is a
// bare line feed (the transmitter's keep-alive).
struct Command {
    qint64 atMs = 0; // on the device's clock, see SimulatedDevice::elapsedMs()
    QByteArray text;
};

// A device on a pseudo-terminal that takes text lines from the program,
// records them with their time, answers them from a script and sends
// whatever a test gives it, split into separate writes when asked.
class SimulatedDevice : public QObject {
    Q_OBJECT

public:
    explicit SimulatedDevice(const QString& linkName, QObject* parent = nullptr);

    // The name the program opens; it survives hangUp() and comeBack().
    QString portName() const { return m_pty.portName(); }
    PtyPair& pty() { return m_pty; }

    qint64 elapsedMs() const { return m_clock.elapsed(); }
    const QList<Command>& commands() const { return m_commands; }
    QList<QByteArray> commandTexts() const;
    virtual void clearRecords();

    // Script: a line equal to `command` is answered with `reply`, sent as is
    // (add the line feeds you need).
    void setReply(const QByteArray& command, const QByteArray& reply);
    // Script for everything else: called for each line without a fixed reply;
    // what it returns is sent (nothing when empty).
    void setResponder(std::function<QByteArray(const QByteArray& line)> responder);

    // Later sends are cut into pieces of at most `bytes` bytes, each its own
    // write one event-loop turn after the other, as a USB link delivers them.
    // 0 (the default) writes each send in one piece.
    void setChunkSize(int bytes) { m_chunkSize = bytes; }
    void send(const QByteArray& bytes);
    void sendLine(const QByteArray& text) { send(text + '\n'); }
    bool allSent() const { return m_outbox.isEmpty(); }

    // Unplug: the program's port sees the hang-up. Unsent bytes are dropped.
    void hangUp();
    // Plug back in under the same portName().
    bool comeBack();

Q_SIGNALS:
    void commandReceived(QByteArray text);

protected:
    // Takes what it can from the bytes received so far and leaves the rest.
    virtual void takeIn(QByteArray& pending);
    // Splits one byte of text into lines.
    void takeTextByte(char byte);

private:
    void onData(const QByteArray& bytes);
    void recordLine(QByteArray text);
    void flushOne();

    PtyPair m_pty;
    QElapsedTimer m_clock;
    QByteArray m_pending;
    QByteArray m_line;
    QList<Command> m_commands;
    QHash<QByteArray, QByteArray> m_replies;
    std::function<QByteArray(const QByteArray&)> m_responder;
    QList<QByteArray> m_outbox;
    QTimer m_sender;
    int m_chunkSize = 0;
};

} // namespace velt::test

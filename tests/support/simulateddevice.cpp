#include "support/simulateddevice.h"

namespace velt::test {

SimulatedDevice::SimulatedDevice(const QString& linkName, QObject* parent) : QObject(parent), m_pty(linkName)
{
    m_clock.start();
    connect(&m_pty, &PtyPair::dataRead, this, &SimulatedDevice::onData);
    m_sender.setInterval(1);
    m_sender.setTimerType(Qt::PreciseTimer);
    connect(&m_sender, &QTimer::timeout, this, &SimulatedDevice::flushOne);
}

QList<QByteArray> SimulatedDevice::commandTexts() const
{
    QList<QByteArray> texts;
    for (const Command& c : m_commands)
        texts.append(c.text);
    return texts;
}

void SimulatedDevice::clearRecords()
{
    m_commands.clear();
}

void SimulatedDevice::setReply(const QByteArray& command, const QByteArray& reply)
{
    m_replies.insert(command, reply);
}

void SimulatedDevice::setResponder(std::function<QByteArray(const QByteArray&)> responder)
{
    m_responder = std::move(responder);
}

void SimulatedDevice::send(const QByteArray& bytes)
{
    if (bytes.isEmpty())
        return;
    const int step = m_chunkSize > 0 ? m_chunkSize : int(bytes.size());
    for (qsizetype i = 0; i < bytes.size(); i += step)
        m_outbox.append(bytes.mid(i, step));
    if (!m_sender.isActive())
        m_sender.start();
}

void SimulatedDevice::flushOne()
{
    if (m_outbox.isEmpty()) {
        m_sender.stop();
        return;
    }
    const qint64 written = m_pty.write(m_outbox.first());
    if (written < 0) {
        m_outbox.clear();
        return;
    }
    m_outbox.first().remove(0, written);
    if (m_outbox.first().isEmpty())
        m_outbox.removeFirst();
}

void SimulatedDevice::hangUp()
{
    m_outbox.clear();
    m_sender.stop();
    m_pending.clear();
    m_line.clear();
    m_pty.hangUp();
}

bool SimulatedDevice::comeBack()
{
    return m_pty.comeBack();
}

void SimulatedDevice::onData(const QByteArray& bytes)
{
    m_pending.append(bytes);
    takeIn(m_pending);
}

void SimulatedDevice::takeIn(QByteArray& pending)
{
    for (char byte : std::as_const(pending))
        takeTextByte(byte);
    pending.clear();
}

void SimulatedDevice::takeTextByte(char byte)
{
    if (byte != '\n') {
        m_line.append(byte);
        return;
    }
    QByteArray text = m_line;
    m_line.clear();
    if (text.endsWith('\r'))
        text.chop(1);
    recordLine(text);
}

void SimulatedDevice::recordLine(QByteArray text)
{
    m_commands.append({elapsedMs(), text});
    const auto fixed = m_replies.constFind(text);
    if (fixed != m_replies.constEnd())
        send(*fixed);
    else if (m_responder)
        send(m_responder(text));
    Q_EMIT commandReceived(text);
}

} // namespace velt::test

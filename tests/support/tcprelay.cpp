#include "support/tcprelay.h"

#include <QTcpSocket>

#include <algorithm>

namespace velt::test {

int TcpRelay::Exchange::status() const
{
    const qsizetype end = answer.indexOf("\r\n");
    return end < 0 ? 0 : answer.left(end).split(' ').value(1).toInt();
}

TcpRelay::TcpRelay(quint16 targetPort, QObject* parent) : QObject(parent), targetPort(targetPort)
{
    clock.start();
    wakeUp.setSingleShot(true);
    connect(&wakeUp, &QTimer::timeout, this, &TcpRelay::pumpAll);
    connect(&server, &QTcpServer::newConnection, this, &TcpRelay::onNewConnection);
}

TcpRelay::~TcpRelay()
{
    // The sockets are children of this object; they must not call back into a deleted pipe.
    for (Pipe* pipe : std::as_const(pipes)) {
        pipe->down->disconnect(this);
        if (pipe->up)
            pipe->up->disconnect(this);
    }
    qDeleteAll(pipes);
}

bool TcpRelay::listen()
{
    return server.listen(QHostAddress::LocalHost, 0);
}

void TcpRelay::pause(int directions)
{
    paused |= directions;
}

void TcpRelay::resume(int directions)
{
    paused &= ~directions;
    pumpAll();
}

void TcpRelay::letGo()
{
    heldPrefix.clear();
    pumpAll();
}

bool TcpRelay::heldBack(const Pipe* pipe) const
{
    if (heldPrefix.isEmpty())
        return false;
    return pipe->exchange < 0 || m_exchanges.at(pipe->exchange).request.startsWith(heldPrefix);
}

void TcpRelay::pumpAll()
{
    const QList<Pipe*> all = pipes;
    for (Pipe* pipe : all)
        pump(pipe);
}

QList<TcpRelay::Exchange> TcpRelay::exchangesOf(const QByteArray& prefix) const
{
    QList<Exchange> found;
    for (const Exchange& e : m_exchanges) {
        if (e.request.startsWith(prefix))
            found.append(e);
    }
    return found;
}

void TcpRelay::onNewConnection()
{
    while (QTcpSocket* down = server.nextPendingConnection()) {
        down->setParent(this);
        auto* pipe = new Pipe;
        pipe->down = down;
        pipes.append(pipe);
        connect(down, &QTcpSocket::readyRead, this, [this, pipe] { onDownRead(pipe); });
        connect(down, &QTcpSocket::disconnected, this, [this, pipe] {
            pipe->downEnded = true;
            pump(pipe);
        });
        pump(pipe);
    }
}

void TcpRelay::onDownRead(Pipe* pipe)
{
    const QByteArray bytes = pipe->down->readAll();
    pipe->toUp.append({clock.elapsed() + delayMs, bytes});
    if (pipe->exchange < 0) {
        pipe->requestLine += bytes;
        const qsizetype end = pipe->requestLine.indexOf("\r\n");
        if (end >= 0) {
            pipe->exchange = m_exchanges.size();
            m_exchanges.append({pipe->requestLine.left(end), {}});
            pipe->requestLine.clear();
        }
    }
    pump(pipe);
}

void TcpRelay::onUpRead(Pipe* pipe)
{
    const QByteArray bytes = pipe->up->readAll();
    pipe->toDown.append({clock.elapsed() + delayMs, bytes});
    if (pipe->exchange >= 0)
        m_exchanges[pipe->exchange].answer += bytes;
    pump(pipe);
}

QByteArray TcpRelay::takeDue(QList<Chunk>& queue) const
{
    const qint64 now = clock.elapsed();
    QByteArray due;
    while (!queue.isEmpty() && queue.first().dueMs <= now)
        due += queue.takeFirst().bytes;
    return due;
}

void TcpRelay::armTimer()
{
    const qint64 now = clock.elapsed();
    qint64 next = -1;
    const auto consider = [&](const QList<Chunk>& queue, Direction direction) {
        if (!queue.isEmpty() && !(paused & direction) && queue.first().dueMs > now
            && (next < 0 || queue.first().dueMs < next))
            next = queue.first().dueMs;
    };
    for (const Pipe* pipe : std::as_const(pipes)) {
        consider(pipe->toUp, Up);
        consider(pipe->toDown, Down);
    }
    if (next >= 0)
        wakeUp.start(int(next - now));
}

void TcpRelay::pump(Pipe* pipe)
{
    movePipe(pipe);
    armTimer();
}

void TcpRelay::movePipe(Pipe* pipe)
{
    if (!(paused & Up)) {
        if (!pipe->up && !(pipe->downEnded && pipe->toUp.isEmpty())) {
            pipe->up = new QTcpSocket(this);
            connect(pipe->up, &QTcpSocket::connected, this, [this, pipe] { pump(pipe); });
            connect(pipe->up, &QTcpSocket::readyRead, this, [this, pipe] { onUpRead(pipe); });
            connect(pipe->up, &QTcpSocket::disconnected, this, [this, pipe] {
                pipe->upEnded = true;
                pump(pipe);
            });
            connect(pipe->up, &QTcpSocket::errorOccurred, this, [this, pipe](QAbstractSocket::SocketError) {
                if (pipe->up->state() == QAbstractSocket::UnconnectedState) {
                    pipe->upEnded = true;
                    pump(pipe);
                }
            });
            pipe->up->connectToHost(QHostAddress::LocalHost, targetPort);
            return;
        }
        if (pipe->upEnded)
            pipe->toUp.clear(); // nowhere to go
        // The page's close is not passed on: a socket here cannot close one
        // way only, and the target's answer is wanted all the same. The target closes.
        if (pipe->up && pipe->up->state() == QAbstractSocket::ConnectedState && !heldBack(pipe)) {
            const QByteArray due = takeDue(pipe->toUp);
            if (!due.isEmpty())
                pipe->up->write(due);
        }
    }
    const bool downOpen = pipe->down->state() == QAbstractSocket::ConnectedState;
    if (!downOpen)
        pipe->toDown.clear(); // nowhere to go
    if (!(paused & Down) && downOpen) {
        const QByteArray due = takeDue(pipe->toDown);
        if (!due.isEmpty())
            pipe->down->write(due);
        if (pipe->upEnded && pipe->toDown.isEmpty())
            pipe->down->disconnectFromHost();
    }

    const bool upDone = !pipe->up || pipe->upEnded || pipe->up->state() == QAbstractSocket::UnconnectedState;
    if (pipe->downEnded && upDone && pipe->toUp.isEmpty()) {
        pipes.removeOne(pipe);
        pipe->down->disconnect(this);
        pipe->down->deleteLater();
        if (pipe->up) {
            pipe->up->disconnect(this);
            pipe->up->deleteLater();
        }
        delete pipe;
    }
}

} // namespace velt::test

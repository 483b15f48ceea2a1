#include "support/tcprelay.h"

#include <QTcpSocket>

#include <utility>

namespace velt::test {

int TcpRelay::Exchange::status() const
{
    const qsizetype end = answer.indexOf("\r\n");
    return end < 0 ? 0 : answer.left(end).split(' ').value(1).toInt();
}

TcpRelay::TcpRelay(quint16 targetPort, QObject* parent) : QObject(parent), targetPort(targetPort)
{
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

void TcpRelay::resume()
{
    paused = false;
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
    pipe->toUp += pipe->down->readAll();
    if (pipe->exchange < 0 && pipe->toUp.contains("\r\n")) {
        pipe->exchange = m_exchanges.size();
        m_exchanges.append({pipe->toUp.left(pipe->toUp.indexOf("\r\n")), {}});
    }
    pump(pipe);
}

void TcpRelay::onUpRead(Pipe* pipe)
{
    const QByteArray bytes = pipe->up->readAll();
    pipe->toDown += bytes;
    if (pipe->exchange >= 0)
        m_exchanges[pipe->exchange].answer += bytes;
    pump(pipe);
}

void TcpRelay::pump(Pipe* pipe)
{
    if (paused)
        return;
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
    // The page's close is not passed on: a socket here cannot close one way
    // only, and the target's answer is wanted all the same. The target closes.
    if (pipe->up && pipe->up->state() == QAbstractSocket::ConnectedState && !pipe->toUp.isEmpty())
        pipe->up->write(std::exchange(pipe->toUp, {}));
    const bool downOpen = pipe->down->state() == QAbstractSocket::ConnectedState;
    if (!pipe->toDown.isEmpty()) {
        if (downOpen)
            pipe->down->write(pipe->toDown);
        pipe->toDown.clear();
    }
    if (pipe->upEnded && downOpen)
        pipe->down->disconnectFromHost();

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

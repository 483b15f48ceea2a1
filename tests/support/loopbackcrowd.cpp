#include "support/loopbackcrowd.h"

#include <QTcpSocket>
#include <QTest>

namespace velt::test {

LoopbackCrowd::LoopbackCrowd(
    quint16 port, const QHostAddress& first, int count, bool reconnecting, QObject* parent)
    : QObject(parent),
      port(port),
      first(first.toIPv4Address()),
      count(count),
      reconnecting(reconnecting),
      sockets(size_t(count), nullptr),
      connects(size_t(count), 0)
{
}

LoopbackCrowd::~LoopbackCrowd()
{
    for (QTcpSocket* socket : sockets) {
        if (!socket)
            continue;
        socket->disconnect(this); // no reconnecting while it goes
        socket->abort();
        delete socket;
    }
}

bool LoopbackCrowd::gather()
{
    for (int i = 0; i < count; ++i) {
        join(i);
        if (!QTest::qWaitFor([&] { return connects.at(size_t(i)) > 0; }))
            return false;
    }
    return true;
}

void LoopbackCrowd::join(int index)
{
    auto* socket = new QTcpSocket;
    sockets.at(size_t(index)) = socket;
    socket->bind(QHostAddress(first + quint32(index)));
    connect(socket, &QTcpSocket::connected, this, [this, index] { ++connects.at(size_t(index)); });
    connect(socket, &QTcpSocket::disconnected, this, [this, index, socket] {
        ++closed;
        socket->disconnect(this);
        socket->deleteLater();
        sockets.at(size_t(index)) = nullptr;
        if (reconnecting)
            join(index);
    });
    socket->connectToHost(QHostAddress::LocalHost, port);
}

} // namespace velt::test

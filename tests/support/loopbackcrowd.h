#pragma once

#include <QHostAddress>
#include <QObject>

#include <vector>

class QTcpSocket;

namespace velt::test {

// Strangers on a LAN: clients from loopback addresses of their own (one
// each, `first` and the next ones up; Linux routes all of 127/8 to lo) that
// connect to a port and send nothing. Reconnecting ones connect again from
// their address as soon as the server closes them.
class LoopbackCrowd : public QObject {
    Q_OBJECT

public:
    LoopbackCrowd(
        quint16 port, const QHostAddress& first, int count, bool reconnecting, QObject* parent = nullptr);
    ~LoopbackCrowd() override;

    // Connects them one after the other, each once the one before is
    // connected; false when one did not connect.
    bool gather();
    // How often the server has closed one of them.
    int closedCount() const { return closed; }

private:
    void join(int index);

    quint16 port;
    quint32 first;
    int count;
    bool reconnecting;
    std::vector<QTcpSocket*> sockets;
    std::vector<int> connects; // per client
    int closed = 0;
};

} // namespace velt::test

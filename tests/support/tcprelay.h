#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QTcpServer>

class QTcpSocket;

namespace velt::test {

// A relay on loopback standing in for a phone's Wi-Fi: it passes each
// connection on to a target port. Paused, it holds everything, new
// connections and bytes alike, and resumed it delivers it all late, as TCP
// does when a lost link comes back. It records each connection's request
// line and the answer the target gave, also after the page gave up.
class TcpRelay : public QObject {
    Q_OBJECT

public:
    struct Exchange {
        QByteArray request; // the request line
        QByteArray answer; // what the target sent back, so far
        int status() const; // from the answer's status line; 0 before it
    };

    explicit TcpRelay(quint16 targetPort, QObject* parent = nullptr);
    ~TcpRelay() override;

    bool listen();
    quint16 port() const { return server.serverPort(); }

    void pause() { paused = true; }
    void resume();

    const QList<Exchange>& exchanges() const { return m_exchanges; }
    // The exchanges whose request line starts with `prefix` ("POST /home").
    QList<Exchange> exchangesOf(const QByteArray& prefix) const;

private:
    struct Pipe {
        QTcpSocket* down = nullptr; // the page's side
        QTcpSocket* up = nullptr; // the target's side, made when bytes may go
        QByteArray toUp;
        QByteArray toDown;
        bool downEnded = false;
        bool upEnded = false;
        qsizetype exchange = -1;
    };

    void onNewConnection();
    void onDownRead(Pipe* pipe);
    void onUpRead(Pipe* pipe);
    // Moves what may move now, and ends the pipe once both sides are done.
    void pump(Pipe* pipe);

    QTcpServer server;
    quint16 targetPort;
    bool paused = false;
    QList<Pipe*> pipes;
    QList<Exchange> m_exchanges;
};

} // namespace velt::test

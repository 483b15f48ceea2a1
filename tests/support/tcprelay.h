#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QTcpServer>
#include <QTimer>

class QTcpSocket;

namespace velt::test {

// A relay on loopback standing in for a phone's Wi-Fi: it passes each
// connection on to a target port. It can stall either way: paused toward the
// target, it holds new connections and requests; paused toward the page, it
// holds the target's answers; resumed, it delivers what it held late, as TCP
// does when a lost link comes back. It can also delay every piece of data
// each way, as a slow link does, or hold back the requests of one kind
// alone, as a lost packet sent again is. It records each connection's
// request line and the answer the target gave, also after the page gave up.
class TcpRelay : public QObject {
    Q_OBJECT

public:
    enum Direction {
        Up = 1, // from the page to the target: connections and requests
        Down = 2, // from the target to the page: answers
        BothWays = Up | Down,
    };

    struct Exchange {
        QByteArray request; // the request line
        QByteArray answer; // what the target sent back, so far
        int status() const; // from the answer's status line; 0 before it
    };

    explicit TcpRelay(quint16 targetPort, QObject* parent = nullptr);
    ~TcpRelay() override;

    bool listen();
    quint16 port() const { return server.serverPort(); }

    void pause(int directions = BothWays);
    void resume(int directions = BothWays);
    // Every piece of data waits this long on its way, either way.
    void setDelay(int ms) { delayMs = ms; }
    // Requests whose line starts with `prefix` ("POST /test") wait on their
    // way to the target, their connection made, until letGo(); the others
    // pass.
    void holdBack(const QByteArray& prefix) { heldPrefix = prefix; }
    void letGo();

    const QList<Exchange>& exchanges() const { return m_exchanges; }
    // The exchanges whose request line starts with `prefix` ("POST /home").
    QList<Exchange> exchangesOf(const QByteArray& prefix) const;

private:
    struct Chunk {
        qint64 dueMs = 0;
        QByteArray bytes;
    };
    struct Pipe {
        QTcpSocket* down = nullptr; // the page's side
        QTcpSocket* up = nullptr; // the target's side, made when bytes may go
        QList<Chunk> toUp;
        QList<Chunk> toDown;
        bool downEnded = false;
        bool upEnded = false;
        qsizetype exchange = -1;
        QByteArray requestLine; // until its end has come
    };

    void onNewConnection();
    void onDownRead(Pipe* pipe);
    void onUpRead(Pipe* pipe);
    // The pipe's request is held back (also while its line is not whole).
    bool heldBack(const Pipe* pipe) const;
    // Moves what may move now, and ends the pipe once both sides are done;
    // then waits for what is held back.
    void pump(Pipe* pipe);
    void movePipe(Pipe* pipe);
    void pumpAll();
    // The chunks of `queue` that are due, taken out of it.
    QByteArray takeDue(QList<Chunk>& queue) const;
    // Wakes up when the next held-back chunk falls due.
    void armTimer();

    QTcpServer server;
    quint16 targetPort;
    int paused = 0; // Direction bits
    int delayMs = 0;
    QByteArray heldPrefix;
    QElapsedTimer clock;
    QTimer wakeUp;
    QList<Pipe*> pipes;
    QList<Exchange> m_exchanges;
};

} // namespace velt::test

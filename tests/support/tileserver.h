#pragma once

#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class QTcpServer;
class QTcpSocket;

namespace velt::test {

// A tiny HTTP/1.1 tile server on 127.0.0.1 serving generated PNG tiles
// under "/tiles/<z>/<x>/<y>.png", with cache headers so a disk cache keeps
// them. It records every request (key and User-Agent), can answer chosen
// tiles with another status or body, and can hold answers back until
// release() to stand in for a slow network.
class TileServer : public QObject {
public:
    using Generator = std::function<QImage(int z, int x, int y)>;
    using HoldRule = std::function<bool(int z, int x, int y)>;

    struct Request {
        QString key; // "z/x/y", or the raw path when it is not a tile
        QByteArray userAgent;
    };

    explicit TileServer(Generator generator, QObject* parent = nullptr);
    ~TileServer() override;

    // Base address for the setting "map/tileBaseUrl"; empty when not listening.
    QString baseUrl() const;

    // The answer for one tile key: a status other than 200, or a body that
    // replaces the generated PNG.
    void setResponse(const QString& key, int status, const QByteArray& body);
    // Tiles matching the rule get no answer until release().
    void hold(HoldRule rule);
    void release();

    const QList<Request>& requests() const { return m_requests; }
    int requestCount(const QString& key) const;
    int heldCount() const { return int(held.size()); }

    // A tile of four solid quarters whose colours follow from (z, x, y) and
    // the quarter (0 top left, 1 top right, 2 bottom left, 3 bottom right).
    static QColor quarterColour(int z, int x, int y, int quarter);
    static QImage quarterTile(int z, int x, int y);
    // A tile that looks like a street map, for the gallery.
    static QImage streetTile(int z, int x, int y);

private:
    struct Held {
        QPointer<QTcpSocket> socket;
        QString key;
    };

    void onReadyRead(QTcpSocket* socket);
    void answer(QTcpSocket* socket, const QString& key);

    Generator generator;
    HoldRule holdRule;
    QTcpServer* server;
    QHash<QTcpSocket*, QByteArray> buffers;
    QHash<QString, QPair<int, QByteArray>> responses;
    QList<Held> held;
    QList<Request> m_requests;
};

} // namespace velt::test

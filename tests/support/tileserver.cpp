#include "support/tileserver.h"

#include <QBuffer>
#include <QHostAddress>
#include <QPainter>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>

namespace velt::test {

namespace {

const QString kPrefix = QStringLiteral("/tiles/");

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    default:
        return "Status";
    }
}

bool parseKey(const QString& key, int& z, int& x, int& y)
{
    static const QRegularExpression pattern(QStringLiteral("^(\\d+)/(\\d+)/(\\d+)$"));
    const QRegularExpressionMatch m = pattern.match(key);
    if (!m.hasMatch())
        return false;
    z = m.captured(1).toInt();
    x = m.captured(2).toInt();
    y = m.captured(3).toInt();
    return true;
}

} // namespace

TileServer::TileServer(Generator generator, QObject* parent)
    : QObject(parent), generator(std::move(generator)), server(new QTcpServer(this))
{
    if (!server->listen(QHostAddress::LocalHost, 0))
        qWarning("TileServer: cannot listen on 127.0.0.1: %s", qPrintable(server->errorString()));
    connect(server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = server->nextPendingConnection()) {
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
            connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
                buffers.remove(socket);
                socket->deleteLater();
            });
        }
    });
}

TileServer::~TileServer() = default;

QString TileServer::baseUrl() const
{
    if (!server->isListening())
        return {};
    return QStringLiteral("http://127.0.0.1:%1/tiles").arg(server->serverPort());
}

void TileServer::setResponse(const QString& key, int status, const QByteArray& body)
{
    responses.insert(key, {status, body});
}

void TileServer::hold(HoldRule rule)
{
    holdRule = std::move(rule);
}

void TileServer::release()
{
    holdRule = nullptr;
    const QList<Held> waiting = std::exchange(held, {});
    for (const Held& h : waiting) {
        if (h.socket)
            answer(h.socket, h.key);
    }
}

int TileServer::requestCount(const QString& key) const
{
    return int(std::count_if(
        m_requests.begin(), m_requests.end(), [&key](const Request& r) { return r.key == key; }));
}

void TileServer::onReadyRead(QTcpSocket* socket)
{
    QByteArray& buffer = buffers[socket];
    buffer.append(socket->readAll());
    for (qsizetype end = buffer.indexOf("\r\n\r\n"); end >= 0; end = buffer.indexOf("\r\n\r\n")) {
        const QList<QByteArray> lines = buffer.left(end).split('\n');
        buffer.remove(0, end + 4);
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        Request request;
        QString path = QString::fromLatin1(requestLine.value(1));
        if (path.startsWith(kPrefix) && path.endsWith(QLatin1String(".png")))
            path = path.mid(kPrefix.size(), path.size() - kPrefix.size() - 4);
        request.key = path;
        for (const QByteArray& line : lines.mid(1)) {
            const qsizetype colon = line.indexOf(':');
            if (colon > 0 && line.left(colon).trimmed().compare("User-Agent", Qt::CaseInsensitive) == 0)
                request.userAgent = line.mid(colon + 1).trimmed();
        }
        m_requests.append(request);

        int z = 0, x = 0, y = 0;
        if (holdRule && parseKey(request.key, z, x, y) && holdRule(z, x, y))
            held.append({socket, request.key});
        else
            answer(socket, request.key);
    }
}

void TileServer::answer(QTcpSocket* socket, const QString& key)
{
    int status = 200;
    QByteArray body;
    int z = 0, x = 0, y = 0;
    if (const auto it = responses.constFind(key); it != responses.cend()) {
        status = it->first;
        body = it->second;
    } else if (parseKey(key, z, x, y)) {
        QBuffer png(&body);
        png.open(QIODevice::WriteOnly);
        generator(z, x, y).save(&png, "PNG");
    } else {
        status = 404;
    }
    QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n";
    if (status == 200)
        head += "Content-Type: image/png\r\n";
    head += "Content-Length: " + QByteArray::number(body.size()) + "\r\n"
        + "Cache-Control: max-age=604800\r\n" + "Last-Modified: Mon, 01 Jan 2024 00:00:00 GMT\r\n\r\n";
    socket->write(head + body);
}

QColor TileServer::quarterColour(int z, int x, int y, int quarter)
{
    quint32 h = quint32(z) * 73856093u ^ quint32(x) * 19349663u ^ quint32(y) * 83492791u
        ^ quint32(quarter + 1) * 2654435761u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    return QColor::fromRgb(QRgb(0xFF000000u | (h & 0xFFFFFFu)));
}

QImage TileServer::quarterTile(int z, int x, int y)
{
    QImage image(256, 256, QImage::Format_RGB32);
    QPainter p(&image);
    for (int q = 0; q < 4; ++q)
        p.fillRect((q % 2) * 128, (q / 2) * 128, 128, 128, quarterColour(z, x, y, q));
    return image;
}

QImage TileServer::streetTile(int z, int x, int y)
{
    QImage image(256, 256, QImage::Format_RGB32);
    image.fill(QColor(0xF2, 0xEF, 0xE9));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // A park in some tiles, a street grid in all, a river now and then.
    if ((x + y) % 3 == 0)
        p.fillRect(QRectF(30, 40, 120, 90), QColor(0xCD, 0xEB, 0xB0));
    if ((x * 7 + y) % 5 == 0)
        p.fillRect(QRectF(150, 150, 80, 70), QColor(0xD9, 0xD0, 0xC9));
    p.setPen(QPen(QColor(0xFF, 0xFF, 0xFF), 7));
    for (int i = 0; i < 256; i += 64) {
        p.drawLine(QPointF(i + 20, 0), QPointF(i + 20, 256));
        p.drawLine(QPointF(0, i + 44), QPointF(256, i + 44));
    }
    p.setPen(QPen(QColor(0xF7, 0xD5, 0x8C), 10));
    p.drawLine(QPointF(0, 172), QPointF(256, 172));
    if (x % 4 == 1) {
        p.setPen(QPen(QColor(0xAA, 0xD3, 0xDF), 18, Qt::SolidLine, Qt::FlatCap));
        p.drawLine(QPointF(200, 0), QPointF(120, 256));
    }
    p.setPen(QColor(0xB0, 0xA8, 0x9C));
    QFont f = p.font();
    f.setPixelSize(10);
    p.setFont(f);
    p.drawText(QRectF(4, 4, 200, 14), Qt::AlignLeft, QStringLiteral("%1/%2/%3").arg(z).arg(x).arg(y));
    return image;
}

} // namespace velt::test

#include "support/releaseserver.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

namespace velt::test {

ReleaseServer::ReleaseServer(QObject* parent) : QObject(parent), server(new QTcpServer(this))
{
    if (!server->listen(QHostAddress::LocalHost, 0))
        qWarning("ReleaseServer: cannot listen on 127.0.0.1: %s", qPrintable(server->errorString()));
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

ReleaseServer::~ReleaseServer() = default;

QString ReleaseServer::baseUrl() const
{
    if (!server->isListening())
        return {};
    return QStringLiteral("http://127.0.0.1:%1").arg(server->serverPort());
}

void ReleaseServer::setFile(const QString& path, const QByteArray& body, int status)
{
    files.insert(path, File {body, status, -1});
}

void ReleaseServer::setAnnouncedLength(const QString& path, qint64 length)
{
    files[path].announcedLength = length;
}

void ReleaseServer::removeFile(const QString& path)
{
    files.remove(path);
}

int ReleaseServer::requestCount(const QString& path) const
{
    return int(std::count_if(
        m_requests.begin(), m_requests.end(), [&path](const Request& r) { return r.path == path; }));
}

void ReleaseServer::onReadyRead(QTcpSocket* socket)
{
    QByteArray& buffer = buffers[socket];
    buffer.append(socket->readAll());
    for (qsizetype end = buffer.indexOf("\r\n\r\n"); end >= 0; end = buffer.indexOf("\r\n\r\n")) {
        const QByteArray requestLine = buffer.left(buffer.indexOf("\r\n"));
        buffer.remove(0, end + 4);
        const QString target = QString::fromLatin1(requestLine.split(' ').value(1));
        const qsizetype mark = target.indexOf(QLatin1Char('?'));
        Request request {mark < 0 ? target : target.left(mark), mark < 0 ? QString() : target.mid(mark + 1)};
        m_requests.append(request);

        const auto it = files.constFind(request.path);
        const int status = it == files.cend() ? 404 : it->status;
        const QByteArray body = it == files.cend() ? QByteArray("not found") : it->body;
        const qint64 length = it != files.cend() && it->announcedLength >= 0 ? it->announcedLength : body.size();
        const QByteArray reason = status == 200 ? "OK" : status == 404 ? "Not Found" : "Error";
        QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason + "\r\n";
        head += "Content-Type: application/octet-stream\r\n";
        head += "Content-Length: " + QByteArray::number(length) + "\r\n";
        head += "Cache-Control: no-store\r\n\r\n";
        socket->write(head + body);
    }
}

} // namespace velt::test

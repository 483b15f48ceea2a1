#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

class QTcpServer;
class QTcpSocket;

namespace velt::test {

// A release file host on 127.0.0.1: answers GET requests for the files it
// was given (any other path is a 404) and records each request's path and
// query. A file can be given another status, or announce a length longer
// than its body and then keep the connection open, as a huge or stalled
// download does.
class ReleaseServer : public QObject {
public:
    explicit ReleaseServer(QObject* parent = nullptr);
    ~ReleaseServer() override;

    // "http://127.0.0.1:<port>"; empty when not listening.
    QString baseUrl() const;

    // path: as requested, beginning with "/".
    void setFile(const QString& path, const QByteArray& body, int status = 200);
    void setAnnouncedLength(const QString& path, qint64 length);
    void removeFile(const QString& path);

    struct Request {
        QString path;
        QString query;
    };
    const QList<Request>& requests() const { return m_requests; }
    int requestCount(const QString& path) const;

private:
    struct File {
        QByteArray body;
        int status = 200;
        qint64 announcedLength = -1;
    };

    void onReadyRead(QTcpSocket* socket);

    QTcpServer* server;
    QHash<QTcpSocket*, QByteArray> buffers;
    QHash<QString, File> files;
    QList<Request> m_requests;
};

} // namespace velt::test

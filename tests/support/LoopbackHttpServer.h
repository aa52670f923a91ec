#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QUrl>

class QTcpSocket;

// A web server on 127.0.0.1 for one test: it records each request and answers
// every one with the same scripted bytes, or holds the connection open
// without a word.
class LoopbackHttpServer : public QObject
{
    Q_OBJECT

public:
    struct Request
    {
        QByteArray method;
        QByteArray path;
        // Header names in lower case.
        QHash<QByteArray, QByteArray> headers;
        QByteArray body;
    };

    LoopbackHttpServer();
    ~LoopbackHttpServer() override;

    // An address on this server.
    QUrl url(const QString& path) const;
    // What every request is answered with; empty: no answer at all, the
    // connection stays open.
    void setResponse(const QByteArray& response) { m_response = response; }
    // A whole response of `status`, closing the connection after `body`.
    static QByteArray response(int status, const QByteArray& body,
                               const QByteArray& contentType = "text/plain");

    const QList<Request>& requests() const { return m_requests; }

private:
    void m_read(QTcpSocket* socket);

    QTcpServer m_server;
    QByteArray m_response;
    QList<Request> m_requests;
    QHash<QTcpSocket*, QByteArray> m_buffers;
};

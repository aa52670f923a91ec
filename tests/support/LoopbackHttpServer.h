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
// every one with the same scripted bytes (or, for some paths, bytes of
// their own), holds the connection open without a word, or sends a reply
// that never ends.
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
    // What requests for `path` are answered with instead.
    void setResponseFor(const QByteArray& path, const QByteArray& response) { m_responses[path] = response; }
    // Every request is answered with `head`, then filler bytes up to
    // `fillerBytes`, and the connection is then held open: a reply that goes
    // on for as long as the client waits, within what a test can afford.
    void setUnendingResponse(const QByteArray& head, qint64 fillerBytes = qint64(64) << 20);
    // The same in chunks of `chunkBytes` each (`head` names the chunked
    // framing), none of them the last: a reply whose length nothing tells.
    void setUnendingChunks(const QByteArray& head, qint64 chunkBytes, qint64 fillerBytes = qint64(64) << 20);
    // A whole response of `status`, closing the connection after `body`.
    static QByteArray response(int status, const QByteArray& body,
                               const QByteArray& contentType = "text/plain");

    const QList<Request>& requests() const { return m_requests; }

private:
    void m_read(QTcpSocket* socket);
    void m_fill(QTcpSocket* socket);

    QTcpServer m_server;
    QByteArray m_response;
    QHash<QByteArray, QByteArray> m_responses;
    QByteArray m_unendingHead;
    qint64 m_fillerBytes = 0;
    // 0: the filler goes out as it is.
    qint64 m_chunkBytes = 0;
    QHash<QTcpSocket*, qint64> m_filled;
    QList<Request> m_requests;
    QHash<QTcpSocket*, QByteArray> m_buffers;
};

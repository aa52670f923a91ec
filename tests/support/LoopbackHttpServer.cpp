/*
 * Runs a loopback HTTP server for tests on a QTcpServer. Each accepted socket is parented to the
 * server and fed through m_read, which gathers bytes per socket until a whole head and its
 * Content-Length body have arrived, records the Request, then answers. The answer comes from the
 * per-path table, else the default response, else there is none. When an unending head is set,
 * m_fill instead streams filler, topping up on each bytesWritten. A socket's buffer and fill
 * counter are dropped when its peer disconnects.
 */
#include "support/LoopbackHttpServer.h"

#include <QTcpSocket>

#include <algorithm>

LoopbackHttpServer::LoopbackHttpServer()
{
    // Port 0 lets the system pick a free port, which url() reads back through serverPort().
    m_server.listen(QHostAddress::LocalHost, 0);
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        // Drains every pending connection, since one newConnection signal may stand for several.
        while (QTcpSocket* socket = m_server.nextPendingConnection()) {
            socket->setParent(this);
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { m_read(socket); });
            connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
                m_buffers.remove(socket);
                m_filled.remove(socket);
                socket->deleteLater();
            });
        }
    });
}

LoopbackHttpServer::~LoopbackHttpServer() = default;

QUrl LoopbackHttpServer::url(const QString& path) const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path));
}

QByteArray LoopbackHttpServer::response(int status, const QByteArray& body, const QByteArray& contentType)
{
    // Content-Length is the body's size so the client reads exactly the body, and "Connection:
    // close" matches the disconnect m_read makes after writing.
    return "HTTP/1.1 " + QByteArray::number(status) + " Scripted\r\nContent-Type: " + contentType +
           "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

void LoopbackHttpServer::m_read(QTcpSocket* socket)
{
    // A reference into m_buffers, so a partial request carries over between readyRead signals on
    // the same socket.
    QByteArray& buffer = m_buffers[socket];
    buffer += socket->readAll();
    // Until the blank line that ends the head has arrived, the bytes stay buffered and nothing is
    // parsed.
    const qsizetype end = buffer.indexOf("\r\n\r\n");
    if (end < 0)
        return;
    Request request;
    // Split on '\n' only; the trimmed() calls below strip each line's trailing '\r'.
    const QList<QByteArray> lines = buffer.left(end).split('\n');
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    request.method = first.value(0);
    request.path = first.value(1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        // A colon at index 0 or no colon at all skips the line.
        if (colon > 0)
            request.headers.insert(lines[i].left(colon).trimmed().toLower(),
                                   lines[i].mid(colon + 1).trimmed());
    }
    // A missing header counts as no body. With the head ending at end = 100 and length 10, the
    // buffer must hold at least 114 bytes.
    const qsizetype length = request.headers.value("content-length", "0").toLongLong();
    if (buffer.size() < end + 4 + length)
        return;
    request.body = buffer.mid(end + 4, length);
    // Anything that arrived past this body is dropped along with the request's bytes.
    buffer.clear();
    m_requests.append(request);
    // Unending mode takes precedence over every scripted response.
    if (!m_unendingHead.isEmpty()) {
        socket->write(m_unendingHead);
        m_filled.insert(socket, 0);
        // Each bytesWritten tops the socket up again, so the reply keeps going only as fast as the
        // client reads.
        connect(socket, &QTcpSocket::bytesWritten, this, [this, socket] { m_fill(socket); });
        m_fill(socket);
        return;
    }
    const QByteArray response = m_responses.value(request.path, m_response);
    // An empty response leaves the connection open and silent.
    if (response.isEmpty())
        return;
    socket->write(response);
    socket->disconnectFromHost();
}

void LoopbackHttpServer::setUnendingResponse(const QByteArray& head, qint64 fillerBytes)
{
    m_unendingHead = head;
    m_fillerBytes = fillerBytes;
    // Resets the chunk size so plain filler is sent; setUnendingChunks sets it after calling this.
    m_chunkBytes = 0;
}

void LoopbackHttpServer::setUnendingChunks(const QByteArray& head, qint64 chunkBytes, qint64 fillerBytes)
{
    setUnendingResponse(head, fillerBytes);
    m_chunkBytes = chunkBytes;
}

void LoopbackHttpServer::m_fill(QTcpSocket* socket)
{
    // A little ahead of what the client has taken, never the whole at once.
    constexpr qint64 kChunk = 256 * 1024;
    // The entry is gone once the peer has disconnected, so a late bytesWritten does nothing.
    auto filled = m_filled.find(socket);
    if (filled == m_filled.end())
        return;
    // Stops once kChunk bytes are pending or the filler total is reached.
    while (socket->bytesToWrite() < kChunk && *filled < m_fillerBytes) {
        if (m_chunkBytes <= 0) {
            const qint64 size = std::min(kChunk, m_fillerBytes - *filled);
            socket->write(QByteArray(size, ' '));
            *filled += size;
            continue;
        }
        // Many small chunks to a write, or one large chunk over many.
        const qint64 count = std::max<qint64>(1, kChunk / (m_chunkBytes + 8));
        QByteArray chunks;
        for (qint64 i = 0; i < count && *filled < m_fillerBytes; ++i) {
            // The size line is hex, so 1000 gives "3e8". No zero-length last chunk is ever sent,
            // and the total may pass m_fillerBytes by part of a chunk.
            chunks += QByteArray::number(m_chunkBytes, 16) + "\r\n" + QByteArray(m_chunkBytes, ' ') + "\r\n";
            *filled += m_chunkBytes;
        }
        socket->write(chunks);
    }
}

/*
 * A QNetworkAccessManager that answers http and https requests with its own reply, which reads the
 * connection only as fast as the reader drains it; other schemes go to the base class. The reply
 * connects on a queued call and writes a hand-built HTTP/1.1 request with Connection: close. It
 * then parses the response in stages: head, then a counted, open-ended or chunked body, then
 * trailer. Body bytes enter m_ready only while it is under the window; the rest waits in a socket
 * whose own buffer is capped. Every failure and the normal end pass through m_finish, which drops
 * the socket.
 */
#include "platform/BoundedNetworkAccess.h"

#include <QMetaObject>
#include <QNetworkReply>
#include <QPointer>
#include <QSslSocket>
#include <QTimer>

#include <algorithm>
#include <utility>

namespace {

// The most a chunk's size line or a trailer line may take.
constexpr qsizetype kLongestLine = 4096;
// What the socket itself may hold before it stops reading the connection.
constexpr qint64 kSocketBuffer = 16 * 1024;
// The most an outgoing body may be; ours are empty.
constexpr qint64 kLargestUpload = 1024 * 1024;

// The scheme check ignores case. It decides both which requests this manager answers itself and
// which redirect targets the default policy accepts.
bool isWeb(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

// Any scheme other than https gets port 80.
int defaultPort(const QUrl& url)
{
    return url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 ? 443 : 80;
}

// The listed statuses get their own errors. Any other 4xx becomes UnknownContentError, 500 and
// above UnknownServerError, and everything below 400 no error at all, so a 3xx that is not
// followed finishes cleanly.
QNetworkReply::NetworkError errorOfStatus(int status)
{
    switch (status) {
    case 400:
        return QNetworkReply::ProtocolInvalidOperationError;
    case 401:
        return QNetworkReply::AuthenticationRequiredError;
    case 403:
        return QNetworkReply::ContentAccessDenied;
    case 404:
        return QNetworkReply::ContentNotFoundError;
    case 405:
        return QNetworkReply::ContentOperationNotPermittedError;
    case 407:
        return QNetworkReply::ProxyAuthenticationRequiredError;
    case 409:
        return QNetworkReply::ContentConflictError;
    case 410:
        return QNetworkReply::ContentGoneError;
    case 500:
        return QNetworkReply::InternalServerError;
    case 501:
        return QNetworkReply::OperationNotImplementedError;
    case 503:
        return QNetworkReply::ServiceUnavailableError;
    default:
        break;
    }
    if (status >= 400 && status < 500)
        return QNetworkReply::UnknownContentError;
    if (status >= 500)
        return QNetworkReply::UnknownServerError;
    return QNetworkReply::NoError;
}

// All proxy failures become UnknownProxyError, and any socket error that is not listed becomes
// UnknownNetworkError.
QNetworkReply::NetworkError errorOfSocket(QAbstractSocket::SocketError error)
{
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
        return QNetworkReply::ConnectionRefusedError;
    case QAbstractSocket::RemoteHostClosedError:
        return QNetworkReply::RemoteHostClosedError;
    case QAbstractSocket::HostNotFoundError:
        return QNetworkReply::HostNotFoundError;
    case QAbstractSocket::SocketTimeoutError:
        return QNetworkReply::TimeoutError;
    case QAbstractSocket::SslHandshakeFailedError:
        return QNetworkReply::SslHandshakeFailedError;
    case QAbstractSocket::ProxyConnectionRefusedError:
    case QAbstractSocket::ProxyConnectionClosedError:
    case QAbstractSocket::ProxyNotFoundError:
    case QAbstractSocket::ProxyProtocolError:
    case QAbstractSocket::ProxyConnectionTimeoutError:
    case QAbstractSocket::ProxyAuthenticationRequiredError:
        return QNetworkReply::UnknownProxyError;
    default:
        return QNetworkReply::UnknownNetworkError;
    }
}

// One web request, read as the reader takes it.
class BoundedHttpReply : public QNetworkReply
{
public:
    BoundedHttpReply(QNetworkAccessManager::Operation op, const QNetworkRequest& request, QByteArray verb,
                     QByteArray body, QObject* parent)
        : QNetworkReply(parent)
        , m_verb(std::move(verb))
        , m_body(std::move(body))
    {
        setRequest(request);
        setUrl(request.url());
        setOperation(op);
        // Opened unbuffered, so reads are meant to reach readData() directly, leaving m_ready as
        // the window that holds the connection back.
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
        // A negative limit becomes zero, and with zero the first redirect that would be followed
        // fails as too many.
        m_redirectsLeft = std::max(0, request.maximumRedirectsAllowed());
        // m_touch() restarts m_idle on connect, on send and on every bit of progress, so the
        // timeout measures silence rather than the total time.
        if (const int timeOut = request.transferTimeout(); timeOut > 0) {
            m_idle.setSingleShot(true);
            m_idle.setInterval(timeOut);
            connect(&m_idle, &QTimer::timeout, this,
                    [this] { m_fail(OperationCanceledError, QStringLiteral("Operation canceled")); });
        }
        // Started on the next turn, as the library's own replies are, so the
        // caller connects first.
        QMetaObject::invokeMethod(
            this, [this] { m_connect(); }, Qt::QueuedConnection);
    }

    // Dropping the socket disconnects its signals from this object, so nothing the socket emits
    // reaches a reply that is being destroyed.
    ~BoundedHttpReply() override { m_dropSocket(); }

    // Aborting a reply that has already finished does nothing; otherwise it fails with
    // OperationCanceledError, which also finishes it.
    void abort() override
    {
        if (isFinished())
            return;
        m_fail(OperationCanceledError, QStringLiteral("Operation canceled"));
    }

    bool isSequential() const override { return true; }

    // Counts the window plus whatever the QIODevice base holds.
    qint64 bytesAvailable() const override { return m_ready.size() + QNetworkReply::bytesAvailable(); }

    // A larger window can let a stalled connection be read again, so a pump is queued.
    void setReadBufferSize(qint64 size) override
    {
        QNetworkReply::setReadBufferSize(size);
        m_schedulePump();
    }

protected:
    // Returns -1 only once the reply has finished and the window is empty, which marks the end;
    // returns 0 while more data may still come.
    qint64 readData(char* data, qint64 maxSize) override
    {
        if (m_ready.isEmpty())
            return isFinished() ? -1 : 0;
        const qint64 count = std::min<qint64>(maxSize, m_ready.size());
        std::copy_n(m_ready.constData(), count, data);
        m_ready.remove(0, count);
        // Room again: the connection may be read on.
        m_schedulePump();
        return count;
    }

private:
    enum class Stage { Head, Body, ChunkSize, ChunkData, ChunkEnd, Trailer, Done };

    // A read buffer size of 0 would mean no limit, so it is replaced with kDefaultWindow and the
    // window always has a bound.
    qint64 m_window() const
    {
        const qint64 size = readBufferSize();
        return size > 0 ? size : BoundedNetworkAccess::kDefaultWindow;
    }

    // Also runs after each redirect, so it resets everything a response's parsing uses. m_ready,
    // m_received and m_total are left as they are.
    void m_connect()
    {
        if (isFinished())
            return;
        m_dropSocket();
        m_stage = Stage::Head;
        m_head.clear();
        m_line.clear();
        m_remaining = -1;
        m_chunked = false;
        m_peerClosed = false;
        m_pending.clear();
        const QUrl target = url();
        m_socket = new QSslSocket(this);
        // Once the socket's own buffer is full, it stops taking bytes from the connection, so the
        // peer is slowed down too.
        m_socket->setReadBufferSize(kSocketBuffer);
        connect(m_socket, &QSslSocket::readyRead, this, [this] { m_pump(); });
        connect(m_socket, &QSslSocket::disconnected, this, [this] { m_closed(); });
        // A remote close is not treated as an error here, because a body without a length ends
        // that way; m_pump decides whether the close means the reply is complete or cut short.
        connect(m_socket, &QSslSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
            if (error == QAbstractSocket::RemoteHostClosedError) {
                m_closed();
                return;
            }
            m_fail(errorOfSocket(error), m_socket ? m_socket->errorString() : QString());
        });
        // Over https, the request is written once encryption is up; over http, once the socket
        // connects. The port defaults to the scheme's usual one.
        const bool secure = target.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
        const quint16 port = quint16(target.port(defaultPort(target)));
        if (secure) {
            m_socket->setSslConfiguration(request().sslConfiguration());
            connect(m_socket, &QSslSocket::encrypted, this, [this] { m_sendRequest(); });
            m_socket->connectToHostEncrypted(target.host(), port);
        } else {
            connect(m_socket, &QSslSocket::connected, this, [this] { m_sendRequest(); });
            m_socket->connectToHost(target.host(), port);
        }
        m_touch();
    }

    // The request line carries the encoded path and query, with an empty path sent as "/". An IPv6
    // host is put in brackets, and a non-default port is appended, so host ::1 on port 8080 gives
    // "Host: [::1]:8080".
    void m_sendRequest()
    {
        const QUrl target = url();
        QByteArray path = target.path(QUrl::FullyEncoded).toLatin1();
        if (path.isEmpty())
            path = "/";
        if (target.hasQuery())
            path += '?' + target.query(QUrl::FullyEncoded).toLatin1();
        QByteArray host = target.host(QUrl::FullyEncoded).toLatin1();
        if (host.contains(':'))
            host = '[' + host + ']';
        if (target.port() >= 0 && target.port() != defaultPort(target))
            host += ':' + QByteArray::number(target.port());
        QByteArray head = m_verb + ' ' + path + " HTTP/1.1\r\nHost: " + host + "\r\n";
        // The caller's headers are copied, apart from the four that control framing, which this
        // code writes itself.
        for (const QByteArray& name : request().rawHeaderList()) {
            const QByteArray lower = name.toLower();
            // The framing is ours to tell.
            if (lower == "host" || lower == "content-length" || lower == "connection" ||
                lower == "transfer-encoding")
                continue;
            head += name + ": " + request().rawHeader(name) + "\r\n";
        }
        // Content-Length is sent whenever there is a body, and also for POST and PUT with an empty
        // body, as 0.
        if (!m_body.isEmpty() || m_verb == "POST" || m_verb == "PUT")
            head += "Content-Length: " + QByteArray::number(m_body.size()) + "\r\n";
        head += "Connection: close\r\n\r\n";
        m_socket->write(head + m_body);
        m_touch();
    }

    void m_touch()
    {
        if (m_idle.interval() > 0)
            m_idle.start();
    }

    // At most one pump is queued at a time, so several readData() calls in one event-loop turn
    // lead to a single pump.
    void m_schedulePump()
    {
        if (m_pumpQueued || isFinished())
            return;
        m_pumpQueued = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_pumpQueued = false;
                m_pump();
            },
            Qt::QueuedConnection);
    }

    // Takes from the connection what the buffer has room for, and no more:
    // what is left waits in the socket, and the peer behind it.
    void m_pump()
    {
        if (m_pumping || isFinished() || !m_socket)
            return;
        // Emitting a signal inside the loop below can lead back here, and m_pumping makes such a
        // nested call return at once.
        m_pumping = true;
        const qint64 before = m_received;
        bool more = true;
        // The loop stops when a step returns false (the window is full or the step needs more
        // bytes), when the reply finishes, or when no bytes are left.
        while (more && !isFinished() && m_socket && m_available() > 0)
            more = m_step();
        m_pumping = false;
        if (isFinished())
            return;
        // m_received counts only body bytes, so progress and readyRead are emitted only when body
        // bytes arrived. The reader may abort from inside readyRead, which is why isFinished() is
        // checked again.
        if (m_received != before) {
            m_touch();
            emit downloadProgress(m_received, m_lengthKnown ? m_total : -1);
            emit readyRead();
            if (isFinished())
                return;
        }
        // finished comes after the last readyRead, so the reader sees all the data before the end.
        if (m_stage == Stage::Done) {
            m_finish();
            return;
        }
        // While the peer stays open, or while bytes are still waiting for room in the window, the
        // next readyRead or read starts the next pump.
        if (!m_peerClosed || m_available() > 0)
            return;
        // The connection ended: the end of a body that told no length, or
        // a reply cut short.
        if (m_stage == Stage::Body && m_remaining < 0)
            m_finish();
        else
            m_fail(RemoteHostClosedError, QStringLiteral("Connection closed before the whole reply came"));
    }

    // One step of reading; false while the buffer is full or the step waits
    // for more bytes.
    bool m_step()
    {
        // After each chunk's data, ChunkEnd expects an empty line. Trailer lines are skipped until
        // an empty line ends them.
        switch (m_stage) {
        case Stage::Head:
            return m_readHead();
        case Stage::Body:
            return m_readBody(m_remaining);
        case Stage::ChunkSize:
            return m_readChunkSize();
        case Stage::ChunkData:
            return m_readBody(m_remaining);
        case Stage::ChunkEnd:
        case Stage::Trailer: {
            QByteArray line;
            if (!m_readLine(&line))
                return false;
            if (m_stage == Stage::ChunkEnd) {
                if (!line.isEmpty())
                    return m_fail(ProtocolFailure, QStringLiteral("A chunk of the reply is not closed."));
                m_stage = Stage::ChunkSize;
            } else if (line.isEmpty()) {
                m_stage = Stage::Done;
            }
            return true;
        }
        case Stage::Done:
            return false;
        }
        return false;
    }

    // A line of the connection without its end, within kLongestLine.
    bool m_readLine(QByteArray* line)
    {
        // Reads one byte at a time, so nothing past the end of the line is consumed. A partial
        // line stays in m_line across calls, and an over-long line fails the reply, which also
        // returns false.
        while (m_available() > 0) {
            const QByteArray taken = m_take(1);
            if (taken.isEmpty())
                return false;
            const char c = taken.front();
            if (c == '\n') {
                if (m_line.endsWith('\r'))
                    m_line.chop(1);
                *line = std::exchange(m_line, {});
                return true;
            }
            m_line += c;
            if (m_line.size() > kLongestLine)
                return m_fail(ProtocolFailure, QStringLiteral("A line of the reply is too long."));
        }
        return false;
    }

    bool m_readHead()
    {
        while (m_available() > 0) {
            // Only what came new can end the head: a head trickled in byte
            // by byte is not searched again from its start each time.
            const qsizetype searched = std::max<qsizetype>(0, m_head.size() - 3);
            // The head never holds more than kLargestHead + 4 bytes, so the terminator of a head
            // that is exactly kLargestHead long still fits. Searching starts three bytes before
            // the old end, so a "\r\n\r\n" split across reads is still found.
            m_head += m_take(BoundedNetworkAccess::kLargestHead + 4 - m_head.size());
            const qsizetype end = m_head.indexOf("\r\n\r\n", searched);
            if (end >= 0) {
                // What came after the head belongs to the body: it is read
                // before the socket's bytes.
                m_pending = m_head.mid(end + 4) + m_pending;
                m_head.truncate(end);
                return m_headDone();
            }
            if (m_head.size() > BoundedNetworkAccess::kLargestHead)
                return m_fail(ProtocolFailure, QStringLiteral("The reply's header is too long."));
        }
        return false;
    }

    // For a status line such as "HTTP/1.1 200 OK", the second word is the code, and the reason
    // phrase is whatever follows the first two words and their spaces.
    bool m_headDone()
    {
        const QList<QByteArray> lines = m_head.split('\n');
        const QByteArray status = lines.value(0).trimmed();
        const QList<QByteArray> words = status.split(' ');
        bool numeric = false;
        const int code = words.value(1).toInt(&numeric);
        if (!status.startsWith("HTTP/1.") || !numeric || code < 100 || code > 999)
            return m_fail(ProtocolFailure, QStringLiteral("The reply is not of the web."));
        // After an interim answer, the stage stays Head, and any bytes that came after that head
        // wait in m_pending.
        if (code < 200) {
            // An interim answer; the real one follows.
            m_head.clear();
            return true;
        }
        const QByteArray reason = status.mid(words.value(0).size() + words.value(1).size() + 2).trimmed();
        // The reply tells the last answer's headers only: a redirect's
        // length, type and location do not mix with those of the page it
        // leads to. A null value takes a header off.
        for (const QByteArray& name : rawHeaderList())
            setRawHeader(name, QByteArray());
        QByteArray location;
        QByteArray transfer;
        bool lengthKnown = false;
        qint64 length = -1;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0)
                continue;
            const QByteArray name = line.left(colon).trimmed();
            const QByteArray value = line.mid(colon + 1).trimmed();
            const QByteArray lower = name.toLower();
            if (lower == "location")
                location = value;
            else if (lower == "transfer-encoding")
                transfer = value.toLower();
            else if (lower == "content-length") {
                bool ok = false;
                const qint64 told = value.toLongLong(&ok);
                // Several Content-Length headers are accepted only when they all agree.
                if (!ok || told < 0 || (lengthKnown && told != length))
                    return m_fail(ProtocolFailure, QStringLiteral("The reply's length is not a length."));
                lengthKnown = true;
                length = told;
            }
            // A repeated header is joined to the earlier value with ", ".
            setRawHeader(name, rawHeader(name).isEmpty() ? value : rawHeader(name) + ", " + value);
        }
        setAttribute(QNetworkRequest::HttpStatusCodeAttribute, code);
        setAttribute(QNetworkRequest::HttpReasonPhraseAttribute, QString::fromLatin1(reason));
        // A followed redirect returns false, which stops the step loop; the reconnection is
        // already queued.
        if (m_followRedirect(code, location))
            return false;
        // Chunked transfer encoding takes precedence over Content-Length, so a chunked body
        // reports no total.
        m_chunked = transfer.contains("chunked");
        m_lengthKnown = !m_chunked && lengthKnown;
        m_total = m_lengthKnown ? length : -1;
        // A reply to HEAD, a 204, a 304 or a declared length of 0 has no body and goes straight to
        // Done.
        if (m_verb == "HEAD" || code == 204 || code == 304 || (m_lengthKnown && length == 0))
            m_stage = Stage::Done;
        else if (m_chunked)
            m_stage = Stage::ChunkSize;
        else {
            m_stage = Stage::Body;
            m_remaining = m_lengthKnown ? length : -1;
        }
        // An error status records its error, but the body is still read and the reply finishes
        // normally; errorOccurred is not emitted here.
        if (const NetworkError error = errorOfStatus(code); error != NoError)
            setError(error, QStringLiteral("Error transferring %1 - server replied: %2")
                                .arg(url().toDisplayString(), QString::fromLatin1(reason)));
        emit metaDataChanged();
        return true;
    }

    qint64 m_available() const { return m_pending.size() + (m_socket ? m_socket->bytesAvailable() : 0); }

    // From what came with the head first, then from the socket.
    QByteArray m_take(qint64 most)
    {
        // Each call takes bytes from one source only. The socket is read only once m_pending is
        // empty, and callers reach this point only while m_available() is above zero.
        if (!m_pending.isEmpty()) {
            const QByteArray part = m_pending.left(most);
            m_pending.remove(0, part.size());
            return part;
        }
        return m_socket->read(std::min<qint64>(most, m_socket->bytesAvailable()));
    }

    // Takes no more than the window has room for. With a 64 KiB window, 60 KiB already waiting and
    // 10 KiB of the body remaining, at most 4 KiB is taken. A negative `remaining` means the body
    // ends only when the connection closes.
    bool m_readBody(qint64 remaining)
    {
        const qint64 room = m_window() - m_ready.size();
        if (room <= 0)
            return false;
        const qint64 most = remaining >= 0 ? std::min(room, remaining) : room;
        const QByteArray part = m_take(most);
        if (part.isEmpty())
            return false;
        m_ready += part;
        m_received += part.size();
        if (m_remaining >= 0) {
            m_remaining -= part.size();
            if (m_remaining == 0)
                m_stage = m_stage == Stage::ChunkData ? Stage::ChunkEnd : Stage::Done;
        }
        return true;
    }

    // The hex size comes before any ';' extension, so "1a;x=y" gives 26. Fifteen digits at most
    // keeps every size far within qint64, and a size of 0 starts the trailer.
    bool m_readChunkSize()
    {
        QByteArray line;
        if (!m_readLine(&line))
            return false;
        const qsizetype extension = line.indexOf(';');
        const QByteArray digits = (extension >= 0 ? line.left(extension) : line).trimmed();
        bool ok = false;
        const qint64 size = digits.toLongLong(&ok, 16);
        if (!ok || size < 0 || digits.size() > 15)
            return m_fail(ProtocolFailure, QStringLiteral("A chunk of the reply has no size."));
        if (size == 0) {
            m_stage = Stage::Trailer;
        } else {
            m_stage = Stage::ChunkData;
            m_remaining = size;
        }
        return true;
    }

    // A relative Location is resolved against the current URL. NoLessSafe, the default, accepts a
    // web target but not a move from https to http, while SameOrigin needs the scheme, host and
    // port to match. With any other policy value, allowed stays false and the 3xx reply is
    // delivered as it is.
    bool m_followRedirect(int code, const QByteArray& location)
    {
        if (code != 301 && code != 302 && code != 303 && code != 307 && code != 308)
            return false;
        if (location.isEmpty())
            return false;
        const QUrl from = url();
        const QUrl to = from.resolved(QUrl::fromEncoded(location));
        const auto policy = request().attribute(QNetworkRequest::RedirectPolicyAttribute).isValid()
                                ? QNetworkRequest::RedirectPolicy(
                                      request().attribute(QNetworkRequest::RedirectPolicyAttribute).toInt())
                                : QNetworkRequest::NoLessSafeRedirectPolicy;
        bool allowed = false;
        if (policy == QNetworkRequest::NoLessSafeRedirectPolicy)
            allowed = isWeb(to) && !(from.scheme().toLower() == QLatin1String("https") &&
                                     to.scheme().toLower() == QLatin1String("http"));
        else if (policy == QNetworkRequest::SameOriginRedirectPolicy)
            allowed = to.scheme().compare(from.scheme(), Qt::CaseInsensitive) == 0 &&
                      to.host().compare(from.host(), Qt::CaseInsensitive) == 0 &&
                      to.port(defaultPort(to)) == from.port(defaultPort(from));
        if (!allowed)
            return false;
        // Because the counter is decremented after the check, a limit of N follows N redirects and
        // fails on the one after. true is still returned so the caller stops parsing.
        if (m_redirectsLeft-- <= 0) {
            m_fail(TooManyRedirectsError, QStringLiteral("Too many redirects"));
            return true;
        }
        // A 303 always switches to GET with no body, as do a 301 or 302 after a POST. A 307 or 308
        // keeps the verb and the body.
        if (code == 303 || ((code == 301 || code == 302) && m_verb == "POST")) {
            m_verb = "GET";
            m_body.clear();
        }
        setUrl(to);
        emit redirected(to);
        QMetaObject::invokeMethod(
            this, [this] { m_connect(); }, Qt::QueuedConnection);
        // The reconnect is queued, but the socket is dropped straight away. The rest of the
        // redirect's body is never read, and a null m_socket ends the current pump loop.
        m_dropSocket();
        return true;
    }

    // Bytes the socket already holds can still be read, so the close is only recorded here and the
    // pump decides what it means.
    void m_closed()
    {
        if (isFinished() || !m_socket)
            return;
        // Whatever the socket still holds is read first, as the reader
        // makes room for it.
        m_peerClosed = true;
        m_schedulePump();
    }

    // Returning false lets a parsing step write `return m_fail(...)` and stop the loop. Once the
    // reply has finished, later failures are ignored, so only the first error counts.
    bool m_fail(NetworkError error, const QString& text)
    {
        if (isFinished())
            return false;
        m_dropSocket();
        setError(error, text);
        emit errorOccurred(error);
        m_finish();
        return false;
    }

    // readChannelFinished is emitted before finished, and both come only once.
    void m_finish()
    {
        if (isFinished())
            return;
        m_idle.stop();
        m_dropSocket();
        setFinished(true);
        emit readChannelFinished();
        emit finished();
    }

    void m_dropSocket()
    {
        if (!m_socket)
            return;
        // The pointer is cleared first so that a nested call sees no socket. Deletion is deferred
        // because this may run inside one of the socket's own signals.
        QSslSocket* socket = std::exchange(m_socket, nullptr);
        disconnect(socket, nullptr, this, nullptr);
        socket->abort();
        socket->deleteLater();
    }

    QByteArray m_verb;
    QByteArray m_body;
    QPointer<QSslSocket> m_socket;
    QTimer m_idle;
    Stage m_stage = Stage::Head;
    QByteArray m_head;
    // Bytes that arrived together with the head belong to the body, and m_take() reads them before
    // the socket.
    QByteArray m_pending;
    QByteArray m_line;
    // The window of body bytes that have been received but not yet read; its size is what holds
    // the connection back.
    QByteArray m_ready;
    // Bytes left in the body or the current chunk; -1 when the body has no length.
    qint64 m_remaining = -1;
    qint64 m_received = 0;
    qint64 m_total = -1;
    bool m_lengthKnown = false;
    bool m_chunked = false;
    bool m_pumping = false;
    bool m_pumpQueued = false;
    bool m_peerClosed = false;
    int m_redirectsLeft = 0;
};

} // namespace

BoundedNetworkAccess::BoundedNetworkAccess(QObject* parent)
    : QNetworkAccessManager(parent)
{
}

// Non-web schemes are passed to the base class. For any other, the operation becomes the verb,
// left empty for UnknownOperation, and at most kLargestUpload bytes of outgoingData are read once,
// at this point.
QNetworkReply* BoundedNetworkAccess::createRequest(Operation op, const QNetworkRequest& request,
                                                   QIODevice* outgoingData)
{
    if (!isWeb(request.url()))
        return QNetworkAccessManager::createRequest(op, request, outgoingData);
    QByteArray verb;
    switch (op) {
    case HeadOperation:
        verb = "HEAD";
        break;
    case GetOperation:
        verb = "GET";
        break;
    case PutOperation:
        verb = "PUT";
        break;
    case PostOperation:
        verb = "POST";
        break;
    case DeleteOperation:
        verb = "DELETE";
        break;
    case CustomOperation:
        verb = request.attribute(QNetworkRequest::CustomVerbAttribute).toByteArray();
        break;
    case UnknownOperation:
        break;
    }
    QByteArray body;
    if (outgoingData)
        body = outgoingData->read(kLargestUpload);
    return new BoundedHttpReply(op, request, verb, body, this);
}

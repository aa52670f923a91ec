#include "platform/CurlNetworkAccess.h"

#include "platform/MainQueue.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QNetworkReply>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <curl/curl.h>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace {

// The most an outgoing body may be; ours are empty.
constexpr qint64 kLargestUpload = 1024 * 1024;
// How long the application's end waits for transfers told to stop.
constexpr int kQuitWaitMs = 2000;
// libcurl's smallest receive buffer.
constexpr qint64 kSmallestBuffer = 1024;

using Fields = QList<std::pair<QByteArray, QByteArray>>;

bool isWeb(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

int defaultPort(const QUrl& url)
{
    return url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 ? 443 : 80;
}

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

QNetworkReply::NetworkError errorOfCurl(CURLcode code)
{
    switch (code) {
    case CURLE_OK:
        return QNetworkReply::NoError;
    case CURLE_COULDNT_CONNECT:
        return QNetworkReply::ConnectionRefusedError;
    case CURLE_COULDNT_RESOLVE_HOST:
        return QNetworkReply::HostNotFoundError;
    case CURLE_COULDNT_RESOLVE_PROXY:
        return QNetworkReply::ProxyNotFoundError;
    case CURLE_OPERATION_TIMEDOUT:
        return QNetworkReply::TimeoutError;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        return QNetworkReply::SslHandshakeFailedError;
    case CURLE_TOO_MANY_REDIRECTS:
        return QNetworkReply::TooManyRedirectsError;
    case CURLE_PARTIAL_FILE:
    case CURLE_GOT_NOTHING:
    case CURLE_SEND_ERROR:
        return QNetworkReply::RemoteHostClosedError;
    case CURLE_UNSUPPORTED_PROTOCOL:
        return QNetworkReply::ProtocolUnknownError;
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_RECV_ERROR:
    case CURLE_BAD_CONTENT_ENCODING:
    case CURLE_HTTP2:
        return QNetworkReply::ProtocolFailure;
    case CURLE_ABORTED_BY_CALLBACK:
    case CURLE_WRITE_ERROR:
        return QNetworkReply::OperationCanceledError;
    default:
        return QNetworkReply::UnknownNetworkError;
    }
}

// What the transfer's thread tells the reply, in order.
struct Event
{
    enum Kind { Head, Redirected } kind = Head;
    int status = 0;
    QByteArray reason;
    Fields fields;
    QUrl url;
};

class CurlReply;

// One transfer, shared by its reply on the main thread and its own thread.
// What the thread alone touches is marked; the rest is under `mutex`.
struct Transfer
{
    // Set before the thread starts; then the thread's alone.
    QUrl url;
    QByteArray verb;
    QByteArray body;
    Fields requestFields;
    QNetworkRequest::RedirectPolicy policy = QNetworkRequest::NoLessSafeRedirectPolicy;
    int redirectsLeft = 0;
    qint64 bufferSize = CurlNetworkAccess::kDefaultWindow;

    // The thread's alone: the answer being read.
    bool inHead = false;
    bool inBody = false;
    qint64 headBytes = 0;
    int status = 0;
    QByteArray reason;
    Fields fields;
    QUrl redirectTo;
    QNetworkReply::NetworkError failure = QNetworkReply::NoError;
    QString failureText;

    std::atomic<bool> cancelled{false};

    std::mutex mutex;
    // The body as it came, for the reader to take; at most `window` of it.
    QByteArray ready;
    qint64 window = CurlNetworkAccess::kDefaultWindow;
    qint64 received = 0;
    std::deque<Event> events;
    bool ended = false;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QString errorText;
    // The body waits for room; the reader asks for more.
    bool paused = false;
    bool resume = false;
    // The thread's handle, while it runs, to wake it.
    CURLM* multi = nullptr;
    bool drainQueued = false;

    // The main thread's alone.
    CurlReply* owner = nullptr;

    void wake()
    {
        // Under `mutex`.
        if (multi)
            curl_multi_wakeup(multi);
    }
    void cancel()
    {
        cancelled = true;
        std::lock_guard lock(mutex);
        wake();
    }
    // Has the reply look at what came, once for any number of calls before.
    void post();
    // The same, under `mutex`, once `drainQueued` was set.
    void postDrain();
    std::weak_ptr<Transfer> self;
};

// Every transfer whose thread still runs, so that the application's end can
// stop them and wait for them within a bound.
struct Running
{
    std::mutex mutex;
    std::condition_variable ended;
    std::vector<std::weak_ptr<Transfer>> transfers;

    static Running& shared()
    {
        static auto* running = new Running;
        return *running;
    }

    void add(const std::shared_ptr<Transfer>& transfer)
    {
        std::lock_guard lock(mutex);
        transfers.push_back(transfer);
    }
    void remove(const Transfer* transfer)
    {
        std::lock_guard lock(mutex);
        std::erase_if(transfers, [transfer](const std::weak_ptr<Transfer>& held) {
            const auto locked = held.lock();
            return !locked || locked.get() == transfer;
        });
        ended.notify_all();
    }
    static void stopAll()
    {
        Running& running = shared();
        std::unique_lock lock(running.mutex);
        for (const std::weak_ptr<Transfer>& held : running.transfers)
            if (const auto transfer = held.lock())
                transfer->cancel();
        running.ended.wait_for(lock, std::chrono::milliseconds(kQuitWaitMs),
                               [&running] { return running.transfers.empty(); });
    }
};

size_t onHeader(char* data, size_t size, size_t count, void* context)
{
    auto* t = static_cast<Transfer*>(context);
    const size_t bytes = size * count;
    if (t->cancelled)
        return 0;
    // Heads and trailers that never end are cut here, whatever libcurl's own
    // bounds are.
    t->headBytes += qint64(bytes);
    if (t->headBytes > CurlNetworkAccess::kLargestHead) {
        t->failure = QNetworkReply::ProtocolFailure;
        t->failureText = t->inBody ? QStringLiteral("The reply's trailer is too long.")
                                   : QStringLiteral("The reply's header is too long.");
        return 0;
    }
    const QByteArray line = QByteArray(data, qsizetype(bytes)).trimmed();
    if (t->inBody)
        return bytes; // A trailer: not told.
    if (!t->inHead) {
        // A status line: an answer begins, interim or not.
        const QList<QByteArray> words = line.split(' ');
        t->status = words.value(1).toInt();
        t->reason = line.mid(words.value(0).size() + words.value(1).size() + 2).trimmed();
        t->fields.clear();
        t->inHead = true;
        return bytes;
    }
    if (!line.isEmpty()) {
        // The reply takes each field in a time that grows with those it
        // holds: thousands of short ones would hold the main thread, however
        // few bytes they are.
        if (t->fields.size() >= CurlNetworkAccess::kMostHeaderFields) {
            t->failure = QNetworkReply::ProtocolFailure;
            t->failureText = QStringLiteral("The reply's header is too long.");
            return 0;
        }
        const qsizetype colon = line.indexOf(':');
        if (colon > 0)
            t->fields.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
        return bytes;
    }
    t->inHead = false;
    if (t->status < 200)
        return bytes; // An interim answer; the real one follows.

    // The head of the answer is whole: a redirect the policy allows is
    // followed without reading its body.
    QByteArray location;
    for (const auto& [name, value] : std::as_const(t->fields))
        if (name.compare("location", Qt::CaseInsensitive) == 0)
            location = value;
    const int code = t->status;
    if ((code == 301 || code == 302 || code == 303 || code == 307 || code == 308) && !location.isEmpty()) {
        const QUrl from = t->url;
        const QUrl to = from.resolved(QUrl::fromEncoded(location));
        bool allowed = false;
        if (t->policy == QNetworkRequest::NoLessSafeRedirectPolicy)
            allowed = isWeb(to) && !(from.scheme().toLower() == QLatin1String("https") &&
                                     to.scheme().toLower() == QLatin1String("http"));
        else if (t->policy == QNetworkRequest::SameOriginRedirectPolicy)
            allowed = to.scheme().compare(from.scheme(), Qt::CaseInsensitive) == 0 &&
                      to.host().compare(from.host(), Qt::CaseInsensitive) == 0 &&
                      to.port(defaultPort(to)) == from.port(defaultPort(from));
        if (allowed) {
            if (t->redirectsLeft-- <= 0) {
                t->failure = QNetworkReply::TooManyRedirectsError;
                t->failureText = QStringLiteral("Too many redirects");
            } else {
                t->redirectTo = to;
            }
            return 0;
        }
    }
    t->inBody = true;
    // The trailer has a bound of its own.
    t->headBytes = 0;
    Event event;
    event.kind = Event::Head;
    event.status = t->status;
    event.reason = t->reason;
    event.fields = t->fields;
    {
        std::lock_guard lock(t->mutex);
        t->events.push_back(std::move(event));
    }
    t->post();
    return bytes;
}

size_t onBody(char* data, size_t size, size_t count, void* context)
{
    auto* t = static_cast<Transfer*>(context);
    const size_t bytes = size * count;
    if (t->cancelled)
        return 0;
    std::lock_guard lock(t->mutex);
    // No more than the reader's buffer holds: the rest waits in the
    // connection, and the peer with it.
    if (!t->ready.isEmpty() && t->ready.size() + qint64(bytes) > t->window) {
        t->paused = true;
        return CURL_WRITEFUNC_PAUSE;
    }
    t->ready.append(data, qsizetype(bytes));
    t->received += qint64(bytes);
    if (!std::exchange(t->drainQueued, true))
        t->postDrain();
    return bytes;
}

int onProgress(void* context, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    // Told often, even while nothing comes: a stopped transfer ends here.
    return static_cast<Transfer*>(context)->cancelled ? 1 : 0;
}

// Sets up `easy` for the transfer's current address, verb and body; false
// when the library cannot keep the transfer to the web.
bool configure(CURL* easy, Transfer* t, char* errorBuffer, curl_slist** headers)
{
    curl_easy_reset(easy);
    const QByteArray address = t->url.toEncoded();
    curl_easy_setopt(easy, CURLOPT_URL, address.constData());
    // Only the web, also where a redirect would lead; we follow them
    // ourselves, as the request's policy says. A library too old to be told
    // so is not used.
    if (curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https") != CURLE_OK ||
        curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https") != CURLE_OK)
        return false;
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
    // Other threads run beside this one: no signals for time-outs.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    // A proxy's answer to CONNECT is not the site's.
    curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(
        easy, CURLOPT_BUFFERSIZE,
        long(std::clamp<qint64>(t->bufferSize, kSmallestBuffer, CurlNetworkAccess::kDefaultWindow)));
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, t);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, t);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, t);
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    if (t->verb == "GET") {
        curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    } else if (t->verb == "HEAD") {
        curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    } else {
        if (t->verb == "POST")
            curl_easy_setopt(easy, CURLOPT_POST, 1L);
        else
            curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, t->verb.constData());
        if (t->verb == "POST" || !t->body.isEmpty()) {
            curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(t->body.size()));
            curl_easy_setopt(easy, CURLOPT_COPYPOSTFIELDS, t->body.constData());
        }
    }
    for (const auto& [name, value] : std::as_const(t->requestFields))
        *headers = curl_slist_append(*headers, QByteArray(name + ": " + value).constData());
    // The body goes at once, without waiting for a go-ahead.
    *headers = curl_slist_append(*headers, "Expect:");
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, *headers);
    return true;
}

// Runs one answer of the transfer to its end, or until it is stopped.
CURLcode perform(CURLM* multi, CURL* easy, Transfer* t)
{
    curl_multi_add_handle(multi, easy);
    CURLcode result = CURLE_OK;
    for (;;) {
        int running = 0;
        if (curl_multi_perform(multi, &running) != CURLM_OK) {
            result = CURLE_FAILED_INIT;
            break;
        }
        if (running == 0) {
            int left = 0;
            while (CURLMsg* message = curl_multi_info_read(multi, &left))
                if (message->msg == CURLMSG_DONE && message->easy_handle == easy)
                    result = message->data.result;
            break;
        }
        if (t->cancelled) {
            result = CURLE_ABORTED_BY_CALLBACK;
            break;
        }
        bool resume = false;
        {
            std::lock_guard lock(t->mutex);
            resume = std::exchange(t->resume, false);
            if (resume)
                t->paused = false;
        }
        if (resume) {
            // May hand over what waited at once, and pause again.
            curl_easy_pause(easy, CURLPAUSE_CONT);
            continue;
        }
        curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
    }
    curl_multi_remove_handle(multi, easy);
    return result;
}

void run(const std::shared_ptr<Transfer>& self)
{
    Transfer* t = self.get();
    CURL* easy = curl_easy_init();
    CURLM* multi = curl_multi_init();
    {
        std::lock_guard lock(t->mutex);
        t->multi = multi;
    }
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QString text;
    char errorBuffer[CURL_ERROR_SIZE] = {};
    for (;;) {
        if (!easy || !multi) {
            error = QNetworkReply::UnknownNetworkError;
            text = QStringLiteral("The web library could not be started.");
            break;
        }
        t->inHead = false;
        t->inBody = false;
        t->headBytes = 0;
        t->redirectTo.clear();
        errorBuffer[0] = '\0';
        curl_slist* headers = nullptr;
        if (!configure(easy, t, errorBuffer, &headers)) {
            curl_slist_free_all(headers);
            error = QNetworkReply::ProtocolUnknownError;
            text = QStringLiteral("The web library cannot keep requests to http and https.");
            break;
        }
        const CURLcode result = perform(multi, easy, t);
        curl_slist_free_all(headers);
        if (t->cancelled) {
            error = QNetworkReply::OperationCanceledError;
            text = QStringLiteral("Operation canceled");
            break;
        }
        if (t->failure != QNetworkReply::NoError) {
            error = t->failure;
            text = t->failureText;
            break;
        }
        if (!t->redirectTo.isEmpty()) {
            const int code = t->status;
            if (code == 303 || ((code == 301 || code == 302) && t->verb == "POST")) {
                t->verb = "GET";
                t->body.clear();
            }
            t->url = t->redirectTo;
            Event event;
            event.kind = Event::Redirected;
            event.url = t->url;
            {
                std::lock_guard lock(t->mutex);
                t->events.push_back(std::move(event));
            }
            t->post();
            continue;
        }
        if (result == CURLE_OUT_OF_MEMORY && !t->inBody) {
            // A status or header line longer than libcurl keeps ends the
            // transfer as "Out of memory" before our head bound sees a line:
            // the log would blame the machine for the site's reply.
            error = QNetworkReply::ProtocolFailure;
            text = QStringLiteral("The reply's header is too long.");
        } else if (result != CURLE_OK) {
            error = errorOfCurl(result);
            text = errorBuffer[0] ? QString::fromLocal8Bit(errorBuffer)
                                  : QString::fromLatin1(curl_easy_strerror(result));
        }
        break;
    }
    if (easy)
        curl_easy_cleanup(easy);
    {
        std::lock_guard lock(t->mutex);
        t->multi = nullptr;
        t->ended = true;
        t->error = error;
        t->errorText = text;
    }
    if (multi)
        curl_multi_cleanup(multi);
    // A stopped transfer's reply has ended already, or is gone.
    if (!t->cancelled)
        t->post();
    Running::shared().remove(t);
}

// One web request, read as the reader takes it.
class CurlReply : public QNetworkReply
{
public:
    CurlReply(QNetworkAccessManager::Operation op, const QNetworkRequest& request, QByteArray verb,
              QByteArray body, QObject* parent)
        : QNetworkReply(parent)
        , m_transfer(std::make_shared<Transfer>())
    {
        setRequest(request);
        setUrl(request.url());
        setOperation(op);
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
        Transfer& t = *m_transfer;
        t.owner = this;
        t.self = m_transfer;
        t.url = request.url();
        t.verb = std::move(verb);
        t.body = std::move(body);
        for (const QByteArray& name : request.rawHeaderList()) {
            const QByteArray lower = name.toLower();
            // The framing is the library's to tell.
            if (lower == "host" || lower == "content-length" || lower == "connection" ||
                lower == "transfer-encoding")
                continue;
            t.requestFields.append({name, request.rawHeader(name)});
        }
        const QVariant policy = request.attribute(QNetworkRequest::RedirectPolicyAttribute);
        if (policy.isValid())
            t.policy = QNetworkRequest::RedirectPolicy(policy.toInt());
        t.redirectsLeft = std::max(0, request.maximumRedirectsAllowed());
        if (const int timeOut = request.transferTimeout(); timeOut > 0) {
            m_idle.setSingleShot(true);
            m_idle.setInterval(timeOut);
            connect(&m_idle, &QTimer::timeout, this,
                    [this] { m_fail(OperationCanceledError, QStringLiteral("Operation canceled")); });
        }
        // Started on the next turn, as the library's own replies are, so the
        // caller connects and sizes the buffer first.
        QMetaObject::invokeMethod(
            this, [this] { m_start(); }, Qt::QueuedConnection);
    }

    ~CurlReply() override
    {
        m_transfer->owner = nullptr;
        m_transfer->cancel();
    }

    void abort() override
    {
        if (isFinished())
            return;
        m_fail(OperationCanceledError, QStringLiteral("Operation canceled"));
    }

    bool isSequential() const override { return true; }

    qint64 bytesAvailable() const override
    {
        std::lock_guard lock(m_transfer->mutex);
        return m_readable() + QNetworkReply::bytesAvailable();
    }

    void setReadBufferSize(qint64 size) override
    {
        QNetworkReply::setReadBufferSize(size);
        std::lock_guard lock(m_transfer->mutex);
        m_transfer->window = size > 0 ? size : CurlNetworkAccess::kDefaultWindow;
        m_resume();
    }

    // Takes what the transfer's thread told since the last time.
    void drain()
    {
        std::deque<Event> events;
        bool ended = false;
        qint64 received = 0;
        NetworkError error = NoError;
        QString errorText;
        {
            std::lock_guard lock(m_transfer->mutex);
            m_transfer->drainQueued = false;
            events.swap(m_transfer->events);
            ended = m_transfer->ended;
            received = m_transfer->received;
            error = m_transfer->error;
            errorText = m_transfer->errorText;
        }
        for (Event& event : events) {
            if (isFinished())
                return;
            if (event.kind == Event::Redirected) {
                setUrl(event.url);
                emit redirected(event.url);
            } else {
                m_takeHead(event);
            }
        }
        if (isFinished())
            return;
        if (received != m_received) {
            m_received = received;
            m_touch();
            emit downloadProgress(m_received, m_total);
            emit readyRead();
            if (isFinished())
                return;
        }
        if (!ended)
            return;
        if (error != NoError)
            m_fail(error, errorText);
        else
            m_finish();
    }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        std::lock_guard lock(m_transfer->mutex);
        QByteArray& ready = m_transfer->ready;
        const qint64 readable = m_readable();
        if (readable <= 0)
            return isFinished() ? -1 : 0;
        const qint64 count = std::min<qint64>(maxSize, readable);
        std::copy_n(ready.constData(), count, data);
        ready.remove(0, count);
        m_taken += count;
        // Room again: the connection may be read on.
        m_resume();
        return count;
    }

private:
    // Under the transfer's mutex. What the reader was told of and has not
    // taken: bytes that came after the last readyRead wait for the next one,
    // so the progress told and what can be read always agree.
    qint64 m_readable() const { return std::min<qint64>(m_transfer->ready.size(), m_received - m_taken); }

    // Under the transfer's mutex.
    void m_resume()
    {
        if (m_transfer->paused && !m_transfer->resume) {
            m_transfer->resume = true;
            m_transfer->wake();
        }
    }

    void m_start()
    {
        if (isFinished())
            return;
        {
            std::lock_guard lock(m_transfer->mutex);
            m_transfer->bufferSize = m_transfer->window;
        }
        static const bool registered = [] {
            // Transfers still running at the application's end are stopped
            // and waited for a short while at most.
            qAddPostRoutine(&Running::stopAll);
            return true;
        }();
        Q_UNUSED(registered);
        Running::shared().add(m_transfer);
        m_touch();
        std::thread([transfer = m_transfer] { run(transfer); }).detach();
    }

    void m_takeHead(const Event& event)
    {
        // The reply tells the last answer's headers only: a redirect's
        // length, type and location do not mix with those of the page it
        // leads to. A null value takes a header off.
        for (const QByteArray& name : rawHeaderList())
            setRawHeader(name, QByteArray());
        for (const auto& [name, value] : event.fields)
            setRawHeader(name, rawHeader(name).isEmpty() ? value : rawHeader(name) + ", " + value);
        bool lengthKnown = false;
        const qint64 length = rawHeader("Content-Length").toLongLong(&lengthKnown);
        const bool chunked = rawHeader("Transfer-Encoding").toLower().contains("chunked");
        m_total = !chunked && lengthKnown ? length : -1;
        setAttribute(QNetworkRequest::HttpStatusCodeAttribute, event.status);
        setAttribute(QNetworkRequest::HttpReasonPhraseAttribute, QString::fromLatin1(event.reason));
        if (const NetworkError error = errorOfStatus(event.status); error != NoError)
            setError(error, QStringLiteral("Error transferring %1 - server replied: %2")
                                .arg(url().toDisplayString(), QString::fromLatin1(event.reason)));
        emit metaDataChanged();
    }

    void m_touch()
    {
        if (m_idle.interval() > 0)
            m_idle.start();
    }

    void m_fail(NetworkError error, const QString& text)
    {
        if (isFinished())
            return;
        m_transfer->cancel();
        setError(error, text);
        emit errorOccurred(error);
        m_finish();
    }

    void m_finish()
    {
        if (isFinished())
            return;
        m_idle.stop();
        m_transfer->cancel();
        setFinished(true);
        emit readChannelFinished();
        emit finished();
    }

    std::shared_ptr<Transfer> m_transfer;
    QTimer m_idle;
    // Told in downloadProgress, and taken by the reader, since the start.
    qint64 m_received = 0;
    qint64 m_taken = 0;
    qint64 m_total = -1;
};

void Transfer::post()
{
    std::lock_guard lock(mutex);
    if (!std::exchange(drainQueued, true))
        postDrain();
}

void Transfer::postDrain()
{
    MainQueue::async([weak = self] {
        if (const auto transfer = weak.lock(); transfer && transfer->owner)
            transfer->owner->drain();
    });
}

} // namespace

CurlNetworkAccess::CurlNetworkAccess(QObject* parent)
    : QNetworkAccessManager(parent)
{
    // Once, before any transfer's thread: libcurl's set-up is not for
    // threads to race on.
    static const bool started = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    Q_UNUSED(started);
}

QNetworkReply* CurlNetworkAccess::createRequest(Operation op, const QNetworkRequest& request,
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
    return new CurlReply(op, request, verb, body, this);
}

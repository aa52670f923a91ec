#include "platform/CurlNetworkAccess.h"

#include "core/BoundedDownload.h"
#include "support/EventLoop.h"
#include "support/LoopbackHttpServer.h"
#include "support/LoopbackSockets.h"
#include "support/ScopedEnvironmentVariable.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <mutex>
#include <netinet/in.h>
#include <optional>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

// A web proxy on 127.0.0.1 for one connection: it takes a request in
// absolute form, records its first line, passes it on to the server it
// names (on 127.0.0.1 only) in origin form, and hands the answer back.
class LoopbackProxy
{
public:
    LoopbackProxy()
    {
        m_listener = LoopbackSockets::listen(&m_port);
        m_thread = std::thread([this] { m_serve(); });
    }
    ~LoopbackProxy()
    {
        ::shutdown(m_listener, SHUT_RDWR);
        m_thread.join();
        ::close(m_listener);
    }
    QByteArray address() const { return "http://127.0.0.1:" + QByteArray::number(m_port); }
    QByteArray requestLine() const
    {
        std::lock_guard lock(m_mutex);
        return m_requestLine;
    }

private:
    void m_serve()
    {
        const int client = ::accept(m_listener, nullptr, nullptr);
        if (client < 0)
            return;
        const QByteArray request = LoopbackSockets::readHead(client);
        const qsizetype lineEnd = request.indexOf("\r\n");
        const QByteArray line = request.left(lineEnd);
        {
            std::lock_guard lock(m_mutex);
            m_requestLine = line;
        }
        // "GET http://127.0.0.1:port/path HTTP/1.1"
        const QList<QByteArray> words = line.split(' ');
        const QUrl target = QUrl::fromEncoded(words.value(1));
        const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(quint16(target.port(80)));
        if (target.host() == QLatin1String("127.0.0.1") &&
            ::connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
            const QByteArray passed = words.value(0) + ' ' + target.path(QUrl::FullyEncoded).toLatin1() +
                                      ' ' + words.value(2) + request.mid(lineEnd);
            ::send(server, passed.constData(), size_t(passed.size()), MSG_NOSIGNAL);
            char buffer[4096];
            for (ssize_t count; (count = ::recv(server, buffer, sizeof buffer, 0)) > 0;)
                ::send(client, buffer, size_t(count), MSG_NOSIGNAL);
        }
        ::close(server);
        ::close(client);
    }

    int m_listener = -1;
    quint16 m_port = 0;
    mutable std::mutex m_mutex;
    QByteArray m_requestLine;
    std::thread m_thread;
};

struct Fetched
{
    BoundedDownload::Result result;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QString errorText;
};

std::optional<Fetched> fetch(const QUrl& url, int timeOutMs = 5000)
{
    CurlNetworkAccess network;
    QObject context;
    QNetworkReply* reply = network.get(QNetworkRequest(url));
    std::optional<Fetched> fetched;
    BoundedDownload::collect(reply, 4096, &context, [&](const BoundedDownload::Result& got) {
        fetched = Fetched{got, reply->error(), reply->errorString()};
    });
    processEventsUntil([&] { return fetched.has_value(); }, timeOutMs);
    delete reply;
    return fetched;
}

// The proxy the environment names carries the request, unless the address
// is one it exempts.
TEST(CurlNetworkAccessTest, TheEnvironmentsProxyCarriesTheRequest)
{
    for (const bool exempt : {false, true}) {
        SCOPED_TRACE(exempt ? "exempt" : "through the proxy");
        LoopbackHttpServer server;
        server.setResponse(LoopbackHttpServer::response(200, "a#13"));
        LoopbackProxy proxy;
        ScopedEnvironmentVariable httpProxy("http_proxy", proxy.address());
        ScopedEnvironmentVariable upperProxy("HTTP_PROXY", {});
        ScopedEnvironmentVariable allProxy("ALL_PROXY", {});
        ScopedEnvironmentVariable allProxyLower("all_proxy", {});
        ScopedEnvironmentVariable noProxy("no_proxy", exempt ? QByteArray("127.0.0.1") : QByteArray());
        ScopedEnvironmentVariable noProxyUpper("NO_PROXY", {});
        const QUrl url = server.url(QStringLiteral("/file"));
        const std::optional<Fetched> fetched = fetch(url);
        ASSERT_TRUE(fetched.has_value());
        EXPECT_EQ(fetched->error, QNetworkReply::NoError);
        EXPECT_EQ(fetched->result.body, "a#13");
        ASSERT_EQ(server.requests().size(), 1);
        EXPECT_EQ(server.requests().first().path, "/file");
        const QByteArray expected = exempt ? QByteArray() : "GET " + url.toEncoded() + " HTTP/1.1";
        EXPECT_EQ(proxy.requestLine(), expected);
    }
}

// A key and a certificate made for 127.0.0.1 and signed by itself: no
// authority the system trusts stands behind it.
const char kUntrustedKey[] = "-----BEGIN PRIVATE KEY-----\n"
                             "MIGHAgEAMBMGByqGSM49AgEGCCqGSM49AwEHBG0wawIBAQQg8S9t3dxvM0ZWHS4q\n"
                             "vrLhcHRblLXzeGFxRXC+l7lkdUehRANCAATKILLxFVXTm2hFDQpIKdfWY3tcdXuu\n"
                             "PrYL8HPui58cIvv2Dle5I24gLCXdJfFzt+aiSYG/1xYXQNPtv+QK9HPf\n"
                             "-----END PRIVATE KEY-----\n";
const char kUntrustedCertificate[] = "-----BEGIN CERTIFICATE-----\n"
                                     "MIIBjzCCATagAwIBAgIUSExzCxvnoDv7zY7ONmtZGC+vHJowCgYIKoZIzj0EAwIw\n"
                                     "FDESMBAGA1UEAwwJMTI3LjAuMC4xMCAXDTI2MTIxMzA0MTgzNloYDzIxMjYxMTE5\n"
                                     "MDQxODM2WjAUMRIwEAYDVQQDDAkxMjcuMC4wLjEwWTATBgcqhkjOPQIBBggqhkjO\n"
                                     "PQMBBwNCAATKILLxFVXTm2hFDQpIKdfWY3tcdXuuPrYL8HPui58cIvv2Dle5I24g\n"
                                     "LCXdJfFzt+aiSYG/1xYXQNPtv+QK9HPfo2QwYjAdBgNVHQ4EFgQUpxPWU4xNIN8L\n"
                                     "HqCRHn2JdmyEqjAwHwYDVR0jBBgwFoAUpxPWU4xNIN8LHqCRHn2JdmyEqjAwDwYD\n"
                                     "VR0TAQH/BAUwAwEB/zAPBgNVHREECDAGhwR/AAABMAoGCCqGSM49BAMCA0cAMEQC\n"
                                     "IASRAoYLtti7vAGMoSq6vuLWffPiGYxpDPywO8uabUBBAiAndCFusepaac9zG82r\n"
                                     "J76oGB3IVGVl4Qjmv9MuwbtiPQ==\n"
                                     "-----END CERTIFICATE-----\n";

// A site whose certificate the system's authorities do not vouch for is
// not spoken to.
TEST(CurlNetworkAccessTest, ASiteTheSystemDoesNotTrustIsRefused)
{
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setPrivateKey(QSslKey(QByteArray(kUntrustedKey), QSsl::Ec));
    configuration.setLocalCertificate(QSslCertificate(QByteArray(kUntrustedCertificate)));
    QSslServer server;
    server.setSslConfiguration(configuration);
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    int requests = 0;
    QObject::connect(&server, &QTcpServer::pendingConnectionAvailable, [&] {
        while (QTcpSocket* socket = server.nextPendingConnection())
            QObject::connect(socket, &QTcpSocket::readyRead, [&requests] { ++requests; });
    });
    const std::optional<Fetched> fetched =
        fetch(QUrl(QStringLiteral("https://127.0.0.1:%1/file").arg(server.serverPort())));
    ASSERT_TRUE(fetched.has_value());
    EXPECT_EQ(fetched->error, QNetworkReply::SslHandshakeFailedError);
    EXPECT_TRUE(fetched->result.body.isEmpty());
    EXPECT_EQ(requests, 0);
}

// Heads, interim answers and trailers that never end are cut with an
// error, long before the test's patience ends.
TEST(CurlNetworkAccessTest, EndlessHeadsAndTrailersAreCut)
{
    auto repeated = [](const QByteArray& piece) {
        QByteArray bytes;
        while (bytes.size() < (1 << 20))
            bytes += piece;
        return bytes;
    };
    const struct
    {
        const char* name;
        QByteArray head;
    } cases[] = {
        {"header lines", "HTTP/1.1 200 OK\r\n" + repeated("X-Filler: aaaaaaaaaaaaaaaa\r\n")},
        {"a header line", "HTTP/1.1 200 OK\r\nX-Filler: "},
        {"a status line", "HTTP/1.1 200 "},
        {"interim answers", repeated("HTTP/1.1 100 Continue\r\n\r\n")},
        {"trailer lines", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4\r\na#13\r\n0\r\n" +
                              repeated("X-Trailer: aaaaaaaaaaaaaaaa\r\n")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackHttpServer server;
        server.setUnendingResponse(c.head);
        const std::optional<Fetched> fetched = fetch(server.url(QStringLiteral("/file")), 20000);
        ASSERT_TRUE(fetched.has_value());
        EXPECT_NE(fetched->error, QNetworkReply::NoError);
        EXPECT_FALSE(fetched->result.tooLarge);
        // The log names the site's reply, not the machine's memory.
        EXPECT_TRUE(fetched->errorText.contains(QLatin1String("too long"))) << qPrintable(fetched->errorText);
    }

    // A whole head of many short fields, well within the bytes a head may
    // take: each would cost the main thread more than the one before.
    QByteArray fields = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n";
    for (int i = 0; i <= CurlNetworkAccess::kMostHeaderFields; ++i)
        fields += "X-F" + QByteArray::number(i) + ": v\r\n";
    ASSERT_LT(fields.size(), CurlNetworkAccess::kLargestHead);
    LoopbackHttpServer server;
    server.setResponse(fields + "\r\nok");
    const std::optional<Fetched> fetched = fetch(server.url(QStringLiteral("/file")));
    ASSERT_TRUE(fetched.has_value());
    EXPECT_EQ(fetched->error, QNetworkReply::ProtocolFailure);
    EXPECT_TRUE(fetched->errorText.contains(QLatin1String("too long"))) << qPrintable(fetched->errorText);
}

} // namespace

/*
 * Each test serves raw HTTP bytes from a LoopbackHttpServer, asks for them through
 * CurlNetworkAccess, and passes the reply to BoundedDownload::collect with a byte bound, a context
 * object and a callback that stores the Result. processEventsUntil spins the event loop until that
 * Result arrives. The test then checks the Result's body and tooLarge flag against the reply's
 * error, headers or download progress. Each case builds its own server, network and context in
 * loop scope, and deletes the reply itself once its checks are done.
 */
#include "core/BoundedDownload.h"

#include "platform/CurlNetworkAccess.h"
#include "support/EventLoop.h"
#include "support/LoopbackHttpServer.h"

#include <QNetworkReply>
#include <QNetworkRequest>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

namespace {

// The head shared by the chunked cases: the server either streams chunks after it without end, or
// a case appends a literal chunked body to it.
const QByteArray kChunkedHead =
    "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nTransfer-Encoding: chunked\r\n\r\n";

// A reply that never ends is cut at the bound as its bytes come, whatever
// its framing and whatever was asked: the reply never takes more from the
// network than the bound and one read buffer.
TEST(BoundedDownloadTest, AnEndlessReplyIsCutAtTheBoundAsItComes)
{
    const struct
    {
        const char* name;
        qint64 chunkBytes; // 0: not chunked, no length told
        // The bound handed to collect. The cases range from a single page to 2 MiB, and from
        // chunks far smaller than the bound to chunks far larger.
        qint64 largest;
    } cases[] = {
        {"one-byte chunks", 1, 4096},
        {"two-byte chunks", 2, 4096},
        {"page-sized chunks", 4096, 4096},
        {"large chunks", qint64(1) << 20, 4096},
        {"large chunks, large bound", qint64(1) << 20, qint64(2) << 20},
        {"one-byte chunks, large bound", 1, 256 * 1024},
        {"no framing", 0, 4096},
    };
    for (const auto& c : cases) {
        // Each framing is tried as a POST with an empty body and as a GET, so the bound must hold
        // whichever method was asked.
        for (const bool post : {true, false}) {
            SCOPED_TRACE(testing::Message() << c.name << (post ? ", POST" : ", GET"));
            LoopbackHttpServer server;
            if (c.chunkBytes > 0)
                server.setUnendingChunks(kChunkedHead, c.chunkBytes);
            else
                server.setUnendingResponse("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\n");
            CurlNetworkAccess network;
            QObject context;
            QNetworkRequest request(server.url(QStringLiteral("/endless")));
            QNetworkReply* reply = post ? network.post(request, QByteArray()) : network.get(request);
            // The highest received count that downloadProgress reported, which is how much the
            // reply pulled from the network, apart from what collect kept in body.
            qint64 taken = 0;
            QObject::connect(reply, &QNetworkReply::downloadProgress,
                             [&](qint64 received, qint64) { taken = std::max(taken, received); });
            std::optional<BoundedDownload::Result> result;
            BoundedDownload::collect(reply, c.largest, &context,
                                     [&](const BoundedDownload::Result& got) { result = got; });
            // The wait is longer than in the other tests, since cases such as one-byte chunks up
            // to a 256 KiB bound need very many reads before the bound is crossed.
            ASSERT_TRUE(processEventsUntil([&] { return result.has_value(); }, 20000));
            EXPECT_TRUE(result->tooLarge);
            EXPECT_LE(result->body.size(), c.largest);
            // Together with the next check, this pins taken into the range (largest, largest +
            // readBufferSize]. With a bound of 4096, the reply must have received more than 4096
            // bytes, yet no more than 4096 plus one buffer.
            EXPECT_LE(taken, c.largest + reply->readBufferSize()) << "the bound and one buffer";
            EXPECT_GT(taken, c.largest) << "cut only past the bound";
            // The test owns the reply and deletes it only after the checks that read its error,
            // buffer size or headers.
            delete reply;
        }
    }
}

// Framings that end are read to their end, in whole, and a reply cut short
// is an error.
TEST(BoundedDownloadTest, RepliesThatEndAreReadWhole)
{
    // response is the exact bytes served, body the expected collected body (empty means it is not
    // checked), and failed whether the reply must end with an error. Chunk sizes are hex: "10"
    // promises 16 bytes but only 4 follow, and Content-Length 40 promises more than the 4 sent.
    const struct
    {
        const char* name;
        QByteArray response;
        QByteArray body;
        bool failed;
    } cases[] = {
        {"length told", LoopbackHttpServer::response(200, "a#13"), "a#13", false},
        {"chunks", kChunkedHead + "2\r\na#\r\n2;name=value\r\n13\r\n0\r\nTrailer: x\r\n\r\n", "a#13", false},
        {"to the close", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\na#13", "a#13", false},
        {"an interim answer first",
         "HTTP/1.1 100 Continue\r\n\r\n" + LoopbackHttpServer::response(200, "a#13"), "a#13", false},
        {"cut short", "HTTP/1.1 200 OK\r\nContent-Length: 40\r\n\r\na#13", {}, true},
        {"chunks cut short", kChunkedHead + "10\r\na#13", {}, true},
        {"a chunk without a size", kChunkedHead + "zz\r\na#13\r\n0\r\n\r\n", {}, true},
        {"not the web", "garbage\r\n\r\n", {}, true},
        {"a status of failure", LoopbackHttpServer::response(404, "gone"), "gone", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackHttpServer server;
        server.setResponse(c.response);
        CurlNetworkAccess network;
        QObject context;
        QNetworkReply* reply = network.get(QNetworkRequest(server.url(QStringLiteral("/file"))));
        std::optional<BoundedDownload::Result> result;
        BoundedDownload::collect(reply, 4096, &context,
                                 [&](const BoundedDownload::Result& got) { result = got; });
        ASSERT_TRUE(processEventsUntil([&] { return result.has_value(); }));
        // No case comes near the 4096 bound, so a failure must show as the reply's error, never as
        // tooLarge.
        EXPECT_FALSE(result->tooLarge);
        EXPECT_EQ(reply->error() != QNetworkReply::NoError, c.failed) << reply->errorString().toStdString();
        // The 404 case still expects its body, so an error status does not stop collect from
        // keeping what arrived.
        if (!c.body.isEmpty()) {
            EXPECT_EQ(result->body, c.body);
        }
        delete reply;
    }
}

// A redirect is followed as the request's policy allows, and no further.
TEST(BoundedDownloadTest, RedirectsFollowTheRequestsPolicy)
{
    LoopbackHttpServer site;
    // A second server has its own port, so /away leads to a different origin, while /moved's
    // relative Location stays on the same one.
    LoopbackHttpServer other;
    other.setResponse(LoopbackHttpServer::response(200, "elsewhere"));
    site.setResponseFor("/file", LoopbackHttpServer::response(200, "a#13"));
    site.setResponseFor("/moved", "HTTP/1.1 301 Moved\r\nLocation: /file\r\nContent-Length: 0\r\n\r\n");
    site.setResponseFor("/away",
                        "HTTP/1.1 302 Found\r\nLocation: " + other.url(QStringLiteral("/x")).toEncoded() +
                            "\r\nContent-Length: 0\r\n\r\n");
    // A 307 back to itself never ends, so only the redirect limit can stop it.
    site.setResponseFor("/loop", "HTTP/1.1 307 Again\r\nLocation: /loop\r\nContent-Length: 0\r\n\r\n");
    // In the cases with an empty body and NoError, the redirect is not followed, and the result is
    // the 3xx reply's own empty body. This happens for a cross-origin redirect under SameOrigin
    // and for any redirect under Manual.
    const struct
    {
        const char* path;
        QNetworkRequest::RedirectPolicy policy;
        QByteArray body;
        QNetworkReply::NetworkError error;
    } cases[] = {
        {"/moved", QNetworkRequest::NoLessSafeRedirectPolicy, "a#13", QNetworkReply::NoError},
        {"/moved", QNetworkRequest::SameOriginRedirectPolicy, "a#13", QNetworkReply::NoError},
        {"/away", QNetworkRequest::NoLessSafeRedirectPolicy, "elsewhere", QNetworkReply::NoError},
        {"/away", QNetworkRequest::SameOriginRedirectPolicy, "", QNetworkReply::NoError},
        {"/moved", QNetworkRequest::ManualRedirectPolicy, "", QNetworkReply::NoError},
        {"/loop", QNetworkRequest::NoLessSafeRedirectPolicy, "", QNetworkReply::TooManyRedirectsError},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.path << " " << int(c.policy));
        CurlNetworkAccess network;
        QObject context;
        QNetworkRequest request(site.url(QString::fromLatin1(c.path)));
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, c.policy);
        // Five allowed redirects let the /loop case reach TooManyRedirectsError quickly.
        request.setMaximumRedirectsAllowed(5);
        // Every case is a POST, so following a redirect here is checked for a request that carried
        // a body.
        QNetworkReply* reply = network.post(request, QByteArray());
        std::optional<BoundedDownload::Result> result;
        BoundedDownload::collect(reply, 4096, &context,
                                 [&](const BoundedDownload::Result& got) { result = got; });
        ASSERT_TRUE(processEventsUntil([&] { return result.has_value(); }));
        EXPECT_EQ(result->body, c.body);
        EXPECT_EQ(reply->error(), c.error);
        delete reply;
    }
}

// The reply tells the headers of the page a redirect led to, not those of
// the redirect mixed in: its length, type and location are the page's.
TEST(BoundedDownloadTest, AFollowedRedirectLeavesOnlyThePagesHeaders)
{
    LoopbackHttpServer site;
    site.setResponseFor("/page",
                        "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 4\r\n\r\na#13");
    // The redirect carries its own Content-Type and a zero Content-Length. A leak of its headers
    // would show as text/plain, a length of 0, or a Location header on the final reply.
    site.setResponseFor("/moved", "HTTP/1.1 301 Moved\r\nLocation: /page\r\nContent-Type: text/plain\r\n"
                                  "Content-Length: 0\r\n\r\n");
    CurlNetworkAccess network;
    QObject context;
    QNetworkRequest request(site.url(QStringLiteral("/moved")));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply* reply = network.get(request);
    std::optional<BoundedDownload::Result> result;
    BoundedDownload::collect(reply, 4096, &context,
                             [&](const BoundedDownload::Result& got) { result = got; });
    ASSERT_TRUE(processEventsUntil([&] { return result.has_value(); }));
    EXPECT_EQ(result->body, "a#13");
    EXPECT_EQ(reply->rawHeader("Content-Type"), "text/html");
    EXPECT_EQ(reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(), 4);
    EXPECT_FALSE(reply->hasRawHeader("Location"));
    delete reply;
}

} // namespace

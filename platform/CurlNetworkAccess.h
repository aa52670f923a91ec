#pragma once

#include <QNetworkAccessManager>

// A network access manager whose web requests (http and https) are read by
// libcurl, each on a thread of its own, so that a slow or hostile site never
// holds the main thread. A reply never takes more from the network than its
// read buffer holds: the transfer pauses while the buffer is full and the
// peer then waits, whatever the framing of its body. The reply shows the
// last answer's status and headers; redirects follow the request's policy,
// to http and https only, at most as many as it allows. Proxies named by
// the environment (http_proxy, https_proxy, no_proxy) are used as libcurl
// uses them. Other schemes go to the Qt library as before.
//
// Destroying or aborting a reply ends its transfer without waiting for it;
// at the application's end the transfers still running are told to stop and
// are waited for a short while at most.
class CurlNetworkAccess : public QNetworkAccessManager
{
public:
    // A reply whose read buffer is unlimited still waits at this much.
    static constexpr qint64 kDefaultWindow = 64 * 1024;
    // The most the heads of one answer (with any interim answers before it),
    // or its trailer, may take.
    static constexpr qint64 kLargestHead = 64 * 1024;
    // And at most this many fields in it.
    static constexpr qsizetype kMostHeaderFields = 256;

    explicit CurlNetworkAccess(QObject* parent = nullptr);

protected:
    QNetworkReply* createRequest(Operation op, const QNetworkRequest& request,
                                 QIODevice* outgoingData = nullptr) override;
};

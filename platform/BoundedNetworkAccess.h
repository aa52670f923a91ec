#pragma once

#include <QNetworkAccessManager>

// A network access manager whose web replies never take more from the
// network than their read buffer holds. The library's own HTTP reader
// takes a chunked body in whole, on a thread of its own that a reply's
// abort does not reach while the chunks keep coming: a server sending tiny
// chunks without end fills the memory whatever the reader's bound. Here the
// reply reads the connection itself, on the thread that owns it, and stops
// reading while its buffer is full; the peer then waits, whatever the
// framing of its body.
//
// Plain HTTP/1.1 over TCP or TLS, one request to a connection, no
// compression; redirects follow the request's policy. Other schemes go to
// the library as before.
class BoundedNetworkAccess : public QNetworkAccessManager
{
public:
    // A reply whose read buffer is unlimited still waits at this much.
    static constexpr qint64 kDefaultWindow = 64 * 1024;
    // The most a status line with its header fields may take.
    static constexpr qint64 kLargestHead = 64 * 1024;

    explicit BoundedNetworkAccess(QObject* parent = nullptr);

protected:
    QNetworkReply* createRequest(Operation op, const QNetworkRequest& request,
                                 QIODevice* outgoingData = nullptr) override;
};

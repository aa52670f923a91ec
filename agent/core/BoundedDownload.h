#pragma once

#include <QByteArray>

#include <functional>

class QNetworkReply;
class QObject;

// Takes the body of a web reply as it arrives, never holding more than a
// bound of it: a server may answer with anything, of any length, and what
// it sends must neither fill the memory nor hold the main thread.
namespace BoundedDownload {

struct Result
{
    // What came, at most the bound.
    QByteArray body;
    // The reply announced or brought more than the bound and was aborted.
    bool tooLarge = false;
};

// Reads `reply`'s body into a Result of at most `largest` bytes; a reply
// that announces or brings more is aborted at once. `finished` runs once,
// in `context`'s thread, when the reply has ended (its error() tells how),
// and not at all when `context` is gone by then.
void collect(QNetworkReply* reply, qint64 largest, QObject* context,
             std::function<void(const Result& result)> finished);

} // namespace BoundedDownload

#include "core/BoundedDownload.h"

#include <QNetworkReply>
#include <QNetworkRequest>

#include <algorithm>
#include <memory>

void BoundedDownload::collect(QNetworkReply* reply, qint64 largest, QObject* context,
                              std::function<void(const Result& result)> finished)
{
    auto result = std::make_shared<Result>();
    // The network thread stops reading once this much waits for us, so a
    // flood cannot pile up while the main thread is busy elsewhere.
    reply->setReadBufferSize(std::clamp<qint64>(largest + 1, 1, 64 * 1024));
    auto giveUp = [reply, result] {
        result->tooLarge = true;
        // Ends the reply at once; its finished signal comes from inside.
        reply->abort();
    };
    auto take = [reply, largest, result, giveUp] {
        if (result->tooLarge)
            return;
        const qint64 available = reply->bytesAvailable();
        if (available <= 0)
            return;
        if (result->body.size() + available > largest)
            giveUp();
        else
            result->body += reply->read(available);
    };
    QObject::connect(reply, &QNetworkReply::metaDataChanged, context, [reply, largest, result, giveUp] {
        bool known = false;
        const qint64 announced = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
        if (known && announced > largest && !result->tooLarge)
            giveUp();
    });
    QObject::connect(reply, &QNetworkReply::readyRead, context, take);
    QObject::connect(reply, &QNetworkReply::finished, context, [take, result, finished] {
        take();
        finished(*result);
    });
}

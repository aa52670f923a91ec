#include "core/ManualDocument.h"

#include "core/AgentLog.h"
#include "core/BoundedDownload.h"
#include "platform/BoundedRead.h"
#include "platform/ConcurrentQueue.h"
#include "platform/MainQueue.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextFragment>
#include <QTextImageFormat>

#include <atomic>
#include <cmath>
#include <utility>

namespace {

bool isWeb(const QString& scheme)
{
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

// The folder of the bundled manual's page, as written.
QString folderOf(const QUrl& manual)
{
    return QFileInfo(QDir::cleanPath(manual.toLocalFile())).path();
}

// The bytes of a "data:" address: they are part of the page, which is
// bounded already.
QByteArray dataBytes(const QUrl& url)
{
    const QByteArray whole = url.path(QUrl::FullyEncoded).toLatin1();
    const qsizetype comma = whole.indexOf(',');
    if (comma < 0)
        return {};
    const QByteArray payload = QByteArray::fromPercentEncoding(whole.mid(comma + 1));
    if (whole.left(comma).toLower().endsWith(";base64"))
        return QByteArray::fromBase64(payload);
    return payload;
}

} // namespace

struct ManualDocument::DecodeCounts
{
    std::atomic<int> decoded{0};
    std::atomic<int> onMainThread{0};
};

ManualDocument::ManualDocument(ConcurrentQueue& pictures, QObject* parent)
    : QTextDocument(parent)
    , m_pictures(pictures)
    , m_counts(std::make_shared<DecodeCounts>())
    , m_budget(std::make_shared<PictureBudget>())
{
    m_relayout.setSingleShot(true);
    m_relayout.setInterval(kRelayoutDelayMs);
    connect(&m_relayout, &QTimer::timeout, this, [this] {
        ++m_pictureLayouts;
        markContentsDirty(0, characterCount());
        emit picturesLaidOut();
    });
}

int ManualDocument::picturesDecoded() const
{
    return m_counts->decoded;
}

int ManualDocument::picturesDecodedOnMainThread() const
{
    return m_counts->onMainThread;
}

ManualDocument::~ManualDocument()
{
    forgetPage();
}

void ManualDocument::setNetwork(QNetworkAccessManager* network)
{
    m_network = network;
}

bool ManualDocument::admits(const QUrl& manual, const QUrl& url)
{
    if (!manual.isValid() || !url.isValid())
        return false;
    if (manual.isLocalFile()) {
        if (!url.isLocalFile() || !url.host().isEmpty() || !manual.host().isEmpty())
            return false;
        const QString path = url.toLocalFile();
        if (path.contains(QChar(0)))
            return false;
        const QString folder = folderOf(manual);
        // "/" holds the whole machine: a manual there has no folder of its own.
        if (!folder.startsWith(u'/') || folder == QLatin1String("/"))
            return false;
        return QDir::cleanPath(path).startsWith(folder + u'/');
    }
    const QString scheme = manual.scheme().toLower();
    if (!isWeb(scheme) || url.scheme().toLower() != scheme || manual.host().isEmpty())
        return false;
    const int port = scheme == QLatin1String("https") ? 443 : 80;
    return url.host().compare(manual.host(), Qt::CaseInsensitive) == 0 && url.port(port) == manual.port(port);
}

QString ManualDocument::localFileOf(const QUrl& manual, const QUrl& url)
{
    if (!manual.isLocalFile() || !admits(manual, url))
        return {};
    // A link inside the folder may still lead out of it.
    const QString folder = QFileInfo(folderOf(manual)).canonicalFilePath();
    const QString file = QFileInfo(QDir::cleanPath(url.toLocalFile())).canonicalFilePath();
    if (folder.isEmpty() || file.isEmpty() || !file.startsWith(folder + u'/'))
        return {};
    return file;
}

QImage ManualDocument::decodePicture(const QByteArray& bytes, const QSize& shown, int widest,
                                     PictureBudget* budget)
{
    if (budget && budget->dropped)
        return {};
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    // The header first: a small file may still claim a picture that would
    // take gigabytes once decoded.
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty() || qint64(size.width()) * size.height() > kMostPixels)
        return {};
    QSize target = size;
    if (shown.width() > 0 && shown.height() > 0)
        target = shown;
    else if (shown.width() > 0)
        target = QSize(shown.width(),
                       std::max(1, int(std::lround(double(size.height()) * shown.width() / size.width()))));
    else if (shown.height() > 0)
        target = QSize(std::max(1, int(std::lround(double(size.width()) * shown.height() / size.height()))),
                       shown.height());
    // Wider than the page: as wide as it, in proportion.
    if (widest > 0 && target.width() > widest)
        target =
            QSize(widest, std::max(1, int(std::lround(double(target.height()) * widest / target.width()))));
    if (qint64(target.width()) * target.height() > kMostPixels)
        return {};
    if (budget) {
        // Taken before the decoding, so that pictures decoded side by side
        // cannot pass the bound together.
        const qint64 cost = qint64(target.width()) * target.height() * 4;
        qint64 left = budget->bytesLeft;
        do {
            if (left < cost)
                return {};
        } while (!budget->bytesLeft.compare_exchange_weak(left, left - cost));
    }
    if (target != size)
        reader.setScaledSize(target);
    QImage picture = reader.read();
    if (picture.isNull() && budget)
        budget->bytesLeft += qint64(target.width()) * target.height() * 4;
    return picture;
}

void ManualDocument::forgetPage()
{
    ++m_generation;
    // What is still queued for the page before is not decoded.
    m_budget->dropped = true;
    m_budget = std::make_shared<PictureBudget>();
    m_pictureCount = 0;
    m_waiting.clear();
    m_decodingNow = 0;
    m_loaded.clear();
    m_pending.clear();
    m_decoding.clear();
    m_shownSizes.clear();
    m_shownSizesRead = false;
    m_relayout.stop();
    m_fetches = 0;
    m_html.clear();
    // Dropped: none of them can reach this page any more.
    const QList<QPointer<QNetworkReply>> replies = std::exchange(m_replies, {});
    for (QNetworkReply* reply : replies) {
        if (reply) {
            reply->abort();
            reply->deleteLater();
        }
    }
}

void ManualDocument::showPage(const QUrl& url, const QString& html)
{
    forgetPage();
    setBaseUrl(url);
    m_html = html;
    setHtml(html);
    m_fitPicturesToPage();
    // The sizes are read from the whole page, once it is all there.
    m_shownSizes.clear();
    m_shownSizesRead = false;
}

QPixmap ManualDocument::blankPicture()
{
    // Made on the main thread, where pictures are asked for.
    static const QPixmap blank = [] {
        QImage image(1, 1, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        return QPixmap::fromImage(image);
    }();
    return blank;
}

bool ManualDocument::isBlank(const QVariant& resource)
{
    return resource.typeId() != QMetaType::QPixmap ||
           resource.value<QPixmap>().cacheKey() == blankPicture().cacheKey();
}

QVariant ManualDocument::loadResource(int type, const QUrl& name)
{
    const QVariant value = m_resource(type, name);
    if (type != ImageResource)
        return value;
    // The view's picture handler decodes bytes it is given at every layout,
    // and reads a picture it is not given straight from the file its source
    // names, relative to the working folder, unbounded and on this thread:
    // it is always given a ready pixmap, a blank one where there is none of
    // the manual's (yet).
    if (value.typeId() == QMetaType::QPixmap)
        return value;
    return blankPicture();
}

QSize ManualDocument::m_shownSize(const QUrl& url)
{
    if (!m_shownSizesRead) {
        m_shownSizesRead = true;
        for (QTextBlock block = begin(); block.isValid(); block = block.next()) {
            for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
                const QTextCharFormat format = it.fragment().charFormat();
                if (!format.isImageFormat())
                    continue;
                const QTextImageFormat image = format.toImageFormat();
                const QUrl source = baseUrl().resolved(QUrl::fromEncoded(image.name().toUtf8()));
                const QSize here(int(std::ceil(std::max(0.0, image.width()))),
                                 int(std::ceil(std::max(0.0, image.height()))));
                // Shown twice at two sizes: decoded for the larger.
                QSize& known = m_shownSizes[source];
                known = known.expandedTo(here);
            }
        }
    }
    return m_shownSizes.value(url);
}

int ManualDocument::m_pageWidth() const
{
    if (textWidth() <= 0)
        return 0;
    return std::max(1, int(std::floor(textWidth() - 2 * documentMargin())));
}

void ManualDocument::m_fitPicturesToPage()
{
    const int widest = m_pageWidth();
    if (widest <= 0)
        return;
    QList<std::pair<QTextFragment, QTextImageFormat>> wide;
    for (QTextBlock block = begin(); block.isValid(); block = block.next()) {
        for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            if (format.isImageFormat() && format.toImageFormat().width() > widest)
                wide.append({it.fragment(), format.toImageFormat()});
        }
    }
    QTextCursor cursor(this);
    for (auto& [fragment, format] : wide) {
        if (format.height() > 0)
            format.setHeight(format.height() * widest / format.width());
        format.setWidth(widest);
        cursor.setPosition(fragment.position());
        cursor.setPosition(fragment.position() + fragment.length(), QTextCursor::KeepAnchor);
        cursor.setCharFormat(format);
    }
}

void ManualDocument::m_decode(const QUrl& url, const QByteArray& bytes)
{
    // A page of many pictures gets its first ones only: each costs a worker
    // the decoding of up to the largest picture, however small it is shown.
    if (m_pictureCount >= kMostPictures) {
        m_loaded.insert(url, QVariant());
        return;
    }
    ++m_pictureCount;
    m_decoding.insert(url);
    m_waiting.append({url, bytes});
    m_decodeNext();
}

void ManualDocument::m_decodeNext()
{
    // One at a time: decoding a picture takes the whole of it in memory
    // before it is scaled to the size shown.
    while (m_decodingNow < kDecodesAtOnce && !m_waiting.isEmpty()) {
        const auto [url, bytes] = m_waiting.takeFirst();
        ++m_decodingNow;
        m_decodeOnWorker(url, bytes);
    }
}

void ManualDocument::m_decodeOnWorker(const QUrl& url, const QByteArray& bytes)
{
    // Crisp on a screen of more pixels than points.
    const qreal ratio = qGuiApp ? std::max<qreal>(1.0, qGuiApp->devicePixelRatio()) : 1.0;
    const QSize shown = m_shownSize(url);
    const QSize target(int(std::ceil(shown.width() * ratio)), int(std::ceil(shown.height() * ratio)));
    const int widest = m_pageWidth();
    const int widestTarget = int(std::floor(widest * ratio));
    QPointer<ManualDocument> self(this);
    const quint64 generation = m_generation;
    std::shared_ptr<DecodeCounts> counts = m_counts;
    std::shared_ptr<PictureBudget> budget = m_budget;
    m_pictures.async(
        [self, url, bytes, shown, target, widest, widestTarget, ratio, generation, counts, budget] {
            // The page is gone: nothing of it is decoded.
            if (budget->dropped)
                return;
            QImage picture = decodePicture(bytes, target, widestTarget, budget.get());
            qreal used = ratio;
            // Never refused for the screen's sake alone: one that the bounds take
            // at the size the page gives is shown, if less crisply.
            if (picture.isNull() && ratio > 1.0) {
                picture = decodePicture(bytes, shown, widest, budget.get());
                used = 1.0;
            }
            ++counts->decoded;
            if (MainQueue::isMainThread())
                ++counts->onMainThread;
            // A picture the page gives no size is shown at its own, unless the
            // page is narrower: then as wide as the page.
            qreal shownRatio = used;
            if (target.isNull())
                shownRatio = widest > 0 && picture.width() > widest ? qreal(picture.width()) / widest : 1.0;
            MainQueue::async([self, url, picture, shownRatio, generation] {
                if (!self || self->m_generation != generation)
                    return;
                --self->m_decodingNow;
                self->m_decoded(url, picture, shownRatio);
                self->m_decodeNext();
            });
        });
}

void ManualDocument::m_decoded(const QUrl& url, const QImage& picture, qreal ratio)
{
    m_decoding.remove(url);
    if (picture.isNull()) {
        m_loaded.insert(url, QVariant());
        return;
    }
    // The pixmap is made here, once; layouts and paints then only share it.
    QPixmap pixmap = QPixmap::fromImage(picture);
    pixmap.setDevicePixelRatio(ratio);
    m_loaded.insert(url, pixmap);
    if (!m_relayout.isActive())
        m_relayout.start();
}

QVariant ManualDocument::m_resource(int type, const QUrl& name)
{
    const bool data = name.scheme().compare(QLatin1String("data"), Qt::CaseInsensitive) == 0;
    const QUrl url = data ? name : baseUrl().resolved(name);
    const auto known = m_loaded.constFind(url);
    if (known != m_loaded.constEnd())
        return *known;
    if (m_decoding.contains(url))
        return {};
    if (data) {
        const QByteArray bytes = dataBytes(name);
        if (type != ImageResource)
            return bytes;
        m_decode(url, bytes);
        return {};
    }
    if (!admits(m_manual, url)) {
        qCInfo(lcWindows).noquote() << "The manual's page names" << url.toDisplayString()
                                    << "outside the manual's own place; it is not loaded";
        m_loaded.insert(url, QVariant());
        return {};
    }
    if (!url.isLocalFile()) {
        m_fetch(type, url);
        return {};
    }
    // A bundled manual's file: a regular one of the folder, read within the
    // bound and never waited on.
    QByteArray bytes;
    const QString file = localFileOf(m_manual, url);
    if (!file.isEmpty()) {
        if (const std::optional<QByteArray> read = BoundedRead::whole(file, kLargestResource))
            bytes = *read;
    }
    if (type == ImageResource && !bytes.isEmpty()) {
        m_decode(url, bytes);
        return {};
    }
    const QVariant value = bytes.isEmpty() ? QVariant() : QVariant(bytes);
    m_loaded.insert(url, value);
    return value;
}

void ManualDocument::m_fetch(int type, const QUrl& url)
{
    if (!m_network || m_pending.contains(url))
        return;
    if (m_fetches >= kMostFetches) {
        m_loaded.insert(url, QVariant());
        return;
    }
    ++m_fetches;
    m_pending.insert(url);
    QNetworkRequest request(url);
    request.setTransferTimeout();
    // A resource of the site stays on the site.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    QNetworkReply* reply = m_network->get(request);
    m_replies.append(reply);
    const quint64 generation = m_generation;
    BoundedDownload::collect(reply, kLargestResource, this,
                             [this, reply, url, type, generation](const BoundedDownload::Result& result) {
                                 reply->deleteLater();
                                 if (generation != m_generation)
                                     return;
                                 m_pending.remove(url);
                                 const QVariant status =
                                     reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
                                 QByteArray bytes;
                                 if (!result.tooLarge && reply->error() == QNetworkReply::NoError &&
                                     (!status.isValid() || (status.toInt() >= 200 && status.toInt() <= 299)))
                                     bytes = result.body;
                                 if (type == ImageResource && !bytes.isEmpty()) {
                                     // Laid out once it is decoded, with the others ready then.
                                     m_decode(url, bytes);
                                 } else {
                                     m_loaded.insert(url, bytes.isEmpty() ? QVariant() : QVariant(bytes));
                                     // A style sheet counts only while the page is read.
                                     if (type == StyleSheetResource && !bytes.isEmpty()) {
                                         setHtml(m_html);
                                         // The page read anew has its pictures' own widths again.
                                         m_fitPicturesToPage();
                                     }
                                 }
                                 emit resourceArrived(url);
                             });
}

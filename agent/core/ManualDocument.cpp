#include "core/ManualDocument.h"

#include "core/AgentLog.h"
#include "core/BoundedDownload.h"
#include "platform/BoundedRead.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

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

ManualDocument::ManualDocument(QObject* parent)
    : QTextDocument(parent)
{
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

QByteArray ManualDocument::checkedImage(const QByteArray& bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    // Only the header is read here; a small file may still claim a picture
    // that would take gigabytes once decoded.
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty() || qint64(size.width()) * size.height() > kMostPixels)
        return {};
    return bytes;
}

void ManualDocument::forgetPage()
{
    ++m_generation;
    m_loaded.clear();
    m_pending.clear();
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
}

QByteArray ManualDocument::blankPicture()
{
    static const QByteArray blank = [] {
        QImage image(1, 1, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return buffer.data();
    }();
    return blank;
}

QVariant ManualDocument::loadResource(int type, const QUrl& name)
{
    const QVariant value = m_resource(type, name);
    if (type != ImageResource)
        return value;
    // The view's picture handler reads a picture it is not given, or cannot
    // decode, straight from the file its source names, relative to the
    // working folder, unbounded and on this thread: it is always given one,
    // a blank one where there is none of the manual's (yet).
    if (value.typeId() == QMetaType::QByteArray && !QImage::fromData(value.toByteArray()).isNull())
        return value;
    return blankPicture();
}

QVariant ManualDocument::m_resource(int type, const QUrl& name)
{
    if (name.scheme().compare(QLatin1String("data"), Qt::CaseInsensitive) == 0) {
        const QByteArray bytes = dataBytes(name);
        return type == ImageResource ? QVariant(checkedImage(bytes)) : QVariant(bytes);
    }
    const QUrl url = baseUrl().resolved(name);
    const auto known = m_loaded.constFind(url);
    if (known != m_loaded.constEnd())
        return *known;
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
    QVariant value;
    const QString file = localFileOf(m_manual, url);
    if (!file.isEmpty()) {
        if (const std::optional<QByteArray> bytes = BoundedRead::whole(file, kLargestResource))
            value = type == ImageResource ? checkedImage(*bytes) : *bytes;
    }
    if (value.toByteArray().isEmpty())
        value = QVariant();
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
                                     bytes = type == ImageResource ? checkedImage(result.body) : result.body;
                                 m_loaded.insert(url, bytes.isEmpty() ? QVariant() : QVariant(bytes));
                                 if (!bytes.isEmpty()) {
                                     // A style sheet counts only while the page is read; a
                                     // picture is taken at the next layout.
                                     if (type == StyleSheetResource)
                                         setHtml(m_html);
                                     else
                                         markContentsDirty(0, characterCount());
                                 }
                                 emit resourceArrived(url);
                             });
}

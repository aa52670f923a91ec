#include "setup/PAWebManual.h"

#include "core/BoundedDownload.h"
#include "core/ManualDocument.h"
#include "core/ManualPageShape.h"
#include "platform/BoundedRead.h"
#include "platform/CurlNetworkAccess.h"
#include "platform/MainQueue.h"
#include "platform/Resources.h"
#include "platform/widgets/WindowPlacement.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTextBrowser>
#include <QWidget>

#ifndef PALISOR_MANUAL_SITE
#define PALISOR_MANUAL_SITE ""
#endif

namespace {

QUrl builtInManual()
{
    QString site = QStringLiteral(PALISOR_MANUAL_SITE);
    while (site.endsWith(u'/'))
        site.chop(1);
    if (!site.isEmpty())
        return QUrl(site + QLatin1String(PAWebManual::kManualPath));
    const QString bundled = Resources::pathForResource(QStringLiteral("helper22"), QStringLiteral("html"));
    return bundled.isEmpty() ? QUrl() : QUrl::fromLocalFile(bundled);
}

QUrl withoutFragment(QUrl url)
{
    url.setFragment(QString());
    return url;
}

} // namespace

PAWebManual::PAWebManual(ConcurrentQueue& pictures, QObject* parent)
    : QObject(parent)
    , manualURL(builtInManual())
    , m_pictures(pictures)
{
}

PAWebManual::~PAWebManual()
{
    // A page still arriving is dropped; nothing of it reaches the view.
    if (QNetworkReply* pending = m_reply) {
        m_reply = nullptr;
        disconnect(pending, nullptr, this, nullptr);
        pending->abort();
    }
}

void PAWebManual::openManual()
{
    if (manualWindow) {
        // Above ordinary windows, as a menu is. A flag changed on a shown
        // window hides it, so it is set before the window is shown again.
        if (!manualWindow->windowFlags().testFlag(Qt::WindowStaysOnTopHint))
            manualWindow->setWindowFlag(Qt::WindowStaysOnTopHint, true);
        showOnScreen(manualWindow);
    }
    m_load(manualURL);
}

QNetworkAccessManager* PAWebManual::m_network()
{
    if (!m_manager)
        m_manager = new CurlNetworkAccess(this);
    return m_manager;
}

void PAWebManual::m_load(const QUrl& url)
{
    if (manualWebView && manualWebView != m_linkedView) {
        m_linkedView = manualWebView;
        // Links are followed here, through the same fetch as the page.
        manualWebView->setOpenLinks(false);
        // The width a page gives its pictures stays the same when a picture
        // that has come makes the page long enough to scroll.
        manualWebView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        connect(manualWebView, &QTextBrowser::anchorClicked, this, &PAWebManual::m_followLink);
        // The view's own document would read whatever file the page names,
        // on the main thread; this one takes only the manual's own.
        m_document = new ManualDocument(m_pictures, manualWebView);
        m_document->setNetwork(m_network());
        // The look the window gave the view's own document stays.
        m_document->setDocumentMargin(manualWebView->document()->documentMargin());
        m_document->setDefaultFont(manualWebView->document()->defaultFont());
        manualWebView->setDocument(m_document);
    }
    if (m_document)
        m_document->setManual(manualURL);
    // A page still arriving would replace this one when it ends.
    if (m_reply) {
        QNetworkReply* old = m_reply;
        m_reply = nullptr;
        old->abort();
    }
    m_current = url;
    const quint64 load = ++m_loads;
    if (!url.isValid() || url.isEmpty()) {
        if (m_document)
            m_document->forgetPage();
        if (manualWebView)
            manualWebView->setPlainText(QStringLiteral("The manual is not installed."));
        emit pageLoaded(url, false);
        return;
    }
    if (url.isLocalFile()) {
        // The bundled manual: a regular file of its folder, read within the
        // bound without waiting on anything (a FIFO or a device is refused),
        // and shown on a later turn as a fetched page is.
        const QString file = ManualDocument::localFileOf(manualURL, url);
        QString error = QStringLiteral("Not a page of the manual.");
        std::optional<QByteArray> page;
        if (!file.isEmpty())
            page = BoundedRead::whole(file, ManualDocument::kLargestPage, &error);
        QPointer<PAWebManual> self(this);
        MainQueue::async([self, load, page, error] {
            if (self && self->m_loads == load)
                self->m_show(page, QStringLiteral("text/html"), error);
        });
        return;
    }
    QNetworkRequest request(url);
    request.setTransferTimeout();
    QNetworkReply* reply = m_network()->get(request);
    m_reply = reply;
    BoundedDownload::collect(
        reply, ManualDocument::kLargestPage, this, [this, reply](const BoundedDownload::Result& result) {
            reply->deleteLater();
            if (reply != m_reply)
                return;
            m_reply = nullptr;
            if (result.tooLarge)
                m_show(std::nullopt, {},
                       QStringLiteral("The page is larger than %1 bytes.").arg(ManualDocument::kLargestPage));
            else if (reply->error() != QNetworkReply::NoError)
                m_show(std::nullopt, {}, reply->errorString());
            else
                m_show(result.body, reply->header(QNetworkRequest::ContentTypeHeader).toString(), {});
        });
}

void PAWebManual::m_show(const std::optional<QByteArray>& page, const QString& type, const QString& error)
{
    const QUrl url = m_current;
    if (!manualWebView) {
        emit pageLoaded(url, false);
        return;
    }
    if (m_document)
        m_document->forgetPage();
    const bool plain = page && type.startsWith(QLatin1String("text/plain"), Qt::CaseInsensitive);
    const QString text = page ? QString::fromUtf8(*page) : QString();
    // The layout runs on this thread, and nothing ends it once begun: a page
    // that would hold it for long is told about instead.
    const QString costly = page ? ManualPageShape::tooCostly(text, !plain) : QString();
    if (!page || !costly.isEmpty()) {
        manualWebView->document()->setBaseUrl(QUrl());
        manualWebView->setPlainText(QStringLiteral("The manual could not be loaded.\n\n%1\n%2")
                                        .arg(url.toDisplayString(), page ? costly : error));
        emit pageLoaded(url, false);
        return;
    }
    // The page's links take the colour of the application's look unless told
    // otherwise; the window's own theme decides here.
    manualWebView->document()->setDefaultStyleSheet(
        QStringLiteral("a { color: %1; }").arg(manualWebView->palette().color(QPalette::Link).name()));
    if (plain) {
        manualWebView->document()->setBaseUrl(url);
        manualWebView->setPlainText(text);
    } else if (m_document) {
        // Relative links and pictures of the page are of its place.
        m_document->showPage(url, text);
        manualWebView->moveCursor(QTextCursor::Start);
    } else {
        manualWebView->document()->setBaseUrl(url);
        manualWebView->setHtml(text);
    }
    if (!url.fragment().isEmpty())
        manualWebView->scrollToAnchor(url.fragment());
    emit pageLoaded(url, true);
}

void PAWebManual::m_followLink(const QUrl& link)
{
    const QUrl target = m_current.resolved(link);
    if (withoutFragment(target) == withoutFragment(m_current)) {
        if (manualWebView)
            manualWebView->scrollToAnchor(target.fragment());
        return;
    }
    const QString scheme = target.scheme();
    // A page from the web may lead on to the web; a file is followed only
    // when it is one of the bundled manual's own.
    const bool fetched = scheme == QLatin1String("http") || scheme == QLatin1String("https") ||
                         (scheme == QLatin1String("file") && ManualDocument::admits(manualURL, target));
    if (fetched)
        m_load(target);
}

#include "setup/PAWebManual.h"

#include "platform/Resources.h"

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

PAWebManual::PAWebManual(QObject* parent)
    : QObject(parent)
    , manualURL(builtInManual())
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
        manualWindow->show();
        manualWindow->raise();
        manualWindow->activateWindow();
    }
    m_load(manualURL);
}

void PAWebManual::m_load(const QUrl& url)
{
    if (manualWebView && manualWebView != m_linkedView) {
        m_linkedView = manualWebView;
        // Links are followed here, through the same fetch as the page.
        manualWebView->setOpenLinks(false);
        connect(manualWebView, &QTextBrowser::anchorClicked, this, &PAWebManual::m_followLink);
    }
    // A page still arriving would replace this one when it ends.
    if (m_reply) {
        QNetworkReply* old = m_reply;
        m_reply = nullptr;
        old->abort();
    }
    m_current = url;
    if (!url.isValid() || url.isEmpty()) {
        if (manualWebView)
            manualWebView->setPlainText(QStringLiteral("The manual is not installed."));
        emit pageLoaded(url, false);
        return;
    }
    if (!m_manager)
        m_manager = new QNetworkAccessManager(this);
    QNetworkRequest request(url);
    request.setTransferTimeout();
    QNetworkReply* reply = m_manager->get(request);
    m_reply = reply;
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
        reply->deleteLater();
        if (reply != m_reply)
            return;
        m_reply = nullptr;
        m_show(reply);
    });
}

void PAWebManual::m_show(QNetworkReply* reply)
{
    const QUrl url = m_current;
    if (!manualWebView) {
        emit pageLoaded(url, false);
        return;
    }
    if (reply->error() != QNetworkReply::NoError) {
        manualWebView->document()->setBaseUrl(QUrl());
        manualWebView->setPlainText(QStringLiteral("The manual could not be loaded.\n\n%1\n%2")
                                        .arg(url.toDisplayString(), reply->errorString()));
        emit pageLoaded(url, false);
        return;
    }
    const QByteArray data = reply->readAll();
    const QString type = reply->header(QNetworkRequest::ContentTypeHeader).toString();
    // Relative links and pictures of the page are read from beside it.
    manualWebView->document()->setBaseUrl(url);
    // The page's links take the colour of the application's look unless told
    // otherwise; the window's own theme decides here.
    manualWebView->document()->setDefaultStyleSheet(
        QStringLiteral("a { color: %1; }").arg(manualWebView->palette().color(QPalette::Link).name()));
    if (type.startsWith(QLatin1String("text/plain"), Qt::CaseInsensitive))
        manualWebView->setPlainText(QString::fromUtf8(data));
    else
        manualWebView->setHtml(QString::fromUtf8(data));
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
    // A page from the web may lead on to the web, never to a file of this
    // machine; only a page that is itself a file (the bundled manual) may.
    const bool fetched = scheme == QLatin1String("http") || scheme == QLatin1String("https") ||
                         (scheme == QLatin1String("file") && m_current.isLocalFile());
    if (fetched)
        m_load(target);
}

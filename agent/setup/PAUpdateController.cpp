#include "setup/PAUpdateController.h"

#include "core/AgentLog.h"
#include "core/BoundedDownload.h"
#include "core/SharedState.h"
#include "platform/AlertPresenter.h"
#include "platform/CurlNetworkAccess.h"
#include "platform/MainQueue.h"
#include "platform/Resources.h"
#include "platform/Workspace.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

#include <algorithm>
#include <cmath>
#include <memory>

#ifndef PALISOR_UPDATE_SITE
#define PALISOR_UPDATE_SITE ""
#endif
#ifndef PALISOR_HOME_PAGE
#define PALISOR_HOME_PAGE ""
#endif

namespace {

const QString kFailureText =
    QStringLiteral("Palisor was unable to check for updates, please verify your network settings.");
// A build made without a site never asks anyone: nothing failed, and the
// network is not to blame.
const QString kNoSiteText =
    QStringLiteral("This build of Palisor knows no update site, so it cannot check for updates.");
const QString kUpToDateText = QStringLiteral("No updates available, your Palisor version is up to date.");
const QString kOfferText =
    QStringLiteral("A Palisor update is available. Click OK to open Palisor web site in your browser.");

QUrl builtInVersionFile()
{
    const QString site = QStringLiteral(PALISOR_UPDATE_SITE);
    if (site.isEmpty())
        return {};
    QString base = site;
    while (base.endsWith(u'/'))
        base.chop(1);
    return QUrl(base + QLatin1String(PAUpdateController::kVersionFilePath));
}

} // namespace

const QString PAUpdateController::updateEditionCode = QLatin1String(VersionReply::kEditionCode);

PAUpdateController::PAUpdateController(QObject* parent)
    : QObject(parent)
    , versionFileURL(builtInVersionFile())
    , homePageURL(QStringLiteral(PALISOR_HOME_PAGE))
{
}

PAUpdateController::~PAUpdateController()
{
    stopAutoUpdateTimer();
}

double PAUpdateController::requestTimeOut()
{
    // The alerts' time-out may be as long as a timer can wait: the 5 seconds
    // on top must not carry it past that.
    const double alerts = notificationsTimeOut;
    const double base = std::isnan(alerts) || alerts < 0.0 ? 0.0 : alerts;
    return std::min(base + 5.0, Clock::kLongestInterval);
}

void PAUpdateController::checkForUpdates(bool userAsked)
{
    ++m_checksStarted;
    emit checkStarted(userAsked);
    if (versionFileURL.isEmpty()) {
        // A build that names no site asks nobody. A silent check ends here;
        // the user who asked is told why no check could be made.
        qCInfo(lcWindows, "No version file is known to this build; no update check is made");
        QPointer<PAUpdateController> self(this);
        MainQueue::async([self, userAsked] {
            if (!self)
                return;
            if (userAsked) {
                Alert alert;
                alert.messageText = kNoSiteText;
                self->m_show(alert);
            }
            emit self->checkFinished(userAsked);
        });
        return;
    }
    // The request waits for the network on its own; the main thread only
    // starts it and takes its end.
    QPointer<PAUpdateController> self(this);
    requestVersion(versionFileURL, [self, userAsked](Reply reply, QString error) {
        if (!self)
            return;
        self->m_handleReply(reply, error, userAsked);
        emit self->checkFinished(userAsked);
    });
}

void PAUpdateController::autoCheck()
{
    qCInfo(lcWindows, "Palisor is automatically checking for updates...");
    checkForUpdates(false);
}

void PAUpdateController::doCheck()
{
    checkForUpdates(true);
}

void PAUpdateController::startAutoUpdateTimer()
{
    stopAutoUpdateTimer();
    checkForUpdates(false);
    QPointer<PAUpdateController> self(this);
    autoUpdateTimer = Clock::shared().scheduledTimer(kCheckPeriod, true, [self] {
        if (self)
            self->autoCheck();
    });
}

void PAUpdateController::followAutoupdate()
{
    if (autoupdate)
        startAutoUpdateTimer();
    else
        stopAutoUpdateTimer();
}

void PAUpdateController::stopAutoUpdateTimer()
{
    invalidateTimer(autoUpdateTimer);
    autoUpdateTimer.reset();
}

QNetworkAccessManager* PAUpdateController::m_network()
{
    if (!m_manager)
        m_manager = new CurlNetworkAccess(this);
    return m_manager;
}

void PAUpdateController::requestVersion(const QUrl& url, VersionCompletion completion)
{
    QNetworkRequest request(url);
    // What the network library would put there itself for a form's empty
    // body; naming it keeps its warning out of the log.
    request.setHeader(QNetworkRequest::ContentTypeHeader,
                      QStringLiteral("application/x-www-form-urlencoded"));
    QNetworkReply* reply = m_network()->post(request, QByteArray());
    auto timedOut = std::make_shared<bool>(false);
    QPointer<QNetworkReply> pending(reply);
    const TimerRef timeOut = Clock::shared().scheduledTimer(requestTimeOut(), false, [pending, timedOut] {
        if (pending && pending->isRunning()) {
            *timedOut = true;
            pending->abort();
        }
    });
    BoundedDownload::collect(
        reply, VersionReply::kLargest, this,
        [reply, timeOut, timedOut, completion](const BoundedDownload::Result& result) {
            invalidateTimer(timeOut);
            reply->deleteLater();
            if (result.tooLarge) {
                // A version file is a few bytes: whatever goes on past the bound
                // is not one, and is not waited for.
                completion(Reply::Malformed,
                           QStringLiteral("a reply longer than %1 bytes").arg(VersionReply::kLargest));
                return;
            }
            const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
            QString error;
            if (*timedOut)
                error = QStringLiteral("no answer within %1 seconds").arg(requestTimeOut());
            else if (reply->error() != QNetworkReply::NoError)
                error = reply->errorString();
            else if (status.isValid() && (status.toInt() < 200 || status.toInt() > 299))
                error = QStringLiteral("HTTP status %1").arg(status.toInt());
            // Only a whole, successful reply is read: an error page or the part
            // of a file that arrived before the connection broke is no version.
            if (!error.isEmpty()) {
                completion(Reply::NotText, error);
                return;
            }
            const Reply read = VersionReply::read(result.body);
            completion(read,
                       read == Reply::NotText ? QStringLiteral("no ASCII text in the reply") : QString());
        });
}

void PAUpdateController::m_handleReply(Reply reply, const QString& error, bool userAsked)
{
    switch (reply) {
    case Reply::NotText:
        qCInfo(lcWindows).noquote() << "Update check failed:" << error;
        m_showFailure();
        break;
    case Reply::UpToDate:
        if (userAsked) {
            Alert alert;
            alert.messageText = kUpToDateText;
            m_show(alert);
        }
        break;
    case Reply::Newer:
        if (!updateAlertShown)
            m_offerUpdate();
        break;
    case Reply::OtherEdition:
        m_offerUpgrade();
        break;
    case Reply::Malformed:
        if (error.isEmpty())
            qCInfo(lcWindows, "The version file's reply is not a version");
        else
            qCInfo(lcWindows).noquote() << "The version file's reply is not a version:" << error;
        // Told only to the user who asked: an automatic check tries again in
        // 12 hours.
        if (userAsked)
            m_showFailure();
        break;
    case Reply::Older:
    case Reply::TooFewFields:
        break;
    }
}

void PAUpdateController::m_offerUpdate()
{
    updateAlertShown = true;
    Alert alert;
    alert.messageText = kOfferText;
    alert.buttons = {QStringLiteral("Get Update From Palisor Web Site"),
                     QStringLiteral("Dismiss, Warn Me At Next Login")};
    alert.escapeButton = 1;
    const QUrl home = homePageURL;
    m_show(alert, [home](bool first) {
        if (first)
            Workspace::openWebPage(home, nullptr);
    });
}

void PAUpdateController::m_offerUpgrade()
{
    Alert alert;
    alert.messageText = Resources::localizedString(QStringLiteral("goupgrade"), QStringLiteral("MainMenu"));
    const QUrl home = homePageURL;
    m_show(alert, [home](bool) { Workspace::openWebPage(home, nullptr); });
}

void PAUpdateController::m_showFailure()
{
    Alert alert;
    alert.messageText = kFailureText;
    m_show(alert);
}

void PAUpdateController::m_show(const Alert& alert, std::function<void(bool firstButton)> then)
{
    // A window of its own, not modal to anything: a connection alert can
    // still be answered and the agent can still quit while it is open.
    AlertPresenter::shared().beginSheet(alert, nullptr, [then](AlertResult result) {
        if (then)
            then(result.response == AlertFirstButtonReturn);
    });
}

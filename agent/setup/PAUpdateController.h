#pragma once

#include "core/VersionReply.h"
#include "platform/Clock.h"

#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>

class QNetworkAccessManager;
struct Alert;

// The update check against the maker's version file: on demand from the
// status menu, and, while automatic checks are on, once at once and then
// every 12 hours. The version file holds "<edition>#<version>"; the result is
// told in an alert that never holds up the request road.
class PAUpdateController : public QObject
{
    Q_OBJECT

public:
    // This agent's edition and version, as the version file names them.
    static const QString updateEditionCode;
    static constexpr qint64 updateVersionNumber = VersionReply::kVersionNumber;
    // The period of the automatic checks.
    static constexpr double kCheckPeriod = 43200.0;
    // Where the maker's site keeps the version file.
    static constexpr const char* kVersionFilePath = "/palisorversion/version.txt";

    // What a reply of the version file says.
    using Reply = VersionReply::Reply;

    explicit PAUpdateController(QObject* parent = nullptr);
    ~PAUpdateController() override;

    // The repeating 12-hour timer of the automatic check; none until the
    // first start, so stopping before that does nothing.
    TimerRef autoUpdateTimer;
    // The version file, from the build; empty when this build names no site,
    // and then no request is ever sent.
    QUrl versionFileURL;
    // The maker's home page, opened for an update or an upgrade.
    QUrl homePageURL;

    void awakeFromNib() {}
    // true for a check the user asked for, which also tells an up-to-date
    // result and a reply it cannot read. Returns at once.
    void checkForUpdates(bool userAsked);
    // The automatic timer's action: a silent check.
    void autoCheck();
    // The status menu's command.
    void doCheck();
    // Sends the version request; `completion` runs on the main thread with
    // what the reply says, or NotText and why when there was no successful
    // ASCII reply within requestTimeOut(). A reply longer than a version file
    // can be is cut off as soon as that shows, and is Malformed.
    using VersionCompletion = std::function<void(Reply reply, QString error)>;
    void requestVersion(const QUrl& url, VersionCompletion completion);
    // One silent check, then a check every 12 hours; a timer already running
    // is stopped first, so there is never more than one.
    void startAutoUpdateTimer();
    void stopAutoUpdateTimer();
    // Starts or stops the automatic checks as "autoUpdate" says; starting
    // stops a timer already running, so there is only ever one.
    void followAutoupdate();

    // The alerts' time-out plus 5 seconds, held within what a timer can wait.
    static double requestTimeOut();

    int checksStarted() const { return m_checksStarted; }

signals:
    void checkStarted(bool userAsked);
    // The reply has been handled and any alert of it raised.
    void checkFinished(bool userAsked);

private:
    void m_handleReply(Reply reply, const QString& error, bool userAsked);
    void m_offerUpdate();
    void m_offerUpgrade();
    void m_showFailure();
    void m_show(const Alert& alert, std::function<void(bool firstButton)> then = {});
    QNetworkAccessManager* m_network();

    QNetworkAccessManager* m_manager = nullptr;
    int m_checksStarted = 0;
};

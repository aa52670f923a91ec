/*
 * Tests run PAUpdateController against a local HTTP server, a manual clock, a fake browser and an
 * alert presenter that records each alert and answers with queued buttons. The fixture resets the
 * shared state and points the controller at the server's version-file path. check() then runs one
 * check to its checkFinished signal. Each test compares the alert texts shown with what the reply
 * should produce. The cases cover reading the "edition#version" reply, the size bound, the
 * request's form, the once-per-run offer, overlapping checks, the time-out and the automatic
 * timer.
 */
#include "setup/PAUpdateController.h"

#include "core/SharedState.h"
#include "core/VersionReply.h"
#include "platform/Clock.h"
#include "platform/Resources.h"
#include "support/AnsweringAlertPresenter.h"
#include "support/EventLoop.h"
#include "support/FakeBrowser.h"
#include "support/LoopbackHttpServer.h"
#include "support/ManualClock.h"
#include "support/SharedStateReset.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// Expected alert texts, compared word for word with each alert's messageText, so any change to the
// controller's wording must be made here too.
const QString kFailure =
    QStringLiteral("Palisor was unable to check for updates, please verify your network settings.");
const QString kUpToDate = QStringLiteral("No updates available, your Palisor version is up to date.");
const QString kOffer =
    QStringLiteral("A Palisor update is available. Click OK to open Palisor web site in your browser.");
// The page the controller must open in the fake browser after the offer's first button or the
// upgrade notice.
const QUrl kHome(QStringLiteral("https://home.example/"));

// `text` followed by spaces, which the reply's reading drops, to `size` bytes.
QByteArray padded(const QByteArray& text, qint64 size)
{
    // The byte count is exact, so the tests can hit VersionReply::kLargest and one byte past it.
    // For example, padded("a#13", 10) is "a#13" followed by six spaces.
    return text + QByteArray(size - text.size(), ' ');
}

// The upgrade notice's text comes from the localized resources rather than a literal, so the test
// follows whatever the bundle holds.
QString upgradeText()
{
    return Resources::localizedString(QStringLiteral("goupgrade"), QStringLiteral("MainMenu"));
}

class PAUpdateControllerTest : public ::testing::Test
{
protected:
    // Shared state (updateAlertShown, notificationsTimeOut) lives outside the fixture and would
    // leak an earlier test's offer or time-out into this one.
    void SetUp() override
    {
        resetSharedState();
        m_updater.versionFileURL = m_server.url(QStringLiteral("/palisorversion/version.txt"));
        m_updater.homePageURL = kHome;
    }
    // Reset again so tests that run after this one also start clean.
    void TearDown() override { resetSharedState(); }

    // One check, to its end.
    bool check(bool userAsked)
    {
        // The spy is made before the call, so a check that finishes at once, such as one with no
        // site, is still counted. The result is false if processEventsUntil gives up before one
        // finish.
        QSignalSpy finished(&m_updater, &PAUpdateController::checkFinished);
        m_updater.checkForUpdates(userAsked);
        return processEventsUntil([&] { return finished.count() == 1; });
    }

    // Message texts of every alert shown since the last clear, in the order they were shown.
    QStringList shownTexts()
    {
        QStringList texts;
        for (const Alert& alert : m_alerts->shown())
            texts << alert.messageText;
        return texts;
    }

    ScopedAlertPresenter m_alerts;
    ScopedManualClock m_clock;
    FakeBrowser m_browser;
    LoopbackHttpServer m_server;
    // Declared last, so it is built after the clock, browser and server and destroyed before them.
    PAUpdateController m_updater;
};

TEST_F(PAUpdateControllerTest, EveryReplyFormOfTheVersionFile)
{
    const QString upgrade = upgradeText();
    ASSERT_FALSE(upgrade.isEmpty()) << "the bundle's strings hold the upgrade notice";
    // Order matters: each value indexes the texts array further down, so Nothing must stay first
    // and map to no alert.
    enum Told { Nothing, UpToDate, Offer, Upgrade, Failure };
    // Each row gives the outcome of a user-asked check and of an automatic one. Automatic checks
    // stay silent on up-to-date, lower and unreadable versions. They still report HTTP error
    // statuses, non-ASCII text and broken or non-HTTP replies. The version must fit a signed
    // 64-bit integer: 9223372036854775807 is an offer, one more is a failure.
    const struct
    {
        const char* name;
        QByteArray response;
        Told manual;
        Told automatic;
    } cases[] = {
        {"own version", LoopbackHttpServer::response(200, "a#13"), UpToDate, Nothing},
        {"spaces and line feeds anywhere", LoopbackHttpServer::response(200, " a # 1 3\n\n"), UpToDate,
         Nothing},
        {"a plus sign", LoopbackHttpServer::response(200, "a#+13\n"), UpToDate, Nothing},
        {"fields after the second", LoopbackHttpServer::response(200, "a#13#14#b"), UpToDate, Nothing},
        {"a higher version", LoopbackHttpServer::response(200, "a#14"), Offer, Offer},
        {"the highest number", LoopbackHttpServer::response(200, "a#9223372036854775807"), Offer, Offer},
        {"a lower version", LoopbackHttpServer::response(200, "a#12"), Nothing, Nothing},
        {"a minus sign", LoopbackHttpServer::response(200, "a#-14"), Nothing, Nothing},
        {"the lowest number", LoopbackHttpServer::response(200, "a#-9223372036854775808"), Nothing, Nothing},
        {"beyond the integers", LoopbackHttpServer::response(200, "a#9223372036854775808"), Failure, Nothing},
        {"a huge number", LoopbackHttpServer::response(200, "a#99999999999999999999999999"), Failure,
         Nothing},
        {"not decimal", LoopbackHttpServer::response(200, "a#0x20"), Failure, Nothing},
        {"a sign alone", LoopbackHttpServer::response(200, "a#-"), Failure, Nothing},
        {"an empty version", LoopbackHttpServer::response(200, "a#"), Failure, Nothing},
        {"the edition alone", LoopbackHttpServer::response(200, "a\n"), Nothing, Nothing},
        {"an empty reply", LoopbackHttpServer::response(200, ""), Nothing, Nothing},
        {"another edition", LoopbackHttpServer::response(200, "b#2"), Upgrade, Upgrade},
        {"another edition, any version", LoopbackHttpServer::response(200, "pro#x"), Upgrade, Upgrade},
        {"an error page with a #, served as success",
         LoopbackHttpServer::response(200, "<html><body>Error #404</body></html>", "text/html"), Failure,
         Nothing},
        {"an error status", LoopbackHttpServer::response(404, "b#1"), Failure, Failure},
        {"a server error", LoopbackHttpServer::response(500, "a#14"), Failure, Failure},
        {"non-ASCII text", LoopbackHttpServer::response(200, "a#13 \xc3\xa9"), Failure, Failure},
        {"a non-ASCII edition", LoopbackHttpServer::response(200, "\xc3\xa4#14"), Failure, Failure},
        {"a broken reply", "HTTP/1.1 200 OK\r\nContent-Length: 40\r\n\r\na#14", Failure, Failure},
        {"not the web", "garbage\r\n\r\n", Failure, Failure},
        {"as long as a reply may be",
         LoopbackHttpServer::response(200, padded("a#13", VersionReply::kLargest)), UpToDate, Nothing},
        {"longer than a reply may be",
         LoopbackHttpServer::response(200, padded("a#13", VersionReply::kLargest + 1)), Failure, Nothing},
        {"longer, with no length told",
         "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + padded("a#13", VersionReply::kLargest + 1), Failure,
         Nothing},
    };
    // Every case runs twice, once asked and once automatic, which doubles the number of requests
    // counted at the end.
    for (const auto& c : cases) {
        for (const bool userAsked : {true, false}) {
            SCOPED_TRACE(testing::Message() << c.name << (userAsked ? ", asked" : ", automatic"));
            // Without this reset, an Offer case would set updateAlertShown and hide the offer in
            // every later case.
            resetSharedState();
            m_alerts->clear();
            m_server.setResponse(c.response);
            ASSERT_TRUE(check(userAsked));
            const Told expected = userAsked ? c.manual : c.automatic;
            // Indexed by Told, so Nothing expects an empty list and each other value expects
            // exactly one alert.
            const QStringList texts[] = {{}, {kUpToDate}, {kOffer}, {upgrade}, {kFailure}};
            EXPECT_EQ(shownTexts(), texts[expected]);
            // Only the offer marks the run; the upgrade notice and the failures leave it unset.
            EXPECT_EQ(updateAlertShown, expected == Offer);
            // Every alert must be shown without a parent window.
            for (const QPointer<QObject>& window : m_alerts->shownOn())
                EXPECT_EQ(window, nullptr) << "a window of its own, modal to nothing";
        }
    }
    // The network library sends a request again on its own when the server
    // closes the connection without a word; the agent never does.
    EXPECT_GE(m_server.requests().size(), 2 * qsizetype(std::size(cases)));
}

// A reply that goes on and on is cut off once it passes what a version file
// can be, long before it ends: it is not a version, told only to the user
// who asked.
TEST_F(PAUpdateControllerTest, AReplyThatNeverEndsIsCutOff)
{
    // The body starts with a valid version, so the failure can only come from the size bound, not
    // from reading the version.
    m_server.setUnendingResponse("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\na#13");
    // No reset is needed between the two runs, because a failure never sets updateAlertShown.
    for (const bool userAsked : {true, false}) {
        SCOPED_TRACE(userAsked ? "asked" : "automatic");
        m_alerts->clear();
        ASSERT_TRUE(check(userAsked));
        EXPECT_EQ(shownTexts(), userAsked ? QStringList{kFailure} : QStringList{});
    }
}

// Chunks tell no length in front: the reply is cut as it passes the bound,
// whether its chunks are small or large.
TEST_F(PAUpdateControllerTest, AChunkedReplyThatNeverEndsIsCutOff)
{
    // Chunk sizes of 4096 bytes, 1 MiB and 1 byte show the bound holds however the stream is
    // split. The first chunk alone, "a#13", would read as up to date.
    for (const qint64 chunkBytes : {qint64(4096), qint64(1) << 20, qint64(1)}) {
        SCOPED_TRACE(chunkBytes);
        m_server.setUnendingChunks(
            "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nTransfer-Encoding: chunked\r\n\r\n"
            "4\r\na#13\r\n",
            chunkBytes);
        m_alerts->clear();
        ASSERT_TRUE(check(true));
        EXPECT_EQ(shownTexts(), QStringList{kFailure});
    }
}

TEST_F(PAUpdateControllerTest, TheRequestIsAnEmptyPostToTheVersionFile)
{
    m_server.setResponse(LoopbackHttpServer::response(200, "a#13"));
    // An automatic check with a good reply must make exactly one request, with no retry.
    ASSERT_TRUE(check(false));
    ASSERT_EQ(m_server.requests().size(), 1);
    const LoopbackHttpServer::Request& request = m_server.requests().first();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/palisorversion/version.txt");
    // Header names are looked up in lower case, as the server records them.
    EXPECT_EQ(request.headers.value("content-length"), "0");
    EXPECT_TRUE(request.body.isEmpty());
}

TEST_F(PAUpdateControllerTest, TheOfferIsShownOncePerRun)
{
    m_server.setResponse(LoopbackHttpServer::response(200, "a#14"));
    // The second button dismisses, so nothing should open in the browser.
    m_alerts->queueAnswer(AlertSecondButtonReturn);
    ASSERT_TRUE(check(false));
    ASSERT_EQ(m_alerts->shown().size(), 1);
    const Alert offer = m_alerts->shown().first();
    EXPECT_EQ(offer.messageText, kOffer);
    EXPECT_EQ(offer.buttons,
              (QStringList{"Get Update From Palisor Web Site", "Dismiss, Warn Me At Next Login"}));
    EXPECT_EQ(offer.escapeButton, 1) << "Escape dismisses it as its later button does";
    EXPECT_TRUE(m_browser.openedUrls().isEmpty()) << "dismissed: nothing opens";

    // Four checks, automatic and asked, with the same and a higher version: none shows an alert
    // once the offer has been made in this run.
    for (const QByteArray& later : {QByteArray("a#14"), QByteArray("a#15")}) {
        for (const bool userAsked : {false, true}) {
            m_server.setResponse(LoopbackHttpServer::response(200, later));
            ASSERT_TRUE(check(userAsked));
        }
    }
    EXPECT_EQ(m_alerts->shown().size(), 1) << "no second offer in this run";
    m_server.setResponse(LoopbackHttpServer::response(200, "a#13"));
    ASSERT_TRUE(check(true));
    EXPECT_EQ(shownTexts().last(), kUpToDate) << "the other results still show";

    // The next run offers again; its first button opens the home page.
    resetSharedState();
    m_alerts->clear();
    m_alerts->queueAnswer(AlertFirstButtonReturn);
    m_server.setResponse(LoopbackHttpServer::response(200, "a#14"));
    ASSERT_TRUE(check(false));
    EXPECT_EQ(shownTexts(), QStringList{kOffer});
    EXPECT_EQ(m_browser.openedUrls(), QList<QUrl>{kHome});
}

// Both checks start before either finishes, yet only one offer appears, even though the second was
// asked by the user.
TEST_F(PAUpdateControllerTest, TwoOverlappingChecksOfferOnce)
{
    m_server.setResponse(LoopbackHttpServer::response(200, "a#20"));
    QSignalSpy finished(&m_updater, &PAUpdateController::checkFinished);
    m_updater.checkForUpdates(false);
    m_updater.checkForUpdates(true);
    ASSERT_TRUE(processEventsUntil([&] { return finished.count() == 2; }));
    EXPECT_EQ(shownTexts(), QStringList{kOffer});
}

TEST_F(PAUpdateControllerTest, TheUpgradeNoticeOpensTheHomePage)
{
    m_server.setResponse(LoopbackHttpServer::response(200, "b#1"));
    // No answer is queued, yet the home page opens, and updateAlertShown stays false, so a later
    // offer in the same run is not blocked.
    ASSERT_TRUE(check(false));
    ASSERT_EQ(m_alerts->shown().size(), 1);
    EXPECT_TRUE(m_alerts->shown().first().buttons.isEmpty()) << "its one default button";
    EXPECT_EQ(m_browser.openedUrls(), QList<QUrl>{kHome});
    EXPECT_FALSE(updateAlertShown);
}

// The time-out is the alerts' time-out plus 5 seconds, capped at Clock::kLongestInterval. NaN and
// negative inputs fall back to 5. For example, 60 gives 65, and longest minus 1 is capped to
// longest. The milliseconds check makes sure no value converts to a zero or negative timer.
TEST_F(PAUpdateControllerTest, TheTimeOutIsTheAlertsTimeOutPlusFiveWithinATimersReach)
{
    const double longest = Clock::kLongestInterval;
    const struct
    {
        double alerts;
        double expected;
    } cases[] = {
        {60.0, 65.0},
        {0.0, 5.0},
        {longest - 5.0, longest},
        {longest - 1.0, longest},
        {longest, longest},
        {std::numeric_limits<double>::quiet_NaN(), 5.0},
        {-30.0, 5.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.alerts);
        notificationsTimeOut = c.alerts;
        EXPECT_EQ(PAUpdateController::requestTimeOut(), c.expected);
        EXPECT_GT(Clock::milliseconds(PAUpdateController::requestTimeOut()), 0);
    }
}

TEST_F(PAUpdateControllerTest, NoAnswerWithinTheTimeOutIsAFailure)
{
    // An empty response: the server takes the request and sends nothing back, so only the time-out
    // can end the check.
    m_server.setResponse({});
    // The capped longest interval is checked too, so the cap still fires within a timer's reach.
    for (const double alerts : {60.0, Clock::kLongestInterval}) {
        SCOPED_TRACE(alerts);
        m_alerts->clear();
        notificationsTimeOut = alerts;
        const double timeOut = PAUpdateController::requestTimeOut();
        QSignalSpy finished(&m_updater, &PAUpdateController::checkFinished);
        const qsizetype before = m_server.requests().size();
        m_updater.checkForUpdates(false);
        // Wait until the request has arrived, so the clock is advanced only after the time-out
        // timer exists.
        ASSERT_TRUE(processEventsUntil([&] { return m_server.requests().size() == before + 1; }));
        m_clock->advance(timeOut - 1.0);
        drainEvents();
        EXPECT_EQ(finished.count(), 0) << "still waiting a second before the time-out";
        m_clock->advance(1.0);
        ASSERT_TRUE(processEventsUntil([&] { return finished.count() == 1; }));
        // A time-out is a failure even for an automatic check.
        EXPECT_EQ(shownTexts(), QStringList{kFailure}) << "told for an automatic check too";
    }
}

TEST_F(PAUpdateControllerTest, StartingTwiceLeavesOneTimerAndStoppingEndsThem)
{
    // No site: the checks end at once and hold no time-out of their own.
    m_updater.versionFileURL = QUrl();
    // With an empty URL, each check finishes at once and starts no time-out timer, so only the
    // automatic timer stays active on the clock.
    m_updater.stopAutoUpdateTimer();
    EXPECT_EQ(m_updater.autoUpdateTimer, nullptr) << "stopping before the first start does nothing";

    m_updater.startAutoUpdateTimer();
    m_updater.startAutoUpdateTimer();
    EXPECT_EQ(m_clock->activeTimerCount(), 1);
    // 43200 seconds is 12 hours. Starting twice replaces the timer rather than adding a second
    // one, but each start still runs one check at once.
    EXPECT_EQ(m_updater.autoUpdateTimer->timeInterval(), 43200.0);
    EXPECT_EQ(m_updater.checksStarted(), 2) << "one silent check at each start";

    QSignalSpy started(&m_updater, &PAUpdateController::checkStarted);
    m_clock->advance(43200.0 - 1.0);
    EXPECT_EQ(started.count(), 0);
    m_clock->advance(1.0);
    ASSERT_EQ(started.count(), 1);
    // The first argument of checkStarted carries userAsked, and timer checks pass false.
    EXPECT_EQ(started.first().first().toBool(), false) << "silent";
    m_clock->advance(43200.0);
    EXPECT_EQ(started.count(), 2) << "every 12 hours";

    m_updater.stopAutoUpdateTimer();
    EXPECT_EQ(m_clock->activeTimerCount(), 0);
    // Three full intervals pass after stopping, and no further check starts.
    m_clock->advance(3 * 43200.0);
    EXPECT_EQ(started.count(), 2);
    drainEvents();
    EXPECT_TRUE(m_alerts->shown().isEmpty()) << "silent checks of a build without a site tell nothing";
}

TEST_F(PAUpdateControllerTest, ABuildWithoutASiteSendsNothing)
{
    // A default-built controller keeps the build's own URL, which the tests leave empty.
    PAUpdateController built;
    EXPECT_TRUE(built.versionFileURL.isEmpty()) << "the tests' build names no site";
    QSignalSpy finished(&built, &PAUpdateController::checkFinished);
    built.checkForUpdates(false);
    ASSERT_TRUE(processEventsUntil([&] { return finished.count() == 1; }));
    EXPECT_TRUE(m_alerts->shown().isEmpty());
    // Unlike the silent check above, doCheck tells the user why no check could be made, with a
    // message that does not blame the network.
    built.doCheck();
    ASSERT_TRUE(processEventsUntil([&] { return finished.count() == 2; }));
    EXPECT_EQ(shownTexts(), QStringList{QStringLiteral("This build of Palisor knows no update site, so it "
                                                       "cannot check for updates.")})
        << "the user who asked learns why no check was made, and the network is not blamed";
    // Neither check reaches the server.
    EXPECT_TRUE(m_server.requests().isEmpty());
}

} // namespace

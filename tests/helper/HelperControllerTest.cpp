/*
 * Drives HelperController against in-process fakes: FakeSystem records lookups, launches,
 * terminate requests, printed lines and login-item removals in one journal,
 * RecordingAlertPresenter records the restart alerts, and ManualClock fires the controller's check
 * timer as a test advances it. Each test first calls awakeFromNib, then moves the clock or emits
 * SessionEvents signals, and checks the journal, the printed lines, the alerts and the
 * agentExpected flag. A launch adds an agent to FakeSystem::running, but a terminate request
 * removes nothing, so tests clear or trim that list themselves to make an agent disappear.
 */
#include "helper/HelperController.h"

#include "platform/AlertPresenter.h"
#include "platform/ApplicationLauncher.h"
#include "platform/LinePrinter.h"
#include "platform/LoginItems.h"
#include "platform/Paths.h"
#include "platform/RunningApplications.h"
#include "platform/SessionEvents.h"
#include "support/ManualClock.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// These are the exact lines the helper prints, and tests compare the printed lines against them in
// order.
const QString kAttempting = QStringLiteral("Attempting to start Palisor Agent...");
const QString kStarted = QStringLiteral("...Palisor Agent started");
const QString kError = QStringLiteral("...Error starting Palisor Agent");
const QString kAlreadyRunning = QStringLiteral("Palisor Agent already running");
const QString kResign = QStringLiteral("Session resign active: quit Palisor Agent");
const QString kBecome = QStringLiteral("Session become active: start Palisor Agent...");

// The system as the helper sees it: the running agents, the launcher, the
// printed lines and the login items, with every step in one journal so that
// tests can check the order.
class FakeSystem : public RunningApplications,
                   public ApplicationLauncher,
                   public LinePrinter,
                   public LoginItems
{
public:
    // Every lookup is journaled as "look", so a test can tell whether the helper checked for a
    // running agent before it launched. Only entries with exactly this identifier are returned,
    // and an empty list means none is running.
    QList<RunningApplication> withBundleIdentifier(const QString& bundleIdentifier) override
    {
        journal << QStringLiteral("look");
        QList<RunningApplication> matching;
        for (const RunningApplication& application : running)
            if (application.bundleIdentifier == bundleIdentifier)
                matching << application;
        return matching;
    }

    // A terminate request only: the test decides when the agent has gone.
    void terminate(const RunningApplication& application) override
    {
        // Records the pid and the value of agentExpected at the moment of the request, printed as
        // 0 or 1. This shows whether the helper had stopped watching before it asked the agent to
        // quit.
        journal << QStringLiteral("terminate %1 while expected=%2").arg(application.pid).arg(agentExpected);
    }

    // Keeps the last path, options and configuration for tests to compare. On success a new agent
    // joins running at once, so the next check finds it and no alert follows; on failure nothing
    // is added.
    bool launchApplication(const QString& bundlePath, quint32 options,
                           const QVariantMap& configuration) override
    {
        journal << QStringLiteral("launch");
        launchedPath = bundlePath;
        launchedOptions = options;
        launchedConfiguration = configuration;
        if (launchSucceeds)
            addAgent();
        return launchSucceeds;
    }

    // Each line goes to both lists: journal keeps its order among the other steps, while lines can
    // be cleared on its own to look only at what follows.
    void printLine(const QString& line) override
    {
        journal << line;
        lines << line;
    }

    void removeLoginItem(const QString& name) override { removedLoginItems << name; }

    // Agents get pids in sequence from 4000, so the first one added is 4000 and the second is
    // 4001, as the terminate entries expect.
    void addAgent()
    {
        RunningApplication agent;
        agent.pid = m_nextPid++;
        agent.bundleIdentifier = QStringLiteral("zz.tolvane.PalisorAgent");
        running << agent;
    }

    QList<RunningApplication> running;
    bool launchSucceeds = true;
    QStringList journal;
    QStringList lines;
    QString launchedPath;
    quint32 launchedOptions = 0;
    QVariantMap launchedConfiguration;
    QStringList removedLoginItems;

private:
    pid_t m_nextPid = 4000;
};

// Records the restart alerts; `whileOpen` runs inside the modal loop, where
// the check timer keeps firing.
class RecordingAlertPresenter : public AlertPresenter
{
public:
    // A sheet fails the test, because the helper is expected to show its alert only through
    // runModal.
    void beginSheet(const Alert&, QObject*, std::function<void(AlertResult)>) override
    {
        ADD_FAILURE() << "the helper's alert is modal";
    }
    // whileOpen runs before this returns, so anything it does happens while the modal alert is
    // still up. The helper always gets a default AlertResult back.
    AlertResult runModal(const Alert& alert) override
    {
        shown << alert;
        if (whileOpen)
            whileOpen();
        return {};
    }

    QList<Alert> shown;
    std::function<void()> whileOpen;
};

class HelperControllerTest : public ::testing::Test
{
protected:
    // agentExpected is not a member of the fixture, so it is reset here to keep one test's value
    // from carrying into the next.
    void SetUp() override { agentExpected = false; }

    // Counts the journal entries equal to "launch": there is one for each launchApplication call,
    // whether that call succeeded or not.
    int launches() const { return int(system.journal.count(QStringLiteral("launch"))); }

    ManualClock clock;
    SessionEvents session;
    FakeSystem system;
    RecordingAlertPresenter alerts;
    // FakeSystem is passed for each platform role it implements, so all of its records land in one
    // journal.
    HelperController controller{{system, system, session, clock, alerts, system, system}};
};

} // namespace

TEST_F(HelperControllerTest, FoundRunningAtStartLaunchesNothingAndIsWatched)
{
    system.addAgent();
    controller.awakeFromNib();
    EXPECT_EQ(system.lines, QStringList{kAlreadyRunning});
    EXPECT_EQ(launches(), 0);
    EXPECT_TRUE(agentExpected);
    // The check timer repeats every 3 seconds of the manual clock, so advancing by 9 runs three
    // checks.
    ASSERT_TRUE(controller.ctimer());
    EXPECT_TRUE(controller.ctimer()->isValid());
    EXPECT_EQ(controller.ctimer()->timeInterval(), 3.0);

    // Checks while it runs show nothing; the check after it has gone shows
    // the restart alert, whose button starts it again.
    clock.advance(9);
    EXPECT_TRUE(alerts.shown.isEmpty());
    // Clearing running makes the agent vanish. The next check is due at 12, so advancing to 11.9
    // shows nothing and the final 0.1 triggers it.
    system.running.clear();
    system.lines.clear();
    clock.advance(2.9);
    EXPECT_TRUE(alerts.shown.isEmpty());
    clock.advance(0.1);
    ASSERT_EQ(alerts.shown.size(), 1);
    const Alert& alert = alerts.shown.first();
    EXPECT_EQ(alert.messageText, QStringLiteral("Palisor Agent has quit unexpectedly"));
    EXPECT_EQ(alert.informativeText, QStringLiteral("Click the button below to restart Palisor Agent"));
    EXPECT_EQ(alert.buttons, QStringList{QStringLiteral("Restart Palisor Agent")});
    EXPECT_EQ(alert.icon, QStringLiteral("NSCaution"));
    // The restart after the alert prints the attempt and the success. Because that launch adds an
    // agent, the next 30 seconds of checks raise no second alert.
    EXPECT_EQ(system.lines, (QStringList{kAttempting, kStarted}));
    clock.advance(30);
    EXPECT_EQ(alerts.shown.size(), 1);
}

// The agent started with the session is told so, since the desktop's tray
// may not be up yet; one started later (after the restart alert, back from a
// session switch) finds the desktop running and is launched as asked.
TEST_F(HelperControllerTest, LaunchAtStartUsesTheInstallPathAndTheLaunchRequest)
{
    // asked is the configuration expected for a plain launch; atLogin is the same with --at-login
    // added, for the launch made at start.
    const QVariantMap asked{{QString(""), QString("")}};
    QVariantMap atLogin = asked;
    atLogin.insert(QStringLiteral("arguments"), QStringList{QStringLiteral("--at-login")});
    controller.awakeFromNib();
    EXPECT_EQ(system.lines, (QStringList{kAttempting, kStarted}));
    EXPECT_EQ(system.launchedPath,
              Paths::system(QStringLiteral("/Library/Application Support/Palisor/Agent/Palisor.app")));
    EXPECT_EQ(system.launchedOptions, 0x10000u);
    EXPECT_EQ(system.launchedConfiguration, atLogin);
    EXPECT_TRUE(agentExpected);
    clock.advance(6);
    EXPECT_TRUE(alerts.shown.isEmpty());

    // With the agent gone, the check at 9 seconds shows the alert and launches a second time, now
    // without --at-login.
    system.running.clear();
    clock.advance(3);
    ASSERT_EQ(alerts.shown.size(), 1);
    EXPECT_EQ(launches(), 2);
    EXPECT_EQ(system.launchedConfiguration, asked) << "after the restart alert";
    // Resigning only requests termination, so the fake still lists an agent; becoming active
    // launches a third time regardless.
    emit session.sessionDidResignActive();
    emit session.sessionDidBecomeActive();
    EXPECT_EQ(launches(), 3);
    EXPECT_EQ(system.launchedConfiguration, asked) << "back from a session switch";
}

TEST_F(HelperControllerTest, RestartAlertFindsAnAgentStartedMeanwhile)
{
    controller.awakeFromNib();
    system.running.clear();
    system.lines.clear();
    // The agent appears only while the alert is open. The helper's look after the alert closes
    // finds it, so it prints the already-running line and launches nothing beyond the first start.
    alerts.whileOpen = [this] { system.addAgent(); };
    clock.advance(3);
    EXPECT_EQ(alerts.shown.size(), 1);
    EXPECT_EQ(system.lines, QStringList{kAlreadyRunning});
    EXPECT_EQ(launches(), 1);
}

TEST_F(HelperControllerTest, RestartAlertNeverStacksWhileTheTimerFiresUnderIt)
{
    controller.awakeFromNib();
    system.running.clear();
    system.launchSucceeds = false;
    int nested = 0;
    // The first call advances 9 seconds inside the modal loop, which would be three checks. The
    // nested guard keeps any later call from advancing the clock again.
    alerts.whileOpen = [&] {
        if (nested++ > 0)
            return;
        clock.advance(9);
        EXPECT_EQ(alerts.shown.size(), 1) << "no check runs while the alert is open";
    };
    clock.advance(3);
    // whileOpen ran exactly once, so no second alert opened under the first.
    EXPECT_EQ(nested, 1);
    // Once it is closed the checks go on.
    clock.advance(30);
    // Every launch still fails, so once the alert is closed, the checks every 3 seconds keep
    // finding no agent and show the alert again.
    EXPECT_GT(alerts.shown.size(), 1);
}

TEST_F(HelperControllerTest, FailedLaunchAfterTheAlertBringsTheAlertBackAtTheNextCheck)
{
    controller.awakeFromNib();
    system.running.clear();
    system.launchSucceeds = false;
    system.lines.clear();
    clock.advance(3);
    EXPECT_EQ(alerts.shown.size(), 1);
    // The failed relaunch leaves agentExpected set, so the check 3 seconds later finds no agent
    // and alerts a second time.
    EXPECT_EQ(system.lines, (QStringList{kAttempting, kError}));
    EXPECT_TRUE(agentExpected);
    clock.advance(3);
    EXPECT_EQ(alerts.shown.size(), 2);

    // Now the relaunch after the third alert succeeds and adds an agent, so the following 9
    // seconds bring no further alert.
    system.launchSucceeds = true;
    clock.advance(3);
    EXPECT_EQ(alerts.shown.size(), 3);
    EXPECT_EQ(system.lines.last(), kStarted);
    clock.advance(9);
    EXPECT_EQ(alerts.shown.size(), 3);
}

// A launch that fails at once is reported as the failure, never as started,
// and leaves nothing watched, so no alert follows.
TEST_F(HelperControllerTest, FailedLaunchAtStartOrAfterASessionSwitchRaisesNoAlert)
{
    struct Case
    {
        const char* name;
        bool switchFirst;
        QStringList lastLines;
    };
    // Both cases end in a launch that fails at once: either at start with launchSucceeds false, or
    // after a switch, where the start succeeds and only the relaunch on becoming active fails.
    for (const Case& c : {Case{"at start", false, {kAttempting, kError}},
                          Case{"after a session switch", true, {kBecome, kError}}}) {
        SCOPED_TRACE(c.name);
        // Each case builds its own helper and fakes but shares the fixture's clock and the
        // agentExpected flag, so the flag is reset for each case.
        agentExpected = false;
        FakeSystem fake;
        RecordingAlertPresenter presenter;
        SessionEvents events;
        HelperController helper{{fake, fake, events, clock, presenter, fake, fake}};
        fake.launchSucceeds = c.switchFirst;
        helper.awakeFromNib();
        if (c.switchFirst) {
            emit events.sessionDidResignActive();
            fake.running.clear();
            fake.launchSucceeds = false;
            emit events.sessionDidBecomeActive();
        }
        // Only the last two lines are compared, because the switch case has already printed its
        // start and resign lines.
        EXPECT_EQ(fake.lines.mid(fake.lines.size() - 2), c.lastLines);
        EXPECT_FALSE(agentExpected);
        clock.advance(9);
        EXPECT_TRUE(presenter.shown.isEmpty());
        // The fixture's clock outlives this helper, so the helper's timer is stopped before the
        // helper and its fakes go out of scope at the end of the iteration.
        helper.ctimer()->invalidate();
    }
}

TEST_F(HelperControllerTest, SwitchAwayEndsTheAgentUnwatchedAndSwitchBackLaunchesWithoutLooking)
{
    system.addAgent();
    system.addAgent();
    controller.awakeFromNib();
    system.journal.clear();

    emit session.sessionDidResignActive();
    // agentExpected is already 0 in both terminate entries, so the helper stops watching before it
    // asks each instance to quit. It looks the instances up first to find their pids.
    EXPECT_EQ(system.journal,
              (QStringList{kResign, QStringLiteral("look"), QStringLiteral("terminate 4000 while expected=0"),
                           QStringLiteral("terminate 4001 while expected=0")}));
    EXPECT_FALSE(agentExpected);
    // With one instance left and nothing watched, the next three checks pass without an alert.
    system.running.removeFirst(); // one instance is slow to go
    clock.advance(9);
    EXPECT_TRUE(alerts.shown.isEmpty());

    // Back: launched all the same, although an instance still runs.
    system.journal.clear();
    emit session.sessionDidBecomeActive();
    // No look comes before the launch: on becoming active the helper launches without checking for
    // an instance that is still running.
    EXPECT_EQ(system.journal, (QStringList{kBecome, QStringLiteral("launch"), kStarted}));
    EXPECT_TRUE(agentExpected);
    system.running.clear();
    clock.advance(3);
    EXPECT_EQ(alerts.shown.size(), 1);
}

TEST_F(HelperControllerTest, RemoveOldLoginItemRemovesTheOneNamedPalisor)
{
    controller.removeOldLoginItem();
    EXPECT_EQ(system.removedLoginItems, QStringList{QStringLiteral("Palisor")});
}

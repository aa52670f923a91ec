#include "alerts/PANotifyController.h"
#include "alerts/PANotifyWindowController.h"
#include "alerts/PAOpenAlerts.h"
#include "app/AppDelegate.h"
#include "app/MainInterface.h"
#include "core/PAApplication.h"
#include "core/PAConfiguration.h"
#include "core/PARuleEpoch.h"
#include "core/PARuleLists.h"
#include "core/SharedState.h"
#include "daemonlink/BridgeClassPalisor.h"
#include "daemonlink/PARuleSnapshot.h"
#include "daemonlink/Socketcon.h"
#include "daemonlink/managesocketagent.h"
#include "mainwindow/PAController.h"
#include "platform/KernelEventSocket.h"
#include "platform/NotificationCenter.h"
#include "platform/PropertyList.h"
#include "platform/widgets/RadioMatrix.h"
#include "setup/PAPresetsController.h"
#include "setup/PAWizardController.h"
#include "support/CapturedLog.h"
#include "support/ConfigurationRecords.h"
#include "support/DaemonPeer.h"
#include "support/EventLoop.h"
#include "support/FakeProcessInspector.h"
#include "support/Privileges.h"
#include "support/SleepingChildren.h"
#include "support/widgets/AgentFixture.h"

#include <QCheckBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QThread>
#include <QUrl>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <linux/sockios.h>
#include <memory>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// The agent's daemon link over real sockets in the test's root, with real
// child processes for the pids in the requests.
class DaemonLinkTest : public AgentFixture
{
protected:
    void SetUp() override
    {
        AgentFixture::SetUp();
        m_peer = std::make_unique<DaemonPeer>();
        ASSERT_TRUE(m_peer->isBound());
        QString error;
        ASSERT_TRUE(managesocketagent::setUpSocket(&error)) << error.toStdString();
        managesocketagent* endpoint = m_interface->socketAgent();
        m_loop = std::thread([endpoint] { endpoint->receiveLoop(); });
        enableNotifications = true;
        requestTagCounter = 1;
    }

    void TearDown() override
    {
        managesocketagent::stopReceiving();
        m_loop.join();
        m_sleepers.reset();
        m_peer.reset();
        AgentFixture::TearDown();
    }

    // A running process whose executable lies at `relativePath` in the home.
    qint64 spawnAt(const QString& relativePath)
    {
        const QString path = homePath(relativePath);
        QFile::remove(path);
        return m_sleepers->run(SleepingChildren::copyOfSleep(path));
    }

    static qint64 gonePid() { return SleepingChildren::gonePid(); }

    std::shared_ptr<PAApplication> manage(const QString& name, const QStringList& binaries,
                                          const QString& path, qint64 state, const QStringList& matches = {})
    {
        auto app = std::make_shared<PAApplication>(name, binaries, name.endsWith(QLatin1String(".app")),
                                                   false, path);
        app->setRule(state);
        app->setAppMatches(matches);
        sharedAppsLibrary.push_back(app);
        controller().appsLibraryController->addObject(app);
        return app;
    }

    static QString request(const QString& key, const QString& address, const QString& port, qint64 pid,
                           const QString& responsible = QStringLiteral("0"))
    {
        return QStringLiteral("%1 %2 %3 %4 TCP 4 %5").arg(key, address, port).arg(pid).arg(responsible);
    }

    // A request of `pid`, which goes by `name` without the agent being able
    // to check it, while a saved rule passes the app of that name: the user
    // is asked, and told that the name is unverified.
    void expectAskedAsUnverified(qint64 pid, const QString& name)
    {
        manage(QFileInfo(name).fileName(), {name}, name, 0);
        ASSERT_TRUE(
            m_peer->send(request(QStringLiteral("u"), QStringLiteral("1.2.3.4"), QStringLiteral("80"), pid)));
        EXPECT_TRUE(m_peer->drain().isEmpty()) << "no saved rule answers";
        ASSERT_TRUE(processEventsUntil([&] { return shown().size() == 1; }));
        std::shared_ptr<PANotifyWindowController> alert = openAlerts.value(shown().at(0));
        ASSERT_TRUE(alert && alert->myNotifyWindow());
        const auto* label = alert->myNotifyWindow()->findChild<QLabel*>(QStringLiteral("processName"));
        ASSERT_TRUE(label);
        // Whole in its tool tip; cut in its middle where the header is short.
        const QString named =
            PANotifyWindowController::appDisplayNameForPath(name) + QStringLiteral(" (unverified name)");
        EXPECT_EQ(label->toolTip(), named);
        EXPECT_TRUE(label->text() == named || label->text().contains(QStringLiteral("…")))
            << label->text().toStdString();
        PANotifyWindowController::resumeQueue(alert->parameterTagString);
    }

    BridgeClassPalisor& bridge() { return *m_interface->socketAgent()->myBridgeClassPalisor; }

    // The receive loop anew, with the socket thread answering what it may
    // (as the agent runs) or handing every request to the main thread.
    void restartLoop(bool fastAnswers)
    {
        managesocketagent::stopReceiving();
        m_loop.join();
        managesocketagent* endpoint = m_interface->socketAgent();
        bridge().setFastAnswers(fastAnswers
                                    ? std::function<void(const QString&)>([endpoint](const QString& answer) {
                                          endpoint->sendsocketagent(answer);
                                      })
                                    : nullptr);
        QString error;
        ASSERT_TRUE(managesocketagent::setUpSocket(&error)) << error.toStdString();
        m_loop = std::thread([endpoint] { endpoint->receiveLoop(); });
    }

    // Ends every open request as if its alert had gone.
    void closeAlerts()
    {
        drainEvents();
        for (const QString& tag : openAlerts.keys())
            PANotifyWindowController::resumeQueue(tag);
        drainEvents();
        isNotifyWindowOpen = false;
        m_shown.clear();
    }

    // The tags of the alerts that reached the screen, in the order they did.
    const QStringList& shown()
    {
        drainEvents();
        for (auto it = openAlerts.cbegin(); it != openAlerts.cend(); ++it)
            if (it.value()->notificationIsDisplayed && !m_shown.contains(it.key()))
                m_shown.append(it.key());
        return m_shown;
    }

    std::unique_ptr<DaemonPeer> m_peer;
    std::thread m_loop;
    std::unique_ptr<SleepingChildren> m_sleepers = std::make_unique<SleepingChildren>();
    QStringList m_shown;
};

TEST_F(DaemonLinkTest, SavedWholeAppStatesAnswerAtOnce)
{
    const qint64 pid = spawnAt(QStringLiteral("bin/fetcher"));
    auto app = manage(QStringLiteral("fetcher"), {homePath("bin/fetcher")}, homePath("bin/fetcher"), 0);
    for (const qint64 state : {0, 1, 2, 3}) {
        SCOPED_TRACE(state);
        app->setRule(state);
        const QString r =
            request(QString::number(100 + state), QStringLiteral("10.0.0.5"), QStringLiteral("443"), pid);
        ASSERT_TRUE(m_peer->send(r));
        EXPECT_EQ(m_peer->answers(1), QStringList{r + QStringLiteral(" %1 # #").arg(state)});
    }
    EXPECT_TRUE(shown().isEmpty());
    EXPECT_FALSE(synchronizedQueue().isSuspended());

    // A state outside 0 to 4 decides nothing: the user is asked.
    app->setAppIsBlockedOrAllowed(7);
    ASSERT_TRUE(
        m_peer->send(request(QStringLiteral("107"), QStringLiteral("10.0.0.5"), QStringLiteral("443"), pid)));
    EXPECT_TRUE(m_peer->drain().isEmpty());
    EXPECT_EQ(shown().size(), 1);
}

TEST_F(DaemonLinkTest, AskStateMatchesEachSendTheirOwnAnswer)
{
    const qint64 pid = spawnAt(QStringLiteral("bin/mailer"));
    auto app = manage(QStringLiteral("mailer"), {homePath("bin/mailer")}, homePath("bin/mailer"), 4,
                      {QStringLiteral("@10.0.0.5"), QStringLiteral("#443"), QStringLiteral("#192.168.0.0/16"),
                       QStringLiteral("@fe80::/10"), QStringLiteral("#_range1000:2000")});
    const QString both = request(QStringLiteral("1"), QStringLiteral("10.0.0.5"), QStringLiteral("443"), pid);
    ASSERT_TRUE(m_peer->send(both));
    EXPECT_EQ(m_peer->answers(2), (QStringList{both + " 4 0 0", both + " 4 1 1"}));

    const QString network =
        request(QStringLiteral("2"), QStringLiteral("192.168.3.4"), QStringLiteral("80"), pid);
    ASSERT_TRUE(m_peer->send(network));
    EXPECT_EQ(m_peer->answers(1), QStringList{network + " 4 0 1"});

    const QString v6 = request(QStringLiteral("3"), QStringLiteral("fe80::1"), QStringLiteral("80"), pid);
    ASSERT_TRUE(m_peer->send(v6));
    EXPECT_EQ(m_peer->answers(1), QStringList{v6 + " 4 0 0"});

    // A port range is never tested here: the user is asked.
    const QString range =
        request(QStringLiteral("4"), QStringLiteral("8.8.8.8"), QStringLiteral("1500"), pid);
    ASSERT_TRUE(m_peer->send(range));
    EXPECT_TRUE(m_peer->drain().isEmpty());
    ASSERT_EQ(shown().size(), 1);
    EXPECT_TRUE(synchronizedQueue().isSuspended()) << "the asked request holds the queue";
    EXPECT_EQ(app->appMatches().size(), 5);
}

TEST_F(DaemonLinkTest, EveryCandidateAnswersAndNamesAreSubstrings)
{
    const qint64 pid = spawnAt(QStringLiteral("Mailbox.app/Contents/MacOS/Mailbox"));
    // "Mail" occurs in the path, but none of its binaries does: no answer.
    manage(QStringLiteral("Mail"), {QStringLiteral("Mail.app/")}, QStringLiteral("/Applications/Mail.app"),
           1);
    manage(QStringLiteral("Mailbox.app"), {QStringLiteral("Mailbox.app/")}, homePath("Mailbox.app"), 0);
    manage(QStringLiteral("box"), {homePath("Mailbox.app/Contents/MacOS/Mailbox")}, QStringLiteral("/x"), 2);
    // Its binary only occurs in the path, as a copy's path holds the original's.
    manage(QStringLiteral("Mailbox"), {QStringLiteral("MacOS/Mailbox")}, QStringLiteral("/x"), 3);
    const QString r = request(QStringLiteral("9"), QStringLiteral("1.1.1.1"), QStringLiteral("25"), pid);
    ASSERT_TRUE(m_peer->send(r));
    EXPECT_EQ(m_peer->answers(2), (QStringList{r + " 0 # #", r + " 2 # #"}));
    EXPECT_TRUE(m_peer->drain(100).isEmpty());
}

TEST_F(DaemonLinkTest, SwitchedOffAlertsPassAndRecordNewApps)
{
    enableNotifications = false;
    const qint64 pid = spawnAt(QStringLiteral("Tool.app/Contents/MacOS/Tool"));
    const QString r = request(QStringLiteral("5"), QStringLiteral("1.2.3.4"), QStringLiteral("80"), pid);
    ASSERT_TRUE(m_peer->send(r));
    EXPECT_EQ(m_peer->answers(1), QStringList{r + " 0 # #"});
    // Recorded on the main thread once the answer is out.
    EXPECT_TRUE(processEventsUntil([] { return !sharedAppsLibrary.empty(); }));
    ASSERT_EQ(sharedAppsLibrary.size(), 1u);
    const auto& app = *sharedAppsLibrary.front();
    EXPECT_EQ(app.appName(), "Tool.app");
    EXPECT_EQ(app.appPath(), homePath("Tool.app"));
    EXPECT_EQ(app.appBinaries(), QStringList{"Tool.app/"});
    EXPECT_EQ(app.appLocalizedName(), "Tool");
    EXPECT_EQ(app.appIsBlockedOrAllowed(), 0);
    ASSERT_EQ(controller().appsLibrary.size(), 1u) << "copyArrayAppLibrary put it in the main window";
    EXPECT_TRUE(postsNamed(QStringLiteral("newAppListReceived")).isEmpty()) << "no rule set is sent here";

    ASSERT_TRUE(m_peer->send(r));
    EXPECT_EQ(m_peer->answers(1), QStringList{r + " 0 # #"});
    drainEvents();
    EXPECT_EQ(sharedAppsLibrary.size(), 1u) << "a known app only gets the answer";
}

TEST_F(DaemonLinkTest, XPCServicesAreJudgedByTheirHostApp)
{
    const qint64 host = spawnAt(QStringLiteral("Host.app/Contents/MacOS/Host"));
    const qint64 service = spawnAt(QStringLiteral("Host.app/Contents/XPCServices/S.xpc/Contents/MacOS/S"));
    manage(QStringLiteral("Host.app"), {QStringLiteral("Host.app/Contents/MacOS/Host")}, homePath("Host.app"),
           1);
    const QString r = request(QStringLiteral("6"), QStringLiteral("1.2.3.4"), QStringLiteral("80"), service,
                              QString::number(host));
    ASSERT_TRUE(m_peer->send(r));
    EXPECT_EQ(m_peer->answers(1), QStringList{r + " 1 # #"});

    automaticXPC = false;
    ASSERT_TRUE(m_peer->send(r));
    EXPECT_TRUE(m_peer->drain().isEmpty()) << "judged as itself, the service is not managed: asked";
    EXPECT_EQ(shown().size(), 1);
}

// A service's alert is answered as its host app, so the host's own request
// behind it waits for that answer instead of taking the host's old rule.
TEST_F(DaemonLinkTest, AServicesOpenAlertHoldsItsHostsRequests)
{
    automaticXPC = true;
    const qint64 host = spawnAt(QStringLiteral("bin/host"));
    const qint64 service = spawnAt(QStringLiteral("lib/S.xpc/Contents/MacOS/S"));
    manage(QStringLiteral("host"), {homePath("bin/host")}, homePath("bin/host"), 4,
           {QStringLiteral("@1.2.3.4")});
    drainEvents();
    PARuleSnapshots::publish();
    const QString first = request(QStringLiteral("1"), QStringLiteral("5.6.7.8"), QStringLiteral("443"),
                                  service, QString::number(host));
    const QString later = request(QStringLiteral("2"), QStringLiteral("1.2.3.4"), QStringLiteral("80"), host);
    ASSERT_TRUE(m_peer->send(first));
    ASSERT_TRUE(processEventsUntil([&] { return shown().size() == 1; }));
    ASSERT_TRUE(m_peer->send(later));
    // Time for the socket's thread to have answered it, were it to.
    QThread::msleep(300);
    const std::shared_ptr<PANotifyWindowController> alert = openAlerts.value(shown().at(0));
    ASSERT_TRUE(alert && alert->myNotifyWindow());
    auto* block = alert->myNotifyWindow()->findChild<QPushButton*>(QStringLiteral("advancedBlock"));
    ASSERT_TRUE(block);
    QTest::mouseClick(block, Qt::LeftButton);
    EXPECT_EQ(m_peer->answers(2), (QStringList{first + " 1 # #", later + " 1 # #"}));
}

TEST_F(DaemonLinkTest, QuietPeriodsAnswerTheAddressAndRememberIt)
{
    const qint64 pid = spawnAt(QStringLiteral("bin/quiet"));
    auto app = manage(QStringLiteral("quiet"), {QStringLiteral("nothing-matches")}, homePath("bin/quiet"), 4,
                      {QStringLiteral("@1.2.3.4")});
    app->setAppIsQuietPass(true);
    const QString known = request(QStringLiteral("7"), QStringLiteral("1.2.3.4"), QStringLiteral("80"), pid);
    ASSERT_TRUE(m_peer->send(known));
    EXPECT_EQ(m_peer->answers(1), QStringList{known + " 4 0 0"});
    EXPECT_EQ(app->appMatches(), QStringList{"@1.2.3.4"}) << "already there: not added twice";

    app->setAppIsQuietPass(false);
    app->setAppIsQuietBlock(true);
    const QString other = request(QStringLiteral("8"), QStringLiteral("5.6.7.8"), QStringLiteral("80"), pid);
    ASSERT_TRUE(m_peer->send(other));
    EXPECT_EQ(m_peer->answers(1), QStringList{other + " 4 0 1"});
    EXPECT_EQ(app->appMatches(), (QStringList{"@1.2.3.4", "#5.6.7.8"}));
    EXPECT_TRUE(shown().isEmpty());
}

TEST_F(DaemonLinkTest, MalformedRequestsAreDroppedAndTheNextIsHandled)
{
    const qint64 pid = spawnAt(QStringLiteral("bin/tool"));
    manage(QStringLiteral("tool"), {homePath("bin/tool")}, homePath("bin/tool"), 1);
    const QString good = request(QStringLiteral("1"), QStringLiteral("1.2.3.4"), QStringLiteral("80"), pid);
    const QStringList bad = {
        QStringLiteral("1 1.2.3.4 80 %1 TCP 4").arg(pid),      // 6 fields
        QStringLiteral("1 1.2.3.4 80 %1 TCP 4 0 x").arg(pid),  // 8 fields
        QStringLiteral("1 1.2.3.4  80 %1 TCP 4 0").arg(pid),   // a double blank adds a field
        QStringLiteral("1 1.2.3.4 80 -5 TCP 4 0"),             // not a process id
        QStringLiteral("1 1.2.3.4 80 4294967296 TCP 4 0"),     // beyond 32 bits
        QStringLiteral("1 1.2.3.4 80 %1 TCP 4 zero").arg(pid), // responsible id not a number
    };
    for (const QString& text : bad)
        ASSERT_TRUE(m_peer->send(text));
    ASSERT_TRUE(m_peer->send(good));
    EXPECT_EQ(m_peer->answers(1), QStringList{good + " 1 # #"});
    EXPECT_EQ(requestTagCounter, 2u) << "dropped requests use no tag";
}

TEST_F(DaemonLinkTest, LineFeedsAreEchoedExceptForAGoneProcess)
{
    const qint64 pid = spawnAt(QStringLiteral("bin/lf"));
    manage(QStringLiteral("lf"), {homePath("bin/lf")}, homePath("bin/lf"), 0);
    const QString withLineFeed =
        request(QStringLiteral("1"), QStringLiteral("1.2.3.4"), QStringLiteral("80"), pid) +
        QLatin1Char('\n');
    ASSERT_TRUE(m_peer->send(withLineFeed));
    EXPECT_EQ(m_peer->answers(1), QStringList{withLineFeed + " 0 # #"});

    const qint64 gone = gonePid();
    const QString goneRequest =
        request(QStringLiteral("2"), QStringLiteral("1.2.3.4"), QStringLiteral("80"), gone) +
        QLatin1Char('\n');
    const quint32 before = requestTagCounter;
    ASSERT_TRUE(m_peer->send(goneRequest));
    EXPECT_EQ(m_peer->answers(1), QStringList{goneRequest.trimmed() + " 0 # #"});
    EXPECT_EQ(requestTagCounter, before + 1) << "the gone process's request used its tag";
    EXPECT_TRUE(shown().isEmpty());
}

TEST_F(DaemonLinkTest, DatagramSizesAndTheAnswerLimit)
{
    const qint64 pid = spawnAt(QStringLiteral("bin/s"));
    manage(QStringLiteral("s"), {homePath("bin/s")}, homePath("bin/s"), 0);
    const QString tail = QStringLiteral(" 1.2.3.4 80 %1 TCP 4 0").arg(pid);

    // An answer of exactly 127 bytes goes out whole.
    const QString fits = QString(127 - 6 - tail.size(), QLatin1Char('k')) + tail;
    ASSERT_TRUE(m_peer->send(fits));
    const QStringList answers = m_peer->answers(1);
    ASSERT_EQ(answers.size(), 1);
    EXPECT_EQ(answers.at(0).toUtf8().size(), 127);

    // One byte more does not fit: nothing is sent cut, and the next request
    // is still handled.
    ASSERT_TRUE(m_peer->send(QLatin1Char('k') + fits));
    EXPECT_TRUE(m_peer->drain().isEmpty());
    ASSERT_TRUE(m_peer->send(fits));
    EXPECT_EQ(m_peer->answers(1).size(), 1);

    // 128 bytes without any zero byte: the whole of them is the text.
    QByteArray full = (QString(128 - tail.size(), QLatin1Char('f')) + tail).toUtf8();
    ASSERT_EQ(full.size(), 128);
    ASSERT_TRUE(m_peer->sendRaw(full));
    EXPECT_TRUE(m_peer->drain().isEmpty()) << "its answer cannot fit";
    EXPECT_FALSE(synchronizedQueue().isSuspended());
}

TEST_F(DaemonLinkTest, ShortAndEmptyDatagramsNeitherCarryOldBytesNorEndTheLink)
{
    const qint64 pid = spawnAt(QStringLiteral("bin/x"));
    manage(QStringLiteral("x"), {homePath("bin/x")}, homePath("bin/x"), 1);
    const QString r = request(QStringLiteral("1"), QStringLiteral("1.2.3.4"), QStringLiteral("80"), pid);
    ASSERT_TRUE(m_peer->send(QString(100, QLatin1Char('z'))));
    ASSERT_TRUE(m_peer->sendRaw(QByteArray()));
    // Without a zero byte and shorter than the last: only its own bytes count.
    ASSERT_TRUE(m_peer->sendRaw(r.toUtf8()));
    EXPECT_EQ(m_peer->answers(1), QStringList{r + " 1 # #"});
}

TEST_F(DaemonLinkTest, TagsWrapAfter999999)
{
    const qint64 pid = spawnAt(QStringLiteral("bin/t"));
    requestTagCounter = 999998;
    for (const char* key : {"a", "b"})
        ASSERT_TRUE(
            m_peer->send(request(QLatin1String(key), QStringLiteral("1.2.3.4"), QStringLiteral("80"), pid)));
    ASSERT_TRUE(processEventsUntil([&] { return !shown().isEmpty(); }));
    EXPECT_EQ(shown().at(0), "999999");
    PANotifyWindowController::resumeQueue(QStringLiteral("999999"));
    ASSERT_TRUE(processEventsUntil([&] { return shown().size() == 2; }));
    EXPECT_EQ(shown().at(1), "2");
}

// Two requests of unrelated apps arrive together: the second, which a saved
// rule decides, is not answered before the first has its answer from the
// alert. Neither is a process that has ended, nor a queued publication.
TEST_F(DaemonLinkTest, RequestsAreHandledStrictlyOneAtATime)
{
    const qint64 asked = spawnAt(QStringLiteral("bin/asked"));
    const qint64 known = spawnAt(QStringLiteral("opt/known"));
    manage(QStringLiteral("known"), {homePath("opt/known")}, homePath("opt/known"), 1);
    drainEvents();
    PARuleSnapshots::publish();
    const QString earlier =
        request(QStringLiteral("0"), QStringLiteral("1.2.3.4"), QStringLiteral("80"), known);
    const QString first =
        request(QStringLiteral("1"), QStringLiteral("1.2.3.4"), QStringLiteral("80"), asked);
    const QString second =
        request(QStringLiteral("2"), QStringLiteral("5.6.7.8"), QStringLiteral("443"), known);
    const QString ended =
        request(QStringLiteral("3"), QStringLiteral("1.2.3.4"), QStringLiteral("80"), gonePid());
    ASSERT_TRUE(m_peer->send(earlier));
    EXPECT_EQ(m_peer->answers(1), QStringList{earlier + " 1 # #"});
    const QString earlierTag = QString::number(requestTagCounter);
    ASSERT_TRUE(m_peer->send(first));
    ASSERT_TRUE(processEventsUntil([&] { return shown().size() == 1; }));
    ASSERT_TRUE(m_peer->send(second));
    ASSERT_TRUE(m_peer->send(ended));
    // A rule publication queued meanwhile waits as well.
    appNotificationCenter().post(QStringLiteral("sendConfiguration"));
    ASSERT_TRUE(m_peer->waitUntilRead());
    EXPECT_TRUE(m_peer->drain().isEmpty()) << "the later ones wait for the first";
    EXPECT_TRUE(postsNamed(QStringLiteral("newAppListReceived")).isEmpty());

    // A late second end of the earlier, finished request must not release
    // this one.
    PANotifyWindowController::resumeQueue(earlierTag);
    EXPECT_TRUE(m_peer->drain(100).isEmpty());

    std::shared_ptr<PANotifyWindowController> alert = openAlerts.value(shown().at(0));
    ASSERT_TRUE(alert && alert->myNotifyWindow());
    EXPECT_NE(alert->parameterTagString, earlierTag);
    auto* pass = alert->myNotifyWindow()->findChild<QPushButton*>(QStringLiteral("advancedPass"));
    ASSERT_TRUE(pass);
    QTest::mouseClick(pass, Qt::LeftButton);
    EXPECT_EQ(m_peer->answers(3), (QStringList{first + " 0 # #", second + " 1 # #", ended + " 0 # #"}))
        << "then each in the order it came";
    EXPECT_TRUE(m_peer->drain(200).isEmpty());
    EXPECT_TRUE(
        processEventsUntil([&] { return !postsNamed(QStringLiteral("newAppListReceived")).isEmpty(); }));
}

// The user of the process is looked up only for a request that is asked:
// the alert must still name it.
TEST_F(DaemonLinkTest, AnAskedRequestsAlertShowsTheUserOfItsProcess)
{
    const qint64 asked = spawnAt(QStringLiteral("bin/asked"));
    ASSERT_TRUE(
        m_peer->send(request(QStringLiteral("1"), QStringLiteral("1.2.3.4"), QStringLiteral("80"), asked)));
    ASSERT_TRUE(processEventsUntil([&] { return shown().size() == 1; }));
    std::shared_ptr<PANotifyWindowController> alert = openAlerts.value(shown().at(0));
    ASSERT_TRUE(alert && alert->myNotifyWindow());
    const auto* user = alert->myNotifyWindow()->findChild<QLabel*>(QStringLiteral("processUID"));
    ASSERT_TRUE(user);
    EXPECT_EQ(user->text(), QString::number(getuid()));
    PANotifyWindowController::resumeQueue(alert->parameterTagString);
}

TEST_F(DaemonLinkTest, AnUnansweredAlertExpiresWithAThirtySecondRule)
{
    ManualClock& clock = m_clock.clock();
    passAppWhenNotificationExpires = false;
    const qint64 pid = spawnAt(QStringLiteral("bin/unknown"));
    const QString r = request(QStringLiteral("1"), QStringLiteral("1.2.3.4"), QStringLiteral("80"), pid);
    ASSERT_TRUE(m_peer->send(r));
    ASSERT_TRUE(processEventsUntil([&] { return shown().size() == 1; }));
    EXPECT_TRUE(isNotifyWindowOpen);
    clock.advance(notificationsTimeOut - 1);
    EXPECT_TRUE(m_peer->drain(50).isEmpty());
    clock.advance(1);
    EXPECT_EQ(m_peer->answers(1), QStringList{r + " 1 # #"});
    EXPECT_FALSE(isNotifyWindowOpen);
    ASSERT_FALSE(sharedAppsLibrary.empty());
    EXPECT_EQ(sharedAppsLibrary.front()->appPath(), homePath("bin/unknown"));
    EXPECT_EQ(sharedAppsLibrary.front()->appIsBlockedOrAllowed(), 1);
    EXPECT_FALSE(sharedAppsLibrary.front()->appIsPersistent());
    ASSERT_TRUE(sharedAppsLibrary.front()->timer());
    EXPECT_EQ(sharedAppsLibrary.front()->timer()->timeInterval(), 30.0);
    EXPECT_TRUE(processEventsUntil([] { return !synchronizedQueue().isSuspended(); }));
}

// A configuration whose alert time-out is no number: the alert still runs
// out, after the default time, and the request waiting behind it is answered
// by its saved rule.
TEST_F(DaemonLinkTest, ATimeOutOfNaNStillExpiresAndTheNextRequestGetsItsSavedRule)
{
    ManualClock& clock = m_clock.clock();
    QVariantMap saved = plainAppRecord(QStringLiteral("saved"), 1);
    saved.insert(QStringLiteral("appPath"), homePath("bin/saved"));
    saved.insert(QStringLiteral("appBinaries"), QVariantList{homePath("bin/saved")});
    const QString file = rootPath(QStringLiteral("/etc/palisor.conf"));
    writePlist(file,
               QVariantList{QVariantMap{{"PalisorClassName", QStringLiteral("PAPreferences")},
                                        {"enableNotifications", true},
                                        {"automaticXPC", true},
                                        {"notificationsTimeOut", std::nan("")}},
                            saved},
               true);
    {
        CapturedLog log;
        ASSERT_TRUE(configuration().loadConf(file));
        EXPECT_EQ(log.count(QStringLiteral("Configuration key \"notificationsTimeOut\" holds nan")), 1);
    }
    EXPECT_EQ(notificationsTimeOut, 60.0);

    const QString first = request(QStringLiteral("1"), QStringLiteral("1.2.3.4"), QStringLiteral("80"),
                                  spawnAt(QStringLiteral("bin/unknown")));
    const QString second = request(QStringLiteral("2"), QStringLiteral("1.2.3.4"), QStringLiteral("80"),
                                   spawnAt(QStringLiteral("bin/saved")));
    ASSERT_TRUE(m_peer->send(first));
    ASSERT_TRUE(processEventsUntil([&] { return shown().size() == 1; }));
    ASSERT_TRUE(m_peer->send(second));
    ASSERT_TRUE(m_peer->waitUntilRead());
    clock.advance(59);
    EXPECT_TRUE(m_peer->drain(50).isEmpty()) << "the alert is still open, and the second waits for it";
    clock.advance(1);
    EXPECT_EQ(m_peer->answers(2), (QStringList{first + " 0 # #", second + " 1 # #"}))
        << "then its saved rule answers it";
    EXPECT_EQ(shown().size(), 1);
}

TEST_F(DaemonLinkTest, ABlockClickIsSentAndTheSavedRuleAnswersTheNextRequest)
{
    const qint64 pid = spawnAt(QStringLiteral("bin/newcomer"));
    const QString first = request(QStringLiteral("1"), QStringLiteral("1.2.3.4"), QStringLiteral("80"), pid);
    ASSERT_TRUE(m_peer->send(first));
    ASSERT_TRUE(processEventsUntil([&] { return shown().size() == 1; }));
    std::shared_ptr<PANotifyWindowController> alert = openAlerts.value(shown().at(0));
    ASSERT_TRUE(alert && alert->myNotifyWindow());
    auto* block = alert->myNotifyWindow()->findChild<QPushButton*>(QStringLiteral("advancedBlock"));
    ASSERT_TRUE(block);
    QTest::mouseClick(block, Qt::LeftButton);
    EXPECT_EQ(m_peer->answers(1), QStringList{first + " 1 # #"});
    EXPECT_FALSE(isNotifyWindowOpen);
    EXPECT_FALSE(alert->myNotifyWindow()->isVisible());

    const QString second =
        request(QStringLiteral("2"), QStringLiteral("5.6.7.8"), QStringLiteral("443"), pid);
    ASSERT_TRUE(m_peer->send(second));
    EXPECT_EQ(m_peer->answers(1), QStringList{second + " 1 # #"});
    EXPECT_EQ(shown().size(), 1) << "the saved rule answered without an alert";
    EXPECT_EQ(controller().appsLibraryController->arrangedObjects().size(), 1);
}

TEST_F(DaemonLinkTest, AQuietPeriodFromTheAlertAnswersTheAppsNextAddresses)
{
    showMoreOptions = true;
    const qint64 pid = spawnAt(QStringLiteral("bin/chatty"));
    const QString first = request(QStringLiteral("1"), QStringLiteral("1.2.3.4"), QStringLiteral("80"), pid);
    ASSERT_TRUE(m_peer->send(first));
    ASSERT_TRUE(processEventsUntil([&] { return shown().size() == 1; }));
    std::shared_ptr<PANotifyWindowController> alert = openAlerts.value(shown().at(0));
    QWidget* window = alert->myNotifyWindow();
    window->findChild<QRadioButton*>(QStringLiteral("actionRow2"))->click();
    auto* quiet = window->findChild<QCheckBox*>(QStringLiteral("quietButton"));
    ASSERT_TRUE(quiet->isVisible());
    QTest::mouseClick(quiet, Qt::LeftButton);
    QTest::mouseClick(window->findChild<QPushButton*>(QStringLiteral("advancedPass")), Qt::LeftButton);
    EXPECT_EQ(m_peer->answers(1), QStringList{first + " 4 0 0"});

    const QString second = request(QStringLiteral("2"), QStringLiteral("5.6.7.8"), QStringLiteral("80"), pid);
    ASSERT_TRUE(m_peer->send(second));
    EXPECT_EQ(m_peer->answers(1), QStringList{second + " 4 0 0"});
    ASSERT_FALSE(sharedAppsLibrary.empty());
    EXPECT_EQ(sharedAppsLibrary.front()->appMatches(), (QStringList{"@1.2.3.4", "@5.6.7.8"}));
    EXPECT_EQ(shown().size(), 1);

    // The period ends after quietTime: the next new address is asked again.
    m_clock->advance(quietTime);
    const QString third = request(QStringLiteral("3"), QStringLiteral("9.9.9.9"), QStringLiteral("80"), pid);
    ASSERT_TRUE(m_peer->send(third));
    EXPECT_TRUE(processEventsUntil([&] { return shown().size() == 2; }));
}

TEST_F(DaemonLinkTest, AnswersWaitInOrderForADaemonThatPausesReading)
{
    CapturedLog log;
    const auto answer = [](int i) { return QStringLiteral("%1 1.2.3.4 80 1 TCP 4 0 0 # #").arg(i); };
    // The daemon's queue holds 10: the rest wait, and the sender goes on.
    QStringList burst;
    for (int i = 0; i < 43; ++i) {
        burst << answer(i);
        m_interface->socketAgent()->sendsocketagent(answer(i));
    }
    EXPECT_GT(managesocketagent::waitingSends(), 0);
    EXPECT_EQ(m_peer->answers(43), burst) << "every answer, in order, once the daemon reads";
    EXPECT_EQ(managesocketagent::waitingSends(), 0);

    // From kSendHold waiting answers on no further request is decided, but
    // requests are still read: they wait, and are answered in their turn once
    // the daemon reads.
    const int held = managesocketagent::kSendHold + 100;
    QStringList kept;
    for (int i = 0; i < held; ++i) {
        kept << answer(i);
        m_interface->socketAgent()->sendsocketagent(answer(i));
    }
    QStringList late;
    for (const QString& key : {QStringLiteral("late1"), QStringLiteral("late2")}) {
        late << request(key, QStringLiteral("1.2.3.4"), QStringLiteral("80"), gonePid());
        ASSERT_TRUE(m_peer->send(late.last()));
    }
    EXPECT_TRUE(m_peer->waitUntilRead()) << "read while the answers wait";
    // Told once nothing has moved for a while: a daemon that only reads more
    // slowly than requests are decided is not stalled.
    EXPECT_TRUE(processEventsUntil(
        [&] { return log.count(QStringLiteral("the daemon is not reading")) == 1; }, 5000));
    QStringList received = m_peer->answers(held + 2, 20000);
    for (const QString& text : late)
        kept << text + " 0 # #";
    EXPECT_EQ(received, kept) << "then decided in their turn, behind the answers that waited";

    // Nothing is dropped, however many answers wait; that they wait is told
    // once again, the daemon having read them all in between.
    const int sent = 8 * managesocketagent::kSendHold + 100;
    QStringList all;
    for (int i = 0; i < sent; ++i) {
        all << answer(i);
        m_interface->socketAgent()->sendsocketagent(answer(i));
    }
    EXPECT_GT(managesocketagent::waitingSends(), 7 * managesocketagent::kSendHold);
    EXPECT_TRUE(processEventsUntil(
        [&] { return log.count(QStringLiteral("the daemon is not reading")) == 2; }, 5000));
    received = m_peer->answers(sent, 30000);
    EXPECT_EQ(received, all) << "every one, in order";
}

// The daemon's queue holds a few datagrams; what it cannot take yet leaves as
// it reads, however long the main thread is busy (an import, a strategy).
TEST_F(DaemonLinkTest, AnswersLeaveAsTheDaemonReadsWhileTheMainThreadIsBusy)
{
    const auto answer = [](int i) { return QStringLiteral("%1 1.2.3.4 80 1 TCP 4 0 0 # #").arg(i); };
    QStringList burst;
    for (int i = 0; i < 500; ++i) {
        burst << answer(i);
        m_interface->socketAgent()->sendsocketagent(answer(i));
    }
    EXPECT_GT(managesocketagent::waitingSends(), 0);
    EXPECT_EQ(m_peer->answersWithoutEvents(500, 10000), burst) << "every one, in order, no event loop turned";
    EXPECT_EQ(managesocketagent::waitingSends(), 0);
}

// A daemon that reads, only more slowly than the agent decides, fills the
// answers' bound too; it is not told as a daemon that does not read.
TEST_F(DaemonLinkTest, ADaemonThatReadsSlowlyIsNotToldAsNotReading)
{
    CapturedLog log;
    const auto answer = [](int i) { return QStringLiteral("%1 1.2.3.4 80 1 TCP 4 0 0 # #").arg(i); };
    const int count = managesocketagent::kSendHold + 500;
    QStringList burst;
    for (int i = 0; i < count; ++i) {
        burst << answer(i);
        m_interface->socketAgent()->sendsocketagent(answer(i));
    }
    QStringList received;
    QDeadlineTimer deadline(30000);
    while (received.size() < count && !deadline.hasExpired()) {
        received += m_peer->answersWithoutEvents(1, 100);
        QThread::msleep(1);
    }
    EXPECT_EQ(received, burst);
    EXPECT_EQ(log.count(QStringLiteral("the daemon is not reading")), 0);
}

// Every local user can write to the agent's socket; only the daemon is heard.
TEST_F(DaemonLinkTest, DatagramsOfOtherUsersAreDroppedAndToldOnce)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "sending as another user needs root";
    CapturedLog log;
    // With alerts off a heard request would be passed and its app saved.
    enableNotifications = false;
    const qint64 pid = spawnAt(QStringLiteral("bin/forged"));
    const QString forged = request(QStringLiteral("1"), QStringLiteral("6.6.6.6"), QStringLiteral("80"), pid);
    // A child connects while it may still reach the socket, then becomes
    // nobody and sends a flood of forged requests.
    const QByteArray path = managesocketagent::agentSocketPath().toLocal8Bit();
    QByteArray datagram = forged.toUtf8();
    datagram.append(QByteArray(managesocketagent::kDatagramSize - datagram.size(), '\0'));
    const pid_t child = fork();
    if (child == 0) {
        const int fd = socket(AF_UNIX, SOCK_DGRAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path.constData(), static_cast<size_t>(path.size()));
        if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
            !dropPrivilegesToNobody())
            _exit(1);
        for (int i = 0; i < 20; ++i)
            if (send(fd, datagram.constData(), static_cast<size_t>(datagram.size()), 0) < 0)
                _exit(2);
        _exit(0);
    }
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

    // The daemon's own request after the flood is the first one handled.
    ASSERT_TRUE(
        m_peer->send(request(QStringLiteral("2"), QStringLiteral("1.1.1.1"), QStringLiteral("80"), pid)));
    const QStringList answers = m_peer->answers(1);
    ASSERT_EQ(answers.size(), 1);
    EXPECT_TRUE(answers.first().contains(QLatin1String("1.1.1.1"))) << answers.first().toStdString();
    EXPECT_TRUE(m_peer->drain(200).isEmpty());
    EXPECT_TRUE(shown().isEmpty());
    EXPECT_EQ(log.count(QStringLiteral("from a sender other than the daemon dropped")), 1);

    EXPECT_TRUE(managesocketagent::acceptsSender(0));
    EXPECT_TRUE(managesocketagent::acceptsSender(getuid())) << "PALISOR_ROOT is set";
    EXPECT_FALSE(managesocketagent::acceptsSender(65534));
}

// A daemon that sends without waiting for answers, from a thread of its own:
// it sends as fast as the agent's socket takes the datagrams, and its send
// waits while the socket is full.
class FloodingDaemon
{
public:
    FloodingDaemon(int count, std::function<QString(int)> text)
        : m_count(count)
        , m_text(std::move(text))
        , m_thread([this] { m_run(); })
    {
    }
    ~FloodingDaemon()
    {
        m_stop = true;
        m_thread.join();
    }
    int sent() const { return m_sent.load(); }

private:
    void m_run()
    {
        const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        const QByteArray path = managesocketagent::agentSocketPath().toLocal8Bit();
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
        // Short waits, so that the test can end it while the agent holds.
        const timeval patience{0, 100000};
        setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &patience, sizeof patience);
        for (int i = 0; i < m_count && !m_stop.load();) {
            QByteArray datagram = m_text(i).toUtf8();
            datagram.append(QByteArray(managesocketagent::kDatagramSize - datagram.size(), '\0'));
            if (sendto(fd, datagram.constData(), size_t(datagram.size()), 0,
                       reinterpret_cast<const sockaddr*>(&address), sizeof address) == datagram.size())
                m_sent = ++i;
            else if (errno != EAGAIN && errno != EINTR)
                break;
        }
        close(fd);
    }

    const int m_count;
    const std::function<QString(int)> m_text;
    std::atomic<int> m_sent{0};
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// Behind an open alert, requests of the asked app wait for it; more of them
// than the bound holds stop the socket being read, and the daemon's sends
// wait. Answered, the alert lets every one through, in order: none is lost.
TEST_F(DaemonLinkTest, AFloodBehindAnOpenAlertIsHeldAtTheSocketAndEveryRequestIsAnswered)
{
    CapturedLog log;
    const qint64 asked = spawnAt(QStringLiteral("bin/asked"));
    const QString first =
        request(QStringLiteral("a"), QStringLiteral("1.2.3.4"), QStringLiteral("80"), asked);
    ASSERT_TRUE(m_peer->send(first));
    ASSERT_TRUE(processEventsUntil([&] { return shown().size() == 1; }));

    // Every tenth is of a gone process, which waits its turn like the rest;
    // 7,000 with long keys are more than the bound keeps.
    const qint64 gone = gonePid();
    constexpr int count = 7000;
    const auto text = [asked, gone](int i) {
        return request(QString::number(i).rightJustified(80, QLatin1Char('k')), QStringLiteral("1.2.3.4"),
                       QStringLiteral("80"), i % 10 == 9 ? gone : asked);
    };
    auto daemon = std::make_unique<FloodingDaemon>(count, text);
    ASSERT_TRUE(processEventsUntil([&] { return !bridge().hasRoom(); }, 60000));
    QThread::msleep(300);
    const int sentWhileHeld = daemon->sent();
    QThread::msleep(300);
    EXPECT_EQ(daemon->sent(), sentWhileHeld) << "the daemon's send waits";
    EXPECT_LT(sentWhileHeld, count);
    EXPECT_LE(bridge().waitingBytes(), BridgeClassPalisor::kWaitingBytes + 1024);
    EXPECT_EQ(log.count(QStringLiteral("bytes of requests wait for the open one")), 1);

    std::shared_ptr<PANotifyWindowController> alert = openAlerts.value(shown().at(0));
    ASSERT_TRUE(alert && alert->myNotifyWindow());
    auto* block = alert->myNotifyWindow()->findChild<QPushButton*>(QStringLiteral("advancedBlock"));
    ASSERT_TRUE(block);
    QTest::mouseClick(block, Qt::LeftButton);

    QStringList expected{first + " 1 # #"};
    for (int i = 0; i < count; ++i)
        expected << text(i) + (i % 10 == 9 ? " 0 # #" : " 1 # #");
    // The daemon's queue holds ten: read it as the agent fills it.
    QStringList answers;
    QDeadlineTimer deadline(180000);
    while (answers.size() < count + 1 && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        answers += m_peer->drain(1);
    }
    EXPECT_EQ(answers, expected) << "each once, in the order they came";
    EXPECT_TRUE(m_peer->drain(200).isEmpty());
    EXPECT_EQ(daemon->sent(), count);
    EXPECT_EQ(bridge().waitingRequests(), 0);
    EXPECT_EQ(bridge().waitingBytes(), 0);
}

// With alerts off and no alert on screen, requests pile up only because the
// daemon leaves its answers unread: the log says so, and not that they wait
// for an open alert.
TEST_F(DaemonLinkTest, RequestsHeldByUnreadAnswersAreToldAsSuch)
{
    CapturedLog log;
    enableNotifications = false;
    const auto answer = [](int i) { return QStringLiteral("%1 1.2.3.4 80 1 TCP 4 0 0 # #").arg(i); };
    QStringList expected;
    for (int i = 0; i < managesocketagent::kSendHold; ++i) {
        expected << answer(i);
        m_interface->socketAgent()->sendsocketagent(answer(i));
    }
    const qint64 gone = gonePid();
    constexpr int count = 7000;
    const auto text = [gone](int i) {
        return request(QString::number(i).rightJustified(80, QLatin1Char('k')), QStringLiteral("1.2.3.4"),
                       QStringLiteral("80"), gone);
    };
    auto daemon = std::make_unique<FloodingDaemon>(count, text);
    // Told just after the bound is reached, on the socket's thread.
    ASSERT_TRUE(processEventsUntil(
        [&] { return log.count(QStringLiteral("wait for the daemon to read its answers")) == 1; }, 60000));
    EXPECT_EQ(log.count(QStringLiteral("wait for the open one")), 0);

    for (int i = 0; i < count; ++i)
        expected << text(i) + " 0 # #";
    QStringList answers;
    QDeadlineTimer deadline(180000);
    while (answers.size() < int(expected.size()) && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        answers += m_peer->drain(1);
    }
    EXPECT_EQ(answers, expected) << "each once, in the order they came";
    EXPECT_EQ(daemon->sent(), count);
}

// Requests that draw three answers each wait behind an open alert, more of
// them than the answers the agent keeps for a daemon that does not read.
// Once the alert is answered, deciding stops while the daemon leaves its
// answers unread, and goes on as it reads: every request gets all its
// answers, in order.
TEST_F(DaemonLinkTest, ADaemonThatReadsSlowlyGetsEveryAnswerOfEveryRequest)
{
    const qint64 asked = spawnAt(QStringLiteral("bin/asked"));
    const qint64 three = spawnAt(QStringLiteral("opt/three"));
    manage(QStringLiteral("three"), {homePath("opt/three")}, homePath("opt/three"), 4,
           {QStringLiteral("@10.0.0.5"), QStringLiteral("#443"), QStringLiteral("#10.0.0.0/24")});
    drainEvents();
    PARuleSnapshots::publish();
    const QString first =
        request(QStringLiteral("a"), QStringLiteral("10.0.0.5"), QStringLiteral("443"), asked);
    ASSERT_TRUE(m_peer->send(first));
    ASSERT_TRUE(processEventsUntil([&] { return shown().size() == 1; }));

    // 6,000 requests, 18,000 answers: more than eight times kSendHold.
    constexpr int count = 6000;
    const auto text = [three](int i) {
        return request(QString::number(i), QStringLiteral("10.0.0.5"), QStringLiteral("443"), three);
    };
    {
        FloodingDaemon daemon(count, text);
        ASSERT_TRUE(processEventsUntil([&] { return daemon.sent() == count; }, 60000));
    }
    ASSERT_TRUE(m_peer->waitUntilRead());

    std::shared_ptr<PANotifyWindowController> alert = openAlerts.value(shown().at(0));
    ASSERT_TRUE(alert && alert->myNotifyWindow());
    auto* block = alert->myNotifyWindow()->findChild<QPushButton*>(QStringLiteral("advancedBlock"));
    ASSERT_TRUE(block);
    QTest::mouseClick(block, Qt::LeftButton);
    // The daemon reads nothing while the agent decides what it may.
    ASSERT_TRUE(processEventsUntil(
        [&] { return managesocketagent::waitingSends() >= managesocketagent::kSendHold; }, 30000));
    drainEvents();
    EXPECT_LT(managesocketagent::waitingSends(), managesocketagent::kSendHold + 3)
        << "no request is decided while its answers could not leave";
    EXPECT_GT(bridge().waitingRequests(), 0);

    QStringList expected{first + " 1 # #"};
    for (int i = 0; i < count; ++i)
        expected << text(i) + " 4 0 0" << text(i) + " 4 1 1" << text(i) + " 4 0 1";
    QStringList answers;
    QDeadlineTimer deadline(180000);
    while (answers.size() < expected.size() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        answers += m_peer->drain(1);
    }
    EXPECT_EQ(answers.size(), expected.size());
    EXPECT_EQ(answers, expected) << "all answers of every request, in order";
    EXPECT_TRUE(m_peer->drain(200).isEmpty());
    EXPECT_EQ(bridge().waitingRequests(), 0);
}

// Requests of a saved program, of one no rule names and of processes that
// have ended come all the while configurations load, again and again: read
// ahead as at launch (the socket's thread answers from the records while
// they load), a strategy's and the other built-in presets, an import, a
// custom preset. Each request is answered exactly once.
TEST_F(DaemonLinkTest, EveryRequestIsAnsweredOnceWhileConfigurationsLoadAgainAndAgain)
{
    const qint64 saved = spawnAt(QStringLiteral("opt/saved"));
    const qint64 unsaved = spawnAt(QStringLiteral("opt/unsaved"));
    const qint64 gone = gonePid();
    const auto file = [&](const QString& name, bool alertsOn) {
        const QString path = homePath(name);
        EXPECT_TRUE(PropertyList::writeFile(
            path, QVariantList{QVariantMap{{"PalisorClassName", QStringLiteral("PAPreferences")},
                                           {"enableNotifications", alertsOn}},
                               QVariantMap{{"PalisorClassName", QStringLiteral("PAApplication")},
                                           {"appName", QStringLiteral("saved")},
                                           {"appPath", homePath("opt/saved")},
                                           {"appBinaries", QStringList{homePath("opt/saved")}},
                                           {"appIsBundle", false},
                                           {"appIsBlockedOrAllowed", 1},
                                           {"appMatches", QStringList{}}}}));
        return path;
    };
    const QString launchOn = file(QStringLiteral("launch-on.conf"), true);
    const QString launchOff = file(QStringLiteral("launch-off.conf"), false);
    const QString imported = file(QStringLiteral("imported.conf"), true);
    const QString custom = file(QStringLiteral("custom.conf"), false);

    constexpr int count = 3000;
    const auto text = [&](int i) {
        const qint64 pid = i % 3 == 0 ? saved : i % 3 == 1 ? unsaved : gone;
        return request(QString::number(i), QStringLiteral("10.0.0.5"), QStringLiteral("443"), pid);
    };
    QHash<QString, QStringList> answersOf;
    const auto collect = [&] {
        for (const QString& answer : m_peer->drain(1))
            answersOf[answer.section(QLatin1Char(' '), 0, 0)] << answer;
    };
    // An alert that shows is passed, so that the loads go on.
    const auto passShown = [&] {
        for (const QString& tag : openAlerts.keys())
            if (std::shared_ptr<PANotifyWindowController> alert = openAlerts.value(tag);
                alert && alert->notificationIsDisplayed)
                alert->silentlyPass();
    };
    const QStringList presets = {QStringLiteral("preset0"), QStringLiteral("preset1"),
                                 QStringLiteral("preset3"), QStringLiteral("preset4"),
                                 QStringLiteral("preset5"), QStringLiteral("preset7")};
    int round = 0;
    int next = 0;
    int answeredDuringLoads = 0;
    // The next few requests, from within a load or before it.
    const auto sendSome = [&](int some) {
        for (const int last = std::min(next + some, count); next < last; ++next)
            EXPECT_TRUE(m_peer->send(text(next)));
    };
    const auto loadOnce = [&] {
        switch (round++ % 5) {
        case 0:
        case 1: {
            // As at launch: read ahead, answered from the records while the
            // apps are made, then published. Behind an open alert the load
            // waits its turn instead.
            const QString path = round % 2 ? launchOn : launchOff;
            if (synchronizedQueue().isSuspended())
                break;
            PARuleSnapshots::readAhead(path);
            if (!PAConfiguration::waitForPrefetch(path) || !PARuleSnapshots::publishPrepared(path))
                break;
            const int before = bridge().fastAnswered();
            const bool ran = synchronizedQueue().syncBarrier([&] {
                // Some surely read before the apps change, some while they do.
                sendSome(10);
                EXPECT_TRUE(m_peer->waitUntilRead());
                sendSome(10);
                m_interface->configuration()->loadConf(path, PAConfiguration::Publish::BehindWaitingWork);
            });
            answeredDuringLoads += bridge().fastAnswered() - before;
            PARuleSnapshots::publish();
            if (ran)
                return;
            synchronizedQueue().asyncBarrier([this, path] { m_interface->configuration()->loadConf(path); });
            break;
        }
        case 2:
            m_interface->presetsController()->loadPresetFromBundle(presets.at(round / 5 % presets.size()),
                                                                   {});
            break;
        case 3:
            m_interface->configuration()->importConf(imported, false);
            break;
        default:
            appNotificationCenter().post(QStringLiteral("loadCustomPreset"), {{"presetPath", custom}});
            break;
        }
        sendSome(20);
    };

    // Loads and requests in turn, so that loads run while requests are read,
    // wait and are decided.
    while (next < count) {
        loadOnce();
        passShown();
        collect();
    }
    QDeadlineTimer deadline(60000);
    while (answersOf.size() < count && !deadline.hasExpired()) {
        passShown();
        collect();
    }
    // Late second answers have their chance to come.
    drainEvents();
    for (const QString& answer : m_peer->drain(300))
        answersOf[answer.section(QLatin1Char(' '), 0, 0)] << answer;
    int once = 0;
    for (int i = 0; i < count; ++i) {
        const QStringList& answers = answersOf.value(QString::number(i));
        if (answers.size() == 1 && (answers.first() == text(i) + QStringLiteral(" 0 # #") ||
                                    answers.first() == text(i) + QStringLiteral(" 1 # #")))
            ++once;
        else
            ADD_FAILURE() << "request " << i << ": " << answers.join(QLatin1Char('|')).toStdString();
        if (i - once > 5)
            break;
    }
    EXPECT_EQ(once, count);
    EXPECT_EQ(answersOf.size(), count);
    EXPECT_GT(answeredDuringLoads, 0) << "the records answered while they loaded";
}

// The agent quits while the socket is held: the receive loop ends at once.
TEST_F(DaemonLinkTest, TheReceiveLoopEndsWhileTheSocketIsHeld)
{
    const qint64 asked = spawnAt(QStringLiteral("bin/asked"));
    ASSERT_TRUE(
        m_peer->send(request(QStringLiteral("a"), QStringLiteral("1.2.3.4"), QStringLiteral("80"), asked)));
    ASSERT_TRUE(processEventsUntil([&] { return shown().size() == 1; }));
    FloodingDaemon daemon(1000000, [asked](int i) {
        return request(QString::number(i), QStringLiteral("1.2.3.4"), QStringLiteral("80"), asked);
    });
    ASSERT_TRUE(processEventsUntil([&] { return !bridge().hasRoom(); }, 60000));
    std::atomic<bool> ended{false};
    std::thread stopper([&] {
        managesocketagent::stopReceivingAndWait();
        ended = true;
    });
    const bool endedInTime = processEventsUntil([&] { return ended.load(); }, 5000);
    if (!endedInTime)
        managesocketagent::roomChanged();
    stopper.join();
    EXPECT_TRUE(endedInTime);

    // What was read still goes through, so that nothing of it is left for
    // the next test: the alert's rule answers it.
    std::shared_ptr<PANotifyWindowController> alert = openAlerts.value(shown().at(0));
    ASSERT_TRUE(alert && alert->myNotifyWindow());
    auto* block = alert->myNotifyWindow()->findChild<QPushButton*>(QStringLiteral("advancedBlock"));
    ASSERT_TRUE(block);
    QTest::mouseClick(block, Qt::LeftButton);
    EXPECT_TRUE(processEventsUntil([&] { return bridge().waitingRequests() == 0; }, 60000));
    closeAlerts();
}

// Connection reports on one socket, as the report extension sends them.
class ReportSender
{
public:
    ReportSender()
        : m_fd(socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0))
    {
        const QByteArray path = QFile::encodeName(KernelEventSocket::socketPath());
        m_address.sun_family = AF_UNIX;
        std::memcpy(m_address.sun_path, path.constData(), size_t(path.size()));
    }
    ~ReportSender() { ::close(m_fd); }

    bool send(const QString& line)
    {
        const QByteArray record =
            KernelEventSocket::encode(KernelEventSocket::kConnectionEventCode, line.toUtf8());
        return sendto(m_fd, record.constData(), size_t(record.size()), 0,
                      reinterpret_cast<const sockaddr*>(&m_address), sizeof m_address) == record.size();
    }
    // Until the reader has taken every record sent.
    bool waitUntilRead()
    {
        for (int waited = 0; waited < 10000; ++waited) {
            int unread = 0;
            if (ioctl(m_fd, SIOCOUTQ, &unread) != 0)
                return false;
            if (unread == 0)
                return true;
            QThread::msleep(1);
        }
        return false;
    }

private:
    int m_fd;
    sockaddr_un m_address{};
};

// The main thread is busy while a flood of reports comes in: past a bound the
// reader drops them, and once the main thread turns again the daemon's
// request is decided before the waiting reports are listed.
TEST_F(DaemonLinkTest, AReportFloodIsBoundedAndNeverHoldsTheDaemonsRequests)
{
    CapturedLog log;
    const QString folder = rootPath(QStringLiteral("/var/run/palisor/agent"));
    ASSERT_TRUE(QDir().mkpath(folder));
    emit m_interface->appDelegate()->onlyInstance();
    ASSERT_TRUE(processEventsUntil([] { return Socketcon::isReading(); }));
    const qint64 pid = spawnAt(QStringLiteral("bin/fetcher"));
    manage(QStringLiteral("fetcher"), {homePath("bin/fetcher")}, homePath("bin/fetcher"), 1);
    int listed = 0;
    QObject::connect(m_interface->notifyController(), &PANotifyController::connectionReported,
                     [&] { ++listed; });
    BridgeClassPalisor& bridge = *m_interface->bridge();
    constexpr int bound = BridgeClassPalisor::kReportBound;

    ReportSender reporter;
    const auto flood = [&](int count) {
        for (int i = 0; i < count; ++i) {
            const QString valid = QStringLiteral("0 10.%1.%2.%3 443 %4 6 0")
                                      .arg((i >> 16) & 255)
                                      .arg((i >> 8) & 255)
                                      .arg(i & 255)
                                      .arg(pid);
            if (!reporter.send(valid) || !reporter.send(QStringLiteral("junk %1").arg(i)))
                return false;
        }
        return reporter.waitUntilRead();
    };
    ASSERT_TRUE(flood(2 * bound));
    // Every other one waiting is junk, found so only when it is parsed.
    EXPECT_EQ(bridge.waitingReports(), bound);
    EXPECT_EQ(log.count(QStringLiteral("connection reports wait to be listed")), 1);

    const QString r = request(QStringLiteral("9"), QStringLiteral("10.0.0.5"), QStringLiteral("443"), pid);
    ASSERT_TRUE(m_peer->send(r));
    EXPECT_EQ(m_peer->answers(1), QStringList{r + QStringLiteral(" 1 # #")});
    EXPECT_LT(listed, bound / 2) << "the request waited behind the reports";
    ASSERT_TRUE(processEventsUntil([&] { return bridge.waitingReports() == 0 && listed == bound / 2; }));
    drainEvents();
    EXPECT_EQ(listed, bound / 2);

    // Another flood is another episode, told once again.
    ASSERT_TRUE(flood(2 * bound));
    EXPECT_EQ(log.count(QStringLiteral("connection reports wait to be listed")), 2);
    ASSERT_TRUE(processEventsUntil([&] { return listed == bound; }));
}

// Another user's or root's process is named by its argv[0], which it may set
// to any saved app's path.
TEST_F(DaemonLinkTest, AForgedNameOfAProcessTheAgentCannotInspectIsAsked)
{
    if (geteuid() != 0) {
        const ProcessInfo::Name init = ProcessInfo::nameForPid(1);
        if (init.verified || init.path == QLatin1String("error"))
            GTEST_SKIP() << "pid 1 is open to inspection here, and only root can make another user's process";
        expectAskedAsUnverified(1, init.path);
        return;
    }
    // A root process that calls itself by a saved app's path; the agent
    // looks at it as nobody.
    EXPECT_EXIT(
        {
            // It reads until this process, as nobody no longer allowed to
            // signal it, ends.
            const QString forged = QStringLiteral("/usr/bin/trusted-tool");
            const QByteArray argv0 = forged.toLocal8Bit();
            int life[2];
            if (pipe(life) != 0)
                _exit(3);
            const pid_t pid = fork();
            if (pid == 0) {
                dup2(life[0], STDIN_FILENO);
                const int null = open("/dev/null", O_WRONLY);
                dup2(null, STDOUT_FILENO);
                dup2(null, STDERR_FILENO);
                close_range(3, ~0U, 0);
                execl("/bin/cat", argv0.constData(), static_cast<char*>(nullptr));
                _exit(127);
            }
            close(life[0]);
            processEventsUntil([&] {
                QFile arguments(QStringLiteral("/proc/%1/cmdline").arg(pid));
                return arguments.open(QIODevice::ReadOnly) && arguments.readAll().startsWith(forged.toUtf8());
            });
            for (const QString& open : {m_root.path(), m_home.path(), managesocketagent::daemonSocketPath()})
                chmod(QFile::encodeName(open).constData(), 0777);
            if (!dropPrivilegesToNobody())
                _exit(2);
            expectAskedAsUnverified(pid, forged);
            std::fprintf(stderr, "%s\n", HasFailure() ? "failed" : "asked as unverified");
            _exit(HasFailure() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "asked as unverified");
}

TEST_F(DaemonLinkTest, ANameTheAgentCannotCheckNeverChoosesTheSavedRule)
{
    FakeProcessInspector inspector;
    const qint64 pid = spawnAt(QStringLiteral("bin/claimer"));
    const QString saved = QStringLiteral("/usr/bin/trusted-tool");
    inspector.pretend(pid_t(pid), saved, false);
    expectAskedAsUnverified(pid, saved);

    // The same name checked: its saved rule answers.
    inspector.pretend(pid_t(pid), saved, true);
    const QString checked =
        request(QStringLiteral("c"), QStringLiteral("1.2.3.4"), QStringLiteral("80"), pid);
    ASSERT_TRUE(m_peer->send(checked));
    EXPECT_EQ(m_peer->answers(1), QStringList{checked + " 0 # #"});

    // An XPC service is judged by its host: an unchecked host name is as good
    // as none.
    const qint64 service = spawnAt(QStringLiteral("Host.app/Contents/XPCServices/S.xpc/Contents/MacOS/S"));
    const QString host = homePath("Host.app/Contents/MacOS/Host");
    manage(QStringLiteral("Host.app"), {QStringLiteral("Host.app/Contents/MacOS/Host")}, homePath("Host.app"),
           1);
    inspector.pretend(pid_t(pid), host, false);
    ASSERT_TRUE(m_peer->send(request(QStringLiteral("x"), QStringLiteral("1.2.3.4"), QStringLiteral("80"),
                                     service, QString::number(pid))));
    EXPECT_TRUE(m_peer->drain().isEmpty());
    ASSERT_TRUE(processEventsUntil([&] { return shown().size() == 2; }));
    EXPECT_FALSE(openAlerts.value(shown().at(1))->parameterProcessNameVerified);
    PANotifyWindowController::resumeQueue(shown().at(1));

    // With alerts off it passes, and no app is recorded under its name.
    enableNotifications = false;
    const QString other = QStringLiteral("/usr/bin/new-tool");
    inspector.pretend(pid_t(pid), other, false);
    const QString off = request(QStringLiteral("o"), QStringLiteral("1.2.3.4"), QStringLiteral("80"), pid);
    ASSERT_TRUE(m_peer->send(off));
    EXPECT_EQ(m_peer->answers(1), QStringList{off + " 0 # #"});
    for (const auto& app : sharedAppsLibrary)
        EXPECT_NE(app->appPath(), other);
}

// In a folder only root may write to, a socket of anyone else is no daemon.
TEST_F(DaemonLinkTest, AnswersGoOnlyToASocketTheDaemonOwns)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "giving the daemon's socket to another user needs root";
    CapturedLog log;
    const QByteArray socket = QFile::encodeName(managesocketagent::daemonSocketPath());
    ASSERT_EQ(chown(socket.constData(), 65534, 65534), 0);
    const QString answer = QStringLiteral("1 1.2.3.4 80 1 TCP 4 0 0 # #");
    for (int i = 0; i < 3; ++i)
        m_interface->socketAgent()->sendsocketagent(answer);
    EXPECT_TRUE(m_peer->drain(100).isEmpty());
    EXPECT_EQ(managesocketagent::waitingSends(), 0) << "dropped, not kept for later";
    EXPECT_EQ(log.count(QStringLiteral("is not the daemon's socket")), 1);

    ASSERT_EQ(chown(socket.constData(), 0, 0), 0);
    m_interface->socketAgent()->sendsocketagent(answer);
    EXPECT_EQ(m_peer->answers(1), QStringList{answer});
}

// What one managed app holds, for the cases below.
struct AppSpec
{
    AppSpec(QString name, QStringList binaries, QString path, qint64 state, QStringList matches = {})
        : name(std::move(name))
        , binaries(std::move(binaries))
        , path(std::move(path))
        , state(state)
        , matches(std::move(matches))
    {
    }

    QString name;
    QStringList binaries;
    QString path;
    qint64 state = 0;
    QStringList matches;
    bool quietPass = false;
    bool temporary = false;
};

// What a request changed: the apps, the tags used, the alerts open, whether
// the road is held.
QStringList modelNow()
{
    QStringList model;
    for (const std::shared_ptr<PAApplication>& app : sharedAppsLibrary)
        model.append(QStringLiteral("%1|%2|%3|%4|%5|%6%7%8")
                         .arg(app->appName(), app->appPath(), app->appBinaries().join(QLatin1Char(',')))
                         .arg(app->appIsBlockedOrAllowed())
                         .arg(app->appMatches().join(QLatin1Char(',')))
                         .arg(int(app->appIsQuietPass()))
                         .arg(int(app->appIsQuietBlock()))
                         .arg(int(app->appHasTimer())));
    model.append(QStringLiteral("tag %1").arg(requestTagCounter));
    model.append(QStringLiteral("alerts %1").arg(openAlerts.size()));
    model.append(QStringLiteral("held %1").arg(int(synchronizedQueue().isSuspended())));
    return model;
}

// Every kind of request the daemon sends, through the socket thread's answers
// and through the main thread alone: the same bytes, in the same order, and
// the same apps, tags and alerts afterwards. The socket thread answers
// exactly the pure saved-rule ones.
TEST_F(DaemonLinkTest, TheSocketThreadAnswersAsTheMainThreadWould)
{
    FakeProcessInspector inspector;
    const qint64 fetcher = spawnAt(QStringLiteral("bin/fetcher"));
    const qint64 mailbox = spawnAt(QStringLiteral("Mailbox.app/Contents/MacOS/Mailbox"));
    const qint64 host = spawnAt(QStringLiteral("Host.app/Contents/MacOS/Host"));
    const qint64 service = spawnAt(QStringLiteral("Host.app/Contents/XPCServices/S.xpc/Contents/MacOS/S"));
    const qint64 claimer = spawnAt(QStringLiteral("bin/claimer"));
    const QString trusted = QStringLiteral("/usr/bin/trusted-tool");
    inspector.pretend(pid_t(claimer), trusted, false);
    const QString fetcherPath = homePath("bin/fetcher");
    const QString servicePath = homePath("Host.app/Contents/XPCServices/S.xpc/Contents/MacOS/S");
    auto ask = [](const QString& address, const QString& port, qint64 pid, qint64 responsible = 0) {
        return request(QStringLiteral("7"), address, port, pid, QString::number(responsible));
    };
    const QString web = QStringLiteral("10.0.0.5");
    const QStringList mailerMatches = {QStringLiteral("@10.0.0.5"), QStringLiteral("#443"),
                                       QStringLiteral("#192.168.0.0/16"), QStringLiteral("@fe80::/10"),
                                       QStringLiteral("#_range1000:2000")};
    const AppSpec fetcherApp{QStringLiteral("fetcher"), {fetcherPath}, fetcherPath, 0};
    auto withState = [&](qint64 state) {
        AppSpec app = fetcherApp;
        app.state = state;
        return app;
    };
    AppSpec mailer = withState(4);
    mailer.matches = mailerMatches;
    AppSpec quiet = withState(4);
    quiet.binaries = {QStringLiteral("nothing-matches")};
    quiet.matches = {QStringLiteral("@1.2.3.4")};
    quiet.quietPass = true;
    AppSpec quietWithRule = mailer;
    quietWithRule.quietPass = true;
    AppSpec temporary = withState(0);
    temporary.temporary = true;
    const std::vector<AppSpec> candidates = {
        {QStringLiteral("Mail"), {QStringLiteral("Mail.app/")}, QStringLiteral("/Applications/Mail.app"), 1},
        {QStringLiteral("Mailbox.app"), {QStringLiteral("Mailbox.app/")}, homePath("Mailbox.app"), 0},
        {QStringLiteral("box"), {homePath("Mailbox.app/Contents/MacOS/Mailbox")}, QStringLiteral("/x"), 2},
        {QStringLiteral("Mailbox"), {QStringLiteral("MacOS/Mailbox")}, QStringLiteral("/x"), 3},
    };
    const AppSpec hostApp{QStringLiteral("Host.app"),
                          {QStringLiteral("Host.app/Contents/MacOS/Host")},
                          homePath("Host.app"),
                          1};
    const AppSpec serviceApp{QStringLiteral("S"), {servicePath}, servicePath, 2};
    const AppSpec trustedApp{QStringLiteral("trusted-tool"), {trusted}, trusted, 0};
    const QString lineFeed = ask(web, QStringLiteral("443"), fetcher) + QLatin1Char('\n');

    struct Case
    {
        const char* what;
        std::vector<AppSpec> apps;
        QStringList requests;
        // Answered on the socket thread, when it may.
        int fast;
        bool alertsOn = true;
        bool automaticXPC = true;
    };
    const std::vector<Case> cases = {
        {"pass all", {withState(0)}, {ask(web, "443", fetcher)}, 1},
        {"block all", {withState(1)}, {ask(web, "443", fetcher)}, 1},
        {"pass but", {withState(2)}, {ask(web, "443", fetcher)}, 1},
        {"block but", {withState(3)}, {ask(web, "443", fetcher)}, 1},
        {"an unknown state is asked", {withState(7)}, {ask(web, "443", fetcher)}, 0},
        {"an address and a port both answer", {mailer}, {ask(web, "443", fetcher)}, 1},
        {"a network of version 4", {mailer}, {ask("192.168.3.4", "80", fetcher)}, 1},
        {"a network of version 6", {mailer}, {ask("fe80::1", "80", fetcher)}, 1},
        {"a port range is asked", {mailer}, {ask("8.8.8.8", "1500", fetcher)}, 0},
        {"every candidate answers", candidates, {ask("1.1.1.1", "25", mailbox)}, 1},
        {"a quiet period answers and remembers", {quiet}, {ask("5.6.7.8", "80", fetcher)}, 0},
        {"a quiet period beside a rule", {quietWithRule}, {ask(web, "443", fetcher)}, 0},
        {"a temporary rule", {temporary}, {ask(web, "443", fetcher)}, 0},
        {"an unverified name is asked", {trustedApp}, {ask(web, "443", claimer)}, 0},
        {"a gone process passes", {withState(1)}, {ask(web, "443", gonePid()) + QLatin1Char('\n')}, 1},
        {"line feeds are echoed", {withState(0)}, {lineFeed}, 1},
        {"an XPC service is judged by its host", {hostApp, serviceApp}, {ask(web, "80", service, host)}, 0},
        {"an XPC service on its own", {hostApp, serviceApp}, {ask(web, "80", service, 0)}, 1},
        {"an XPC service judged as itself",
         {hostApp, serviceApp},
         {ask(web, "80", service, host)},
         1,
         true,
         false},
        {"alerts off pass and record the app", {}, {ask(web, "443", fetcher)}, 1, false},
        {"one after another",
         {mailer},
         {ask(web, "443", fetcher), ask("192.168.3.4", "80", fetcher), ask("fe80::1", "80", fetcher)},
         3},
        {"a change on the main road, then the socket thread",
         {quiet, candidates[1]},
         {ask("5.6.7.8", "80", fetcher), ask("1.1.1.1", "25", mailbox), ask("5.6.7.8", "80", fetcher)},
         1},
    };

    struct Outcome
    {
        QStringList answers;
        QStringList model;
        int fast = 0;
    };
    // What the requests left, and the alerts they opened closed.
    auto settle = [&](Outcome& outcome, int fastBefore) {
        outcome.model = modelNow();
        outcome.fast = bridge().fastAnswered() - fastBefore;
        closeAlerts();
    };
    auto run = [&](const Case& c, bool fastAnswers) {
        Outcome outcome;
        restartLoop(fastAnswers);
        PARuleLists::Apps apps;
        for (const AppSpec& spec : c.apps) {
            auto app = std::make_shared<PAApplication>(
                spec.name, spec.binaries, spec.name.endsWith(QLatin1String(".app")), false, spec.path);
            app->setRule(spec.state);
            app->setAppMatches(spec.matches);
            app->setAppIsQuietPass(spec.quietPass);
            if (spec.temporary) {
                app->beginTemporaryRule(1);
                app->setAppHasTimer(true);
            }
            apps.push_back(app);
        }
        ruleLists().replaceApps(apps);
        enableNotifications = c.alertsOn;
        automaticXPC = c.automaticXPC;
        requestTagCounter = 1;
        drainEvents();
        // Published as after any change, once the main thread turns.
        PARuleSnapshots::publish();
        const int before = bridge().fastAnswered();
        for (const QString& text : c.requests) {
            EXPECT_TRUE(m_peer->send(text));
            // Once the agent has read it, the socket thread answers at once
            // and the main thread's answers come with its next turns; a
            // fixed wait alone missed answers on a busy machine.
            EXPECT_TRUE(m_peer->waitUntilRead());
            drainEvents();
            outcome.answers += m_peer->drain(150);
        }
        settle(outcome, before);
        return outcome;
    };

    // At launch: the same apps stored in the configuration file, read ahead,
    // and the requests sent while that file loads. The socket thread answers
    // from its records what it would answer from the loaded apps; the rest
    // waits for the load.
    const QString stored = homePath("palisor.conf");
    auto runWhileLoading = [&](const Case& c) {
        Outcome outcome;
        restartLoop(true);
        QVariantList records{QVariantMap{{"PalisorClassName", QStringLiteral("PAPreferences")},
                                         {"enableNotifications", c.alertsOn},
                                         {"automaticXPC", c.automaticXPC}}};
        for (const AppSpec& spec : c.apps)
            records.append(QVariantMap{{"PalisorClassName", QStringLiteral("PAApplication")},
                                       {"appName", spec.name},
                                       {"appPath", spec.path},
                                       {"appBinaries", spec.binaries},
                                       {"appIsBundle", spec.name.endsWith(QLatin1String(".app"))},
                                       {"appIsBlockedOrAllowed", spec.state},
                                       {"appMatches", spec.matches}});
        EXPECT_TRUE(PropertyList::writeFile(stored, records));
        ruleLists().replaceApps({});
        enableNotifications = false;
        requestTagCounter = 1;
        drainEvents();
        PARuleSnapshots::publish();
        PARuleSnapshots::readAhead(stored);
        EXPECT_TRUE(PAConfiguration::waitForPrefetch(stored));
        EXPECT_TRUE(PARuleSnapshots::publishPrepared(stored));
        const int before = bridge().fastAnswered();
        synchronizedQueue().syncBarrier([&] {
            for (const QString& text : c.requests) {
                EXPECT_TRUE(m_peer->send(text));
                EXPECT_TRUE(m_peer->waitUntilRead());
                outcome.answers += m_peer->drain(150);
            }
            EXPECT_TRUE(m_interface->configuration()->loadConf(stored));
        });
        PARuleSnapshots::publish();
        drainEvents();
        outcome.answers += m_peer->drain(150);
        settle(outcome, before);
        return outcome;
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome main = run(c, false);
        const Outcome fast = run(c, true);
        EXPECT_EQ(main.fast, 0);
        EXPECT_EQ(fast.fast, c.fast);
        EXPECT_EQ(fast.answers, main.answers);
        EXPECT_EQ(fast.model, main.model);
        // A file holds no quiet period, temporary rule or unknown state.
        if (std::any_of(c.apps.cbegin(), c.apps.cend(),
                        [](const AppSpec& app) { return app.quietPass || app.temporary || app.state > 4; }))
            continue;
        const Outcome loading = runWhileLoading(c);
        EXPECT_EQ(loading.fast, c.fast);
        EXPECT_EQ(loading.answers, main.answers);
        EXPECT_EQ(loading.model, main.model);
    }
    // Once loaded, the records' copy answers nothing more.
    EXPECT_FALSE(PARuleSnapshots::publishPrepared(stored));
    EXPECT_EQ(PARuleSnapshots::latest()->epoch(), PARuleEpoch::current());
    // The cases say what they are about.
    const Outcome lf = run(cases[15], true);
    EXPECT_EQ(lf.answers, QStringList{lineFeed + " 0 # #"});
    const Outcome gone = run(cases[14], true);
    EXPECT_EQ(gone.answers, QStringList{cases[14].requests[0].trimmed() + " 0 # #"});
}

// Behind an open alert every later request waits its turn, whatever decides
// it: a saved rule of another app, a process that has ended, and alerts the
// user has switched off meanwhile.
TEST_F(DaemonLinkTest, BehindAnOpenAlertEveryRequestWaitsItsTurn)
{
    const qint64 asked = spawnAt(QStringLiteral("bin/asked"));
    const qint64 known = spawnAt(QStringLiteral("opt/known"));
    const qint64 stranger = spawnAt(QStringLiteral("opt/stranger"));
    manage(QStringLiteral("known"), {homePath("opt/known")}, homePath("opt/known"), 4,
           {QStringLiteral("@1.2.3.4"), QStringLiteral("#80")});
    drainEvents();
    PARuleSnapshots::publish();
    const auto of = [](int key, qint64 pid) {
        return request(QString::number(key), QStringLiteral("1.2.3.4"), QStringLiteral("80"), pid);
    };
    const QString first = of(1, asked);
    const QString saved = of(2, known);
    const QString ended = of(3, gonePid());
    const QString again = of(4, asked);
    const QString unasked = of(5, stranger);
    const int before = bridge().fastAnswered();
    ASSERT_TRUE(m_peer->send(first));
    ASSERT_TRUE(processEventsUntil([&] { return shown().size() == 1; }));
    ASSERT_TRUE(m_peer->send(saved));
    ASSERT_TRUE(m_peer->send(ended));
    ASSERT_TRUE(m_peer->waitUntilRead());
    EXPECT_TRUE(m_peer->drain().isEmpty()) << "a saved rule and an ended process wait for the alert";
    // Alerts switched off while the alert is open pass what comes later, in
    // its turn.
    enableNotifications = false;
    PARuleSnapshots::publish();
    ASSERT_TRUE(m_peer->send(again));
    ASSERT_TRUE(m_peer->send(unasked));
    ASSERT_TRUE(m_peer->waitUntilRead());
    EXPECT_TRUE(m_peer->drain().isEmpty()) << "switched-off alerts wait for the alert too";
    EXPECT_EQ(bridge().fastAnswered(), before);

    std::shared_ptr<PANotifyWindowController> alert = openAlerts.value(shown().at(0));
    ASSERT_TRUE(alert && alert->myNotifyWindow());
    auto* block = alert->myNotifyWindow()->findChild<QPushButton*>(QStringLiteral("advancedBlock"));
    ASSERT_TRUE(block);
    QTest::mouseClick(block, Qt::LeftButton);
    EXPECT_EQ(m_peer->answers(6), (QStringList{first + " 1 # #", saved + " 0 # #", ended + " 0 # #",
                                               again + " 0 # #", unasked + " 0 # #"}));
    EXPECT_TRUE(m_peer->drain(200).isEmpty());
}

// While a configuration loads (one not read ahead), requests wait for the
// load and are then answered in the order they came, with alerts off too.
TEST_F(DaemonLinkTest, RequestsDuringALoadWaitForItInOrder)
{
    const qint64 fetcher = spawnAt(QStringLiteral("bin/fetcher"));
    enableNotifications = false;
    drainEvents();
    PARuleSnapshots::publish();
    const QString stored = homePath("off.conf");
    ASSERT_TRUE(PropertyList::writeFile(
        stored, QVariantList{QVariantMap{{"PalisorClassName", QStringLiteral("PAPreferences")},
                                         {"enableNotifications", false}}}));
    const QString ended =
        request(QStringLiteral("1"), QStringLiteral("1.2.3.4"), QStringLiteral("80"), gonePid());
    const QString passed =
        request(QStringLiteral("2"), QStringLiteral("1.2.3.4"), QStringLiteral("80"), fetcher);
    QStringList duringLoad;
    ASSERT_TRUE(synchronizedQueue().syncBarrier([&] {
        EXPECT_TRUE(m_peer->send(passed));
        EXPECT_TRUE(m_peer->send(ended));
        EXPECT_TRUE(m_peer->waitUntilRead());
        duringLoad = m_peer->drain(150);
        EXPECT_TRUE(m_interface->configuration()->loadConf(stored));
    }));
    EXPECT_TRUE(duringLoad.isEmpty()) << duringLoad.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(m_peer->answers(2), (QStringList{passed + " 0 # #", ended + " 0 # #"}));
    EXPECT_TRUE(m_peer->drain(200).isEmpty());
}

// A change of a rule on the main thread is what the very next request gets,
// whichever thread answers it, also when the main thread has not turned
// since the change.
TEST_F(DaemonLinkTest, AChangedRuleAnswersTheNextRequest)
{
    const qint64 pid = spawnAt(QStringLiteral("bin/changing"));
    auto app = manage(QStringLiteral("changing"), {homePath("bin/changing")}, homePath("bin/changing"), 0);
    const int before = bridge().fastAnswered();
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        const qint64 state = round % 4;
        app->setRule(state);
        // Every other round the snapshot is brought up to date first, so
        // that the socket thread answers; otherwise the one it has is stale.
        if (round % 2 == 0)
            PARuleSnapshots::publish();
        const QString r =
            request(QString::number(round), QStringLiteral("1.2.3.4"), QStringLiteral("80"), pid);
        ASSERT_TRUE(m_peer->send(r));
        ASSERT_EQ(m_peer->answers(1), QStringList{r + QStringLiteral(" %1 # #").arg(state)});
    }
    EXPECT_GE(bridge().fastAnswered() - before, 20);

    // A change of the list and of a setting counts as well.
    PARuleSnapshots::publish();
    ruleLists().replaceApps({});
    const QString gone = request(QStringLiteral("50"), QStringLiteral("1.2.3.4"), QStringLiteral("80"), pid);
    ASSERT_TRUE(m_peer->send(gone));
    EXPECT_TRUE(m_peer->drain().isEmpty()) << "no rule left: asked";
    closeAlerts();
    manage(QStringLiteral("changing"), {homePath("bin/changing")}, homePath("bin/changing"), 1);
    PARuleSnapshots::publish();
    enableNotifications = false;
    const QString off = request(QStringLiteral("51"), QStringLiteral("1.2.3.4"), QStringLiteral("80"), pid);
    ASSERT_TRUE(m_peer->send(off));
    EXPECT_EQ(m_peer->answers(1), QStringList{off + " 0 # #"}) << "alerts off pass everything";
}

// A program added through symbolic links (here a linked folder on the way
// and a link to the file) is the program they lead to: a process started
// through the links runs, and is reported as, the target, and the saved
// rule answers it. Each way of adding: a drop on the apps view, the open
// panel, a desktop entry chosen there, the assistant's list.
TEST_F(DaemonLinkTest, AProgramAddedThroughALinkGetsItsRule)
{
    enum class Way { Drop, Panel, DesktopEntry, Assistant };
    const struct
    {
        Way way;
        QString name;
    } ways[] = {
        {Way::Drop, "dropped"},
        {Way::Panel, "chosen"},
        {Way::DesktopEntry, "entry"},
        // Last: its Start loads the default configuration over the others.
        {Way::Assistant, "listed"},
    };
    PAWizardController& wizard = *m_interface->wizardController();
    int key = 300;
    for (const auto& w : ways) {
        SCOPED_TRACE(w.name.toStdString());
        const QString folder = homePath(QStringLiteral("links/") + w.name);
        const QString target =
            QFileInfo(SleepingChildren::copyOfSleep(folder + "/real/" + w.name + "-1.2")).canonicalFilePath();
        ASSERT_TRUE(QFile::link(w.name + "-1.2", folder + "/real/" + w.name));
        ASSERT_TRUE(QFile::link(QStringLiteral("real"), folder + "/bin"));
        const QString link = folder + "/bin/" + w.name;
        const qint64 pid = m_sleepers->run(link);

        switch (w.way) {
        case Way::Drop:
            appNotificationCenter().post(QStringLiteral("blockDraggedApp"),
                                         {{QStringLiteral("appPath"), QStringList{link}}});
            break;
        case Way::Panel:
            m_files->queueOpenFiles({QUrl::fromLocalFile(link)});
            controller().addAppsFromFinder();
            break;
        case Way::DesktopEntry: {
            const QString entry = folder + QStringLiteral("/app.desktop");
            writeText(entry,
                      "[Desktop Entry]\nType=Application\nName=Entry\nExec=" + link.toUtf8() + " %U\n");
            // An entry's paths are the system's: the root is "/" here, as
            // where the agent is installed.
            ScopedEnvironmentVariable root("PALISOR_ROOT", "/");
            m_files->queueOpenFiles({QUrl::fromLocalFile(entry)});
            controller().addAppsFromFinder();
            break;
        }
        case Way::Assistant:
            wizard.startWizard();
            wizard.matrix(PAWizardController::Page00)->selectCellAtRow(1);
            wizard.clickNextStep(wizard.nextButton(PAWizardController::Page00));
            wizard.matrix(PAWizardController::Page01)->selectCellAtRow(2);
            wizard.clickNextStep(wizard.nextButton(PAWizardController::Page01));
            appNotificationCenter().post(QStringLiteral("wizardDraggedApp"),
                                         {{QStringLiteral("appPath"), QStringList{link}}});
            for (const int page :
                 {PAWizardController::Page07, PAWizardController::Page02, PAWizardController::Page03})
                wizard.clickNextStep(wizard.nextButton(page));
            wizard.startFirewall();
            break;
        }
        drainEvents();
        ASSERT_FALSE(controller().appsLibrary.empty());
        const std::shared_ptr<PAApplication> app = controller().appsLibrary.back();
        EXPECT_EQ(app->appPath(), target);
        EXPECT_EQ(app->appName(), w.name + "-1.2");
        // The assistant's apps ask; the user then blocks this one.
        if (w.way == Way::Assistant) {
            EXPECT_EQ(app->appIsBlockedOrAllowed(), 4);
            app->setRule(1);
        }
        PARuleSnapshots::publish();
        const QString r =
            request(QString::number(++key), QStringLiteral("10.0.0.5"), QStringLiteral("443"), pid);
        ASSERT_TRUE(m_peer->send(r));
        EXPECT_EQ(m_peer->answers(1), QStringList{r + QStringLiteral(" 1 # #")});
        EXPECT_TRUE(shown().isEmpty()) << "nobody is asked";
        closeAlerts();
    }
}

TEST(ManageSocketAgentTest, ProcessLookUpsAndTooLongPaths)
{
    managesocketagent endpoint;
    EXPECT_EQ(endpoint.infoprocess(static_cast<uint32_t>(getpid())),
              QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget());
    EXPECT_EQ(endpoint.infoRootProcess(static_cast<uint32_t>(getpid())), static_cast<int>(geteuid()));
    EXPECT_EQ(endpoint.infoprocess(4294967295u), "error");
    EXPECT_EQ(endpoint.infoRootProcess(4294967295u), -1);

    ScopedEnvironmentVariable root("PALISOR_ROOT", QByteArray("/tmp/") + QByteArray(120, 'r'));
    QString error;
    EXPECT_FALSE(managesocketagent::setUpSocket(&error));
    EXPECT_TRUE(error.contains(QLatin1String("does not fit"))) << error.toStdString();
}

} // namespace

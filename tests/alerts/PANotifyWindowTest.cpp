/*
 * Drives the alert window controller end to end and checks what each answer leaves behind. Each
 * test opens an alert for a made-up connection request through the fixture's open(), works its
 * widgets, and then checks four things: the reply line the daemon peer receives, the app records
 * in the shared library, the notifications posted, and the preferences left behind.
 * PANotifyWindowTest supplies the request road, the peer and the recorders.
 * PANotifyWindowOnDisplay adds pointer and key delivery through window handles, for layout, drag
 * and focus checks. PANotifySiblingTest opens the sibling's tab and checks its posts to the
 * distributed centre. Most tests drain each answer with answers(1) before opening the next alert,
 * so every reply is checked on its own.
 */
#include "alerts/AnswerButton.h"
#include "alerts/PANotifyWindowController.h"
#include "core/PAApplication.h"
#include "core/PAConfiguration.h"
#include "core/PAConfigurationRecords.h"
#include "core/PACountryTable.h"
#include "core/PARuleLists.h"
#include "core/PAWorkQueues.h"
#include "core/SharedState.h"
#include "daemonlink/PATolvaneController.h"
#include "mainwindow/PAController.h"
#include "platform/CodeSigning.h"
#include "platform/DBusDistributedNotificationCenter.h"
#include "platform/Identities.h"
#include "platform/NotificationCenter.h"
#include "platform/PropertyList.h"
#include "platform/Resources.h"
#include "platform/widgets/PopUpButton.h"
#include "platform/widgets/RadioMatrix.h"
#include "support/CapturedLog.h"
#include "support/DaemonPeer.h"
#include "support/EventLoop.h"
#include "support/FakeCountrySource.h"
#include "support/FakeFileManager.h"
#include "support/PrivateBus.h"
#include "support/ProcessWaits.h"
#include "support/RecordingSoundPlayer.h"
#include "support/SleepingChildren.h"
#include "support/ThreadGate.h"
#include "support/widgets/AgentFixture.h"
#include "support/widgets/WindowManager.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <QWidgetAction>
#include <QWindow>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <string_view>

namespace {

// One alert on screen for a request of our own making, its answers caught by
// a peer bound at the daemon's socket.
class PANotifyWindowTest : public AgentFixture
{
protected:
    // The base fixture runs first, so the shared state and the fakes it sets up exist before
    // anything here uses them. The peer is created and checked as bound before the agent's socket
    // is set up. Any ASSERT failure here ends SetUp, and so the test, before an alert is opened.
    void SetUp() override
    {
        AgentFixture::SetUp();
        m_peer = std::make_unique<DaemonPeer>();
        ASSERT_TRUE(m_peer->isBound());
        QString error;
        ASSERT_TRUE(managesocketagent::setUpSocket(&error)) << error.toStdString();
        // Every test starts with notifications on and the answer table shown. Tests that want the
        // compact form set showMoreOptions to false before calling open().
        enableNotifications = true;
        showMoreOptions = true;
        // A new app reaches the main window by the rule lists' signal.
        QObject::connect(&ruleLists(), &PARuleLists::appInserted, &m_observerLife,
                         [this] { m_posts.append(QStringLiteral("appInserted")); });
        // Each of the two centre notifications, like appInserted above, appends its name to
        // m_posts. Tests can then compare the exact order of what was announced. m_observerLife is
        // the context object of every connection and observer, so they all end with the fixture.
        for (const char* name : {"sendConfiguration", "silenceNotifications"})
            appNotificationCenter().addObserver(
                QLatin1String(name), &m_observerLife,
                [this](const NotificationCenter::Notification& n) { m_posts.append(n.name); });
    }

    // Opens the alert as the request road does: the queue held by its tag.
    std::shared_ptr<PANotifyWindowController> open(const QString& path, const QString& address = "10.1.2.3",
                                                   const QString& port = "443", const QString& pid = "4242",
                                                   const QString& uid = QString::number(getuid()),
                                                   const QString& responsible = QStringLiteral("0"))
    {
        // The controller is held by a shared_ptr so the road can keep it under its tag for as long
        // as the request is open. The tag has to exist before the parameters are set, because the
        // original request string embeds it.
        auto alert = std::make_shared<PANotifyWindowController>(road(), workQueues());
        const QString tag = holdQueueFor(alert);
        alert->parameterProcessPid = pid;
        alert->parameterProcessName = path;
        alert->parameterProcessUID = uid;
        alert->parameterProcessIP = address;
        alert->parameterProcessPort = port;
        alert->parameterProcessUDPorTCP = QStringLiteral("TCP");
        // Any colon makes the request IPv6, so a mapped form such as "::ffff:…" is sent as version
        // "6" even though it carries an IPv4 address.
        alert->parameterProcessIPversion = address.contains(QLatin1Char(':')) ? "6" : "4";
        // Every reply the peer gets is this string followed by a suffix. That is why the tests
        // compare against parameterOriginalRequestString plus " 4 0 0", " 0 # #" and the like. In
        // the answer table, " 0 # #" and " 1 # #" are the whole-app pass and block. In the " 4 x
        // y" replies, x is 1 for the port row and y is 1 for a block.
        alert->parameterOriginalRequestString =
            QStringLiteral("k%1 %2 %3 %4 TCP 4 0").arg(tag, address, port, pid);
        alert->parameterTagString = tag;
        alert->parameterResponsibleApp = responsible;
        // The window is up as soon as this call returns: several tests check isVisible right after
        // open() without draining events.
        alert->showAlertOnMain();
        return alert;
    }

    // Takes the next tag for `alert` and lets it hold the request queue.
    QString holdQueueFor(const std::shared_ptr<PANotifyWindowController>& alert)
    {
        // Suspending the synchronized queue before taking the tag mirrors a request that holds the
        // queue while its alert is up. EveryRowOfTheAnswerTable checks that the queue is no longer
        // suspended once the alert is answered.
        synchronizedQueue().suspend();
        const QString tag = road().takeTag();
        road().open(tag, alert);
        return tag;
    }

    // Looks the widget up by object name anywhere under the alert's window. A missing name is
    // recorded as a non-fatal failure that names it, and null is returned, so the test goes on to
    // its next expectation.
    template <typename T>
    static T* child(const std::shared_ptr<PANotifyWindowController>& alert, const char* name)
    {
        T* found = alert->myNotifyWindow()->findChild<T*>(QLatin1String(name));
        EXPECT_TRUE(found) << name;
        return found;
    }

    // QTest::mouseClick sends press and release straight to the button widget. No window-level
    // grab or drag handling sees them. The OnDisplay fixture uses clickOnScreen when the window
    // has to receive the events.
    static void click(const std::shared_ptr<PANotifyWindowController>& alert, const char* button)
    {
        QTest::mouseClick(child<QPushButton>(alert, button), Qt::LeftButton);
    }

    // Lets the alert's look-ups finish and show what they found.
    void finishLookUps()
    {
        // Waiting on the queues alone is not enough. Look-up results reach the controller as
        // events on the main thread, so the event loop must be drained afterwards for them to
        // show.
        workQueues().waitForDone();
        drainEvents();
    }

    std::shared_ptr<PAApplication> manage(const QString& path, qint64 state, const QStringList& matches = {})
    {
        // The app is put into both the shared library and the controller's arranged objects, so
        // the alert finds it as already known. Tests pass state 4, which is the state every row
        // answer leaves an app in, as the answer table shows.
        auto app = PAApplication::generatePAApplication(state, path);
        app->setAppMatches(matches);
        sharedAppsLibrary.push_back(app);
        controller().appsLibraryController->addObject(app);
        return app;
    }

    // m_peer is bound at the daemon's socket and receives the reply lines. m_sounds records the
    // names of sounds played. m_posts keeps the names of announced notifications in order, for
    // comparison with a test's expected list.
    std::unique_ptr<DaemonPeer> m_peer;
    RecordingSoundPlayer m_sounds;
    QObject m_observerLife;
    QStringList m_posts;
};

TEST_F(PANotifyWindowTest, TheAlertShowsTheRequestAsPlainTextWithItsNetworks)
{
    // The path carries markup and an ampersand, so the checks can tell plain-text labels from
    // rich-text ones.
    const QString path = homePath("bin/<b>odd & name");
    auto alert = open(path, QStringLiteral("10.1.2.3"), QStringLiteral("4&43"));
    ASSERT_TRUE(alert->myNotifyWindow()->isVisible());
    EXPECT_TRUE(isNotifyWindowOpen);
    EXPECT_TRUE(alert->notificationIsDisplayed);
    EXPECT_TRUE(alert->myNotifyWindow()->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(alert->myNotifyWindow()->testAttribute(Qt::WA_ShowWithoutActivating));

    // The markup of the path reaches the screen as the characters it is.
    EXPECT_EQ(child<QLabel>(alert, "processPath")->text(), path);
    EXPECT_EQ(child<QLabel>(alert, "processPath")->textFormat(), Qt::PlainText);
    EXPECT_EQ(child<QLabel>(alert, "processName")->text(), "<b>odd & name");
    EXPECT_EQ(child<QLabel>(alert, "processName")->textFormat(), Qt::PlainText);
    const QString description = child<QLabel>(alert, "descriptionString")->text();
    EXPECT_TRUE(description.contains("&lt;b&gt;odd &amp; name")) << description.toStdString();
    EXPECT_FALSE(description.contains("<b>odd"));

    // In a QLabel the port's "&" shows as it is. In the pass button's title it is doubled to "&&",
    // because a QPushButton would otherwise read it as a mnemonic marker and drop it.
    EXPECT_EQ(child<QLabel>(alert, "matrixlabel1")->text(), "Port 4&43");
    alert->actionMatrix->button(1)->click();
    EXPECT_EQ(child<QPushButton>(alert, "advancedPass")->text(), "Pass port 4&&43") << "an & is no mnemonic";
    EXPECT_EQ(child<QLabel>(alert, "matrixlabel2")->text(), "10.1.2.3");
    QStringList titles, tips;
    // The three network actions are titled with the /8, /16 and /24 networks that hold the
    // address, and each tool tip repeats its title. Row 3 is enabled because an IPv4 address
    // always offers these choices.
    for (const QAction* net : {alert->matrixnetA, alert->matrixnetB, alert->matrixnetC}) {
        titles << net->text();
        tips << net->toolTip();
    }
    EXPECT_EQ(titles, (QStringList{"10.0.0.0/8", "10.1.0.0/16", "10.1.2.0/24"}));
    EXPECT_EQ(tips, titles);
    EXPECT_TRUE(alert->actionMatrix->isRowEnabled(3));
    // Opening the alert plays the notification sound exactly once.
    EXPECT_EQ(m_sounds.played(), QStringList{"Bottle.aiff"});
}

TEST_F(PANotifyWindowTest, AnXpcServiceShownAsItselfNamesTheAppItWorksFor)
{
    // With automaticXPC off, the service is shown as itself instead of being folded into its host.
    // The responsible pid is this test's own process, so the "via" suffix is the file name behind
    // /proc/self/exe. The process name takes the bundle's name, "Host" from "Host.app", before
    // that suffix.
    automaticXPC = false;
    const QString service = homePath("Host.app/Contents/XPCServices/Fetch.xpc/Contents/MacOS/Fetch");
    auto alert = open(service, "1.2.3.4", "80", "4242", QString::number(getuid()), QString::number(getpid()));
    const QString host = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
    EXPECT_EQ(alert->viaString, " via " + QFileInfo(host).fileName());
    // A service inside an app bundle is named by that bundle.
    EXPECT_EQ(child<QLabel>(alert, "processName")->text(), "Host via " + QFileInfo(host).fileName());
    EXPECT_FALSE(child<QLabel>(alert, "viaAppIcon")->pixmap().isNull());
}

TEST_F(PANotifyWindowTest, AddressesTheTitleBuilderDoesNotExpectNeverCrashIt)
{
    // Each case is an address in a shape the network title builder may not expect: too few parts,
    // a mapped IPv6 form, and a trailing dot. The case passes if the /8 pop-up item is chosen, the
    // pass reply is " 4 0 0", and the recorded match is "@" followed by that /8 title.
    struct Case
    {
        const char* address;
        const char* network; // the /8 title, sent as the match
    };
    for (const Case& c :
         {Case{"1.2", "1.0.0.0/8"}, Case{"::ffff:1.2.3.4", "::ffff:1.0.0.0/8"}, Case{"7.", "7.0.0.0/8"}}) {
        SCOPED_TRACE(c.address);
        // Clearing the library makes each round's app a new one, which is why exactly one app is
        // expected afterwards.
        sharedAppsLibrary.clear();
        auto alert = open(homePath("bin/x"), QLatin1String(c.address));
        auto* networks = child<PopUpButton>(alert, "matrixlabel3");
        networks->menu()->triggered(networks->itemAtIndex(0));
        click(alert, "advancedPass");
        EXPECT_EQ(m_peer->answers(1), QStringList{alert->parameterOriginalRequestString + " 4 0 0"});
        ASSERT_EQ(sharedAppsLibrary.size(), 1u);
        EXPECT_EQ(sharedAppsLibrary.front()->appMatches(), QStringList{QStringLiteral("@") + c.network});
    }
}

TEST_F(PANotifyWindowTest, OpeningTheWindowLeavesThePreferencesAsTheyAre)
{
    struct Case
    {
        double quiet;
        int minutes;
        const char* title;
    };
    // The preferences hold values the window cannot show as they are: 500 minutes, 20.7 seconds,
    // and NaN. The title shows 20.7 as "20 seconds" and NaN as "0 seconds". The checks that follow
    // require that showing them wrote nothing back, so quietTime and notificationDefaultTime keep
    // what the test set.
    for (const Case& c : {Case{90.0, 500, "Silence for 90 seconds"}, Case{20.7, 10, "Silence for 20 seconds"},
                          Case{std::nan(""), 10, "Silence for 0 seconds"}}) {
        SCOPED_TRACE(c.title);
        quietTime = c.quiet;
        notificationDefaultTime = c.minutes;
        auto alert = open(homePath("bin/prefs"));
        EXPECT_EQ(child<QCheckBox>(alert, "quietButton")->text(), QLatin1String(c.title));
        // NaN never compares equal to itself, so the NaN case is checked with isnan instead of ==.
        EXPECT_TRUE(std::isnan(c.quiet) ? std::isnan(quietTime) : quietTime == c.quiet);
        EXPECT_EQ(notificationDefaultTime, c.minutes);
        click(alert, "advancedPass");
        // answers(1) takes this round's one reply off the peer, so the next round's alert is
        // checked on its own.
        m_peer->answers(1);
    }
}

TEST_F(PANotifyWindowTest, AnIPv6AddressTurnsTheNetworkRowIntoTheTypedNetwork)
{
    // Row 3 is remembered from an earlier alert. An IPv6 request has no preset networks, so the
    // alert moves both the selection and the stored selectedActionRow to row 2. It also hides the
    // IPv4 pop-up and the flag frame.
    selectedActionRow = 3;
    auto alert = open(homePath("bin/six"), QStringLiteral("2001:db8::1"));
    EXPECT_EQ(selectedActionRow, 2);
    EXPECT_EQ(alert->actionMatrix->selectedRow(), 2);
    EXPECT_FALSE(alert->actionMatrix->isRowEnabled(3));
    EXPECT_FALSE(child<PopUpButton>(alert, "matrixlabel3")->isVisible());
    EXPECT_TRUE(child<PopUpButton>(alert, "matrixlabel3V6")->isVisible());
    EXPECT_FALSE(child<QWidget>(alert, "flagBackground")->isVisible());

    struct Case
    {
        const char* typed;
        const char* error;
    };
    // The order matters. A network outside the address's range and an unparsable text are both
    // refused first, leaving row 3 disabled, row 2 selected and the placeholder title. Only the
    // last, accepted network enables and selects row 3, so the state checked after the loop is the
    // accepted one.
    for (const Case& c : {Case{"2001:db9::/32", "address outside network range"},
                          Case{"not a network", "invalid IPv6 network address"}, Case{"2001:db8::/32", ""}}) {
        SCOPED_TRACE(c.typed);
        alert->addSubnetString->setText(QLatin1String(c.typed));
        alert->setSubnetV6();
        EXPECT_EQ(alert->addSubnetError->text(), QLatin1String(c.error));
        // An empty error string marks the case the alert accepts.
        const bool accepted = *c.error == 0;
        EXPECT_EQ(alert->actionMatrix->isRowEnabled(3), accepted);
        EXPECT_EQ(alert->actionMatrix->selectedRow(), accepted ? 3 : 2);
        EXPECT_EQ(alert->matrixlabel3V6Title->text(), accepted ? "2001:db8::/32" : "Set network address...");
    }
    EXPECT_EQ(child<QPushButton>(alert, "advancedPass")->text(), "Pass network 2001:db8::/32");
    click(alert, "advancedBlock");
    // Blocking on the network row gives " 4 0 1". The app records the network with "#". Across the
    // answer table a block is recorded with "#" and a pass with "@".
    EXPECT_EQ(m_peer->answers(1), QStringList{alert->parameterOriginalRequestString + " 4 0 1"});
    ASSERT_FALSE(sharedAppsLibrary.empty());
    EXPECT_EQ(sharedAppsLibrary.front()->appMatches(), QStringList{"#2001:db8::/32"});
    // A new app is announced before the configuration is sent, in that order.
    EXPECT_EQ(m_posts, (QStringList{"appInserted", "sendConfiguration"}));
}

TEST_F(PANotifyWindowTest, EveryRowOfTheAnswerTableSendsAndRecordsWhatItSays)
{
    struct Case
    {
        const char* name;
        bool known;
        int row;
        int network; // item of the network pop-up for row 3
        bool pass;
        QStringList before;
        const char* answer;
        QStringList after;
        QStringList posts;
    };
    // Each row: whether the app is managed beforehand, which answer row and network item are
    // chosen, pass or block, the matches before, the reply suffix, the matches after, and the
    // posts expected. In the expected lists, a new match sits in string order among the old ones,
    // and a match already present is not added again (the "again" rows). For a managed app,
    // network rows still post sendConfiguration while address and port rows post nothing. A new
    // app's port answer posts only appInserted.
    const QList<Case> cases = {
        {"new app, address",
         false,
         2,
         0,
         true,
         {},
         " 4 0 0",
         {"@10.1.2.3"},
         {"appInserted", "sendConfiguration"}},
        {"known app, address", true, 2, 0, true, {"#99"}, " 4 0 0", {"#99", "@10.1.2.3"}, {}},
        {"known app, address again", true, 2, 0, true, {"@10.1.2.3"}, " 4 0 0", {"@10.1.2.3"}, {}},
        {"new app, network",
         false,
         3,
         1,
         false,
         {},
         " 4 0 1",
         {"#10.1.0.0/16"},
         {"appInserted", "sendConfiguration"}},
        {"known app, network",
         true,
         3,
         2,
         true,
         {"@1.1.1.1"},
         " 4 0 0",
         {"@1.1.1.1", "@10.1.2.0/24"},
         {"sendConfiguration"}},
        {"known app, network again",
         true,
         3,
         0,
         true,
         {"@10.0.0.0/8"},
         " 4 0 0",
         {"@10.0.0.0/8"},
         {"sendConfiguration"}},
        {"new app, port", false, 1, 0, false, {}, " 4 1 1", {"#443"}, {"appInserted"}},
        {"known app, port", true, 1, 0, false, {"@1.1.1.1"}, " 4 1 1", {"#443", "@1.1.1.1"}, {}},
        {"known app, port again", true, 1, 0, true, {"@443"}, " 4 1 0", {"@443"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both copies of the library are emptied, the shared list and the controller's arranged
        // objects, so a "new app" row really finds no app. The path also changes with the row.
        sharedAppsLibrary.clear();
        controller().appsLibraryController->removeObjects(
            controller().appsLibraryController->arrangedObjects());
        m_posts.clear();
        const QString path = homePath(QStringLiteral("bin/app%1").arg(c.row));
        std::shared_ptr<PAApplication> known;
        if (c.known)
            known = manage(path, 4, c.before);
        auto alert = open(path);
        // Row 3 is chosen through the network pop-up's triggered signal, the way a user picks a
        // network. That both selects the row and retitles the pass button with the chosen network.
        if (c.row == 3) {
            auto* networks = child<PopUpButton>(alert, "matrixlabel3");
            networks->menu()->triggered(networks->itemAtIndex(c.network));
            EXPECT_EQ(child<QPushButton>(alert, "advancedPass")->text(),
                      "Pass network " + networks->itemAtIndex(c.network)->text());
        } else {
            alert->actionMatrix->button(c.row)->click();
        }
        EXPECT_EQ(alert->actionMatrix->selectedRow(), c.row);
        click(alert, c.pass ? "advancedPass" : "advancedBlock");

        EXPECT_EQ(m_peer->answers(1), QStringList{alert->parameterOriginalRequestString + c.answer});
        ASSERT_EQ(sharedAppsLibrary.size(), 1u);
        const std::shared_ptr<PAApplication>& app = sharedAppsLibrary.front();
        if (c.known) {
            EXPECT_EQ(app, known);
        }
        EXPECT_EQ(app->appIsBlockedOrAllowed(), 4);
        EXPECT_EQ(app->appMatches(), c.after);
        EXPECT_EQ(m_posts, c.posts);
        // Answering must release the queue that open() suspended and mark the alert window closed.
        EXPECT_FALSE(synchronizedQueue().isSuspended());
        EXPECT_FALSE(isNotifyWindowOpen);
    }
}

TEST_F(PANotifyWindowTest, WholeAppAnswersTakeTheChosenDuration)
{
    // Pass forever for a bundle that is not managed yet.
    const QString bundled = homePath("Example.app/Contents/MacOS/Example");
    // With no duration chosen, the bundled binary's alert offers a permanent pass for the whole
    // app.
    auto alert = open(bundled);
    EXPECT_EQ(child<QPushButton>(alert, "advancedPass")->text(), "Pass this app forever");
    click(alert, "advancedPass");
    // A whole-app pass records the bundle itself: its path, a binary entry of "Example.app/", the
    // name without ".app", state 0 and persistent. Only appInserted is posted, because a whole-app
    // answer sends no rule set.
    EXPECT_EQ(m_peer->answers(1), QStringList{alert->parameterOriginalRequestString + " 0 # #"});
    ASSERT_EQ(sharedAppsLibrary.size(), 1u);
    std::shared_ptr<PAApplication> added = sharedAppsLibrary.front();
    EXPECT_EQ(added->appName(), "Example.app");
    EXPECT_EQ(added->appPath(), homePath("Example.app"));
    EXPECT_EQ(added->appBinaries(), QStringList{"Example.app/"});
    EXPECT_EQ(added->appLocalizedName(), "Example");
    EXPECT_EQ(added->appIsBlockedOrAllowed(), 0);
    EXPECT_TRUE(added->appIsPersistent());
    EXPECT_EQ(m_posts, QStringList{"appInserted"});

    // Block until next logout for a known app: no timer, nothing posted.
    m_posts.clear();
    auto known = manage(homePath("bin/known"), 4, {"@1.2.3.4"});
    alert = open(homePath("bin/known"));
    auto* durations = child<PopUpButton>(alert, "timeButton");
    // "Until next logout" for a managed app: the block reply " 1 # #", state 1, its matches
    // cleared, not persistent. The app is flagged as timed but has no running timer. The chosen
    // duration is remembered as notificationDefaultChoice 1.
    durations->menu()->triggered(alert->timeNextLogin);
    EXPECT_EQ(child<QPushButton>(alert, "advancedBlock")->text(), "Block this app until next logout");
    click(alert, "advancedBlock");
    EXPECT_EQ(m_peer->answers(1), QStringList{alert->parameterOriginalRequestString + " 1 # #"});
    EXPECT_EQ(known->appIsBlockedOrAllowed(), 1);
    EXPECT_TRUE(known->appMatches().isEmpty());
    EXPECT_FALSE(known->appIsPersistent());
    EXPECT_TRUE(known->appHasTimer());
    EXPECT_FALSE(known->timer() && known->timer()->isValid());
    EXPECT_TRUE(m_posts.isEmpty());
    EXPECT_EQ(notificationDefaultChoice, 1);

    // One minute: singular titles and a 60-second rule.
    alert = open(homePath("bin/known"));
    durations = child<PopUpButton>(alert, "timeButton");
    // The minutes item is titled from the slider. A value of 1 gives the singular "1 minute" and 5
    // gives the plural. The slider is set back to 1 before answering, so the rule lasts 60 seconds
    // and 1 is stored as the default time.
    alert->timeSlider->setValue(1);
    durations->menu()->triggered(alert->timeMenuItem);
    EXPECT_EQ(alert->timeMenuItem->text(), "This app for 1 minute");
    EXPECT_EQ(child<QPushButton>(alert, "advancedPass")->text(), "Pass this app for 1 minute");
    alert->timeSlider->setValue(5);
    EXPECT_EQ(child<QPushButton>(alert, "advancedPass")->text(), "Pass this app for 5 minutes");
    alert->timeSlider->setValue(1);
    click(alert, "advancedPass");
    m_peer->answers(1);
    ASSERT_TRUE(known->timer());
    EXPECT_EQ(known->timer()->timeInterval(), 60.0);
    EXPECT_EQ(notificationDefaultTime, 1);
}

// A whole-app answer sends no rule set, but is saved at quit: the
// configuration it grows past what can be sent is told at once, not found
// out at quit when both answers are lost.
TEST_F(PANotifyWindowTest, WholeAppAnswersOverTheSavedBoundAreToldAtOnce)
{
    // The text the user must see at once when the saved configuration would outgrow what the
    // distributed centre may carry.
    const QString told = QStringLiteral(
        "The firewall received the new rules, but cannot save them: the configuration it keeps is too large "
        "to send, so the changes would be lost when Palisor Agent quits. Remove some apps or rules.");
    // Measures the bytes the save would produce: the binary property list of all app records
    // wrapped with the configuration version.
    auto savedSize = [] {
        return PropertyList::toData(PAConfigurationRecords::wrapper(PAConfigurationRecords::recordArray(),
                                                                    configurationVersion.value()),
                                    PropertyList::Format::Binary)
            .size();
    };
    // Counts the alerts shown so far and checks that each carries the too-large message. Any other
    // alert fails the expectation.
    auto toldSoFar = [this, &told] {
        int count = 0;
        for (const Alert& alert : m_alerts->shown()) {
            EXPECT_EQ(alert.messageText, "The configuration is too large to send");
            EXPECT_EQ(alert.informativeText, told);
            ++count;
        }
        return count;
    };
    // Three rounds of waiting and draining, since work finished on the queue can post events that
    // queue more work.
    auto settle = [this] {
        for (int i = 0; i < 3; ++i) {
            workQueues().work().waitForDone();
            drainEvents();
        }
    };
    const qsizetype bound = DistributedNotificationCenter::kMaxUserInfoBytes;
    // The bulk is a managed app's path, which no window shows, measured out
    // so that one answer still fits and the second goes past the bound.
    const auto bulk =
        std::make_shared<PAApplication>(QStringLiteral("Bulk.app"), QStringList{QStringLiteral("Bulk.app/")},
                                        true, false, QStringLiteral("/Applications/"));
    sharedAppsLibrary.push_back(bulk);
    // The bulk app's path is stretched or shortened by the difference from the target size. This
    // is repeated three times because a change in path length need not change the encoded size by
    // exactly as many bytes, and each round corrects what the last one left over.
    const auto fillTo = [&](qsizetype size) {
        for (int round = 0; round < 3; ++round) {
            const qsizetype off = size - savedSize();
            QString path = bulk->appPath();
            if (off > 0)
                path += QString(off, QLatin1Char('p'));
            else
                path.chop(-off);
            bulk->setAppPath(path);
        }
    };
    // The configuration is first brought to just under the bound, so the probe below is measured
    // on data of the same size class as the real answers.
    fillTo(bound - 4096);
    // What an answer adds, on a probe of the same shape.
    const QString paths[] = {homePath("bin/answer-1"), homePath("bin/answer-2")};
    // A whole-app block for a path of the same length as the real answers is inserted and removed
    // again. Its cost in bytes, added, is what one answer grows the configuration by.
    const qsizetype before = savedSize();
    sharedAppsLibrary.insert(sharedAppsLibrary.begin(),
                             PAApplication::generatePAApplication(1, homePath("bin/answer-0")));
    const qsizetype added = savedSize() - before;
    sharedAppsLibrary.erase(sharedAppsLibrary.begin());
    // The bulk is set so that one answer stays under the bound and two go over. With added = 300,
    // the configuration starts at bound − 450, one answer brings it to bound − 150, and two to
    // bound + 150.
    fillTo(bound - added - added / 2);
    settle();
    ASSERT_EQ(toldSoFar(), 0);

    CapturedLog log;
    const qsizetype published = postsNamed(QStringLiteral("newAppListReceived")).size();
    bool requestsWait = false;
    // While the callback returns true, requests are said to be waiting for the main thread. The
    // second answer is taken in that state, so the sizing is put off. It must still run within
    // kLongestSizingWaitMs, which is what the wait below bounds.
    configuration().setRequestsWaiting([&requestsWait] { return requestsWait; });
    for (int answer = 0; answer < 2; ++answer) {
        SCOPED_TRACE(answer);
        auto alert = open(paths[answer]);
        child<PopUpButton>(alert, "timeButton")->menu()->triggered(alert->timeForever);
        EXPECT_EQ(child<QPushButton>(alert, "advancedBlock")->text(), "Block this app forever");
        // Requests waiting for the main thread go before the sizing, which
        // takes every app there, but only for a while.
        requestsWait = answer == 1;
        click(alert, "advancedBlock");
        EXPECT_EQ(m_peer->answers(1), QStringList{alert->parameterOriginalRequestString + " 1 # #"});
        settle();
        // Guards the measuring itself: only the second answer may take the configuration past the
        // bound.
        ASSERT_EQ(savedSize() > bound, answer == 1) << "the bulk is measured out for the second answer";
        // Nothing is told right after the answer settles, not even for the second one, because its
        // sizing is still waiting.
        EXPECT_EQ(toldSoFar(), 0);
        // For the first answer toldSoFar() is already 0, so this returns at once. For the second
        // it polls the queue until the one message appears, allowing the longest sizing wait plus
        // five seconds.
        const bool told = processEventsUntil(
            [&] {
                workQueues().work().waitForDone();
                return toldSoFar() == answer;
            },
            PAConfiguration::kLongestSizingWaitMs + 5000);
        EXPECT_TRUE(told);
        // The log records that the configuration write would not be posted once per answer past
        // the bound, so zero times after the first answer and once after the second.
        EXPECT_EQ(log.count(QStringLiteral("\"writePalisorConfiguration\" would not be posted")), answer);
    }
    configuration().setRequestsWaiting(nullptr);
    // Neither answer published a new app list.
    EXPECT_EQ(postsNamed(QStringLiteral("newAppListReceived")).size(), published) << "nothing was published";
    sharedAppsLibrary.clear();
}

// Some trays never say that their menu opens: the status menu empties as the
// alert comes up and comes back once it is answered.
TEST_F(PANotifyWindowTest, TheStatusMenuIsEmptyWhileTheAlertIsUp)
{
    // Counts the status menu's visible items. The alert hides every one of them while it is up,
    // and answering brings them back.
    const auto visibleItems = [this] {
        int count = 0;
        for (const QAction* item : controller().statusBarMenu->actions())
            count += item->isVisible() ? 1 : 0;
        return count;
    };
    ASSERT_GT(visibleItems(), 0);
    auto alert = open(homePath("bin/curl"));
    EXPECT_EQ(visibleItems(), 0);
    click(alert, "advancedBlock");
    EXPECT_FALSE(isNotifyWindowOpen);
    EXPECT_GT(visibleItems(), 0);
}

TEST_F(PANotifyWindowTest, TheTimeOutAnswersOnceAndNothingLateAnswersAgain)
{
    // An expired alert passes with a 30-second rule, whatever the duration.
    auto alert = open(homePath("bin/slow"));
    // Forever is chosen, and a pass expires with the pass progress bar shown. The block bar
    // appears only when passAppWhenNotificationExpires is false, as the second part shows.
    child<PopUpButton>(alert, "timeButton")->menu()->triggered(alert->timeForever);
    EXPECT_TRUE(child<QProgressBar>(alert, "timeoutProgress")->isVisible());
    EXPECT_FALSE(child<QProgressBar>(alert, "timeoutProgressBlock")->isVisible());
    m_clock->advance(1);
    EXPECT_EQ(alert->timeoutIndicatorValue(), notificationsTimeOut - 1);
    // After the remaining seconds the expiry answers " 0 # #". It records a non-persistent app
    // with a 30-second timer, not the chosen forever, and the window closes.
    m_clock->advance(notificationsTimeOut - 1);
    EXPECT_EQ(m_peer->answers(1), QStringList{alert->parameterOriginalRequestString + " 0 # #"});
    ASSERT_EQ(sharedAppsLibrary.size(), 1u);
    EXPECT_FALSE(sharedAppsLibrary.front()->appIsPersistent());
    EXPECT_EQ(sharedAppsLibrary.front()->timer()->timeInterval(), 30.0);
    EXPECT_FALSE(alert->myNotifyWindow()->isVisible());

    // A user's block, then every timer and road that could still fire.
    passAppWhenNotificationExpires = false;
    alert = open(homePath("bin/user"));
    EXPECT_TRUE(child<QProgressBar>(alert, "timeoutProgressBlock")->isVisible());
    click(alert, "advancedBlock");
    // After the user's block, every path that could still answer is called: expiry, silent pass,
    // resuming the timeout, and three timeouts' worth of clock. The peer must hold exactly one
    // reply, and the app keeps the user's persistent block.
    alert->expireTimeout();
    alert->silentlyPass();
    alert->riprendiTimeout();
    m_clock->advance(notificationsTimeOut * 3);
    EXPECT_EQ(m_peer->drain(100).size(), 1) << "one request, one answer";
    EXPECT_EQ(sharedAppsLibrary.front()->appIsBlockedOrAllowed(), 1);
    EXPECT_TRUE(sharedAppsLibrary.front()->appIsPersistent());
}

TEST_F(PANotifyWindowTest, TimeOutsNeverWipeTheRulesTheUserSaved)
{
    QStringList matches;
    for (int i = 1; i <= 7; ++i)
        matches << QStringLiteral("@10.0.0.%1").arg(i);
    const QString path = homePath("bin/mail");
    auto app = manage(path, 4, matches);
    // The rules as the saved configuration holds them.
    const auto written = [&]() -> QVariantMap {
        const QString file = rootPath(QStringLiteral("/written"));
        EXPECT_TRUE(configuration().writeConf(file, false, false));
        for (const QVariant& record : PropertyList::readFile(file).value_or(QVariant()).toList())
            if (record.toMap().value("appPath") == path)
                return record.toMap();
        return {};
    };

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        auto alert = open(path);
        // The first timeout lends a 30-second pass: the app is at state 0 with a timer.
        m_clock->advance(notificationsTimeOut);
        EXPECT_EQ(m_peer->answers(1), QStringList{alert->parameterOriginalRequestString + " 0 # #"});
        EXPECT_EQ(app->appIsBlockedOrAllowed(), 0) << "the 30-second rule stands in";
        ASSERT_TRUE(app->appHasTimer());
        // A second time-out within the 30 seconds keeps the rule saved before both.
        alert = open(path);
        m_clock->advance(notificationsTimeOut);
        m_peer->answers(1);
        const QVariantMap saved = written();
        EXPECT_EQ(saved.value("appIsBlockedOrAllowed").toLongLong(), 4);
        EXPECT_EQ(saved.value("appMatches").toStringList(), matches);

        // When the 30 seconds end, the timer goes and the app's own state and matches come back in
        // memory, without a second app. The outer loop runs twice to show the cycle can repeat.
        m_clock->advance(30);
        EXPECT_TRUE(processEventsUntil([&] { return !app->appHasTimer(); }));
        EXPECT_EQ(app->appIsBlockedOrAllowed(), 4);
        EXPECT_EQ(app->appMatches(), matches);
        EXPECT_EQ(sharedAppsLibrary.size(), 1u);
    }

    // A rule the user then picks for good is the saved one from then on.
    auto alert = open(path);
    // A user's block replaces the saved state with 1. Sixty seconds later nothing has restored the
    // old rules.
    click(alert, "advancedBlock");
    m_peer->answers(1);
    EXPECT_EQ(written().value("appIsBlockedOrAllowed").toLongLong(), 1);
    m_clock->advance(60);
    QCoreApplication::processEvents();
    EXPECT_EQ(app->appIsBlockedOrAllowed(), 1);
}

// A process the agent could not inspect may carry any saved app's name.
TEST_F(PANotifyWindowTest, ATimeOutForAnUnverifiedNameLeavesTheSavedRulesAlone)
{
    const QString path = homePath("bin/blocked");
    // The managed app is blocked, state 1. Both the managed path and an unknown one are claimed by
    // a process marked unverified.
    auto app = manage(path, 1);
    for (const QString& claimed : {path, homePath("bin/unknown")}) {
        SCOPED_TRACE(claimed.toStdString());
        auto alert = open(claimed);
        alert->parameterProcessNameVerified = false;
        // The timeout still passes the request, but the loop's aftermath shows it recorded
        // nothing: the managed app keeps its block with no timer, and no app is added for the
        // unknown name.
        m_clock->advance(notificationsTimeOut);
        EXPECT_EQ(m_peer->answers(1), QStringList{alert->parameterOriginalRequestString + " 0 # #"});
        EXPECT_FALSE(isNotifyWindowOpen);
    }
    EXPECT_EQ(app->appIsBlockedOrAllowed(), 1);
    EXPECT_FALSE(app->appHasTimer());
    EXPECT_EQ(sharedAppsLibrary.size(), 1u) << "no app recorded under a name nobody checked";
}

TEST_F(PANotifyWindowTest, OpenMenusPauseTheCountDownAndClosingRestartsItInFull)
{
    auto alert = open(homePath("bin/menus"));
    QMenu* durations = alert->rememberPopupMenu;
    QMenu* actions = alert->processNameMenu;
    m_clock->advance(50);
    // Two menus are open, then only one is closed. The count stays held while any menu is open, so
    // 200 seconds pass with no reply. Closing the last menu restarts the count from the full
    // timeout, and the reply comes exactly notificationsTimeOut seconds later.
    emit actions->aboutToShow();
    emit durations->aboutToShow(); // a second menu while the first is open
    m_clock->advance(100);
    emit durations->aboutToHide();
    m_clock->advance(100);
    EXPECT_TRUE(m_peer->drain(50).isEmpty()) << "paused while any menu is open";
    emit actions->aboutToHide();
    EXPECT_EQ(alert->timeoutIndicatorValue(), notificationsTimeOut);
    m_clock->advance(notificationsTimeOut - 1);
    EXPECT_TRUE(m_peer->drain(50).isEmpty());
    m_clock->advance(1);
    EXPECT_EQ(m_peer->answers(1).size(), 1);
    // After the expiry, the only timer still running is the app's 30-second rule; the alert's own
    // count has stopped.
    EXPECT_EQ(m_clock->activeTimerCount(), 1) << "only the app's 30-second rule is left";

    // The sound item is titled by the menu's opening.
    alert = open(homePath("bin/menus2"));
    // The sound item's title is set as the menu opens, from popSound. With the sound off, the item
    // offers to enable it.
    popSound = false;
    emit alert->processNameMenu->aboutToShow();
    EXPECT_EQ(alert->soundMenuItem->text(), "Enable notification sound");
    emit alert->processNameMenu->aboutToHide();

    // Touching the slider row leaves the minutes item chosen when the menu closes.
    emit alert->rememberPopupMenu->aboutToShow();
    // One step from 10 to 11 minutes on the slider row. Closing the menu then leaves the minutes
    // item chosen, and the pass title follows it.
    alert->timeSlider->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    emit alert->rememberPopupMenu->aboutToHide();
    auto* timeButton = child<PopUpButton>(alert, "timeButton");
    EXPECT_EQ(timeButton->selectedItem(), alert->timeMenuItem);
    EXPECT_EQ(child<QPushButton>(alert, "advancedPass")->text(), "Pass this app for 11 minutes");
    // Choosing the slider row itself leaves the minutes item chosen too.
    timeButton->selectItemAtIndex(0);
    timeButton->menu()->triggered(alert->timeMenuChooser);
    EXPECT_EQ(timeButton->indexOfSelectedItem(), 2);
    EXPECT_EQ(notificationDefaultChoice, 2);
}

TEST_F(PANotifyWindowTest, FurtherChoicesAreRememberedAndHidingThemResetsTheAnswer)
{
    auto alert = open(homePath("bin/choices"));
    // The port row retitles both answer buttons. Row 2 is then stored in selectedActionRow at
    // once.
    alert->actionMatrix->button(1)->click();
    EXPECT_EQ(child<QPushButton>(alert, "advancedPass")->text(), "Pass port 443");
    EXPECT_EQ(child<QPushButton>(alert, "advancedBlock")->text(), "Block port 443");
    alert->actionMatrix->button(2)->click();
    EXPECT_EQ(selectedActionRow, 2);
    auto* quiet = child<QCheckBox>(alert, "quietButton");
    auto* quietSlider = child<QSlider>(alert, "quietSlider");
    EXPECT_TRUE(quiet->isVisible());
    EXPECT_FALSE(quietSlider->isVisible());
    // Checking the quiet switch brings in its slider. Moving the slider to 45 retitles the switch
    // and stores quietTime 45.
    quiet->click();
    EXPECT_TRUE(quietSlider->isVisible());
    quietSlider->setValue(45);
    EXPECT_EQ(quiet->text(), "Silence for 45 seconds");
    EXPECT_EQ(quietTime, 45.0);

    // Hiding the further choices saves showMoreOptions as false and selects row 0, the whole app,
    // with default choice 0. The remembered row stays 2, as the reopened table and the next alert
    // show.
    alert->clickMoreOptions();
    EXPECT_FALSE(showMoreOptions);
    EXPECT_FALSE(userDefaults().boolForKey("showMoreOptions"));
    EXPECT_FALSE(child<QWidget>(alert, "matrixBox")->isVisible());
    EXPECT_EQ(alert->actionMatrix->selectedRow(), 0);
    EXPECT_EQ(child<QLabel>(alert, "moreOptionsString")->text(), "more options...");
    EXPECT_EQ(notificationDefaultChoice, 0);
    alert->clickMoreOptions();
    EXPECT_EQ(alert->actionMatrix->selectedRow(), 2);
    EXPECT_TRUE(userDefaults().boolForKey("showMoreOptions"));
    click(alert, "advancedPass");
    m_peer->answers(1);

    // The next alert opens on the same row, with the quiet switch off.
    alert = open(homePath("bin/choices"));
    EXPECT_EQ(alert->actionMatrix->selectedRow(), 2);
    EXPECT_FALSE(child<QCheckBox>(alert, "quietButton")->isChecked());
    EXPECT_FALSE(child<QSlider>(alert, "quietSlider")->isVisible());
    EXPECT_EQ(child<QCheckBox>(alert, "quietButton")->text(), "Silence for 45 seconds");
}

TEST_F(PANotifyWindowTest, SilencingAsksFirstAndThenPassesTheApp)
{
    auto alert = open(homePath("bin/noisy"));
    // The first queued answer to the confirmation keeps the alert. The count, 30 seconds along,
    // starts again in full and no reply is sent. The second-button answer passes the app and posts
    // silenceNotifications before anything else.
    m_alerts.presenter().queueAnswer(AlertFirstButtonReturn);
    m_clock->advance(30);
    alert->clickSilenceBtn();
    EXPECT_EQ(m_alerts.presenter().shown().last().messageText, "Disable Notification Alerts?");
    EXPECT_EQ(alert->timeoutIndicatorValue(), notificationsTimeOut) << "kept: the count-down starts again";
    EXPECT_TRUE(m_peer->drain(50).isEmpty());

    m_alerts.presenter().queueAnswer(AlertSecondButtonReturn);
    alert->clickSilenceBtn();
    EXPECT_EQ(m_peer->answers(1), QStringList{alert->parameterOriginalRequestString + " 0 # #"});
    EXPECT_EQ(m_posts.first(), "silenceNotifications");
    EXPECT_FALSE(alert->myNotifyWindow()->isVisible());
}

TEST_F(PANotifyWindowTest, EnlargingKeepsTheTopEdgeAndTheGeometryIsRemembered)
{
    enableTolvaneInteraction = true;
    auto alert = open(homePath("bin/big"));
    QWidget* window = alert->myNotifyWindow();
    // The compact height is 175. Enlarging adds 197 and keeps the top edge, giving 372, and
    // shrinking from 372 returns to 175.
    window->setGeometry(100, 200, 560, 175);
    alert->resizeNotification();

    EXPECT_EQ(window->geometry(), QRect(100, 200, 560, 372));
    alert->resizeNotification();
    EXPECT_EQ(window->geometry(), QRect(100, 200, 560, 175));
    // From a 250-tall window the shrink takes 197 off the bottom edge: the bottom goes from 450 to
    // 253, so the 175-tall window's top is at 78.
    window->setGeometry(100, 200, 560, 250);
    alert->resizeNotification();
    EXPECT_EQ(window->geometry(), QRect(100, 78, 560, 175)) << "the bottom edge moves up by 197";

    // The geometry at answer time is remembered. The height is kept, and the x offset is the
    // distance from the window's right edge to the screen's, so on a 1920-wide screen it is 1920 −
    // 560 − 100 = 1260. The y offset is the top.
    window->setGeometry(100, 200, 560, 372);
    click(alert, "advancedPass");
    m_peer->answers(1);
    EXPECT_EQ(notificationWindowHeight, 372.0);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    EXPECT_EQ(xoffset, screen.width() - 560 - 100);
    EXPECT_EQ(yoffset, 200);

    // A remembered tall window opens compact when the sibling tab is off.
    enableTolvaneInteraction = false;
    alert = open(homePath("bin/big"));
    EXPECT_EQ(alert->myNotifyWindow()->height(), 175);
}

TEST_F(PANotifyWindowTest, CommandsCopyPlayAndEndOnlyTheRequestsProcess)
{
    auto alert = open(homePath("bin/cmd"));
    // Only a plain-text port is put on the clipboard, with no other formats.
    alert->copyPortToClipboard();
    const QMimeData* copied = QGuiApplication::clipboard()->mimeData();
    EXPECT_EQ(copied->text(), "443");
    EXPECT_EQ(copied->formats(), QStringList{"text/plain"});

    m_sounds.clear();
    popSound = true;
    // Turning the sound off plays nothing. Turning it back on plays the sound once.
    alert->clickSoundBtn();
    EXPECT_FALSE(popSound);
    EXPECT_TRUE(m_sounds.played().isEmpty());
    alert->clickSoundBtn();
    EXPECT_TRUE(popSound);
    EXPECT_EQ(m_sounds.played(), QStringList{"Bottle.aiff"});

    // The terminate item is offered only for the console user's processes.
    EXPECT_TRUE(alert->terminateProcessMenuItem->isVisible());
    click(alert, "advancedPass");
    m_peer->answers(1);
    alert = open(homePath("bin/cmd"), "1.2.3.4", "80", "4242", QStringLiteral("999999"));
    EXPECT_FALSE(alert->terminateProcessMenuItem->isVisible());
    click(alert, "advancedPass");
    m_peer->answers(1);

    // A process whose pid now runs another program is left alone.
    QProcess child;
    // A real child process. waitForExec makes sure the pid already runs /bin/sleep before any
    // alert names it.
    child.start(QStringLiteral("/bin/sleep"), {QStringLiteral("30")});
    ASSERT_TRUE(child.waitForStarted(5000));
    ASSERT_TRUE(waitForExec(static_cast<pid_t>(child.processId()), QStringLiteral("/bin/sleep")));
    const QString pid = QString::number(child.processId());
    // Arrives through setNotifyParameters, where the window comes up on a later event. That is why
    // it waits for notificationIsDisplayed instead of using open().
    const auto arrive = [&](const QString& path) {
        auto arrived = std::make_shared<PANotifyWindowController>(road(), workQueues());
        const QString tag = holdQueueFor(arrived);
        arrived->setNotifyParameters(pid, path, QString::number(getuid()), "1.2.3.4", "80", "TCP", "4",
                                     "k " + pid, tag, "0");
        EXPECT_TRUE(processEventsUntil([&] { return arrived->notificationIsDisplayed; }));
        return arrived;
    };
    // An alert that names another program under the same pid must leave the child running. Only
    // the alert that names /bin/sleep ends it.
    alert = arrive(homePath("bin/not-sleep"));
    alert->killProcess();
    EXPECT_FALSE(child.waitForFinished(200));
    click(alert, "advancedPass");
    m_peer->answers(1);
    alert = arrive(QStringLiteral("/bin/sleep"));
    alert->killProcess();
    EXPECT_TRUE(child.waitForFinished(5000));
}

TEST(PANotifyWindowDescriptionTest, TheSentenceAndItsBoldRuns)
{
    // Without a country, the sentence keeps the blank that the country would fill, hence the two
    // spaces before the address. It also has five bold runs instead of six.
    const auto plain = PANotifyWindowController::generateAttributedDescriptionWithProc(
        "Mail", "TCP", "1.2.3.4", "993", "alice", QString());
    EXPECT_EQ(plain.text, "alice using Mail is trying a TCP connection to  1.2.3.4 on port 993.");
    const auto located = PANotifyWindowController::generateAttributedDescriptionWithProc(
        "Mail", "TCP", "1.2.3.4", "993", "alice", "Italy");
    EXPECT_EQ(located.text, "alice using Mail is trying a TCP connection to Italy at 1.2.3.4 on port 993.");
    QStringList bold;
    // The bold runs come in this order: protocol, address, port, user, process, then country. The
    // country gets a run only when it is not empty.
    for (const auto& [start, length] : located.boldRuns)
        bold << located.text.mid(start, length);
    EXPECT_EQ(bold, (QStringList{"TCP", "1.2.3.4", "993", "alice", "Mail", "Italy"}));
    EXPECT_EQ(plain.boldRuns.size(), 5) << "an empty country gets no run";
}

TEST(PANotifyWindowDescriptionTest, PicturesAreClippedToTheirOval)
{
    // The 40×20 picture keeps its size. Its corners fall outside the oval and become transparent,
    // and its centre keeps the fill.
    QImage square(40, 20, QImage::Format_ARGB32);
    square.fill(Qt::red);
    const QImage oval = PANotifyWindowController::arrotonda(square, 40, 20);
    EXPECT_EQ(oval.size(), square.size());
    EXPECT_EQ(qAlpha(oval.pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(oval.pixel(39, 19)), 0);
    EXPECT_EQ(oval.pixelColor(20, 10), QColor(Qt::red));
}

TEST(PANotifyWindowDescriptionTest, AppNamesFromPaths)
{
    // A bundle's binary is named by its bundle without ".app". A plain binary is named by its file
    // name. A service's inner binary is named by its own name.
    EXPECT_EQ(PANotifyWindowController::appDisplayNameForPath("/Applications/Foo.app/Contents/MacOS/foo"),
              "Foo");
    EXPECT_EQ(PANotifyWindowController::appDisplayNameForPath("/usr/bin/curl"), "curl");
    EXPECT_EQ(PANotifyWindowController::appDisplayNameForPath("/x/S.xpc/Contents/MacOS/S"), "S");
}

// Saves the compact alert and then the enlarged one with row 2 and the quiet switch on. Only the
// second save is checked.
TEST_F(PANotifyWindowTest, Screenshots)
{
    const QString folder = QStringLiteral(PALISOR_TEST_BINARY_DIR "/screenshots");
    QDir().mkpath(folder);
    showMoreOptions = false;
    auto alert =
        open(QStringLiteral("/usr/bin/curl"), QStringLiteral("93.184.216.34"), QStringLiteral("443"));
    drainEvents();
    alert->myNotifyWindow()->grab().save(folder + QStringLiteral("/alert-compact.png"));
    alert->clickMoreOptions();
    alert->actionMatrix->button(2)->click();
    child<QCheckBox>(alert, "quietButton")->click();
    alert->resizeNotification();
    drainEvents();
    EXPECT_TRUE(alert->myNotifyWindow()->grab().save(folder + QStringLiteral("/alert-enlarged.png")));
}

// ------------------------------------------------------------------ look-ups

// Reports of the signing tool as a test sets them.
class RecordedCodeSigning : public CodeSigning
{
public:
    // The fake makes itself the shared signer for as long as it lives and unregisters on
    // destruction, so a test's scope bounds it.
    RecordedCodeSigning() { CodeSigning::setShared(this); }
    ~RecordedCodeSigning() override { CodeSigning::setShared(nullptr); }
    // Records each path asked for and gives back whatever report the test set last.
    QString verify(const QString& path) override
    {
        paths.append(path);
        return verifyReport;
    }
    QString describe(const QString&) override
    {
        ++describes;
        return describeReport;
    }
    QString verifyReport;
    QString describeReport;
    // Asked from the look-up queue; read after it has finished.
    QStringList paths;
    int describes = 0;
};

QImage shownPicture(QLabel* label)
{
    // A label with no pixmap gives a null image, which the tests take to mean no picture is shown.
    return label->pixmap().toImage();
}

// Two pictures that differ at most by the rounding of their drawing.
bool looksAlike(const QImage& a, const QImage& b)
{
    // Sums the absolute difference of all four channels over every pixel. The pictures count as
    // alike below an average of 4 per pixel, so for 64×64 the sum must stay under 16384. Pictures
    // of different sizes, or null ones, never match.
    if (a.size() != b.size() || a.isNull())
        return false;
    const QImage x = a.convertToFormat(QImage::Format_ARGB32);
    const QImage y = b.convertToFormat(QImage::Format_ARGB32);
    qint64 difference = 0;
    for (int row = 0; row < x.height(); ++row)
        for (int column = 0; column < x.width(); ++column) {
            const QRgb p = x.pixel(column, row), q = y.pixel(column, row);
            difference += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) +
                          std::abs(qBlue(p) - qBlue(q)) + std::abs(qAlpha(p) - qAlpha(q));
        }
    return difference < 4LL * x.width() * x.height();
}

// A picture of three upright bands, saved as a PNG.
QString writeBands(const QString& path, QColor left, QColor middle, QColor right, QSize size = {30, 20})
{
    // Each band is a third of the width, so at width 30 columns 0–9 take the left colour, 10–19
    // the middle one, and 20–29 the right.
    QImage image(size, QImage::Format_ARGB32);
    for (int x = 0; x < size.width(); ++x)
        for (int y = 0; y < size.height(); ++y)
            image.setPixelColor(x, y,
                                x < size.width() / 3       ? left
                                : x < 2 * size.width() / 3 ? middle
                                                           : right);
    EXPECT_TRUE(image.save(path, "PNG"));
    return path;
}

TEST_F(PANotifyWindowTest, TheHostNameAndTheServiceNameFillTheSentence)
{
    // The services file is written under the test's root with a comment after one entry. The
    // host-name fake answers two names, and only the first is used.
    writeText(rootPath("/etc/services"), "ssh\t\t22/tcp\nhttps\t\t443/tcp\t\t# http over TLS\n");
    m_hostNames.answer("93.184.216.34", {"edge.example.net", "alias.example.net"});

    auto named = open(homePath("bin/curl"), "93.184.216.34", "443");
    EXPECT_FALSE(named->copyHostnameToClipboardItem->isVisible()) << "hidden until a name is found";
    finishLookUps();
    EXPECT_EQ(named->currentHostName, "edge.example.net");
    EXPECT_TRUE(named->copyHostnameToClipboardItem->isVisible());
    EXPECT_EQ(named->attributedAddress, "edge.example.net");
    // A named port shows its service in brackets. A port no line names keeps a trailing blank,
    // "8080 ", as the second alert shows.
    EXPECT_EQ(named->attributedPort, "443 (https)");
    const QString sentence = child<QLabel>(named, "descriptionString")->text();
    EXPECT_TRUE(sentence.contains(">edge.example.net</span> on port <span")) << sentence.toStdString();
    EXPECT_TRUE(sentence.contains(">443 (https)</span>.")) << sentence.toStdString();
    // The copy item appears only once a host name is found, and it copies that name.
    named->copyHostnameToClipboardItem->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "edge.example.net");
    click(named, "advancedPass");
    m_peer->answers(1);

    // No name: the address as sent; a port no line names keeps a blank.
    auto unnamed = open(homePath("bin/curl"), "::ffff:10.9.8.7", "8080");
    finishLookUps();
    EXPECT_EQ(unnamed->currentHostName, QString());
    EXPECT_FALSE(unnamed->copyHostnameToClipboardItem->isVisible());
    // With no name, the address is shown exactly as sent, mapped prefix included.
    EXPECT_EQ(unnamed->attributedAddress, "::ffff:10.9.8.7");
    EXPECT_EQ(unnamed->attributedPort, "8080 ");
    EXPECT_EQ(m_hostNames.asked(), (QStringList{"93.184.216.34", "::ffff:10.9.8.7"}));
    // The services were read without running any script.
    EXPECT_TRUE(m_runner.scriptCalls().isEmpty()) << "no shell reads the services";
}

TEST_F(PANotifyWindowTest, TheAddressClassOrTheCountryShowsWithItsFlag)
{
    // There are three zones. One has a name and a flag, one has a name but no flag, and one has
    // neither. Addresses outside every zone fall back to "Unknown location".
    FakeCountrySource countries;
    countries.addZone("it", {"93.184.216.0/24"});
    countries.addZone("zz", {"198.51.100.0/24"});
    countries.addZone("xx", {"203.0.113.0/24"});
    countries.setName("IT", "Italy");
    countries.setName("ZZ", "Nowhere Land");
    countries.setFlag("it", writeBands(homePath("it.png"), Qt::green, Qt::white, Qt::red));
    ScopedCountrySource scope(countries);
    // The fallback globe, clipped to its oval the same way the alert clips it, is the picture the
    // flagless cases must match.
    const QImage terra =
        PANotifyWindowController::arrotonda(Resources::image("terra").pixmap(64, 64).toImage(), 64, 64);

    const struct
    {
        const char* address;
        const char* nation;
        const char* flag; // "bands", "terra", or an image's name
    } cases[] = {
        {"93.184.216.34", "Italy", "bands"},
        {"::ffff:93.184.216.34", "Italy", "bands"},
        {"198.51.100.7", "Nowhere Land", "terra"},    // no flag of that code
        {"203.0.113.9", "Unknown location", "terra"}, // a code without a name
        {"8.8.8.8", "Unknown location", "terra"},
        {"17.253.1.1", "Apple Corporate Network", "appleicon"},
        {"127.0.0.1", "Loopback Interface", "NSComputer"},
        {"172.31.255.255", "Local Area Network", "homelanicon"},
    };
    for (const auto& c : cases) {
        auto alert = open(homePath("bin/curl"), c.address, "443");
        finishLookUps();
        EXPECT_EQ(alert->attributedNation, c.nation) << c.address;
        const QString sentence = child<QLabel>(alert, "descriptionString")->text();
        EXPECT_TRUE(sentence.contains(QString(">%1</span> at ").arg(c.nation))) << sentence.toStdString();
        const QImage flag = shownPicture(child<QLabel>(alert, "nationFlag"));
        ASSERT_FALSE(flag.isNull()) << c.address;
        // The checks read the flag's middle row, away from the oval's clipped corners.
        const int middle = flag.height() / 2;
        if (QLatin1String(c.flag) == QLatin1String("bands")) {
            // Its own proportions in the flag's place, clipped to the oval.
            EXPECT_EQ(flag.pixelColor(4, middle), QColor(Qt::green)) << c.address;
            EXPECT_EQ(flag.pixelColor(flag.width() / 2, middle), QColor(Qt::white)) << c.address;
            EXPECT_EQ(flag.pixelColor(flag.width() - 5, middle), QColor(Qt::red)) << c.address;
            // The point (1, 2) lies outside the oval, so the clipping makes it fully transparent.
            EXPECT_EQ(qAlpha(flag.pixel(1, 2)), 0) << c.address;
        } else {
            const QImage expected =
                QLatin1String(c.flag) == QLatin1String("terra")
                    ? terra
                    : Resources::systemImage(QLatin1String(c.flag)).pixmap(64, 64).toImage();
            // Square pictures sit in the middle of the wider place.
            const QImage inMiddle =
                flag.copy((flag.width() - flag.height()) / 2, 0, flag.height(), flag.height());
            EXPECT_TRUE(looksAlike(
                inMiddle, expected.scaled(inMiddle.size(), Qt::KeepAspectRatio, Qt::SmoothTransformation)))
                << c.address << " " << c.flag;
        }
        click(alert, "advancedPass");
        m_peer->answers(1);
    }

    // IPv6: no look-up, the frame behind the flag hidden.
    auto v6 = open(homePath("bin/curl"), "2001:db8::1", "443");
    finishLookUps();
    EXPECT_FALSE(child<QWidget>(v6, "flagBackground")->isVisible());
    EXPECT_EQ(v6->attributedNation, QString());
    EXPECT_FALSE(countries.searchedAddresses().contains("2001:db8::1"));
    // A mapped IPv6 address is searched in its bare IPv4 form. A native IPv6 address is not
    // searched at all.
    EXPECT_TRUE(countries.searchedAddresses().contains("93.184.216.34")) << "mapped forms are searched bare";
    EXPECT_FALSE(countries.searchedAddresses().contains("::ffff:93.184.216.34"));
}

// The zones load off the main thread: an alert that opens before they are in
// is shown at once, and its country comes once they are, never "Unknown
// location" for want of them.
TEST_F(PANotifyWindowTest, AnAlertOpenedWhileTheZonesLoadGetsItsCountryOnceTheyAreIn)
{
    ThreadGate gate;
    // The loader blocks on the gate, so the zones are still loading when the alert opens.
    PACountryTable::setZoneLoader([&] {
        gate.pass();
        return QList<PACountryTable::ZoneRanges>{{QStringLiteral("it"), {{0x5db8d800, 0x5db8d8ff}}}};
    });
    // On any exit, including an ASSERT failure, the gate is opened and the queues waited on, so
    // the loader thread is never left blocked after the test.
    const auto letThrough = qScopeGuard([&] {
        gate.open();
        workQueues().waitForDone();
    });
    auto alert = open(homePath("bin/curl"), "93.184.216.34", "443");
    // The loader must be waiting at the gate before the checks. This shows the alert came up
    // without its country, not just before the look-up started.
    ASSERT_TRUE(gate.waitForWaiting(1));
    drainEvents();
    EXPECT_TRUE(alert->myNotifyWindow()->isVisible());
    EXPECT_EQ(alert->attributedNation, QString());
    // Once the zones are in, the pending look-up finishes with the country instead of "Unknown
    // location".
    gate.open();
    finishLookUps();
    EXPECT_EQ(alert->attributedNation, "Italy");
    click(alert, "advancedPass");
    m_peer->answers(1);
}

TEST_F(PANotifyWindowTest, WithoutZonesNoAddressIsClassified)
{
    // The country table of a machine without zone files.
    FakeCountrySource countries;
    ScopedCountrySource scope(countries);
    for (const char* address : {"127.0.0.1", "10.1.2.3", "93.184.216.34"}) {
        auto alert = open(homePath("bin/curl"), address, "443");
        finishLookUps();
        EXPECT_EQ(alert->attributedNation, QString()) << address;
        EXPECT_TRUE(shownPicture(child<QLabel>(alert, "nationFlag")).isNull()) << address;
        EXPECT_TRUE(child<QWidget>(alert, "flagBackground")->isVisible()) << address;
        click(alert, "advancedPass");
        m_peer->answers(1);
    }
}

TEST_F(PANotifyWindowTest, ALookUpThatEndsAfterTheAnswerTouchesNothing)
{
    FakeCountrySource countries;
    countries.addZone("it", {"93.184.216.0/24"});
    ScopedCountrySource scope(countries);
    RecordedCodeSigning signing;
    signing.verifyReport = "/x: a sealed resource is missing or invalid\n";
    signing.describeReport = "Authority=Developer ID Application: Jane Roe\n";
    // The host-name fake is closed, so its answer waits until open(). waitForAsked shows the
    // request was made before the user answers.
    m_hostNames.answer("93.184.216.34", {"late.example.net"});
    m_hostNames.close();

    auto alert = open(homePath("bin/curl"), "93.184.216.34", "443");
    ASSERT_TRUE(m_hostNames.waitForAsked(1));
    // The look-ups' results are on their way while the user answers.
    alert->clickGetSignatureInfo();
    // The flag and look-up queues have finished, so their results now wait as events for the main
    // thread.
    workQueues().findFlagQueue().waitForDone();
    workQueues().lookUps().waitForDone();
    // A click that turns no event loop, so the results still wait in it.
    child<QPushButton>(alert, "advancedBlock")->click();
    EXPECT_EQ(m_peer->answers(1), QStringList{alert->parameterOriginalRequestString + " 1 # #"});
    m_hostNames.open();
    finishLookUps();
    EXPECT_EQ(alert->currentHostName, QString());
    EXPECT_EQ(alert->attributedAddress, "93.184.216.34");
    EXPECT_EQ(alert->attributedNation, QString());
    EXPECT_FALSE(alert->copyHostnameToClipboardItem->isVisible());
    EXPECT_TRUE(shownPicture(child<QLabel>(alert, "nationFlag")).isNull());
    EXPECT_EQ(child<QLabel>(alert, "processSignatureValidity")->text(), QString());
    EXPECT_FALSE(child<QLabel>(alert, "ledInvalidSignature")->isVisibleTo(alert->myNotifyWindow()));

    // A controller that is gone by the time its results come.
    m_hostNames.close();
    alert = open(homePath("bin/curl"), "93.184.216.34", "443");
    ASSERT_TRUE(m_hostNames.waitForAsked(2));
    click(alert, "advancedPass");
    m_peer->answers(1);
    // The QPointer becomes null only once the last shared reference is gone. The road gives its
    // reference up on a later turn of the loop, hence the drain. A null pointer here shows the
    // stalled look-up keeps no strong reference to the controller.
    QPointer<PANotifyWindowController> gone(alert.get());
    alert.reset();
    drainEvents(); // the road lets its last reference go on a later turn
    EXPECT_FALSE(gone) << "the look-up holds no strong reference";
    m_hostNames.open();
    finishLookUps();
}

TEST_F(PANotifyWindowTest, TheSignatureCheckShowsItsTextsAndSwitchesLightsOnOnly)
{
    RecordedCodeSigning signing;
    // The path carries quotes, a semicolon and a command, so the checks can see that it reaches
    // the signer as a single argument.
    auto alert = open(homePath("bin/My \"App\"; rm -rf x"), "10.1.2.3", "443");
    alert->resizeNotification();
    QWidget* window = alert->myNotifyWindow();
    const auto lit = [&](const char* light) { return child<QLabel>(alert, light)->isVisibleTo(window); };
    // Before any check, all three lights are off and the invitation text is shown.
    EXPECT_FALSE(lit("ledInvalidSignature") || lit("ledNoSignature") || lit("ledAppleSignature"));
    EXPECT_TRUE(child<QLabel>(alert, "signatureinfoString")->isVisibleTo(window));

    const struct
    {
        const char* verify;
        const char* describe;
        const char* validity;
        const char* author;
        int describes;
        // The three lights only ever switch on. A light lit by an earlier step stays lit even when
        // a later report gives no cause for it.
        std::array<bool, 3> lights; // invalid, none, Apple
    } steps[] = {
        {"",
         "Authority=Apple Mac OS Application Signing\nAuthority=Apple Root CA\n",
         "valid signature",
         "signed by Apple",
         1,
         {false, false, true}},
        {"/x: invalid signature (code or signature have been modified)\n",
         "Identifier=x\nAuthority=Developer ID Application: Jane Roe (AB12)\nAuthority=Software Signing\n",
         "invalid signature",
         "signed by Jane Roe (AB12)",
         2,
         {true, false, true}},
        // Not signed: no second report, the author as it was.
        {"/x: code object is not signed at all\n",
         "Authority=Software Signing\n",
         "missing signature",
         "signed by Jane Roe (AB12)",
         2,
         {true, true, true}},
    };
    QPushButton* button = child<QPushButton>(alert, "getSignatureButton");
    for (const auto& step : steps) {
        // Set before the check starts: the check reads them on its worker.
        signing.verifyReport = QLatin1String(step.verify);
        signing.describeReport = QLatin1String(step.describe);
        // Only the first check goes through the button. After it the button and the invitation are
        // hidden, so later checks call the slot directly.
        if (&step == &steps[0])
            button->click();
        else
            alert->clickGetSignatureInfo();
        finishLookUps();
        EXPECT_EQ(child<QLabel>(alert, "processSignatureValidity")->text(), step.validity);
        EXPECT_EQ(child<QLabel>(alert, "processSignatureAuthor")->text(), step.author);
        EXPECT_EQ(signing.describes, step.describes);
        const std::array<bool, 3> lights{lit("ledInvalidSignature"), lit("ledNoSignature"),
                                         lit("ledAppleSignature")};
        EXPECT_EQ(lights, step.lights) << step.validity;
    }
    EXPECT_FALSE(button->isVisibleTo(window));
    EXPECT_FALSE(child<QLabel>(alert, "signatureinfoString")->isVisibleTo(window));
    // Three checks, each with the whole path as one argument. No script or shell command was run
    // for them.
    EXPECT_EQ(signing.paths, QStringList(3, alert->parameterProcessName)) << "the path is one argument";
    EXPECT_TRUE(m_runner.scriptCalls().isEmpty());
    EXPECT_TRUE(m_runner.runCalls().isEmpty());
}

TEST_F(PANotifyWindowTest, TheOwnersPictureFollowsTheAccountRules)
{
    // The uid 1 account gives a name the identity list can hold. The test stops if the system has
    // no such account.
    const std::optional<QString> daemonName = Identities::userName(1);
    ASSERT_TRUE(daemonName) << "uid 1 has an account on every Debian system";
    Identity withPicture;
    withPicture.posixName = *daemonName;
    withPicture.imagePath = writeBands(homePath("face.png"), Qt::red, Qt::red, Qt::red, {40, 40});
    Identity rootsOwn;
    rootsOwn.posixName = QStringLiteral("root");
    rootsOwn.imagePath = withPicture.imagePath;
    // Root has an entry with a picture, but the cases expect the computer image for uid 0 and −1
    // regardless. Only the uid 1 account shows its own picture. uid 201 shows the guest picture,
    // and a uid with no account shows the computer image.
    systemUsersList = {rootsOwn, withPicture};

    const QImage computer = Resources::systemImage("NSComputer").pixmap(96, 96).toImage();
    const QImage guest = Resources::image("guestusericon").pixmap(96, 96).toImage();
    ASSERT_FALSE(guest.isNull());
    const struct
    {
        QString uid;
        QImage expected; // null: the account's own picture
    } cases[] = {
        {"-1", computer}, {"0", computer},                           // root, even with a picture of its own
        {"201", guest},   {"1", QImage()}, {"4000000000", computer}, // no account: nothing matched
    };
    for (const auto& c : cases) {
        auto alert = open(homePath("bin/curl"), "10.1.2.3", "443", "4242", c.uid);
        finishLookUps();
        const QImage shown = shownPicture(child<QLabel>(alert, "userPicture"));
        if (c.expected.isNull()) {
            // The account's own 40×40 picture keeps its size and is clipped to its oval, so the
            // corner is transparent and the centre red.
            EXPECT_EQ(shown.size(), QSize(40, 40));
            EXPECT_EQ(shown.pixelColor(20, 20), QColor(Qt::red));
            EXPECT_EQ(qAlpha(shown.pixel(0, 0)), 0) << "clipped to its oval";
        } else {
            EXPECT_EQ(shown, c.expected.convertToFormat(shown.format())) << c.uid.toStdString();
        }
        click(alert, "advancedPass");
        m_peer->answers(1);
    }
}

TEST_F(PANotifyWindowTest, WhoisWritesTheCleanedRecordAndRunsNoShell)
{
    // The tool's output has lines that begin with "#" or "%", and a "#" inside a value. The
    // cleaned record drops those marks and ends with a newline.
    m_runner.answerCheckedRun("/usr/bin/whois", {"93.184.216.34"},
                              "# ARIN WHOIS data\n% Note: x\nNetName: EDGE\nOrgName: Example #1");
    const struct
    {
        const char* address;
        const char* written;
    } cases[] = {
        {"93.184.216.34", "ARIN WHOIS data\nNote: x\nNetName: EDGE\nOrgName: Example 1\n"},
        {"2001:db8::1", "ERROR\n"},             // the tool failed
        {"-h evil.example 1.2.3.4", "ERROR\n"}, // no address: never run
        {"1.2.3.4; touch /tmp/x", "ERROR\n"},
    };
    for (const auto& c : cases) {
        auto alert = open(homePath("bin/curl"), c.address, "443");
        finishLookUps();
        // The record is written to standard output, which gtest captures around the whois click
        // and its look-ups.
        testing::internal::CaptureStdout();
        alert->clickWhois();
        finishLookUps();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.written) << c.address;
        click(alert, "advancedPass");
        m_peer->answers(1);
    }
    const QList<ScriptedCommandRunner::RunCall> expected{{"/usr/bin/whois", {"93.184.216.34"}},
                                                         {"/usr/bin/whois", {"2001:db8::1"}}};
    EXPECT_EQ(m_runner.checkedRunCalls(), expected);
    EXPECT_TRUE(m_runner.scriptCalls().isEmpty());
}

TEST_F(PANotifyWindowTest, ScreenshotsWithTheLookUpsFilledIn)
{
    const QString folder = QStringLiteral(PALISOR_TEST_BINARY_DIR "/screenshots");
    QDir().mkpath(folder);
    // Fills every look-up: services, a country with its flag, a host name, an unsigned report, and
    // an account picture when uid 1 exists. The pictures then show the alert as a user would see
    // it.
    writeText(rootPath("/etc/services"), "https\t\t443/tcp\nmicrosoft-ds\t445/tcp\nssh\t\t22/tcp\n");
    FakeCountrySource countries;
    countries.addZone("it", {"93.184.216.0/24"});
    countries.setName("IT", "Italy");
    countries.setFlag(
        "it", writeBands(homePath("it.png"), QColor(0, 146, 70), Qt::white, QColor(206, 43, 55), {60, 40}));
    ScopedCountrySource scope(countries);
    m_hostNames.answer("93.184.216.34", {"edge.example.net"});
    RecordedCodeSigning signing;
    signing.verifyReport = "/usr/bin/curl: code object is not signed at all\n";
    // The owner of the first two has a picture of their own.
    if (const std::optional<QString> owner = Identities::userName(1)) {
        Identity account;
        account.posixName = *owner;
        account.imagePath = writeBands(homePath("face.png"), QColor(70, 110, 200), QColor(240, 200, 150),
                                       QColor(70, 110, 200), {64, 64});
        systemUsersList = {account};
    }

    const struct
    {
        const char* file;
        const char* address;
        const char* port;
        QString uid;
    } shots[] = {
        {"alert-public-country.png", "93.184.216.34", "443", "1"},
        {"alert-lan.png", "192.168.1.20", "445", "1"},
        {"alert-root-process.png", "8.8.8.8", "22", "0"},
    };
    for (const auto& shot : shots) {
        auto alert = open(QStringLiteral("/usr/bin/curl"), shot.address, shot.port, "4242", shot.uid);
        alert->resizeNotification();
        alert->clickGetSignatureInfo();
        finishLookUps();
        EXPECT_TRUE(
            alert->myNotifyWindow()->grab().save(folder + QLatin1Char('/') + QLatin1String(shot.file)));
        click(alert, "advancedPass");
        m_peer->answers(1);
    }
}

} // namespace

namespace {

// The alert, and the status menu beside it, with the pointer driven as the
// display drives it: every position is a point on the screen, turned into the
// window's own only as each event goes out, since the window moves under it.
// Suites named "...OnDisplay" also run on a real X server.
class PANotifyWindowOnDisplay : public PANotifyWindowTest
{
protected:
    // Positions are kept on the screen and mapped into the window only as each event is sent. A
    // drag moves the window, so a position mapped earlier would point somewhere else.
    void press(QWindow* window, QPoint global)
    {
        QTest::mousePress(window, Qt::LeftButton, {}, window->mapFromGlobal(global));
    }
    void moveTo(QWindow* window, QPoint global) { QTest::mouseMove(window, window->mapFromGlobal(global)); }
    void release(QWindow* window, QPoint global)
    {
        QTest::mouseRelease(window, Qt::LeftButton, {}, window->mapFromGlobal(global));
    }

    // A point of `area` that no control covers.
    static QPoint background(QWidget* window, QWidget* area)
    {
        // Scans a 3-pixel grid from (2, 2) and returns the first point where the window's top
        // child is the area itself, meaning no control covers it. If there is none, it records a
        // non-fatal failure and returns (0, 0).
        for (int y = 2; y < area->height(); y += 3)
            for (int x = 2; x < area->width(); x += 3) {
                const QPoint point = area->mapTo(window, QPoint(x, y));
                if (window->childAt(point) == area)
                    return point;
            }
        ADD_FAILURE() << "no bare background in " << area->objectName().toStdString();
        return QPoint();
    }

    static bool exposed(QWidget* window) { return QTest::qWaitForWindowExposed(window); }

    // A click on `widget` as the display delivers it: to its window, where
    // whatever holds the pointer sees it first.
    void clickOnScreen(QWidget* widget)
    {
        // The click goes to the window handle at the widget's centre, not to the widget. Whatever
        // holds the pointer, such as an open pop-up, sees it first, as it would on a display.
        const QPoint at = widget->mapToGlobal(widget->rect().center());
        press(widget->window()->windowHandle(), at);
        release(widget->window()->windowHandle(), at);
        drainEvents();
    }

    // A click on the status item, as the tray reports it, or a right click on
    // which the tray brings up the menu itself; no tray host need be there.
    void clickStatusItem(bool byTheTray)
    {
        // The menulet is drawn only the first time this fixture needs it.
        if (!m_menuletDrawn)
            controller().drawMenulet();
        m_menuletDrawn = true;
        QSystemTrayIcon* item = controller().statusBarItem();
        // The right-click path shows the context menu itself at a fixed point, as some trays do.
        // The plain path emits the Trigger activation and leaves it to the agent to show the menu.
        if (byTheTray)
            item->contextMenu()->popup(QPoint(100, 100));
        else
            emit item->activated(QSystemTrayIcon::Trigger);
        drainEvents();
    }

    // The status menu is on the display with its first item; closed again.
    ::testing::AssertionResult statusMenuComesUpWhole()
    {
        QMenu* menu = controller().statusBarMenu;
        // The menu must be visible and its window exposed, which can take several turns of the
        // loop on a real display.
        const bool onScreen = processEventsUntil([menu] {
            return menu->isVisible() && menu->windowHandle() && menu->windowHandle()->isExposed();
        });
        const bool whole = !menu->isEmpty() && menu->actions().first()->isVisible();
        // The menu is closed before the result is reported, so a failure does not leave a pop-up
        // holding the pointer for the next step.
        menu->hide();
        drainEvents();
        if (!onScreen)
            return ::testing::AssertionFailure() << "the menu is not on the display";
        if (!whole)
            return ::testing::AssertionFailure() << "the menu has lost its items";
        return ::testing::AssertionSuccess();
    }

    bool m_menuletDrawn = false;
};

} // namespace

TEST_F(PANotifyWindowOnDisplay, DraggingByTheBackgroundEndsOnEveryReleaseHoweverQuick)
{
    // Steps: P press, M moves the pointer with the button down, R release,
    // m moves it with the button up, D the window loses the focus. Each move
    // goes 40 right and 30 down of the last.
    const struct
    {
        const char* name;
        const char* steps;
        QPoint moved;
    } cases[] = {
        {"a tap", "PRmm", {0, 0}},
        {"a release before any move", "PRmMm", {0, 0}},
        {"a drag", "PMMRmm", {80, 60}},
        {"a drag dropped with the focus", "PMDMRm", {40, 30}},
        {"a second drag", "PMRmPMRm", {80, 60}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto alert = open(homePath("bin/dragged"));
        QWidget* window = alert->myNotifyWindow();
        ASSERT_TRUE(exposed(window));
        QWindow* handle = window->windowHandle();
        QPoint pointer = window->mapToGlobal(background(window, child<QWidget>(alert, "compactArea")));
        const QPoint start = window->pos();
        // Each step is delivered and the events drained before the next, so every press, move or
        // release is handled in order. The moved distance is compared with how many M moves
        // happened while a drag was live. After D, a drag stops, so only the move before D counts:
        // 40, 30.
        for (const char step : std::string_view(c.steps)) {
            switch (step) {
            case 'P':
                press(handle, pointer);
                break;
            case 'R':
                release(handle, pointer);
                break;
            case 'M':
            case 'm':
                pointer += QPoint(40, 30);
                moveTo(handle, pointer);
                break;
            case 'D': {
                QEvent deactivate(QEvent::WindowDeactivate);
                QCoreApplication::sendEvent(window, &deactivate);
                break;
            }
            }
            drainEvents();
        }
        EXPECT_EQ(window->pos() - start, c.moved) << c.steps;
        click(alert, "advancedPass");
        m_peer->answers(1);
    }
}

// "more options..." takes its own release to switch the options; the press
// on it began a drag all the same, which must end there.
TEST_F(PANotifyWindowOnDisplay, AQuickClickOnMoreOptionsLeavesTheAlertWhereItIs)
{
    auto alert = open(homePath("bin/dragged"));
    QWidget* window = alert->myNotifyWindow();
    ASSERT_TRUE(exposed(window));
    QWindow* handle = window->windowHandle();
    auto* more = child<QLabel>(alert, "moreOptionsString");
    QPoint pointer = more->mapToGlobal(more->rect().center());
    // The press on the label begins a drag while its release switches the options. The later moves
    // with the button up must not move the window, which shows the release also ended the drag.
    const bool shown = showMoreOptions;
    press(handle, pointer);
    release(handle, pointer);
    drainEvents();
    EXPECT_NE(showMoreOptions, shown) << "the click still switches the options";

    const QPoint settled = window->pos();
    for (int step = 0; step < 2; ++step) {
        pointer += QPoint(25, -20);
        moveTo(handle, pointer);
        drainEvents();
    }
    EXPECT_EQ(window->pos(), settled) << "the alert does not follow the pointer";
}

// A click on the status item during an alert opens the menu empty. Nothing
// invisible may come up then to hold the pointer: the next click still answers
// the alert, and once it is answered the menu comes up whole again. A plain
// click asks us for the menu; on a right click some trays bring it up
// themselves.
TEST_F(PANotifyWindowOnDisplay, TheStatusMenuClickedDuringAnAlertTakesNoClickAndComesBackAfterIt)
{
    for (const bool byTheTray : {false, true}) {
        SCOPED_TRACE(byTheTray ? "right click" : "plain click");
        auto alert = open(homePath(byTheTray ? "bin/asked-again" : "bin/asked"));
        ASSERT_TRUE(exposed(alert->myNotifyWindow()));
        clickStatusItem(byTheTray);
        // The menu opened during the alert is empty and must not become the active pop-up, which
        // would take the next click. The click then answers, and afterwards a plain click brings
        // the menu up with its items.
        EXPECT_EQ(QApplication::activePopupWidget(), nullptr) << "an empty menu holds no pointer";
        clickOnScreen(child<QPushButton>(alert, "advancedPass"));
        EXPECT_EQ(m_peer->answers(1).size(), 1) << "the click answers the alert";

        clickStatusItem(false);
        EXPECT_TRUE(statusMenuComesUpWhole());
    }
}

namespace {

// Whether a plain push button showing `title` would fit in `button`: the
// style's own measure of the room a title needs.
bool fitsIn(const QPushButton* button, QString title)
{
    // Ampersands are doubled because a QPushButton reads "&" as a mnemonic marker. Without
    // doubling, the measured title would be one character short per ampersand.
    QPushButton plain(title.replace(QLatin1Char('&'), QLatin1String("&&")));
    plain.setFont(button->font());
    plain.setAutoDefault(button->autoDefault());
    // The plain button copies the font and the auto-default setting, since both change the size
    // the style asks for.
    return plain.sizeHint().width() <= button->width();
}

} // namespace

// Every title the answer buttons take reads whole, but for an address too
// long for the alert, which is cut in its middle: the verb, the word before
// the address and both of its ends still show. Also with the sibling's link
// taking its room beside the buttons.
TEST_F(PANotifyWindowOnDisplay, EveryAnswerTitleReadsWholeOrCutOnlyInTheAddress)
{
    const QString longSix = QStringLiteral("2001:db8:85a3:1234:5678:8a2e:370:7334");
    struct Choice
    {
        const char* name;
        std::function<void(PANotifyWindowController&)> choose;
        // The address or network the title may cut; empty: whole only.
        QString shortenable;
    };
    // Selects row 0, sets the minutes, and triggers the duration item, so the buttons take the
    // whole-app title for that duration. minutes only matters for the minutes item.
    const auto duration = [](QAction* PANotifyWindowController::*item, int minutes = 10) {
        return [item, minutes](PANotifyWindowController& alert) {
            alert.actionMatrix->selectCellAtRow(0);
            alert.timeSlider->setValue(minutes);
            alert.rememberPopupMenu->triggered(alert.*item);
        };
    };
    const auto row = [](int chosen) {
        return [chosen](PANotifyWindowController& alert) { alert.actionMatrix->button(chosen)->click(); };
    };
    const auto typed = [](const QString& network) {
        return [network](PANotifyWindowController& alert) {
            alert.addSubnetString->setText(network);
            alert.setSubnetV6();
        };
    };
    const auto ipv4Network = [](QAction* PANotifyWindowController::*item) {
        return [item](PANotifyWindowController& alert) {
            alert.myNotifyWindow()
                ->findChild<PopUpButton*>(QStringLiteral("matrixlabel3"))
                ->menu()
                ->triggered(alert.*item);
        };
    };
    // The whole-app choices are run on every request before its network choices. Their titles
    // never carry an address, so they must always read whole.
    const QList<Choice> wholeApp = {
        {"forever", duration(&PANotifyWindowController::timeForever), {}},
        {"until next logout", duration(&PANotifyWindowController::timeNextLogin), {}},
        {"1 minute", duration(&PANotifyWindowController::timeMenuItem, 1), {}},
        {"120 minutes", duration(&PANotifyWindowController::timeMenuItem, 120), {}},
        {"port", row(1), {}},
    };
    const struct
    {
        const char* address;
        QList<Choice> networks;
    } requests[] = {
        {"10.100.200.250",
         {{"address", row(2), {}},
          {"/8", ipv4Network(&PANotifyWindowController::matrixnetA), {}},
          {"/16", ipv4Network(&PANotifyWindowController::matrixnetB), {}},
          {"/24", ipv4Network(&PANotifyWindowController::matrixnetC), {}}}},
        {"2001:db8::1", {{"address", row(2), {}}, {"/32", typed(QStringLiteral("2001:db8::/32")), {}}}},
        {"2001:db8:85a3:1234:5678:8a2e:370:7334",
         {{"address", row(2), longSix}, {"/128", typed(longSix + "/128"), longSix + "/128"}}},
    };
    showMoreOptions = true;
    for (const bool sibling : {false, true}) {
        enableTolvaneInteraction = sibling;
        for (const auto& request : requests) {
            auto alert =
                open(homePath("bin/titled"), QLatin1String(request.address), QStringLiteral("65535"));
            ASSERT_TRUE(exposed(alert->myNotifyWindow()));
            // Each title must fit its button by the style's measure, and the button must lie
            // wholly in the window. A shortenable title must keep everything before the address,
            // plus the address's first and last four characters. For "Pass network X/128", the
            // head is "Pass network ".
            for (const Choice& choice : wholeApp + request.networks) {
                SCOPED_TRACE(std::string(request.address) + ", " + choice.name +
                             (sibling ? ", with the sibling's link" : ""));
                choice.choose(*alert);
                drainEvents();
                for (const char* name : {"advancedPass", "advancedBlock"}) {
                    auto* button = child<AnswerButton>(alert, name);
                    const QString whole = button->text();
                    const QString shown = button->shownTitle();
                    EXPECT_TRUE(fitsIn(button, shown)) << shown.toStdString() << " in " << button->width();
                    EXPECT_TRUE(alert->myNotifyWindow()->rect().contains(
                        QRect(button->mapTo(alert->myNotifyWindow(), QPoint()), button->size())));
                    if (choice.shortenable.isEmpty()) {
                        EXPECT_EQ(shown, whole);
                        continue;
                    }
                    const QString head = whole.left(whole.size() - choice.shortenable.size());
                    EXPECT_TRUE(shown.startsWith(head + choice.shortenable.left(4))) << shown.toStdString();
                    EXPECT_TRUE(shown.endsWith(choice.shortenable.right(4))) << shown.toStdString();
                }
            }
            click(alert, "advancedPass");
            m_peer->answers(1);
        }
    }
}

// The actions menu opens with the process's path as its first row, and no
// row that shows nothing.
TEST_F(PANotifyWindowOnDisplay, TheActionsMenuShowsThePathAndNoBlankRow)
{
    auto alert = open(homePath("bin/pathed"));
    ASSERT_TRUE(exposed(alert->myNotifyWindow()));
    auto* actions = child<QToolButton>(alert, "processNameMenuButton");
    QMenu* menu = actions->menu();
    // The menu is popped up under the tool button, as a click on it would show it.
    menu->popup(actions->mapToGlobal(QPoint(0, actions->height())));
    ASSERT_TRUE(processEventsUntil([menu] { return menu->isVisible(); }));
    drainEvents();
    auto* path = alert->processNameMenuView->findChild<QLabel*>(QStringLiteral("processNameMenuPath"));
    ASSERT_NE(path, nullptr);
    EXPECT_TRUE(path->isVisible());
    EXPECT_EQ(path->window(), menu);
    EXPECT_EQ(path->text(), homePath("bin/pathed"));
    // Every visible row that is not a separator must show something. A widget row must have a
    // visible widget, and any other row must have text.
    for (QAction* action : menu->actions()) {
        if (!action->isVisible() || action->isSeparator())
            continue;
        auto* view = qobject_cast<QWidgetAction*>(action);
        const bool shows =
            view ? view->defaultWidget() && view->defaultWidget()->isVisible() : !action->text().isEmpty();
        EXPECT_TRUE(shows) << "row " << menu->actions().indexOf(action) << " shows nothing";
    }
    menu->grab().save(QStringLiteral(PALISOR_TEST_BINARY_DIR "/screenshots/alert-actions-menu.png"));
    menu->hide();
    drainEvents();
}

// The alert has no close control: a close from the window manager (Alt+F4,
// a task bar's close) leaves it on screen with its request open; only an
// answer ends it.
TEST_F(PANotifyWindowOnDisplay, AWindowManagersCloseLeavesTheAlertUpAndItsRequestOpen)
{
    auto alert = open(homePath("bin/closed"));
    QWidget* window = alert->myNotifyWindow();
    ASSERT_TRUE(exposed(window));
    // What the display does with the window manager's request to close.
    window->windowHandle()->close();
    drainEvents();
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(isNotifyWindowOpen);
    // The request stays open after the close attempt, and the alert still answers normally
    // afterwards.
    EXPECT_TRUE(m_peer->drain(100).isEmpty()) << "no answer yet";
    click(alert, "advancedBlock");
    EXPECT_EQ(m_peer->answers(1), QStringList{alert->parameterOriginalRequestString + " 1 # #"});
    EXPECT_FALSE(window->isVisible());
}

// The same with a real window manager and the keys a user presses. On a
// display that has a window manager of its own (a developer's desktop) the
// test leaves it alone; on one without (the test run's Xvfb) openbox must
// start and take the display, or the test fails: a skip there would hide
// that the close is never tried.
TEST_F(PANotifyWindowOnDisplay, AltF4UnderAWindowManagerLeavesTheAlertUp)
{
    ScopedWindowManager manager;
    // Skip covers a display that already has its own window manager. Anything short of Ready then
    // means the manager failed to take the display, and the test fails instead of skipping.
    if (manager.outcome == ScopedWindowManager::Outcome::Skip)
        GTEST_SKIP() << qPrintable(manager.said);
    ASSERT_EQ(manager.outcome, ScopedWindowManager::Outcome::Ready)
        << "openbox did not take the display: " << qPrintable(manager.said);
    const QString xdotool = manager.xdotool;

    auto alert = open(homePath("bin/closed-by-keys"));
    QWidget* window = alert->myNotifyWindow();
    ASSERT_TRUE(exposed(window));
    // A click in the window first, so the window manager gives it the focus the key press needs.
    clickOnScreen(child<QLabel>(alert, "descriptionString"));
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    QProcess keys;
    keys.start(xdotool,
               {QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("alt+F4")});
    ASSERT_TRUE(keys.waitForFinished());
    // Waits up to a second for the window to go. It must still be visible afterwards, with no
    // reply sent.
    processEventsUntil([&] { return !window->isVisible(); }, 1000);
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(m_peer->drain(100).isEmpty()) << "no answer yet";
    click(alert, "advancedPass");
    EXPECT_EQ(m_peer->answers(1).size(), 1);
}

// Once the user has clicked into the alert, Return (or Enter) presses the
// button in focus, as Space does.
TEST_F(PANotifyWindowOnDisplay, ReturnPressesTheButtonInFocus)
{
    const struct
    {
        const char* button;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        const char* answer;
    } cases[] = {
        {"advancedPass", Qt::Key_Return, Qt::NoModifier, " 0 # #"},
        {"advancedBlock", Qt::Key_Enter, Qt::KeypadModifier, " 1 # #"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        auto alert = open(homePath("bin/keyed"));
        QWidget* window = alert->myNotifyWindow();
        ASSERT_TRUE(exposed(window));
        clickOnScreen(child<QLabel>(alert, "descriptionString"));
        window->activateWindow();
        auto* button = child<QPushButton>(alert, c.button);
        button->setFocus(Qt::TabFocusReason);
        QTest::keyClick(button, c.key, c.modifiers);
        drainEvents();
        EXPECT_EQ(m_peer->answers(1), QStringList{alert->parameterOriginalRequestString + c.answer});
    }
}

// Each row's text stands by its radio button and a click on it chooses the
// row; the rows stay where they are when the quiet slider comes and goes.
TEST_F(PANotifyWindowOnDisplay, EachRowsTextSitsByItsRadioAndChoosesItsRow)
{
    showMoreOptions = true;
    selectedActionRow = 0;
    auto alert = open(homePath("bin/rows"));
    QWidget* window = alert->myNotifyWindow();
    ASSERT_TRUE(exposed(window));
    const std::array<QLabel*, 3> labels = {child<QLabel>(alert, "matrixlabel0"),
                                           child<QLabel>(alert, "matrixlabel1"),
                                           child<QLabel>(alert, "matrixlabel2")};
    // Collects the four radio buttons and the three row labels in window coordinates. The
    // positions before and after the quiet slider appears are compared from this list.
    const auto positions = [&] {
        QList<QPoint> found;
        for (int row = 0; row < 4; ++row)
            found << alert->actionMatrix->button(row)->mapTo(window, QPoint());
        for (QLabel* label : labels)
            found << label->mapTo(window, QPoint());
        return found;
    };
    for (int row = 0; row < 3; ++row) {
        QAbstractButton* radio = alert->actionMatrix->button(row);
        // Each label starts no further from its radio than the radio's own width plus 8 pixels.
        const int gap = labels[row]->mapTo(window, QPoint()).x() - radio->mapTo(window, QPoint()).x();
        EXPECT_LE(gap, radio->sizeHint().width() + 8) << "row " << row;
    }
    // A click on each row's text chooses that row and stores it. The order 2, 1, 0, 2 means each
    // click changes the selection.
    for (const int row : {2, 1, 0, 2}) {
        clickOnScreen(labels[row]);
        EXPECT_EQ(alert->actionMatrix->selectedRow(), row);
        EXPECT_EQ(selectedActionRow, row);
    }
    auto* quiet = child<QCheckBox>(alert, "quietButton");
    ASSERT_TRUE(quiet->isVisible());
    const QList<QPoint> before = positions();
    quiet->click();
    drainEvents();
    ASSERT_TRUE(child<QSlider>(alert, "quietSlider")->isVisible());
    EXPECT_EQ(positions(), before);
    quiet->click();
    drainEvents();
    EXPECT_EQ(positions(), before);
}

// Pictures of the alert with its longest titles, a long IPv6 network, on a
// background of the user's choosing; PALISOR_APPEARANCE picks the look.
TEST_F(PANotifyWindowOnDisplay, ScreenshotsOfALongAddressOnAPickedColour)
{
    const QString folder = QStringLiteral(PALISOR_TEST_BINARY_DIR "/screenshots");
    QDir().mkpath(folder);
    // The look name only labels the saved pictures. currentTheme 2 makes the background colour
    // chosen below take effect.
    const QString look = qEnvironmentVariable("PALISOR_APPEARANCE", QStringLiteral("system"));
    currentTheme = 2;
    showMoreOptions = true;
    enableTolvaneInteraction = true;
    const QString address = QStringLiteral("2001:db8:85a3:1234:5678:8a2e:370:7334");
    const struct
    {
        const char* name;
        QColor colour;
    } colours[] = {{"navy", QColor(0x10, 0x20, 0x50)}, {"paleyellow", QColor(0xff, 0xf4, 0xb0)}};
    for (const auto& colour : colours) {
        notificationBackgroundColor() = colour.colour;
        auto alert = open(homePath("bin/long-address"), address);
        ASSERT_TRUE(exposed(alert->myNotifyWindow()));
        // The /128 of the long address makes the network title as long as it can get, and the
        // second picture shows the "until next logout" title.
        alert->addSubnetString->setText(address + QStringLiteral("/128"));
        alert->setSubnetV6();
        drainEvents();
        EXPECT_TRUE(alert->myNotifyWindow()->grab().save(
            folder + QStringLiteral("/alert-ipv6-%1-%2.png").arg(QLatin1String(colour.name), look)));
        alert->actionMatrix->button(0)->click();
        alert->rememberPopupMenu->triggered(alert->timeNextLogin);
        drainEvents();
        EXPECT_TRUE(alert->myNotifyWindow()->grab().save(
            folder + QStringLiteral("/alert-logout-%1-%2.png").arg(QLatin1String(colour.name), look)));
        click(alert, "advancedPass");
        m_peer->answers(1);
    }
}

namespace {

// A program name and a host name each long enough to need wrapping or shortening in the alert.
const QString kLongProgram =
    QStringLiteral("org.example.averyveryverylongexecutablename-helper-process-x86_64");
const QString kLongHost = QStringLiteral("build-worker-0042.very-long-department-subdomain.eu-central-1"
                                         ".compute.internal.example-cloud-provider.com");

// Whether `widget`'s whole rectangle lies in `outer`'s.
bool inside(const QWidget* widget, const QWidget* outer)
{
    // True when the widget's rectangle, mapped into outer's coordinates, lies wholly within
    // outer's rectangle.
    return outer->rect().contains(QRect(widget->mapTo(outer, QPoint()), widget->size()));
}

} // namespace

// The sentence is the question itself: it reads whole, address and port
// included, however long the program's name or the host's, in the compact,
// further-choices and enlarged forms alike; the compact area grows with it
// and the window with the area. The header's name is cut with "…" and whole
// in its tool tip; the details' path keeps the feet of its letters.
TEST_F(PANotifyWindowOnDisplay, TheSentenceReadsWholeAndTheWindowGrowsWithIt)
{
    const QString folder = QStringLiteral(PALISOR_TEST_BINARY_DIR "/screenshots");
    QDir().mkpath(folder);
    const QString look = qEnvironmentVariable("PALISOR_APPEARANCE", QStringLiteral("system"));
    const QString path = homePath("opt/helpers/") + kLongProgram;
    m_hostNames.answer("203.0.113.250", {kLongHost});
    const struct
    {
        const char* name;
        const char* address;
        QString path;
        QString sentencePart;
    } requests[] = {
        {"long-name", "198.51.100.7", path, QStringLiteral("198.51.100.7")},
        {"long-host", "203.0.113.250", homePath("bin/curl"), kLongHost},
    };
    for (const auto& request : requests) {
        for (const char* form : {"compact", "choices", "enlarged"}) {
            SCOPED_TRACE(std::string(request.name) + ", " + form);
            // The compact form hides the further choices, and the choices and enlarged forms show
            // them. The enlarged form also resizes once the look-ups are in.
            showMoreOptions = std::string_view(form) != "compact";
            auto alert = open(request.path, QLatin1String(request.address), QStringLiteral("8443"));
            QWidget* window = alert->myNotifyWindow();
            ASSERT_TRUE(exposed(window));
            finishLookUps();
            if (std::string_view(form) == "enlarged")
                alert->resizeNotification();
            drainEvents();

            auto* sentence = child<QLabel>(alert, "descriptionString");
            auto* compact = child<QWidget>(alert, "compactArea");
            EXPECT_TRUE(sentence->text().contains(request.sentencePart)) << sentence->text().toStdString();
            EXPECT_TRUE(sentence->text().contains(QLatin1String("8443")));
            // The sentence label must be at least as tall as its wrapped text needs at its width,
            // or part of the sentence is cut off.
            EXPECT_GE(sentence->height(), sentence->heightForWidth(sentence->width()))
                << "the sentence is cut short";
            EXPECT_TRUE(inside(sentence, compact));
            EXPECT_TRUE(inside(compact, window));
            for (const char* name : {"advancedPass", "advancedBlock", "moreOptionsString"}) {
                QWidget* below = child<QWidget>(alert, name);
                EXPECT_TRUE(inside(below, window)) << name;
                // The answer buttons and the options link must start below the sentence's full
                // wrapped height, so nothing covers it.
                EXPECT_GE(below->mapTo(window, QPoint()).y(),
                          sentence->mapTo(window, QPoint()).y() + sentence->heightForWidth(sentence->width()))
                    << name << " sits on the sentence";
            }
            EXPECT_GE(window->height(), PANotifyWindowController::startSize);

            auto* name = child<QLabel>(alert, "processName");
            // The header's name must fit its label. The long program name does so by being cut
            // with an ellipsis, with the full name in the tool tip.
            EXPECT_LE(name->fontMetrics().horizontalAdvance(name->text()), name->contentsRect().width());
            if (request.path == path) {
                EXPECT_TRUE(name->text().contains(QStringLiteral("…"))) << name->text().toStdString();
                EXPECT_EQ(name->toolTip(), kLongProgram);
            }
            if (std::string_view(form) == "enlarged") {
                auto* details = child<QWidget>(alert, "detailsArea");
                EXPECT_TRUE(details->isVisible());
                // The details area gets at least the enlarged height less a 12-pixel margin. The
                // path label is tall enough for its wrapped text.
                EXPECT_GE(details->height(), PANotifyWindowController::resizeSize - 12);
                EXPECT_TRUE(inside(details, window));
                auto* shownPath = child<QLabel>(alert, "processPath");
                ASSERT_TRUE(shownPath->isVisible());
                EXPECT_GE(shownPath->height(), shownPath->heightForWidth(shownPath->width()))
                    << "the path is clipped";
                EXPECT_TRUE(inside(shownPath, window));
            }
            EXPECT_TRUE(window->grab().save(
                folder + QStringLiteral("/alert-%1-%2-%3.png")
                             .arg(QLatin1String(request.name), QLatin1String(form), look)));
            click(alert, "advancedPass");
            m_peer->answers(1);
            // What a long sentence adds is that alert's own: the next one
            // opens as a short one would.
            if (std::string_view(form) == "enlarged")
                EXPECT_GE(notificationWindowHeight,
                          PANotifyWindowController::startSize + PANotifyWindowController::resizeSize);
            else
                EXPECT_EQ(notificationWindowHeight, PANotifyWindowController::startSize);
        }
    }
}

// Opening "Set network address..." puts the keys in its field: typed text
// lands there, Return takes a network and closes the pop-up, a refused one
// stays to be mended, and Escape closes it.
TEST_F(PANotifyWindowOnDisplay, TheIPv6NetworkFieldTakesTheKeysOfItsPopUp)
{
    showMoreOptions = true;
    auto alert = open(homePath("bin/six"), QStringLiteral("2001:db8::1"));
    QWidget* window = alert->myNotifyWindow();
    ASSERT_TRUE(exposed(window));
    clickOnScreen(child<QLabel>(alert, "descriptionString"));
    window->activateWindow();
    auto* networks = child<PopUpButton>(alert, "matrixlabel3V6");
    QMenu* menu = networks->menu();
    const auto openPopUp = [&] {
        menu->popup(networks->mapToGlobal(QPoint(0, networks->height())));
        // Waits until the pop-up shows and its field has the focus. The keys typed next go to
        // whatever holds the focus.
        processEventsUntil([&] { return menu->isVisible() && alert->addSubnetString->hasFocus(); });
        drainEvents();
    };
    const auto type = [](const QString& text, Qt::Key end) {
        // Where the display sends them: to the pop-up's focus.
        QTest::keyClicks(nullptr, text);
        QTest::keyClick(static_cast<QWidget*>(nullptr), end);
        drainEvents();
    };

    openPopUp();
    ASSERT_TRUE(menu->isVisible());
    // The refused network stays in the field with its reason, and the pop-up stays open for it to
    // be mended. Escape then closes the pop-up and leaves the placeholder title.
    type(QStringLiteral("2001:db9::/32"), Qt::Key_Return);
    EXPECT_EQ(alert->addSubnetString->text(), "2001:db9::/32");
    EXPECT_EQ(alert->addSubnetError->text(), "address outside network range");
    EXPECT_TRUE(menu->isVisible()) << "the reason stays in sight";
    type(QString(), Qt::Key_Escape);
    EXPECT_FALSE(menu->isVisible());
    EXPECT_EQ(alert->matrixlabel3V6Title->text(), "Set network address...");

    openPopUp();
    // An accepted network closes the pop-up, selects row 3, retitles both buttons, and blocks with
    // " 4 0 1".
    type(QStringLiteral("2001:db8::/32"), Qt::Key_Return);
    EXPECT_FALSE(menu->isVisible());
    EXPECT_EQ(alert->matrixlabel3V6Title->text(), "2001:db8::/32");
    EXPECT_EQ(alert->actionMatrix->selectedRow(), 3);
    EXPECT_EQ(child<QPushButton>(alert, "advancedBlock")->text(), "Block network 2001:db8::/32");
    click(alert, "advancedBlock");
    EXPECT_EQ(m_peer->answers(1), QStringList{alert->parameterOriginalRequestString + " 4 0 1"});
}

// A keyboard user reaches the switches of the further choices and of the
// pf options by Tab, and presses them with Space, Return or Enter.
TEST_F(PANotifyWindowOnDisplay, TheSwitchTextsAreReachedByTabAndPressedByKeys)
{
    showMoreOptions = false;
    enableTolvaneInteraction = true;
    auto alert = open(homePath("bin/keyboard"));
    QWidget* window = alert->myNotifyWindow();
    ASSERT_TRUE(exposed(window));
    clickOnScreen(child<QLabel>(alert, "descriptionString"));
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    auto* more = child<QLabel>(alert, "moreOptionsString");
    auto* pf = child<QLabel>(alert, "manageAtNetworkLevelString");
    // Starts from the pass button each time and tabs at most 40 times, so a target the tab chain
    // never reaches fails instead of looping forever.
    const auto tabTo = [&](QWidget* target) {
        child<QPushButton>(alert, "advancedPass")->setFocus(Qt::OtherFocusReason);
        for (int step = 0; step < 40 && window->focusWidget() != target; ++step)
            QTest::keyClick(window->focusWidget(), Qt::Key_Tab);
        return window->focusWidget() == target;
    };

    ASSERT_TRUE(tabTo(more));
    // The link's focus is shown by underlining its font. Space, Return and Enter all press it.
    EXPECT_TRUE(more->font().underline()) << "the focus shows";
    QTest::keyClick(more, Qt::Key_Space);
    EXPECT_TRUE(showMoreOptions);
    EXPECT_EQ(more->text(), "less options...");
    EXPECT_TRUE(child<QWidget>(alert, "matrixBox")->isVisible());
    QTest::keyClick(more, Qt::Key_Return);
    EXPECT_FALSE(showMoreOptions);
    EXPECT_EQ(more->text(), "more options...");

    ASSERT_TRUE(tabTo(pf));
    EXPECT_EQ(pf->text(), "show pf options...");
    const int compact = window->height();
    QTest::keyClick(pf, Qt::Key_Return);
    drainEvents();
    // Pressing the options link grows the window by resizeSize, and pressing it again restores the
    // compact height. No key sends a reply.
    EXPECT_EQ(window->height(), compact + PANotifyWindowController::resizeSize);
    EXPECT_EQ(pf->text(), "hide pf options...");
    QTest::keyClick(pf, Qt::Key_Enter, Qt::KeypadModifier);
    drainEvents();
    EXPECT_EQ(window->height(), compact);
    EXPECT_TRUE(m_peer->drain(50).isEmpty()) << "no key answered the alert";
    click(alert, "advancedPass");
    m_peer->answers(1);
}

// The quiet switch keeps the style's distance from the address beside it.
TEST_F(PANotifyWindowOnDisplay, TheQuietSwitchStandsClearOfTheAddress)
{
    showMoreOptions = true;
    selectedActionRow = 2;
    auto alert = open(homePath("bin/quiet"), QStringLiteral("203.100.200.250"));
    QWidget* window = alert->myNotifyWindow();
    ASSERT_TRUE(exposed(window));
    auto* address = child<QLabel>(alert, "matrixlabel2");
    auto* quiet = child<QCheckBox>(alert, "quietButton");
    ASSERT_TRUE(quiet->isVisible());
    // The address text ends at the label's left edge plus its contents margin plus its drawn
    // width. The quiet switch must start at least 6 pixels after that.
    const int textEnd = address->mapTo(window, QPoint()).x() + address->contentsRect().left() +
                        address->fontMetrics().horizontalAdvance(address->text());
    EXPECT_GE(quiet->mapTo(window, QPoint()).x() - textEnd, 6);
}

// ------------------------------------------------- the sibling firewall's tab

namespace {

QVariantMap siblingService(const QString& name, const QString& ports, const QVariantList& pass = {})
{
    // A service record in the form the sibling's library gives it. pass fills its outbound groups,
    // and a non-empty list makes the service show as managed.
    return {{QStringLiteral("tolvaneClassName"), QStringLiteral("TLService")},
            {QStringLiteral("serviceName"), name},
            {QStringLiteral("servicePorts"), ports},
            {QStringLiteral("serviceDescription"), QStringLiteral("Traffic of ") + name + QLatin1Char('.')},
            {QStringLiteral("serviceImage"), QStringLiteral("genericapp")},
            {QStringLiteral("serviceOutGroups"), pass}};
}

void setSiblingServices(const QVariantList& records)
{
    // The records go through the same conversion the agent uses for the sibling's library, so
    // title-casing and port parsing apply.
    tolvaneServices = PATolvaneController::getServices(records);
}

// The sibling's tab of an alert, reached as the user reaches it.
class PANotifySiblingTest : public PANotifyWindowTest
{
protected:
    void SetUp() override
    {
        PANotifyWindowTest::SetUp();
        // The sibling's tab is switched on for every test of this fixture.
        enableTolvaneInteraction = true;
    }

    // Opens the alert and its sibling's tab with the network-level control.
    std::shared_ptr<PANotifyWindowController> openTab(const QString& port)
    {
        auto alert = open(homePath("bin/app"), QStringLiteral("10.1.2.3"), port);
        // The network-level control enlarges the window onto the sibling's tab, as a user's click
        // would.
        child<QToolButton>(alert, "manageAtNetworkLevelButton")->click();
        drainEvents();
        return alert;
    }

    static QWidget* state(const std::shared_ptr<PANotifyWindowController>& alert)
    {
        return child<QStackedWidget>(alert, "tolvaneTabView")->currentWidget();
    }
    static QString stateName(const std::shared_ptr<PANotifyWindowController>& alert)
    {
        return state(alert)->objectName();
    }
    static QStringList listed(const std::shared_ptr<PANotifyWindowController>& alert)
    {
        QStringList titles;
        auto* list = child<QListWidget>(alert, "colview");
        for (int row = 0; row < list->count(); ++row)
            titles << list->item(row)->text();
        return titles;
    }
    static void chooseService(const std::shared_ptr<PANotifyWindowController>& alert, int row)
    {
        auto* list = child<QListWidget>(alert, "colview");
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualItemRect(list->item(row)).center());
    }
    // A managed service offers its removal; another its pass and block.
    static void expectServiceButtons(const std::shared_ptr<PANotifyWindowController>& alert, bool managed)
    {
        // A managed service shows only its removal button. An unmanaged one shows pass, block and
        // the log switch instead.
        EXPECT_EQ(child<QPushButton>(alert, "removesrv")->isHidden(), !managed);
        for (const char* name : {"passsrv", "blocksrv", "logPF"})
            EXPECT_EQ(child<QWidget>(alert, name)->isHidden(), managed) << name;
    }
    static QString text(const std::shared_ptr<PANotifyWindowController>& alert, const char* label)
    {
        return child<QLabel>(alert, label)->text();
    }

    // Lets the count-down run a little, so a test can see it start again.
    void runDownTheCountDown(const std::shared_ptr<PANotifyWindowController>& alert)
    {
        // Three seconds off the count, so a later check can tell whether an action started it
        // again in full.
        m_clock->advance(3);
        ASSERT_EQ(alert->timeoutIndicatorValue(), notificationsTimeOut - 3);
    }
    static bool countDownRestarted(const std::shared_ptr<PANotifyWindowController>& alert)
    {
        return alert->timeoutIndicatorValue() == notificationsTimeOut;
    }

    QList<RecordingDistributedCenter::Post> siblingPosts()
    {
        QList<RecordingDistributedCenter::Post> posts;
        // Only posts whose names begin with "P" are kept, which are the posts the agent makes to
        // the sibling.
        for (const RecordingDistributedCenter::Post& post : m_center->posts())
            if (post.name.startsWith(QLatin1Char('P')))
                posts << post;
        return posts;
    }

    // An application named exactly "Tolvane" under the test's root.
    void runTolvane()
    {
        // A copy of sleep placed at the sibling's exact path under the test's root, so the agent
        // finds that program running.
        m_tolvane = std::make_unique<SleepingChildren>();
        m_tolvane->run(
            SleepingChildren::copyOfSleep(rootPath("/Applications/Tolvane.app/Contents/MacOS/Tolvane")));
    }

    std::unique_ptr<SleepingChildren> m_tolvane;
};

} // namespace

TEST_F(PANotifySiblingTest, TheTabShowsThePortsServicesOrWhyItCannot)
{
    // The service names are title-cased when listed. Port 1500 matches only the colon range. Port
    // 6010 matches the range with blanks around its dash, and port 22 matches nothing.
    setSiblingServices({siblingService(QStringLiteral("web browsing"), QStringLiteral("80,443")),
                        siblingService(QStringLiteral("x11 FORWARDING"), QStringLiteral("6000 - 6010")),
                        siblingService(QStringLiteral("ranged"), QStringLiteral("1000:2000"))});
    auto alert = open(homePath("bin/app"), QStringLiteral("10.1.2.3"), QStringLiteral("1500"));
    QWidget* window = alert->myNotifyWindow();
    // The tab is prepared while the window is still compact. It opens on the main view, with no
    // service chosen and a title that names the port.
    EXPECT_EQ(window->height(), 175);
    EXPECT_EQ(text(alert, "manageAtNetworkLevelString"), "show pf options...");
    EXPECT_EQ(stateName(alert), "tolvaneMainTabViewItem");
    EXPECT_EQ(listed(alert), QStringList{"Ranged"});
    EXPECT_TRUE(child<QListWidget>(alert, "colview")->selectedItems().isEmpty());
    EXPECT_EQ(text(alert, "servicesTitle"), "Tolvane outbound services using port 1500:");

    // The control grows the window onto the tab and shrinks it back.
    runDownTheCountDown(alert);
    // Opening the tab by its control enlarges the window to 372, shows the sibling's page, renames
    // the control, and restarts the count. Resizing again shrinks the window and renames the
    // control back.
    child<QToolButton>(alert, "manageAtNetworkLevelButton")->click();
    EXPECT_EQ(window->height(), 372);
    EXPECT_EQ(child<QTabWidget>(alert, "detailsTabs")->currentWidget()->objectName(), "tolvanePage");
    EXPECT_EQ(text(alert, "manageAtNetworkLevelString"), "hide pf options...");
    EXPECT_TRUE(countDownRestarted(alert));
    alert->resizeNotification();
    EXPECT_EQ(window->height(), 175);
    EXPECT_EQ(text(alert, "manageAtNetworkLevelString"), "show pf options...");
    alert->gotoCustomRule();
    EXPECT_EQ(stateName(alert), "tolvaneAdvancedTabViewItem");
    alert->gotoServices();
    EXPECT_EQ(stateName(alert), "tolvaneMainTabViewItem");
    click(alert, "advancedPass");
    m_peer->answers(1);

    // Both ends of a range written with blanks around its dash are in it.
    alert = open(homePath("bin/app"), QStringLiteral("10.1.2.3"), QStringLiteral("6010"));
    EXPECT_EQ(listed(alert), QStringList{"X11 Forwarding"});
    click(alert, "advancedPass");
    m_peer->answers(1);
    alert = open(homePath("bin/app"), QStringLiteral("10.1.2.3"), QStringLiteral("22"));
    EXPECT_TRUE(listed(alert).isEmpty());
    EXPECT_EQ(text(alert, "servicesTitle"), "No Tolvane outbound service uses port 22");
    click(alert, "advancedPass");
    m_peer->answers(1);

    // Without a library, whatever the port.
    tolvaneServices.clear();
    for (const char* port : {"443", "1500"}) {
        alert = open(homePath("bin/app"), QStringLiteral("10.1.2.3"), QLatin1String(port));
        EXPECT_EQ(stateName(alert), "tolvaneNotInstalledTabViewItem");
        click(alert, "advancedPass");
        m_peer->answers(1);
    }
}

TEST_F(PANotifySiblingTest, WithTheCooperationOffTheTabIsLeftAsTheFormMadeIt)
{
    enableTolvaneInteraction = false;
    setSiblingServices({siblingService(QStringLiteral("web"), QStringLiteral("443"))});
    auto alert = open(homePath("bin/app"));
    // With cooperation off, the control, the tab and the tab bar are hidden. The stack stays on
    // its first page, and no service list, targets or action titles are filled in.
    EXPECT_TRUE(child<QLabel>(alert, "manageAtNetworkLevelString")->isHidden());
    EXPECT_TRUE(child<QToolButton>(alert, "manageAtNetworkLevelButton")->isHidden());
    auto* tabs = child<QTabWidget>(alert, "detailsTabs");
    EXPECT_FALSE(tabs->isTabVisible(tabs->indexOf(child<QWidget>(alert, "tolvanePage"))));
    EXPECT_TRUE(tabs->tabBar()->isHidden());
    EXPECT_EQ(state(alert), child<QStackedWidget>(alert, "tolvaneTabView")->widget(0));
    EXPECT_TRUE(listed(alert).isEmpty());
    EXPECT_EQ(child<PopUpButton>(alert, "ruleTargetBtn")->numberOfItems(), 0);
    EXPECT_EQ(PopUpButton::itemTitle(alert->actionBlacklistItem), QString());
    EXPECT_EQ(PopUpButton::itemTitle(alert->actionCopytogroupItem), QString());
}

// A service with a long name, many ports and a long description stays
// within the alert: the name and the ports wrap, and the ports and the
// description scroll.
TEST_F(PANotifySiblingTest, ALongServiceWrapsWithinTheAlertAndScrolls)
{
    QStringList ports;
    for (int port = 5000; port <= 5060; ++port)
        ports << QString::number(port);
    // Sixty-one ports and a description repeated twelve times, so both the name and the ports must
    // wrap and the details must scroll.
    QVariantMap service = siblingService(
        QStringLiteral("remote administration and monitoring of distributed workstation clusters"),
        ports.join(QLatin1Char(',')));
    service[QStringLiteral("serviceDescription")] =
        QStringLiteral("Traffic of the agents that report the state of every workstation to the console. ")
            .repeated(12);
    setSiblingServices({service});
    auto alert = openTab(QStringLiteral("5030"));
    QWidget* window = child<QLabel>(alert, "popoverServiceName")->window();
    const int width = window->width();
    chooseService(alert, 0);
    drainEvents();
    // Choosing the service must not widen the window. Each label wraps and ends within the window,
    // and the ports and description are no wider than the scroll area's viewport.
    EXPECT_EQ(window->width(), width) << "the alert keeps its width";
    auto* scroll = child<QScrollArea>(alert, "serviceDetailsScroll");
    ASSERT_NE(scroll, nullptr);
    for (const char* name : {"popoverServiceName", "popoverServicePorts", "popoverServiceDescription"}) {
        const auto* label = child<QLabel>(alert, name);
        EXPECT_TRUE(label->wordWrap()) << name;
        const QRect shown(label->mapTo(window, QPoint(0, 0)), label->size());
        EXPECT_LE(shown.right(), window->rect().right()) << name;
        EXPECT_LE(label->width(),
                  name == std::string("popoverServiceName") ? window->width() : scroll->viewport()->width())
            << name;
    }
    EXPECT_GT(scroll->verticalScrollBar()->maximum(), 0) << "the rest of the description is a scroll away";
    QDir().mkpath(QStringLiteral(PALISOR_TEST_BINARY_DIR "/screenshots"));
    window->grab().save(
        QStringLiteral(PALISOR_TEST_BINARY_DIR "/screenshots/alert-sibling-long-service.png"));
}

TEST_F(PANotifySiblingTest, AServiceIsPassedBlockedOrUnmanagedOnlyWhileTolvaneRuns)
{
    setSiblingServices({siblingService(QStringLiteral("web browsing"), QStringLiteral("80,443")),
                        siblingService(QStringLiteral("secure MAIL"), QStringLiteral("443 993"),
                                       {QStringLiteral("Everyone")})});
    auto alert = openTab(QStringLiteral("443"));
    ASSERT_EQ(listed(alert), (QStringList{"Web Browsing", "Secure Mail"}));

    // Choosing a service restarts the count and opens its details. The ports are listed with a
    // trailing blank, and the text says the service is not managed.
    runDownTheCountDown(alert);
    chooseService(alert, 0);
    EXPECT_TRUE(countDownRestarted(alert));
    EXPECT_EQ(child<QStackedWidget>(alert, "srvTabView")->currentWidget()->objectName(), "srvDetailsItem");
    EXPECT_EQ(text(alert, "popoverServiceName"), "Web Browsing");
    EXPECT_EQ(text(alert, "popoverServicePorts"), "80 443 ");
    EXPECT_EQ(text(alert, "popoverServiceDescription"), "Traffic of web browsing.");
    EXPECT_EQ(text(alert, "isManagedString"),
              "This service is not currently managed. Click 'Pass' or 'Block' to "
              "add it to Tolvane Outbound Services.");
    expectServiceButtons(alert, false);

    // Not running: nothing is sent, the tab says so, the count-down restarts.
    child<QCheckBox>(alert, "logPF")->setChecked(true);
    runDownTheCountDown(alert);
    click(alert, "blocksrv");
    EXPECT_TRUE(siblingPosts().isEmpty());
    EXPECT_EQ(stateName(alert), "tolvaneNotRunningTabViewItem");
    EXPECT_TRUE(countDownRestarted(alert));
    runDownTheCountDown(alert);
    click(alert, "backToMainTabButton");
    EXPECT_EQ(stateName(alert), "tolvaneMainTabViewItem");
    EXPECT_FALSE(countDownRestarted(alert)) << "going back is no work on the decision";

    runTolvane();
    // Once the sibling runs, a block posts one PmanageService to every session with the log switch
    // as "1" and restart as "0". The view returns to the list with no service chosen.
    click(alert, "blocksrv");
    QList<RecordingDistributedCenter::Post> posts = siblingPosts();
    ASSERT_EQ(posts.size(), 1);
    EXPECT_EQ(posts[0].name, "PmanageService");
    EXPECT_EQ(posts[0].object, "zz.tolvane");
    EXPECT_EQ(posts[0].options, DistributedNotificationCenter::DeliverImmediately |
                                    DistributedNotificationCenter::PostToAllSessions);
    EXPECT_EQ(posts[0].userInfo,
              (QVariantMap{
                  {"serviceName", "Web Browsing"}, {"action", "block"}, {"logpf", "1"}, {"restart", "0"}}));
    EXPECT_EQ(child<QStackedWidget>(alert, "srvTabView")->currentWidget()->objectName(), "srvListItem");
    EXPECT_TRUE(child<QListWidget>(alert, "colview")->selectedItems().isEmpty());

    // The sibling's new library shows a second after the send, not before.
    setSiblingServices({siblingService(QStringLiteral("web browsing"), QStringLiteral("80,443"),
                                       {QStringLiteral("Everyone")})});
    // The new library shows only after the list is refilled one second past the send. At 0.9
    // seconds the old two services are still listed.
    m_clock->advance(0.9);
    EXPECT_EQ(listed(alert).size(), 2);
    m_clock->advance(0.1);
    EXPECT_EQ(listed(alert), QStringList{"Web Browsing"});

    // A managed service offers its removal only.
    chooseService(alert, 0);
    EXPECT_EQ(
        text(alert, "isManagedString"),
        "This service is currently managed in Tolvane. Click 'Unmanage Service' to remove it from Tolvane "
        "Outbound Services.");
    expectServiceButtons(alert, true);
    // Removing a managed service sends "remove", with the restart switch as "1".
    child<QCheckBox>(alert, "srvRestartPF")->setChecked(true);
    click(alert, "removesrv");
    posts = siblingPosts();
    ASSERT_EQ(posts.size(), 2);
    EXPECT_EQ(posts[1].userInfo,
              (QVariantMap{
                  {"serviceName", "Web Browsing"}, {"action", "remove"}, {"logpf", "1"}, {"restart", "1"}}));

    // Back from the details refills the list, none chosen.
    chooseService(alert, 0);
    runDownTheCountDown(alert);
    click(alert, "backToServicesButton");
    EXPECT_EQ(child<QStackedWidget>(alert, "srvTabView")->currentWidget()->objectName(), "srvListItem");
    EXPECT_TRUE(child<QListWidget>(alert, "colview")->selectedItems().isEmpty());
    EXPECT_TRUE(countDownRestarted(alert));

    // The refill never outlives the answer.
    chooseService(alert, 0);
    click(alert, "passsrv");
    click(alert, "advancedPass");
    m_peer->answers(1);
    m_clock->advance(1);
}

TEST_F(PANotifySiblingTest, ACustomRuleGoesToTolvaneAsTheFormSays)
{
    setSiblingServices({siblingService(QStringLiteral("web"), QStringLiteral("443"))});
    auto alert = openTab(QStringLiteral("443"));
    auto* targets = child<PopUpButton>(alert, "ruleTargetBtn");
    QStringList titles;
    for (QAction* item : targets->itemArray())
        titles << PopUpButton::itemTitle(item);
    // The three targets are the address, the address with its port, and the port alone. The
    // pop-up's menu is the controller's ruleTargetMenu.
    EXPECT_EQ(titles, (QStringList{"10.1.2.3", "10.1.2.3 port 443", "port 443"}));
    EXPECT_EQ(alert->ruleTargetMenu, targets->menu());

    click(alert, "customRuleButton");
    EXPECT_EQ(stateName(alert), "tolvaneAdvancedTabViewItem");
    auto* actions = child<PopUpButton>(alert, "ruleActionBtn");
    actions->selectItemAtIndex(1);
    child<QCheckBox>(alert, "ruleQuickBtn")->setChecked(true);

    // Adding a rule while the sibling is not running sends nothing, shows the not-running view and
    // restarts the count.
    runDownTheCountDown(alert);
    click(alert, "ruleAddButton");
    EXPECT_TRUE(siblingPosts().isEmpty());
    EXPECT_EQ(stateName(alert), "tolvaneNotRunningTabViewItem");
    EXPECT_TRUE(countDownRestarted(alert));

    runTolvane();
    const struct
    {
        int target;
        int action;
        QVariantMap differs;
    } cases[] = {
        {2, 1, {{"theTarget", ""}, {"theTargetPort", "443"}, {"theAction", "block"}}},
        {0, 0, {{"theTarget", "10.1.2.3"}, {"theTargetPort", ""}, {"theAction", "pass"}}},
        {1, 0, {{"theTarget", "10.1.2.3"}, {"theTargetPort", "443"}, {"theAction", "pass"}}},
        // Nothing chosen: no action at all.
        {1, -1, {{"theTarget", "10.1.2.3"}, {"theTargetPort", "443"}}},
    };
    for (const auto& [target, action, differs] : cases) {
        SCOPED_TRACE(target);
        m_center->clear();
        click(alert, "gotoServicesButton");
        click(alert, "customRuleButton");
        targets->selectItemAtIndex(target);
        actions->selectItemAtIndex(action);
        click(alert, "ruleAddButton");
        const QList<RecordingDistributedCenter::Post> posts = siblingPosts();
        ASSERT_EQ(posts.size(), 1);
        EXPECT_EQ(posts[0].name, "PaddRule");
        EXPECT_EQ(posts[0].object, "zz.tolvane");
        EXPECT_EQ(posts[0].options, DistributedNotificationCenter::DeliverImmediately |
                                        DistributedNotificationCenter::PostToAllSessions);
        // Fields that stay the same in every post. quick is "1" because the quick switch was
        // checked above and stays checked.
        QVariantMap expected{{"theDirection", "out"}, {"theSource", "any"},
                             {"theSourcePort", ""},   {"log", "0"},
                             {"quick", "1"},          {"restartPF", "0"}};
        expected.insert(differs);
        EXPECT_EQ(posts[0].userInfo, expected);
    }
}

TEST_F(PANotifySiblingTest, TheAddressGoesToTheBlackListOrAGroupOnlyWhileTolvaneRuns)
{
    setSiblingServices({siblingService(QStringLiteral("web"), QStringLiteral("443"))});
    auto alert = openTab(QStringLiteral("443"));
    EXPECT_EQ(PopUpButton::itemTitle(alert->actionBlacklistItem), "Put 10.1.2.3 in Tolvane Black List");
    EXPECT_EQ(PopUpButton::itemTitle(alert->actionCopytogroupItem),
              "Copy 10.1.2.3 to a new or existing Tolvane group");

    // The blacklist and group items each send nothing while the sibling is not running; they show
    // the not-running view and restart the count.
    for (QAction* item : {alert->actionBlacklistItem, alert->actionCopytogroupItem}) {
        alert->backToMainTab();
        runDownTheCountDown(alert);
        item->trigger();
        EXPECT_TRUE(siblingPosts().isEmpty());
        EXPECT_EQ(stateName(alert), "tolvaneNotRunningTabViewItem");
        EXPECT_TRUE(countDownRestarted(alert));
    }

    // A program whose name only holds the word is not the sibling.
    SleepingChildren lookalike;
    // A running program whose name only contains the sibling's name is not taken for it, so
    // nothing is posted.
    lookalike.run(
        SleepingChildren::copyOfSleep(rootPath("/Applications/Tolvane 3.app/Contents/MacOS/Tolvane 3")));
    alert->actionBlacklistItem->trigger();
    EXPECT_TRUE(siblingPosts().isEmpty());

    runTolvane();
    alert->backToMainTab();
    runDownTheCountDown(alert);
    // Once the sibling runs, both items post the address in a list. They stay on the main view,
    // restart the count, and post to this session only.
    alert->actionBlacklistItem->trigger();
    alert->actionCopytogroupItem->trigger();
    EXPECT_EQ(stateName(alert), "tolvaneMainTabViewItem");
    EXPECT_TRUE(countDownRestarted(alert));
    const QList<RecordingDistributedCenter::Post> posts = siblingPosts();
    ASSERT_EQ(posts.size(), 2);
    const QVariantMap addresses{{"addresses", QVariantList{"10.1.2.3"}}};
    EXPECT_EQ(posts[0].name, "PblacklistIPs");
    EXPECT_EQ(posts[1].name, "PaddToGroup");
    for (const RecordingDistributedCenter::Post& post : posts) {
        EXPECT_EQ(post.object, "zz.tolvane");
        EXPECT_EQ(post.options, DistributedNotificationCenter::DeliverImmediately) << "to this session only";
        EXPECT_EQ(post.userInfo, addresses);
    }
}

// The sibling, a connection of its own on the bus, hears each of the four
// actions only while "Tolvane" runs. With PALISOR_DBUS_ADDRESS set the
// session and system buses are that one private bus, so whether a post went
// to all sessions cannot be told here: the options are checked on the
// recording centre by the tests above.
TEST_F(PANotifySiblingTest, OnABusTheSiblingHearsEachActionOnlyWhileTolvaneRuns)
{
    PrivateBus bus;
    ASSERT_TRUE(bus.isRunning());
    // Both centres talk over one private bus. The agent's centre is made the default until the
    // guard puts the fixture's recording centre back.
    DBusDistributedNotificationCenter agentCenter;
    DistributedNotificationCenter::setDefaultCenter(&agentCenter);
    const auto restore =
        qScopeGuard([this] { DistributedNotificationCenter::setDefaultCenter(&m_center.center()); });
    DBusDistributedNotificationCenter sibling;
    QList<DistributedNotificationCenter::Notification> heard;
    for (const char* name : {"PaddRule", "PmanageService", "PblacklistIPs", "PaddToGroup"})
        sibling.addObserver(QLatin1String(name), QString(),
                            [&](const DistributedNotificationCenter::Notification& n) { heard << n; });
    // Flushes the sibling's registrations, so its observers are in place before anything is
    // posted.
    sibling.flush();

    setSiblingServices({siblingService(QStringLiteral("web browsing"), QStringLiteral("443"))});
    auto alert = openTab(QStringLiteral("443"));
    const QVariantMap addresses{{"addresses", QVariantList{"10.1.2.3"}}};
    const struct
    {
        const char* name;
        std::function<void()> act;
        QVariantMap userInfo;
    } actions[] = {
        {"PaddRule",
         [&] {
             alert->gotoCustomRule();
             child<PopUpButton>(alert, "ruleTargetBtn")->selectItemAtIndex(1);
             child<PopUpButton>(alert, "ruleActionBtn")->selectItemAtIndex(1);
             click(alert, "ruleAddButton");
         },
         {{"theDirection", "out"},
          {"theSource", "any"},
          {"theSourcePort", ""},
          {"theTarget", "10.1.2.3"},
          {"theTargetPort", "443"},
          {"theAction", "block"},
          {"log", "0"},
          {"quick", "0"},
          {"restartPF", "0"}}},
        {"PmanageService",
         [&] {
             alert->backToTolvaneServices();
             chooseService(alert, 0);
             click(alert, "blocksrv");
         },
         {{"serviceName", "Web Browsing"}, {"action", "block"}, {"logpf", "0"}, {"restart", "0"}}},
        {"PblacklistIPs", [&] { alert->actionBlacklistItem->trigger(); }, addresses},
        {"PaddToGroup", [&] { alert->actionCopytogroupItem->trigger(); }, addresses},
    };

    // All four actions are tried first while the sibling is not running, and each must show the
    // not-running view. The bus keeps one sender's order, so any of those posts would be heard
    // before the four made after the sibling starts.
    for (const auto& action : actions) {
        SCOPED_TRACE(action.name);
        alert->backToMainTab();
        action.act();
        EXPECT_EQ(stateName(alert), "tolvaneNotRunningTabViewItem");
    }
    runTolvane();
    for (const auto& action : actions) {
        alert->backToMainTab();
        action.act();
    }
    agentCenter.flush();
    ASSERT_TRUE(processEventsUntil([&] { return heard.size() >= 4; }));
    drainEvents();
    // The bus keeps one sender's order: a post made while the sibling was not
    // running would be heard first.
    ASSERT_EQ(heard.size(), 4);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(actions[i].name);
        EXPECT_EQ(heard[i].name, actions[i].name);
        EXPECT_EQ(heard[i].object, "zz.tolvane");
        EXPECT_EQ(heard[i].userInfo, actions[i].userInfo);
    }
    click(alert, "advancedPass");
    m_peer->answers(1);
}

TEST_F(PANotifySiblingTest, RunningTolvaneAndItsWebSite)
{
    // The sibling's program is started from its bundle under the root; its
    // start is not waited for.
    const QString bundle = rootPath("/Applications/Tolvane.app");
    // A bundle whose Info.plist names a script as its executable. The script writes a file when it
    // runs, and that file shows the start happened.
    writePlist(bundle + "/Contents/Info.plist", QVariantMap{{"CFBundleExecutable", "Tolvane"}});
    const QString started = rootPath("/tmp/tolvane-started");
    writeText(bundle + "/Contents/MacOS/Tolvane", "#!/bin/sh\necho started > '" + started.toUtf8() + "'\n");
    ASSERT_TRUE(QFile::setPermissions(bundle + "/Contents/MacOS/Tolvane",
                                      QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    QDir().mkpath(rootPath("/tmp"));
    tolvaneServices.clear();
    auto alert = openTab(QStringLiteral("443"));
    ASSERT_EQ(stateName(alert), "tolvaneNotInstalledTabViewItem");

    FakeFileManager desktop;
    // The https handler is the fake file manager, so the web-site button records the URL instead
    // of opening a browser. The guard removes the handler when the test ends.
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &desktop, "openUrl");
    const auto unset = qScopeGuard([] { QDesktopServices::unsetUrlHandler(QStringLiteral("https")); });
    runDownTheCountDown(alert);
    click(alert, "tolvaneWebSiteButton");
    EXPECT_EQ(desktop.openedUrls(), QList<QUrl>{QUrl("https://www.tolvane.zz")});
    // Opening the web site is no work on the decision, so the count is not restarted.
    EXPECT_FALSE(countDownRestarted(alert));

    alert->tolvaneNotRunning();
    // The run button switches to the main view at once, without waiting for the program. The
    // script's file then shows that it did start.
    click(alert, "runTolvaneButton");
    EXPECT_EQ(stateName(alert), "tolvaneMainTabViewItem") << "at once";
    EXPECT_TRUE(processEventsUntil([&] { return QFile::exists(started); }));
}

TEST_F(PANotifySiblingTest, ScreenshotsOfTheSiblingTab)
{
    const QString folder = QStringLiteral(PALISOR_TEST_BINARY_DIR "/screenshots");
    QDir().mkpath(folder);
    showMoreOptions = false;
    setSiblingServices({siblingService(QStringLiteral("web browsing"), QStringLiteral("80,443")),
                        siblingService(QStringLiteral("secure mail"), QStringLiteral("443 993"),
                                       {QStringLiteral("Everyone")}),
                        siblingService(QStringLiteral("alt https"), QStringLiteral("400:500"),
                                       {QStringLiteral("Office"), QStringLiteral("Everyone")})});
    auto alert =
        open(QStringLiteral("/usr/bin/curl"), QStringLiteral("93.184.216.34"), QStringLiteral("443"));
    drainEvents();
    EXPECT_TRUE(alert->myNotifyWindow()->grab().save(folder + QStringLiteral("/alert-sibling-compact.png")));
    child<QToolButton>(alert, "manageAtNetworkLevelButton")->click();
    drainEvents();
    const auto shoot = [&](const char* name) {
        drainEvents();
        EXPECT_TRUE(alert->myNotifyWindow()->grab().save(folder + QLatin1Char('/') + QLatin1String(name)));
    };
    shoot("alert-sibling-services.png");
    chooseService(alert, 0);
    shoot("alert-sibling-service.png");
    // Choosing the second service, going back, and choosing it again shows it in its managed state
    // for the picture.
    chooseService(alert, 1);
    alert->backToTolvaneServices();
    chooseService(alert, 1);
    shoot("alert-sibling-managed-service.png");
    alert->gotoCustomRule();
    shoot("alert-sibling-custom-rule.png");
    alert->tolvaneNotRunning();
    shoot("alert-sibling-not-running.png");
    click(alert, "advancedPass");
    m_peer->answers(1);
    tolvaneServices.clear();
    // The next alert opens as tall as this one was left, on its details.
    alert = open(QStringLiteral("/usr/bin/curl"), QStringLiteral("93.184.216.34"), QStringLiteral("443"));
    EXPECT_EQ(alert->myNotifyWindow()->height(), 372);
    EXPECT_EQ(child<QTabWidget>(alert, "detailsTabs")->currentWidget()->objectName(), "detailsPage");
    shoot("alert-sibling-details.png");
    child<QTabWidget>(alert, "detailsTabs")->setCurrentWidget(child<QWidget>(alert, "tolvanePage"));
    shoot("alert-sibling-not-installed.png");
    // Both links fit beside the answer buttons with the further choices open.
    alert->clickMoreOptions();
    alert->resizeNotification();
    shoot("alert-sibling-more-options.png");
}

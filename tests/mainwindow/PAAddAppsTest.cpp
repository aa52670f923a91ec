#include "core/PAAppPlaceholder.h"
#include "core/PAApplication.h"
#include "core/PARuleLists.h"
#include "core/SharedState.h"
#include "mainwindow/PAAddAppsController.h"
#include "mainwindow/PAController.h"
#include "mainwindow/PAPlaceholderCollectionView.h"
#include "platform/SerialQueue.h"
#include "platform/widgets/DialogAlertPresenter.h"
#include "platform/widgets/ElidedLabel.h"
#include "platform/widgets/PopUpButton.h"
#include "support/EventLoop.h"
#include "support/widgets/AgentFixture.h"
#include "support/widgets/TopLevelWidgets.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMainWindow>
#include <QMenu>
#include <QMessageBox>
#include <QPixmap>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

const QString kPanelTitle = QStringLiteral("Select one or more applications to block");

class PAAddAppsTest : public AgentFixture
{
protected:
    // A folder of the test's own holding what the user chooses or drops.
    QString place(const QString& relative) const { return homePath(QStringLiteral("Apps/") + relative); }

    // An application bundle: the folder, its Contents/MacOS and its
    // Contents/Info.plist.
    QString makeBundle(const QString& name) const
    {
        const QString bundle = place(name);
        writePlist(bundle + QStringLiteral("/Contents/Info.plist"),
                   QVariantMap{{QStringLiteral("CFBundleIdentifier"), QStringLiteral("zz.test.bundle")}});
        QDir().mkpath(bundle + QStringLiteral("/Contents/MacOS"));
        return bundle;
    }
    QString makeFile(const QString& relative, const QByteArray& text = "x") const
    {
        writeText(place(relative), text);
        return place(relative);
    }

    void drop(const QStringList& paths)
    {
        appNotificationCenter().post(QStringLiteral("blockDraggedApp"), {{QStringLiteral("appPath"), paths}});
    }

    // The window's list as "path state", in order.
    QStringList managed()
    {
        QStringList apps;
        for (const auto& app : controller().appsLibrary)
            apps << app->appPath() + QLatin1Char(' ') + QString::number(app->appIsBlockedOrAllowed());
        return apps;
    }

    // Each rule set sent and each probe item, in the order they happen: a
    // rule set as "send" and the number of apps in the shared list then.
    void recordSendsAndProbes()
    {
        m_center->addObserver(QStringLiteral("newAppListReceived"), QString(), [this](const auto&) {
            m_events << QStringLiteral("send %1").arg(sharedAppsLibrary.size());
        });
    }
    void queueProbe()
    {
        synchronizedQueue().asyncBarrier([this] { m_events << QStringLiteral("probe"); });
    }

    PAAddAppsController& addApps() { return controller().addAppsController(); }

    QStringList m_events;
};

// A name for each kind of item a user may choose: a bundle is one binary
// beside its path, anything else is its own binary; names lose ".app".
TEST_F(PAAddAppsTest, RecordsNameBundlesAndSingleExecutables)
{
    const QString bundle = makeBundle(QStringLiteral("Foo Bar.app"));
    const QString plainFolder = place(QStringLiteral("Plain.app"));
    QDir().mkpath(plainFolder);
    const QString fileNamedApp = makeFile(QStringLiteral("run.app"));
    // What makes a bundle is Contents/MacOS, not the name or an Info.plist.
    const QString toolBundle = place(QStringLiteral("Tool.app"));
    QDir().mkpath(toolBundle + QStringLiteral("/Contents/MacOS"));
    const QString thing = place(QStringLiteral("Thing"));
    QDir().mkpath(thing + QStringLiteral("/Contents/MacOS"));
    const QString plistOnly = place(QStringLiteral("Plist.app"));
    writePlist(plistOnly + QStringLiteral("/Contents/Info.plist"),
               QVariantMap{{QStringLiteral("CFBundleIdentifier"), QStringLiteral("zz.test.plist")}});
    const struct
    {
        QString path;
        QString name;
        QStringList binaries;
        bool bundle;
        QString shown;
    } cases[] = {
        {bundle, "Foo Bar.app", {"Foo Bar.app/"}, true, "Foo Bar"},
        {toolBundle, "Tool.app", {"Tool.app/"}, true, "Tool"},
        {thing, "Thing", {"Thing/"}, true, "Thing"},
        {plistOnly, "Plist.app", {plistOnly}, false, "Plist"},
        {plainFolder, "Plain.app", {plainFolder}, false, "Plain"},
        {fileNamedApp, "run.app", {fileNamedApp}, false, "run"},
        {"/usr/bin/curl", "curl", {"/usr/bin/curl"}, false, "curl"},
    };
    for (const auto& c : cases) {
        const auto record = PAAddAppsController::recordForPath(c.path);
        EXPECT_EQ(record->appName(), c.name) << qPrintable(c.path);
        EXPECT_EQ(record->appBinaries(), c.binaries) << qPrintable(c.path);
        EXPECT_EQ(record->appIsBundle(), c.bundle) << qPrintable(c.path);
        EXPECT_EQ(record->appPath(), c.path);
        EXPECT_EQ(record->appLocalizedName(), c.shown) << qPrintable(c.path);
        EXPECT_EQ(record->appLocalizedNameCentered(), c.shown) << qPrintable(c.path);
        // The binary lies where the chosen item is.
        EXPECT_EQ(QDir::cleanPath(record->binaryPath(record->appBinaries().constFirst())), c.path)
            << qPrintable(c.path);
    }

    for (const bool alerts : {false, true}) {
        enableNotifications = alerts;
        const PAAppPlaceholder row(QStringLiteral("app"), QStringLiteral("/Applications/Foo.app/"), QIcon(),
                                   2);
        EXPECT_EQ(row.appName(), QStringLiteral("Foo"));
        EXPECT_EQ(row.appPath(), QStringLiteral("/Applications/Foo.app/"));
        EXPECT_EQ(row.appRule(), 2);
        EXPECT_EQ(row.showAsk(), alerts);
    }
}

// What a chosen URL or a dropped path stands for: the local file, every
// escape undone, and for a desktop entry the program it starts; a link (at
// any level) for the file it leads to.
TEST_F(PAAddAppsTest, ChosenItemsBecomeThePathsToManage)
{
    const QString apps = QDir::cleanPath(place(QString()));
    makeBundle(QStringLiteral("Foo Bar.app"));
    const QString program = rootPath(QStringLiteral("/usr/bin/myprog"));
    writeText(program, "#!/bin/sh\n");
    ScopedEnvironmentVariable path("PATH", "/usr/bin:/bin");
    writeText(apps + QStringLiteral("/full.desktop"),
              "[Desktop Entry]\nType=Application\nName=Full\nExec=\"/opt/my app/bin/run\" %U\n");
    writeText(apps + QStringLiteral("/bare.desktop"),
              "[Desktop Entry]\nType=Application\nName=Bare\nExec=env LANG=C myprog --new-window %u\n"
              "[Desktop Action x]\nExec=other\n");
    writeText(apps + QStringLiteral("/link.desktop"),
              "[Desktop Entry]\nType=Link\nURL=https://example.com\n");
    writeText(apps + QStringLiteral("/nogroup.desktop"), "Exec=/usr/bin/myprog\n");
    writeText(apps + QStringLiteral("/nowhere.desktop"),
              "[Desktop Entry]\nType=Application\nExec=notonpath\n");
    // Links, to a file, to a folder on the way, to a bundle, to nothing; and
    // entries that start a program through one.
    const QString tool = makeFile(QStringLiteral("tool-2"));
    ASSERT_TRUE(QFile::link(QStringLiteral("tool-2"), apps + QStringLiteral("/tool")));
    const QString run = makeFile(QStringLiteral("lib-real/run"));
    ASSERT_TRUE(QFile::link(QStringLiteral("lib-real"), apps + QStringLiteral("/lib")));
    ASSERT_TRUE(QFile::link(QStringLiteral("Foo Bar.app"), apps + QStringLiteral("/Current.app")));
    ASSERT_TRUE(QFile::link(QStringLiteral("nothing"), apps + QStringLiteral("/dangling")));
    ASSERT_TRUE(QFile::link(QStringLiteral("myprog"), rootPath(QStringLiteral("/usr/bin/mylink"))));
    writeText(apps + QStringLiteral("/linked.desktop"),
              "[Desktop Entry]\nType=Application\nExec=/usr/bin/mylink %F\n");
    writeText(apps + QStringLiteral("/barelink.desktop"), "[Desktop Entry]\nType=Application\nExec=mylink\n");

    const QString base = QStringLiteral("file://") + apps;
    const struct
    {
        QUrl url;
        std::optional<QString> path;
    } cases[] = {
        {QUrl(base + "/Foo%20Bar.app/"), QString(apps + "/Foo Bar.app")},
        // A name that holds a percent sign keeps it; others are decoded.
        {QUrl(base + "/a%2541b"), QString(apps + "/a%41b")},
        {QUrl(base + "/caf%C3%A9"), QString(apps + QStringLiteral("/caf\u00e9"))},
        {QUrl(QStringLiteral("https://example.com/tool")), std::nullopt},
        {QUrl(base + "/full.desktop"), QStringLiteral("/opt/my app/bin/run")},
        {QUrl(base + "/bare.desktop"), QStringLiteral("/usr/bin/myprog")},
        {QUrl(base + "/link.desktop"), std::nullopt},
        {QUrl(base + "/nogroup.desktop"), std::nullopt},
        {QUrl(base + "/nowhere.desktop"), std::nullopt},
        {QUrl(base + "/missing.desktop"), std::nullopt},
        // A process started through a link runs its target.
        {QUrl(base + "/tool"), tool},
        {QUrl(base + "/lib/run"), run},
        {QUrl(base + "/Current.app/"), QString(apps + "/Foo Bar.app")},
        {QUrl(base + "/dangling"), QString(apps + "/dangling")},
        {QUrl(base + "/linked.desktop"), QStringLiteral("/usr/bin/myprog")},
        {QUrl(base + "/barelink.desktop"), QStringLiteral("/usr/bin/myprog")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PAAddAppsController::pathToManage(c.url), c.path) << c.url.toString().toStdString();
}

TEST_F(PAAddAppsTest, ChosenFilesAreAddedBlockedEachWithItsSend)
{
    const QString bundle = makeBundle(QStringLiteral("Foo Bar.app"));
    const QString tool = makeFile(QStringLiteral("tool"));
    recordSendsAndProbes();
    m_files->queueOpenFiles({QUrl(QStringLiteral("file://") + place(QStringLiteral("Foo%20Bar.app/"))),
                             QUrl::fromLocalFile(tool)});
    controller().itemBlockApps()->trigger();

    EXPECT_EQ(m_files->titles(), QStringList{kPanelTitle});
    ASSERT_EQ(m_files->filesPanelWindows().size(), 1);
    EXPECT_EQ(m_files->filesPanelWindows().constFirst().data(), static_cast<QObject*>(controller().window()));
    EXPECT_EQ(managed(), (QStringList{bundle + " 1", tool + " 1"}));
    ASSERT_TRUE(waitForRuleSets(2));
    drainEvents();
    // Each item is in the shared list before its own send.
    EXPECT_EQ(m_events, (QStringList{"send 1", "send 2"}));
    EXPECT_EQ(lastRuleSet(), (QStringList{"Foo Bar.app/ 1 ", tool + " 1 "}));
    EXPECT_EQ(controller().appsLibrary.front()->appLocalizedName(), QStringLiteral("Foo Bar"));
}

TEST_F(PAAddAppsTest, TheOpenPanelStaysShutWhileAnAlertIsOpenAndCancelChangesNothing)
{
    isNotifyWindowOpen = true;
    controller().addAppsFromFinder();
    EXPECT_TRUE(m_files->titles().isEmpty());

    isNotifyWindowOpen = false;
    controller().addAppsBtn()->click();
    EXPECT_EQ(m_files->titles(), QStringList{kPanelTitle});
    drainEvents();
    EXPECT_TRUE(managed().isEmpty());
    EXPECT_TRUE(postsNamed(QStringLiteral("newAppListReceived")).isEmpty());
}

// A managed app is the same program only at the same place: another program
// of the same name is a new app.
TEST_F(PAAddAppsTest, AChosenProgramIsFoundByItsPlaceNotItsName)
{
    const struct
    {
        qint64 managedState;
        const char* chosen;
        QStringList result;
    } cases[] = {
        {0,
         "/opt/palisor-test/local/python",
         {"/opt/palisor-test/python 0", "/opt/palisor-test/local/python 1"}},
        {0, "/opt/palisor-test/python", {"/opt/palisor-test/python 1"}},
        {4, "/opt/palisor-test/python", {"/opt/palisor-test/python 1"}},
        // Already blocking (with its exceptions): left as it is.
        {3, "/opt/palisor-test/python", {"/opt/palisor-test/python 3"}},
        {0, "/opt/palisor-test//python", {"/opt/palisor-test/python 1"}},
    };
    int sends = 0;
    for (const auto& c : cases) {
        ruleLists().replaceApps({});
        addApp(QStringLiteral("python"), QStringLiteral("/opt/palisor-test/python"), c.managedState,
               c.managedState == 3 ? QStringList{QStringLiteral("@10.0.0.1")} : QStringList{});
        m_files->queueOpenFiles({QUrl::fromLocalFile(QLatin1String(c.chosen))});
        controller().addAppsFromFinder();
        EXPECT_EQ(managed(), c.result) << c.chosen << " over state " << c.managedState;
        // A send follows every choice, also one that changed nothing.
        ASSERT_TRUE(waitForRuleSets(++sends));
        drainEvents();
        EXPECT_EQ(static_cast<const PAAppsLibrary::Apps&>(sharedAppsLibrary), controller().appsLibrary)
            << c.chosen;
    }
}

// Work queued behind an open alert adds the app chosen then, and only while
// it is still managed.
TEST_F(PAAddAppsTest, QueuedWorkActsOnTheAppChosenThen)
{
    const QString tool = makeFile(QStringLiteral("tool"));
    synchronizedQueue().suspend();
    m_files->queueOpenFiles({QUrl::fromLocalFile(tool)});
    controller().addAppsFromFinder();
    ASSERT_EQ(controller().appsLibrary.size(), 1U);
    // Removed again before the queue runs.
    controller().appsLibraryController->removeObject(controller().appsLibrary.front());
    synchronizedQueue().resume();
    ASSERT_TRUE(waitForRuleSets(1));
    drainEvents();
    EXPECT_TRUE(sharedAppsLibrary.empty());
}

TEST_F(PAAddAppsTest, TheSheetAddsEachRowWithItsRule)
{
    const QString bundle = makeBundle(QStringLiteral("Mail.app"));
    const QString one = makeFile(QStringLiteral("one"));
    const QString two = makeFile(QStringLiteral("two"));
    enableNotifications = true;
    m_alerts->setHoldSheets(true);
    drop({bundle, one, two});

    ASSERT_EQ(m_alerts->pendingSheetCount(), 1);
    const Alert& sheet = m_alerts->shown().constLast();
    EXPECT_EQ(sheet.messageText, QStringLiteral("Manage Apps"));
    EXPECT_EQ(sheet.buttons, (QStringList{"Manage Apps", "Cancel"}));
    EXPECT_EQ(sheet.icon, QStringLiteral("palisor"));
    EXPECT_EQ(
        sheet.informativeText,
        QStringLiteral("Select a rule from the popup menu for each app then click 'Manage Apps'. Apps icon "
                       "will appear in Palisor Managed Apps view. "));
    EXPECT_EQ(sheet.accessoryView.data(), static_cast<QObject*>(controller().addFromFinderView()));
    EXPECT_EQ(m_alerts->shownOn().constLast().data(), static_cast<QObject*>(controller().window()));

    const QList<PopUpButton*> rules = controller().colview()->ruleButtons();
    ASSERT_EQ(rules.size(), 3);
    QStringList tips;
    for (PopUpButton* rule : rules) {
        tips << rule->toolTip();
        EXPECT_EQ(rule->numberOfItems(), 3) << "alerts are on: block, pass or ask";
        EXPECT_EQ(rule->indexOfSelectedItem(), 0);
    }
    EXPECT_EQ(tips, (QStringList{bundle, one, two}));
    // The user picks pass for the second row and ask for the third.
    emit rules.at(1)->menu()->triggered(rules.at(1)->itemAtIndex(1));
    emit rules.at(2)->menu()->triggered(rules.at(2)->itemAtIndex(2));
    EXPECT_EQ(controller().ddAppsLibrary.at(1)->appRule(), 1);
    EXPECT_EQ(controller().ddAppsLibrary.at(2)->appRule(), 2);

    ASSERT_TRUE(m_alerts->answerPendingSheet(AlertFirstButtonReturn));
    EXPECT_EQ(managed(), (QStringList{bundle + " 1", one + " 0", two + " 4"}));
    EXPECT_TRUE(controller().appsLibrary.back()->appIsYellow());
    ASSERT_TRUE(waitForRuleSets(1));
    drainEvents();
    EXPECT_EQ(postsNamed(QStringLiteral("newAppListReceived")).size(), 1);
    EXPECT_EQ(lastRuleSet(), (QStringList{"Mail.app/ 1 ", one + " 0 ", two + " 4 "}));
    // The rows stay until the next drop.
    EXPECT_EQ(controller().ddAppsLibrary.size(), 3U);
}

// An asking row finds alerts switched off meanwhile (silenced from an alert
// while the sheet was open): they are switched on once, before the first
// asking row's app is in; the last send goes behind whatever was queued by
// the time the rows' work has run.
TEST_F(PAAddAppsTest, AnAskingRowSwitchesAlertsOnOnceAndTheSendsKeepTheirOrder)
{
    const QString one = makeFile(QStringLiteral("one"));
    const QString two = makeFile(QStringLiteral("two"));
    // An app passing with exceptions asks again once alerts are on.
    const auto mixed = addApp(QStringLiteral("mixed"), QStringLiteral("/usr/bin/mixed"), 2,
                              {QStringLiteral("@1.1.1.1"), QStringLiteral("#80")});
    enableNotifications = true;
    recordSendsAndProbes();
    m_alerts->setHoldSheets(true);
    drop({one, two});
    for (PopUpButton* rule : controller().colview()->ruleButtons())
        emit rule->menu()->triggered(rule->itemAtIndex(2));
    enableNotifications = false;

    synchronizedQueue().suspend();
    ASSERT_TRUE(m_alerts->answerPendingSheet(AlertFirstButtonReturn));
    EXPECT_TRUE(enableNotifications);
    EXPECT_EQ(mixed->appIsBlockedOrAllowed(), 4);
    EXPECT_EQ(controller().notificationsLedTitle(), QStringLiteral("NOTIFICATIONS ENABLED"));
    EXPECT_EQ(managed(), (QStringList{"/usr/bin/mixed 4", one + " 4", two + " 4"}));
    queueProbe();
    synchronizedQueue().resume();
    ASSERT_TRUE(waitForRuleSets(2));
    drainEvents();
    EXPECT_EQ(m_events, (QStringList{"send 1", "probe", "send 3"}));

    // While alerts are off the rows offer block and pass only.
    drop({one});
    ASSERT_EQ(controller().colview()->ruleButtons().size(), 1);
    EXPECT_EQ(controller().colview()->ruleButtons().constFirst()->numberOfItems(), 3);
    m_alerts->answerPendingSheet(AlertSecondButtonReturn);
    enableNotifications = false;
    drop({one});
    EXPECT_EQ(controller().colview()->ruleButtons().constFirst()->numberOfItems(), 2);
    m_alerts->answerPendingSheet(AlertSecondButtonReturn);
}

TEST_F(PAAddAppsTest, CancelChangesNothingAndADroppedManagedAppTakesTheRowsRule)
{
    const QString one = makeFile(QStringLiteral("one"));
    addApp(QStringLiteral("one"), one, 0);
    m_alerts->queueAnswer(AlertSecondButtonReturn);
    drop({one, makeFile(QStringLiteral("two"))});
    drainEvents();
    EXPECT_EQ(managed(), QStringList{one + " 0"});
    EXPECT_TRUE(postsNamed(QStringLiteral("newAppListReceived")).isEmpty());
    EXPECT_EQ(controller().ddAppsLibrary.size(), 2U);

    // Block (the rows' first rule) for the managed app; nothing new.
    drop({one});
    EXPECT_EQ(managed(), QStringList{one + " 1"});
    ASSERT_TRUE(waitForRuleSets(1));
}

TEST_F(PAAddAppsTest, OnlyAnArrayOfPathsOpensTheSheet)
{
    const QString tool = makeFile(QStringLiteral("tool"));
    const QVariantMap messages[] = {
        {},
        {{QStringLiteral("appPath"), tool}},
        {{QStringLiteral("other"), QStringList{tool}}},
        // Nothing left to manage: an entry that names no program.
        {{QStringLiteral("appPath"), QStringList{makeFile(QStringLiteral("broken.desktop"), "nonsense")}}},
    };
    for (const QVariantMap& message : messages)
        appNotificationCenter().post(QStringLiteral("blockDraggedApp"), message);
    EXPECT_TRUE(m_alerts->shown().isEmpty());

    // A list of texts as a drop carries them; an entry of another kind is
    // passed over.
    m_alerts->setHoldSheets(true);
    appNotificationCenter().post(QStringLiteral("blockDraggedApp"),
                                 {{QStringLiteral("appPath"), QVariantList{tool, 42}}});
    EXPECT_EQ(m_alerts->pendingSheetCount(), 1);
    EXPECT_EQ(controller().ddAppsLibrary.size(), 1U);
    // A second drop while the sheet is open leaves its rows alone.
    drop({makeFile(QStringLiteral("other"))});
    EXPECT_EQ(m_alerts->pendingSheetCount(), 1);
    ASSERT_TRUE(m_alerts->answerPendingSheet(AlertFirstButtonReturn));
    EXPECT_EQ(managed(), QStringList{tool + " 1"});
}

// A launcher's entry dropped on the window stands for the program it starts,
// and the window, hidden meanwhile, comes up to carry the sheet.
TEST_F(PAAddAppsTest, ADroppedDesktopEntryBringsTheWindowUpWithItsProgram)
{
    const QString entry =
        makeFile(QStringLiteral("run.desktop"),
                 "[Desktop Entry]\nType=Application\nName=Run\nExec=\"/opt/my app/run\" %U\n");
    QMainWindow* window = controller().window();
    window->hide();
    m_alerts->setHoldSheets(true);
    drop({entry});
    EXPECT_TRUE(window->isVisible());
    ASSERT_EQ(m_alerts->pendingSheetCount(), 1);
    EXPECT_EQ(m_alerts->shownOn().constLast().data(), static_cast<QObject*>(window));
    ASSERT_EQ(controller().ddAppsLibrary.size(), 1U);
    EXPECT_EQ(controller().ddAppsLibrary.front()->appPath(), QStringLiteral("/opt/my app/run"));
    ASSERT_TRUE(m_alerts->answerPendingSheet(AlertFirstButtonReturn));
    EXPECT_EQ(managed(), QStringList{QStringLiteral("/opt/my app/run 1")});
}

// A picture of the dragged-apps sheet as the dialog shows it, for a reviewer.
TEST_F(PAAddAppsTest, ScreenshotOfTheDraggedAppsSheet)
{
    enableNotifications = true;
    QMainWindow* window = controller().window();
    window->resize(900, 560);
    window->show();
    DialogAlertPresenter dialogs;
    AlertPresenter::setShared(&dialogs);
    const QString longName =
        QStringLiteral("Extraordinarily Long Application Name For Remote Administration Of Workstations");
    drop({makeBundle(QStringLiteral("Mail.app")), makeBundle(QStringLiteral("Foo Bar.app")),
          QStringLiteral("/usr/bin/curl"), makeFile(QStringLiteral("backup-tool")), makeFile(longName)});
    emit controller().colview()->ruleButtons().at(1)->menu()->triggered(
        controller().colview()->ruleButtons().at(1)->itemAtIndex(1));
    emit controller().colview()->ruleButtons().at(2)->menu()->triggered(
        controller().colview()->ruleButtons().at(2)->itemAtIndex(2));

    QMessageBox* box = nullptr;
    ASSERT_TRUE(processEventsUntil([&] { return (box = visibleTopLevel<QMessageBox>()) != nullptr; }));
    drainEvents();
    const QString folder = QStringLiteral(PALISOR_TEST_BINARY_DIR "/screenshots");
    QDir().mkpath(folder);
    // A name too long for its row ends in "…" inside the sheet.
    const ElidedLabel* cut = nullptr;
    for (const ElidedLabel* name : box->findChildren<ElidedLabel*>(QStringLiteral("placeholderAppName")))
        if (name->fullText() == longName)
            cut = name;
    ASSERT_NE(cut, nullptr);
    EXPECT_TRUE(cut->text().endsWith(QChar(0x2026))) << cut->text().toStdString();
    EXPECT_LE(cut->mapTo(box, QPoint(cut->width(), 0)).x(), box->width());
    const QPixmap picture = box->grab();
    EXPECT_TRUE(picture.save(folder + QStringLiteral("/manage-apps-sheet.png")));

    for (QAbstractButton* button : box->buttons())
        if (button->text() == QLatin1String("Cancel"))
            button->click();
    EXPECT_TRUE(processEventsUntil([&] { return !addApps().isSheetOpen(); }));
    AlertPresenter::setShared(&m_alerts.presenter());
    EXPECT_TRUE(managed().isEmpty());
}

} // namespace

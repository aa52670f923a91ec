/*
 * Tests the configuration commands: reading user defaults, exporting and importing rule files, how
 * commands behave while the synchronized queue is suspended or an alert is open, loading custom
 * presets through notifications, checking and updating the log rotation entry, and uninstalling.
 * Both fixtures build on AgentFixture. ConfigurationCommandsTest clears a fixed set of defaults
 * keys and adds apps to both the shared library and the controller. LogRotationTest answers
 * administrator runs of install by copying files inside the test root. Many tests suspend and
 * resume synchronizedQueue and use processEventsUntil or drainEvents to observe work that runs
 * later.
 */
#include "core/PAApplication.h"
#include "core/PAConfiguration.h"
#include "core/SharedState.h"
#include "core/UserDefaultsPalisor.h"
#include "mainwindow/PAController.h"
#include "platform/FileChooser.h"
#include "platform/NotificationCenter.h"
#include "platform/PropertyList.h"
#include "platform/SerialQueue.h"
#include "platform/SystemColors.h"
#include "support/EventLoop.h"
#include "support/ThreadGate.h"
#include "support/widgets/AgentFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <atomic>
#include <sys/stat.h>

namespace {

// The dpkg-query arguments both uninstall tests script an answer for, kept in one place so they
// script the same query.
const QStringList dpkgStatusQuery{"--show", "--showformat=${db:Status-Status}", "palisor"};

class ConfigurationCommandsTest : public AgentFixture
{
protected:
    void SetUp() override
    {
        AgentFixture::SetUp();
        // Every key is removed so each test starts from absent defaults; the first test's launch
        // values hold only if all of these are absent.
        for (const char* key :
             {"color0", "color1", "color2", "color3", "color4b", "autoUpdate",
              "displayAlertWhenSwitchingLocationAwarenessPreset", "displaySplashScreenAtStart",
              "verifySignatures", "dbPurgeOption", "hideSystemBinaries", "enableTolvaneInteraction",
              "actionTab", "showMoreOptions", "bgColor", "currentTheme", "displayAppRulePopoverBackground"})
            userDefaults().removeObjectForKey(QLatin1String(key));
    }

    void addApp(const QString& name)
    {
        // The app's name is the only entry of its list and its path is /usr/bin/ plus the name,
        // e.g. curl gives /usr/bin/curl; the two flags are passed as false.
        auto app = std::make_shared<PAApplication>(name, QStringList{name}, false, false,
                                                   QStringLiteral("/usr/bin/") + name);
        // The same pointer goes to the shared list, which the tests inspect, and to the
        // controller's apps library.
        sharedAppsLibrary.push_back(app);
        controller().appsLibraryController->addObject(app);
    }
};

TEST_F(ConfigurationCommandsTest, ReadingEmptyUserDefaultsGivesTheLaunchValues)
{
    // A non-default colour is set first so the last check can show that an absent color1 leaves
    // labelColor1 untouched.
    labelColor1() = QColor(Qt::blue);
    configuration().readUserDefaults();
    // With currentTheme absent the theme falls back to 2, unlike the stored 0 read in the next
    // test.
    EXPECT_EQ(currentTheme, 2);
    EXPECT_TRUE(displaySplashScreenAtStart);
    EXPECT_TRUE(displayAlertWhenSwitchingLocationAwarenessPreset);
    EXPECT_FALSE(displayAppRulePopoverBackground);
    EXPECT_EQ(actionTab, 0);
    EXPECT_EQ(dbPurgeOption, 0);
    for (const bool value :
         {autoupdate, verifySignatures, hideSystemBinaries, enableTolvaneInteraction, showMoreOptions})
        EXPECT_FALSE(value);
    // With bgColor absent the notification background takes the system window background.
    EXPECT_EQ(notificationBackgroundColor(), SystemColors::windowBackgroundColor());
    EXPECT_EQ(labelColor1(), QColor(Qt::blue)) << "an absent colour leaves the colour as it is";
}

TEST_F(ConfigurationCommandsTest, ReadingStoredUserDefaults)
{
    UserDefaults& defaults = userDefaults();
    defaults.setInteger(0, QStringLiteral("currentTheme"));
    defaults.setBool(true, QStringLiteral("autoUpdate"));
    defaults.setBool(false, QStringLiteral("displaySplashScreenAtStart"));
    // The colour read into labelColor4 comes from color4b; color4 is also written, with yellow, to
    // show that key is not the one read.
    UserDefaultsPalisor::setColor(defaults, QColor::fromRgbF(0.1f, 0.2f, 0.3f, 1.0f),
                                  QStringLiteral("color4b"));
    UserDefaultsPalisor::setColor(defaults, QColor(Qt::yellow), QStringLiteral("color4"));
    // A string is not colour data, so color0 counts as absent and labelColor0 ends at the green
    // checked below.
    defaults.setString(QStringLiteral("not a colour"), QStringLiteral("color0"));
    configuration().readUserDefaults();
    EXPECT_EQ(currentTheme, 0) << "a stored 0 is light, not the fall-back";
    EXPECT_TRUE(autoupdate);
    EXPECT_FALSE(displaySplashScreenAtStart);
    EXPECT_NEAR(labelColor4().greenF(), 0.2, 1e-6) << "rule 4's colour lives under color4b";
    EXPECT_EQ(labelColor0(), QColor::fromRgbF(0.0f, 0.8f, 0.0f, 1.0f)) << "unreadable colour data is absent";

    // Passing nullopt removes the key rather than storing an empty value, so colorForKey then has
    // nothing to return.
    UserDefaultsPalisor::setColor(defaults, std::nullopt, QStringLiteral("color4b"));
    EXPECT_FALSE(defaults.contains(QStringLiteral("color4b")));
    EXPECT_FALSE(UserDefaultsPalisor::colorForKey(defaults, QStringLiteral("color4b")).has_value());
}

TEST_F(ConfigurationCommandsTest, ExportThenImportRestoresTheRules)
{
    addApp(QStringLiteral("curl"));
    addApp(QStringLiteral("wget"));
    presetName = QStringLiteral("Home");
    // The round trip runs once plain and once encoded, each with its own file so neither pass
    // reads the other's output.
    for (const bool encoded : {false, true}) {
        SCOPED_TRACE(encoded ? "encoded" : "plain");
        const QString path = homePath(encoded ? QStringLiteral("rules-encoded") : QStringLiteral("rules"));
        // The scripted chooser answers the next save panel with this path; the export must keep it
        // as given and not add .plist.
        m_files->queueSave(path);
        encoded ? configuration().exportEncodedConfToFile() : configuration().exportConfToFile();
        ASSERT_TRUE(QFile::exists(path)) << "written under exactly the name given";
        EXPECT_FALSE(QFile::exists(path + QStringLiteral(".plist")));

        // The state the import must restore is cleared first, so a passing check shows the file
        // supplied it.
        sharedAppsLibrary.clear();
        presetName.clear();
        m_files->queueOpen(path);
        encoded ? configuration().importEncodedConfFromFile() : configuration().importConfFromFile();
        // Order is kept: wget was added second and comes back second.
        ASSERT_EQ(sharedAppsLibrary.size(), 2u);
        EXPECT_EQ(sharedAppsLibrary.at(1)->appName(), "wget");
        EXPECT_EQ(presetName, "Home");
    }
    // Titles are recorded across both passes; the first two belong to the plain pass, export then
    // import.
    EXPECT_EQ(m_files->titles().first(), "Export Palisor configuration to file");
    EXPECT_EQ(m_files->titles().at(1), "Import Palisor configuration from file");
}

// A save panel that stays open while the event loop turns, as a modal
// dialog's nested loop does, and notes whether queued work ran meanwhile.
class LingeringSavePanel : public FileChooser
{
public:
    explicit LingeringSavePanel(QString path)
        : m_path(std::move(path))
    {
    }
    // Posts a task to synchronizedQueue and pumps events, with a limit of 1000, until it runs; the
    // outcome records whether the queue stayed free while the panel was open, and only then is the
    // path handed back.
    void beginChooseFileToSave(const QString&, QObject*, std::function<void(QString)> completion) override
    {
        // The flag is shared with the queued task so it stays alive even if the task runs after
        // this call returns.
        auto ran = std::make_shared<bool>(false);
        synchronizedQueue().async([ran] { *ran = true; });
        queueRanWhileOpen = processEventsUntil([ran] { return *ran; }, 1000);
        completion(m_path);
    }
    bool queueRanWhileOpen = false;

private:
    QString m_path;
};

// The daemon's connection requests travel through the queue: an open export
// panel must not hold them up.
TEST_F(ConfigurationCommandsTest, AnOpenExportPanelLeavesTheQueueRunning)
{
    addApp(QStringLiteral("curl"));
    LingeringSavePanel panel(homePath(QStringLiteral("rules")));
    // The stack panel replaces the shared chooser for one export; the fixture's chooser is put
    // back right after, before the panel goes out of scope.
    FileChooser::setShared(&panel);
    configuration().exportConfToFile();
    FileChooser::setShared(m_files.operator->());
    EXPECT_TRUE(panel.queueRanWhileOpen);
    EXPECT_TRUE(QFile::exists(homePath(QStringLiteral("rules"))));
}

TEST_F(ConfigurationCommandsTest, CancelledPanelsChangeNothing)
{
    addApp(QStringLiteral("curl"));
    // No answers are queued on the chooser, so both panels end cancelled: no file appears in the
    // home folder and nothing is posted.
    configuration().exportConfToFile();
    configuration().importConfFromFile();
    EXPECT_EQ(sharedAppsLibrary.size(), 1u);
    EXPECT_TRUE(QDir(m_home.path()).entryList(QDir::Files).isEmpty());
    EXPECT_TRUE(m_center->posts().isEmpty());
}

TEST_F(ConfigurationCommandsTest, CommandsWhileAnAlertHoldsTheQueueTellTheUserInsteadOfWaiting)
{
    addApp(QStringLiteral("curl"));
    const QString path = homePath(QStringLiteral("rules"));
    ASSERT_TRUE(configuration().writeConf(path, false, false));
    sharedAppsLibrary.clear();

    // A suspended queue plus an open notify window is the state a connection alert leaves; each of
    // the three commands then shows an alert instead of waiting, and nothing is imported.
    synchronizedQueue().suspend();
    isNotifyWindowOpen = true;
    m_files->queueOpen(path);
    configuration().importConfFromFile();
    configuration().exportConfToFile();
    configuration().importConf(path, false);
    EXPECT_TRUE(sharedAppsLibrary.empty());
    ASSERT_EQ(m_alerts->shown().size(), 3);
    EXPECT_EQ(m_alerts->shown().at(0).messageText, "A connection alert is open");

    // A preset switched meanwhile waits for the answer, then loads.
    appNotificationCenter().post(QStringLiteral("loadCustomPreset"), {{"presetPath", path}});
    EXPECT_TRUE(sharedAppsLibrary.empty());
    // Clearing the flag and resuming the queue lets the held preset load run; processEventsUntil
    // waits for it.
    isNotifyWindowOpen = false;
    synchronizedQueue().resume();
    EXPECT_TRUE(processEventsUntil([] { return sharedAppsLibrary.size() == 1; }));
}

// Requests being decided, or a daemon slow to read its answers, hold the
// queue with no alert on screen: the commands wait their turn.
TEST_F(ConfigurationCommandsTest, CommandsWhileTheRoadIsOnlyBusyWaitTheirTurn)
{
    addApp(QStringLiteral("curl"));
    const QString imported = homePath(QStringLiteral("rules"));
    ASSERT_TRUE(configuration().writeConf(imported, false, false));
    sharedAppsLibrary.clear();
    const QString exported = homePath(QStringLiteral("exported"));

    // Suspended with no alert open, the commands are queued rather than refused: no alert, no
    // import and no exported file yet.
    synchronizedQueue().suspend();
    m_files->queueOpen(imported);
    configuration().importConfFromFile();
    m_files->queueSave(exported);
    configuration().exportConfToFile();
    EXPECT_TRUE(m_alerts->shown().isEmpty()) << "not refused";
    EXPECT_TRUE(sharedAppsLibrary.empty()) << "not yet";
    EXPECT_FALSE(QFileInfo::exists(exported));

    // After resuming, the import runs first and the export after it, in the order they were
    // issued.
    synchronizedQueue().resume();
    EXPECT_TRUE(processEventsUntil([] { return sharedAppsLibrary.size() == 1; }));
    EXPECT_TRUE(processEventsUntil([&] { return QFileInfo::exists(exported); }))
        << "written in its turn, behind the import";
    EXPECT_TRUE(m_alerts->shown().isEmpty());
}

TEST_F(ConfigurationCommandsTest, CustomPresetMessage)
{
    const QString path = homePath(QStringLiteral("preset.plist"));
    addApp(QStringLiteral("curl"));
    ASSERT_TRUE(configuration().writeConf(path, true, false));
    sharedAppsLibrary.clear();

    // A missing file and a path that is not a string both load nothing.
    appNotificationCenter().post(QStringLiteral("loadCustomPreset"),
                                 {{"presetPath", homePath("missing.plist")}});
    appNotificationCenter().post(QStringLiteral("loadCustomPreset"), {{"presetPath", 42}});
    EXPECT_TRUE(sharedAppsLibrary.empty());

    // Presets lie where any user can put a file: a FIFO is never waited on,
    // and a link at the preset's name is not followed, even to a good preset.
    const QString fifo = homePath(QStringLiteral("fifo.plist"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString link = homePath(QStringLiteral("link.plist"));
    // The link points at the valid preset written above, yet loading through it must still fail.
    ASSERT_TRUE(QFile::link(path, link));
    for (const QString& refused : {fifo, link}) {
        appNotificationCenter().post(QStringLiteral("loadCustomPreset"), {{"presetPath", refused}});
        EXPECT_EQ(configuration().lastCustomPresetLoad(), PAConfiguration::PresetLoad::Failed)
            << qPrintable(refused);
        EXPECT_TRUE(sharedAppsLibrary.empty());
    }

    // The post is checked right after it returns, so the load must be finished by then.
    appNotificationCenter().post(QStringLiteral("loadCustomPreset"), {{"presetPath", path}});
    EXPECT_EQ(sharedAppsLibrary.size(), 1u) << "the post returns when the load has finished";
    EXPECT_EQ(configuration().lastCustomPresetLoad(), PAConfiguration::PresetLoad::Loaded);
}

class LogRotationTest : public AgentFixture
{
protected:
    void SetUp() override
    {
        AgentFixture::SetUp();
        // The administrator run, carried out inside the test's root.
        m_runner.answerAdministratorRuns([](const QString& program, const QStringList& arguments) {
            // Only install with exactly five arguments is carried out, index 3 the source and
            // index 4 the destination; anything else returns "ERROR", which the code under test
            // must take as failure.
            if (program != QLatin1String("/usr/bin/install") || arguments.size() != 5)
                return QStringLiteral("ERROR");
            // The folder is created and any old file removed first, because QFile::copy does not
            // overwrite an existing file.
            QDir().mkpath(QFileInfo(arguments.at(4)).absolutePath());
            QFile::remove(arguments.at(4));
            // An empty string means success.
            return QFile::copy(arguments.at(3), arguments.at(4)) ? QString() : QStringLiteral("ERROR");
        });
    }
    // The rotation file's place inside the test root.
    QString rotation() const { return rootPath(QStringLiteral("/etc/logrotate.d/palisor")); }
};

TEST_F(LogRotationTest, AMentionOfTheLogCountsAsAnEntry)
{
    // With no rotation file the check fails; a comment line that only names the log path is enough
    // to pass.
    EXPECT_FALSE(configuration().checkRotationSettings());
    writeText(rotation(), "# " + configuration().pathForLog().toUtf8() + " rotated elsewhere\n");
    EXPECT_TRUE(configuration().checkRotationSettings());
}

TEST_F(LogRotationTest, ANewLogIsTheUsersAlone)
{
    // The log names every program the user runs and where it goes: a log
    // that the rotation creates must not be readable or writable by others.
    const QStringList lines = configuration().logRotationEntry().split(QLatin1Char('\n'));
    QStringList creates;
    for (const QString& line : lines)
        if (line.trimmed().startsWith(QLatin1String("create")))
            creates << line.trimmed();
    ASSERT_EQ(creates.size(), 1) << qPrintable(lines.join(QLatin1Char('|')));
    const QStringList fields = creates.at(0).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    ASSERT_GE(fields.size(), 2) << "the mode is named, not left to the old log";
    bool octal = false;
    // Parsed in base 8, e.g. "0600" gives 384; mask 0600 requires owner read and write, mask 0177
    // forbids owner execute and every group and other bit.
    const uint mode = fields.at(1).toUInt(&octal, 8);
    ASSERT_TRUE(octal) << qPrintable(fields.at(1));
    EXPECT_EQ(mode & 0600u, 0600u) << "the user reads and writes the log";
    EXPECT_EQ(mode & 0177u, 0u) << "nobody else reads or writes it, and it runs nothing";
}

// The entry an earlier version installed made new logs open to every local
// user: the update is offered again and puts the private entry in its place,
// whole, keeping the file's other entries.
TEST_F(LogRotationTest, AnEntryThatLeftNewLogsOpenIsReplacedWhole)
{
    const QString entry = configuration().logRotationEntry();
    // Builds the open variant by swapping the mode; ASSERT_NE proves the entry really contains
    // "create 0600".
    const QString open = QString(entry).replace(QLatin1String("create 0600"), QLatin1String("create 0666"));
    ASSERT_NE(open, entry);
    const QString others = QStringLiteral("/var/log/other {\n    weekly\n}\n");
    writeText(rotation(), (others + open).toUtf8());
    EXPECT_FALSE(configuration().checkRotationSettings()) << "the update is offered again";

    configuration().updateLogRotationSettings();
    ASSERT_TRUE(processEventsUntil([&] { return m_alerts->shown().size() == 1; }));
    // The open entry is removed whole and the private one appended after the other block, which
    // stays as it was.
    EXPECT_EQ(QString::fromUtf8(readText(rotation())), others + entry);
    EXPECT_TRUE(configuration().checkRotationSettings());

    // An entry of the user's own making that keeps the log private, or one
    // that only names the log, is left as it is.
    for (const QString& kept :
         {QString(entry).replace(QLatin1String("create 0600"), QLatin1String("create 0640")),
          "# " + configuration().pathForLog() + " rotated elsewhere\n"}) {
        writeText(rotation(), kept.toUtf8());
        EXPECT_TRUE(configuration().checkRotationSettings()) << qPrintable(kept);
    }
}

TEST_F(LogRotationTest, UpdateAddsTheEntryOnceThroughAnArgvAdministratorRun)
{
    // The existing text has a blank line inside and no final newline; the update drops the blank
    // line and ends the block with a newline before the entry.
    writeText(rotation(), "/var/log/other {\n\n    weekly\n}");
    configuration().updateLogRotationSettings();
    ASSERT_TRUE(processEventsUntil([&] { return m_alerts->shown().size() == 1; }));

    const QString text = QString::fromUtf8(readText(rotation()));
    EXPECT_FALSE(text.contains(QLatin1String("\n\n"))) << "blank lines are dropped";
    EXPECT_TRUE(text.startsWith(QLatin1String("/var/log/other {\n    weekly\n}\n")));
    EXPECT_TRUE(text.endsWith(configuration().logRotationEntry()));
    const QString entry = configuration().logRotationEntry();
    for (const char* directive : {"size 10000k", "rotate 20", "compresscmd /bin/bzip2", "create 0600"})
        EXPECT_TRUE(entry.contains(QLatin1String(directive))) << directive;
    EXPECT_TRUE(configuration().checkRotationSettings());

    const auto runs = m_runner.administratorRunCalls();
    ASSERT_EQ(runs.size(), 1);
    EXPECT_EQ(runs.at(0).program, "/usr/bin/install");
    // Argument 3 is the staged source the install copies from.
    EXPECT_TRUE(runs.at(0).arguments.at(3).startsWith(QLatin1String("/tmp/palisor-logrotate.")))
        << "staged in a private folder, not a fixed name in /tmp";
    EXPECT_FALSE(QFile::exists(runs.at(0).arguments.at(3))) << "the staging folder is removed";
    EXPECT_TRUE(m_runner.scriptCalls().isEmpty()) << "no shell line is built from a path";
    ASSERT_EQ(m_alerts->shown().size(), 1);
    EXPECT_EQ(
        m_alerts->shown().at(0).messageText,
        "Logs rotation configuration successfully modified. Settings will take effect at next system reboot");

    // The check already passes, so a second update runs nothing and shows nothing; drainEvents
    // lets any deferred work finish before counting.
    configuration().updateLogRotationSettings();
    drainEvents();
    EXPECT_EQ(m_runner.administratorRunCalls().size(), 1) << "a second update changes nothing";
    EXPECT_EQ(m_alerts->shown().size(), 1) << "and shows nothing";
}

// The administrator's password may take a while: meanwhile the queue of the
// daemon's requests runs on, and a second click starts nothing.
TEST_F(LogRotationTest, TheAdministratorRunHoldsNothingWhileItWaits)
{
    // The scripted run stays inside pass() until the gate is opened, so the test can act while it
    // waits.
    ThreadGate password;
    m_runner.answerAdministratorRuns([&password](const QString&, const QStringList&) {
        password.pass();
        return QStringLiteral("ERROR");
    });
    configuration().updateLogRotationSettings();
    ASSERT_TRUE(password.waitForWaiting(1));
    bool ran = false;
    // The barrier task must run while the administrator run is still waiting, showing the queue is
    // not held.
    synchronizedQueue().asyncBarrier([&] { ran = true; });
    EXPECT_TRUE(processEventsUntil([&] { return ran; }));
    // A second click during the run shows no alert and starts no second run, as the final count of
    // one confirms.
    configuration().updateLogRotationSettings();
    EXPECT_TRUE(m_alerts->shown().isEmpty());
    // Opening the gate lets the run return "ERROR", which must produce the not-modified alert.
    password.open();
    ASSERT_TRUE(processEventsUntil([&] { return m_alerts->shown().size() == 1; }));
    EXPECT_EQ(m_alerts->shown().at(0).messageText, "Logs rotation configuration was not modified");
    EXPECT_EQ(m_runner.administratorRunCalls().size(), 1);
}

TEST_F(LogRotationTest, ARefusedAuthorisationIsNotReportedAsSuccess)
{
    // A null answer is a refused authorisation: nothing is written, so the check still fails.
    m_runner.answerAdministratorRuns(nullptr);
    configuration().updateLogRotationSettings();
    ASSERT_TRUE(processEventsUntil([&] { return m_alerts->shown().size() == 1; }));
    EXPECT_FALSE(configuration().checkRotationSettings());
    ASSERT_EQ(m_alerts->shown().size(), 1);
    EXPECT_EQ(m_alerts->shown().at(0).messageText, "Logs rotation configuration was not modified");
    EXPECT_NE(
        m_alerts->shown().at(0).messageText,
        "Logs rotation configuration successfully modified. Settings will take effect at next system reboot");
}

TEST_F(ConfigurationCommandsTest, UninstallAsksAndRunsTheUninstallerFromAPrivateFolder)
{
    // The second button is Cancel, so nothing is run.
    m_alerts->queueAnswer(AlertSecondButtonReturn);
    configuration().uninstall();
    ASSERT_EQ(m_alerts->shown().size(), 1);
    EXPECT_EQ(m_alerts->shown().at(0).buttons, (QStringList{"Uninstall Palisor", "Cancel"}));
    EXPECT_TRUE(m_runner.administratorRunCalls().isEmpty());
    EXPECT_TRUE(m_runner.scriptCalls().isEmpty());

    // The run happens on a thread of its own: what it read is looked at once
    // it says it is done.
    QString copied;
    std::atomic<bool> read{false};
    // The answer reads the file at the program path; copied is written on the run's thread and
    // read here only after the atomic flag is set.
    m_runner.answerAdministratorRuns([&copied, &read](const QString& program, const QStringList&) {
        copied = QString::fromUtf8([&] {
            QFile file(program);
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        }());
        read = true;
        return QString();
    });
    m_alerts->queueAnswer(AlertFirstButtonReturn);
    configuration().uninstall();
    ASSERT_TRUE(processEventsUntil([&] { return read.load(); }));
    // drainEvents lets the completion settle before the recorded calls are inspected.
    drainEvents();
    const auto runs = m_runner.administratorRunCalls();
    ASSERT_EQ(runs.size(), 1);
    EXPECT_TRUE(runs.at(0).program.startsWith(QLatin1String("/tmp/palisor-uninstall.")));
    EXPECT_TRUE(runs.at(0).program.endsWith(QLatin1String("/palisoruninstaller")));
    EXPECT_TRUE(runs.at(0).arguments.isEmpty()) << "a test root holds no package";
    EXPECT_TRUE(m_runner.checkedRunCalls().isEmpty()) << "nor is dpkg asked about one";
    EXPECT_TRUE(copied.startsWith(QLatin1String("#!/bin/sh"))) << "our own uninstaller was copied there";

    // On the machine's own root, where dpkg knows the package, the
    // uninstaller is told to have dpkg remove it.
    ScopedEnvironmentVariable systemRoot("PALISOR_ROOT", QByteArray());
    m_runner.answerCheckedRun(QStringLiteral("/usr/bin/dpkg-query"), dpkgStatusQuery,
                              QStringLiteral("installed"));
    // Earlier calls are cleared so the count below covers only this run.
    m_runner.clearCalls();
    read = false;
    m_alerts->queueAnswer(AlertFirstButtonReturn);
    configuration().uninstall();
    ASSERT_TRUE(processEventsUntil([&] { return read.load(); }));
    drainEvents();
    ASSERT_EQ(m_runner.administratorRunCalls().size(), 1);
    EXPECT_EQ(m_runner.administratorRunCalls().at(0).arguments, QStringList{"--purge-package"});
}

TEST_F(ConfigurationCommandsTest, OnlyAPackageDpkgStillListsIsRemovedThroughDpkg)
{
    struct Case
    {
        const char* root;
        const char* status; // nullptr: dpkg-query fails (no such package, no dpkg)
        bool throughDpkg;
    };
    // With an empty root, installed, config-files and half-installed go through dpkg, while
    // not-installed, empty output or a failed query do not; a non-empty root never does, even when
    // dpkg reports installed.
    const Case cases[] = {
        {"", "installed", true},
        {"", "config-files", true},
        {"", "half-installed", true},
        {"", "not-installed", false},
        {"", "", false},
        {"", nullptr, false},
        {"/tmp/demo-root", "installed", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.root) + " " + (c.status ? c.status : "(fails)"));
        // A fresh runner per case so no answer carries over; when status is null nothing is
        // scripted, which the field's comment calls a failed query.
        ScriptedCommandRunner dpkg;
        if (c.status)
            dpkg.answerCheckedRun(QStringLiteral("/usr/bin/dpkg-query"), dpkgStatusQuery,
                                  QString::fromLatin1(c.status));
        EXPECT_EQ(PAConfiguration::installedByPackageManager(dpkg, QString::fromLatin1(c.root)),
                  c.throughDpkg);
    }
}

} // namespace

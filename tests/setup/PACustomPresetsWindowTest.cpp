/*
 * Drives the presets window and location switching through the running app on AgentFixture, using
 * its m_interface, m_alerts and m_clock. Preset files go into the shared folder under the
 * fixture's root; the controller lists them on a worker thread, and waitForRows waits for the
 * rows. Commands save, overwrite, delete or activate presets, while m_alerts records each alert
 * and sheet and can hold and answer them. An activation replaces the apps in sharedAppsLibrary,
 * and location changes arrive as "locationID" notifications that load the bound preset. A
 * connection alert is played by suspending synchronizedQueue and setting isNotifyWindowOpen.
 */
#include "app/AppDelegate.h"
#include "app/MainInterface.h"
#include "core/PAApplication.h"
#include "core/SharedState.h"
#include "mainwindow/PAController.h"
#include "platform/KeyedArchive.h"
#include "platform/NetworkLocations.h"
#include "platform/PropertyList.h"
#include "platform/Reachability.h"
#include "platform/UserDefaults.h"
#include "platform/widgets/PopUpButton.h"
#include "setup/PACustomPresetsWindowController.h"
#include "setup/PALocationController.h"
#include "support/CapturedLog.h"
#include "support/ConfigurationRecords.h"
#include "support/EventLoop.h"
#include "support/PrivateBus.h"
#include "support/ScriptedReachability.h"
#include "support/StandInNetworkManager.h"
#include "support/widgets/AgentFixture.h"
#include "support/widgets/TopLevelWidgets.h"

#include <QAction>
#include <QApplication>
#include <QDBusConnection>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPixmap>
#include <QProgressBar>
#include <QRegularExpression>
#include <QScopeGuard>

#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QVariantMap preferences(const QString& name, const QString& description, const QString& locationID,
                        const QString& locationName)
{
    QVariantMap record = presetPreferencesRecord(name, description, locationID, locationName);
    // Present, so a load does not ask about it.
    record.insert(QStringLiteral("automaticXPC"), true);
    return record;
}

class PACustomPresetsWindowTest : public AgentFixture
{
protected:
    void SetUp() override
    {
        // A fatal failure in the base setup leaves the interface unusable, so the rest is skipped.
        AgentFixture::SetUp();
        if (HasFatalFailure())
            return;
        // The user defaults live as long as the test program: a confirmation
        // that one case silenced would leave the next without its sheet.
        for (const QString& key : {PACustomPresetsWindowController::overwriteWarningKey,
                                   PACustomPresetsWindowController::deleteWarningKey,
                                   PACustomPresetsWindowController::enableWarningKey})
            userDefaults().removeObjectForKey(key);
        // The presets folder under the fixture's root, with its trailing slash, so m_folder +
        // relative names a file in it.
        m_folder = rootPath(QStringLiteral("/Users/Shared/Palisor/"));
        // Each sheet's location menu comes from this list, answered at once with Home/H, Office/O
        // and Train/T. The items are therefore there as soon as saveCurrent returns, and do not
        // depend on the machine's network locations.
        presets().locationsSource = [](QObject*, const auto& answer) {
            answer({{QStringLiteral("Home"), QStringLiteral("H")},
                    {QStringLiteral("Office"), QStringLiteral("O")},
                    {QStringLiteral("Train"), QStringLiteral("T")}});
        };
    }

    // The controller the running interface owns, the same one the menu item and location changes
    // reach, so its state carries from one step of a case to the next.
    PACustomPresetsWindowController& presets() { return *m_interface->customPresetsController(); }

    // The folder is listed on a worker thread: waits for the rows.
    static void waitForRows(PACustomPresetsWindowController& controller)
    {
        // 30000 ms bound; listings started by a save, an overwrite or a delete are awaited the
        // same way.
        ASSERT_TRUE(processEventsUntil([&] { return !controller.isListing(); }, 30000));
    }
    void waitForRows() { waitForRows(presets()); }

    // A preset file holding the preferences record and one Global Rule-free
    // configuration: the managed app `app` only.
    QString writePreset(const QString& relative, const QVariantMap& prefs, bool encoded = true,
                        const QString& app = QStringLiteral("alpha"))
    {
        // The preferences record comes first, then the app record; encoded puts both inside one
        // wrapper as the single top-level entry, otherwise the array holds them directly.
        const QVariantList records{prefs, plainApp(app)};
        writePlist(m_folder + relative,
                   encoded ? QVariant(QVariantList{configurationWrapper(records)}) : QVariant(records));
        // Returned as an absolute path, the form presetFile and the lookups compare with.
        return m_folder + relative;
    }

    static QVariantMap plainApp(const QString& name) { return plainAppRecord(name, 1); }

    // The preset files in the folder, relative, sorted.
    QStringList presetFiles() const
    {
        QStringList files;
        // Hidden files are included and subfolders walked, so nothing the commands wrote escapes
        // the count; paths come out relative, such as "sub/target.plist".
        QDirIterator it(m_folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            files.append(QDir(m_folder).relativeFilePath(it.next()));
        // Sorted so comparisons do not depend on the directory's order.
        files.sort();
        return files;
    }

    // One preset for each name, in the file "<name in lower case>.plist".
    void writeNamedPresets(const QStringList& names)
    {
        // "A" becomes a.plist, holding a preset named "A" that is bound to no location.
        for (const QString& name : names)
            writePreset(name.toLower() + QStringLiteral(".plist"), preferences(name, {}, {}, {}));
    }

    static QStringList namesOf(const ArrayController<PACustomPreset>::List& rows)
    {
        QStringList names;
        for (const auto& preset : rows)
            names.append(preset->presetName());
        return names;
    }

    void select(const QStringList& names)
    {
        ArrayController<PACustomPreset>::List chosen;
        // Matches by presetName, so every row with a chosen name is selected; an empty name
        // selects the rows that could not be read.
        for (const auto& preset : presets().customPresetsLibrary)
            if (names.contains(preset->presetName()))
                chosen.push_back(preset);
        presets().customPresetsLibraryController->setSelectedObjects(chosen);
    }

    // Our preset "Mine" bound to "H", under a name whose place among the
    // folder's entries, in the directory's order, `late` accepts; "" when
    // no name tried is.
    QString writeMineWhere(const std::function<bool(const QStringList& names, qsizetype index)>& late)
    {
        // The directory's order is not the order of the names, so mine0.plist to mine99.plist are
        // tried one at a time until one lands where late wants it.
        for (int attempt = 0; attempt < 100; ++attempt) {
            const QString candidate = writePreset(
                QStringLiteral("mine%1.plist").arg(attempt),
                preferences(QStringLiteral("Mine"), {}, QStringLiteral("H"), {}), true, "mineapp");
            // Only the folder's top level, without . and .., so a subfolder such as crowd/ counts
            // as one entry.
            QDirIterator order(m_folder, QDir::AllEntries | QDir::NoDotAndDotDot);
            QStringList names;
            while (order.hasNext())
                names.append(order.next());
            if (late(names, names.indexOf(candidate)))
                return candidate;
            // A rejected try is removed, so at most one preset named Mine stays in the folder.
            QFile::remove(candidate);
        }
        // Empty when none of the 100 names was accepted; callers assert on that.
        return {};
    }

    // The apps an activation or a location switch left in sharedAppsLibrary, in its order.
    QStringList managedAppNames() const
    {
        QStringList names;
        for (const auto& app : sharedAppsLibrary)
            names.append(app->appName());
        return names;
    }

    // One string per alert, in the order shown, as "message | informative"; the expected texts in
    // the cases are written in this form.
    QStringList shownTexts()
    {
        QStringList texts;
        for (const Alert& alert : m_alerts->shown())
            texts.append(alert.messageText + QStringLiteral(" | ") + alert.informativeText);
        return texts;
    }

    void openConnectionAlert()
    {
        // A suspended queue together with the flag is what the cases treat as a connection alert
        // on screen.
        synchronizedQueue().suspend();
        isNotifyWindowOpen = true;
    }

    // A location change is switched to as soon as its preset is found; no
    // time passes on the clock.
    void waitForSwitch()
    {
        ASSERT_TRUE(processEventsUntil([this] { return !presets().isSwitchingLocation(); }));
        // Drained after the switch, so the alert and notifications it posted are delivered before
        // the case checks them.
        drainEvents();
    }

    void answerConnectionAlert()
    {
        // Resumed before the flag is cleared, then drained, so the requests held behind the alert
        // run before the case goes on.
        synchronizedQueue().resume();
        isNotifyWindowOpen = false;
        drainEvents();
    }

    QString m_folder;
};

TEST_F(PACustomPresetsWindowTest, SavingWritesAWrappedPresetUnderANewNameAndListsIt)
{
    // The running configuration then holds curl, which the saved preset must contain.
    addApp(QStringLiteral("curl"), QStringLiteral("/usr/bin/curl"), 1);
    writePreset(QStringLiteral("office.plist"),
                preferences(QStringLiteral("Work"), {}, QStringLiteral("O"), QStringLiteral("Office")));
    // A global the save reads; it is checked again after the write.
    presetDescription = QStringLiteral("from the running configuration");

    m_interface->appDelegate()->openCustomPresetsWindow();
    waitForRows();
    ASSERT_TRUE(presets().window);
    EXPECT_TRUE(presets().window->isVisible());
    ASSERT_EQ(presets().customPresetsLibrary.size(), 1u);

    // Held sheets stay pending, so the fields can be filled before answerPendingSheet answers.
    m_alerts->setHoldSheets(true);
    // Text left in the field beforehand; opening the sheet clears it, as checked below.
    presets().p_name->setText(QStringLiteral("left over"));
    presets().saveCurrent();
    ASSERT_EQ(m_alerts->pendingSheetCount(), 1);
    const Alert& sheet = m_alerts->shown().last();
    EXPECT_EQ(sheet.messageText, "Save current configuration as custom preset?");
    EXPECT_EQ(sheet.buttons, QStringList({"Save Custom Preset", "Cancel"}));
    EXPECT_EQ(sheet.accessoryView, presets().saveView);
    EXPECT_EQ(m_alerts->shownOn().last(), presets().window);
    // Empty fields; "none", then the locations no preset is bound to.
    EXPECT_TRUE(presets().p_name->text().isEmpty());
    QStringList items;
    for (QAction* item : presets().locationPopup->itemArray())
        items.append(PopUpButton::itemTitle(item));
    // Office is missing because office.plist binds O. The IDs run parallel to the items after
    // "none", so picking item 2, Train, saves T, which is locationIDsArray[1].
    EXPECT_EQ(items, QStringList({"none", "Home", "Train"}));
    EXPECT_EQ(presets().locationIDsArray, QStringList({"H", "T"}));

    presets().p_name->setText(QStringLiteral("Evenings"));
    presets().p_description->setText(QStringLiteral("quiet"));
    presets().locationPopup->selectItemAtIndex(2);
    ASSERT_TRUE(m_alerts->answerPendingSheet(AlertFirstButtonReturn));

    const QStringList files = presetFiles();
    ASSERT_EQ(files.size(), 2) << files.join(' ').toStdString();
    // The new file is whichever of the two is not office.plist.
    const QString saved = files.at(0) == "office.plist" ? files.at(1) : files.at(0);
    // Sixteen characters from the lower-case letters and digits that randomCharacterFunc draws
    // from.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[a-z0-9]{16}\\.plist$")).match(saved).hasMatch())
        << saved.toStdString();
    const QString path = m_folder + saved;
    // The encoded form: one wrapper around the whole running configuration.
    const QVariantList top = PropertyList::readFile(path)->toList();
    ASSERT_EQ(top.size(), 1);
    EXPECT_EQ(top.first().toMap().value("PalisorClassName"), "PalisorConfiguration");
    EXPECT_EQ(presets().getPresetNameFromFile(path), "Evenings");
    EXPECT_EQ(presets().readPresetValue(path, QStringLiteral("presetDescription")), "quiet");
    EXPECT_EQ(presets().getLocationIDFromFile(path), "T");
    EXPECT_EQ(presets().getLocationNameFromFile(path), "Train");
    bool holdsCurl = false;
    for (const QVariant& record : presets().getPalisorConf(path))
        holdsCurl = holdsCurl || record.toMap().value("appPath") == "/usr/bin/curl";
    EXPECT_TRUE(holdsCurl);
    struct stat info;
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
    // 0644: anyone may read the file, and only its owner may write it.
    EXPECT_EQ(info.st_mode & 0777, 0644u);

    // Listed once the folder is read; the globals of the write are empty again but the description.
    waitForRows();
    EXPECT_EQ(presets().customPresetsLibrary.size(), 2u);
    // Two bound IDs after the relisting: O from office.plist and T from the new preset.
    EXPECT_EQ(presets().alreadyUsedLocationsIDs.size(), 2);
    EXPECT_TRUE(QString(presetName).isEmpty());
    EXPECT_TRUE(QString(presetLocationID).isEmpty());
    EXPECT_TRUE(QString(presetLocationName).isEmpty());
    EXPECT_EQ(QString(presetDescription), "quiet");
}

TEST_F(PACustomPresetsWindowTest, AnEmptyNameOrCancelSavesNothingAndATakenNameIsNeverWrittenOver)
{
    presets().showWin();
    waitForRows();
    m_alerts->setHoldSheets(true);
    presets().saveCurrent();
    // The first sheet is confirmed with the name left empty, and the second is cancelled after a
    // name is typed; neither writes a file, but both sheets were shown.
    ASSERT_TRUE(m_alerts->answerPendingSheet(AlertFirstButtonReturn));
    presets().saveCurrent();
    presets().p_name->setText(QStringLiteral("Cancelled"));
    ASSERT_TRUE(m_alerts->answerPendingSheet(AlertSecondButtonReturn));
    EXPECT_TRUE(presetFiles().isEmpty());
    EXPECT_TRUE(m_alerts->shown().size() == 2);

    // The drawn name is some preset's already: another name is drawn.
    const QString taken = writePreset(QStringLiteral("aaaaaaaaaaaaaaaa.plist"),
                                      preferences(QStringLiteral("Theirs"), {}, {}, {}));
    const QByteArray before = readText(taken);
    presets().p_name->setText(QStringLiteral("Mine"));
    presets().locationPopup->selectItemAtIndex(0);
    // Asked for a name that is taken, the write still succeeds under another drawn name, and the
    // file already there keeps its bytes.
    EXPECT_TRUE(presets().writeCustomPreset(QStringLiteral("aaaaaaaaaaaaaaaa")));
    waitForRows();
    EXPECT_EQ(readText(taken), before);
    // The taken file plus the new one.
    EXPECT_EQ(presetFiles().size(), 2);
    EXPECT_EQ(presets().customPresetsLibrary.size(), 2u);
}

TEST_F(PACustomPresetsWindowTest, AFailedSaveIsToldAndLeavesNoFile)
{
    // Something that is no folder stands where the shared folder should be.
    writeText(rootPath(QStringLiteral("/Users/Shared/Palisor")), "not a folder");
    // The fields the write reads exist once the window is loaded.
    presets().loadWindow();
    presets().p_name->setText(QStringLiteral("Lost"));
    // No folder can be made where a file of that name stands, so the write fails and returns
    // false.
    EXPECT_FALSE(presets().writeCustomPreset(QStringLiteral("bbbbbbbbbbbbbbbb")));
    ASSERT_FALSE(m_alerts->shown().isEmpty());
    EXPECT_EQ(m_alerts->shown().last().messageText, "Custom preset not saved");
    // The alert names the preset that was not saved, and the presetName global is emptied even
    // after a failure.
    EXPECT_TRUE(m_alerts->shown().last().informativeText.contains("Lost"));
    EXPECT_TRUE(QString(presetName).isEmpty());
}

TEST_F(PACustomPresetsWindowTest, OverwritingKeepsTheFilesOwnValuesInPlainAndWrappedFiles)
{
    // Run once on a plain file and once on a wrapped one; both must come out the same.
    for (const bool encoded : {false, true}) {
        SCOPED_TRACE(encoded ? "wrapped" : "plain");
        // The target sits in a subfolder and binds H, with its own description and location name,
        // and holds the app "old".
        const QString path = writePreset(QStringLiteral("sub/target.plist"),
                                         preferences(QStringLiteral("Target"), QStringLiteral("its own"),
                                                     QStringLiteral("H"), QStringLiteral("Home then")),
                                         encoded, QStringLiteral("old"));
        writePreset(QStringLiteral("other.plist"), preferences(QStringLiteral("Other"), {}, {}, {}));
        // Added after the file was written, so finding "fresh" in it shows its app records were
        // taken from the running configuration.
        addApp(QStringLiteral("fresh"), QStringLiteral("/usr/bin/fresh"), 0);
        // A description of the running configuration, which must not reach the file.
        presetDescription = QStringLiteral("running");
        presets().showWin();
        waitForRows();
        // Sorted by name the rows stand in another order than the list: the
        // selected object is what is overwritten.
        presets().customPresetsLibraryController->setSortComparator(
            [](const PACustomPreset& a, const PACustomPreset& b) { return a.presetName() > b.presetName(); });
        select({QStringLiteral("Target")});
        // Silenced, so overwritePreset acts at once without a sheet.
        userDefaults().setBool(true, PACustomPresetsWindowController::overwriteWarningKey);
        m_alerts->clear();

        presets().overwritePreset();
        drainEvents();
        // The preferences record stays the file's own: its name, description, location ID and
        // location name survive, while the app records are replaced.
        EXPECT_EQ(presets().getPresetNameFromFile(path), "Target");
        EXPECT_EQ(presets().readPresetValue(path, QStringLiteral("presetDescription")), "its own");
        EXPECT_EQ(presets().getLocationIDFromFile(path), "H");
        EXPECT_EQ(presets().getLocationNameFromFile(path), "Home then");
        EXPECT_EQ(PropertyList::readFile(path)->toList().size(), 1) << "written in the encoded form";
        QStringList apps;
        for (const QVariant& record : presets().getPalisorConf(path))
            if (record.toMap().contains("appName"))
                apps.append(record.toMap().value("appName").toString());
        EXPECT_TRUE(apps.contains("fresh"));
        EXPECT_FALSE(apps.contains("old"));
        EXPECT_EQ(presets().getPresetNameFromFile(m_folder + QStringLiteral("other.plist")), "Other");
        EXPECT_EQ(QString(presetDescription), "running");
        EXPECT_TRUE(QString(presetName).isEmpty());
        // Only the "Done" alert: no sheet was shown.
        EXPECT_EQ(shownTexts(), QStringList({"Done | Custom preset 'Target' has been overwritten."}));
        // Rewritten in place: no file was added or moved.
        EXPECT_EQ(presetFiles(), QStringList({"other.plist", "sub/target.plist"}));

        // The comparator and files are cleared so the second pass starts from the same folder,
        // since the fixture is not rebuilt between passes.
        presets().customPresetsLibraryController->setSortComparator({});
        for (const QString& file : presetFiles())
            QFile::remove(m_folder + file);
    }
}

TEST_F(PACustomPresetsWindowTest, DeletingAndActivatingTellDoneOnlyWhenItHappened)
{
    // first is encoded with "firstapp", second is plain with "secondapp", and broken.plist never
    // closes its dict, so it lists as an unreadable row.
    const QString first = writePreset(QStringLiteral("first.plist"),
                                      preferences(QStringLiteral("First"), {}, {}, {}), true, "firstapp");
    writePreset(QStringLiteral("second.plist"), preferences(QStringLiteral("Second"), {}, {}, {}), false,
                "secondapp");
    writeText(m_folder + QStringLiteral("broken.plist"), "<plist><array><dict>");
    presets().showWin();
    waitForRows();
    // Both warnings are silenced, so commands act at once and every alert shown is an outcome.
    userDefaults().setBool(true, PACustomPresetsWindowController::enableWarningKey);
    userDefaults().setBool(true, PACustomPresetsWindowController::deleteWarningKey);

    // Two rows: activation takes the first selected; delete and overwrite do nothing.
    select({QStringLiteral("First"), QStringLiteral("Second")});
    // With two rows selected nothing is deleted: all three files remain.
    presets().deletePreset();
    EXPECT_EQ(presetFiles().size(), 3);
    const int sentBefore = postsNamed(QStringLiteral("newAppListReceived")).size();
    // The activation loads first.plist's apps and posts newAppListReceived.
    presets().enablePreset();
    EXPECT_TRUE(managedAppNames().contains("firstapp"));
    EXPECT_GT(postsNamed(QStringLiteral("newAppListReceived")).size(), sentBefore);
    EXPECT_EQ(shownTexts(), QStringList({"Done | Custom preset 'First' has been loaded and activated."}));
    // A QProgressBar whose maximum is 0 shows a busy indicator, so a maximum of 1 here means the
    // bar has stopped while it is still visible.
    EXPECT_TRUE(presets().progr->isVisible());
    EXPECT_EQ(presets().progr->maximum(), 1) << "stopped once the message was dismissed";

    // A file gone behind the window's back: not found, nothing loaded.
    m_alerts->clear();
    select({QStringLiteral("Second")});
    // Removed after the listing, so the row still names the file.
    QFile::remove(m_folder + QStringLiteral("second.plist"));
    presets().enablePreset();
    EXPECT_FALSE(managedAppNames().contains("secondapp"));
    ASSERT_EQ(m_alerts->shown().size(), 1);
    // "not found", because the file is gone, which is told apart from a file that is there but
    // unreadable.
    EXPECT_EQ(m_alerts->shown().first().messageText, "Custom preset not found");

    // A file that reads as no configuration: not loaded, no "Done".
    m_alerts->clear();
    QFile::remove(first);
    // A plist holding a string where records should be, with no closing tags.
    writeText(first, "<plist><array><string>no records</string>");
    presets().displayAllCustomPresets();
    waitForRows();
    select({QStringLiteral("")});
    // Only the first row stays selected, so enablePreset has a single row to act on.
    presets().customPresetsLibraryController->setSelectedObjects({presets().customPresetsLibrary.front()});
    presets().enablePreset();
    for (const Alert& alert : m_alerts->shown())
        EXPECT_NE(alert.messageText, "Done");
    EXPECT_EQ(m_alerts->shown().size(), 1);
    EXPECT_EQ(m_alerts->shown().first().messageText, "Custom preset not activated")
        << "the file is there, it only cannot be read";

    // Deleting that unreadable row removes its file, which is what "Done" says.
    m_alerts->clear();
    // The row carries its file even though nothing could be read from it.
    const QString unreadable = presets().customPresetsLibrary.front()->presetFile();
    ASSERT_TRUE(QFileInfo::exists(unreadable));
    presets().customPresetsLibraryController->setSelectedObjects({presets().customPresetsLibrary.front()});
    presets().deletePreset();
    EXPECT_FALSE(QFileInfo::exists(unreadable));
    // The deleted row had no name, so the quotes stay empty.
    EXPECT_EQ(shownTexts(), QStringList({"Done | Custom preset '' has been deleted."}));

    // Deleting the selected preset removes its file and tells so.
    writePreset(QStringLiteral("third.plist"), preferences(QStringLiteral("Third"), {}, {}, {}));
    presets().displayAllCustomPresets();
    waitForRows();
    select({QStringLiteral("Third")});
    m_alerts->clear();
    presets().deletePreset();
    EXPECT_FALSE(QFileInfo::exists(m_folder + QStringLiteral("third.plist")));
    EXPECT_EQ(shownTexts(), QStringList({"Done | Custom preset 'Third' has been deleted."}));
    // Waits for the listing the deletion started, so the case does not end with a worker still
    // reading the folder.
    waitForRows();
}

TEST_F(PACustomPresetsWindowTest, ConfirmationsAreSilencedByTheirBoxWhicheverButton)
{
    writePreset(QStringLiteral("one.plist"), preferences(QStringLiteral("One"), {}, {}, {}));
    presets().showWin();
    waitForRows();
    select({QStringLiteral("One")});
    // One row per command: the member to call, the user-defaults key that silences its sheet, and
    // the sheet's texts and buttons.
    const struct
    {
        void (PACustomPresetsWindowController::*command)();
        QString key;
        QString message;
        QString informative;
        QStringList buttons;
    } rows[] = {
        {&PACustomPresetsWindowController::overwritePreset,
         PACustomPresetsWindowController::overwriteWarningKey,
         "Overwrite selected preset?",
         "This operation is irreversible. Are you sure you want to overwrite selected custom preset with "
         "current "
         "Palisor configuration?",
         {"Yes, overwrite selected custom preset", "No"}},
        {&PACustomPresetsWindowController::deletePreset,
         PACustomPresetsWindowController::deleteWarningKey,
         "Delete custom preset?",
         "Deleted custom presets cannot be restored. Are you sure you want to delete selected custom preset "
         "'One'?",
         {"Yes, delete selected custom preset", "No"}},
        {&PACustomPresetsWindowController::enablePreset,
         PACustomPresetsWindowController::enableWarningKey,
         "Activate selected custom preset?",
         "Activating a new custom preset deletes and replaces current configuration. To store current "
         "configuration please export it to file or save it as custom preset. ",
         {"Activate selected custom preset", "Cancel"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.message.toStdString());
        m_alerts->clear();
        // Answers the next sheet with its second button, No or Cancel, and the second argument
        // ticks the suppression box, as the key set afterwards shows.
        m_alerts->queueAnswer(AlertSecondButtonReturn, true);
        (presets().*row.command)();
        drainEvents();
        ASSERT_EQ(m_alerts->shown().size(), 1);
        const Alert& alert = m_alerts->shown().first();
        EXPECT_EQ(alert.messageText, row.message);
        EXPECT_EQ(alert.informativeText, row.informative);
        EXPECT_EQ(alert.buttons, row.buttons);
        EXPECT_TRUE(alert.showsSuppressionButton);
        // "NSCaution" is the icon name the recorded alert carries.
        EXPECT_EQ(alert.icon, "NSCaution");
        EXPECT_EQ(m_alerts->shownOn().first(), presets().window);
        // Ticking the box silences the sheet whichever button was pressed.
        EXPECT_TRUE(userDefaults().boolForKey(row.key));
        EXPECT_TRUE(QFileInfo::exists(m_folder + QStringLiteral("one.plist"))) << "the answer was no";
    }
}

// Every save, rewrite and deletion lists the folder anew; the rows the user
// chose stay chosen, by their file.
TEST_F(PACustomPresetsWindowTest, ARelistingKeepsTheSelectedPresets)
{
    writeNamedPresets({"A", "B", "C", "D"});
    presets().showWin();
    waitForRows();
    // Silenced, so each overwrite runs without a sheet.
    userDefaults().setBool(true, PACustomPresetsWindowController::overwriteWarningKey);
    // Sorted, so a two-row selection compares without regard to its order.
    const auto selectedNames = [this] {
        QStringList names = namesOf(presets().customPresetsLibraryController->selectedObjects());
        names.sort();
        return names;
    };
    // Each way the folder gets relisted: reopening the window, saving a new preset under a drawn
    // 16-character name, and overwriting the selection.
    const struct
    {
        const char* relisting;
        std::function<void()> run;
    } rows[] = {
        {"reopening", [this] { presets().showWin(); }},
        {"saving",
         [this] {
             presets().p_name->setText(QStringLiteral("New"));
             // Index 0 is "none": the new presets bind no location, so none of them is refused.
             presets().locationPopup->selectItemAtIndex(0);
             EXPECT_TRUE(
                 presets().writeCustomPreset(PACustomPresetsWindowController::randomCharacterFunc(16)));
         }},
        {"overwriting",
         [this] {
             presets().overwritePreset();
             drainEvents();
         }},
    };
    // One row, then two; with two selected overwritePreset does nothing, yet the selection must
    // still survive the relistings.
    for (const QStringList& chosen : {QStringList{"B"}, QStringList{"A", "C"}}) {
        for (const auto& row : rows) {
            SCOPED_TRACE(std::string(row.relisting) + " with " + chosen.join(',').toStdString());
            select(chosen);
            ASSERT_EQ(selectedNames(), chosen);
            row.run();
            // Saving and overwriting relist the folder; waiting here lets the new rows replace the
            // old ones before the selection is checked.
            waitForRows();
            EXPECT_EQ(selectedNames(), chosen);
        }
    }
    // After all those listings the selected row is still the one the
    // commands take.
    select({QStringLiteral("B")});
    m_alerts->clear();
    // Two overwrites in a row: the relisting after the first must leave the selection on B's file,
    // or the second would name another preset.
    presets().overwritePreset();
    drainEvents();
    presets().overwritePreset();
    drainEvents();
    EXPECT_EQ(shownTexts(), QStringList({"Done | Custom preset 'B' has been overwritten.",
                                         "Done | Custom preset 'B' has been overwritten."}));
}

TEST_F(PACustomPresetsWindowTest, ADeletedRowsNeighbourIsSelected)
{
    writeNamedPresets({"A", "B", "C", "D"});
    presets().showWin();
    waitForRows();
    // Silenced, so each deletePreset removes its file at once.
    userDefaults().setBool(true, PACustomPresetsWindowController::deleteWarningKey);
    // The rows in the order shown, which is where neighbours are taken from.
    const auto listed = [this] {
        return namesOf(presets().customPresetsLibraryController->arrangedObjects());
    };
    // A row inside the list: the next one takes its place. The last row:
    // the one before it. The only row: nothing is left to select.
    for (const int index : {1, 2, 0, 0}) {
        const QStringList before = listed();
        SCOPED_TRACE(before.join(',').toStdString());
        ASSERT_LT(index, before.size());
        select({before.at(index)});
        presets().deletePreset();
        waitForRows();
        QStringList expected = before;
        expected.removeAt(index);
        ASSERT_EQ(listed(), expected);
        // The expected index is min(index, size - 1): the same index when a row took its place,
        // otherwise the new last row.
        if (expected.isEmpty())
            EXPECT_TRUE(presets().customPresetsLibraryController->selectionIndexes().empty());
        else
            EXPECT_EQ(presets().customPresetsLibraryController->selectionIndexes(),
                      std::vector<int>{std::min<int>(index, expected.size() - 1)});
    }
    // All four files were deleted.
    EXPECT_TRUE(presetFiles().isEmpty());
}

TEST_F(PACustomPresetsWindowTest, TheDeleteSheetNamesThePresetAndDeletesOnlyThatOne)
{
    writeNamedPresets({"A", "B", "C"});
    // An unreadable file in a subfolder, listed without a name.
    writeText(m_folder + QStringLiteral("sub/broken.plist"), "<plist><array><dict>");
    presets().showWin();
    waitForRows();
    // Held, so each sheet stays pending until it is answered.
    m_alerts->setHoldSheets(true);

    // A row without a name is named by its file.
    const auto& library = presets().customPresetsLibrary;
    const auto nameless = std::find_if(library.begin(), library.end(),
                                       [](const auto& preset) { return preset->presetName().isEmpty(); });
    ASSERT_NE(nameless, library.end());
    presets().customPresetsLibraryController->setSelectedObjects({*nameless});
    presets().deletePreset();
    EXPECT_EQ(m_alerts->shown().last().informativeText,
              "Deleted custom presets cannot be restored. Are you sure you want to delete selected custom "
              "preset 'sub/broken.plist'?");
    // Cancelled: nothing is deleted.
    ASSERT_TRUE(m_alerts->answerPendingSheet(AlertSecondButtonReturn));

    // The window is listed again while the sheet is open: the named preset
    // is still the one deleted.
    select({QStringLiteral("B")});
    m_alerts->clear();
    presets().deletePreset();
    ASSERT_EQ(m_alerts->pendingSheetCount(), 1);
    EXPECT_EQ(m_alerts->shown().first().messageText, "Delete custom preset?");
    EXPECT_EQ(m_alerts->shown().first().informativeText,
              "Deleted custom presets cannot be restored. Are you sure you want to delete selected custom "
              "preset 'B'?");
    // Relists while B's sheet is still pending.
    presets().showWin();
    waitForRows();
    ASSERT_TRUE(m_alerts->answerPendingSheet(AlertFirstButtonReturn));
    // Only B's file is gone, even after a relisting that replaced every row.
    EXPECT_EQ(presetFiles(), QStringList({"a.plist", "c.plist", "sub/broken.plist"}));
    EXPECT_EQ(shownTexts().last(), "Done | Custom preset 'B' has been deleted.");

    // The named preset went meanwhile and a listing selected its neighbour:
    // confirming deletes nothing the user was not asked about.
    select({QStringLiteral("C")});
    m_alerts->clear();
    presets().deletePreset();
    // C's file is removed by hand before the answer, so the relisting selects a neighbour.
    ASSERT_TRUE(QFile::remove(m_folder + QStringLiteral("c.plist")));
    presets().showWin();
    waitForRows();
    ASSERT_EQ(presets().customPresetsLibraryController->selectedObjects().size(), 1u);
    // Confirming now deletes neither C, already gone, nor the newly selected neighbour.
    ASSERT_TRUE(m_alerts->answerPendingSheet(AlertFirstButtonReturn));
    EXPECT_EQ(presetFiles(), QStringList({"a.plist", "sub/broken.plist"}));
    EXPECT_EQ(m_alerts->shown().size(), 1) << "no Done for a deletion that did not happen";
}

// What each command does while a connection alert holds the queue.
TEST_F(PACustomPresetsWindowTest, CommandsWhileAConnectionAlertIsOpen)
{
    const QString one =
        writePreset(QStringLiteral("one.plist"),
                    preferences(QStringLiteral("One"), {}, QStringLiteral("H"), {}), true, "oneapp");
    presets().showWin();
    waitForRows();
    const QByteArray stored = readText(one);
    // command names what is run; silenced, whether its warning is set; sheets, how many
    // confirmation sheets appear; fileKept, whether one.plist remains; loaded, whether its app is
    // loaded once the alert is answered.
    struct Row
    {
        const char* command;
        bool silenced;
        int sheets;
        bool fileKept;
        bool loaded;
    };
    // The delete row comes last because it removes one.plist, which every other row needs; an
    // asked overwrite shows a sheet that is answered yes, yet the file keeps its bytes.
    const Row rows[] = {
        {"save", false, 0, true, false},      {"overwrite", true, 0, true, false},
        {"overwrite", false, 1, true, false}, {"activate", true, 0, true, false},
        {"activate", false, 1, true, false},  {"delete", false, 1, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.command) + (row.silenced ? " silenced" : " asked"));
        // Reset on each pass, so a silenced row does not silence the asked rows after it.
        userDefaults().removeObjectForKey(PACustomPresetsWindowController::overwriteWarningKey);
        userDefaults().removeObjectForKey(PACustomPresetsWindowController::enableWarningKey);
        // Relisted on each pass, so the row selected is the current one.
        presets().displayAllCustomPresets();
        waitForRows();
        select({QStringLiteral("One")});
        m_alerts->clear();
        const QString command = QLatin1String(row.command);
        if (row.silenced)
            userDefaults().setBool(true, command == "overwrite"
                                             ? PACustomPresetsWindowController::overwriteWarningKey
                                             : PACustomPresetsWindowController::enableWarningKey);
        openConnectionAlert();
        // Any sheet that comes up is answered with its first button, the yes, with the box ticked.
        m_alerts->queueAnswer(AlertFirstButtonReturn, true);
        if (command == "save")
            presets().saveCurrent();
        else if (command == "overwrite")
            presets().overwritePreset();
        else if (command == "activate")
            presets().enablePreset();
        else
            presets().deletePreset();
        int sheets = 0;
        // Confirmation sheets are the alerts with a suppression box; other alerts shown are not
        // counted.
        for (const Alert& alert : m_alerts->shown())
            sheets += alert.showsSuppressionButton ? 1 : 0;
        EXPECT_EQ(sheets, row.sheets);
        EXPECT_EQ(QFileInfo::exists(one), row.fileKept);
        if (row.fileKept) {
            EXPECT_EQ(readText(one), stored);
        }
        // The alert is answered only after the checks, so what ran while it was open is told apart
        // from what runs after it.
        answerConnectionAlert();
        EXPECT_EQ(managedAppNames().contains("oneapp"), row.loaded);
        // One file, or none after the delete: no command wrote a file of its own.
        EXPECT_EQ(presetFiles().size(), row.fileKept ? 1 : 0);
    }
}

// Requests being decided hold the queue with no alert on screen: an
// activation waits its turn and says "Done" once, when it has loaded; only
// an alert that comes up among the requests ahead of it refuses it.
TEST_F(PACustomPresetsWindowTest, AnActivationBehindABusyRoadWaitsItsTurn)
{
    presets().showWin();
    waitForRows();
    // Silenced, so the only alerts shown are the outcome.
    userDefaults().setBool(true, PACustomPresetsWindowController::enableWarningKey);
    const QString alertOpen =
        QStringLiteral("A connection alert is open | Answer the connection alert first, then try again.");
    // roadBusy suspends the queue with no alert open; told lists every text expected by the end;
    // loaded says whether the preset's app ends up loaded.
    const struct
    {
        const char* preset;
        bool roadBusy;
        // A request ahead of the activation raises an alert in its turn.
        bool alertAhead;
        QStringList told;
        bool loaded;
    } cases[] = {
        {"Busy", true, false, {"Done | Custom preset 'Busy' has been loaded and activated."}, true},
        {"Refused", false, true, {alertOpen}, false},
        {"Answered", true, true, {"Done | Custom preset 'Answered' has been loaded and activated."}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.preset);
        const QString name = QString::fromLatin1(c.preset);
        writePreset(name.toLower() + QStringLiteral(".plist"), preferences(name, {}, {}, {}), true,
                    name.toLower() + QStringLiteral("app"));
        presets().displayAllCustomPresets();
        waitForRows();
        select({name});
        m_alerts->clear();
        const int sentBefore = postsNamed(QStringLiteral("newAppListReceived")).size();

        // Requests are held with no alert on screen.
        if (c.roadBusy)
            synchronizedQueue().suspend();
        // Queued ahead of the activation: in its turn it suspends the queue and marks an alert
        // open, as a connection alert would.
        if (c.alertAhead)
            synchronizedQueue().asyncBarrier([] {
                synchronizedQueue().suspend();
                isNotifyWindowOpen = true;
            });
        presets().enablePreset();
        if (c.roadBusy) {
            EXPECT_TRUE(shownTexts().isEmpty()) << "nothing is told of a load that only waits";
            // A maximum of 0 puts the bar in its busy state.
            EXPECT_EQ(presets().progr->maximum(), 0) << "the activation is under way";
            // Letting the queue run lets the activation load, or, with an alert ahead, lets that
            // alert come up first.
            synchronizedQueue().resume();
            drainEvents();
        }
        if (c.alertAhead) {
            ASSERT_TRUE(isNotifyWindowOpen);
            // Refused already when it is not to load; nothing told yet when it will load after the
            // answer.
            EXPECT_EQ(shownTexts(), c.loaded ? QStringList() : c.told);
            answerConnectionAlert();
        }
        EXPECT_EQ(shownTexts(), c.told);
        EXPECT_EQ(managedAppNames().contains(name.toLower() + QStringLiteral("app")), c.loaded);
        EXPECT_EQ(postsNamed(QStringLiteral("newAppListReceived")).size() > sentBefore, c.loaded);
        // Every case ends with the bar stopped, loaded or not.
        EXPECT_EQ(presets().progr->maximum(), 1) << "stopped";
    }
}

TEST_F(PACustomPresetsWindowTest, ALocationChangeActivatesTheBoundPresetFromStartUp)
{
    // The window was never opened.
    writePreset(QStringLiteral("home.plist"),
                preferences(QStringLiteral("At home"), {}, QStringLiteral("H"), {}), true, "homeapp");
    writePreset(QStringLiteral("office.plist"),
                preferences(QStringLiteral("Work"), {}, QStringLiteral("O"), {}), false, "officeapp");
    ASSERT_FALSE(presets().window);

    // T has no preset, so this change loads nothing and tells nothing.
    appNotificationCenter().post(QStringLiteral("locationID"),
                                 {{QStringLiteral("locationID"), QStringLiteral("T")}});
    // A post without a locationID is ignored.
    appNotificationCenter().post(QStringLiteral("locationID"), {});
    waitForSwitch();
    EXPECT_TRUE(m_alerts->shown().isEmpty());
    EXPECT_FALSE(managedAppNames().contains("homeapp"));

    appNotificationCenter().post(QStringLiteral("locationID"),
                                 {{QStringLiteral("locationID"), QStringLiteral("H")}});
    waitForSwitch();
    EXPECT_TRUE(managedAppNames().contains("homeapp"));
    // Announced by an alert because displayAlertWhenSwitchingLocationAwarenessPreset is on.
    EXPECT_EQ(shownTexts(),
              QStringList({"Palisor firewall configuration has changed | A network location change has been "
                           "detected, preset 'At home' has been activated."}));

    // Turning this global off silences the announcement, not the switch.
    displayAlertWhenSwitchingLocationAwarenessPreset = false;
    m_alerts->clear();
    appNotificationCenter().post(QStringLiteral("locationID"),
                                 {{QStringLiteral("locationID"), QStringLiteral("O")}});
    waitForSwitch();
    // office.plist is in the plain form and loads all the same.
    EXPECT_TRUE(managedAppNames().contains("officeapp"));
    EXPECT_TRUE(m_alerts->shown().isEmpty());
}

TEST_F(PACustomPresetsWindowTest, ALocationChangeDuringAConnectionAlertLoadsAfterTheAnswer)
{
    writePreset(QStringLiteral("home.plist"),
                preferences(QStringLiteral("At home"), {}, QStringLiteral("H"), {}), true, "homeapp");
    writePreset(QStringLiteral("office.plist"),
                preferences(QStringLiteral("Work"), {}, QStringLiteral("O"), {}), true, "officeapp");
    // Both changes below arrive while the alert holds the queue.
    openConnectionAlert();
    appNotificationCenter().post(QStringLiteral("locationID"),
                                 {{QStringLiteral("locationID"), QStringLiteral("H")}});
    appNotificationCenter().post(QStringLiteral("locationID"),
                                 {{QStringLiteral("locationID"), QStringLiteral("O")}});
    // Nothing loads and nothing is told while the alert is open.
    waitForSwitch();
    EXPECT_FALSE(managedAppNames().contains("homeapp"));
    EXPECT_FALSE(managedAppNames().contains("officeapp"));
    EXPECT_TRUE(m_alerts->shown().isEmpty());

    // The location in force when the alert is answered is the one loaded, once.
    answerConnectionAlert();
    waitForSwitch();
    EXPECT_TRUE(managedAppNames().contains("officeapp"));
    EXPECT_FALSE(managedAppNames().contains("homeapp"));
    // One alert for the one load; H, superseded, was never loaded.
    EXPECT_EQ(m_alerts->shown().size(), 1);

    // A change noticed while the look-up for the one before is under way,
    // and a connection alert that opens before that look-up ends: after the
    // answer the later location is loaded, not the one looked up.
    appNotificationCenter().post(QStringLiteral("locationID"),
                                 {{QStringLiteral("locationID"), QStringLiteral("O")}});
    appNotificationCenter().post(QStringLiteral("locationID"),
                                 {{QStringLiteral("locationID"), QStringLiteral("H")}});
    // Opened right after the posts, before the look-up for O has ended.
    openConnectionAlert();
    waitForSwitch();
    // Still the earlier load: the alert holds back both new changes.
    EXPECT_EQ(managedAppNames(), QStringList{"officeapp"});
    answerConnectionAlert();
    waitForSwitch();
    // H, the later location, replaces the office apps rather than adding to them.
    EXPECT_EQ(managedAppNames(), QStringList{"homeapp"});
}

// A change of network is when requests crowd in: a switch whose load waits
// behind them is told once the load has run, however long that took.
TEST_F(PACustomPresetsWindowTest, ASwitchLoadedBehindABusyRoadIsToldWhenItHasLoaded)
{
    // Per case: whether the switch is announced, whether a connection alert opens while the load
    // waits, whether the preset file is removed before the load runs, and whether its app is
    // loaded in the end.
    const struct
    {
        const char* preset;
        bool announce;
        bool alertAhead;
        bool removed;
        bool loaded;
    } cases[] = {
        {"Announced", true, false, false, true},
        {"Behind an alert", true, true, false, true},
        {"Silent", false, false, false, true},
        {"Gone meanwhile", true, false, true, false},
    };
    int move = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.preset);
        const QString name = QString::fromLatin1(c.preset);
        // Each case binds a fresh ID and app, L1 to L4 and app1 to app4, so the files of earlier
        // cases, still in the folder, never match.
        const QString id = QStringLiteral("L%1").arg(++move);
        const QString app = QStringLiteral("app%1").arg(move);
        const QString path =
            writePreset(id + QStringLiteral(".plist"), preferences(name, {}, id, {}), true, app);
        displayAlertWhenSwitchingLocationAwarenessPreset = c.announce;
        m_alerts->clear();

        // Suspended before the post, so the load queues behind what is held.
        synchronizedQueue().suspend();
        appNotificationCenter().post(QStringLiteral("locationID"), {{QStringLiteral("locationID"), id}});
        ASSERT_TRUE(processEventsUntil([] { return synchronizedQueue().pendingCount() > 0; }))
            << "the load waits behind the request";
        if (c.alertAhead)
            openConnectionAlert();
        // Removed while the load waits, so at its turn there is nothing to load and nothing is
        // told.
        if (c.removed)
            ASSERT_TRUE(QFile::remove(path));
        synchronizedQueue().resume();
        drainEvents();
        if (c.alertAhead) {
            // While the alert is open, a load it holds tells nothing.
            EXPECT_TRUE(shownTexts().isEmpty());
            answerConnectionAlert();
        }
        waitForSwitch();
        EXPECT_EQ(managedAppNames().contains(app), c.loaded);
        const QStringList told{
            QStringLiteral("Palisor firewall configuration has changed | A network location "
                           "change has been detected, preset '") +
            name + QStringLiteral("' has been activated.")};
        // Told only when the load ran and announcing is on.
        EXPECT_EQ(shownTexts(), c.announce && c.loaded ? told : QStringList());
    }
}

// The listing comes after the save sheet has opened: the menu follows it,
// and a save whose location it found bound is refused, whether it came
// before or after the listing. No two presets are bound to one location.
TEST_F(PACustomPresetsWindowTest, TheSaveSheetNeverOffersABoundLocation)
{
    const auto items = [this] {
        QStringList titles;
        for (QAction* item : presets().locationPopup->itemArray())
            titles.append(PopUpButton::itemTitle(item));
        return titles;
    };
    // The text told after the sheet when Home, already bound to "Home rules", is picked.
    const QString refused = QStringLiteral(
        "Custom preset not saved | Custom preset 'Mine' was not saved: the network location 'Home' is "
        "already "
        "bound to custom preset 'Home rules', and a location takes one preset. Save it again with another "
        "location, or with none.");
    // pick is the menu index chosen, where 1 is Home and 2 is Office in "none", Home, Office,
    // Train; bound lists every location ID bound once the save is done.
    const struct
    {
        const char* label;
        int pick;
        bool savedBeforeTheListing;
        QStringList told;
        QStringList bound;
    } cases[] = {
        {"Home picked, listed while the sheet is open", 1, false, {refused}, {"H"}},
        {"Home picked, saved before the listing", 1, true, {refused}, {"H"}},
        {"Office picked, saved before the listing", 2, true, {}, {"H", "O"}},
    };
    presets().showWin();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        waitForRows();
        // Each pass starts from an emptied, relisted folder, so Home is free when the pass begins.
        for (const QString& file : presetFiles())
            QFile::remove(m_folder + file);
        presets().displayAllCustomPresets();
        waitForRows();
        // Bound since the last listing, and not listed yet when the sheet opens.
        writePreset(QStringLiteral("home.plist"), preferences(QStringLiteral("Home rules"), {},
                                                              QStringLiteral("H"), QStringLiteral("Home")));
        // This listing is not awaited: the sheet opens while it runs, with Home still offered.
        presets().displayAllCustomPresets();
        m_alerts->clear();
        m_alerts->setHoldSheets(true);
        presets().saveCurrent();
        ASSERT_EQ(m_alerts->pendingSheetCount(), 1);
        EXPECT_EQ(items(), QStringList({"none", "Home", "Office", "Train"}));
        presets().locationPopup->selectItemAtIndex(c.pick);
        presets().p_name->setText(QStringLiteral("Mine"));
        if (!c.savedBeforeTheListing) {
            waitForRows();
            // Once the listing ends, the open sheet's menu drops Home and its ID.
            EXPECT_EQ(items(), QStringList({"none", "Office", "Train"}));
            EXPECT_EQ(presets().locationIDsArray, QStringList({"O", "T"}));
        }
        // Released, so the refusal shown after the answer is not held.
        m_alerts->setHoldSheets(false);
        ASSERT_TRUE(m_alerts->answerPendingSheet(AlertFirstButtonReturn));
        waitForRows();
        // mid(1) skips the save sheet itself, the first alert shown.
        EXPECT_EQ(shownTexts().mid(1), c.told);
        QStringList bound;
        for (const auto& preset : presets().customPresetsLibrary)
            bound.append(preset->presetLocationID());
        bound.sort();
        // H stays bound to "Home rules" alone; only the Office pick adds O.
        EXPECT_EQ(bound, c.bound);
    }
}

TEST_F(PACustomPresetsWindowTest, AnotherUsersPresetIsListedWithItsOwnerAndNeverSwitchedTo)
{
    // Only root may change a file's owner as below.
    if (::geteuid() != 0)
        GTEST_SKIP() << "giving a file to another user needs root";
    const QString theirs =
        writePreset(QStringLiteral("theirs.plist"),
                    preferences(QStringLiteral("Planted"), {}, QStringLiteral("H"), {}), true, "planted");
    // Handed to user and group 4242, not the user running the test.
    ASSERT_EQ(::chown(QFile::encodeName(theirs).constData(), 4242, 4242), 0);
    // A link in the folder is neither listed nor read.
    const QString mine = writePreset(QStringLiteral("mine.plist.target"),
                                     preferences(QStringLiteral("Linked"), {}, QStringLiteral("O"), {}));
    // The target's own name, ending in ".target", is not listed either.
    ASSERT_TRUE(QFile::link(mine, m_folder + QStringLiteral("link.plist")));

    presets().displayAllCustomPresets();
    waitForRows();
    // Only the other user's file is listed: neither the link nor its target.
    ASSERT_EQ(presets().customPresetsLibrary.size(), 1u);
    EXPECT_EQ(presets().customPresetsLibrary.front()->presetName(), "Planted");
    // The row shows its owner's numeric user ID.
    EXPECT_EQ(presets().customPresetsLibrary.front()->presetOwner(), "4242");
    EXPECT_TRUE(presets().getPalisorConf(m_folder + QStringLiteral("link.plist")).isEmpty());
    // Another user's preset is never the answer to a lookup, so the switch to H below finds
    // nothing to load.
    EXPECT_EQ(presets().getPathOfPresetWithLocationID(QStringLiteral("H")), QString());
    EXPECT_EQ(presets().getPathOfPresetWithLocationID(QStringLiteral("O")), QString());

    appNotificationCenter().post(QStringLiteral("locationID"),
                                 {{QStringLiteral("locationID"), QStringLiteral("H")}});
    waitForSwitch();
    EXPECT_FALSE(managedAppNames().contains("planted"));
}

TEST_F(PACustomPresetsWindowTest, TheMenuItemOpensTheWindowAndTheFolderIsMadeShared)
{
    // Triggering the menu item opens the window.
    m_interface->palisorController()->custompresetsItem->trigger();
    ASSERT_TRUE(presets().window);
    EXPECT_TRUE(presets().window->isVisible());
    struct stat info;
    ASSERT_EQ(::stat(QFile::encodeName(m_folder).constData(), &info), 0);
    // 01777: anyone may create files in the folder, and the sticky bit lets only a file's owner
    // remove or rename it.
    EXPECT_EQ(info.st_mode & 07777, 01777u);
    m_interface->appDelegate()->closeAllWindows();
    // Hidden, not destroyed: the pointer is still there to ask.
    EXPECT_FALSE(presets().window->isVisible());
}

TEST_F(PACustomPresetsWindowTest, ScreenshotsOfTheWindowAndItsSaveSheet)
{
    writePreset(QStringLiteral("a.plist"),
                preferences(QStringLiteral("Office"), QStringLiteral("Strict rules at work"),
                            QStringLiteral("O"), QStringLiteral("Office")));
    writePreset(QStringLiteral("b.plist"), preferences(QStringLiteral("Home"), QStringLiteral("Relaxed"),
                                                       QStringLiteral("H"), QStringLiteral("Home")));
    writePreset(QStringLiteral("c.plist"),
                preferences(QStringLiteral("Travel"), QStringLiteral("Block all but mail"), {}, {}));
    // PALISOR_TEST_BINARY_DIR is a string literal, joined to the path at compile time.
    const QString folder = QStringLiteral(PALISOR_TEST_BINARY_DIR "/screenshots");
    QDir().mkpath(folder);
    presets().showWin();
    waitForRows();
    select({QStringLiteral("Home")});
    presets().window->resize(720, 360);
    drainEvents();
    EXPECT_TRUE(presets().window->grab().save(folder + QStringLiteral("/custom-presets-window.png")));

    // With no shared presenter the sheet is a real QMessageBox, so it can be found and grabbed.
    AlertPresenter::setShared(nullptr);
    presets().saveCurrent();
    QMessageBox* sheet = nullptr;
    processEventsUntil([&] { return (sheet = visibleTopLevel<QMessageBox>()) != nullptr; });
    // Put back before the assertion, so a missing sheet does not leave the rest of the case
    // without recorded alerts.
    AlertPresenter::setShared(&m_alerts.presenter());
    ASSERT_NE(sheet, nullptr);
    presets().p_name->setText(QStringLiteral("Café"));
    presets().p_description->setText(QStringLiteral("Only the browser and mail"));
    drainEvents();
    EXPECT_TRUE(sheet->grab().save(folder + QStringLiteral("/custom-presets-save-sheet.png")));
    // Closed by hand, since nothing answers it.
    sheet->close();
    drainEvents();
}

} // namespace

namespace {

// Without the test's list, the sheet offers the system's network locations.
TEST_F(PACustomPresetsWindowTest, TheSaveSheetOffersTheSystemsLocations)
{
    // Skipped where NetworkManager answers, because the system's list then comes from it rather
    // than from the file written below.
    if (NetworkManagerLocations().isAvailable())
        GTEST_SKIP() << "this machine's NetworkManager lists the locations";
    // A location store at its default path: two sets, with W-1 current.
    writePlist(FileNetworkLocations::defaultPath(),
               QVariantMap{{"Sets", QVariantList{QVariantMap{{"Name", "Wired"}, {"SetID", "W-1"}},
                                                 QVariantMap{{"Name", "Café"}, {"SetID", "C-2"}}}},
                           {"CurrentSet", "W-1"}});
    writePreset(QStringLiteral("wired.plist"),
                preferences(QStringLiteral("Desk"), {}, QStringLiteral("W-1"), {}));
    // A controller of its own, without the fixture's fixed list in locationsSource, so it asks the
    // system.
    PACustomPresetsWindowController fresh;
    fresh.showWin();
    waitForRows(fresh);
    m_alerts->setHoldSheets(true);
    fresh.saveCurrent();
    const auto items = [&] {
        QStringList titles;
        for (QAction* item : fresh.locationPopup->itemArray())
            titles.append(PopUpButton::itemTitle(item));
        return titles;
    };
    // The menu fills after the sheet opens.
    EXPECT_TRUE(processEventsUntil([&] { return items().size() > 1; }));
    // Wired is left out because wired.plist binds W-1.
    EXPECT_EQ(items(), QStringList({"none", "Café"}));
    EXPECT_EQ(fresh.locationIDsArray, QStringList({"C-2"}));
    EXPECT_TRUE(m_alerts->answerPendingSheet(AlertSecondButtonReturn));
}

} // namespace

namespace {

// The whole road: a reachability report finds another current set, the
// watcher posts it, and the preset bound to it is loaded; the start-up
// location only arms the watcher.
TEST_F(PACustomPresetsWindowTest, SwitchingLocationsAToBToALoadsTheirPresets)
{
    // A store under the root; current() rewrites it to change which set is current.
    const QString store = rootPath(QStringLiteral("/tmp/locations.plist"));
    const auto current = [&](const char* id) {
        writePlist(store, QVariantMap{{"Sets", QVariantList{QVariantMap{{"Name", "Home"}, {"SetID", "A"}},
                                                            QVariantMap{{"Name", "Office"}, {"SetID", "B"}}}},
                                      {"CurrentSet", QString::fromLatin1(id)}});
    };
    writePreset(QStringLiteral("a.plist"),
                preferences(QStringLiteral("Home rules"), {}, QStringLiteral("A"), {}), true, "homeapp");
    writePreset(QStringLiteral("b.plist"),
                preferences(QStringLiteral("Office rules"), {}, QStringLiteral("B"), {}), true, "officeapp");
    current("A");
    ScriptedReachability flags;
    // A global the watcher sets once armed; it is reset before and after, so no other case sees it
    // set.
    locationChangeArmed = false;
    // The watcher reads locations from the store and builds each Reachability from the scripted
    // flags.
    PALocationController watcher(std::make_shared<FileNetworkLocations>(store),
                                 [&] { return std::make_unique<Reachability>(flags.makeSource()); });
    watcher.awakeFromNib();
    ASSERT_TRUE(processEventsUntil([] { return locationChangeArmed; }));
    EXPECT_TRUE(sharedAppsLibrary.empty()) << "the start-up location loads nothing";

    current("B");
    // The reachability change makes the watcher read the store again, find B current and post it.
    flags.change(ReachabilityFlag::reachable);
    drainEvents();
    waitForSwitch();
    EXPECT_EQ(managedAppNames(), QStringList({"officeapp"}));
    current("A");
    flags.change(0);
    drainEvents();
    waitForSwitch();
    EXPECT_EQ(managedAppNames(), QStringList({"homeapp"}));
    // Two alerts, one for each switch.
    EXPECT_EQ(m_alerts->shown().size(), 2);
    locationChangeArmed = false;
}

} // namespace

namespace {

// The primary connection switches back and forth faster than anyone can
// read an alert: the first switch loads at once, the switches that come
// while its alert is on screen wait, and closing it loads once where the
// network settled; one alert at a time tells of it.
TEST_F(PACustomPresetsWindowTest, AFlappingNetworkLoadsOnceWhereItSettlesWithOneAlertOnScreen)
{
    // A private bus carrying a NetworkManager that answers with the profiles and the primary
    // connection the test sets.
    PrivateBus bus(nullptr);
    ASSERT_TRUE(bus.isRunning());
    StandInNetworkManager manager(bus.address());
    ASSERT_TRUE(manager.isRunning());
    manager.setProfiles({{"Home", "uuid-a"}, {"Office", "uuid-b"}});
    manager.setPrimary("uuid-a");
    writePreset(QStringLiteral("a.plist"),
                preferences(QStringLiteral("Home rules"), {}, QStringLiteral("uuid-a"), {}), true, "homeapp");
    writePreset(QStringLiteral("b.plist"),
                preferences(QStringLiteral("Office rules"), {}, QStringLiteral("uuid-b"), {}), true,
                "officeapp");
    // loads counts loadCustomPreset notifications, and posted counts locationID posts.
    int loads = 0;
    int posted = 0;
    const auto loadCounter = appNotificationCenter().addObserver(
        QStringLiteral("loadCustomPreset"), [&](const NotificationCenter::Notification&) { ++loads; });
    const auto postCounter = appNotificationCenter().addObserver(
        QStringLiteral("locationID"), [&](const NotificationCenter::Notification&) { ++posted; });
    // Removes the observers and disarms the watcher even when an assertion ends the case early.
    const auto removeCounters = qScopeGuard([&] {
        appNotificationCenter().removeObserver(loadCounter);
        appNotificationCenter().removeObserver(postCounter);
        locationChangeArmed = false;
    });
    ScriptedReachability flags;
    locationChangeArmed = false;
    PALocationController watcher(std::make_shared<NetworkManagerLocations>(QDBusConnection::connectToBus(
                                     QString::fromLatin1(bus.address()), QStringLiteral("presets-flapping"))),
                                 [&] { return std::make_unique<Reachability>(flags.makeSource()); });
    watcher.awakeFromNib();
    ASSERT_TRUE(processEventsUntil([] { return locationChangeArmed; }));
    // Held, so each announcing alert stays on screen until it is answered.
    m_alerts->setHoldSheets(true);

    // Each switch is posted before the next one comes.
    const auto flap = [&](int from, int to) {
        // Odd steps make Office primary, and even steps Home.
        for (int i = from; i <= to; ++i) {
            manager.setPrimary(i % 2 ? "uuid-b" : "uuid-a");
            flags.change(i % 2 ? ReachabilityFlag::reachable : 0);
            ASSERT_TRUE(processEventsUntil([&] { return posted == i; }));
        }
    };
    const QString told =
        QStringLiteral("Palisor firewall configuration has changed | A network location change "
                       "has been detected, preset '%1' has been activated.");
    // Twenty switches: the first, to Office, loads at once, and step 20, the last, leaves Home
    // primary.
    flap(1, 20);
    waitForSwitch();
    EXPECT_EQ(loads, 1) << "the first switch, at once; the others wait for its alert";
    EXPECT_EQ(managedAppNames(), QStringList({"officeapp"}));
    EXPECT_EQ(shownTexts(), QStringList({told.arg("Office rules")}));

    // Closing the alert loads where the network settled, once, and tells of it.
    ASSERT_TRUE(m_alerts->answerPendingSheet(AlertFirstButtonReturn));
    waitForSwitch();
    EXPECT_EQ(loads, 2);
    EXPECT_EQ(managedAppNames(), QStringList({"homeapp"}));
    EXPECT_EQ(shownTexts(), QStringList({told.arg("Office rules"), told.arg("Home rules")}));
    // The alert for Home is now the one on screen.
    EXPECT_EQ(m_alerts->pendingSheetCount(), 1);

    // Another burst while that alert is on screen.
    flap(21, 29);
    waitForSwitch();
    // Nine more switches end at step 29, on Office; none loads while the alert is open.
    EXPECT_EQ(loads, 2);
    EXPECT_EQ(m_alerts->pendingSheetCount(), 1);
    ASSERT_TRUE(m_alerts->answerPendingSheet(AlertFirstButtonReturn));
    waitForSwitch();
    EXPECT_EQ(loads, 3);
    EXPECT_EQ(managedAppNames(), QStringList({"officeapp"}));
    ASSERT_EQ(m_alerts->shown().size(), 3);
    EXPECT_EQ(shownTexts().last(), told.arg("Office rules"));
    EXPECT_EQ(m_alerts->pendingSheetCount(), 1);
    // Answering the last alert loads nothing, because the network is where the last load left it.
    EXPECT_TRUE(m_alerts->answerPendingSheet(AlertFirstButtonReturn));
    waitForSwitch();
    EXPECT_EQ(loads, 3) << "nothing is left waiting";
    EXPECT_EQ(m_alerts->pendingSheetCount(), 0);
}

// The machine keeps moving, a second at a time: the preset of where it is
// now is in force as soon as it is found, with no time passing, or, while
// an alert tells of the last switch, as soon as that alert is closed; the
// rules of a place left never wait on a timer.
TEST_F(PACustomPresetsWindowTest, ASwitchLoadsAtOnceAndMovesASecondApartNeverWaitOnATimer)
{
    writePreset(QStringLiteral("home.plist"),
                preferences(QStringLiteral("At home"), {}, QStringLiteral("H"), {}), true, "homeapp");
    writePreset(QStringLiteral("office.plist"),
                preferences(QStringLiteral("Work"), {}, QStringLiteral("O"), {}), true, "officeapp");
    int loads = 0;
    const auto loadCounter = appNotificationCenter().addObserver(
        QStringLiteral("loadCustomPreset"), [&](const NotificationCenter::Notification&) { ++loads; });
    const auto removeCounter = qScopeGuard([&] { appNotificationCenter().removeObserver(loadCounter); });
    // Odd moves go to O and even ones to H; each waits for the switch before returning.
    const auto moveTo = [&](int move) {
        appNotificationCenter().post(
            QStringLiteral("locationID"),
            {{QStringLiteral("locationID"), QString::fromLatin1(move % 2 ? "O" : "H")}});
        waitForSwitch();
    };
    const auto rulesOf = [](int move) { return QStringList{move % 2 ? "officeapp" : "homeapp"}; };

    m_alerts->setHoldSheets(true);
    // Move 0 loads H at once and leaves its alert pending.
    moveTo(0);
    EXPECT_EQ(managedAppNames(), rulesOf(0)) << "the first switch loads at once";
    EXPECT_EQ(loads, 1);
    EXPECT_EQ(m_alerts->pendingSheetCount(), 1);

    // Twelve moves a second apart; the user closes the alert every third
    // second, and the place the machine is at then is loaded at once.
    for (int move = 1; move <= 12; ++move) {
        // The clock moves one second; the loads counted below follow the alerts being closed, not
        // the clock.
        m_clock->advance(1.0);
        moveTo(move);
        EXPECT_EQ(m_alerts->pendingSheetCount(), 1) << "one alert on screen, move " << move;
        // The alert is closed on every third move: moves 3, 6, 9 and 12 load O, H, O and H.
        if (move % 3 == 0) {
            ASSERT_TRUE(m_alerts->answerPendingSheet(AlertFirstButtonReturn));
            waitForSwitch();
            EXPECT_EQ(managedAppNames(), rulesOf(move)) << "move " << move;
        }
    }
    // The first load plus four, one per closed alert: 1 + 4 = 5.
    EXPECT_EQ(loads, 5) << "one load for each closed alert, besides the first";
    EXPECT_TRUE(m_alerts->answerPendingSheet(AlertFirstButtonReturn));

    // Without the alert, each move loads at once.
    displayAlertWhenSwitchingLocationAwarenessPreset = false;
    m_alerts->clear();
    for (int move = 13; move <= 24; ++move) {
        m_clock->advance(1.0);
        moveTo(move);
        EXPECT_EQ(managedAppNames(), rulesOf(move)) << "move " << move;
    }
    // Five earlier loads plus one for each of the 12 moves: 17.
    EXPECT_EQ(loads, 17);
    EXPECT_TRUE(m_alerts->shown().isEmpty());
}

} // namespace

namespace {

// Another user fills the shared folder with more files than are looked at,
// in folders the directory lists before our preset: ours is still listed and
// still switched to, theirs may be cut short and the list says so, and their
// preset bound to a location leaves that location free for ours.
TEST_F(PACustomPresetsWindowTest, AnotherUsersCrowdOfFilesHidesNoneOfOurs)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "giving files to another user needs root";
    const QString crowd = m_folder + QStringLiteral("crowd/");
    ASSERT_TRUE(QDir().mkpath(crowd));
    // kMostEntries + 1 empty files, one more than the listing looks at.
    for (int i = 0; i <= PACustomPresetsWindowController::kMostEntries; ++i) {
        QFile file(crowd + QString::number(i));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // Only the folder is handed to the other user; the files inside stay the test's.
    ASSERT_EQ(::chown(QFile::encodeName(crowd).constData(), 4242, 4242), 0);
    const QString theirs =
        writePreset(QStringLiteral("theirs.plist"),
                    preferences(QStringLiteral("Theirs"), {}, QStringLiteral("O"), {}), true, "theirapp");
    // Their preset binds O and belongs to the other user.
    ASSERT_EQ(::chown(QFile::encodeName(theirs).constData(), 4242, 4242), 0);
    // Our preset under a name that the directory lists after their crowd.
    const QString mine = writeMineWhere([&crowd](const QStringList& names, qsizetype index) {
        // chopped(1) drops the trailing slash, so the folder's path matches its entry.
        return index > names.indexOf(crowd.chopped(1));
    });
    ASSERT_FALSE(mine.isEmpty());

    presets().showWin();
    waitForRows();
    QStringList listed;
    for (const auto& preset : presets().customPresetsLibrary)
        listed.append(preset->presetName());
    // Ours and theirs are both listed.
    EXPECT_EQ(listed, QStringList({"Mine", "Theirs"}));
    // Only H: their binding of O is not counted, so O stays free for a save.
    EXPECT_EQ(presets().alreadyUsedLocationsIDs, QStringList{"H"});
    // The controller reports the list as cut, and the window shows listCutNote.
    EXPECT_TRUE(presets().isListCut());
    const auto* note = presets().window->findChild<QLabel*>(QStringLiteral("listCutNote"));
    ASSERT_NE(note, nullptr);
    EXPECT_TRUE(note->isVisible());
    const QString shots = QStringLiteral(PALISOR_TEST_BINARY_DIR "/screenshots");
    QDir().mkpath(shots);
    presets().window->resize(720, 360);
    drainEvents();
    EXPECT_TRUE(presets().window->grab().save(shots + QStringLiteral("/custom-presets-window-cut.png")));

    m_alerts->setHoldSheets(true);
    presets().saveCurrent();
    // O is offered because their binding is not counted; H is not, since ours binds it.
    EXPECT_EQ(presets().locationIDsArray, QStringList({"O", "T"}));
    EXPECT_TRUE(m_alerts->answerPendingSheet(AlertSecondButtonReturn));
    m_alerts->setHoldSheets(false);

    // The lookup finds ours, past the crowd.
    EXPECT_EQ(presets().getPathOfPresetWithLocationID(QStringLiteral("H")), mine);
    appNotificationCenter().post(QStringLiteral("locationID"),
                                 {{QStringLiteral("locationID"), QStringLiteral("H")}});
    waitForSwitch();
    EXPECT_EQ(managedAppNames(), QStringList{"mineapp"});
}

// Other users' entries past their bounds are skipped at the cost of their
// names: with far more of them at the top of the folder than all bounds
// together, and listed before ours, ours is still listed, looked up and
// switched to, and the log tells once what was skipped and what could not be
// read.
TEST_F(PACustomPresetsWindowTest, OtherUsersEntriesPastEveryBoundHideNoneOfOurs)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "giving files to another user needs root";
    // Bounds of 50, 10 and 200, far fewer than the 1500 files written; the guard calls
    // setWalkBounds with an empty set even when the case fails.
    PACustomPresetsWindowController::setWalkBounds({50, 10, 200});
    const auto restore = qScopeGuard([] { PACustomPresetsWindowController::setWalkBounds({}); });
    // Files that are no preset, presets that are junk, and a folder, all theirs.
    const auto theirs = [](const QString& path) {
        ASSERT_EQ(::chown(QFile::encodeName(path).constData(), 4242, 4242), 0) << path.toStdString();
    };
    ASSERT_TRUE(QDir().mkpath(m_folder));
    // 1500 files: every i divisible by 3 gives one of 500 "other" files, the rest give 1000
    // "junk…plist" files, all owned by the other user.
    for (int i = 0; i < 1500; ++i) {
        QFile file(m_folder + (i % 3 ? QStringLiteral("junk%1.plist") : QStringLiteral("other%1")).arg(i));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not a preset");
        file.close();
        theirs(file.fileName());
    }
    const QString folder = m_folder + QStringLiteral("theirs");
    ASSERT_TRUE(QDir().mkpath(folder));
    theirs(folder);
    // Ours under a name the folder lists after twice the overall bound of theirs.
    const QString mine = writeMineWhere([](const QStringList&, qsizetype index) { return index >= 400; });
    ASSERT_FALSE(mine.isEmpty());

    // Set up before the listing, so its messages are captured.
    CapturedLog log;
    presets().showWin();
    waitForRows();
    int mineListed = 0;
    for (const auto& preset : presets().customPresetsLibrary)
        mineListed += preset->presetName() == QLatin1String("Mine");
    EXPECT_EQ(mineListed, 1);
    // Eleven rows in all, one of them ours, as counted above.
    EXPECT_EQ(presets().customPresetsLibrary.size(), 11u);
    EXPECT_EQ(presets().alreadyUsedLocationsIDs, QStringList{"H"});
    EXPECT_TRUE(presets().isListCut());
    // One message for all the skipped entries and one for all the unreadable ones, not one per
    // file.
    EXPECT_EQ(log.count(QStringLiteral("were skipped")), 1) << log.messages().join('\n').toStdString();
    EXPECT_EQ(log.count(QStringLiteral("cannot be read")), 1) << log.messages().join('\n').toStdString();

    EXPECT_EQ(presets().getPathOfPresetWithLocationID(QStringLiteral("H")), mine);
    appNotificationCenter().post(QStringLiteral("locationID"),
                                 {{QStringLiteral("locationID"), QStringLiteral("H")}});
    waitForSwitch();
    EXPECT_EQ(managedAppNames(), QStringList{"mineapp"});
}

} // namespace

namespace {

// NetworkManager hangs while the save sheet opens: the sheet is there at
// once with what is known, and fills in when the answer comes, keeping what
// the user picked meanwhile.
TEST_F(PACustomPresetsWindowTest, TheSaveSheetOpensAtOnceAndFillsInWhenNetworkManagerAnswers)
{
    PrivateBus bus(nullptr);
    ASSERT_TRUE(bus.isRunning());
    StandInNetworkManager manager(bus.address());
    ASSERT_TRUE(manager.isRunning());
    manager.setProfiles({{"Home", "uuid-a"}, {"Office", "uuid-b"}});
    // The sheet's menu now asks the NetworkManager on the private bus.
    presets().locationsSource =
        PACustomPresetsWindowController::locationsOf(std::make_shared<NetworkManagerLocations>(
            QDBusConnection::connectToBus(QString::fromLatin1(bus.address()),
                                          QStringLiteral("presets-sheet")),
            10000));
    const auto items = [&] {
        QStringList titles;
        for (QAction* item : presets().locationPopup->itemArray())
            titles.append(PopUpButton::itemTitle(item));
        return titles;
    };
    presets().showWin();
    waitForRows();

    // While held, the manager leaves questions unanswered.
    manager.hold(true);
    m_alerts->setHoldSheets(true);
    presets().saveCurrent();
    EXPECT_EQ(m_alerts->pendingSheetCount(), 1);
    // Only "none" at first: nothing is known of the locations yet.
    EXPECT_EQ(items(), QStringList{"none"});
    ASSERT_TRUE(processEventsUntil([&] { return manager.questionsWaiting() > 0; }));
    manager.hold(false);
    ASSERT_TRUE(processEventsUntil([&] { return items().size() == 3; }));
    // Filled in once the answer comes.
    EXPECT_EQ(items(), QStringList({"none", "Home", "Office"}));
    EXPECT_EQ(presets().locationIDsArray, QStringList({"uuid-a", "uuid-b"}));
    EXPECT_TRUE(m_alerts->answerPendingSheet(AlertSecondButtonReturn));

    // The next sheet shows the locations known at once; the user's pick
    // outlives the answer that follows.
    manager.hold(true);
    // The profiles change while the manager is held; the sheet first shows what the last answer
    // gave.
    manager.setProfiles({{"Office", "uuid-b"}, {"Home", "uuid-a"}, {"Train", "uuid-c"}});
    presets().saveCurrent();
    EXPECT_EQ(items(), QStringList({"none", "Home", "Office"}));
    // Index 2 is Office in "none", Home, Office.
    presets().locationPopup->selectItemAtIndex(2);
    presets().p_name->setText(QStringLiteral("Work"));
    ASSERT_TRUE(processEventsUntil([&] { return manager.questionsWaiting() > 0; }));
    manager.hold(false);
    ASSERT_TRUE(processEventsUntil([&] { return items().size() == 4; }));
    // The pick is kept by its title, Office, when the answer's four items arrive.
    EXPECT_EQ(presets().locationPopup->titleOfSelectedItem(), QStringLiteral("Office"));
    EXPECT_TRUE(m_alerts->answerPendingSheet(AlertFirstButtonReturn));
    waitForRows();
    ASSERT_EQ(presets().customPresetsLibrary.size(), 1u);
    // Saved with Office's ID, uuid-b.
    EXPECT_EQ(presets().customPresetsLibrary.front()->presetLocationID(), QStringLiteral("uuid-b"));
}

} // namespace

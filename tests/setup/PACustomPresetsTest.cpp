/*
 * Checks, without any window, how the presets controller reads the shared presets folder. Each
 * case points PALISOR_ROOT at a fresh temporary directory, so the folder is m_folder under it. It
 * writes files there as property lists or raw bytes, calls displayAllCustomPresets, and spins the
 * event loop until isListing turns false, because the folder is read off the main thread. It then
 * checks the rows in customPresetsLibrary, the bound IDs in alreadyUsedLocationsIDs and the
 * lookups by file or location ID. The cases cover a missing folder, which files become rows, the
 * size, depth and count bounds, superseded listings and random file names.
 */
#include "platform/KeyedArchive.h"
#include "platform/PropertyList.h"
#include "setup/PACustomPresetsWindowController.h"
#include "support/ConfigurationRecords.h"
#include "support/EventLoop.h"
#include "support/ScopedEnvironmentVariable.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Builds the preferences record of a preset: its name, description, bound location ID and that
// location's name; an empty ID binds no location, as sub/home.plist shows by leaving
// alreadyUsedLocationsIDs untouched.
QVariantMap preferences(const QString& name, const QString& description, const QString& locationID,
                        const QString& locationName)
{
    return presetPreferencesRecord(name, description, locationID, locationName);
}

// Puts the records inside one configuration record; a file whose top-level array holds just this
// entry is read in the encoded form, as abc.plist shows.
QVariantMap wrapper(const QVariantList& records)
{
    return configurationWrapper(records);
}

class PACustomPresetsTest : public ::testing::Test
{
protected:
    // The fixture is built again for each test, so every case starts with an empty root and no
    // presets folder.
    void SetUp() override
    {
        // Asserted first, so no case runs against a root that was never created.
        ASSERT_TRUE(m_root.isValid());
        // Kept in m_env for the whole test, so every controller built in the case resolves its
        // folder under this root.
        m_env = std::make_unique<ScopedEnvironmentVariable>("PALISOR_ROOT", m_root.path().toUtf8());
        // The trailing slash lets the cases form paths as m_folder + relative; the first case
        // checks that thePath() returns exactly this string.
        m_folder = m_root.path() + QStringLiteral("/Users/Shared/Palisor/");
    }

    // The parent folders are made first so nested names such as "sub/home.plist" can be written; a
    // failed ASSERT here only leaves this helper, and the test then goes on.
    void write(const QString& relative, const QVariant& content)
    {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(m_folder + relative).path()));
        ASSERT_TRUE(PropertyList::writeFile(m_folder + relative, content));
    }

    // Writes the bytes unchanged, for files that must not parse as a property list or must be
    // bigger than the controller reads.
    void writeRaw(const QString& relative, const QByteArray& bytes)
    {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(m_folder + relative).path()));
        QFile file(m_folder + relative);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    // Lists the folder and waits for the rows.
    static void list(PACustomPresetsWindowController& controller)
    {
        controller.displayAllCustomPresets();
        // isListing stays true from the call until the worker's rows are taken in; 30000 ms bounds
        // the wait.
        ASSERT_TRUE(processEventsUntil([&] { return !controller.isListing(); }, 30000));
    }

    // Finds a row by presetPath with a linear scan, and gives nullptr when none matches; rows for
    // unreadable files carry an empty presetPath, so this never finds them.
    std::shared_ptr<PACustomPreset> row(const PACustomPresetsWindowController& controller,
                                        const QString& path)
    {
        for (const auto& preset : controller.customPresetsLibrary) {
            if (preset->presetPath() == path)
                return preset;
        }
        return nullptr;
    }

    // QTemporaryDir replaces XXXXXX to make the name unique, and removes the directory with
    // everything in it when the fixture is destroyed.
    QTemporaryDir m_root{QStringLiteral("/tmp/palisor-presets-XXXXXX")};
    // Declared after m_root, so it is destroyed first.
    std::unique_ptr<ScopedEnvironmentVariable> m_env;
    QString m_folder;
};

TEST_F(PACustomPresetsTest, MissingFolderIsCreatedAndListsNothing)
{
    PACustomPresetsWindowController controller;
    // The path is known from construction, before any listing; an unlisted controller finds no
    // preset for any location.
    EXPECT_EQ(controller.thePath(), m_folder);
    EXPECT_EQ(controller.getPathOfPresetWithLocationID(QStringLiteral("L1")), QString());
    // Constructing the controller does not create the folder; the listing below does.
    EXPECT_FALSE(QFileInfo::exists(m_folder));

    list(controller);
    EXPECT_TRUE(QFileInfo(m_folder).isDir());
    EXPECT_TRUE(controller.customPresetsLibrary.empty());
    EXPECT_EQ(controller.customPresetsLibraryController->arrangedCount(), 0);
    EXPECT_TRUE(controller.alreadyUsedLocationsIDs.isEmpty());
    // A listing on its own builds no window.
    EXPECT_TRUE(controller.window.isNull());
}

TEST_F(PACustomPresetsTest, ListsEncodedPlainAndUnreadableFiles)
{
    // The encoded form, holding the preferences record and a second record of another class;
    // getPalisorConf later returns both.
    write(QStringLiteral("abc.plist"),
          QVariantList{
              wrapper({preferences(QStringLiteral("Office"), QStringLiteral("Work"), QStringLiteral("L1"),
                                   QStringLiteral("Office Wi-Fi")),
                       QVariantMap{{QStringLiteral("PalisorClassName"), QStringLiteral("PAExclusion")}}})});
    write(QStringLiteral("sub/home.plist"),
          QVariantList{preferences(QStringLiteral("Home"), QString(), QString(), QString())});
    // Two wrappers make the array a plain one, which holds no preferences record.
    const QVariantMap twice = wrapper({preferences(QStringLiteral("Twice"), {}, QStringLiteral("L9"), {})});
    write(QStringLiteral("twowrappers.plist"), QVariantList{twice, twice});
    writeRaw(QStringLiteral("broken.plist"), "not a property list");
    writeRaw(QStringLiteral("notes.txt"), "hello");
    // Neither this nor notes.txt is listed: five rows are expected below, and "nodotplist", with
    // no dot before its "plist", is one of them.
    write(QStringLiteral("old.plist.bak"), QVariantList{preferences(QStringLiteral("Old"), {}, {}, {})});
    // Binds L1 as abc.plist does, so two files name the same location.
    write(QStringLiteral("nodotplist"),
          QVariantList{
              preferences(QStringLiteral("NoDot"), {}, QStringLiteral("L1"), QStringLiteral("Again"))});

    PACustomPresetsWindowController controller;
    list(controller);
    // Five rows: abc.plist, sub/home.plist and nodotplist with their values, plus broken.plist and
    // twowrappers.plist as empty rows.
    ASSERT_EQ(controller.customPresetsLibrary.size(), 5u);
    EXPECT_EQ(controller.customPresetsLibraryController->arrangedCount(), 5);

    const auto office = row(controller, m_folder + QStringLiteral("abc.plist"));
    ASSERT_TRUE(office);
    EXPECT_EQ(office->presetName(), QStringLiteral("Office"));
    EXPECT_EQ(office->presetDescription(), QStringLiteral("Work"));
    EXPECT_EQ(office->presetLocationID(), QStringLiteral("L1"));
    EXPECT_EQ(office->presetLocationName(), QStringLiteral("Office Wi-Fi"));

    const auto home = row(controller, m_folder + QStringLiteral("sub/home.plist"));
    ASSERT_TRUE(home);
    EXPECT_EQ(home->presetName(), QStringLiteral("Home"));
    ASSERT_TRUE(row(controller, m_folder + QStringLiteral("nodotplist")));

    int emptyRows = 0;
    for (const auto& preset : controller.customPresetsLibrary) {
        // Rows for files that could not be read carry no path, name, description or location.
        if (preset->presetPath().isEmpty()) {
            ++emptyRows;
            EXPECT_TRUE(preset->presetName().isEmpty() && preset->presetDescription().isEmpty() &&
                        preset->presetLocationID().isEmpty() && preset->presetLocationName().isEmpty());
        }
    }
    EXPECT_EQ(emptyRows, 2); // broken.plist and twowrappers.plist
    // The duplicate is kept, one entry for each file that binds L1; L9 is absent because
    // twowrappers.plist yields no preferences record.
    EXPECT_EQ(controller.alreadyUsedLocationsIDs, QStringList({QStringLiteral("L1"), QStringLiteral("L1")}));

    EXPECT_EQ(controller.getNameOfPreset(m_folder + QStringLiteral("abc.plist")), QStringLiteral("Office"));
    EXPECT_EQ(controller.getLocationNameFromFile(m_folder + QStringLiteral("abc.plist")),
              QStringLiteral("Office Wi-Fi"));
    // Unreadable and absent files both give an empty name rather than an error.
    EXPECT_EQ(controller.getPresetNameFromFile(m_folder + QStringLiteral("broken.plist")), QString());
    EXPECT_EQ(controller.getPresetNameFromFile(m_folder + QStringLiteral("missing.plist")), QString());
    EXPECT_TRUE(controller.getPalisorConf(m_folder + QStringLiteral("broken.plist")).isEmpty());
    // The wrapper is taken off: the two records inside it come back, the preferences record and
    // the "PAExclusion" one.
    EXPECT_EQ(controller.getPalisorConf(m_folder + QStringLiteral("abc.plist")).size(), 2);

    // Two files share L1: the lookup takes the one enumerated first, as the listing shows it.
    QString firstL1;
    for (const auto& preset : controller.customPresetsLibrary) {
        if (preset->presetLocationID() == QStringLiteral("L1")) {
            firstL1 = preset->presetPath();
            break;
        }
    }
    EXPECT_EQ(controller.getPathOfPresetWithLocationID(QStringLiteral("L1")), firstL1);
    // L9 is written only in twowrappers.plist, which reads as nothing, so no lookup finds it.
    EXPECT_EQ(controller.getPathOfPresetWithLocationID(QStringLiteral("L9")), QString());
    EXPECT_EQ(controller.getPathOfPresetWithLocationID(QStringLiteral("nowhere")), QString());

    // A relisting starts afresh.
    ASSERT_TRUE(QFile::remove(m_folder + QStringLiteral("abc.plist")));
    ASSERT_TRUE(QFile::remove(m_folder + QStringLiteral("nodotplist")));
    list(controller);
    // Three rows remain: sub/home.plist and the two unreadable files. Rows and bound IDs are
    // rebuilt by each listing, not added to, so no L1 is left.
    EXPECT_EQ(controller.customPresetsLibrary.size(), 3u);
    EXPECT_TRUE(controller.alreadyUsedLocationsIDs.isEmpty());
}

// Anyone can fill the shared folder: a file larger than any preset is not
// read, folders below the deepest looked at are not entered, and no more
// files are listed than the bound.
TEST_F(PACustomPresetsTest, LooksOnlyAsFarAsPresetsNeed)
{
    // An XML preset bound to L1, padded with spaces just inside its array; it stays a valid
    // property list but is kLargestPreset bytes bigger than any preset may be.
    QByteArray padded = PropertyList::toData(
        QVariantList{preferences(QStringLiteral("Padded"), {}, QStringLiteral("L1"), {})},
        PropertyList::Format::Xml);
    // 7 is the length of "<array>", so the insertion point is just past the tag; a missing tag
    // would give -1 + 7 = 6, which the next check rejects.
    const qsizetype array = padded.indexOf("<array>") + 7;
    ASSERT_GT(array, 7);
    padded.insert(array, QByteArray(PACustomPresetsWindowController::kLargestPreset, ' '));
    writeRaw(QStringLiteral("padded.plist"), padded);
    QString deepest;
    // kDeepestFolder levels of "d/": deep.plist sits in the deepest folder looked at, and
    // deeper.plist one level below it.
    for (int level = 0; level < PACustomPresetsWindowController::kDeepestFolder; ++level)
        deepest += QStringLiteral("d/");
    write(deepest + QStringLiteral("deep.plist"),
          QVariantList{preferences(QStringLiteral("Deep"), {}, QStringLiteral("L2"), {})});
    write(deepest + QStringLiteral("d/deeper.plist"),
          QVariantList{preferences(QStringLiteral("Deeper"), {}, QStringLiteral("L3"), {})});

    PACustomPresetsWindowController controller;
    list(controller);
    // Two rows: the padded file, listed but not read, and deep.plist; deeper.plist is never
    // reached.
    ASSERT_EQ(controller.customPresetsLibrary.size(), 2u);
    for (const auto& preset : controller.customPresetsLibrary) {
        // presetFile identifies the padded row even though nothing in it was read.
        if (preset->presetFile() == m_folder + QStringLiteral("padded.plist"))
            EXPECT_TRUE(preset->presetName().isEmpty());
        else
            EXPECT_EQ(preset->presetName(), QStringLiteral("Deep"));
    }
    // Only L2: the padded file's L1 was not read, and deeper.plist's L3 was not found.
    EXPECT_EQ(controller.alreadyUsedLocationsIDs, QStringList{QStringLiteral("L2")});
    EXPECT_EQ(controller.getPathOfPresetWithLocationID(QStringLiteral("L2")),
              m_folder + deepest + QStringLiteral("deep.plist"));
    EXPECT_EQ(controller.getPathOfPresetWithLocationID(QStringLiteral("L1")), QString());
    EXPECT_EQ(controller.getPathOfPresetWithLocationID(QStringLiteral("L3")), QString());

    // The same controller is listed again after the folder is emptied and refilled.
    ASSERT_TRUE(QDir(m_folder).removeRecursively());
    ASSERT_TRUE(QDir().mkpath(m_folder));
    // kMostPresets + 1 empty files, each of which would make an empty row; the listing stops at
    // the bound, one file short.
    for (int i = 0; i <= PACustomPresetsWindowController::kMostPresets; ++i)
        writeRaw(QStringLiteral("%1.plist").arg(i), {});
    list(controller);
    EXPECT_EQ(controller.customPresetsLibrary.size(),
              static_cast<size_t>(PACustomPresetsWindowController::kMostPresets));
}

// The folder is read away from the main thread: the rows shown stay usable
// meanwhile, a selection made meanwhile is kept, and a listing that a later
// one superseded is never shown.
TEST_F(PACustomPresetsTest, ListsAwayFromTheMainThreadAndShowsOnlyTheLatest)
{
    write(QStringLiteral("a.plist"), QVariantList{preferences(QStringLiteral("A"), {}, {}, {})});
    write(QStringLiteral("b.plist"), QVariantList{preferences(QStringLiteral("B"), {}, {}, {})});
    PACustomPresetsWindowController controller;
    list(controller);
    ASSERT_EQ(controller.customPresetsLibrary.size(), 2u);

    // Counts the listings shown from here on.
    QSignalSpy listed(&controller, &PACustomPresetsWindowController::presetsListed);
    controller.displayAllCustomPresets();
    // The rows of the earlier listing stay in place while this one runs.
    EXPECT_TRUE(controller.isListing());
    EXPECT_EQ(controller.customPresetsLibrary.size(), 2u);
    const auto b = row(controller, m_folder + QStringLiteral("b.plist"));
    ASSERT_TRUE(b);
    // A selection made while the listing is under way.
    controller.customPresetsLibraryController->setSelectedObjects({b});
    write(QStringLiteral("c.plist"), QVariantList{preferences(QStringLiteral("C"), {}, {}, {})});
    // Supersedes the listing started above before it has shown anything; this one also sees
    // c.plist.
    controller.displayAllCustomPresets();

    ASSERT_TRUE(processEventsUntil([&] { return !controller.isListing(); }, 30000));
    drainEvents();
    // One presetsListed for two requests: the superseded listing is dropped, not shown.
    EXPECT_EQ(listed.count(), 1);
    ASSERT_EQ(controller.customPresetsLibrary.size(), 3u);
    const auto selected = controller.customPresetsLibraryController->selectedObjects();
    // The selection outlives the listing and lands on b.plist's new row.
    ASSERT_EQ(selected.size(), 1u);
    EXPECT_EQ(selected.front()->presetName(), QStringLiteral("B"));
}

TEST_F(PACustomPresetsTest, RandomNamesUseTheLowerCaseAlphabet)
{
    const QString alphabet = QStringLiteral("abcdefghijklmnopqrstuvwxyz0123456789");
    // A length of zero gives an empty string.
    EXPECT_EQ(PACustomPresetsWindowController::randomCharacterFunc(0), QString());
    const QString name = PACustomPresetsWindowController::randomCharacterFunc(16);
    ASSERT_EQ(name.size(), 16);
    for (QChar c : name)
        EXPECT_TRUE(alphabet.contains(c)) << qPrintable(name);
    // Two draws of 16 characters from 36 symbols match with a chance of 1 in 36^16, about 8e24, so
    // this check is practically never false.
    EXPECT_NE(name, PACustomPresetsWindowController::randomCharacterFunc(16));
}

} // namespace

#include "core/PAManagedFolders.h"

#include "core/PAConfiguration.h"
#include "core/PARuleLists.h"
#include "core/SharedState.h"
#include "support/EventLoop.h"
#include "support/QtPrinters.h"
#include "support/RecordingDistributedCenter.h"
#include "support/RuleSets.h"
#include "support/SharedStateReset.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using Folder = PAManagedFolders::Folder;

// The Managed Folders' list and its edits without a window: what the editor's
// sheets, deletion and drags end in. A rule is written "path" or, built-in,
// "path*"; sent rule sets are counted as the daemon sees them.
class PAManagedFoldersTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        resetSharedState();
        m_folders.palisorconfiguration = &m_configuration;
        QObject::connect(&m_folders, &PAManagedFolders::tableReloaded, &m_folders, [this] { ++m_redraws; });
    }
    void TearDown() override
    {
        drainEvents();
        resetSharedState();
    }

    // Loads `rules` as a configuration would.
    std::vector<Folder> load(const QStringList& rules)
    {
        std::vector<Folder> folders;
        for (QString rule : rules) {
            const bool builtIn = rule.endsWith(QLatin1Char('*'));
            rule.remove(QLatin1Char('*'));
            folders.push_back(std::make_shared<PAExclusion>(rule, 0, false, builtIn));
        }
        ruleLists().replaceExclusions(folders);
        m_redraws = 0;
        return folders;
    }

    static QStringList describe(const std::vector<Folder>& folders)
    {
        QStringList names;
        for (const Folder& folder : folders)
            names << folder->path() + (folder->hardcoded() ? QStringLiteral("*") : QString());
        return names;
    }
    QStringList shown() const { return describe(m_folders.exlusionsLibrary); }

    // Rule sets sent since the last call; exclusionsList must then match the
    // editor's list, in order.
    int sends()
    {
        drainEvents();
        const int total = static_cast<int>(m_center->posts().size());
        const int count = total - m_seenSends;
        m_seenSends = total;
        EXPECT_EQ(describe(exclusionsList), shown()) << "the shared list follows the editor's";
        return count;
    }
    QStringList lastSent() { return RuleSets::lastFolders(m_center.center()); }

    static PAManagedFolders::Entry entry(const QString& path, qint64 rule = 0, bool ignored = false)
    {
        return {path, rule, ignored};
    }

    ScopedRecordingDistributedCenter m_center;
    PAConfiguration m_configuration;
    PAManagedFolders m_folders{ruleLists(), synchronizedQueue()};
    int m_redraws = 0;
    int m_seenSends = 0;
};

TEST_F(PAManagedFoldersTest, TheListFollowsTheSharedOneAndKeepsItsSelectedRules)
{
    const auto folders = load({"/a", "/b", "/usr/bin/whois*"});
    EXPECT_EQ(shown(), (QStringList{"/a", "/b", "/usr/bin/whois*"}));
    EXPECT_EQ(m_folders.exlusionsLibrary, folders);

    // Drawn again from the same rules, the selection stays; from new rules it
    // goes rather than jumping to another rule.
    m_folders.exclusionLibraryController->setSelectedObjects({folders[1]});
    m_folders.drawTable();
    EXPECT_EQ(m_folders.singleSelectedExclusion(), folders[1]);
    load({"/b"});
    EXPECT_EQ(m_folders.exclusionLibraryController->selectionIndexes(), std::vector<int>{});
}

TEST_F(PAManagedFoldersTest, PathsCompareExactlyAndTheFirstIndexIsFound)
{
    load({"/opt", "/Applications/", "/opt"});
    const struct
    {
        const char* path;
        bool found;
        int index;
    } cases[] = {
        {"/opt", true, 0},  {"/Applications/", true, 1}, {"/Applications", false, 0},
        {"/OPT", false, 0}, {"/opt/", false, 0},         {"", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(m_folders.palisorArraysContainPath(QLatin1String(c.path)), c.found);
        EXPECT_EQ(m_folders.indexOfPath(QLatin1String(c.path)), c.index);
    }
}

// Adding through the add sheet: a new path goes last, a known one takes the
// place of the rules with it, and a built-in rule is never replaced or
// removed.
TEST_F(PAManagedFoldersTest, AddingAppendsOrReplacesInPlaceAndLeavesBuiltInRules)
{
    const struct
    {
        const char* name;
        QStringList before;
        QString path;
        QStringList after;
        int replacedAt;
    } cases[] = {
        {"new path goes last", {"/a", "/b"}, "/c", {"/a", "/b", "/c"}, 2},
        {"known path is replaced in place", {"/a", "/b", "/c"}, "/b", {"/a", "/b", "/c"}, 1},
        {"the root is a path", {"/a"}, "/", {"/a", "/"}, 1},
        {"rules sharing the path become one", {"/x", "/b", "/x"}, "/x", {"/x", "/b"}, 0},
        {"a built-in rule's path changes nothing",
         {"/a", "/usr/bin/whois*"},
         "/usr/bin/whois",
         {"/a", "/usr/bin/whois*"},
         -1},
        {"a built-in rule later with the path stays", {"/x", "/b", "/x*"}, "/x", {"/x", "/b", "/x*"}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        load(c.before);
        const auto before = m_folders.exlusionsLibrary;
        m_folders.addExclusion(entry(c.path, 1, true));
        EXPECT_EQ(shown(), c.after);
        if (c.replacedAt >= 0) {
            const Folder& made = m_folders.exlusionsLibrary.at(static_cast<size_t>(c.replacedAt));
            EXPECT_EQ(made->path(), c.path);
            EXPECT_EQ(made->rule(), 1);
            EXPECT_TRUE(made->ignored());
            EXPECT_FALSE(made->hardcoded());
        } else {
            EXPECT_EQ(m_folders.exlusionsLibrary, before) << "the very same rules";
        }
        EXPECT_EQ(sends(), 1) << "sent also when nothing changed";
        EXPECT_GE(m_redraws, 1);
    }
}

TEST_F(PAManagedFoldersTest, APathThatIsNotAbsoluteOrAnOpenAlertChangesNothing)
{
    load({"/a"});
    for (const char* path : {"~/Downloads", "", "relative/dir", " /a"}) {
        SCOPED_TRACE(path);
        m_folders.addExclusion(entry(QLatin1String(path)));
        EXPECT_EQ(shown(), QStringList{"/a"});
        EXPECT_EQ(sends(), 0);
    }
    isNotifyWindowOpen = true;
    m_folders.addExclusion(entry(QStringLiteral("/b")));
    m_folders.addExclusion(entry(QStringLiteral("/c")), m_folders.exlusionsLibrary.front());
    EXPECT_EQ(shown(), QStringList{"/a"});
    EXPECT_EQ(sends(), 0);
}

// Editing through the edit sheet replaces the rule the sheet was opened for,
// at its place, also when another rule shares its path.
TEST_F(PAManagedFoldersTest, EditingReplacesOnlyTheEditedRuleAtItsPlace)
{
    const struct
    {
        const char* name;
        QStringList before;
        int edited;
        QString path;
        QStringList after;
    } cases[] = {
        {"path and rule change", {"/a", "/b", "/c"}, 1, "/bb", {"/a", "/bb", "/c"}},
        {"the second of two rules sharing a path", {"/x", "/b", "/x"}, 2, "/y", {"/x", "/b", "/y"}},
        {"the first of two rules sharing a path", {"/x", "/b", "/x"}, 0, "/y", {"/y", "/b", "/x"}},
        {"onto another rule's path: two rules with it", {"/a", "/b"}, 1, "/a", {"/a", "/a"}},
        {"the last rule", {"/a", "/b"}, 1, "/b", {"/a", "/b"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto folders = load(c.before);
        const Folder edited = folders.at(static_cast<size_t>(c.edited));
        m_folders.addExclusion(entry(c.path, 1, true), edited);
        EXPECT_EQ(shown(), c.after);
        const Folder& made = m_folders.exlusionsLibrary.at(static_cast<size_t>(c.edited));
        EXPECT_NE(made, edited);
        EXPECT_EQ(made->rule(), 1);
        EXPECT_TRUE(made->ignored());
        for (size_t i = 0; i < folders.size(); ++i) {
            if (static_cast<int>(i) == c.edited)
                continue;
            EXPECT_EQ(m_folders.exlusionsLibrary.at(i), folders.at(i)) << "rule " << i << " untouched";
        }
        EXPECT_EQ(sends(), 1);
    }
}

TEST_F(PAManagedFoldersTest, AnEditOfARuleThatWentOrIsBuiltInChangesNothing)
{
    const auto old = load({"/a", "/b"});
    // A load replaced the list while the sheet was open.
    const auto now = load({"/b", "/c"});
    m_folders.addExclusion(entry(QStringLiteral("/z")), old[0]);
    EXPECT_EQ(m_folders.exlusionsLibrary, now);

    const auto builtIn = load({"/a", "/usr/bin/whois*"});
    m_folders.addExclusion(entry(QStringLiteral("/z")), builtIn[1]);
    EXPECT_EQ(shown(), (QStringList{"/a", "/usr/bin/whois*"}));
}

TEST_F(PAManagedFoldersTest, DeletingRemovesTheRuleButNeverABuiltInOne)
{
    const auto folders = load({"/a", "/usr/bin/whois*", "/b"});
    EXPECT_TRUE(m_folders.deleteExclusion(folders[2]));
    EXPECT_EQ(shown(), (QStringList{"/a", "/usr/bin/whois*"}));
    EXPECT_EQ(sends(), 1);
    EXPECT_EQ(lastSent(), (QStringList{"/a:0", "/usr/bin/whois:0"}));

    EXPECT_TRUE(m_folders.deleteExclusion(folders[1]));
    EXPECT_EQ(shown(), (QStringList{"/a", "/usr/bin/whois*"}));
    EXPECT_EQ(sends(), 1) << "sent again all the same";

    EXPECT_FALSE(m_folders.deleteExclusion(folders[2])) << "already gone";
    isNotifyWindowOpen = true;
    EXPECT_FALSE(m_folders.deleteExclusion(folders[0]));
    EXPECT_EQ(shown(), (QStringList{"/a", "/usr/bin/whois*"}));
    EXPECT_EQ(sends(), 0);
}

// The strategies empty the list before putting their own rules in: only the
// built-in rules stay, and the strategy draws and sends once it is done.
TEST_F(PAManagedFoldersTest, DeletingAllLeavesBuiltInRulesAndNeitherDrawsNorSends)
{
    load({"/a", "/usr/bin/whois*", "/b", "/c"});
    m_folders.deleteAllExclusions();
    EXPECT_EQ(shown(), QStringList{"/usr/bin/whois*"});
    EXPECT_EQ(describe(exclusionsList), QStringList{"/usr/bin/whois*"});
    EXPECT_EQ(m_redraws, 0);
    drainEvents();
    EXPECT_TRUE(m_center->posts().isEmpty());
}

TEST_F(PAManagedFoldersTest, TheBuiltInRuleGoesToTheSharedListOnce)
{
    load({"/a"});
    m_folders.addHardCodedExclusions();
    EXPECT_EQ(describe(exclusionsList), (QStringList{"/a", "/usr/bin/whois*"}));
    EXPECT_EQ(shown(), QStringList{"/a"}) << "shown at the next drawing";
    const Folder& whois = exclusionsList.back();
    EXPECT_EQ(whois->rule(), 0);
    EXPECT_TRUE(whois->ignored());

    m_folders.addHardCodedExclusions();
    EXPECT_EQ(exclusionsList.size(), 2U);
    m_folders.drawTable();
    EXPECT_EQ(shown(), (QStringList{"/a", "/usr/bin/whois*"}));

    // A rule the user made for the path counts as present.
    load({"/usr/bin/whois"});
    m_folders.addHardCodedExclusions();
    EXPECT_EQ(describe(exclusionsList), QStringList{"/usr/bin/whois"});
}

// Drop rows count the rules as they stand before the move: row R is above
// the rule at R, and the number of rules is after the last one.
TEST_F(PAManagedFoldersTest, AMoveLandsWhereTheDropRowSaysAndSparesBuiltInRules)
{
    const struct
    {
        QStringList before;
        const char* dragged;
        int row;
        QStringList after; // empty: refused
    } cases[] = {
        {{"/a", "/h*", "/b"}, "/b", 1, {}},
        {{"/a", "/h*", "/b"}, "/b", 0, {"/b", "/a", "/h*"}},
        {{"/a", "/h*", "/b"}, "/a", 2, {"/h*", "/a", "/b"}},
        {{"/a", "/h*", "/b"}, "/a", 3, {"/h*", "/b", "/a"}},
        {{"/a", "/h*", "/b"}, "/h", 0, {}},
        {{"/a", "/h*", "/b"}, "/h", 3, {}},
        {{"/a", "/h*", "/b"}, "/b", 2, {"/a", "/h*", "/b"}},
        {{"/h*", "/a", "/b"}, "/b", 1, {"/h*", "/b", "/a"}},
        {{"/h*", "/a", "/b"}, "/b", 0, {}},
        {{"/a", "/b", "/c", "/d", "/e", "/f"}, "/c", 5, {"/a", "/b", "/d", "/e", "/c", "/f"}},
        {{"/a", "/b", "/c", "/d", "/e", "/f"}, "/f", 2, {"/a", "/b", "/f", "/c", "/d", "/e"}},
        {{"/a", "/b"}, "/a", 0, {"/a", "/b"}},
        {{"/a", "/b"}, "/a", 1, {"/a", "/b"}},
        {{"/a", "/b"}, "/a", 3, {}},
        {{"/a", "/b"}, "/a", -1, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(qPrintable(c.before.join(' ') + " " + c.dragged + " to " + QString::number(c.row)));
        load(c.before);
        const Folder dragged = m_folders.exlusionsLibrary.at(
            static_cast<size_t>(m_folders.indexOfPath(QLatin1String(c.dragged))));
        const bool moved = m_folders.moveExclusion(dragged, c.row);
        EXPECT_EQ(moved, !c.after.isEmpty());
        EXPECT_EQ(shown(), c.after.isEmpty() ? c.before : c.after);
        EXPECT_EQ(sends(), moved ? 1 : 0);
    }
}

// The rule that moves is the one dragged, wherever the list has put it by
// the time the drop comes; one that has gone moves nothing.
TEST_F(PAManagedFoldersTest, AMoveTakesTheDraggedRuleWhereverItIsNow)
{
    const auto folders = load({"/a", "/b", "/c"});
    // The drag took "/c" at row 2; a new rule then went last.
    m_folders.addExclusion(entry(QStringLiteral("/d")));
    ASSERT_EQ(sends(), 1);
    // And the first one went.
    ASSERT_TRUE(m_folders.deleteExclusion(folders[0]));
    ASSERT_EQ(sends(), 1);
    EXPECT_TRUE(m_folders.moveExclusion(folders[2], 0));
    EXPECT_EQ(shown(), (QStringList{"/c", "/b", "/d"}));
    EXPECT_EQ(m_folders.singleSelectedExclusion(), folders[2]);
    EXPECT_EQ(sends(), 1);
    EXPECT_EQ(lastSent(), (QStringList{"/c:0", "/b:0", "/d:0"}));

    EXPECT_FALSE(m_folders.moveExclusion(folders[0], 0)) << "no longer in the list";
    isNotifyWindowOpen = true;
    EXPECT_FALSE(m_folders.moveExclusion(folders[1], 0));
    EXPECT_EQ(shown(), (QStringList{"/c", "/b", "/d"}));
    EXPECT_EQ(sends(), 0);
}

} // namespace

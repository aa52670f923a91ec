/*
 * Checks the index of the shared apps list against plain walks of that list, on seeded random
 * lists and on hand-made ones. The helpers below give the reference answers: every app whose name
 * occurs in a path, and the first app with an exact path. Each case edits the global
 * sharedAppsLibrary and then asks PAAppsIndex::current(), so the index must notice each change on
 * its own. The last case also checks that apps inserted at the front extend the index in few
 * parts, while other edits rebuild it in one.
 */
#include "daemonlink/PAAppsIndex.h"

#include "core/PAApplication.h"
#include "core/SharedState.h"
#include "support/SharedStateReset.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>

namespace {

// The path fills both the list argument and the last argument, so lookups by path find it.
std::shared_ptr<PAApplication> app(const QString& name, const QString& path)
{
    return std::make_shared<PAApplication>(name, QStringList{path}, false, false, path);
}

// Reference answer for appsNamedWithin: a linear substring test of every name, collecting
// positions in list order.
std::vector<int> naiveNamedWithin(const QString& path)
{
    std::vector<int> result;
    for (int i = 0; i < static_cast<int>(sharedAppsLibrary.size()); ++i)
        if (path.contains(sharedAppsLibrary[static_cast<size_t>(i)]->appName()))
            result.push_back(i);
    return result;
}

// Reference answer for firstWithPath: the first position whose path matches exactly, or -1 when
// none does.
int naiveFirstWithPath(const QString& path)
{
    for (size_t i = 0; i < sharedAppsLibrary.size(); ++i)
        if (sharedAppsLibrary[i]->appPath() == path)
            return static_cast<int>(i);
    return -1;
}

// Resetting before and after each case keeps one case's list and cached index from leaking into
// the next.
class PAAppsIndexTest : public ::testing::Test
{
protected:
    void SetUp() override { resetSharedState(); }
    void TearDown() override { resetSharedState(); }
};

// The index must find exactly the apps a substring test of every name would,
// in list order: overlapping names, names inside names, repeats and the empty
// name included.
TEST_F(PAAppsIndexTest, FindsWhatASubstringWalkFinds)
{
    // A fixed seed makes every run draw the same lists and probes, so a failure repeats.
    std::mt19937 random(7);
    // Six characters keep names and paths short and alike, so overlaps, nested names and
    // duplicates come up often.
    const QString alphabet = QStringLiteral("ab.p/M");
    auto word = [&](int length) {
        QString text;
        for (int i = 0; i < length; ++i)
            text += alphabet.at(static_cast<qsizetype>(random() % alphabet.size()));
        return text;
    };
    // 20 rounds of 40 apps with names of 0 to 3 characters, each probed with 50 paths of 0 to 11
    // characters.
    for (int round = 0; round < 20; ++round) {
        sharedAppsLibrary.clear();
        for (int i = 0; i < 40; ++i)
            sharedAppsLibrary.push_back(app(word(static_cast<int>(random() % 4)), word(6)));
        for (int probe = 0; probe < 50; ++probe) {
            const QString path = word(static_cast<int>(random() % 12));
            ASSERT_EQ(PAAppsIndex::current().appsNamedWithin(path), naiveNamedWithin(path))
                << path.toStdString();
        }
    }
}

// With Mail at 0, only Mail occurs in "Mailbox"; inserting "box" first shifts Mail to 1 and gives
// {0, 1}; renaming Notes, now at 2, to "MacOS" adds 2.
TEST_F(PAAppsIndexTest, FollowsChangesOfTheListAndOfNames)
{
    sharedAppsLibrary = {app(QStringLiteral("Mail"), QStringLiteral("/a")),
                         app(QStringLiteral("Notes"), QStringLiteral("/b"))};
    const QString path = QStringLiteral("/Applications/Mailbox.app/Contents/MacOS/Mailbox");
    EXPECT_EQ(PAAppsIndex::current().appsNamedWithin(path), std::vector<int>{0});

    sharedAppsLibrary.insert(sharedAppsLibrary.begin(), app(QStringLiteral("box"), QStringLiteral("/c")));
    EXPECT_EQ(PAAppsIndex::current().appsNamedWithin(path), (std::vector<int>{0, 1}));

    sharedAppsLibrary[2]->setAppName(QStringLiteral("MacOS"));
    EXPECT_EQ(PAAppsIndex::current().appsNamedWithin(path), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(PAAppsIndex::current().firstNamed(QStringLiteral("MacOS")), 2);
    EXPECT_EQ(PAAppsIndex::current().firstWithPath(QStringLiteral("/c")), 0);
    EXPECT_EQ(PAAppsIndex::current().firstWithPath(QStringLiteral("/z")), -1);
}

// The index trusts the list's change count instead of comparing entries:
// every way of changing the list must be seen, also one that keeps its size
// and storage.
TEST_F(PAAppsIndexTest, FollowsEveryKindOfListChange)
{
    const QString path = QStringLiteral("/usr/bin/Mail-Notes-box");
    // The changes run in order on the same list, each starting from what the one before left.
    const std::vector<std::pair<const char*, std::function<void()>>> changes = {
        {"assigned a list of the same size",
         [] {
             sharedAppsLibrary = {app(QStringLiteral("box"), QStringLiteral("/c")),
                                  app(QStringLiteral("Mail"), QStringLiteral("/a"))};
         }},
        {"assigned from a vector",
         [] {
             const PAAppsLibrary::Apps apps{app(QStringLiteral("Notes"), QStringLiteral("/b"))};
             sharedAppsLibrary = apps;
         }},
        {"copied from another list",
         [] {
             PAAppsLibrary other;
             other.push_back(app(QStringLiteral("Mail"), QStringLiteral("/d")));
             sharedAppsLibrary = other;
         }},
        {"appended", [] { sharedAppsLibrary.push_back(app(QStringLiteral("box"), QStringLiteral("/e"))); }},
        {"inserted first",
         [] {
             sharedAppsLibrary.insert(sharedAppsLibrary.begin(),
                                      app(QStringLiteral("x"), QStringLiteral("/f")));
         }},
        {"first erased", [] { sharedAppsLibrary.erase(sharedAppsLibrary.begin()); }},
        {"an app's path changed", [] { sharedAppsLibrary.front()->setAppPath(QStringLiteral("/g")); }},
        {"cleared", [] { sharedAppsLibrary.clear(); }},
    };
    sharedAppsLibrary = {app(QStringLiteral("Mail"), QStringLiteral("/a")),
                         app(QStringLiteral("Notes"), QStringLiteral("/b"))};
    for (const auto& [what, change] : changes) {
        // Builds the index for the list as it stands, so the change that follows must make the
        // next call rebuild or extend it.
        PAAppsIndex::current();
        change();
        const PAAppsIndex& index = PAAppsIndex::current();
        EXPECT_EQ(index.appsNamedWithin(path), naiveNamedWithin(path)) << what;
        // The index's copy of the list must equal the list itself, compared through its Apps base.
        EXPECT_EQ(index.apps(), static_cast<const PAAppsLibrary::Apps&>(sharedAppsLibrary)) << what;
        for (const QString& appPath : {QStringLiteral("/a"), QStringLiteral("/c"), QStringLiteral("/g")})
            EXPECT_EQ(index.firstWithPath(appPath), naiveFirstWithPath(appPath)) << what;
    }
}

// Apps recorded first, one after another as the request road records them,
// extend the index instead of building it anew: every answer stays what a
// walk of the list gives, the parts stay few, an index handed out before is
// left as it was, and any other change still builds it anew.
TEST_F(PAAppsIndexTest, AppsPutFirstKeepEveryAnswer)
{
    std::mt19937 random(11);
    const QString alphabet = QStringLiteral("ab.p/M");
    auto word = [&](int length) {
        QString text;
        for (int i = 0; i < length; ++i)
            text += alphabet.at(static_cast<qsizetype>(random() % alphabet.size()));
        return text;
    };
    for (int i = 0; i < 50; ++i)
        sharedAppsLibrary.push_back(app(word(1 + static_cast<int>(random() % 3)), word(4)));
    // Kept to check at the end that an index handed out earlier is not altered by later
    // extensions.
    const std::shared_ptr<const PAAppsIndex> before = PAAppsIndex::currentShared();
    const std::vector<std::shared_ptr<PAApplication>> listBefore = sharedAppsLibrary;
    // 300 front insertions, each followed by a lookup, as the request road would record them one
    // by one.
    for (int recorded = 1; recorded <= 300; ++recorded) {
        sharedAppsLibrary.insert(sharedAppsLibrary.begin(),
                                 app(word(static_cast<int>(random() % 4)), word(4)));
        const PAAppsIndex& index = PAAppsIndex::current();
        ASSERT_EQ(index.apps(), static_cast<const PAAppsLibrary::Apps&>(sharedAppsLibrary)) << recorded;
        ASSERT_LE(index.partCount(), 12) << recorded;
        for (int probe = 0; probe < 5; ++probe) {
            const QString path = word(static_cast<int>(random() % 12));
            ASSERT_EQ(index.appsNamedWithin(path), naiveNamedWithin(path)) << path.toStdString();
            ASSERT_EQ(index.firstWithPath(path.left(4)), naiveFirstWithPath(path.left(4)));
            // An index built from scratch over the current list is the reference for firstNamed.
            const PAAppsIndex whole(sharedAppsLibrary);
            ASSERT_EQ(index.firstNamed(path.left(2)), whole.firstNamed(path.left(2)));
        }
    }
    EXPECT_EQ(before->apps(), listBefore);
    EXPECT_EQ(before->appsNamedWithin(QStringLiteral("ab.p/Mab")),
              PAAppsIndex(listBefore).appsNamedWithin(QStringLiteral("ab.p/Mab")));

    // An app renamed, then one moved to the end: built anew, one part.
    sharedAppsLibrary[3]->setAppName(QStringLiteral("renamed"));
    EXPECT_EQ(PAAppsIndex::current().partCount(), 1);
    EXPECT_EQ(PAAppsIndex::current().firstNamed(QStringLiteral("renamed")), 3);
    sharedAppsLibrary.insert(sharedAppsLibrary.begin(), app(QStringLiteral("new"), QStringLiteral("/n")));
    EXPECT_EQ(PAAppsIndex::current().partCount(), 2);
    // Pushing the front app to the back and erasing the front moves it to the end, which is no
    // front insertion, so the index is rebuilt.
    sharedAppsLibrary.push_back(sharedAppsLibrary.front());
    sharedAppsLibrary.erase(sharedAppsLibrary.begin());
    EXPECT_EQ(PAAppsIndex::current().partCount(), 1);
    EXPECT_EQ(PAAppsIndex::current().firstWithPath(QStringLiteral("/n")),
              static_cast<int>(sharedAppsLibrary.size()) - 1);
}

} // namespace

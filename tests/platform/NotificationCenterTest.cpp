/*
 * Checks a centre that maps notification names to observer callbacks. Each post calls the
 * observers registered for that name, in the order addObserver added them, and passes a
 * Notification carrying the name, the sender and a userInfo map. Handlers may remove observers,
 * add new ones and post again while a post runs: removals take effect at once, and additions only
 * from the next post. An observer bound to a QObject context stops being called once that context
 * is destroyed. An observer given a sender hears only that sender's posts.
 */
#include "platform/NotificationCenter.h"

#include <QObject>
#include <QStringList>

#include <gtest/gtest.h>

#include <memory>

namespace {

using Notification = NotificationCenter::Notification;

TEST(NotificationCenterTest, DeliversByNameInTheOrderObserversWereAdded)
{
    NotificationCenter center;
    QStringList calls;
    // The userInfo map posted below has row 4, so this handler records "first:4"; the "other"
    // observer is never called by a "changed" post.
    center.addObserver(QStringLiteral("changed"), [&](const Notification& n) {
        calls << QStringLiteral("first:") + n.userInfo.value(QStringLiteral("row")).toString();
    });
    center.addObserver(QStringLiteral("other"),
                       [&](const Notification&) { calls << QStringLiteral("other"); });
    center.addObserver(QStringLiteral("changed"),
                       [&](const Notification& n) { calls << QStringLiteral("second:") + n.name; });

    center.post(QStringLiteral("changed"), {{QStringLiteral("row"), 4}});
    EXPECT_EQ(calls, (QStringList{QStringLiteral("first:4"), QStringLiteral("second:changed")}));
}

TEST(NotificationCenterTest, HandlersMayChangeTheCentreWhileAPostIsUnderWay)
{
    NotificationCenter center;
    QStringList calls;
    // Filled in by the second addObserver before any post; the first handler captures it by
    // reference and so removes the real token.
    NotificationCenter::ObserverToken second = 0;
    center.addObserver(QStringLiteral("changed"), [&](const Notification&) {
        calls << QStringLiteral("first");
        // Removed before its turn in the running post, so "second" is never recorded.
        center.removeObserver(second);
        // Added during the post: heard from the next post on.
        center.addObserver(QStringLiteral("changed"),
                           [&](const Notification&) { calls << QStringLiteral("late"); });
        // The nested post runs inside this handler, so "nested" is recorded right after "first".
        center.post(QStringLiteral("nested"));
    });
    second = center.addObserver(QStringLiteral("changed"),
                                [&](const Notification&) { calls << QStringLiteral("second"); });
    center.addObserver(QStringLiteral("nested"),
                       [&](const Notification&) { calls << QStringLiteral("nested"); });

    center.post(QStringLiteral("changed"));
    EXPECT_EQ(calls, (QStringList{QStringLiteral("first"), QStringLiteral("nested")}));

    calls.clear();
    // Each run of the first handler adds another "late" observer. The one added in the first post
    // is heard here, while the one added during this post is not, which gives a single "late".
    center.post(QStringLiteral("changed"));
    EXPECT_EQ(calls,
              (QStringList{QStringLiteral("first"), QStringLiteral("nested"), QStringLiteral("late")}));
}

TEST(NotificationCenterTest, ObserverGoesAwayWithItsContext)
{
    NotificationCenter center;
    int calls = 0;
    auto context = std::make_unique<QObject>();
    center.addObserver(QStringLiteral("changed"), context.get(), [&](const Notification&) { ++calls; });
    center.post(QStringLiteral("changed"));
    // Destroying the context drops its observer, so the second post leaves the count at 1.
    context.reset();
    center.post(QStringLiteral("changed"));
    EXPECT_EQ(calls, 1);

    // A context that outlives its centre is destroyed without touching it.
    auto survivor = std::make_unique<QObject>();
    {
        NotificationCenter shortLived;
        shortLived.addObserver(QStringLiteral("changed"), survivor.get(), [](const Notification&) {});
    }
    survivor.reset();
}

} // namespace

// An observer that names a sender hears that sender's posts only; one that
// names none hears every object's, nil included.
TEST(NotificationCenterTest, ObserverOfOneSenderHearsOnlyIt)
{
    NotificationCenter center;
    int first = 0;
    int second = 0;
    QStringList heard;
    center.addObserver(QStringLiteral("changed"), &first, nullptr,
                       [&](const NotificationCenter::Notification& n) {
                           heard << QStringLiteral("first:%1").arg(n.object == &first);
                       });
    center.addObserver(QStringLiteral("changed"), [&](const NotificationCenter::Notification& n) {
        heard << QStringLiteral("any:%1").arg(n.object == &first ? "first" : n.object ? "other" : "nil");
    });
    center.post(QStringLiteral("changed"), &first, {});
    center.post(QStringLiteral("changed"), &second, {});
    center.post(QStringLiteral("changed"));
    EXPECT_EQ(heard, (QStringList{"first:1", "any:first", "any:other", "any:nil"}));
}

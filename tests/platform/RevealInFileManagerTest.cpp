/*
 * Drives Workspace::revealInFileManager against a FakeFileManager on a PrivateBus. When a file
 * manager answers on the bus, it gets exactly one percent-encoded file URI and no folder is
 * opened. When none answers, the containing folder is opened: after the bus fails, or at once when
 * there is no bus. The failure callback fires only when nothing could open. The path is full of
 * shell metacharacters, so a URI that converts back to it exactly shows that nothing was split or
 * expanded.
 */
#include "platform/Workspace.h"
#include "support/EventLoop.h"
#include "support/FakeFileManager.h"
#include "support/PrivateBus.h"

#include <QDBusConnection>
#include <QScopeGuard>
#include <QUrl>

#include <gtest/gtest.h>

#include <optional>

namespace {

// A path that a shell would split and expand in every way it can.
const QString trickyPath = QStringLiteral("/tmp/palisor reveal/it's \"quoted\" $HOME `id` #1?.app");

// Each test gets its own bus and fake desktop. TearDown drops the named connection so that the
// next test's connectToBus makes a new one; otherwise Qt would reuse the old one by name.
class RevealInFileManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_bus.isRunning());
        m_caller = QDBusConnection::connectToBus(QString::fromLatin1(m_bus.address()),
                                                 QStringLiteral("reveal-caller"));
        ASSERT_TRUE(m_caller.isConnected());
    }

    void TearDown() override { QDBusConnection::disconnectFromBus(QStringLiteral("reveal-caller")); }

    PrivateBus m_bus;
    // An unconnected placeholder until SetUp replaces it.
    QDBusConnection m_caller{QString()};
    FakeFileManager m_desktop;
};

} // namespace

TEST_F(RevealInFileManagerTest, AsksTheFileManagerWithOneEncodedUri)
{
    ASSERT_TRUE(m_desktop.serveOn(m_bus.address()));
    ASSERT_TRUE(Workspace::revealInFileManager(trickyPath, m_caller));
    ASSERT_TRUE(processEventsUntil([&] { return !m_desktop.shownItems().isEmpty(); }));
    ASSERT_EQ(m_desktop.shownItems().size(), 1);
    const QString uri = m_desktop.shownItems().first();
    EXPECT_TRUE(uri.startsWith(QLatin1String("file:///tmp/palisor%20reveal/"))) << uri.toStdString();
    // Spaces become %20; quotes, backquotes, '#' and '?' must also be encoded, or they would cut
    // the URI or start its query or fragment.
    for (const QChar c : {QChar(' '), QChar('"'), QChar('`'), QChar('#'), QChar('?')})
        EXPECT_FALSE(uri.contains(c)) << uri.toStdString();
    // StrictMode rejects badly encoded input, so a round trip to the exact path shows every
    // character survived.
    EXPECT_EQ(QUrl(uri, QUrl::StrictMode).toLocalFile(), trickyPath);
    drainEvents();
    // The event loop is drained first, so a fallback that ran after the file manager answered
    // would still be seen.
    EXPECT_TRUE(m_desktop.openedUrls().isEmpty());
}

TEST_F(RevealInFileManagerTest, OpensTheFolderWhenNoFileManagerAnswers)
{
    ASSERT_TRUE(Workspace::revealInFileManager(trickyPath, m_caller));
    ASSERT_TRUE(processEventsUntil([&] { return !m_desktop.openedUrls().isEmpty(); }));
    EXPECT_EQ(m_desktop.openedUrls(),
              QList<QUrl>{QUrl::fromLocalFile(QStringLiteral("/tmp/palisor reveal"))});

    // Without a bus at all the folder opens at once.
    const QDBusConnection noBus(QStringLiteral("no such connection"));
    EXPECT_TRUE(Workspace::revealInFileManager(QStringLiteral("/usr/bin/env"), noBus));
    ASSERT_EQ(m_desktop.openedUrls().size(), 2);
    EXPECT_EQ(m_desktop.openedUrls().last(), QUrl::fromLocalFile(QStringLiteral("/usr/bin")));
    // An empty path starts nothing.
    EXPECT_FALSE(Workspace::revealInFileManager(QString(), m_caller));
}

// Where neither a file manager nor a program for folders answers, the caller
// is told once; where the folder opens, it is not. On a bus the answer comes
// later, so nothing is said at once either way.
TEST(RevealFallbackTest, TellsTheCallerOnlyWhenNothingOpened)
{
    PrivateBus bus;
    ASSERT_TRUE(bus.isRunning());
    QDBusConnection caller =
        QDBusConnection::connectToBus(QString::fromLatin1(bus.address()), QStringLiteral("fallback-caller"));
    // The guard disconnects even when an ASSERT below returns early.
    const auto disconnect =
        qScopeGuard([] { QDBusConnection::disconnectFromBus(QStringLiteral("fallback-caller")); });
    ASSERT_TRUE(caller.isConnected());
    const QDBusConnection noBus(QStringLiteral("no such connection"));

    for (const bool opener : {true, false}) {
        for (const bool onBus : {true, false}) {
            SCOPED_TRACE(std::string(opener ? "an opener" : "no opener") + (onBus ? ", a bus" : ", no bus"));
            std::optional<FakeFileManager> desktop;
            if (opener)
                desktop.emplace();
            int told = 0;
            const bool started =
                Workspace::revealInFileManager(trickyPath, onBus ? caller : noBus, [&told] { ++told; });
            // Of the four cases, only the one with no opener and no bus reports that nothing
            // started; on a bus the outcome is still pending.
            EXPECT_EQ(started, opener || onBus);
            if (onBus)
                EXPECT_EQ(told, 0) << "nothing is known before the bus answers";
            // Cases without an opener end when the callback fires, and cases with one end when a
            // folder opens.
            ASSERT_TRUE(processEventsUntil(
                [&] { return told > 0 || (desktop && !desktop->openedUrls().isEmpty()); }));
            drainEvents();
            // After draining, the callback must have fired exactly once without an opener and
            // never with one.
            EXPECT_EQ(told, opener ? 0 : 1);
        }
    }
}

/*
 * Tests two static helpers of PAGlobalRules: one that decides which PAManagedRecords type a rule
 * text is, and one that moves a rule inside a list driven by an ArrayController. The
 * classification test feeds texts one by one and compares the returned type, or the lack of one,
 * with what each case expects. The move tests share a fixture that fills a seven-rule list and
 * hands it to the controller. Each move is then checked against the same reordering done on a
 * plain QStringList, and the moved pointer must end up at the expected index.
 */
#include "core/PAGlobalRules.h"

#include "core/PAManagedRecords.h"
#include "support/SharedStateReset.h"

#include <QChar>
#include <QStringList>

#include <gtest/gtest.h>

#include <optional>

namespace {

using Rule = std::shared_ptr<PAManagedRecords>;

TEST(PAGlobalRulesTest, TheTypeOfATypedRuleIsTheFirstTestItPasses)
{
    // A rejected text yields an empty optional; value_or turns that into -1, so a single
    // comparison covers both accepted and rejected texts.
    constexpr qint64 dropped = -1;
    const struct
    {
        const char* text;
        qint64 type;
    } cases[] = {
        // Addresses, IPv6 ones before the network test.
        {"10.1.2.3", PAManagedRecords::Address},
        {"2001:db8::1", PAManagedRecords::Address},
        {"::ffff:10.0.0.1", PAManagedRecords::Address},
        {"::", PAManagedRecords::Address},
        // IPv6 networks.
        {"2001:db8::/32", PAManagedRecords::IPv6Network},
        {"fe80::/10", PAManagedRecords::IPv6Network},
        {"::/0", PAManagedRecords::IPv6Network},
        {"2001:db8::/129", dropped},
        {"2001:db8::/", dropped},
        // Port ranges: low below high, both ports.
        {"1:65535", PAManagedRecords::PortRange},
        {"6000:6010", PAManagedRecords::PortRange},
        {"+80:443", PAManagedRecords::PortRange},
        {"443:80", dropped},
        {"80:80", dropped},
        {"0:80", dropped},
        {"80:65536", dropped},
        {"1:2:3", dropped},
        {"80:", dropped},
        {":80", dropped},
        {"80 :443", dropped},
        {"a:b", dropped},
        // Ports.
        {"80", PAManagedRecords::Port},
        {"1", PAManagedRecords::Port},
        {"65535", PAManagedRecords::Port},
        {"+443", PAManagedRecords::Port},
        {"0", dropped},
        {"65536", dropped},
        {"-80", dropped},
        {" 80", dropped},
        {"80 ", dropped},
        {"99999999999999999999", dropped},
        // IPv4 networks.
        {"10.0.0.0/8", PAManagedRecords::IPv4Network},
        {"10.0.0.0/0", PAManagedRecords::IPv4Network},
        {"192.168.1.7/32", PAManagedRecords::IPv4Network},
        {"10.0.0.0/33", dropped},
        {"10.0.0.0/-1", dropped},
        {"10.0.0.0/", dropped},
        {"10.0.0.0/eight", dropped},
        {"300.0.0.0/8", dropped},
        {"10.0.0/8", dropped},
        {"/8", dropped},
        // A third piece is no network, whatever the first two say.
        {"10.0.0.0/8/16", dropped},
        {"10.0.0.0/8/", dropped},
        // Host names, wildcards and other junk.
        {"example.org", dropped},
        {"*.example.org", dropped},
        {"localhost", dropped},
        {"10.0.0.*", dropped},
        {"", dropped},
        {" ", dropped},
        {"10.1.2.3 ", dropped},
        {"１０", dropped},
    };
    for (const auto& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        // Names the failing text in the message, since every case runs inside one test.
        SCOPED_TRACE(c.text);
        const std::optional<qint64> type = PAGlobalRules::classifyGlobalRule(text);
        EXPECT_EQ(type.value_or(dropped), c.type);
    }
    // A NUL inside a text that would otherwise pass.
    EXPECT_FALSE(PAGlobalRules::classifyGlobalRule(QStringLiteral("10.1.2.3") + QChar(0)));
    // The NUL is appended to texts that pass on their own, so only the NUL can cause the
    // rejection.
    EXPECT_FALSE(PAGlobalRules::classifyGlobalRule(QStringLiteral("80") + QChar(0)));
}

class PAGlobalRulesMoveTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Runs before the list is filled, so no state from an earlier test reaches the controller.
        resetSharedState();
        // The controller works on m_list itself, so texts() and at() see whatever order each move
        // leaves behind.
        m_rules.setContent(&m_list);
        // Rules as a preset brings them, then ones the user added.
        for (const char* text : {"17.0.0.0/8", "80", "443", "10.0.0.0/8", "fe80::/10", "1:1024", "8.8.8.8"})
            m_list.push_back(std::make_shared<PAManagedRecords>(QString::fromUtf8(text), 0, 0));
        // The rules were pushed straight into the list, so the controller is asked to arrange them
        // before any test uses it.
        m_rules.rearrangeObjects();
    }
    void TearDown() override { resetSharedState(); }

    QStringList texts() const
    {
        QStringList texts;
        for (const Rule& rule : m_list)
            texts << rule->record();
        return texts;
    }

    Rule at(int index) const { return m_list[static_cast<size_t>(index)]; }

    std::vector<Rule> m_list;
    ArrayController<PAManagedRecords> m_rules;
};

TEST_F(PAGlobalRulesMoveTest, TheDraggedRuleLandsWhereTheDropRowSays)
{
    const struct
    {
        int from;
        int dropRow;
        int landsAt;
    } cases[] = {
        {2, 5, 4}, {5, 2, 2}, {2, 2, 2}, {2, 3, 2}, {0, 7, 6}, {6, 0, 0}, {0, 1, 0}, {6, 7, 6},
    };
    // Cases run in turn on the same list; each one starts from the order the previous case left.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " dropped at row " << c.dropRow);
        // A drop row counts positions before the move. Dragging 2 to row 5 lands at 4, because
        // taking out index 2 shifts the later rows up by one. Rows 2 and 3 both leave index 2 in
        // place.
        EXPECT_EQ(PAGlobalRules::dropTarget(c.from, c.dropRow), c.landsAt);
        QStringList expected = texts();
        // QStringList::move takes the item out and reinserts it at the landing index, which
        // matches the intended result.
        expected.move(c.from, c.landsAt);
        const Rule moved = at(c.from);
        ASSERT_TRUE(PAGlobalRules::moveGlobalRule(m_rules, moved, c.dropRow));
        EXPECT_EQ(texts(), expected);
        EXPECT_EQ(at(c.landsAt), moved);
        EXPECT_EQ(m_list.size(), 7U) << "a move neither adds nor loses a rule";
    }
}

// The rule moves from wherever it stands when the move runs; a drop row the
// list has since become too short for is its end; a rule that has gone moves
// nothing.
TEST_F(PAGlobalRulesMoveTest, TheMoveFollowsTheRuleNotAnIndex)
{
    // Keeps the pointer, not the index, to show the move finds the rule by identity.
    const Rule dragged = at(2); // "443"
    // The insert at 0 pushes "443" to index 3. Drop row 6 then lands it at 5.
    m_rules.insertObject(std::make_shared<PAManagedRecords>(QStringLiteral("1.1.1.1"), 0, 1), 0);
    ASSERT_TRUE(PAGlobalRules::moveGlobalRule(m_rules, dragged, 6));
    EXPECT_EQ(texts(), (QStringList{"1.1.1.1", "17.0.0.0/8", "80", "10.0.0.0/8", "fe80::/10", "443", "1:1024",
                                    "8.8.8.8"}));

    m_rules.removeObjectsAtArrangedObjectIndexes({5, 6, 7});
    // Only five rules remain, so row 9 is past the end and the first rule goes last.
    ASSERT_TRUE(PAGlobalRules::moveGlobalRule(m_rules, at(0), 9));
    EXPECT_EQ(texts(), (QStringList{"17.0.0.0/8", "80", "10.0.0.0/8", "fe80::/10", "1.1.1.1"}));
    // A negative row puts the rule first.
    ASSERT_TRUE(PAGlobalRules::moveGlobalRule(m_rules, at(4), -3));
    EXPECT_EQ(texts(), (QStringList{"1.1.1.1", "17.0.0.0/8", "80", "10.0.0.0/8", "fe80::/10"}));

    const QStringList before = texts();
    // Its text matches an earlier rule but the object is new, so the move finds nothing.
    const auto gone = std::make_shared<PAManagedRecords>(QStringLiteral("443"), 2, 0);
    EXPECT_FALSE(PAGlobalRules::moveGlobalRule(m_rules, gone, 0));
    EXPECT_FALSE(PAGlobalRules::moveGlobalRule(m_rules, nullptr, 0));
    EXPECT_EQ(texts(), before);
}

} // namespace

/*
 * Checks how rule rows look, for managed-folder entries (PAExclusion) and global rules
 * (PAManagedRecords): which image, lock button, label colour and type icon each shows for a given
 * rule value. The up-arrow images are shared objects and are compared by cacheKey, so a test fails
 * if a row holds a look-alike copy. Icons built from resource files are new objects each time, so
 * they are compared by the pixels they render. Colours are compared with SystemColors, and an
 * invalid QColor means the row uses the view's own text colour.
 */
#include "core/PAExclusion.h"
#include "core/PAManagedRecords.h"
#include "core/SharedState.h"
#include "platform/Resources.h"
#include "platform/SystemColors.h"
#include "platform/Workspace.h"

#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Icons made from the same file are separate objects; compare what they show.
QImage pictureOf(const QIcon& icon)
{
    // Drawing every icon at one fixed size lets two icons from the same source compare equal as
    // QImages, whatever their object identity.
    return icon.pixmap(QSize(32, 32)).toImage();
}

QImage lockPicture(const char* name)
{
    return pictureOf(Resources::systemImage(QString::fromLatin1(name)));
}

TEST(RuleRecordsTest, ManagedFolderShowsEveryNonZeroRuleAsBlock)
{
    const QImage locked = lockPicture("NSLockLockedTemplate");
    const QImage unlocked = lockPicture("NSLockUnlockedTemplate");
    // Both lock pictures must exist and differ first; otherwise two null images would compare
    // equal and hide a wrong block/pass choice.
    ASSERT_FALSE(locked.isNull());
    ASSERT_FALSE(unlocked.isNull());
    ASSERT_NE(locked, unlocked);

    struct Case
    {
        qint64 rule;
        bool hardcoded;
        bool block;
    };
    // Any non-zero rule, including 2 and -1, shows as block; only 0 shows as pass, and the
    // hardcoded flag changes only the label colour.
    const Case cases[] = {{0, false, false}, {1, false, true}, {2, false, true},
                          {-1, false, true}, {0, true, false}, {1, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "rule " << c.rule << " hardcoded " << c.hardcoded);
        PAExclusion folder(QStringLiteral("/usr/bin/whois"), c.rule, true, c.hardcoded);
        // A pass rule has no colour of its own: the view's text colour.
        const QColor ruleColour = c.block ? SystemColors::red() : QColor();

        // Same cacheKey means the row holds the shared image object itself, not just one that
        // looks the same.
        EXPECT_EQ(folder.ruleImage().cacheKey(), (c.block ? blockedUpImage() : passedUpImage()).cacheKey());
        EXPECT_EQ(pictureOf(folder.buttonImage()), c.block ? locked : unlocked);
        // A built-in rule is grey until the rule colours are applied again.
        EXPECT_EQ(folder.labelColor(), c.hardcoded ? SystemColors::grey() : ruleColour);
        // Folder rows carry no ignore image and start out unselected, whatever their rule.
        EXPECT_TRUE(folder.ignoreImage().isNull());
        EXPECT_FALSE(folder.isSelected());

        // After setRuleIcon even a hardcoded row takes the rule colour: red for block, invalid
        // (text colour) for pass.
        folder.setRuleIcon();
        EXPECT_EQ(folder.labelColor(), ruleColour);
    }
}

TEST(RuleRecordsTest, GlobalRuleImageAndColourFollowOnlyPassAndBlock)
{
    PAManagedRecords pass(QStringLiteral("10.0.0.1"), PAManagedRecords::Address, 0);
    EXPECT_EQ(pass.image().cacheKey(), passedUpImage().cacheKey());
    EXPECT_FALSE(pass.labelColor().isValid());

    PAManagedRecords block(QStringLiteral("10.0.0.1"), PAManagedRecords::Address, 1);
    EXPECT_EQ(block.image().cacheKey(), blockedUpImage().cacheKey());
    EXPECT_EQ(block.labelColor(), SystemColors::red());

    // Any other rule keeps what was there: the placeholders when new...
    PAManagedRecords odd(QStringLiteral("10.0.0.1"), PAManagedRecords::Address, 2);
    // A new record with rule 2 keeps its placeholders: a null image and an invalid colour.
    EXPECT_TRUE(odd.image().isNull());
    EXPECT_FALSE(odd.labelColor().isValid());

    // ...and the previous image and colour later.
    block.setRule(2);
    // Rule 2 matches neither case, so setRuleIcon leaves the block image and red colour set
    // earlier in place.
    block.setRuleIcon();
    EXPECT_EQ(block.image().cacheKey(), blockedUpImage().cacheKey());
    EXPECT_EQ(block.labelColor(), SystemColors::red());
}

TEST(RuleRecordsTest, GlobalRuleTypeIcon)
{
    struct Case
    {
        qint64 type;
        const char* image;
    };
    // Types 1 and 16 map to the subnet icon, 2 to port, 3 to port range, and anything else, 0 and
    // 99 included, falls back to the IP icon.
    const Case cases[] = {{1, "icon_subnet"},    {16, "icon_subnet"}, {2, "icon_port"},
                          {3, "icon_portrange"}, {0, "icon_ip"},      {99, "icon_ip"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type);
        PAManagedRecords record(QStringLiteral("x"), c.type, 0);
        const QImage expected = pictureOf(Resources::image(QString::fromLatin1(c.image)));
        // A missing resource would give a null image and could match a null icon, so its presence
        // is asserted first.
        ASSERT_FALSE(expected.isNull());
        EXPECT_EQ(pictureOf(record.icon()), expected);
    }
}

} // namespace

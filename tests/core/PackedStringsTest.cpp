#include "core/PackedStrings.h"

#include <gtest/gtest.h>

#include <algorithm>

// Binaries and matches live packed in every app: whatever goes in must come
// back as it was, whatever its length or script.
TEST(PackedStringsTest, EveryListComesBackAsItWent)
{
    const QString halfPair(QChar(0xd800));
    const QStringList lists[] = {
        {},
        {QString()},
        {QStringLiteral("/usr/bin/curl"), QString(), QStringLiteral("@10.0.0.1")},
        // Lengths on either side of one length byte.
        {QString(127, u'a'), QString(128, u'b'), QString(20000, u'c')},
        {QStringLiteral("/opt/Programme/Grüße.app"), QStringLiteral("/usr/bin/测试"),
         QStringLiteral("/home/😀/run")},
        // Each text keeps only what differs from the one before: shorter,
        // equal, longer, and a shared beginning that ends inside a character
        // (é and è share their first byte).
        {QStringLiteral("/opt/App.app/Contents/MacOS/App"), QStringLiteral("/opt/App.app/Contents/MacOS/Ap"),
         QStringLiteral("/opt/App.app/Contents/MacOS/Ap"),
         QStringLiteral("/opt/App.app/Contents/MacOS/Apple"), QStringLiteral("/opt/café"),
         QStringLiteral("/opt/cafè"), QString(), QStringLiteral("/opt")},
        // A text that UTF-8 cannot carry keeps the whole list as it came.
        {QStringLiteral("/tmp/a"), QStringLiteral("/tmp/") + halfPair},
    };
    for (const QStringList& list : lists) {
        const PackedStrings packed(list);
        EXPECT_EQ(packed.toList(), list);
        EXPECT_EQ(packed.size(), list.size());
        EXPECT_EQ(packed.isEmpty(), list.isEmpty());
        EXPECT_TRUE(packed == PackedStrings(list));
        EXPECT_TRUE(packed.detached() == packed);
        // Built a text at a time, as a decoder meets them: ASCII given as
        // bytes, anything else as text, the first non-ASCII one anywhere.
        PackedStrings::Builder builder;
        for (const QString& text : list) {
            const QByteArray latin = text.toLatin1();
            if (QString::fromLatin1(latin) == text && std::all_of(latin.cbegin(), latin.cend(), [](char c) {
                    return static_cast<unsigned char>(c) < 0x80;
                }))
                builder.appendUtf8(latin);
            else
                builder.append(text);
        }
        const PackedStrings built = builder.take();
        EXPECT_TRUE(built == packed) << list.join(QLatin1Char('|')).left(80).toStdString();
        EXPECT_EQ(built.toList(), list);
    }
    EXPECT_FALSE(PackedStrings({QStringLiteral("a")}) == PackedStrings({QStringLiteral("b")}));
    EXPECT_FALSE(PackedStrings({QString()}) == PackedStrings());
}

TEST(PackedStringsTest, AVisitCanStopEarly)
{
    const PackedStrings packed(
        QStringList{QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three")});
    QStringList seen;
    EXPECT_TRUE(packed.any([&](QAnyStringView text) {
        seen.append(text.toString());
        return QAnyStringView::equal(text, QStringLiteral("two"));
    }));
    EXPECT_EQ(seen, (QStringList{QStringLiteral("one"), QStringLiteral("two")}));
    EXPECT_FALSE(packed.any([](QAnyStringView) { return false; }));
}

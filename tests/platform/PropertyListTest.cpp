/*
 * Tests PropertyList's conversion between QVariant trees and XML or binary property lists: a round
 * trip through toData() and fromData() must keep each value and its plist type, and cut, damaged,
 * over-nested or self-referencing input must give no value and a non-empty reason. Helpers build a
 * sample tree, compare types recursively, read a binary trailer's widths, lay out small binary
 * plists by hand and get libplist's own reading of the same bytes, so that fromData() is checked
 * against a second reader. holdsDictionary() and fromDataSharingData() are held to fromData()'s
 * answers. readFile() and writeFile() are checked against planted files of other kinds, a failed
 * write and a missing file.
 */
#include "platform/PropertyList.h"

#include "support/HostileInputs.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <plist/plist.h>

#include <cstdio>
#include <limits>
#include <random>
#include <utility>

namespace {

// Builds a tree with one value of each kind the tests compare: text with quotes and markup
// characters, booleans, small, negative and 64-bit integers, a real, data, a date and an empty
// dictionary, plus an array of dictionaries. Each call returns a fresh, equal tree, so a test can
// build one to write and another to compare against.
QVariantMap sampleTree()
{
    QVariantMap app;
    app[QStringLiteral("appName")] = QStringLiteral("Mail");
    app[QStringLiteral("appIsBundle")] = true;
    // Stored as an int, which expectSameTypes() requires to read back as a LongLong.
    app[QStringLiteral("appIsBlockedOrAllowed")] = 4;
    app[QStringLiteral("appMatches")] =
        QVariantList{QStringLiteral("@10.0.0.0/8"), QStringLiteral("#_range1:80")};

    QVariantMap root;
    root[QStringLiteral("apps")] = QVariantList{app};
    root[QStringLiteral("negative")] = -42;
    // 2^40 = 1099511627776 does not fit in 32 bits, so the integer needs a wider encoding than a
    // plain int.
    root[QStringLiteral("big")] = qlonglong(1) << 40;
    root[QStringLiteral("real")] = 175.0;
    root[QStringLiteral("off")] = false;
    root[QStringLiteral("text")] = QStringLiteral("Grüße \"<&>\"");
    // The length is given because the literal starts with a NUL; without it the array would end at
    // that byte and be empty.
    root[QStringLiteral("bytes")] = QByteArray("\x00\xff\x10", 3);
    // Whole seconds only, so the date round-trips exactly even through a format that stores
    // seconds.
    root[QStringLiteral("when")] = QDateTime::fromString(QStringLiteral("2026-12-10T13:29:14Z"), Qt::ISODate);
    root[QStringLiteral("empty")] = QVariantMap();
    return root;
}

// A value must come back as the same plist type: an integer written must not
// read back as a real or a boolean, or the daemon and older files disagree.
void expectSameTypes(const QVariant& written, const QVariant& read)
{
    // Recurses through maps and lists and compares scalars by type. An ASSERT inside this void
    // helper returns only from the helper, which stops the descent into a subtree that already
    // differs.
    switch (written.typeId()) {
    case QMetaType::QVariantMap: {
        ASSERT_EQ(read.typeId(), QMetaType::QVariantMap);
        const QVariantMap a = written.toMap();
        const QVariantMap b = read.toMap();
        // QVariantMap keeps its keys sorted, so equal key lists also mean the same pairing for the
        // loop below.
        ASSERT_EQ(a.keys(), b.keys());
        for (const QString& key : a.keys()) {
            SCOPED_TRACE(key.toStdString());
            expectSameTypes(a.value(key), b.value(key));
        }
        return;
    }
    case QMetaType::QVariantList:
    // A plist array carries no element type, so a written QStringList can only read back as a
    // QVariantList.
    case QMetaType::QStringList: {
        ASSERT_EQ(read.typeId(), QMetaType::QVariantList);
        const QVariantList a = written.toList();
        const QVariantList b = read.toList();
        ASSERT_EQ(a.size(), b.size());
        for (qsizetype i = 0; i < a.size(); ++i)
            expectSameTypes(a.at(i), b.at(i));
        return;
    }
    // Integers of every width read back as 64-bit, so int and LongLong are both compared as
    // LongLong.
    case QMetaType::Int:
    case QMetaType::LongLong:
        EXPECT_EQ(read.typeId(), QMetaType::LongLong);
        EXPECT_EQ(read.toLongLong(), written.toLongLong());
        return;
    default:
        // All other kinds must keep their exact type, so a bool must not come back as 0 or 1 and a
        // real must not come back as an integer.
        EXPECT_EQ(read.typeId(), written.typeId());
        EXPECT_EQ(read, written);
    }
}

TEST(PropertyListTest, XmlAndBinaryRoundTripsKeepValuesAndTypes)
{
    for (const auto format : {PropertyList::Format::Xml, PropertyList::Format::Binary}) {
        SCOPED_TRACE(format == PropertyList::Format::Xml ? "xml" : "binary");
        const QByteArray data = PropertyList::toData(sampleTree(), format);
        ASSERT_FALSE(data.isEmpty());
        // Only the binary form may begin with the "bplist00" magic; an XML document that began
        // with it would be misread.
        EXPECT_EQ(data.startsWith("bplist00"), format == PropertyList::Format::Binary);
        const auto read = PropertyList::fromData(data);
        ASSERT_TRUE(read.has_value());
        expectSameTypes(sampleTree(), *read);
    }
}

// Data values read sharing the input are views into it, equal to the copies
// fromData() makes; XML, which holds its data encoded, is read with copies.
TEST(PropertyListTest, SharedDataValuesLieInTheInput)
{
    // A 4096-byte blob is far larger than any header, so its bytes have to lie in the binary input
    // as one run that a view can point to.
    const QByteArray blob(4096, 'z');
    const QVariantMap tree{{"blob", blob}, {"text", QStringLiteral("t")}};
    const QByteArray binary = PropertyList::toData(tree, PropertyList::Format::Binary);
    const auto shared = PropertyList::fromDataSharingData(binary);
    ASSERT_TRUE(shared.has_value());
    // Sharing the input changes where the bytes live but not the values read.
    EXPECT_EQ(*shared, *PropertyList::fromData(binary));
    const QByteArray view = shared->toMap().value("blob").toByteArray();
    // Both bounds together put the view's whole span inside the input buffer rather than in a
    // copy.
    EXPECT_GE(view.constData(), binary.constData());
    EXPECT_LE(view.constData() + view.size(), binary.constData() + binary.size());

    const QByteArray xml = PropertyList::toData(tree, PropertyList::Format::Xml);
    // XML holds data encoded, so there is nothing in the input to point to; the decoded copy still
    // has to equal the blob.
    EXPECT_EQ(PropertyList::fromDataSharingData(xml)->toMap().value("blob").toByteArray(), blob);
}

TEST(PropertyListTest, BinaryKeepsArchiveUids)
{
    // Only the binary format is checked here, since UIDs are the one value the XML path cannot
    // carry.
    const QVariantMap top{{QStringLiteral("root"), QVariant::fromValue(PlistUid{1})}};
    const auto read = PropertyList::fromData(PropertyList::toData(top, PropertyList::Format::Binary));
    ASSERT_TRUE(read.has_value());
    const QVariant uid = read->toMap().value(QStringLiteral("root"));
    // The UID must come back as a PlistUid and not be flattened to an integer.
    ASSERT_EQ(uid.metaType(), QMetaType::fromType<PlistUid>());
    EXPECT_EQ(uid.value<PlistUid>().value, 1u);
}

// The trailer's widths of an offset and of an object reference.
std::pair<int, int> binaryWidths(const QByteArray& data)
{
    // A binary plist ends with a 32-byte trailer whose bytes 6 and 7 hold these two widths, that
    // is 26 and 25 bytes before the end; for a 100-byte file they are bytes 74 and 75.
    return {data.at(data.size() - 26), data.at(data.size() - 25)};
}

TEST(PropertyListTest, BinaryRoundTripsTreesOfEverySize)
{
    // Enough records for two-byte references and offsets past 64 KiB, the
    // rule set's shape; then more objects than two bytes can name.
    QVariantList records;
    // 3000 dictionaries, each with nested arrays, give many thousands of objects, so references
    // need two bytes and the data runs past 64 KiB, which needs offsets wider than two bytes.
    for (int i = 0; i < 3000; ++i)
        records.append(QVariantMap{
            {QStringLiteral("appBinaries"), QStringList{QStringLiteral("/Applications/App %1.app").arg(i)}},
            {QStringLiteral("appIsBlockedOrAllowed"), qlonglong(i % 5)},
            {QStringLiteral("appMatches"), QVariantList{QStringLiteral("@10.0.%1.0/24").arg(i % 256), true}},
        });
    QVariantList numbers;
    // 70000 distinct integers plus their array are more than the 65535 objects two bytes can name;
    // because the values are distinct, sharing equal objects cannot shrink that count.
    for (qlonglong i = 0; i < 70000; ++i)
        numbers.append(i * 3);

    const struct
    {
        const char* name;
        QVariant tree;
        // What the tree must need at least, so that it tests what it means to.
        std::pair<int, int> widths;
    } cases[] = {
        {"small", sampleTree(), {1, 1}},
        {"rule set", QVariantMap{{QStringLiteral("AppList"), records}}, {3, 2}},
        {"many objects", numbers, {3, 3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray data = PropertyList::toData(c.tree, PropertyList::Format::Binary);
        // Anything shorter could not hold the 32-byte trailer that binaryWidths() reads.
        ASSERT_GT(data.size(), 32);
        const auto [offsetWidth, refWidth] = binaryWidths(data);
        // Only lower bounds: the writer may pick wider fields than needed, but a narrower one
        // would mean the case did not reach the size it was built for.
        EXPECT_GE(offsetWidth, c.widths.first);
        EXPECT_GE(refWidth, c.widths.second);
        const auto read = PropertyList::fromData(data);
        ASSERT_TRUE(read.has_value());
        expectSameTypes(c.tree, *read);
    }
}

TEST(PropertyListTest, BinaryKeepsEdgeValues)
{
    // A four-byte UTF-8 sequence, which takes two UTF-16 code units.
    const QString smile = QString::fromUtf8("\xf0\x9f\x98\x80");
    const QDateTime withMs =
        QDateTime::fromString(QStringLiteral("2026-12-10T13:29:14.010Z"), Qt::ISODateWithMs);
    // Binary dates count seconds from 2001-01-01, so this one is negative and fractional, and
    // epoch below is exactly zero.
    const QDateTime before2001 =
        QDateTime::fromString(QStringLiteral("1999-12-31T23:59:58.750Z"), Qt::ISODateWithMs);
    const QDateTime epoch = QDateTime::fromString(QStringLiteral("2001-01-01T00:00:00Z"), Qt::ISODate);
    const QVariantMap tree{
        // Equal values of different types stay apart when objects are shared.
        {QStringLiteral("ones"), QVariantList{1, true, 1.0, QStringLiteral("1"), 1u, qlonglong(1)}},
        {QStringLiteral("integers"),
         QVariantList{0, -1, 255, 256, 65535, 65536, qlonglong(1) << 32,
                      std::numeric_limits<qlonglong>::min(), std::numeric_limits<qlonglong>::max()}},
        {QStringLiteral("reals"), QVariantList{0.5, -1e300, 3.25f}},
        {QStringLiteral("dates"), QVariantList{withMs, before2001, epoch}},
        {QStringLiteral("empty"),
         QVariantList{QVariantMap(), QVariantList(), QStringList(), QString(), QByteArray()}},
        {QStringLiteral("Grüße"),
         QStringList{QStringLiteral("Grüße"), smile, QString::fromUtf8("中文"),
                     QStringLiteral("A").repeated(20), QStringLiteral("é").repeated(20)}},
    };
    const QByteArray data = PropertyList::toData(tree, PropertyList::Format::Binary);
    // Anything outside ASCII is stored as big-endian UTF-16.
    EXPECT_TRUE(data.contains(QByteArray::fromHex("0047007200fc00df0065")));
    EXPECT_TRUE(data.contains(QByteArray::fromHex("d83dde00")));
    const auto read = PropertyList::fromData(data);
    ASSERT_TRUE(read.has_value());
    const QVariantMap map = read->toMap();

    const QVariantList ones = map.value(QStringLiteral("ones")).toList();
    ASSERT_EQ(ones.size(), 6);
    // The unsigned 1u and qlonglong both read back as LongLong, like the int.
    const int types[] = {QMetaType::LongLong, QMetaType::Bool,     QMetaType::Double,
                         QMetaType::QString,  QMetaType::LongLong, QMetaType::LongLong};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(ones.at(i).typeId(), types[i]) << i;
        // toLongLong() gives 1 for each of them, the string and the boolean included, so only the
        // type tells them apart.
        EXPECT_EQ(ones.at(i).toLongLong(), 1) << i;
    }
    expectSameTypes(tree.value(QStringLiteral("integers")), map.value(QStringLiteral("integers")));
    EXPECT_EQ(map.value(QStringLiteral("reals")), (QVariantList{0.5, -1e300, 3.25}));
    EXPECT_EQ(map.value(QStringLiteral("dates")).toList(), (QVariantList{withMs, before2001, epoch}));
    expectSameTypes(tree.value(QStringLiteral("empty")), map.value(QStringLiteral("empty")));
    EXPECT_EQ(map.value(QStringLiteral("empty")),
              (QVariantList{QVariantMap(), QVariantList(), QVariantList(), QString(), QByteArray()}));
    EXPECT_EQ(map.value(QStringLiteral("Grüße")).toStringList(),
              tree.value(QStringLiteral("Grüße")).toStringList());

    // Past the signed range an integer takes the sixteen-byte form, so that
    // other readers see it unsigned; ours reads back the same 64 bits.
    for (const quint64 value : {quint64(1) << 63, std::numeric_limits<quint64>::max()}) {
        const QByteArray big = PropertyList::toData(QVariantList{value}, PropertyList::Format::Binary);
        // Sixteen hex digits make eight bytes; for 2^63 this is "8000000000000000", and for the
        // maximum "ffffffffffffffff".
        const QByteArray bits = QByteArray::number(value, 16).rightJustified(16, '0');
        // One marker byte and eight zero high bytes before the value's eight bytes make up the
        // sixteen-byte form.
        EXPECT_TRUE(big.contains(QByteArray::fromHex("140000000000000000" + bits)));
        const auto read = PropertyList::fromData(big);
        ASSERT_TRUE(read.has_value());
        // The reader returns the same 64 bits as a signed LongLong, so the unsigned maximum reads
        // as -1 and the cast turns it back.
        EXPECT_EQ(static_cast<quint64>(read->toList().value(0).toLongLong()), value);
    }
}

TEST(PropertyListTest, RefusesWhatIsNoPropertyList)
{
    // Well formed but nested deeper than any configuration: refused, not walked.
    const QByteArray deepXml = "<?xml version=\"1.0\"?><plist version=\"1.0\">" +
                               QByteArray("<array>").repeated(600) + QByteArray("</array>").repeated(600) +
                               "</plist>";

    // Empty data, plain text, the binary magic with too few bytes for a trailer, XML with a key
    // and no value or closing tags, a binary plist cut to 20 bytes, and the 600-deep XML above.
    const QByteArray cases[] = {
        QByteArray(),
        QByteArray("not a plist at all"),
        QByteArray("bplist00\x01\x02\x03"),
        QByteArray("<?xml version=\"1.0\"?><plist><dict><key>a</key></plist>"),
        PropertyList::toData(QVariantList{1, 2}, PropertyList::Format::Binary).left(20),
        deepXml,
    };
    for (const QByteArray& data : cases) {
        QString error;
        EXPECT_FALSE(PropertyList::fromData(data, &error).has_value()) << data.left(60).toStdString();
        // Each refusal has to say why, not only return no value.
        EXPECT_FALSE(error.isEmpty());
    }
    // Nor is anything written that could not be read back.
    QVariant deep = QVariantList{QStringLiteral("bottom")};
    for (int i = 0; i < 600; ++i)
        deep = QVariantList{deep};
    for (const auto format : {PropertyList::Format::Xml, PropertyList::Format::Binary}) {
        // A QDir has no plist form, so nothing is written, whether it stands alone or sits inside
        // a map and a list.
        EXPECT_TRUE(PropertyList::toData(QVariant::fromValue(QDir()), format).isEmpty());
        EXPECT_TRUE(
            PropertyList::toData(
                QVariantMap{{QStringLiteral("a"), QVariantList{1, QVariant::fromValue(QDir())}}}, format)
                .isEmpty());
        // A tree the reader would refuse is not written either, so every document written can be
        // read back.
        EXPECT_TRUE(PropertyList::toData(deep, format).isEmpty());
    }
}

// The shape of an XML document is measured before libplist builds it; a NUL
// byte anywhere in the markup neither stops that scan for good nor hides
// what follows it from the count.
TEST(PropertyListTest, ANulByteInTheMarkupHidesNoNesting)
{
    const QByteArray deep = QByteArray("<array>").repeated(600) + QByteArray("</array>").repeated(600);
    const QByteArray nul(1, '\0');
    // A NUL in the DOCTYPE, in its internal subset, in the XML declaration, inside string content
    // and inside the plist tag itself, each followed by nesting too deep to accept.
    const QByteArray cases[] = {
        "<?xml version=\"1.0\"?><!DOCTYPE plist" + nul + " PUBLIC \"x\"><plist>" + deep + "</plist>",
        "<?xml version=\"1.0\"?><!DOCTYPE plist [" + nul + "]><plist>" + deep + "</plist>",
        "<?xml" + nul + "?><plist>" + deep + "</plist>",
        "<plist><array><string>a" + nul + "b</string>" + deep + "</array></plist>",
        "<plist" + nul + " version=\"1.0\">" + deep + "</plist>",
    };
    for (const QByteArray& data : cases) {
        QString error;
        EXPECT_FALSE(PropertyList::fromData(data, &error).has_value()) << data.left(60).toStdString();
        // The reason must name the nesting, so the refusal comes from the depth count and not from
        // some later parse error.
        EXPECT_TRUE(error.contains(QStringLiteral("nested"))) << error.toStdString();
        // holdsDictionary() must refuse the same documents.
        EXPECT_FALSE(PropertyList::holdsDictionary(data).has_value());
    }
}

TEST(PropertyListTest, FailedWriteLeavesTheOldFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("palisor.conf"));
    // Writes a readable file first, so the failed write below has something to spoil.
    ASSERT_TRUE(PropertyList::writeFile(path, QVariantList{QStringLiteral("old")}));

    // A value that cannot be written must not truncate what is there.
    QString error;
    // Writing fails for the QDir, and the existing file must still hold the earlier contents
    // afterwards.
    EXPECT_FALSE(PropertyList::writeFile(path, QVariantList{QVariant::fromValue(QDir())},
                                         PropertyList::Format::Xml, &error));
    EXPECT_FALSE(error.isEmpty());
    const auto read = PropertyList::readFile(path);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->toList(), QVariantList{QStringLiteral("old")});

    // The parent folders do not exist, so the write must fail rather than create them.
    EXPECT_FALSE(
        PropertyList::writeFile(dir.filePath(QStringLiteral("missing/dir/x.plist")), QVariantList{1}));
    // A missing file gives no value; the reason it gives is checked in the test below.
    EXPECT_FALSE(PropertyList::readFile(dir.filePath(QStringLiteral("nothing.plist")), &error).has_value());
}

// A property list is read from places others can fill (the Info.plist of
// another user's running bundle): only a regular file within the bound is
// read; a FIFO, a device, a folder, a huge, unreadable or endless file gives
// none and a reason, at once (as "nobody", under a time limit). A missing
// file gives the system's reason, as it always did.
TEST(PropertyListTest, OnlyARegularFileWithinTheBoundIsRead)
{
    using HostileInputs::FileKind;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray text = PropertyList::toData(QVariantList{QStringLiteral("ok")});
    // Every planted file carries the same valid plist text, so any refusal below comes from the
    // file's kind and not from its contents.
    for (const auto& planted : HostileInputs::plantedKinds())
        ASSERT_TRUE(HostileInputs::plantFile(dir.filePath(QLatin1String(planted.name)), planted.kind, text,
                                             PropertyList::kLargestFile, 64))
            << planted.name;
    const QString missing = dir.filePath(QStringLiteral("missing.plist"));
    // The system's own reason is taken from QFile in this process, to compare with what readFile()
    // reports in the child.
    QFile missingFile(missing);
    ASSERT_FALSE(missingFile.open(QIODevice::ReadOnly));
    const QString missingReason = missingFile.errorString();
    // The check runs in a separate process, so it counts and prints mismatches instead of using
    // expectations, and the test passes only on exit code 0.
    EXPECT_EXIT(HostileInputs::runAsNobodyWithin(
                    20,
                    [&] {
                        int mismatches = 0;
                        for (const auto& planted : HostileInputs::plantedKinds()) {
                            // Lines mean nothing to a whole read: that file is simply not a plist.
                            if (planted.kind == FileKind::OverLongLine)
                                continue;
                            QString error;
                            const auto read =
                                PropertyList::readFile(dir.filePath(QLatin1String(planted.name)), &error);
                            // A regular file must read back the planted list; every other kind
                            // must give no value and a non-empty reason.
                            const bool asWanted =
                                planted.kind == FileKind::Regular
                                    ? read && read->toList() == QVariantList{QStringLiteral("ok")}
                                    : !read && !error.isEmpty();
                            if (!asWanted) {
                                std::fprintf(stderr, "%s: %s\n", planted.name, qPrintable(error));
                                ++mismatches;
                            }
                        }
                        QString error;
                        // The missing file must fail with exactly the reason QFile gave.
                        if (PropertyList::readFile(missing, &error) || error != missingReason) {
                            std::fprintf(stderr, "missing: %s\n", qPrintable(error));
                            ++mismatches;
                        }
                        return mismatches;
                    }),
                ::testing::ExitedWithCode(0), "");
}

// libplist's reading of the same bytes, through its XML form (which carries
// neither dates to the millisecond nor UIDs, so the documents below hold none).
std::optional<QVariant> readByLibplist(const QByteArray& data)
{
    plist_t raw = nullptr;
    // plist_from_memory() takes either format; when it cannot parse the bytes raw stays null.
    plist_from_memory(data.constData(), static_cast<uint32_t>(data.size()), &raw);
    if (!raw)
        return std::nullopt;
    char* xml = nullptr;
    uint32_t length = 0;
    // The tree is written back as XML and read by fromData(), so both readers' results are
    // compared as QVariants.
    plist_to_xml(raw, &xml, &length);
    plist_free(raw);
    const QByteArray text(xml, static_cast<qsizetype>(length));
    plist_to_xml_free(xml);
    return PropertyList::fromData(text);
}

// A hand-laid binary plist: the objects' bytes one after another, the top
// object first, with one-byte offsets and references.
QByteArray binaryOf(const QList<QByteArray>& objects)
{
    // The trailer's fields are set one byte each, so at most 255 objects fit and each object and
    // the offset table must start within the first 256 bytes.
    QByteArray data("bplist00");
    QByteArray offsets;
    for (const QByteArray& object : objects) {
        // Records where each object starts, as one byte.
        offsets.append(static_cast<char>(data.size()));
        data.append(object);
    }
    const qsizetype table = data.size();
    data.append(offsets);
    QByteArray trailer(32, '\0');
    // Bytes 6 and 7 are the widths of offsets and references, both one byte here.
    trailer[6] = 1;
    trailer[7] = 1;
    // The object count goes in the last byte of its eight-byte field; the top object's index stays
    // zero, so the first object is the top.
    trailer[15] = static_cast<char>(objects.size());
    // The offset table's position goes in the trailer's last byte.
    trailer[31] = static_cast<char>(table);
    return data + trailer;
}

TEST(PropertyListTest, BinaryReadsAsLibplistReads)
{
    QVariantMap sample = sampleTree();
    sample.remove(QStringLiteral("when"));
    QVariantList wide;
    // 400 records with distinct keys and values need references wider than one byte; the "shared"
    // strings repeat every 40 records, so equal strings recur and strings run up to 39 characters.
    for (int i = 0; i < 400; ++i)
        wide.append(QVariantMap{{QStringLiteral("name %1").arg(i), QStringLiteral("Grüße %1").arg(i)},
                                {QStringLiteral("shared"), QStringLiteral("x").repeated(i % 40)}});
    const struct
    {
        const char* name;
        QByteArray data;
    } cases[] = {
        {"sample", PropertyList::toData(sample, PropertyList::Format::Binary)},
        {"wider references and long strings", PropertyList::toData(wide, PropertyList::Format::Binary)},
        {"four-byte real, set, sixteen-byte integer",
         binaryOf({QByteArray::fromHex("a3010203"), QByteArray::fromHex("22404c0000"),
                   QByteArray::fromHex("c20404"), QByteArray::fromHex("1400000000000000010000000000000005"),
                   QByteArray::fromHex("5161")})},
        {"duplicate keys", binaryOf({QByteArray::fromHex("d201010203"), QByteArray::fromHex("516b"),
                                     QByteArray::fromHex("1001"), QByteArray::fromHex("1002")})},
        {"ASCII text ends at its first NUL, UTF-16 text does not",
         binaryOf({QByteArray::fromHex("a20102"), QByteArray::fromHex("5361006200"),
                   QByteArray::fromHex("6200610000")})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto expected = readByLibplist(c.data);
        ASSERT_TRUE(expected.has_value());
        const auto read = PropertyList::fromData(c.data);
        ASSERT_TRUE(read.has_value());
        // Equality with libplist's result, including which duplicate key's value survives and
        // where text ends, is the whole check.
        EXPECT_EQ(*read, *expected);
    }
}

TEST(PropertyListTest, DamagedBinaryIsRefused)
{
    const struct
    {
        const char* name;
        QByteArray data;
    } cases[] = {
        {"reference past the objects", binaryOf({QByteArray::fromHex("a105")})},
        {"array containing itself", binaryOf({QByteArray::fromHex("a101"), QByteArray::fromHex("a100")})},
        {"key that is no string", binaryOf({QByteArray::fromHex("d10101"), QByteArray::fromHex("1001")})},
        {"count past the offset table", binaryOf({QByteArray::fromHex("5f1010616263")})},
        {"unknown marker", binaryOf({QByteArray::fromHex("70")})},
        {"null", binaryOf({QByteArray::fromHex("00")})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QString error;
        EXPECT_FALSE(PropertyList::fromData(c.data, &error).has_value());
        EXPECT_FALSE(error.isEmpty());
    }

    // Every cut is refused, and bytes changed anywhere are refused or read
    // within the file (the sanitizer build sees any read past it).
    const QByteArray whole = PropertyList::toData(sampleTree(), PropertyList::Format::Binary);
    // Every proper prefix, from the empty one up to one byte short, loses part of the trailer or
    // objects and must be refused.
    for (qsizetype length = 0; length < whole.size(); ++length)
        EXPECT_FALSE(PropertyList::fromData(whole.left(length)).has_value()) << length;
    // A fixed seed makes the 5000 damaged inputs the same on every run.
    std::mt19937 random(7);
    for (int round = 0; round < 5000; ++round) {
        QByteArray damaged = whole;
        damaged[static_cast<qsizetype>(random() % damaged.size())] = static_cast<char>(random() % 256);
        // A fresh buffer of just the data's length, so a read past the end leaves it.
        const QByteArray exact(damaged.constData(), damaged.size());
        // The result is not checked: a changed byte may still form a valid plist, and only reading
        // without going past the buffer is required.
        PropertyList::fromData(exact);
    }
}

// Whether a post no one observes could be read is told without reading it:
// the answer, and the reason for a refusal, must be fromData()'s.
TEST(PropertyListTest, HoldsDictionaryAnswersAsFromDataReads)
{
    // libplist builds the 601-level nesting because toData() refuses a tree that deep.
    plist_t deepest = plist_new_array();
    for (int i = 0; i < 600; ++i) {
        plist_t outer = plist_new_array();
        plist_array_append_item(outer, deepest);
        deepest = outer;
    }
    char* deepBytes = nullptr;
    uint32_t deepLength = 0;
    plist_to_bin(deepest, &deepBytes, &deepLength);
    const QByteArray deepBinary(deepBytes, deepLength);
    free(deepBytes);
    plist_free(deepest);

    const QByteArray sample = PropertyList::toData(sampleTree(), PropertyList::Format::Binary);
    const struct
    {
        const char* name;
        QByteArray data;
    } cases[] = {
        {"binary dictionary", sample},
        {"binary array",
         PropertyList::toData(QVariantList{1, QStringLiteral("a")}, PropertyList::Format::Binary)},
        {"binary string", PropertyList::toData(QStringLiteral("text"), PropertyList::Format::Binary)},
        {"XML dictionary", PropertyList::toData(sampleTree(), PropertyList::Format::Xml)},
        {"XML array", PropertyList::toData(QVariantList{1}, PropertyList::Format::Xml)},
        {"empty", QByteArray()},
        {"no plist", QByteArray("not a plist at all")},
        {"cut binary", sample.left(sample.size() / 2)},
        {"nested too deeply", deepBinary},
        {"array containing itself", binaryOf({QByteArray::fromHex("a101"), QByteArray::fromHex("a100")})},
        {"key that is no string", binaryOf({QByteArray::fromHex("d10101"), QByteArray::fromHex("1001")})},
        {"unknown marker", binaryOf({QByteArray::fromHex("70")})},
    };
    // Both calls must succeed or fail together; on success holdsDictionary() tells whether the top
    // is a dictionary, and on failure both give the same reason text.
    auto expectAgreement = [](const QByteArray& data) {
        QString readError;
        QString checkError;
        const std::optional<QVariant> read = PropertyList::fromData(data, &readError);
        const std::optional<bool> dictionary = PropertyList::holdsDictionary(data, &checkError);
        ASSERT_EQ(read.has_value(), dictionary.has_value());
        if (read)
            EXPECT_EQ(read->typeId() == QMetaType::QVariantMap, *dictionary);
        else
            EXPECT_EQ(readError, checkError);
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expectAgreement(c.data);
    }
    // A different fixed seed from the damage loop above, run over the binary sample.
    std::mt19937 random(11);
    for (int round = 0; round < 3000; ++round) {
        QByteArray damaged = sample;
        damaged[static_cast<qsizetype>(random() % damaged.size())] = static_cast<char>(random() % 256);
        SCOPED_TRACE(round);
        expectAgreement(damaged);
    }
}

} // namespace

#include "platform/BoundedRead.h"

#include "support/HostileInputs.h"

#include <QByteArrayList>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>

namespace {

using HostileInputs::plantedKinds;

struct Read
{
    bool read = false;
    QByteArrayList lines;
};

Read readAll(const QString& path, qint64 largestFile, qsizetype longestLine, int most = -1)
{
    Read result;
    result.read = BoundedRead::lines(path, largestFile, longestLine, [&](QByteArrayView line) {
        result.lines.append(line.toByteArray());
        return most < 0 || result.lines.size() < most;
    });
    return result;
}

// The lines come as the file holds them, an over-long one left out wherever
// it falls, also across the reader's chunks.
TEST(BoundedReadTest, LinesWithinTheBoundComeInOrder)
{
    const QByteArray longLine(70'000, 'a');
    const struct
    {
        const char* what;
        QByteArray text;
        qsizetype longestLine;
        QByteArrayList lines;
    } cases[] = {
        {"ended lines", "a\nb\n", 8, {"a", "b"}},
        {"a last line without its end", "a\nb", 8, {"a", "b"}},
        {"nothing", "", 8, {}},
        {"empty lines", "\n\n", 8, {"", ""}},
        {"at the bound, over it", "12345678\n123456789\nz", 8, {"12345678", "z"}},
        {"an over-long last line", "ok\n123456789", 8, {"ok"}},
        {"carriage returns stay", "a\r\nb", 8, {"a\r", "b"}},
        {"a line across chunks", longLine + "\nend", 100'000, {longLine, "end"}},
        {"the same over the bound", longLine + "\nend", 69'999, {"end"}},
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("text"));
    for (const auto& c : cases) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.text);
        file.close();
        const Read read = readAll(path, 1 << 20, c.longestLine);
        EXPECT_TRUE(read.read) << c.what;
        EXPECT_EQ(read.lines, c.lines) << c.what;
    }
    EXPECT_EQ(readAll(path, 1 << 20, 100'000, 1).lines, QByteArrayList{longLine}) << "a reader that stops";
}

// Whatever the user put there, only a regular file within the bounds is
// read; nothing waits on a FIFO or reads a device or an endless /proc file
// to its end. Run as "nobody" under a time limit: a reader that waited would
// be stopped rather than hang the suite.
TEST(BoundedReadTest, OnlyARegularFileWithinTheBoundsIsRead)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    constexpr qint64 largest = 4096;
    constexpr qsizetype longest = 64;
    const QByteArrayList good{"first", "second"};
    for (const auto& planted : plantedKinds())
        ASSERT_TRUE(HostileInputs::plantFile(dir.filePath(QLatin1String(planted.name)), planted.kind,
                                             good.join('\n') + '\n', largest, longest))
            << planted.name;
    EXPECT_EXIT(HostileInputs::runAsNobodyWithin(
                    20,
                    [&] {
                        int mismatches = 0;
                        for (const auto& planted : plantedKinds()) {
                            const Read read =
                                readAll(dir.filePath(QLatin1String(planted.name)), largest, longest);
                            const bool asWanted = planted.textRead ? read.read && read.lines == good
                                                                   : !read.lines.contains(good.at(0));
                            if (!asWanted) {
                                std::fprintf(stderr, "%s: %d lines\n", planted.name, int(read.lines.size()));
                                ++mismatches;
                            }
                        }
                        return mismatches;
                    }),
                ::testing::ExitedWithCode(0), "");
}

} // namespace

/*
 * Exercises the helpers for files in a folder shared between users: claiming a name only when
 * nothing occupies it, replacing a file whole with mode 0644 without writing through a link,
 * creating a sticky folder writable by all, and a bounded read that can refuse links. Each test
 * works inside its own temporary folder, which the fixture creates under /tmp and QTemporaryDir
 * removes with the fixture.
 */
#include "platform/SharedFolderFiles.h"

#include "platform/BoundedRead.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Returns a marker instead of an empty array when the file cannot be opened, so a failed open
// never passes for an expected empty content.
QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

class SharedFolderFilesTest : public ::testing::Test
{
protected:
    // Names may hold a subfolder that does not exist, as the failure cases need.
    QString path(const QString& name) const { return m_folder.path() + QLatin1Char('/') + name; }

    QTemporaryDir m_folder{QStringLiteral("/tmp/palisor-shared-XXXXXX")};
};

TEST_F(SharedFolderFilesTest, AClaimTakesOnlyAFreeName)
{
    // Starts true so the check below proves that a successful claim clears it.
    bool taken = true;
    EXPECT_TRUE(SharedFolderFiles::claim(path("new.plist"), nullptr, &taken));
    EXPECT_FALSE(taken);
    EXPECT_TRUE(QFile::exists(path("new.plist")));

    // Anything already there keeps the name: a file, a link, even a dangling one.
    ASSERT_TRUE(QFile::link(path("nowhere"), path("dangling.plist")));
    for (const char* name : {"new.plist", "dangling.plist"}) {
        SCOPED_TRACE(name);
        QString error;
        EXPECT_FALSE(SharedFolderFiles::claim(path(name), &error, &taken));
        EXPECT_TRUE(taken);
        EXPECT_FALSE(error.isEmpty());
    }
    // The dangling link's target was never created, so neither claim followed the link.
    EXPECT_FALSE(QFile::exists(path("nowhere")));

    // A missing parent folder makes the claim fail with taken left false, and a null error pointer
    // is accepted.
    EXPECT_FALSE(SharedFolderFiles::claim(path("missing/new.plist"), nullptr, &taken));
    EXPECT_FALSE(taken);
}

TEST_F(SharedFolderFilesTest, AReplacementIsWholeAndNeverGoesThroughALink)
{
    ASSERT_TRUE(SharedFolderFiles::replace(path("preset.plist"), "first"));
    ASSERT_TRUE(SharedFolderFiles::replace(path("preset.plist"), "second"));
    EXPECT_EQ(contents(path("preset.plist")), "second");
    struct stat info;
    ASSERT_EQ(::stat(QFile::encodeName(path("preset.plist")).constData(), &info), 0);
    // Masking with 0777 compares only the permission bits, leaving out the file type.
    EXPECT_EQ(info.st_mode & 0777, 0644u);
    // No temporary file is left beside it.
    EXPECT_EQ(QDir(m_folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList({"preset.plist"}));

    // A link planted under the preset's name is replaced, its target untouched.
    ASSERT_TRUE(SharedFolderFiles::replace(path("victim"), "mine"));
    ASSERT_TRUE(QFile::link(path("victim"), path("planted.plist")));
    EXPECT_TRUE(SharedFolderFiles::isLink(path("planted.plist")));
    ASSERT_TRUE(SharedFolderFiles::replace(path("planted.plist"), "preset"));
    EXPECT_EQ(contents(path("victim")), "mine");
    EXPECT_FALSE(SharedFolderFiles::isLink(path("planted.plist")));
    EXPECT_EQ(contents(path("planted.plist")), "preset");

    // A folder that cannot take the temporary file: the old file stays as it was.
    QString error;
    // The folder is missing, so the replace fails and says why.
    EXPECT_FALSE(SharedFolderFiles::replace(path("missing/preset.plist"), "x", &error));
    EXPECT_FALSE(error.isEmpty());
}

TEST_F(SharedFolderFilesTest, TheSharedFolderIsStickyAndWritableByAll)
{
    const QString folder = path("Users/Shared/Palisor/");
    ASSERT_TRUE(SharedFolderFiles::makeSharedFolder(folder));
    struct stat info;
    ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &info), 0);
    // Masking with 07777 keeps the sticky bit, so 01777 means sticky plus read, write and search
    // for everyone.
    EXPECT_EQ(info.st_mode & 07777, 01777u);
    EXPECT_EQ(SharedFolderFiles::owner(folder), ::getuid());
    EXPECT_TRUE(SharedFolderFiles::makeSharedFolder(folder)) << "already there";
    EXPECT_EQ(SharedFolderFiles::owner(path("absent")), std::nullopt);

    ASSERT_TRUE(SharedFolderFiles::replace(path("file"), "x"));
    // A path under a regular file cannot become a folder.
    EXPECT_FALSE(SharedFolderFiles::makeSharedFolder(path("file/sub")));
}

TEST_F(SharedFolderFilesTest, ABoundedReadCanRefuseLinks)
{
    ASSERT_TRUE(SharedFolderFiles::replace(path("target"), "content"));
    ASSERT_TRUE(QFile::link(path("target"), path("link")));
    // Links are followed unless Links::Refuse is passed.
    EXPECT_EQ(BoundedRead::whole(path("link"), 100), QByteArray("content"));
    QString error;
    EXPECT_EQ(BoundedRead::whole(path("link"), 100, &error, BoundedRead::Links::Refuse), std::nullopt);
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(BoundedRead::whole(path("target"), 100, nullptr, BoundedRead::Links::Refuse),
              QByteArray("content"));
}

} // namespace

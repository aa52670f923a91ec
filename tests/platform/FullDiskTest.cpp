#include "platform/PropertyList.h"
#include "platform/SharedFolderFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sys/resource.h>

namespace {

// A disk that fills up in the middle of a write, as the file-size limit makes
// it for this process alone: a write past the limit fails with EFBIG instead
// of ending the program.
void fillTheDiskAt(rlim_t bytes)
{
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{bytes, bytes};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
        std::_Exit(3);
}

QByteArray contentOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// Run in the forked child of a death test: a settings file and a preset are
// rewritten with more than the disk holds. Both writes must say they failed
// and leave the old files whole, with nothing half-written beside them.
void rewriteOnAFullDisk(const QString& folder)
{
    const QString settings = folder + QStringLiteral("/zz.tolvane.PalisorAgent.plist");
    const QString preset = folder + QStringLiteral("/preset.plist");
    const QByteArray oldSettings = contentOf(settings);
    const QByteArray oldPreset = contentOf(preset);

    fillTheDiskAt(64 * 1024);
    const QString big(256 * 1024, QLatin1Char('x'));
    QString error;
    if (PropertyList::writeFile(settings, QVariantMap{{QStringLiteral("big"), big}},
                                PropertyList::Format::Xml, &error)) {
        std::fprintf(stderr, "the settings' write said it succeeded\n");
        std::_Exit(4);
    }
    if (SharedFolderFiles::replace(preset, big.toUtf8(), &error)) {
        std::fprintf(stderr, "the preset's write said it succeeded\n");
        std::_Exit(5);
    }
    if (contentOf(settings) != oldSettings || contentOf(preset) != oldPreset) {
        std::fprintf(stderr, "an old file was damaged\n");
        std::_Exit(6);
    }
    const QStringList left = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
    if (left !=
        QStringList({QStringLiteral("preset.plist"), QStringLiteral("zz.tolvane.PalisorAgent.plist")})) {
        std::fprintf(stderr, "left behind: %s\n", qPrintable(left.join(QLatin1Char(' '))));
        std::_Exit(7);
    }
    std::fprintf(stderr, "both writes failed cleanly: %s\n", qPrintable(error));
    std::_Exit(0);
}

TEST(FullDiskTest, ARewriteThatDoesNotFitLeavesTheOldFileWholeAndNothingBeside)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.path();
    ASSERT_TRUE(
        PropertyList::writeFile(folder + QStringLiteral("/zz.tolvane.PalisorAgent.plist"),
                                QVariantMap{{QStringLiteral("soundName"), QStringLiteral("Bottle")}}));
    ASSERT_TRUE(
        SharedFolderFiles::replace(folder + QStringLiteral("/preset.plist"), QByteArray("old preset")));

    EXPECT_EXIT(rewriteOnAFullDisk(folder), ::testing::ExitedWithCode(0), "both writes failed cleanly");
}

} // namespace

#include "support/HostileInputs.h"

#include "platform/BinaryPlistWriter.h"
#include "platform/PropertyList.h"
#include "support/Privileges.h"

#include <QDir>
#include <QFile>
#include <QVariantList>
#include <QVariantMap>

#include <cstdio>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace HostileInputs {

QByteArray binaryBomb(int width, int levels)
{
    BinaryPlistWriter plist;
    uint32_t level = plist.addAscii("x");
    for (int i = 0; i < levels; ++i)
        level = plist.addArray(std::vector<uint32_t>(static_cast<size_t>(width), level));
    return plist.finish(level);
}

QByteArray keyedArchiveBomb(int width, int levels)
{
    const auto uid = [](quint64 value) { return QVariant::fromValue(PlistUid{value}); };
    // UID 1 is the root; level i's record is UID i + 1 and refers `width`
    // times to the next; the last level's record holds one string.
    const quint64 classUid = static_cast<quint64>(levels) + 2;
    QVariantList objects{QStringLiteral("$null")};
    for (int i = 0; i < levels; ++i) {
        const quint64 next = static_cast<quint64>(i) + 2;
        const QVariantList refs(i + 1 < levels ? width : 1, uid(next));
        objects.append(
            QVariantMap{{QStringLiteral("NS.objects"), refs}, {QStringLiteral("$class"), uid(classUid)}});
    }
    objects.append(QStringLiteral("x"));
    objects.append(QVariantMap{
        {QStringLiteral("$classname"), QStringLiteral("NSArray")},
        {QStringLiteral("$classes"), QVariantList{QStringLiteral("NSArray"), QStringLiteral("NSObject")}}});
    const QVariantMap archive{
        {QStringLiteral("$archiver"), QStringLiteral("NSKeyedArchiver")},
        {QStringLiteral("$version"), 100000},
        {QStringLiteral("$top"), QVariantMap{{QStringLiteral("root"), uid(1)}}},
        {QStringLiteral("$objects"), objects},
    };
    return PropertyList::toData(archive, PropertyList::Format::Binary);
}

QByteArray nestedBinaryArrays(int depth)
{
    BinaryPlistWriter plist;
    uint32_t inner = plist.addArray({});
    for (int i = 1; i < depth; ++i)
        inner = plist.addArray({inner});
    return plist.finish(inner);
}

QByteArray nestedXmlArrays(int depth)
{
    return QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">") +
           QByteArray("<array>").repeated(depth) + QByteArray("</array>").repeated(depth) +
           QByteArray("</plist>\n");
}

qint64 peakResidentBytes()
{
    struct rusage usage
    {
    };
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<qint64>(usage.ru_maxrss) * 1024;
}

const QList<PlantedKind>& plantedKinds()
{
    static const QList<PlantedKind> kinds{
        {FileKind::Regular, "regular", true},        {FileKind::OverLongLine, "overlong", true},
        {FileKind::TooLarge, "toolarge", false},     {FileKind::Fifo, "fifo", false},
        {FileKind::DeviceLink, "devicelink", false}, {FileKind::Folder, "folder", false},
        {FileKind::Unreadable, "unreadable", false}, {FileKind::EndlessLink, "endlesslink", false},
    };
    return kinds;
}

bool plantFile(const QString& path, FileKind kind, const QByteArray& text, qint64 largestFile,
               qsizetype longestLine)
{
    const QString folder = path.section(QLatin1Char('/'), 0, -2);
    if (!QDir().mkpath(folder))
        return false;
    // A death-test child reads them as "nobody".
    for (QString open = folder; open.startsWith(QDir::tempPath() + QLatin1Char('/'));
         open = open.section(QLatin1Char('/'), 0, -2))
        ::chmod(QFile::encodeName(open).constData(), 0755);
    const QByteArray native = QFile::encodeName(path);
    const auto write = [&](const QByteArray& bytes) {
        QFile file(path);
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
    };
    switch (kind) {
    case FileKind::Regular:
        return write(text);
    case FileKind::OverLongLine:
        return write(QByteArray(longestLine + 1, 'x') + '\n' + text);
    case FileKind::TooLarge:
        // Sparse: a size over the bound costs no disk.
        return write(text) && ::truncate(native.constData(), largestFile + 1) == 0;
    case FileKind::Fifo:
        return ::mkfifo(native.constData(), 0644) == 0;
    case FileKind::DeviceLink:
        return QFile::link(QStringLiteral("/dev/zero"), path);
    case FileKind::Folder:
        return QDir().mkpath(path);
    case FileKind::Unreadable:
        return write(text) && ::chmod(native.constData(), 0) == 0;
    case FileKind::EndlessLink:
        // The page map of the process that reads it: a regular file of size
        // 0 whose reading goes on through the whole address space.
        return QFile::link(QStringLiteral("/proc/self/pagemap"), path);
    }
    return false;
}

void runAsNobodyWithin(unsigned seconds, const std::function<int()>& check)
{
    // A run as an ordinary user is already one that an unreadable file
    // keeps out.
    if (::geteuid() == 0 && !dropPrivilegesToNobody()) {
        std::fputs("could not become nobody\n", stderr);
        std::_Exit(100);
    }
    // A change of user makes the process undumpable, which keeps it from
    // its own /proc files; the endless one must stay readable.
    ::prctl(PR_SET_DUMPABLE, 1);
    ::alarm(seconds);
    const int mismatches = check();
    std::fflush(stderr);
    std::_Exit(mismatches);
}

} // namespace HostileInputs

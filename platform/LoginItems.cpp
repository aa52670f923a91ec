#include "platform/LoginItems.h"

#include "platform/BoundedRead.h"
#include "platform/DesktopEntries.h"
#include "platform/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// The unlocalised Name of the [Desktop Entry] group; "" when there is none.
// An autostart item is a desktop entry, read within the same bounds: the
// folder is the user's, and whatever else lies there (a FIFO, a link to a
// device, a huge file) is no item.
QString entryName(const QString& path)
{
    QString name;
    bool inEntry = false;
    BoundedRead::lines(path, DesktopEntries::kLargestEntry, DesktopEntries::kLongestEntryLine,
                       [&](QByteArrayView bytes) {
                           const QString line = QString::fromUtf8(bytes).trimmed();
                           if (line.startsWith(QLatin1Char('['))) {
                               inEntry = line == QLatin1String("[Desktop Entry]");
                               return true;
                           }
                           if (!inEntry)
                               return true;
                           const qsizetype equals = line.indexOf(QLatin1Char('='));
                           if (equals > 0 && line.left(equals).trimmed() == QLatin1String("Name")) {
                               name = line.mid(equals + 1).trimmed();
                               return false;
                           }
                           return true;
                       });
    return name;
}

} // namespace

QString XdgAutostartLoginItems::autostartFolder()
{
    // A relative XDG_CONFIG_HOME means nothing to other desktop programs, so
    // the autostart folder falls back to ~/.config as they do.
    QString config = QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME"));
    if (!QDir::isAbsolutePath(config))
        config = Paths::home() + QStringLiteral("/.config");
    return config + QStringLiteral("/autostart");
}

void XdgAutostartLoginItems::removeLoginItem(const QString& name)
{
    const QDir folder(autostartFolder());
    const QFileInfoList entries =
        folder.entryInfoList({QStringLiteral("*.desktop")}, QDir::Files | QDir::System | QDir::Hidden);
    for (const QFileInfo& entry : entries) {
        if (entryName(entry.filePath()) == name)
            QFile::remove(entry.filePath());
    }
}

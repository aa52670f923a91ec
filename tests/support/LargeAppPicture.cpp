/*
 * Builds, under a test root, a desktop entry whose Exec is the running test executable and whose
 * Icon is a PNG of one solid colour. It then resets the desktop-entry cache so the entry is read
 * before anything is drawn. Returns the executable's canonical path, or an empty string if any
 * directory, image, file or write step fails.
 */
#include "support/LargeAppPicture.h"

#include "platform/DesktopEntries.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>

QString programWithPicture(const QString& root, const QString& name, int side, const QColor& colour)
{
    // An app's picture is its entry's only while the app's file is there.
    const QString program = QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath();
    const QString picture = QStringLiteral("/opt/icons/%1.png").arg(name);
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(colour);
    QFile programInRoot(root + program);
    QFile entry(root + QStringLiteral("/usr/share/applications/pictured.desktop"));
    // The chain stops at the first failing step; the copy of the program under the root is only
    // opened for writing and stays empty.
    const bool laidOut = QDir().mkpath(QFileInfo(programInRoot).path()) &&
                         QDir().mkpath(root + QStringLiteral("/opt/icons")) &&
                         QDir().mkpath(root + QStringLiteral("/usr/share/applications")) &&
                         image.save(root + picture) && programInRoot.open(QIODevice::WriteOnly) &&
                         entry.open(QIODevice::WriteOnly) &&
                         entry.write("[Desktop Entry]\nType=Application\nName=Pictured\nExec=\"" +
                                     program.toUtf8() + "\"\nIcon=" + picture.toUtf8() + "\n") > 0;
    if (!laidOut)
        return {};
    // Closed before the reset so the entry's bytes are on disk when the entries are read.
    entry.close();
    // Read now: the app's picture is the entry's from its first drawing.
    DesktopEntries::reset();
    DesktopEntries::iconNameForExecutable(QStringLiteral("/"));
    return program;
}

#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// The desktop's application entries (".desktop" files in the XDG applications
// folders) by the executable they start, so that the agent shows a program
// with the icon the desktop shows it with. System folders are read under
// PALISOR_ROOT, the user's own from HOME (or XDG_DATA_HOME).
//
// The folders are read once, on first use or ahead of it by prepare(); a
// look-up is then a hash look-up. Safe from any thread.
class DesktopEntries
{
public:
    // The folders are the user's to fill: a file there is read only when it
    // is a regular file of a desktop entry's size. Real entries are a few
    // kilobytes, the largest a distribution ships (every translation of a
    // name and a comment) under 100 KiB.
    static constexpr qint64 kLargestEntry = 256 * 1024;
    // The longest real lines are MimeType= and Keywords= lists of a few
    // kilobytes; a longer line is passed over.
    static constexpr qsizetype kLongestEntryLine = 64 * 1024;

    // The Icon= of the entry whose Exec= or TryExec= names the executable at
    // `executablePath` (a theme icon name, or an absolute file path as the
    // entry wrote it); "" when no entry names it. Entries kept out of menus
    // (NoDisplay=true) count. An entry that gives a full path, or a bare name
    // found on PATH, names that file, the file a link there points to, and
    // the links on PATH that lead to it; failing that, an entry names every
    // executable of its program's file name. An entry that hands an
    // interpreter a script names no interpreter; "sh -c COMMAND" names the
    // command's program.
    static QString iconNameForExecutable(const QString& executablePath);
    // The same without ever waiting for the folders: none while they are
    // being read, or not read yet (the reading is then started), so that the
    // main thread, which answers the daemon, never waits for a slow or large
    // folder. Once they are read, the same answer as above.
    static std::optional<QString> iconNameIfRead(const QString& executablePath);
    // Called on the reading thread each time a reading that prepare() (or
    // iconNameIfRead()) started has ended, so that what was drawn without
    // the entries meanwhile can be drawn again. Set at start; gives back the
    // handler it replaces.
    static std::function<void()> setReadHandler(std::function<void()> handler);

    // Starts reading the folders on a worker thread, so that the first
    // look-up need not wait for it.
    static void prepare();
    // Forgets what was read, once a reading prepare() started has ended; the
    // next look-up reads the folders again.
    static void reset();

    // The applications folders, most important first, as the running system
    // sees them (already under PALISOR_ROOT).
    static QStringList applicationFolders();

    // The program that the application entry in the file `entryFile` starts,
    // as a full path: the program of its main group's Exec= (see
    // programOfExec()), a bare name looked up on PATH, and, when that is a
    // symbolic link (at any level), the file it leads to: that is the
    // executable its processes run. "" when the file cannot be read, is no
    // application entry, or names no program that can be found.
    static QString programOfEntryFile(const QString& entryFile);

    // The program an Exec= value starts: its first word after the format's
    // quoting and escapes, past an "env" and its assignments; "" when none.
    static QString programOfExec(const QString& exec);
};

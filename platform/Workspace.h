#pragma once

#include <QAbstractFileIconProvider>
#include <QIcon>
#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <sys/types.h>

class QDBusConnection;
class QUrl;

struct RunningApplication
{
    pid_t pid = 0;
    QString executablePath;
    // "/x/Name.app" when the executable lies in Name.app/Contents/MacOS, else "".
    QString bundlePath;
    QString bundleIdentifier;
    // The bundle's CFBundleName, else the executable's file name.
    QString localizedName;
};

// Running programs, launching and ending them. Only the session user's own
// processes that run under our own PALISOR_ROOT are seen: other users' agents
// are theirs to manage, agents of different roots are different systems, and
// parallel tests do not see each other.
class Workspace
{
public:
    static QList<RunningApplication> runningApplications();
    static QList<RunningApplication> runningApplicationsWithBundleIdentifier(const QString& bundleIdentifier);
    // Whether `path`, added by the user, is an application bundle: a folder
    // that holds Contents/MacOS, whatever its name and whether or not it
    // has an Info.plist. (A running program's bundle is found by its
    // executable's place instead, see RunningApplication.)
    static bool isApplicationBundle(const QString& path);
    // What a path the user added (dropped, chosen, or the program of a
    // desktop entry) stands for: the file it names with every symbolic link
    // on the way resolved, as a process started through it reports its
    // executable. The path as given when nothing is there to resolve.
    static QString resolvedPath(const QString& path);
    // The program an added item is managed as: a desktop entry's program,
    // anything else resolved as above; nullopt for a desktop entry that names
    // no program.
    static std::optional<QString> programOfAddedPath(const QString& path);
    // Bundle identifier of a bundle folder ("" when it has none).
    static QString bundleIdentifierOfBundle(const QString& bundlePath);
    // Whether `path` is a bundle that names itself: a folder whose
    // Contents/Info.plist gives a CFBundleIdentifier text that is not empty.
    static bool isIdentifiedBundle(const QString& path);
    // A text of the bundle's Info.plist; nullopt when the bundle, the file or
    // a text under `key` is missing.
    static std::optional<QString> bundleInfoString(const QString& bundlePath, const QString& key);
    // Starts a bundle's executable (or a plain program) detached; false when it
    // could not be started.
    static bool launchApplication(const QString& path, const QStringList& arguments = {});
    // The file manager's icon of a file or folder. Main thread only.
    static QIcon iconForFile(const QString& path);
    // An app's icon: for an executable that an installed desktop entry
    // starts, that entry's icon (from the icon theme, or the file it names);
    // otherwise iconForFile(). Never waits for the entries: while they are
    // being read the icon draws as iconForFile(), and as the entry's once
    // they are. Main thread only.
    static QIcon iconForApplication(const QString& path);
    // An app's picture is decoded at the size it is drawn, and the pictures
    // drawn are kept up to this many bytes; a picture of more pixels than
    // this is none (an app's largest is 1024 by 1024), and draws as the
    // generic app, as one that cannot be read does.
    static constexpr qint64 kIconCacheBytes = qint64(8) << 20;
    static constexpr qint64 kLargestIconPixels = qint64(4096) * 4096;
    // The picture file `file` decoded to fit in `size` (never enlarged);
    // null when it cannot be read or is past the bound. Safe on any thread.
    // In an app's icon, a picture of more pixels than an app's largest (1024
    // by 1024) is decoded away from the main thread: the generic app is drawn
    // until it is, and AppPictures tells the windows when it is.
    static QImage decodeIcon(const QString& file, const QSize& size);
    // The provider behind iconForFile(); the widgets layer installs the
    // style's, which falls back to its own icons. The caller keeps it.
    static void setFileIconProvider(QAbstractFileIconProvider* provider);
    // Hands `url` to the desktop: a file to the program that opens its kind,
    // a folder to the file manager, a web page to the browser. Where the
    // session has a display and xdg-open is on PATH, xdg-open runs and its
    // exit status is read when it ends, never waited for; elsewhere Qt's own
    // opener. `nothingOpened`, when given, runs on the main thread when
    // nothing opened it: no opener, one that could not start, or one that
    // ended in failure (xdg-open starts even where no program takes the
    // file). False when it is known at once that nothing opened. Main thread
    // only.
    static bool openUrl(const QUrl& url, std::function<void()> nothingOpened = {});
    // Shows the file or folder selected in the desktop's file manager
    // (org.freedesktop.FileManager1 on the session bus). Where no file manager
    // answers there, the folder that holds it is opened instead (openUrl()).
    // No shell is involved, whatever the path holds. Returns at once; the
    // fallback, when needed, follows on the main thread. False for an empty
    // path, or when there is no bus and the folder is known at once not to
    // open. `nothingOpened`, when given, runs on the main thread once the
    // folder could not be opened either (as openUrl() tells it). Main thread
    // only.
    static bool revealInFileManager(const QString& path, std::function<void()> nothingOpened = {});
    // The same on a given bus (tests use a private one).
    static bool revealInFileManager(const QString& path, const QDBusConnection& bus,
                                    std::function<void()> nothingOpened = {});
    // The menus' "Show in File Manager": revealInFileManager(), and where
    // nothing could show the file, a sheet on `window` (while it is open)
    // says where it is.
    static void showInFileManager(const QString& path, QObject* window);
    // Opens a web page in the user's browser (openUrl()); where nothing
    // opened it, a sheet on `window` (while it is open), or an alert of its
    // own when no window is given, gives its address.
    static void openWebPage(const QUrl& address, QObject* window);
    // Where the desktop opened nothing, a sheet on `window` says so; its
    // explanation names the file, so the user can reach it another way.
    static void tellNothingOpened(const QString& messageText, const QString& explanation, QObject* window);
    static bool terminate(pid_t pid);
    static bool forceTerminate(pid_t pid);
};

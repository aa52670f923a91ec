#include "platform/Workspace.h"

#include "platform/AlertPresenter.h"
#include "platform/AppPictures.h"
#include "platform/ConcurrentQueue.h"
#include "platform/DesktopEntries.h"
#include "platform/Log.h"
#include "platform/MainQueue.h"
#include "platform/Paths.h"
#include "platform/ProcessInfo.h"
#include "platform/PropertyList.h"
#include "platform/Resources.h"

#include <QCache>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHash>
#include <QIconEngine>
#include <QImageReader>
#include <QPainter>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QUrl>
#include <QVariantMap>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <optional>

namespace {

// Main thread only, as iconForFile() is.
QAbstractFileIconProvider* g_fileIconProvider = nullptr;

// A bundle's Info.plist is a few kilobytes. The bundles of every running
// program are read, other users' too, on the main thread: a larger file is
// not one.
constexpr qint64 kLargestBundleInfo = 1024 * 1024;

QVariantMap bundleInfo(const QString& bundlePath)
{
    const std::optional<QVariant> info = PropertyList::readFile(
        bundlePath + QStringLiteral("/Contents/Info.plist"), nullptr, kLargestBundleInfo);
    return info ? info->toMap() : QVariantMap();
}

QString stringValue(const QVariantMap& info, const QString& key)
{
    const QVariant value = info.value(key);
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

// ".../Name.app/Contents/MacOS/exe" -> ".../Name.app", anything else -> "".
QString bundleOfExecutable(const QString& executablePath)
{
    if (!executablePath.startsWith(QLatin1Char('/')))
        return QString();
    QDir directory = QFileInfo(executablePath).dir();
    if (directory.dirName() != QLatin1String("MacOS") || !directory.cdUp())
        return QString();
    if (directory.dirName() != QLatin1String("Contents") || !directory.cdUp())
        return QString();
    const QString bundlePath = directory.absolutePath();
    return bundlePath.endsWith(QLatin1String(".app")) ? bundlePath : QString();
}

// Kernel threads and zombies run no program; an agent that may not read their
// exe link would otherwise list them under their command names. The flags
// are the ninth field of /proc/<pid>/stat, counted after the command name,
// which may itself hold blanks and parentheses.
bool runsNoProgram(pid_t pid)
{
    constexpr qulonglong kernelThreadFlag = 0x00200000;
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return true;
    const QByteArray stat = file.readAll();
    const qsizetype end = stat.lastIndexOf(')');
    if (end < 0)
        return true;
    const QList<QByteArray> fields = stat.mid(end + 1).simplified().split(' ');
    if (fields.size() < 7)
        return true;
    if (fields.at(0) == "Z" || fields.at(0) == "X")
        return true;
    bool ok = false;
    const qulonglong flags = fields.at(6).toULongLong(&ok);
    return !ok || (flags & kernelThreadFlag);
}

} // namespace

QList<RunningApplication> Workspace::runningApplications()
{
    QList<RunningApplication> applications;
    for (const pid_t pid : ProcessInfo::allPids()) {
        // Another user's agent or sibling is no reason for ours to quit or
        // to post to it.
        if (!ProcessInfo::isOurs(pid))
            continue;
        const QString executablePath = ProcessInfo::pathForPid(pid);
        if (executablePath == QLatin1String("error") || runsNoProgram(pid))
            continue;

        RunningApplication application;
        application.pid = pid;
        application.executablePath = executablePath;
        application.bundlePath = bundleOfExecutable(executablePath);
        if (!application.bundlePath.isEmpty()) {
            const QVariantMap info = bundleInfo(application.bundlePath);
            application.bundleIdentifier = stringValue(info, QStringLiteral("CFBundleIdentifier"));
            application.localizedName = stringValue(info, QStringLiteral("CFBundleName"));
        }
        if (application.localizedName.isEmpty())
            application.localizedName = QFileInfo(executablePath).fileName();
        applications.append(application);
    }
    return applications;
}

QList<RunningApplication> Workspace::runningApplicationsWithBundleIdentifier(const QString& bundleIdentifier)
{
    QList<RunningApplication> matching;
    for (const RunningApplication& application : runningApplications()) {
        if (application.bundleIdentifier == bundleIdentifier)
            matching.append(application);
    }
    return matching;
}

bool Workspace::isApplicationBundle(const QString& path)
{
    // A folder chosen in a panel or dropped may come with a final "/".
    return !path.isEmpty() && QFileInfo::exists(QDir::cleanPath(path) + QStringLiteral("/Contents/MacOS"));
}

QString Workspace::resolvedPath(const QString& path)
{
    const QString target = path.isEmpty() ? QString() : QFileInfo(path).canonicalFilePath();
    return target.isEmpty() ? path : target;
}

std::optional<QString> Workspace::programOfAddedPath(const QString& path)
{
    // A desktop entry is a text file that starts a program: the program is
    // what makes connections.
    const QString cleaned = QDir::cleanPath(path);
    if (!cleaned.endsWith(QLatin1String(".desktop")))
        return resolvedPath(path);
    const QString program = DesktopEntries::programOfEntryFile(cleaned);
    return program.isEmpty() ? std::nullopt : std::optional<QString>(program);
}

QString Workspace::bundleIdentifierOfBundle(const QString& bundlePath)
{
    return stringValue(bundleInfo(bundlePath), QStringLiteral("CFBundleIdentifier"));
}

bool Workspace::isIdentifiedBundle(const QString& path)
{
    return !path.isEmpty() && QFileInfo(QDir::cleanPath(path)).isDir() &&
           !bundleIdentifierOfBundle(path).isEmpty();
}

std::optional<QString> Workspace::bundleInfoString(const QString& bundlePath, const QString& key)
{
    const QVariant value = bundleInfo(bundlePath).value(key);
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    return value.toString();
}

bool Workspace::launchApplication(const QString& path, const QStringList& arguments)
{
    QString program = path;
    if (QFileInfo(path).isDir()) {
        const QString executable = stringValue(bundleInfo(path), QStringLiteral("CFBundleExecutable"));
        if (executable.isEmpty() || executable.contains(QLatin1Char('/')))
            return false;
        program = path + QStringLiteral("/Contents/MacOS/") + executable;
    }
    if (program.isEmpty())
        return false;
    return QProcess::startDetached(program, arguments);
}

bool Workspace::revealInFileManager(const QString& path, std::function<void()> nothingOpened)
{
    return revealInFileManager(path, QDBusConnection::sessionBus(), std::move(nothingOpened));
}

bool Workspace::openUrl(const QUrl& url, std::function<void()> nothingOpened)
{
    const auto tell = [nothingOpened] {
        if (nothingOpened)
            nothingOpened();
    };
    // Without a display (the offscreen platform) no program could show
    // anything: Qt's own opener says so at once. Elsewhere xdg-open is run
    // and its end is read: it starts even where no program takes the file
    // and then says so only by its exit status.
    const bool display = QGuiApplication::platformName() != QLatin1String("offscreen") &&
                         QGuiApplication::platformName() != QLatin1String("minimal");
    const QString opener = display ? QStandardPaths::findExecutable(QStringLiteral("xdg-open")) : QString();
    if (opener.isEmpty()) {
        if (QDesktopServices::openUrl(url))
            return true;
        tell();
        return false;
    }
    // The application holds the process until it ends; it is never waited
    // for. The URL is one argument, never text for a shell.
    auto* process = new QProcess(QCoreApplication::instance());
    process->setProgram(opener);
    process->setArguments({url.isLocalFile() ? url.toLocalFile() : url.toString(QUrl::FullyEncoded)});
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    // What it says of a failure goes to the agent's log.
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QObject::connect(process, &QProcess::finished, process,
                     [process, tell](int exitCode, QProcess::ExitStatus status) {
                         if (status != QProcess::NormalExit || exitCode != 0)
                             tell();
                         process->deleteLater();
                     });
    QObject::connect(process, &QProcess::errorOccurred, process,
                     [process, tell](QProcess::ProcessError error) {
                         if (error != QProcess::FailedToStart)
                             return;
                         tell();
                         process->deleteLater();
                     });
    process->start();
    return true;
}

namespace {

bool openFolder(const QUrl& folder, const std::function<void()>& nothingOpened)
{
    return Workspace::openUrl(folder, nothingOpened);
}

} // namespace

bool Workspace::revealInFileManager(const QString& path, const QDBusConnection& bus,
                                    std::function<void()> nothingOpened)
{
    if (path.isEmpty())
        return false;
    const QFileInfo item(path);
    const QUrl folder = QUrl::fromLocalFile(item.absolutePath());
    if (!bus.isConnected())
        return openFolder(folder, nothingOpened);

    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    // The path travels as one percent-encoded URI argument, never as text
    // that anything parses as a command.
    call << QStringList{QUrl::fromLocalFile(item.absoluteFilePath()).toString(QUrl::FullyEncoded)}
         << QString();
    // Asynchronous: a file manager that is slow to start must not hold up
    // the window that asked.
    // The application holds the watcher until the answer comes: one that
    // never comes (the bus went first) goes with the application.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), QCoreApplication::instance());
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished,
                     [folder, nothingOpened](QDBusPendingCallWatcher* finished) {
                         if (finished->isError())
                             openFolder(folder, nothingOpened);
                         finished->deleteLater();
                     });
    return true;
}

void Workspace::showInFileManager(const QString& path, QObject* window)
{
    QPointer<QObject> sheetWindow(window);
    revealInFileManager(path, [path, sheetWindow] {
        if (!sheetWindow)
            return;
        tellNothingOpened(QStringLiteral("The file could not be shown"),
                          QStringLiteral("No file manager of this desktop answered, and no program opens "
                                         "folders. The file is:\n\n%1\n\nOpen its folder with a file "
                                         "manager or in a terminal.")
                              .arg(path),
                          sheetWindow);
    });
}

void Workspace::openWebPage(const QUrl& address, QObject* window)
{
    const bool onWindow = window != nullptr;
    QPointer<QObject> sheetWindow(window);
    openUrl(address, [address, onWindow, sheetWindow] {
        if (onWindow && !sheetWindow)
            return;
        tellNothingOpened(QStringLiteral("The web page could not be opened"),
                          QStringLiteral("No web browser of this desktop opened it. Its address is:\n\n%1\n\n"
                                         "Open it in a web browser.")
                              .arg(address.toString(QUrl::FullyEncoded)),
                          sheetWindow);
    });
}

void Workspace::tellNothingOpened(const QString& messageText, const QString& explanation, QObject* window)
{
    Alert alert;
    alert.messageText = messageText;
    alert.informativeText = explanation;
    alert.icon = QStringLiteral("NSInformational");
    AlertPresenter::shared().beginSheet(alert, window, {});
}

bool Workspace::terminate(pid_t pid)
{
    // kill() with 0 or a negative pid signals whole groups, never one program.
    return pid > 0 && kill(pid, SIGTERM) == 0;
}

bool Workspace::forceTerminate(pid_t pid)
{
    return pid > 0 && kill(pid, SIGKILL) == 0;
}

QIcon Workspace::iconForFile(const QString& path)
{
    static QAbstractFileIconProvider plain;
    QAbstractFileIconProvider* provider = g_fileIconProvider ? g_fileIconProvider : &plain;
    return provider->icon(QFileInfo(path));
}

namespace {

// An application's picture is a few hundred kilobytes, a large PNG or an SVG
// with pictures inside a few megabytes; a larger file is not one, and is not
// read.
constexpr qint64 kLargestIconFile = 8 * 1024 * 1024;

// The app icons drawn, at the sizes drawn: any program of the user can
// install an entry whose picture is as large as the file bound lets it be,
// so what is kept is bounded, and the pictures drawn least lately go first.
QCache<QString, QPixmap>& drawnIcons()
{
    static QCache<QString, QPixmap> cache(Workspace::kIconCacheBytes / 1024);
    return cache;
}

// Pictures larger than an app's largest are decoded away from the main
// thread, one at a time; the decoding ends before the statics it uses go.
std::atomic<bool> g_picturesEnding{false};
ConcurrentQueue& pictureQueue();
void endPictureDecoding()
{
    g_picturesEnding.store(true);
    pictureQueue().waitForDone();
}
ConcurrentQueue& pictureQueue()
{
    static ConcurrentQueue queue(QStringLiteral("appPictures"), 1);
    static const bool endsWithTheApplication = [] {
        qAddPostRoutine(endPictureDecoding);
        return true;
    }();
    (void)endsWithTheApplication;
    return queue;
}
// The drawings whose decoding is under way, by key (main thread).
QSet<QString>& picturesUnderWay()
{
    static QSet<QString> keys;
    return keys;
}

// Whether the reader's file is a drawing (SVG), rendered at the size asked
// for rather than decoded.
bool isDrawing(QImageReader& reader)
{
    const QByteArray format = reader.format();
    return format == "svg" || format == "svgz";
}

// The picture of an app named by its desktop entry, decoded at the size each
// drawing asks for and kept only in drawnIcons(): a file's (never decoded
// whole beyond what its format needs) or a theme's (asked of the theme each
// time it is not in the cache, so that the theme's decoding is not kept
// either). What cannot be read draws as the generic app.
class AppPictureEngine : public QIconEngine
{
public:
    enum class Kind { File, Theme };
    AppPictureEngine(Kind kind, const QString& name)
        : m_kind(kind)
        , m_name(name)
    {
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        QPixmap drawn = pixmap(rect.size() * ratio, mode, state);
        drawn.setDevicePixelRatio(ratio);
        QSize shown = drawn.deviceIndependentSize().toSize();
        const QRect target(rect.x() + (rect.width() - shown.width()) / 2,
                           rect.y() + (rect.height() - shown.height()) / 2, shown.width(), shown.height());
        painter->drawPixmap(target, drawn);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        if (size.isEmpty())
            return {};
        const QString key = QStringLiteral("%1:%2:%3x%4:%5:%6")
                                .arg(int(m_kind))
                                .arg(m_name)
                                .arg(size.width())
                                .arg(size.height())
                                .arg(int(mode))
                                .arg(int(state));
        if (const QPixmap* cached = drawnIcons().object(key))
            return *cached;
        if (m_kind == Kind::File && isLarge()) {
            // Decoding it would hold the main thread: the generic app stands
            // in until it is decoded, and the windows are drawn again then.
            if (!picturesUnderWay().contains(key)) {
                picturesUnderWay().insert(key);
                pictureQueue().async([file = m_name, size, mode, state, key] {
                    const QImage image = Workspace::decodeIcon(file, size);
                    if (g_picturesEnding.load())
                        return;
                    MainQueue::async([file, image, size, mode, state, key] {
                        picturesUnderWay().remove(key);
                        keep(key, fromImage(file, image, size, mode, state));
                        // A drawing larger than the whole cache is not kept:
                        // drawing the windows again would only ask for it
                        // anew, and so on without end.
                        if (drawnIcons().contains(key))
                            emit AppPictures::shared().changed();
                    });
                });
            }
            return Resources::image(QStringLiteral("genericapp")).pixmap(size, mode, state);
        }
        return keep(key, make(size, mode, state));
    }
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return pixmap(size, mode, state).size();
    }
    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override { return {}; }
    bool isNull() override { return false; }
    QString key() const override { return QStringLiteral("AppPicture"); }
    QIconEngine* clone() const override { return new AppPictureEngine(m_kind, m_name); }

private:
    static QPixmap keep(const QString& key, const QPixmap& made)
    {
        const qint64 bytes = qint64(made.width()) * made.height() * 4;
        drawnIcons().insert(key, new QPixmap(made),
                            static_cast<qsizetype>(std::max<qint64>(1, bytes / 1024)));
        return made;
    }
    // Whether the file holds more pixels than an app's largest picture
    // (1024 by 1024), as its header tells. A drawing's size is no picture's:
    // it is drawn at the size asked for whatever size it names, and what
    // drawing it costs goes with the length of its text.
    bool isLarge()
    {
        if (!m_large) {
            constexpr qint64 kLargestDrawingOnTheMainThread = 256 * 1024;
            QImageReader reader(m_name);
            const QSize whole = reader.size();
            m_large = isDrawing(reader) ? QFileInfo(m_name).size() > kLargestDrawingOnTheMainThread
                                        : qint64(whole.width()) * whole.height() > qint64(1024) * 1024;
        }
        return *m_large;
    }
    // The drawing of a decoded picture; the generic app's when there is none.
    static QPixmap fromImage(const QString& file, const QImage& image, const QSize& size, QIcon::Mode mode,
                             QIcon::State state)
    {
        if (!image.isNull())
            return mode == QIcon::Normal ? QPixmap::fromImage(image)
                                         : QIcon(QPixmap::fromImage(image)).pixmap(image.size(), mode, state);
        // Told once a size: the stand-in is kept as the picture would be.
        qCInfo(lcPlatform, "The app picture %s cannot be read; the generic app icon stands for it",
               qUtf8Printable(file));
        return Resources::image(QStringLiteral("genericapp")).pixmap(size, mode, state);
    }
    QPixmap make(const QSize& size, QIcon::Mode mode, QIcon::State state) const
    {
        // A theme's picture, as the toolkit finds and keeps it. Its own cache
        // keeps what it decoded, outside the bound of ours.
        if (m_kind == Kind::Theme) {
            const QPixmap made = QIcon::fromTheme(m_name).pixmap(size, mode, state);
            return made.isNull() ? fromImage(m_name, {}, size, mode, state) : made;
        }
        return fromImage(m_name, Workspace::decodeIcon(m_name, size), size, mode, state);
    }

    const Kind m_kind;
    const QString m_name;
    std::optional<bool> m_large;
};

// The icon of the app at `path` whose desktop entry names `iconName`.
QIcon iconOfEntry(const QString& path, const QString& iconName)
{
    if (iconName.isEmpty())
        return Workspace::iconForFile(path);
    // Many apps share a few icons; one QIcon per name keeps one set of pixmaps.
    static QHash<QString, QIcon> icons;
    // None yet: the folders are set up for the machine's own root too.
    static std::optional<QString> iconsRoot;
    const QString root = Paths::root();
    if (iconsRoot != root) {
        icons.clear();
        iconsRoot = root;
        // The themes installed under the agent's root come before the
        // machine's own. Not every platform theme looks in the system's icon
        // folders at all (offscreen looks in none), nor in the pixmaps folder
        // where older programs put a picture they name without a theme.
        const auto searchedFirst = [](const QStringList& current, const QStringList& folders) {
            QStringList missing;
            for (const QString& folder : folders)
                if (!current.contains(folder))
                    missing.append(folder);
            return missing;
        };
        const QStringList themes =
            searchedFirst(QIcon::themeSearchPaths(), {Paths::system(QStringLiteral("/usr/local/share/icons")),
                                                      Paths::system(QStringLiteral("/usr/share/icons"))});
        if (!themes.isEmpty())
            QIcon::setThemeSearchPaths(themes + QIcon::themeSearchPaths());
        const QStringList pixmaps = searchedFirst(QIcon::fallbackSearchPaths(),
                                                  {Paths::system(QStringLiteral("/usr/share/pixmaps"))});
        if (!pixmaps.isEmpty())
            QIcon::setFallbackSearchPaths(pixmaps + QIcon::fallbackSearchPaths());
    }
    // Without a desktop that names its theme, Qt looks in none; the
    // freedesktop default theme, where every application installs its icon,
    // is the one to look in then.
    if (QIcon::themeName().isEmpty())
        QIcon::setThemeName(QStringLiteral("hicolor"));
    auto cached = icons.constFind(iconName);
    if (cached == icons.constEnd()) {
        QIcon icon;
        if (iconName.startsWith(QLatin1Char('/'))) {
            // The entry may be the user's, and a picture is read when the
            // icon is made, on the main thread: only a regular file of a
            // picture's size is one.
            const QFileInfo file(Paths::system(iconName));
            if (file.isFile() && file.size() <= kLargestIconFile)
                icon = QIcon(new AppPictureEngine(AppPictureEngine::Kind::File, file.filePath()));
        } else {
            // Some entries name a theme icon with its file's extension.
            static const QRegularExpression extension(QStringLiteral("\\.(png|xpm|svg)$"));
            const QString name = QString(iconName).remove(extension);
            // Whether the theme has it is known without decoding it.
            if (!QIcon::fromTheme(name).isNull())
                icon = QIcon(new AppPictureEngine(AppPictureEngine::Kind::Theme, name));
        }
        cached = icons.insert(iconName, icon);
    }
    return cached->isNull() ? Workspace::iconForFile(path) : cached.value();
}

// An app's icon asked for while the desktop's entries are still being read:
// the file's own icon until they are, the entry's from then on. It asks again
// each time it is drawn, and the windows are drawn again once the reading
// ends, so nothing waits for the entries and every app ends with the icon it
// would have had.
class PendingApplicationIconEngine : public QIconEngine
{
public:
    // `fileIcon`: the file's own, made once rather than at each drawing.
    PendingApplicationIconEngine(const QString& path, const QIcon& fileIcon)
        : m_path(path)
        , m_fileIcon(fileIcon)
    {
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        current().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return current().pixmap(size, mode, state);
    }
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return current().actualSize(size, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override
    {
        return current().availableSizes(mode, state);
    }
    bool isNull() override { return current().isNull(); }
    QString key() const override { return QStringLiteral("PendingApplicationIcon"); }
    QIconEngine* clone() const override
    {
        auto* copy = new PendingApplicationIconEngine(m_path, m_fileIcon);
        copy->m_entryIcon = m_entryIcon;
        return copy;
    }

private:
    QIcon current()
    {
        if (m_entryIcon)
            return *m_entryIcon;
        const std::optional<QString> iconName = DesktopEntries::iconNameIfRead(m_path);
        if (!iconName)
            return m_fileIcon;
        m_entryIcon = iconOfEntry(m_path, *iconName);
        return *m_entryIcon;
    }

    const QString m_path;
    const QIcon m_fileIcon;
    std::optional<QIcon> m_entryIcon;
};

} // namespace

QImage Workspace::decodeIcon(const QString& file, const QSize& size)
{
    QImageReader reader(file);
    reader.setAutoTransform(true);
    const QSize whole = reader.size();
    if (whole.isEmpty() ||
        (!isDrawing(reader) && qint64(whole.width()) * whole.height() > kLargestIconPixels)) {
        qCInfo(lcPlatform, "The app picture %s (%dx%d) is not one that is drawn", qUtf8Printable(file),
               whole.width(), whole.height());
        return {};
    }
    // Never larger than the picture, never larger than the place it is drawn in.
    reader.setScaledSize(whole.width() > size.width() || whole.height() > size.height()
                             ? whole.scaled(size, Qt::KeepAspectRatio).expandedTo(QSize(1, 1))
                             : whole);
    return reader.read();
}

QIcon Workspace::iconForApplication(const QString& path)
{
    const std::optional<QString> iconName = DesktopEntries::iconNameIfRead(path);
    if (!iconName)
        return QIcon(new PendingApplicationIconEngine(path, iconForFile(path)));
    return iconOfEntry(path, *iconName);
}

void Workspace::setFileIconProvider(QAbstractFileIconProvider* provider)
{
    g_fileIconProvider = provider;
}

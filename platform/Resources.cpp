/*
 * Locates the bundle's resources folder, from the executable's folder unless a path was set, and
 * reads from it the bundle name, strings tables and images, which are cached. Every look-up
 * rebuilds its paths from resourcesPath(), so a path set later takes effect at the next call.
 * Standard images not among the resources come from a provider function that another layer
 * installs.
 */
#include "platform/Resources.h"

#include "platform/Log.h"
#include "platform/PropertyList.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QMutex>
#include <QMutexLocker>

#include <atomic>
#include <cstdlib>

namespace {

// Atomic, so it can be installed and read from any thread without a lock; null until installed.
std::atomic<Resources::StandardImageProvider> g_standardImageProvider{nullptr};

QMutex& pathMutex()
{
    static QMutex mutex;
    return mutex;
}

QString& overridePath()
{
    static QString path;
    return path;
}

} // namespace

QString Resources::resourcesPath()
{
    {
        // The override is read under the mutex because setResourcesPath() may write it from
        // another thread; an empty override means none.
        QMutexLocker lock(&pathMutex());
        if (!overridePath().isEmpty())
            return overridePath();
    }
    // Contents/MacOS/<exe> -> Contents/Resources
    const QString exeDir = QCoreApplication::applicationDirPath();
    // For example /App/Contents/MacOS becomes /App/Contents/Resources.
    return QDir::cleanPath(exeDir + QStringLiteral("/../Resources"));
}

void Resources::setResourcesPath(const QString& path)
{
    QMutexLocker lock(&pathMutex());
    overridePath() = path;
}

QString Resources::bundleName()
{
    const std::optional<QVariant> info =
        PropertyList::readFile(QDir::cleanPath(resourcesPath() + QStringLiteral("/../Info.plist")));
    const QVariant name = info ? info->toMap().value(QStringLiteral("CFBundleName")) : QVariant();
    // Anything but a string, or a missing or unreadable Info.plist, gives an empty name.
    return name.typeId() == QMetaType::QString ? name.toString() : QString();
}

QString Resources::pathForResource(const QString& name, const QString& type)
{
    // A name with a slash could reach outside the resources folder, so it resolves to nothing.
    if (name.isEmpty() || name.contains(QLatin1Char('/')))
        return {};
    const QString file = type.isEmpty() ? name : name + QLatin1Char('.') + type;
    const QString path = resourcesPath() + QLatin1Char('/') + file;
    return QFileInfo(path).isFile() ? path : QString();
}

QString Resources::localizedString(const QString& key, const QString& table, const QString& value)
{
    if (table.isEmpty() || table.contains(QLatin1Char('/')))
        return value;
    QStringList languages;
    for (const QString& language : QLocale().uiLanguages()) {
        // "de-CH" is looked for as "de_CH", then as "de".
        QString name = language;
        name.replace(QLatin1Char('-'), QLatin1Char('_'));
        // Both the full name and its language part go in: "de-CH" adds "de_CH" and "de", while
        // "en" adds "en" twice, which removeDuplicates() drops.
        languages << name << name.section(QLatin1Char('_'), 0, 0);
    }
    languages << QStringLiteral("en") << QStringLiteral("Base");
    languages.removeDuplicates();
    for (const QString& language : std::as_const(languages)) {
        // Skips names that could leave the resources folder or name a hidden folder.
        if (language.isEmpty() || language.contains(QLatin1Char('/')) ||
            language.startsWith(QLatin1Char('.')))
            continue;
        const QString path = resourcesPath() + QLatin1Char('/') + language + QStringLiteral(".lproj/") +
                             table + QStringLiteral(".strings");
        if (!QFileInfo(path).isFile())
            continue;
        const std::optional<QVariant> strings = PropertyList::readFile(path);
        const QVariant text = strings ? strings->toMap().value(key) : QVariant();
        // A table that lacks the key, or holds a non-string under it, passes the search on to the
        // next language.
        if (text.typeId() == QMetaType::QString)
            return text.toString();
    }
    return value;
}

QString Resources::imagePath(const QString& name)
{
    QString path = pathForResource(name, QStringLiteral("svg"));
    if (path.isEmpty())
        path = pathForResource(name, QStringLiteral("png"));
    return path;
}

QIcon Resources::image(const QString& name)
{
    // An SVG icon is parsed when it is made; thousands of apps share a handful
    // of images, so each is made once and shared. An image once found is
    // looked up by its name in the resources folder of the moment: finding its
    // file again costs two file-system look-ups per app of a large load.
    static QMutex cacheMutex;
    static QHash<QString, QIcon> cache;
    static QHash<QString, QString> found;
    // Keyed by folder and name, so a changed resources path misses and is resolved anew; a name
    // that resolves to no file is never remembered.
    const QString key = resourcesPath() + QLatin1Char('/') + name;
    QMutexLocker lock(&cacheMutex);
    auto known = found.constFind(key);
    if (known != found.constEnd())
        return cache.value(known.value());
    // The file look-ups run unlocked; two threads may both resolve a name, but the check below
    // still makes one icon per path.
    lock.unlock();
    const QString path = imagePath(name);
    if (path.isEmpty())
        return {};
    lock.relock();
    found.insert(key, path);
    auto it = cache.constFind(path);
    if (it == cache.constEnd())
        it = cache.insert(path, QIcon(path));
    return it.value();
}

QIcon Resources::systemImage(const QString& name)
{
    const QIcon own = image(name);
    if (!own.isNull())
        return own;
    // Without an installed provider, a name not found among the resources gives a null icon.
    const StandardImageProvider provider = g_standardImageProvider.load();
    return provider ? provider(name) : QIcon();
}

void Resources::setStandardImageProvider(StandardImageProvider provider)
{
    g_standardImageProvider.store(provider);
}

QIcon Resources::requiredImage(const QString& name)
{
    const QString path = imagePath(name);
    if (path.isEmpty()) {
        qCCritical(lcPlatform, "Required image resource \"%s\" is missing from %s", qUtf8Printable(name),
                   qUtf8Printable(resourcesPath()));
        std::abort();
    }
    return image(name);
}

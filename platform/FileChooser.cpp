/*
 * The base chooser answers every request as cancelled: each begin method calls its completion,
 * when one is given, with an empty value before returning. shared() resolves at each call, in
 * order, to the chooser passed to setShared(), then the one passed to setDefault(), then a
 * function-local static base instance. The atomics let these be set and read from any thread
 * without locking.
 */
#include "platform/FileChooser.h"

#include <atomic>

namespace {

std::atomic<FileChooser*> g_sharedChooser{nullptr};
std::atomic<FileChooser*> g_defaultChooser{nullptr};

} // namespace

void FileChooser::beginChooseFileToOpen(const QString&, QObject*, std::function<void(QString)> completion)
{
    if (completion)
        completion({});
}

void FileChooser::beginChooseFileToSave(const QString&, QObject*, std::function<void(QString)> completion)
{
    if (completion)
        completion({});
}

void FileChooser::beginChooseFilesToOpen(const QString&, QObject*,
                                         std::function<void(QList<QUrl>)> completion)
{
    if (completion)
        completion({});
}

void FileChooser::beginChooseFileOrFolderToOpen(const QString&, QObject*,
                                                std::function<void(QString)> completion)
{
    if (completion)
        completion({});
}

void FileChooser::beginChooseFolderToOpen(const QString&, QObject*, std::function<void(QString)> completion)
{
    if (completion)
        completion({});
}

FileChooser& FileChooser::shared()
{
    // The base class's panels all answer as cancelled.
    static FileChooser cancelling;
    // A null shared chooser falls through to the default, so setShared(nullptr) restores it.
    if (FileChooser* chooser = g_sharedChooser.load())
        return *chooser;
    if (FileChooser* chooser = g_defaultChooser.load())
        return *chooser;
    return cancelling;
}

void FileChooser::setShared(FileChooser* chooser)
{
    g_sharedChooser.store(chooser);
}

void FileChooser::setDefault(FileChooser* chooser)
{
    g_defaultChooser.store(chooser);
}

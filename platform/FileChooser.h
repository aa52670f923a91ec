#pragma once

#include <QList>
#include <QString>
#include <QUrl>

#include <functional>

class QObject;

// Open and save panels, behind a seam so that tests choose files without a
// dialog. An empty result means the user cancelled.
class FileChooser
{
public:
    virtual ~FileChooser() = default;

    // One existing file, no folders, as a panel modal on `window` only:
    // returns at once, and `completion` runs later on the main thread with the
    // chosen path, "" when the user cancelled. A chooser that shows no panel
    // answers as cancelled.
    virtual void beginChooseFileToOpen(const QString& title, QObject* window,
                                       std::function<void(QString)> completion);
    // The same for a file to write. No name proposed and no type imposed: the
    // file is written exactly under the name the user gives.
    virtual void beginChooseFileToSave(const QString& title, QObject* window,
                                       std::function<void(QString)> completion);
    // Several existing files, hidden ones shown, as a panel modal on
    // `window` only: returns at once, and `completion` runs later on the main
    // thread with the chosen files in the order given, none when the user
    // cancelled. Folders are opened, not chosen, except an application bundle
    // (a folder X.app holding Contents/Info.plist), which is chosen whole as
    // one item. A chooser that shows no panel answers as cancelled.
    virtual void beginChooseFilesToOpen(const QString& title, QObject* window,
                                        std::function<void(QList<QUrl>)> completion);
    // One existing file or one folder, whichever the user chooses (a folder
    // is chosen whole, also a bundle), hidden ones shown, as a panel modal on
    // `window` only: returns at once, and `completion` runs later on the main
    // thread with the chosen path, "" when the user cancelled. A chooser that
    // shows no panel answers as cancelled.
    virtual void beginChooseFileOrFolderToOpen(const QString& title, QObject* window,
                                               std::function<void(QString)> completion);
    // One existing folder, files not choosable, hidden ones shown, as a panel
    // modal on `window` only: returns at once, and `completion` runs later on
    // the main thread with the chosen folder, "" when the user cancelled. A
    // chooser that shows no panel answers as cancelled.
    virtual void beginChooseFolderToOpen(const QString& title, QObject* window,
                                         std::function<void(QString)> completion);

    // The one set by setShared(), else the default (the dialogs, once the
    // widgets layer has installed them), else one that always cancels.
    static FileChooser& shared();
    // nullptr restores the default. The caller keeps ownership.
    static void setShared(FileChooser* chooser);
    static void setDefault(FileChooser* chooser);
};

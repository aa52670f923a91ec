/*
 * Each method opens a panel and returns at once, before anything is chosen; `completion` runs
 * later, as the panel finishes, with the choice, or an empty value when the panel was cancelled.
 */
#pragma once

#include "platform/FileChooser.h"

// The real chooser: QFileDialog, modal on its parent's window only.
class DialogFileChooser : public FileChooser
{
public:
    void beginChooseFileToOpen(const QString& title, QObject* window,
                               std::function<void(QString)> completion) override;
    void beginChooseFileToSave(const QString& title, QObject* window,
                               std::function<void(QString)> completion) override;
    // `completion` gets the chosen files as URLs; an application bundle counts as one file.
    void beginChooseFilesToOpen(const QString& title, QObject* window,
                                std::function<void(QList<QUrl>)> completion) override;
    void beginChooseFileOrFolderToOpen(const QString& title, QObject* window,
                                       std::function<void(QString)> completion) override;
    void beginChooseFolderToOpen(const QString& title, QObject* window,
                                 std::function<void(QString)> completion) override;
};

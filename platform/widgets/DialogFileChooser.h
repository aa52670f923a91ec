#pragma once

#include "platform/FileChooser.h"

// The real chooser: QFileDialog, modal on its parent's window only.
class DialogFileChooser : public FileChooser
{
public:
    QString chooseFileToOpen(const QString& title, QObject* parent) override;
    QString chooseFileToSave(const QString& title, QObject* parent) override;
    void beginChooseFilesToOpen(const QString& title, QObject* window,
                                std::function<void(QList<QUrl>)> completion) override;
    void beginChooseFileOrFolderToOpen(const QString& title, QObject* window,
                                       std::function<void(QString)> completion) override;
    void beginChooseFolderToOpen(const QString& title, QObject* window,
                                 std::function<void(QString)> completion) override;
};

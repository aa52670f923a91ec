#pragma once

#include "platform/FileChooser.h"

#include <QPointer>
#include <QStringList>

#include <deque>

// Chooses files from a script: each panel takes the next queued path, ""
// (cancel) when none is queued. Records the titles it was shown with.
class ScriptedFileChooser : public FileChooser
{
public:
    void queueOpen(const QString& path) { m_open.push_back(path); }
    void queueSave(const QString& path) { m_save.push_back(path); }
    // The next multi-file panel chooses these (an empty list cancels it).
    void queueOpenFiles(const QList<QUrl>& urls) { m_openFiles.push_back(urls); }

    // Answer at once with the next path queued with queueOpen() / queueSave().
    void beginChooseFileToOpen(const QString& title, QObject* window,
                               std::function<void(QString)> completion) override;
    void beginChooseFileToSave(const QString& title, QObject* window,
                               std::function<void(QString)> completion) override;
    // Answers at once, from the queue.
    void beginChooseFilesToOpen(const QString& title, QObject* window,
                                std::function<void(QList<QUrl>)> completion) override;
    // Answers at once with the next path queued with queueOpen().
    void beginChooseFileOrFolderToOpen(const QString& title, QObject* window,
                                       std::function<void(QString)> completion) override;
    // Answers at once with the next path queued with queueOpen().
    void beginChooseFolderToOpen(const QString& title, QObject* window,
                                 std::function<void(QString)> completion) override;

    const QStringList& titles() const { return m_titles; }
    // The window each multi-file panel was modal on, in order.
    const QList<QPointer<QObject>>& filesPanelWindows() const { return m_filesPanelWindows; }
    // The window each file-or-folder panel was modal on, in order.
    const QList<QPointer<QObject>>& fileOrFolderPanelWindows() const { return m_fileOrFolderPanelWindows; }
    // The window each folder panel was modal on, in order.
    const QList<QPointer<QObject>>& folderPanelWindows() const { return m_folderPanelWindows; }

private:
    QString m_next(std::deque<QString>& queue, const QString& title);

    std::deque<QString> m_open;
    std::deque<QString> m_save;
    std::deque<QList<QUrl>> m_openFiles;
    QList<QPointer<QObject>> m_filesPanelWindows;
    QList<QPointer<QObject>> m_fileOrFolderPanelWindows;
    QList<QPointer<QObject>> m_folderPanelWindows;
    QStringList m_titles;
};

class ScopedFileChooser
{
public:
    ScopedFileChooser() { FileChooser::setShared(&m_chooser); }
    ~ScopedFileChooser() { FileChooser::setShared(nullptr); }
    ScriptedFileChooser* operator->() { return &m_chooser; }

private:
    ScriptedFileChooser m_chooser;
};

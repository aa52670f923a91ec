#include "support/ScriptedFileChooser.h"

QString ScriptedFileChooser::chooseFileToOpen(const QString& title, QObject*)
{
    m_titles.append(title);
    if (m_open.empty())
        return {};
    QString path = m_open.front();
    m_open.pop_front();
    return path;
}

QString ScriptedFileChooser::chooseFileToSave(const QString& title, QObject*)
{
    m_titles.append(title);
    if (m_save.empty())
        return {};
    QString path = m_save.front();
    m_save.pop_front();
    return path;
}

void ScriptedFileChooser::beginChooseFilesToOpen(const QString& title, QObject* window,
                                                 std::function<void(QList<QUrl>)> completion)
{
    m_titles.append(title);
    m_filesPanelWindows.append(window);
    QList<QUrl> chosen;
    if (!m_openFiles.empty()) {
        chosen = m_openFiles.front();
        m_openFiles.pop_front();
    }
    if (completion)
        completion(chosen);
}

void ScriptedFileChooser::beginChooseFileOrFolderToOpen(const QString& title, QObject* window,
                                                        std::function<void(QString)> completion)
{
    m_fileOrFolderPanelWindows.append(window);
    const QString chosen = chooseFileToOpen(title, window);
    if (completion)
        completion(chosen);
}

void ScriptedFileChooser::beginChooseFolderToOpen(const QString& title, QObject* window,
                                                  std::function<void(QString)> completion)
{
    m_folderPanelWindows.append(window);
    const QString chosen = chooseFileToOpen(title, window);
    if (completion)
        completion(chosen);
}

/*
 * Answers each file panel at once, inside the begin call, from queues that a test fills. Open,
 * file-or-folder and folder panels all take from m_open, save panels take from m_save, and
 * multi-file panels take from m_openFiles. Every panel records its title, and the multi-file,
 * file-or-folder and folder panels also record their window.
 */
#include "support/ScriptedFileChooser.h"

// The title is recorded even when the queue is empty, and the answer is then "", a cancel.
QString ScriptedFileChooser::m_next(std::deque<QString>& queue, const QString& title)
{
    m_titles.append(title);
    if (queue.empty())
        return {};
    QString path = queue.front();
    queue.pop_front();
    return path;
}

void ScriptedFileChooser::beginChooseFileToOpen(const QString& title, QObject*,
                                                std::function<void(QString)> completion)
{
    const QString chosen = m_next(m_open, title);
    // The completion runs before the begin call returns, so the caller's code after it already
    // sees the choice applied.
    if (completion)
        completion(chosen);
}

void ScriptedFileChooser::beginChooseFileToSave(const QString& title, QObject*,
                                                std::function<void(QString)> completion)
{
    const QString chosen = m_next(m_save, title);
    if (completion)
        completion(chosen);
}

void ScriptedFileChooser::beginChooseFilesToOpen(const QString& title, QObject* window,
                                                 std::function<void(QList<QUrl>)> completion)
{
    m_titles.append(title);
    m_filesPanelWindows.append(window);
    QList<QUrl> chosen;
    // An empty queue answers with an empty list, a cancel.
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
    // The file-or-folder and folder panels share m_open with the open panel, so paths come out in
    // the order they were queued, whichever panel asks.
    m_fileOrFolderPanelWindows.append(window);
    const QString chosen = m_next(m_open, title);
    if (completion)
        completion(chosen);
}

void ScriptedFileChooser::beginChooseFolderToOpen(const QString& title, QObject* window,
                                                  std::function<void(QString)> completion)
{
    m_folderPanelWindows.append(window);
    const QString chosen = m_next(m_open, title);
    if (completion)
        completion(chosen);
}

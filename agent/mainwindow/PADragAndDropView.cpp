/*
 * Accepts file drops on the managed-apps view and forwards the usable paths as a "blockDraggedApp"
 * notification. draggingEntered decides whether a drag gets a copy cursor and tags it as an
 * add-apps drag; performDragOperation acts only on drags carrying that tag.
 */
#include "mainwindow/PADragAndDropView.h"

#include "core/SharedState.h"
#include "platform/Workspace.h"

#include <QFileInfo>

PADragAndDropView::PADragAndDropView(QWidget* parent)
    : FileDropView(parent)
{
}

Qt::DropAction PADragAndDropView::draggingEntered(const QMimeData* data)
{
    const std::optional<QStringList> files = filenames(data);
    if (!files || isNotifyWindowOpen)
        return Qt::IgnoreAction;
    dragSourceTag = DragSource::addApps;
    // The tag is set even when the list is empty, but such a drag is still refused.
    return files->isEmpty() ? Qt::IgnoreAction : Qt::CopyAction;
}

bool PADragAndDropView::performDragOperation(const QMimeData* data)
{
    if (dragSourceTag != DragSource::addApps)
        return false;
    const std::optional<QStringList> files = filenames(data);
    if (!files)
        return false;
    QStringList paths;
    for (const QString& path : *files) {
        const QFileInfo item(path);
        if (item.exists() && (!item.isDir() || Workspace::isIdentifiedBundle(path)))
            paths.append(path);
    }
    if (paths.isEmpty())
        return false;
    appNotificationCenter().post(QStringLiteral("blockDraggedApp"), {{QStringLiteral("appPath"), paths}});
    return true;
}

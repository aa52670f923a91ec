/*
 * Takes a drag of one file item, and on drop posts the dropped folders that are not identified
 * bundles as "appPath" in the "draggedPath" notification. Only a drop whose drag entered through
 * draggingEntered is taken.
 */
#include "ruleeditors/PAExclusionsDragAndDropView.h"

#include "core/SharedState.h"
#include "platform/Workspace.h"

#include <QFileInfo>

PAExclusionsDragAndDropView::PAExclusionsDragAndDropView(QWidget* parent)
    : FileDropView(parent)
{
}

Qt::DropAction PAExclusionsDragAndDropView::draggingEntered(const QMimeData* data)
{
    // No file names in the drag data means the drag is ignored, and the tag below is left as it
    // was.
    const std::optional<QStringList> files = filenames(data);
    if (!files)
        return Qt::IgnoreAction;
    // Set before the count is checked, so a drag of several items also marks its source here even
    // though it is refused. performDragOperation refuses any drop without this mark.
    dragSourceTag = DragSource::exclusions;
    return files->size() == 1 ? Qt::CopyAction : Qt::IgnoreAction;
}

bool PAExclusionsDragAndDropView::performDragOperation(const QMimeData* data)
{
    if (dragSourceTag != DragSource::exclusions)
        return false;
    const std::optional<QStringList> files = filenames(data);
    if (!files)
        return false;
    QStringList paths;
    for (const QString& path : *files)
        if (QFileInfo(path).isDir() && !Workspace::isIdentifiedBundle(path))
            paths.append(path);
    appNotificationCenter().post(QStringLiteral("draggedPath"), {{QStringLiteral("appPath"), paths}});
    return true;
}

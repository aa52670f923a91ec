/*
 * Takes file drags onto the assistant's app list and posts the dropped paths as
 * "wizardDraggedApp"; a drop counts only when its drag entered this view, which the shared
 * drag-source tag records.
 */
#include "setup/PAWizardDragAndDropView.h"

#include "core/SharedState.h"

PAWizardDragAndDropView::PAWizardDragAndDropView(QWidget* parent)
    : FileDropView(parent)
{
}

Qt::DropAction PAWizardDragAndDropView::draggingEntered(const QMimeData* data)
{
    const std::optional<QStringList> files = filenames(data);
    if (!files || isNotifyWindowOpen)
        return Qt::IgnoreAction;
    dragSourceTag = DragSource::wizard;
    return files->isEmpty() ? Qt::IgnoreAction : Qt::CopyAction;
}

bool PAWizardDragAndDropView::performDragOperation(const QMimeData* data)
{
    const std::optional<QStringList> files = filenames(data);
    // A drag that last entered another view has changed the tag, so its drop is refused here.
    if (!files || dragSourceTag != DragSource::wizard)
        return false;
    if (!files->isEmpty())
        filePath = files->last();
    // An empty list is still posted, and filePath keeps the previous drop's path.
    appNotificationCenter().post(QStringLiteral("wizardDraggedApp"), {{QStringLiteral("appPath"), *files}});
    return true;
}

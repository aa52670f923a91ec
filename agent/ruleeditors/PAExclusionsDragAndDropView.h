#pragma once

#include "platform/widgets/FileDropView.h"

// The Managed Folders view's drop target: one folder dragged from a file
// manager goes to the Managed Folders editor through the "draggedPath"
// message {"appPath": the folder, or nothing}. It takes a drop also while a
// connection alert is open: the editor decides then.
class PAExclusionsDragAndDropView : public FileDropView
{
    Q_OBJECT

public:
    explicit PAExclusionsDragAndDropView(QWidget* parent = nullptr);

    // Only a drag of exactly one item is taken.
    Qt::DropAction draggingEntered(const QMimeData* data) override;
    // Existing folders pass unless they are identified application bundles;
    // the message goes also when nothing passed.
    bool performDragOperation(const QMimeData* data) override;
};

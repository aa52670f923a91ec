#pragma once

#include "platform/widgets/FileDropView.h"

// The managed-apps view's drop target: programs and application bundles
// dragged from a file manager open the dragged-apps sheet, through the
// "blockDraggedApp" message {"appPath": the paths}. Drags are refused while a
// connection alert is open.
class PADragAndDropView : public FileDropView
{
    Q_OBJECT

public:
    explicit PADragAndDropView(QWidget* parent = nullptr);

    Qt::DropAction draggingEntered(const QMimeData* data) override;
    // Existing files that are not folders pass, and folders that are
    // identified application bundles; anything else is left out. Nothing
    // left: false, and nothing is posted.
    bool performDragOperation(const QMimeData* data) override;
};

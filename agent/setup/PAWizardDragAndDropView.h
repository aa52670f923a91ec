#pragma once

#include "platform/widgets/FileDropView.h"

#include <QString>

// The configuration assistant's drop target: whatever is dragged onto its
// app list goes, unchecked, to the assistant through the "wizardDraggedApp"
// message {"appPath": the paths}. Drags are refused while a connection alert
// is open.
class PAWizardDragAndDropView : public FileDropView
{
    Q_OBJECT

public:
    explicit PAWizardDragAndDropView(QWidget* parent = nullptr);

    // The last path dropped; empty before the first drop.
    QString filePath;

    Qt::DropAction draggingEntered(const QMimeData* data) override;
    bool performDragOperation(const QMimeData* data) override;
};

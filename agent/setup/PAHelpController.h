#pragma once

#include <QObject>
#include <QPointer>

class ManualViewerProcess;
class PAWebManual;

// The help command: the manual window, in the current theme, in front.
class PAHelpController : public QObject
{
    Q_OBJECT

public:
    explicit PAHelpController(QObject* parent = nullptr);

    // Outlets, connected by MainInterface.
    QPointer<PAWebManual> myWebManual;
    QPointer<ManualViewerProcess> manualWindow;

    // The help command's action.
    void openManual();
};

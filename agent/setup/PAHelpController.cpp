#include "setup/PAHelpController.h"

#include "core/SharedState.h"
#include "setup/ManualViewerProcess.h"
#include "setup/PAWebManual.h"

PAHelpController::PAHelpController(QObject* parent)
    : QObject(parent)
{
}

void PAHelpController::openManual()
{
    if (manualWindow) {
        // The theme may have changed since the window was last open.
        manualWindow->applyTheme(currentTheme);
        manualWindow->bringForward();
    }
    if (myWebManual)
        myWebManual->openManual();
}

#include "setup/PAHelpController.h"

#include "core/SharedState.h"
#include "platform/widgets/Appearance.h"
#include "platform/widgets/WindowPlacement.h"
#include "setup/PAWebManual.h"

#include <QWidget>

PAHelpController::PAHelpController(QObject* parent)
    : QObject(parent)
{
}

void PAHelpController::openManual()
{
    // The theme may have changed since the window was last open.
    Appearance::applyTheme(manualWindow, currentTheme);
    if (manualWindow)
        showOnScreen(manualWindow);
    if (myWebManual)
        myWebManual->openManual();
}

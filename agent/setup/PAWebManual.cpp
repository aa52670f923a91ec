/*
 * Chooses the manual page once, when the controller is built, and on openManual raises the
 * viewer's window and reloads that page into it.
 */
#include "setup/PAWebManual.h"

#include "platform/Resources.h"
#include "setup/ManualViewerProcess.h"

#ifndef PALISOR_MANUAL_SITE
#define PALISOR_MANUAL_SITE ""
#endif

namespace {

QUrl builtInManual()
{
    QString site = QStringLiteral(PALISOR_MANUAL_SITE);
    while (site.endsWith(u'/'))
        site.chop(1);
    // A site made only of slashes is empty once chopped, and so falls back to the bundled page, or
    // to an empty URL when that is missing too.
    if (!site.isEmpty())
        return QUrl(site + QLatin1String(PAWebManual::kManualPath));
    return PAWebManual::bundledManual();
}

} // namespace

PAWebManual::PAWebManual(QObject* parent)
    : QObject(parent)
    , manualURL(builtInManual())
{
}

QUrl PAWebManual::bundledManual()
{
    const QString bundled = Resources::pathForResource(QStringLiteral("helper22"), QStringLiteral("html"));
    return bundled.isEmpty() ? QUrl() : QUrl::fromLocalFile(bundled);
}

void PAWebManual::openManual()
{
    if (!manualWindow)
        return;
    manualWindow->bringForward();
    // Above ordinary windows, as a menu is.
    manualWindow->floatAboveOrdinaryWindows();
    manualWindow->load(manualURL);
}

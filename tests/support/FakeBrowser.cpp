/*
 * Handles http and https addresses for its lifetime, recording each one passed to openUrl; the
 * destructor unregisters both schemes.
 */
#include "support/FakeBrowser.h"

#include <QDesktopServices>

FakeBrowser::FakeBrowser()
{
    for (const char* scheme : {"http", "https"})
        QDesktopServices::setUrlHandler(QLatin1String(scheme), this, "openUrl");
}

FakeBrowser::~FakeBrowser()
{
    for (const char* scheme : {"http", "https"})
        QDesktopServices::unsetUrlHandler(QLatin1String(scheme));
}

void FakeBrowser::openUrl(const QUrl& url)
{
    m_openedUrls.append(url);
}

#include "core/PAManagedApps.h"

#include "core/PAConfiguration.h"
#include "core/PARuleLists.h"
#include "core/SharedState.h"
#include "platform/SerialQueue.h"

#include <QDir>
#include <QPointer>

#include <algorithm>

PAManagedApps::PAManagedApps(PARuleLists& lists, PAConfiguration& configuration, SerialQueue& queue,
                             QObject* parent)
    : QObject(parent)
    , appsLibraryController(new ArrayController<PAApplication>(this))
    , m_lists(lists)
    , m_configuration(configuration)
    , m_queue(queue)
{
    appsLibraryController->setContent(&appsLibrary);
    // The window's list follows the shared one wherever that changes.
    connect(&m_lists, &PARuleLists::appsReplaced, this, &PAManagedApps::m_followSharedApps);
    connect(&m_lists, &PARuleLists::appInserted, this, &PAManagedApps::copyArrayAppLibrary);
}

std::shared_ptr<PAApplication> PAManagedApps::singleSelectedApp() const
{
    const auto selected = appsLibraryController->selectedObjects();
    return selected.size() == 1 ? selected.front() : nullptr;
}

bool PAManagedApps::contains(const std::shared_ptr<PAApplication>& app) const
{
    return app && std::find(appsLibrary.begin(), appsLibrary.end(), app) != appsLibrary.end();
}

void PAManagedApps::publishAppsLibrary()
{
    QPointer<PAManagedApps> self(this);
    m_queue.asyncBarrier([self] {
        if (!self)
            return;
        self->m_lists.publishApps(self->appsLibrary);
        self->m_configuration.sendConf();
    });
}

void PAManagedApps::appendManagedApp(const std::shared_ptr<PAApplication>& app)
{
    appsLibraryController->addObject(app);
    QPointer<PAManagedApps> self(this);
    m_queue.asyncBarrier([self, app] {
        // A load or a removal that came first has the last word on the list.
        if (!self || !self->contains(app))
            return;
        if (std::find(sharedAppsLibrary.begin(), sharedAppsLibrary.end(), app) == sharedAppsLibrary.end())
            self->m_lists.appendApp(app);
    });
}

void PAManagedApps::queueCopyToShared()
{
    QPointer<PAManagedApps> self(this);
    m_queue.asyncBarrier([self] {
        if (self)
            self->m_lists.publishApps(self->appsLibrary);
    });
}

void PAManagedApps::refreshSignaturesAndPublish()
{
    QPointer<PAManagedApps> self(this);
    m_queue.asyncBarrier([self] {
        if (!self)
            return;
        for (const auto& app : self->appsLibrary)
            app->getSignatureInfo();
        self->m_lists.publishApps(self->appsLibrary);
        self->m_configuration.sendConf();
    });
}

void PAManagedApps::sendConfigurationToDaemon()
{
    QPointer<PAManagedApps> self(this);
    m_queue.asyncBarrier([self] {
        if (self)
            self->m_configuration.sendConf();
    });
}

void PAManagedApps::hideSystemBinariesIfWanted()
{
    if (hideSystemBinaries)
        appsLibraryController->setFilterPredicate(
            [](const PAApplication& app) { return !app.appIsSystemBinary(); });
}

void PAManagedApps::m_followSharedApps()
{
    appsLibraryController->setContent(nullptr);
    appsLibrary.clear();
    appsLibraryController->setContent(&appsLibrary);
    if (sharedAppsLibrary.empty())
        return;
    // One arrangement for the whole list rather than one per app; the view
    // ends as adding them one by one leaves it, with the last app selected.
    const std::vector<std::shared_ptr<PAApplication>> apps = sharedAppsLibrary;
    appsLibraryController->addObjects(apps);
    if (appsLibraryController->selectsInsertedObjects())
        appsLibraryController->setSelectedObjects({apps.back()});
}

void PAManagedApps::copyArrayAppLibrary()
{
    if (sharedAppsLibrary.empty())
        return;
    // One row more, whatever the number of apps: the window's list changes
    // only through its controller.
    appsLibraryController->insertObjectInPlace(sharedAppsLibrary.front(), 0);
    // The filter in place, if any, is that one, and took the new app in or
    // left it out already: set again, it would arrange every app anew.
    if (!appsLibraryController->filterPredicate())
        hideSystemBinariesIfWanted();
}

std::shared_ptr<PAApplication>
PAManagedApps::managedAppFor(const std::vector<std::shared_ptr<PAApplication>>& apps,
                             const PAApplication& record)
{
    const auto placeOf = [](const QString& path) { return path.isEmpty() ? path : QDir::cleanPath(path); };
    const QString path = placeOf(record.appPath());
    QStringList binaries;
    for (const QString& binary : record.appBinaries())
        if (const QString place = placeOf(record.binaryPath(binary)); !place.isEmpty())
            binaries.append(place);
    for (const auto& app : apps) {
        if (!app)
            continue;
        if (!path.isEmpty() && placeOf(app->appPath()) == path)
            return app;
        // Read in place: unpacking every app's binaries would cost a list per
        // app on each look-up.
        if (app->packedBinaries().any([&](QAnyStringView binary) {
                return binaries.contains(placeOf(app->binaryPath(binary.toString())));
            }))
            return app;
    }
    return nullptr;
}

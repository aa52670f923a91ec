/*
 * Each method assigns one of the three shared lists from SharedState; the replace methods and
 * insertApp then signal so windows reload, while appendApp and the publish methods stay silent,
 * the change having come from a window.
 */
#include "core/PARuleLists.h"

#include "core/SharedState.h"

#include <utility>

PARuleLists::PARuleLists(QObject* parent)
    : QObject(parent)
{
}

void PARuleLists::replaceApps(Apps apps)
{
    sharedAppsLibrary = std::move(apps);
    emit appsReplaced();
}

void PARuleLists::insertApp(const std::shared_ptr<PAApplication>& app)
{
    // Inserting at the front shifts every entry, so the newest app is always first.
    sharedAppsLibrary.insert(sharedAppsLibrary.begin(), app);
    emit appInserted(app);
}

void PARuleLists::appendApp(const std::shared_ptr<PAApplication>& app)
{
    sharedAppsLibrary.push_back(app);
}

void PARuleLists::publishApps(const Apps& apps)
{
    sharedAppsLibrary = apps;
}

void PARuleLists::replaceExclusions(Exclusions exclusions)
{
    exclusionsList = std::move(exclusions);
    emit exclusionsReplaced();
}

void PARuleLists::publishExclusions(const Exclusions& exclusions)
{
    exclusionsList = exclusions;
}

void PARuleLists::replaceRecords(Records records)
{
    recordsList = std::move(records);
    emit recordsReplaced();
}

void PARuleLists::publishRecords(const Records& records)
{
    recordsList = records;
}

/*
 * Implements the reordering drag of managed apps and the closing of the app rules popover.
 * canDragItemsAt sets the drag tag, writeItemsAt puts one arranged app on the pasteboard through
 * m_drag, and validateDrop and acceptDrop ask m_drag, through m_draggedApp, for that same app.
 * acceptDrop moves it within the apps controller, then publishes the list and sends the
 * configuration on the synchronized queue. canDragItemsAt must run before writeItemsAt, which
 * refuses unless the tag is set.
 */
#include "mainwindow/AppsLibraryDelegate.h"

#include "core/PAApplication.h"
#include "core/PAConfiguration.h"
#include "core/PARuleLists.h"
#include "core/SharedState.h"
#include "mainwindow/PAController.h"
#include "platform/widgets/Popover.h"

#include <QAbstractItemView>
#include <QMimeData>

#include <algorithm>

const QString AppsLibraryDelegate::reorderType = QStringLiteral("application/x-palisor-managed-app");

AppsLibraryDelegate::AppsLibraryDelegate(QObject* parent)
    : QObject(parent)
{
}

AppsLibraryDelegate::~AppsLibraryDelegate() = default;

bool AppsLibraryDelegate::canDragItemsAt(const std::vector<int>&)
{
    // The tag is set even while an alert is open and false is returned, so writeItemsAt checks the
    // alert again for itself.
    dragSourceTag = DragSource::reorderApps;
    return !isNotifyWindowOpen;
}

bool AppsLibraryDelegate::writeItemsAt(const std::vector<int>& indexes, QMimeData& pasteboard)
{
    if (isNotifyWindowOpen || dragSourceTag != DragSource::reorderApps || !palisorcontroller ||
        indexes.size() != 1)
        return false;
    const auto& arranged = palisorcontroller->appsLibraryController->arrangedObjects();
    const int index = indexes.front();
    if (index < 0 || index >= static_cast<int>(arranged.size()))
        return false;
    // m_drag keeps the app object itself, so the drop finds it by identity and not by a possibly
    // stale index.
    m_drag.begin(arranged[static_cast<size_t>(index)], pasteboard);
    return true;
}

std::shared_ptr<PAApplication> AppsLibraryDelegate::m_draggedApp(const QMimeData* data,
                                                                 const QObject* source) const
{
    if (dragSourceTag != DragSource::reorderApps)
        return nullptr;
    return m_drag.item(data, source, collectionView);
}

Qt::DropAction AppsLibraryDelegate::validateDrop(const QMimeData* data, const QObject* source) const
{
    return m_draggedApp(data, source) ? Qt::MoveAction : Qt::IgnoreAction;
}

bool AppsLibraryDelegate::acceptDrop(const QMimeData* data, const QObject* source, int index)
{
    const std::shared_ptr<PAApplication> app = m_draggedApp(data, source);
    if (!app || !palisorcontroller || !paconfiguration)
        return false;
    ArrayController<PAApplication>& apps = *palisorcontroller->appsLibraryController;
    const auto& arranged = apps.arrangedObjects();
    const auto found = std::find(arranged.begin(), arranged.end(), app);
    // Removed, or hidden by a search, since the drag started.
    if (found == arranged.end())
        return false;
    // An index equal to the number of arranged apps is allowed and means a drop after the last
    // app.
    if (index < 0 || index > static_cast<int>(arranged.size()))
        return false;
    const int selection = static_cast<int>(found - arranged.begin());
    // The drop index counts the app itself, which leaves its place first.
    const int target = selection < index ? index - 1 : index;
    apps.removeObject(app);
    apps.insertObject(app, target);
    m_drag.end();

    // The queued item may run after the controller or configuration is gone, so it holds guarded
    // pointers and does nothing then.
    QPointer<PAController> controller(palisorcontroller);
    QPointer<PAConfiguration> configuration(paconfiguration);
    synchronizedQueue().asyncBarrier([controller, configuration] {
        if (!controller || !configuration)
            return;
        ruleLists().publishApps(controller->appsLibrary);
        configuration->sendConf();
    });
    return true;
}

void AppsLibraryDelegate::didDeselectItemsAt()
{
    if (!palisorcontroller || !palisorcontroller->appPopover)
        return;
    Popover* popover = palisorcontroller->appPopover;
    popover->setBehavior(Popover::Behavior::Transient);
    // The app's information tab stands in for a popover of its own, so it
    // closes with this one.
    popover->performClose();
}

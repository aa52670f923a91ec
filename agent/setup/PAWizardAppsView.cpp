/*
 * Shows a read-only list bound to one array controller at a time: every change of its arranged
 * objects clears all rows and builds one per placeholder again.
 */
#include "setup/PAWizardAppsView.h"

PAWizardAppsView::PAWizardAppsView(QWidget* parent)
    : QListWidget(parent)
{
    setIconSize(QSize(32, 32));
    setSelectionMode(QAbstractItemView::NoSelection);
    // The drop view around the list takes the drags, not the list itself.
    setAcceptDrops(false);
    viewport()->setAcceptDrops(false);
}

void PAWizardAppsView::setController(ArrayController<PAAppPlaceholder>* controller)
{
    // Connections to an earlier controller are dropped first, so a controller swapped out can no
    // longer trigger rebuilds.
    for (const QMetaObject::Connection& connection : std::as_const(m_connections))
        disconnect(connection);
    m_connections.clear();
    m_controller = controller;
    if (controller)
        m_connections << connect(controller, &ArrayControllerBase::arrangedObjectsChanged, this,
                                 &PAWizardAppsView::m_rebuild);
    // Rebuilt at once, so binding nullptr empties the list.
    m_rebuild();
}

void PAWizardAppsView::m_rebuild()
{
    clear();
    if (!m_controller)
        return;
    for (const auto& placeholder : m_controller->arrangedObjects()) {
        auto* row =
            new QListWidgetItem(placeholder->appImage(),
                                placeholder->appName() + QLatin1Char('\n') + placeholder->appPath(), this);
        row->setToolTip(placeholder->appPath());
    }
}

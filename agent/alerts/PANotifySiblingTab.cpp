/*
 * Drives the alert's tab for the sibling app. It lists the sibling's outbound services that use
 * the request's port, shows one service's details, and sends service, rule and address commands as
 * distributed notifications. showRequest stores the address and port, then refreshes the service
 * list, the rule target menu and the address action titles. The handlers switch pages of the tab's
 * views and emit choiceMade after most choices. Commands are refused once the alert is answered,
 * and a failed check of the sibling switches to the not-running page. The shared
 * enableTolvaneInteraction and tolvaneServices decide what is shown.
 */
#include "alerts/PANotifySiblingTab.h"

#include "alerts/LinkLabel.h"
#include "core/PAWorkQueues.h"
#include "core/SharedState.h"
#include "daemonlink/PATolvaneController.h"
#include "daemonlink/TLService.h"
#include "platform/ConcurrentQueue.h"
#include "platform/DistributedNotificationCenter.h"
#include "platform/Paths.h"
#include "platform/Workspace.h"
#include "platform/widgets/PopUpButton.h"
#include "ui_PANotifyWindowController.h"

#include <QEvent>
#include <QFileInfo>
#include <QListWidget>
#include <QMenu>
#include <QPointer>
#include <QSignalBlocker>
#include <QStandardPaths>
#include <QTabBar>
#include <QUrl>

namespace {

const QString kTolvaneWebAddress = QStringLiteral("https://www.tolvane.zz");

QString checkState(const QAbstractButton* box)
{
    // A checkbox's state as "1" or "0", the form the notifications' user info carries.
    return box->isChecked() ? QStringLiteral("1") : QStringLiteral("0");
}

} // namespace

PANotifySiblingTab::PANotifySiblingTab(PANotifySiblingItems& items, Ui::PANotifyWindowController& form,
                                       QWidget* window, std::function<double()> compactHeight,
                                       PAWorkQueues& queues, const bool& answered, QObject* parent)
    : QObject(parent)
    , m_items(items)
    , ui(form)
    , m_window(window)
    , m_compactHeight(std::move(compactHeight))
    , m_queues(queues)
    , m_answered(answered)
{
    // Menus come first: m_connectControls connects the two QAction pointers that m_buildMenus
    // creates, and would get null senders otherwise.
    m_buildMenus();
    m_connectControls();
}

void PANotifySiblingTab::m_buildMenus()
{
    // The custom rule's actions and the address's actions; the rule's
    // targets are made for each request.
    for (const char* title : {"Pass", "Block"})
        ui.ruleActionBtn->addItemWithTitle(QLatin1String(title));
    m_items.ruleActionMenu = ui.ruleActionBtn->menu();
    m_items.ruleTargetMenu = ui.ruleTargetBtn->menu();
    ui.tolvaneActionsButton->setPullsDown(true);
    // The first item is the pull-down's own title; the two address items stay untitled until
    // updateTolvaneActions names them.
    ui.tolvaneActionsButton->addItemWithTitle(QStringLiteral("Address Actions"));
    m_items.actionBlacklistItem = ui.tolvaneActionsButton->addItemWithTitle(QString());
    m_items.actionCopytogroupItem = ui.tolvaneActionsButton->addItemWithTitle(QString());
    for (QAction* item : {m_items.actionBlacklistItem, m_items.actionCopytogroupItem})
        item->setCheckable(false);
}

void PANotifySiblingTab::m_connectControls()
{
    connect(ui.colview, &QListWidget::itemClicked, this, &PANotifySiblingTab::clickTableView);
    connect(ui.backToServicesButton, &QPushButton::clicked, this, &PANotifySiblingTab::backToTolvaneServices);
    // All three buttons share manageService, which tells them apart by the pointer passed.
    for (QPushButton* button : {ui.removesrv, ui.passsrv, ui.blocksrv})
        connect(button, &QPushButton::clicked, this, [this, button] { manageService(button); });
    connect(ui.customRuleButton, &QPushButton::clicked, this, &PANotifySiblingTab::gotoCustomRule);
    connect(ui.gotoServicesButton, &QPushButton::clicked, this, &PANotifySiblingTab::gotoServices);
    connect(ui.ruleAddButton, &QPushButton::clicked, this, &PANotifySiblingTab::addRuleToTolvane);
    connect(ui.backToMainTabButton, &QPushButton::clicked, this, &PANotifySiblingTab::backToMainTab);
    connect(ui.runTolvaneButton, &QPushButton::clicked, this, &PANotifySiblingTab::runTolvane);
    connect(ui.tolvaneWebSiteButton, &QPushButton::clicked, this, &PANotifySiblingTab::getTolvaneWebSite);
    connect(m_items.actionBlacklistItem, &QAction::triggered, this,
            &PANotifySiblingTab::blackListIPInTolvane);
    connect(m_items.actionCopytogroupItem, &QAction::triggered, this,
            &PANotifySiblingTab::addIPtoTolvaneGroup);
    connect(ui.manageAtNetworkLevelButton, &QToolButton::clicked, this,
            &PANotifySiblingTab::networkLevelToggled);
    ui.manageAtNetworkLevelString->setCursor(Qt::PointingHandCursor);
    // The text stands for its arrow in the Tab chain too.
    LinkLabel::makeFocusable(ui.manageAtNetworkLevelString);
    // Only the label takes focus; eventFilter turns its clicks and key presses into the same
    // signal the arrow forwards.
    ui.manageAtNetworkLevelButton->setFocusPolicy(Qt::NoFocus);
    ui.manageAtNetworkLevelString->installEventFilter(this);
}

bool PANotifySiblingTab::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == ui.manageAtNetworkLevelString &&
        (event->type() == QEvent::MouseButtonRelease ||
         LinkLabel::pressedByKey(ui.manageAtNetworkLevelString, event))) {
        emit networkLevelToggled();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

void PANotifySiblingTab::showRequest(const QString& address, const QString& port)
{
    m_address = address;
    m_port = port;
    // Each of the three refreshes reads the new m_address and m_port, which is why they are stored
    // first.
    populateServicesCollectionView();
    updateTargetMenu();
    updateTolvaneActions();
}

void PANotifySiblingTab::showTab()
{
    ui.manageAtNetworkLevelString->setVisible(enableTolvaneInteraction);
    ui.manageAtNetworkLevelButton->setVisible(enableTolvaneInteraction);
    // The sibling's tab is there only while the co-operation is on; alone,
    // the details need no tab bar.
    ui.detailsTabs->setTabVisible(ui.detailsTabs->indexOf(ui.tolvanePage), enableTolvaneInteraction);
    ui.detailsTabs->tabBar()->setVisible(enableTolvaneInteraction);
    // With the sibling tab hidden, the details page is selected so a hidden tab is never left
    // current.
    if (!enableTolvaneInteraction)
        ui.detailsTabs->setCurrentWidget(ui.detailsPage);
    updateManageAtNetworkLevelString();
}

void PANotifySiblingTab::populateServicesCollectionView()
{
    // With interaction off, the views keep their previous contents.
    if (!enableTolvaneInteraction)
        return;
    // An empty service list is taken to mean the sibling is not installed.
    if (tolvaneServices.empty()) {
        ui.tolvaneTabView->setCurrentWidget(ui.tolvaneNotInstalledTabViewItem);
        return;
    }
    ui.tolvaneTabView->setCurrentWidget(ui.tolvaneMainTabViewItem);
    m_fillServicesList();
}

void PANotifySiblingTab::m_fillServicesList()
{
    bool isNumber = false;
    // A non-numeric port such as "" or "http" leaves isNumber false, so no service matches and the
    // title reports that none uses the port.
    const qint64 port = m_port.toLongLong(&isNumber, 10);
    m_items.serviceLibrary.clear();
    for (const std::shared_ptr<TLService>& service : tolvaneServices)
        if (isNumber && PATolvaneController::serviceContainsPort(*service, port))
            m_items.serviceLibrary.push_back(service);

    // Signals are blocked while clearing and refilling, so the selection changes notify no
    // listeners.
    const QSignalBlocker quiet(ui.colview);
    ui.colview->clear();
    // Rows follow serviceLibrary's order, and clickTableView relies on that to map a row back to
    // its service.
    for (const std::shared_ptr<TLService>& service : m_items.serviceLibrary)
        new QListWidgetItem(service->serviceImage(), service->serviceTitle(), ui.colview);
    ui.colview->setCurrentRow(-1);
    ui.colview->clearSelection();
    ui.servicesTitle->setText(m_items.serviceLibrary.empty()
                                  ? QStringLiteral("No Tolvane outbound service uses port ") + m_port
                                  : QStringLiteral("Tolvane outbound services using port ") + m_port +
                                        QLatin1Char(':'));
}

void PANotifySiblingTab::m_clearServiceSelection()
{
    const QSignalBlocker quiet(ui.colview);
    ui.colview->clearSelection();
}

void PANotifySiblingTab::clickTableView()
{
    const QList<QListWidgetItem*> chosen = ui.colview->selectedItems();
    // The row is -1 unless exactly one item is selected; that, or a row beyond the library,
    // returns to the list.
    const int row = chosen.size() == 1 ? ui.colview->row(chosen.first()) : -1;
    if (row < 0 || static_cast<size_t>(row) >= m_items.serviceLibrary.size()) {
        ui.srvTabView->setCurrentWidget(ui.srvListItem);
        m_clearServiceSelection();
        populateServicesCollectionView();
        emit choiceMade();
        return;
    }
    const TLService& service = *m_items.serviceLibrary.at(static_cast<size_t>(row));
    ui.popoverServiceImage->setPixmap(service.serviceImage().pixmap(32, 32));
    ui.popoverActionImage->setPixmap(service.serviceOutboundStatusImage().pixmap(16, 16));
    ui.popoverActionImage->setVisible(!service.serviceOutboundStatusImage().isNull());
    ui.popoverServiceName->setText(TLService::capitalized(service.serviceName()));
    QString ports;
    // Ports are joined with a trailing blank, for example "80 443 ".
    for (const QString& entry : service.servicePorts())
        ports += entry + QLatin1Char(' ');
    ui.popoverServicePorts->setText(ports);
    ui.popoverServiceDescription->setText(service.serviceDescription());
    const bool managed = service.serviceIsManaged();
    ui.isManagedString->setText(
        managed
            ? QStringLiteral("This service is currently managed in Tolvane. Click 'Unmanage Service' to "
                             "remove it from Tolvane Outbound Services.")
            : QStringLiteral("This service is not currently managed. Click 'Pass' or 'Block' to add it to "
                             "Tolvane Outbound Services."));
    // A managed service offers only removal; an unmanaged one offers pass, block and the logging
    // option.
    ui.removesrv->setVisible(managed);
    ui.passsrv->setVisible(!managed);
    ui.blocksrv->setVisible(!managed);
    ui.logPF->setVisible(!managed);
    ui.srvTabView->setCurrentWidget(ui.srvDetailsItem);
    emit choiceMade();
}

void PANotifySiblingTab::backToTolvaneServices()
{
    ui.srvTabView->setCurrentWidget(ui.srvListItem);
    m_clearServiceSelection();
    populateServicesCollectionView();
    emit choiceMade();
}

void PANotifySiblingTab::gotoServices()
{
    ui.tolvaneTabView->setCurrentWidget(ui.tolvaneMainTabViewItem);
    emit choiceMade();
}

void PANotifySiblingTab::gotoCustomRule()
{
    ui.tolvaneTabView->setCurrentWidget(ui.tolvaneAdvancedTabViewItem);
    emit choiceMade();
}

void PANotifySiblingTab::backToMainTab()
{
    ui.tolvaneTabView->setCurrentWidget(ui.tolvaneMainTabViewItem);
}

void PANotifySiblingTab::tolvaneNotRunning()
{
    ui.tolvaneTabView->setCurrentWidget(ui.tolvaneNotRunningTabViewItem);
}

void PANotifySiblingTab::manageService(QObject* sender)
{
    // Once the alert is answered, service commands are ignored.
    if (m_answered)
        return;
    m_clearServiceSelection();
    if (!PATolvaneController::checkTolvane()) {
        tolvaneNotRunning();
        emit choiceMade();
        return;
    }
    QVariantMap userInfo{{QStringLiteral("serviceName"), ui.popoverServiceName->text()},
                         {QStringLiteral("logpf"), checkState(ui.logPF)},
                         {QStringLiteral("restart"), checkState(ui.srvRestartPF)}};
    // A sender that is none of the three buttons posts without an "action" key.
    if (sender == ui.removesrv)
        userInfo.insert(QStringLiteral("action"), QStringLiteral("remove"));
    else if (sender == ui.passsrv)
        userInfo.insert(QStringLiteral("action"), QStringLiteral("pass"));
    else if (sender == ui.blocksrv)
        userInfo.insert(QStringLiteral("action"), QStringLiteral("block"));
    DistributedNotificationCenter::defaultCenter().postNotificationName(
        QStringLiteral("PmanageService"), PATolvaneController::kSiblingObject, userInfo,
        DistributedNotificationCenter::DeliverImmediately | DistributedNotificationCenter::PostToAllSessions);

    m_clearServiceSelection();
    ui.srvTabView->setCurrentWidget(ui.srvListItem);
    // The sibling answers with a new library a moment later; the list shows
    // it then.
    invalidateTimer(m_items.managerTimer);
    m_items.managerTimer =
        Clock::shared().scheduledTimer(1.0, false, [self = QPointer<PANotifySiblingTab>(this)] {
            if (self)
                self->managerTimerSelector();
        });
    emit choiceMade();
}

void PANotifySiblingTab::managerTimerSelector()
{
    // The delayed refresh does nothing once the alert is answered or the co-operation is off.
    if (m_answered || !enableTolvaneInteraction)
        return;
    m_fillServicesList();
}

void PANotifySiblingTab::updateTargetMenu()
{
    if (!enableTolvaneInteraction)
        return;
    ui.ruleTargetBtn->removeAllItems();
    const QString titles[] = {m_address, m_address + QStringLiteral(" port ") + m_port,
                              QStringLiteral("port ") + m_port};
    for (const QString& title : titles)
        PopUpButton::setItemTitle(ui.ruleTargetBtn->addItemWithTitle(QString()), title);
    ui.ruleTargetBtn->synchronizeTitle();
}

void PANotifySiblingTab::addRuleToTolvane()
{
    if (m_answered)
        return;
    if (PATolvaneController::checkTolvane())
        sendRule();
    else
        tolvaneNotRunning();
    emit choiceMade();
}

void PANotifySiblingTab::sendRule()
{
    QString target;
    QString targetPort;
    // With no item selected the index falls to the default branch.
    switch (ui.ruleTargetBtn->indexOfSelectedItem()) {
    case 0:
        target = m_address;
        break;
    case 1:
        target = m_address;
        targetPort = m_port;
        break;
    case 2:
        targetPort = m_port;
        break;
    default:
        // Without a target the rule would reach every address and port.
        return;
    }
    // Rules always go out, from any source with no source port; only the target, the switches and
    // the action vary.
    QVariantMap userInfo{{QStringLiteral("theDirection"), QStringLiteral("out")},
                         {QStringLiteral("theSource"), QStringLiteral("any")},
                         {QStringLiteral("theSourcePort"), QString()},
                         {QStringLiteral("theTarget"), target},
                         {QStringLiteral("theTargetPort"), targetPort},
                         {QStringLiteral("log"), checkState(ui.ruleLogBtn)},
                         {QStringLiteral("quick"), checkState(ui.ruleQuickBtn)},
                         {QStringLiteral("restartPF"), checkState(ui.ruleReloadPF)}};
    // When no action is selected, the notification goes without theAction.
    if (const QAction* action = ui.ruleActionBtn->selectedItem())
        userInfo.insert(QStringLiteral("theAction"), PopUpButton::itemTitle(action).toLower());
    DistributedNotificationCenter::defaultCenter().postNotificationName(
        QStringLiteral("PaddRule"), PATolvaneController::kSiblingObject, userInfo,
        DistributedNotificationCenter::DeliverImmediately | DistributedNotificationCenter::PostToAllSessions);
}

void PANotifySiblingTab::updateTolvaneActions()
{
    // Before the menus exist there are no items to title.
    if (!m_items.actionBlacklistItem || !m_items.actionCopytogroupItem)
        return;
    const bool on = enableTolvaneInteraction;
    // With interaction off, both items get empty titles.
    PopUpButton::setItemTitle(m_items.actionBlacklistItem, on ? QStringLiteral("Put ") + m_address +
                                                                    QStringLiteral(" in Tolvane Black List")
                                                              : QString());
    PopUpButton::setItemTitle(m_items.actionCopytogroupItem,
                              on ? QStringLiteral("Copy ") + m_address +
                                       QStringLiteral(" to a new or existing Tolvane group")
                                 : QString());
}

void PANotifySiblingTab::blackListIPInTolvane()
{
    m_sendAddressesToTolvane(QStringLiteral("PblacklistIPs"));
}

void PANotifySiblingTab::addIPtoTolvaneGroup()
{
    m_sendAddressesToTolvane(QStringLiteral("PaddToGroup"));
}

void PANotifySiblingTab::m_sendAddressesToTolvane(const QString& name)
{
    if (m_answered)
        return;
    // One address is sent; a failed send is taken to mean the sibling is not running.
    if (!PATolvaneController::sendAddresses(name, {m_address}))
        tolvaneNotRunning();
    emit choiceMade();
}

void PANotifySiblingTab::runTolvane()
{
    // Started detached off the main thread; whether it came up is not
    // reported, the next send finds out.
    const QString bundle = Paths::system(QStringLiteral("/Applications/Tolvane.app"));
    m_queues.lookUps().async([bundle] {
        // The bundle is preferred; otherwise the executable is searched for on the path, and when
        // neither is found nothing is started.
        if (QFileInfo::exists(bundle)) {
            Workspace::launchApplication(bundle);
            return;
        }
        const QString program = QStandardPaths::findExecutable(PATolvaneController::kSiblingName);
        if (!program.isEmpty())
            Workspace::launchApplication(program);
    });
    // Returns to the main page at once, without waiting for the launch.
    backToMainTab();
}

void PANotifySiblingTab::getTolvaneWebSite()
{
    // A window of its own: a sheet would hold the connection alert up.
    Workspace::openWebPage(QUrl(kTolvaneWebAddress), nullptr);
}

void PANotifySiblingTab::updateManageAtNetworkLevelString()
{
    // A window at or below the compact height counts as compact and shows "show" with a right
    // arrow; a taller one shows "hide" with a down arrow.
    const bool compact = m_window->height() <= m_compactHeight();
    ui.manageAtNetworkLevelString->setText(compact ? QStringLiteral("show pf options...")
                                                   : QStringLiteral("hide pf options..."));
    ui.manageAtNetworkLevelButton->setArrowType(compact ? Qt::RightArrow : Qt::DownArrow);
}

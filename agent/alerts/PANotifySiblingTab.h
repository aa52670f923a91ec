#pragma once

#include "platform/Clock.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class PAWorkQueues;
class QAction;
class QMenu;
class QWidget;
class TLService;

namespace Ui {
class PANotifyWindowController;
}

// What the sibling firewall's tab keeps, under the names the alert is known
// by; the alert carries them and PANotifySiblingTab fills them.
struct PANotifySiblingItems
{
    // The sibling's services that use the request's port, in the list's order.
    std::vector<std::shared_ptr<TLService>> serviceLibrary;
    // Shows the sibling's new library a moment after a service was changed.
    TimerRef managerTimer;
    // The address's actions, and the custom rule's action and target menus.
    QAction* actionBlacklistItem = nullptr;
    QAction* actionCopytogroupItem = nullptr;
    QMenu* ruleActionMenu = nullptr;
    QMenu* ruleTargetMenu = nullptr;
};

// The alert's tab for the sibling firewall, shown while the co-operation is
// on: the sibling's services that use the request's port with their
// details, a custom rule for the address or port, the address's actions
// (black list, a group), and starting the sibling where it does not run.
// Made with the alert's window; main thread only.
class PANotifySiblingTab : public QObject
{
    Q_OBJECT

public:
    // The tab is `form`'s in `window`, which shows it while it is taller
    // than `compactHeight()` gives; the sibling starts on `queues`' blocking
    // look-ups; `answered` is the alert's, set once the request has its
    // answer: nothing is sent to the sibling after it.
    PANotifySiblingTab(PANotifySiblingItems& items, Ui::PANotifyWindowController& form, QWidget* window,
                       std::function<double()> compactHeight, PAWorkQueues& queues, const bool& answered,
                       QObject* parent = nullptr);

    // The services, the rule's targets and the address's actions of the
    // request's address and port.
    void showRequest(const QString& address, const QString& port);
    // The tab and its control show only while the co-operation is on.
    void showTab();

    // Shows the services that use the request's port, or that the sibling's
    // library is missing; nothing while the co-operation is off.
    void populateServicesCollectionView();
    // The chosen service's details, or back to the list when not exactly one
    // is chosen.
    void clickTableView();
    void backToTolvaneServices();
    void gotoServices();
    void gotoCustomRule();
    void backToMainTab();
    // `sender`: removesrv, passsrv or blocksrv.
    void manageService(QObject* sender);
    void managerTimerSelector();
    void updateTargetMenu();
    void addRuleToTolvane();
    void sendRule();
    void updateTolvaneActions();
    void blackListIPInTolvane();
    void addIPtoTolvaneGroup();
    void tolvaneNotRunning();
    void runTolvane();
    static void getTolvaneWebSite();
    void updateManageAtNetworkLevelString();

signals:
    // Something was done on the tab: the alert's time-out starts again from
    // the top.
    void choiceMade();
    // The network-level control was clicked: the window grows onto the tab,
    // or shrinks.
    void networkLevelToggled();

protected:
    // The network-level text works as a button.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void m_buildMenus();
    void m_connectControls();
    // The services of the request's port in the list, none chosen.
    void m_fillServicesList();
    void m_clearServiceSelection();
    void m_sendAddressesToTolvane(const QString& name);

    PANotifySiblingItems& m_items;
    Ui::PANotifyWindowController& ui;
    QWidget* const m_window;
    const std::function<double()> m_compactHeight;
    PAWorkQueues& m_queues;
    const bool& m_answered;
    QString m_address;
    QString m_port;
};

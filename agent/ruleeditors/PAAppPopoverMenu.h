#pragma once

#include "platform/ArrayController.h"
#include "ruleeditors/PARecord.h"

#include <QMenu>
#include <QPointer>
#include <QStringList>

#include <functional>

class QAbstractButton;
class QAction;

// The app rules popover's menu, its gear and the rows' right-click menu: each
// time it opens it offers the sibling firewall's two actions for the
// selected addresses and subnets, titled with how many there are, and
// enables pasting and adding as the state allows.
class PAAppPopoverMenu : public QMenu
{
    Q_OBJECT

public:
    explicit PAAppPopoverMenu(QWidget* parent = nullptr);
    explicit PAAppPopoverMenu(const QString& title, QWidget* parent = nullptr);

    // Pastes the rule state copied in the main window into the app.
    QPointer<QAction> pasteItem;
    QPointer<QAction> blacklistItem;
    QPointer<QAction> addtogroupItem;
    // The host-names switch; read by nothing here.
    QPointer<QAbstractButton> reverseBtn;
    // Adds an entry to the app.
    QPointer<QAction> addRuleItem;

    // What the menu reads of the main window: the popover's rows with their
    // selection, and the rule state copied for pasting (5: nothing copied).
    ArrayController<PARecord>* popoverPassedIPSController = nullptr;
    std::function<qint64()> pasteboardIsBlockedOrAllowed;

    // Just before the menu opens; any other menu is left alone.
    void menuWillOpen(QMenu* menu);

    // A single address or a subnet; never the catch-all row.
    static bool isTolvaneEligibleRecord(const PARecord& record);
    // The addresses of the eligible selected rows, in the selection's order.
    static QStringList eligibleTolvaneAddresses(const ArrayController<PARecord>& rows);
};

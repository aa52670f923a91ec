/*
 * Builds a menu that sets up some of its own items each time it is about to show. The two sibling
 * firewall items show only while the selected rows of the passed controller include qualifying
 * addresses, and their titles carry the count. The paste and add rule items are enabled or
 * disabled by state. Two static helpers decide which records qualify and collect their addresses.
 */
#include "ruleeditors/PAAppPopoverMenu.h"

#include <QAbstractButton>
#include <QAction>

PAAppPopoverMenu::PAAppPopoverMenu(QWidget* parent)
    : PAAppPopoverMenu(QString(), parent)
{
}

PAAppPopoverMenu::PAAppPopoverMenu(const QString& title, QWidget* parent)
    : QMenu(title, parent)
{
    // The items are set up on each opening, so they always match the selection at that moment.
    connect(this, &QMenu::aboutToShow, this, [this] { menuWillOpen(this); });
}

bool PAAppPopoverMenu::isTolvaneEligibleRecord(const PARecord& record)
{
    // Only address and subnet records qualify, and the catch-all "Everyone" entry never does.
    return (record.recordType == QLatin1String("address") || record.recordType == QLatin1String("subnet")) &&
           record.recordAddress != QLatin1String("Everyone");
}

QStringList PAAppPopoverMenu::eligibleTolvaneAddresses(const ArrayController<PARecord>& rows)
{
    QStringList addresses;
    // Only selected rows are read; null entries are skipped.
    for (const auto& record : rows.selectedObjects())
        if (record && isTolvaneEligibleRecord(*record))
            addresses.append(record->recordAddress);
    return addresses;
}

void PAAppPopoverMenu::menuWillOpen(QMenu* menu)
{
    if (menu != this)
        return;
    const qsizetype count =
        popoverPassedIPSController ? eligibleTolvaneAddresses(*popoverPassedIPSController).size() : 0;
    if (blacklistItem && addtogroupItem) {
        blacklistItem->setVisible(count > 0);
        addtogroupItem->setVisible(count > 0);
        // One address gets the singular titles. A count of 3 gives "Put 3 selected addresses in
        // …". At 0 the titles are left as they were, since the items are hidden.
        if (count == 1) {
            blacklistItem->setText(QStringLiteral("Put selected address in Tolvane Black List"));
            addtogroupItem->setText(
                QStringLiteral("Copy selected address to a new or existing Tolvane group"));
        } else if (count > 1) {
            const QString n = QString::number(count);
            blacklistItem->setText(QStringLiteral("Put ") + n +
                                   QStringLiteral(" selected addresses in Tolvane Black List"));
            addtogroupItem->setText(QStringLiteral("Copy ") + n +
                                    QStringLiteral(" selected addresses to a new or existing Tolvane group"));
        }
    }
    // Every item is re-enabled first, so an item disabled on an earlier opening does not stay
    // disabled; then paste and add rule may be disabled again.
    for (QAction* item : actions())
        item->setEnabled(true);
    if (pasteItem)
        pasteItem->setEnabled((pasteboardIsBlockedOrAllowed ? pasteboardIsBlockedOrAllowed() : 5) != 5);
    // Add rule is disabled when there is no controller or no selected row.
    if (addRuleItem &&
        (!popoverPassedIPSController || popoverPassedIPSController->selectionIndexes().empty()))
        addRuleItem->setEnabled(false);
}

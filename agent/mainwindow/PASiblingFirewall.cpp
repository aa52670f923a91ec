/*
 * Forwards to PATolvaneController to test whether the sibling firewall runs and to post addresses
 * to it, and shows an alert on `window` when posting fails.
 */
#include "mainwindow/PASiblingFirewall.h"

#include "daemonlink/PATolvaneController.h"
#include "platform/AlertPresenter.h"

#include <QWidget>

bool PASiblingFirewall::checkTolvane()
{
    return PATolvaneController::checkTolvane();
}

QString PASiblingFirewall::notRunningText()
{
    return QStringLiteral("This Palisor feature requires Tolvane to be installed and running. Please run "
                          "Tolvane and retry. More information about Tolvane at https://www.tolvane.zz");
}

void PASiblingFirewall::sendAddresses(const QString& name, const QStringList& addresses, QWidget* window)
{
    // An empty list returns before any call. Only a false result from the controller's send leads
    // to the alert.
    if (addresses.isEmpty() || PATolvaneController::sendAddresses(name, addresses))
        return;
    Alert alert;
    alert.messageText = QStringLiteral("Tolvane is not running!");
    alert.informativeText = notRunningText();
    // No completion is given, because the sheet only informs.
    AlertPresenter::shared().beginSheet(alert, window, {});
}

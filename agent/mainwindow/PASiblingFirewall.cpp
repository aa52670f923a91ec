#include "mainwindow/PASiblingFirewall.h"

#include "platform/AlertPresenter.h"
#include "platform/DistributedNotificationCenter.h"
#include "platform/Workspace.h"

#include <QWidget>

#include <algorithm>

bool PASiblingFirewall::checkTolvane()
{
    // Bringing the sibling's windows forward is left to its desktop: on
    // Linux one program does not raise another's.
    const QList<RunningApplication> running = Workspace::runningApplications();
    return std::any_of(running.cbegin(), running.cend(), [](const RunningApplication& application) {
        return application.localizedName == QLatin1String("Tolvane");
    });
}

QString PASiblingFirewall::notRunningText()
{
    return QStringLiteral("This Palisor feature requires Tolvane to be installed and running. Please run "
                          "Tolvane and retry. More information about Tolvane at https://www.tolvane.zz");
}

void PASiblingFirewall::sendAddresses(const QString& name, const QStringList& addresses, QWidget* window)
{
    if (addresses.isEmpty())
        return;
    if (!checkTolvane()) {
        Alert alert;
        alert.messageText = QStringLiteral("Tolvane is not running!");
        alert.informativeText = notRunningText();
        AlertPresenter::shared().beginSheet(alert, window, {});
        return;
    }
    // Delivered at once, to this session only: the sibling runs in the
    // user's own.
    DistributedNotificationCenter::defaultCenter().postNotificationName(
        name, QStringLiteral("zz.tolvane"), {{QStringLiteral("addresses"), addresses}},
        DistributedNotificationCenter::DeliverImmediately);
}

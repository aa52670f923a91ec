#pragma once

#include <QString>
#include <QStringList>

class QWidget;

// The two requests the windows hand to the sibling packet-filter firewall,
// "Tolvane": put addresses on its black list, or copy them to one of its
// groups. It is a separate application that answers nothing; it is asked
// only while it runs.
class PASiblingFirewall
{
public:
    static inline const QString kBlacklistNotification = QStringLiteral("PblacklistIPs");
    static inline const QString kGroupNotification = QStringLiteral("PaddToGroup");

    // Whether a running application is named exactly "Tolvane". Every one
    // is looked at: none is passed over because another was found first.
    static bool checkTolvane();

    // Posts `name` with `addresses` to the sibling when it runs; otherwise
    // tells the user so in an alert on `window` and posts nothing. Nothing
    // at all without an address.
    static void sendAddresses(const QString& name, const QStringList& addresses, QWidget* window);

    // The alert's informative text.
    static QString notRunningText();
};

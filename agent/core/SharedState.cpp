/*
 * Defines the module-wide state that the header declares. Queues, the centre, the rule lists, the
 * images and the colours are function-local statics, built on the first call and shared by
 * reference, so that call must come once the application and its resources exist. Lists and flags
 * are plain globals that hold their values from load. Colours are read from PASettings by key, and
 * labelColorOfState maps a rule state onto them. droppedPaths pulls the paths out of a drop
 * message.
 */
#include "core/SharedState.h"

#include "core/PARuleLists.h"
#include "platform/Resources.h"
#include "platform/SystemColors.h"

SerialQueue& synchronizedQueue()
{
    // Built once, on the first call; every caller gets the same queue.
    static SerialQueue queue(QStringLiteral("SynchronizedNotification"));
    return queue;
}

NotificationCenter& appNotificationCenter()
{
    static NotificationCenter center;
    return center;
}

UserDefaults& userDefaults()
{
    return UserDefaults::standardUserDefaults();
}

PAAppsLibrary sharedAppsLibrary;
std::vector<std::shared_ptr<PAExclusion>> exclusionsList;
std::vector<std::shared_ptr<PAManagedRecords>> recordsList;
std::vector<PAConfigurationRecords::UnreadRecord> unreadRecords;

PARuleLists& ruleLists()
{
    static PARuleLists lists;
    return lists;
}

std::vector<std::shared_ptr<TLService>> tolvaneServices;
QList<Identity> systemUsersList;
bool showHostnames = true;
bool logAutoscroll = true;
QString dragSourceTag;

QIcon& passedUpImage()
{
    // The reference lets a caller replace the image for every later caller.
    static QIcon image = Resources::requiredImage(QStringLiteral("passedup"));
    return image;
}

QIcon& blockedUpImage()
{
    static QIcon image = Resources::requiredImage(QStringLiteral("blockedup"));
    return image;
}

QColor& labelColor0()
{
    static QColor color = PASettings::initialColor("color0");
    return color;
}

QColor& labelColor1()
{
    static QColor color = PASettings::initialColor("color1");
    return color;
}

QColor& labelColor2()
{
    static QColor color = PASettings::initialColor("color2");
    return color;
}

QColor& labelColor3()
{
    static QColor color = PASettings::initialColor("color3");
    return color;
}

QColor& labelColor4()
{
    // State 4's colour is read under the key "color4b".
    static QColor color = PASettings::initialColor("color4b");
    return color;
}

QColor& labelColorOfState(qint64 state)
{
    switch (state) {
    case 1:
        return labelColor1();
    case 2:
        return labelColor2();
    case 3:
        return labelColor3();
    case 4:
        return labelColor4();
    default:
        return labelColor0();
    }
}

QColor& notificationBackgroundColor()
{
    static QColor color = PASettings::initialColor("bgColor");
    return color;
}

std::optional<QStringList> DragSource::droppedPaths(const QVariantMap& userInfo)
{
    // A missing key gives an invalid QVariant, which matches neither type test, so the result is
    // nullopt.
    const QVariant value = userInfo.value(QStringLiteral("appPath"));
    if (value.typeId() == QMetaType::QStringList)
        return value.toStringList();
    if (value.typeId() != QMetaType::QVariantList)
        return std::nullopt;
    // A mixed list such as ["/A.app", 3, "/B.app"] gives ["/A.app", "/B.app"]. An empty list, or
    // one with no text, gives an empty list rather than nullopt.
    QStringList paths;
    for (const QVariant& entry : value.toList())
        if (entry.typeId() == QMetaType::QString)
            paths.append(entry.toString());
    return paths;
}

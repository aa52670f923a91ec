/*
 * Holds one application's entry: its name, path, icon, a rule number and whether to ask. Each
 * setter stores its value and emits changed. The constructor ignores the name and icon it is
 * given, deriving the name from the path and taking the icon from Workspace.
 */
#include "core/PAAppPlaceholder.h"

#include "core/SharedState.h"
#include "platform/Workspace.h"

PAAppPlaceholder::PAAppPlaceholder(const QString&, const QString& path, const QIcon&, qint64 rule,
                                   QObject* parent)
    : QObject(parent)
    , m_appName(nameOfPath(path))
    , m_appPath(path)
    , m_appImage(Workspace::iconForApplication(path))
    , m_appRule(rule)
    , m_showAsk(enableNotifications)
{
}

QString PAAppPlaceholder::nameOfPath(const QString& path)
{
    // A bundle chosen in a panel comes with a final "/".
    QStringView whole(path);
    // Stopping at size 1 keeps a lone "/" rather than emptying it.
    while (whole.size() > 1 && whole.endsWith(QLatin1Char('/')))
        whole.chop(1);
    // Example: "/Applications/Foo.app/" becomes "Foo.app", then "Foo"; a path with no "/" is taken
    // whole.
    QString name = whole.mid(whole.lastIndexOf(QLatin1Char('/')) + 1).toString();
    if (name.endsWith(QLatin1String(".app")))
        name.chop(4);
    return name;
}

void PAAppPlaceholder::setAppName(const QString& value)
{
    m_appName = value;
    emit changed();
}

void PAAppPlaceholder::setAppPath(const QString& value)
{
    m_appPath = value;
    emit changed();
}

void PAAppPlaceholder::setAppImage(const QIcon& value)
{
    m_appImage = value;
    emit changed();
}

void PAAppPlaceholder::setAppRule(qint64 value)
{
    m_appRule = value;
    emit changed();
}

void PAAppPlaceholder::setShowAsk(bool value)
{
    m_showAsk = value;
    emit changed();
}

#pragma once

#include <QString>
#include <QStringList>

// The login helper starts the agent with this argument when the session
// starts: the agent then knows that it may come up before the desktop's tray.
// Started in a running session (from the applications menu, a terminal), it
// goes without it.
namespace LoginStart {

inline const QString argument = QStringLiteral("--at-login");

inline bool requested(const QStringList& arguments)
{
    return arguments.contains(argument);
}

} // namespace LoginStart

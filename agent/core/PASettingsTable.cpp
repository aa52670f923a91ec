/*
 * Routes every setting change through one process-wide table: announceChange() moves the rule
 * epoch, then emits the setting's name on the main thread, adding statusSwitchesChanged() for the
 * five status switches; follow() connects a callback that runs only for the names it was given.
 */
#include "core/PASettingsTable.h"

#include "core/PAPreferenceTable.h"
#include "core/PARuleEpoch.h"

#include <QCoreApplication>
#include <QThread>

PASettingsTable& PASettingsTable::shared()
{
    static PASettingsTable table;
    return table;
}

QMetaObject::Connection PASettingsTable::follow(QObject* context, std::initializer_list<const char*> names,
                                                std::function<void()> then)
{
    // Names become QStrings once, at connect time; the lambda keeps its own copy of them and of
    // the callback.
    QStringList followed;
    for (const char* name : names)
        followed << QLatin1String(name);
    return connect(&shared(), &PASettingsTable::settingChanged, context,
                   [followed, then = std::move(then)](const QString& name) {
                       if (followed.contains(name))
                           then();
                   });
}

bool PASettingsTable::isStatusSwitch(const QString& name)
{
    for (const char* status : {isLocked.name(), firewallEnabled.name(), debugMode.name(),
                               isNotifyWindowOpen.name(), wizardIsRunning.name()})
        if (name == QLatin1String(status))
            return true;
    return false;
}

void PASettingsTable::m_announce(const QString& name)
{
    emit settingChanged(name);
    if (isStatusSwitch(name))
        emit statusSwitchesChanged();
}

void PASettings::announceChange(const char* name)
{
    // Whether alerts are on, and how XPC services are judged, decide answers.
    PARuleEpoch::changed();
    const QString key = QLatin1String(name);
    // Receivers connected without a context object run where the signal is
    // emitted: always the main thread, as the settings' readers expect.
    QCoreApplication* app = QCoreApplication::instance();
    // With no application object, or when already on its thread, the signals go out directly on
    // the caller's thread.
    if (app && QThread::currentThread() != app->thread()) {
        // Queued to the application object, so the main thread's event loop emits them later,
        // after this call has returned.
        QMetaObject::invokeMethod(
            app, [key] { PASettingsTable::shared().m_announce(key); }, Qt::QueuedConnection);
        return;
    }
    PASettingsTable::shared().m_announce(key);
}

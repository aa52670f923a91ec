/*
 * Builds the property-list maps that tests store as a configuration file: an app record and a
 * preferences record, each tagged with its class under PalisorClassName, and a wrapper that
 * archives a list of such records with KeyedArchive and adds a version string.
 */
#include "support/ConfigurationRecords.h"

#include "platform/KeyedArchive.h"

#include <QVariantList>

QVariantMap plainAppRecord(const QString& name, qint64 state)
{
    // The path and the one binary are both /usr/bin/ plus the name, so "ls" gives "/usr/bin/ls";
    // appMatches stays empty and the state is stored as given.
    return QVariantMap{{"PalisorClassName", QStringLiteral("PAApplication")},
                       {"appName", name},
                       {"appPath", QStringLiteral("/usr/bin/") + name},
                       {"appBinaries", QVariantList{QStringLiteral("/usr/bin/") + name}},
                       {"appIsBundle", false},
                       {"appIsBlockedOrAllowed", state},
                       {"appMatches", QVariantList{}}};
}

QVariantMap presetPreferencesRecord(const QString& name, const QString& description,
                                    const QString& locationID, const QString& locationName)
{
    return {{QStringLiteral("PalisorClassName"), QStringLiteral("PAPreferences")},
            {QStringLiteral("presetName"), name},
            {QStringLiteral("presetDescription"), description},
            {QStringLiteral("presetLocationID"), locationID},
            {QStringLiteral("presetLocationName"), locationName}};
}

QVariantMap configurationWrapper(const QVariantList& records)
{
    // The archived records sit under a key equal to the wrapper's class name.
    return {{QStringLiteral("PalisorClassName"), QStringLiteral("PalisorConfiguration")},
            {QStringLiteral("PalisorConfiguration"), KeyedArchive::archive(records)},
            {QStringLiteral("PalisorVersion"), QStringLiteral("1.0")}};
}

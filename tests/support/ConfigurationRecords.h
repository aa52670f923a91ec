#pragma once

#include <QString>
#include <QVariantList>
#include <QVariantMap>

// A stored managed-app record of a plain executable /usr/bin/<name>, as the
// configuration writer stores it.
QVariantMap plainAppRecord(const QString& name, qint64 state);

// A preferences record carrying the four preset values.
QVariantMap presetPreferencesRecord(const QString& name, const QString& description,
                                    const QString& locationID, const QString& locationName);

// The encoded file's one element: the wrapper around the archived records.
QVariantMap configurationWrapper(const QVariantList& records);

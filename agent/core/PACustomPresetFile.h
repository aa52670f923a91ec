#pragma once

#include <QByteArray>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <optional>

// What a custom preset file holds, read from its bytes. Any local user may
// put a file in the shared presets folder, so this is the part that reads
// what a hostile file gives; the window only lists and loads.
class PACustomPresetFile
{
public:
    // The records of a preset: the configuration array, or the array inside
    // its one encoded wrapper; of those, the dictionaries only. nullopt, with
    // `error` saying why, when the bytes hold no configuration array.
    static std::optional<QVariantList> records(const QByteArray& bytes, QString* error);
    // The text under `key` in the first preferences record that has it; ""
    // when none has it, or when its value is not text.
    static QString value(const QVariantList& records, const QString& key);
    static bool isPreferencesRecord(const QVariantMap& record);
    // A value that is not text reads as empty rather than as its conversion.
    static QString textValue(const QVariantMap& record, const QString& key);
};

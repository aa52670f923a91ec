/*
 * Turns a preset file's bytes into its records and reads text settings from them. records parses
 * the bytes as a property list, which must be an array. When that array holds one wrapper, the
 * wrapper's bytes are unarchived and that inner list replaces the outer array. Only dictionaries
 * are kept, and value and textValue search what records returns.
 */
#include "core/PACustomPresetFile.h"

#include "core/PAConfigurationRecords.h"
#include "platform/KeyedArchive.h"
#include "platform/PropertyList.h"

#include <algorithm>

namespace {

const QString kClassName = QStringLiteral("PalisorClassName");
const QString kWrapperClass = QStringLiteral("PalisorConfiguration");
const QString kPreferencesClass = QStringLiteral("PAPreferences");

} // namespace

bool PACustomPresetFile::isPreferencesRecord(const QVariantMap& record)
{
    const QVariant className = record.value(kClassName);
    // The class name must itself be text: a record whose name value has another type is never a
    // preferences record, even if it would convert to the same string.
    return className.typeId() == QMetaType::QString && className.toString() == kPreferencesClass;
}

std::optional<QVariantList> PACustomPresetFile::records(const QByteArray& bytes, QString* error)
{
    QString reason;
    const std::optional<QVariant> content = PropertyList::fromData(bytes, &reason);
    if (!content || content->typeId() != QMetaType::QVariantList) {
        if (error)
            *error = reason.isEmpty() ? QStringLiteral("not a configuration array")
                                      : QStringLiteral("not a configuration array: ") + reason;
        return std::nullopt;
    }
    const QVariantList array = content->toList();

    QVariantList records = array;
    // The loader's own rule tells the wrapped form.
    if (PAConfigurationRecords::wrapperCount(*content) == 1) {
        // Dereferences the found element without an end check, so it relies on wrapperCount
        // counting exactly one element that isWrapper accepts.
        const QVariantMap wrapper =
            std::find_if(array.cbegin(), array.cend(), PAConfigurationRecords::isWrapper)->toMap();
        const QVariant data = wrapper.value(kWrapperClass);
        // A wrapper value that is not bytes never reaches the unarchiver and fails like an
        // unarchive failure.
        const std::optional<QVariant> unarchived = data.typeId() == QMetaType::QByteArray
                                                       ? KeyedArchive::unarchive(data.toByteArray(), &reason)
                                                       : std::nullopt;
        if (!unarchived || unarchived->typeId() != QMetaType::QVariantList) {
            if (error)
                *error = reason.isEmpty()
                             ? QStringLiteral("its configuration cannot be unarchived")
                             : QStringLiteral("its configuration cannot be unarchived: ") + reason;
            return std::nullopt;
        }
        // The outer array's other elements are dropped here; only the unarchived list goes on to
        // be filtered.
        records = unarchived->toList();
    }

    // Only dictionaries are records; anything else in the array is left out.
    QVariantList result;
    for (const QVariant& record : std::as_const(records)) {
        if (record.typeId() == QMetaType::QVariantMap)
            result.append(record);
    }
    return result;
}

QString PACustomPresetFile::value(const QVariantList& records, const QString& key)
{
    for (const QVariant& element : records) {
        const QVariantMap record = element.toMap();
        // The first preferences record holding the key decides: if its value is not text the
        // answer is "" and later records are not searched.
        if (isPreferencesRecord(record) && record.contains(key))
            return textValue(record, key);
    }
    return {};
}

QString PACustomPresetFile::textValue(const QVariantMap& record, const QString& key)
{
    const QVariant value = record.value(key);
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

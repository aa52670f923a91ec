// A custom preset file from the shared folder, which any local user can
// write: its bytes in any property-list form, the encoded wrapper's archive
// included, read as the presets window reads a preset's records and values.

#include "FuzzCheck.h"
#include "core/PACustomPresetFile.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    QString error;
    const auto records = PACustomPresetFile::records(bytes, &error);
    FUZZ_CHECK(records.has_value() || !error.isEmpty());
    if (!records)
        return 0;
    for (const QVariant& record : *records)
        FUZZ_CHECK(record.typeId() == QMetaType::QVariantMap);
    for (const char* key : {"presetName", "presetDescription", "presetLocationID", "presetLocationName"})
        (void)PACustomPresetFile::value(*records, QString::fromLatin1(key));
    return 0;
}

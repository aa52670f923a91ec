// The configuration file as the agent loads it: property-list bytes in any
// form (XML, binary, a keyed archive inside the encoded wrapper) through the
// same check loadConf() runs before it replaces anything. The same bytes are
// also read as the keyed archive an encoded file's wrapper holds, and by the
// keyed archive reader on its own.

#include "FuzzCheck.h"
#include "core/PAConfigurationRecords.h"
#include "platform/KeyedArchive.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    QString reason;
    const auto configuration = PAConfigurationRecords::parseData(bytes, &reason);
    FUZZ_CHECK(configuration.has_value() || !reason.isEmpty());
    // The wrapper's archive is reached without the fuzzer having to build
    // a property list around it.
    reason.clear();
    const QVariantMap wrapper{
        {QStringLiteral("PalisorClassName"), QStringLiteral("PalisorConfiguration")},
        {QStringLiteral("PalisorConfiguration"), QByteArray(bytes.constData(), bytes.size())}};
    const auto encoded = PAConfigurationRecords::parse(QVariantList{wrapper}, &reason);
    FUZZ_CHECK(encoded.has_value() || !reason.isEmpty());
    reason.clear();
    const std::optional<QVariant> archived = KeyedArchive::unarchive(bytes, &reason);
    FUZZ_CHECK(archived.has_value() || !reason.isEmpty());
    return 0;
}

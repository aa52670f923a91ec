// The userInfo of a post on the bus, which any process there chooses: read as
// the centre reads it for its observers, and checked as it checks a post no
// one observes. Both readings must agree on what is a dictionary.

#include "FuzzCheck.h"
#include "platform/DBusDistributedNotificationCenter.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    QString checkReason;
    const std::optional<QVariantMap> checked =
        DBusDistributedNotificationCenter::readUserInfo(bytes, false, &checkReason);
    QString readReason;
    const std::optional<QVariantMap> read =
        DBusDistributedNotificationCenter::readUserInfo(bytes, true, &readReason);
    FUZZ_CHECK(checked.has_value() == read.has_value());
    FUZZ_CHECK(read.has_value() || !readReason.isEmpty());
    FUZZ_CHECK(checked.has_value() || !checkReason.isEmpty());
    FUZZ_CHECK(!checked || checked->isEmpty());
    return 0;
}

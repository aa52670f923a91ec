// The version file's reply as any web server on the way could send it: any
// bytes, of any length, read by the update check.

#include "FuzzCheck.h"
#include "core/VersionReply.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using VersionReply::Reply;
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    const Reply reply = VersionReply::read(bytes);
    if (bytes.size() > VersionReply::kLargest)
        FUZZ_CHECK(reply == Reply::Malformed);
    // Spaces and line feeds, wherever they stand, never change what a reply
    // within the bound says.
    for (const char filler : {' ', '\n'}) {
        QByteArray spread;
        for (const char c : bytes) {
            spread += filler;
            spread += c;
        }
        if (spread.size() <= VersionReply::kLargest)
            FUZZ_CHECK(VersionReply::read(spread) == reply);
    }
    // Only our own edition in front tells of a version.
    if (reply == Reply::UpToDate || reply == Reply::Newer || reply == Reply::Older) {
        QByteArray compact = bytes;
        compact.removeIf([](char c) { return c == ' ' || c == '\n'; });
        FUZZ_CHECK(compact.startsWith(QByteArray(VersionReply::kEditionCode) + '#'));
    }
    return 0;
}

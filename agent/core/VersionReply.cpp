#include "core/VersionReply.h"

#include "core/PAMatchStrings.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <algorithm>

namespace {

// An edition code is a short word; anything else in front of the first "#"
// (an error page's markup, say) is not a reply of the version file.
bool isEditionCode(QByteArrayView field)
{
    if (field.isEmpty() || field.size() > 16)
        return false;
    return std::all_of(field.cbegin(), field.cend(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
               c == '-' || c == '_';
    });
}

} // namespace

VersionReply::Reply VersionReply::read(QByteArrayView body)
{
    if (body.size() > kLargest)
        return Reply::Malformed;
    if (!std::all_of(body.cbegin(), body.cend(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return Reply::NotText;
    QByteArray compact = body.toByteArray();
    compact.removeIf([](char c) { return c == ' ' || c == '\n'; });
    const QList<QByteArray> fields = compact.split('#');
    if (fields.size() < 2)
        return Reply::TooFewFields;
    if (!isEditionCode(fields[0]))
        return Reply::Malformed;
    if (fields[0] != kEditionCode)
        return Reply::OtherEdition;
    const std::optional<qint64> version = PAMatchStrings::decimalInteger(QString::fromLatin1(fields[1]));
    if (!version)
        return Reply::Malformed;
    if (*version == kVersionNumber)
        return Reply::UpToDate;
    return *version > kVersionNumber ? Reply::Newer : Reply::Older;
}

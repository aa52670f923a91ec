#pragma once

#include <QByteArrayView>
#include <QtGlobal>

// The reply of the maker's version file, "<edition>#<version>": a few bytes,
// read as they came from a web server we do not control.
namespace VersionReply {

// The most of a reply that is ever read: the file holds a handful of
// characters, so anything longer is no version file and is not read on.
constexpr qint64 kLargest = 4096;

// This agent's edition and version, as the version file names them.
constexpr const char* kEditionCode = "a";
constexpr qint64 kVersionNumber = 13;

enum class Reply {
    UpToDate,     // our edition, our version
    Newer,        // our edition, a higher version
    Older,        // our edition, a lower version
    OtherEdition, // another edition: this one is upgraded, not updated
    TooFewFields, // an edition alone, or nothing
    Malformed,    // too long, no edition code in front, or no number in range behind it
    NotText,      // bytes that are not ASCII: what came was no reply of the file
};

// What the reply's bytes say. Every space and line feed is dropped wherever
// it stands, the rest is split at "#": field 0 is the edition, field 1 the
// version.
Reply read(QByteArrayView body);

} // namespace VersionReply

#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <functional>
#include <optional>

// Reads a file that someone else may have put in place (a desktop entry in
// the user's folders, a services list, the Info.plist of another user's
// bundle) without trusting its kind or size: a FIFO or a device is never
// waited on or read, and a file over the stated size is not read at all, so
// what a reader holds stays within the bound whatever the file is. A file is
// read only as far as the size it had when opened: one that gives more is
// growing, or endless as some of the kernel's files are, and is given up.
// A link is judged by what it leads to, unless the caller refuses links.
namespace BoundedRead {

// Whether a symbolic link at the path itself is read through or refused.
enum class Links {
    Follow,
    Refuse,
};

// Calls `line` with each line of `path` (without its '\n'; a last line
// without one counts) in order while it returns true. Only a regular file of
// at most `largestFile` bytes is read; a line longer than `longestLine` bytes
// is passed over and the lines after it still come. False, with no line
// given, when the file is missing, unreadable, not a regular file or too
// large.
bool lines(const QString& path, qint64 largestFile, qsizetype longestLine,
           const std::function<bool(QByteArrayView line)>& line);

// The bytes of `path` when it is a regular file of at most `largestFile`
// bytes; none otherwise, with the reason in `error` (the system's text when
// the file cannot be opened, as QFile gives it).
std::optional<QByteArray> whole(const QString& path, qint64 largestFile, QString* error = nullptr,
                                Links links = Links::Follow);

} // namespace BoundedRead

#pragma once

#include <QByteArrayView>
#include <QString>

#include <functional>

// Reads a text file that someone else may have put in place (a desktop entry
// in the user's folders, a services list) without trusting its kind or size:
// a FIFO or a device is never waited on or read, a file over the stated size
// is not read at all, and a line over the stated length is skipped whole, so
// what a reader holds stays within those bounds whatever the file is.
namespace BoundedLines {

// Calls `line` with each line of `path` (without its '\n'; a last line
// without one counts) in order while it returns true. Only a regular file of
// at most `largestFile` bytes is read; a line longer than `longestLine` bytes
// is passed over and the lines after it still come. False, with no line
// given, when the file is missing, unreadable, not a regular file (a link is
// judged by what it leads to) or too large.
bool read(const QString& path, qint64 largestFile, qsizetype longestLine,
          const std::function<bool(QByteArrayView line)>& line);

} // namespace BoundedLines

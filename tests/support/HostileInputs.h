#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>

// Small builders of the files and userInfos a hostile local user can plant:
// few bytes that stand for a huge tree, and nesting deeper than any reader
// may descend. Each is made on the spot rather than kept as a fixture.
namespace HostileInputs {

// A binary property list of `levels` arrays, each holding `width` references
// to the next: a few hundred bytes for width^levels values.
QByteArray binaryBomb(int width = 9, int levels = 14);
// The same shape as a keyed archive whose array records share UIDs.
QByteArray keyedArchiveBomb(int width = 9, int levels = 14);
// `depth` arrays, each inside the one before.
QByteArray nestedBinaryArrays(int depth);
QByteArray nestedXmlArrays(int depth);

// What refusing any of them may cost in resident memory, far below the
// gigabytes they stand for. The address sanitizer keeps freed memory resident
// in its quarantine (256 MB by default) and adds its shadow on top.
#if defined(__SANITIZE_ADDRESS__)
constexpr qint64 kMemoryAllowance = qint64(512) << 20;
#else
constexpr qint64 kMemoryAllowance = qint64(64) << 20;
#endif

// The peak resident memory of this process so far, in bytes.
qint64 peakResidentBytes();

// What a user can put where a reader expects a small text file.
enum class FileKind {
    Regular,      // the text as it is
    OverLongLine, // a line one byte over the bound, then the text
    TooLarge,     // the text, then zeros to one byte over the bound
    Fifo,         // a FIFO that no one writes: opening it waits for a writer
    DeviceLink,   // a link to /dev/zero, which never ends
    Folder,       // a folder of the file's name
    Unreadable,   // the text, readable by no one but root
    EndlessLink,  // a link to a /proc file that says it is empty and never ends
};
struct PlantedKind
{
    FileKind kind;
    const char* name;
    // Whether a reader takes the text: only from a regular file within the
    // bounds, past a line over them.
    bool textRead;
};
// Every kind once, for a table.
const QList<PlantedKind>& plantedKinds();
// Puts a file of `kind` at `path`, given a reader's bounds; false when it
// could not be made. Folders on the way are made, open to every user.
bool plantFile(const QString& path, FileKind kind, const QByteArray& text, qint64 largestFile,
               qsizetype longestLine);
// For a death-test child: becomes "nobody" when root (so that an unreadable
// file is one), stops itself with SIGALRM after `seconds` (a reader that
// waits on a FIFO fails rather than hangs), runs `check` and ends with its
// count of mismatches as the status. `check` tells each mismatch on
// standard error.
[[noreturn]] void runAsNobodyWithin(unsigned seconds, const std::function<int()>& check);

} // namespace HostileInputs

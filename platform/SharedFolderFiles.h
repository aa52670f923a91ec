#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <sys/types.h>

// Files in a folder that every local user may write to (the sticky, shared
// preset folder). Another user can put anything there, a link to one of our
// own files included, so nothing here goes through a symbolic link at the
// file's own name, a new name is taken only when nobody holds it, and a file
// is replaced whole or not at all.
namespace SharedFolderFiles {

// Makes `path` an empty file of our own, failing when anything (a file, a
// link, a folder) already has that name: `taken` then says so.
bool claim(const QString& path, QString* error = nullptr, bool* taken = nullptr);

// Writes `bytes` to a new file beside `path` and renames it over `path`, so a
// reader sees the old content or all of the new, never a part; a crash or a
// full disk leaves the old file as it was. A link at `path` is replaced,
// not followed. The file is readable by everyone and written by us only.
bool replace(const QString& path, const QByteArray& bytes, QString* error = nullptr);

// The owner of the entry at `path` itself (a link is not followed); none
// when nothing is there.
std::optional<uid_t> owner(const QString& path);

// Whether the entry at `path` itself is a symbolic link.
bool isLink(const QString& path);

// Makes the folder and any missing folder above it; the last one, when it is
// made here, gets mode 1777 so that every user may add files and only remove
// their own.
bool makeSharedFolder(const QString& path, QString* error = nullptr);

} // namespace SharedFolderFiles

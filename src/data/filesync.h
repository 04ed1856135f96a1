#pragma once

#include <QFileDevice>
#include <QString>

// Pushes what was written to the disk itself, not just to the system's cache: the bytes and the length, not
// the file's times, which nothing here reads. (On Windows: FlushFileBuffers on the handle; a folder needs no
// sync there.)
bool syncFile(QFileDevice &file);
bool syncFolder(const QString &folder);

// The system's reason for an error number, in Portuguese for the common ones (disk full, no permission,
// read-only, not found, I/O error, too large, quota); the system's own words otherwise.
QString systemErrorText(int code);

// Why the last step on `file` failed: the system's words when a system call set errno (clear errno before the
// steps), Qt's otherwise. Qt reports a write cut short by a full disk as "Unknown error".
QString failureText(const QFileDevice &file);

// Gives `from` the name `to` in one step, replacing any file of that name: at every moment `to` names either
// the old file or the new one. Sets errno on failure.
// (On Windows: MoveFileExW with MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH.)
bool renameOver(const QString &from, const QString &to);

// A second name `to` for the file `from`. Sets errno on failure. (On Windows: CreateHardLinkW.)
bool linkFile(const QString &from, const QString &to);

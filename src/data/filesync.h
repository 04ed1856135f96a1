#pragma once

#include <QFileDevice>
#include <QString>

// Pushes what was written to the disk itself, not just to the system's cache: the bytes and the length, not
// the file's times, which nothing here reads. (On Windows: FlushFileBuffers on the handle; a folder needs no
// sync there.)
bool syncFile(QFileDevice &file);
// The same, and the file's size on every file system: after making a file shorter. (On Windows: the same call.)
bool syncFileAndSize(QFileDevice &file);
bool syncFolder(const QString &folder);

// Creates `path` empty, readable and writable by its owner alone whatever the umask, when nothing has that name.
// A file of the program's own (`own`) is never reached through a symbolic link: a link of that name is removed
// first. A data file's link is followed, and the file it names created. Sets errno on failure.
// (On Windows: the file is created with the user's default, private, access list; a link needs no care.)
bool createPrivate(const QString &path, bool own);
// The same for a folder, 0700; an existing folder is made so.
bool makePrivateFolder(const QString &path);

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

// An exclusive lock of the system's on a file, created when missing; it ends with the process, so a lock left by
// a crash never stands in the way. (On Windows: CreateFileW without sharing.)
class FileLock final
{
  public:
    enum class Result { Locked, HeldByOther, Failed };

    FileLock() = default;
    // Removes the file it locked.
    ~FileLock();
    FileLock(const FileLock &) = delete;
    FileLock &operator=(const FileLock &) = delete;

    // Failed sets errno.
    Result lock(const QString &path);
    bool isLocked() const { return m_handle >= 0; }

  private:
    QString m_path;
    int m_handle{-1};
};

#pragma once

// Shared by the files of the change protocol (datastore.cpp) and of recovery (recovery.cpp): the journal's slots,
// and every file operation both make, each behind the fault hook.
#include "datastore.h"
#include "filesync.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <cerrno>

namespace journalslots {

using FileOp = DataStore::FileOp;

// The journal's slots, written in place after its header: the data files are flushed and the journal starts
// again every Slots changes.
constexpr qint64 SlotSize = JournalRecord::SlotSize;
constexpr int Slots = 64;
constexpr qint64 MarkAt = JournalRecord::MaxSize;
static_assert(MarkAt + JournalRecord::CommitMarkSize <= SlotSize);

inline qint64 slotAt(int slot)
{
    return SlotSize * (1 + slot);
}

inline QString errnoText()
{
    return systemErrorText(errno != 0 ? errno : EIO);
}

inline quint64 newCycle()
{
    return QRandomGenerator::system()->generate64();
}

} // namespace journalslots

// A data file as recovery sees it: there or not, and its bytes.
struct DataStore::FileBytes
{
    bool exists{false};
    QByteArray bytes;

    bool operator==(const FileBytes &) const = default;

    // Empty, with the reason in `why`, when the file is there but cannot be read. A symbolic link reads as the
    // file it names. Only the bytes from `from` on.
    static std::optional<FileBytes> read(const QString &path, QString *why = nullptr, qint64 from = 0)
    {
        QFile file(path);
        if (!file.exists())
            return FileBytes{};
        errno = 0;
        QByteArray bytes;
        if (file.open(QIODevice::ReadOnly) && file.seek(from))
            bytes = file.readAll();
        if (!file.isOpen() || file.error() != QFileDevice::NoError) {
            if (why)
                *why = failureText(file);
            return std::nullopt;
        }
        return FileBytes{true, std::move(bytes)};
    }
};

// Every file operation of a change or a recovery. Each asks the fault hook first; the first error is kept for
// the user.
class DataStore::Steps final
{
  public:
    using FileOp = DataStore::FileOp;

    explicit Steps(const FaultHook &hook) : m_hook{hook} {}

    // A data file: through its symbolic link, if it is one; created private when missing.
    bool open(QFile &file, QIODevice::OpenMode mode) { return openAs(file, mode, false); }
    // A file of the program's own (the journal, the base): never through a link, created private when missing.
    bool openOwn(QFile &file, QIODevice::OpenMode mode) { return openAs(file, mode, true); }
    bool writeAt(QFile &file, qint64 offset, QByteArrayView bytes)
    {
        return (allowed(FileOp::Write, file.fileName()) && file.seek(offset) &&
                file.write(bytes.data(), bytes.size()) == bytes.size()) ||
               failed(file);
    }
    bool resize(QFile &file, qint64 size)
    {
        return file.size() == size || (allowed(FileOp::Resize, file.fileName()) && file.resize(size)) || failed(file);
    }
    bool sync(QFile &file) { return (allowed(FileOp::Sync, file.fileName()) && syncFile(file)) || failed(file); }
    // After a file may have become shorter: its size is on disk too.
    bool syncWithSize(QFile &file)
    {
        return (allowed(FileOp::Sync, file.fileName()) && syncFileAndSize(file)) || failed(file);
    }
    bool rename(const QString &from, const QString &to)
    {
        return (allowed(FileOp::Rename, from) && renameOver(from, to)) || failed(from, journalslots::errnoText());
    }
    // A missing file counts as removed; a symbolic link goes, never the file it names.
    bool remove(const QString &path)
    {
        const QFileInfo info(path);
        if (!info.exists() && !info.isSymLink())
            return true;
        QFile file(path);
        return (allowed(FileOp::Remove, path) && file.remove()) || failed(file);
    }
    bool syncFolder(const QString &folder)
    {
        return (allowed(FileOp::Sync, folder) && ::syncFolder(folder)) || failed(folder, journalslots::errnoText());
    }
    // An existing file's bytes and size on disk; a missing one needs nothing.
    bool syncExisting(const QString &path)
    {
        if (!QFileInfo::exists(path))
            return true;
        QFile file(path);
        return open(file, QIODevice::ReadOnly) && syncWithSize(file);
    }
    // The file holds exactly `bytes` from `from` on, and ends there, on disk. Written in place: through a symbolic
    // link, into the file it names.
    bool putFile(const QString &path, QByteArrayView bytes, qint64 from = 0, bool own = false)
    {
        QFile file(path);
        return openAs(file, QIODevice::ReadWrite, own) && writeAt(file, from, bytes) &&
               resize(file, from + bytes.size()) && syncWithSize(file);
    }

    // A data file's bytes; a failure is kept like any other.
    std::optional<FileBytes> read(const QString &path, qint64 from = 0)
    {
        QString why;
        auto bytes = FileBytes::read(path, &why, from);
        if (!bytes)
            failed(path, why);
        return bytes;
    }

    bool failed(const QString &path, const QString &why)
    {
        if (m_error.isEmpty())
            m_error = QStringLiteral("%1: %2").arg(QFileInfo(path).fileName(), why);
        return false;
    }
    bool failed(const QFile &file) { return failed(file.fileName(), failureText(file)); }
    // A second line under the first error.
    void note(const QString &text) { m_error += QLatin1Char('\n') + text; }
    bool report(QString *error) const
    {
        if (error)
            *error = m_error;
        return false;
    }

  private:
    bool openAs(QFile &file, QIODevice::OpenMode mode, bool own)
    {
        if (!allowed(FileOp::Open, file.fileName()))
            return failed(file);
        const bool creates = mode & QIODevice::WriteOnly;
        return ((!creates || createPrivate(file.fileName(), own)) && file.open(mode | QIODevice::Unbuffered)) ||
               failed(file);
    }
    bool allowed(FileOp op, const QString &path) const
    {
        errno = 0;
        if (!m_hook || m_hook(op, path))
            return true;
        errno = EIO;
        return false;
    }

    const FaultHook &m_hook;
    QString m_error;
};

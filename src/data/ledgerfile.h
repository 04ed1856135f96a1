#pragma once

#include "records.h"

#include <QFile>
#include <functional>
#include <optional>
#include <vector>

// The ledger "lendor.Bx": 70-byte records, record 1 the oldest. One object is one opening of the file.
class LedgerFile final
{
  public:
    static constexpr qint32 Capacity = 15000;
    // 64 KB or so: large enough that reading costs few system calls, small enough to stay in the cache.
    static constexpr qint32 RecordsPerRead = 936;

    explicit LedgerFile(const QString &path);

    // Opens for reading and writing, creating an empty file when there is none; falls back to reading
    // only when the file cannot be written.
    bool open();
    // Opens an existing file for reading only; never creates or changes one.
    bool openToRead();
    // Why the last step failed; for a file opened for reading only, why it could not be written.
    QString errorString() const;

    // Whole records only: a torn tail is never counted.
    std::optional<qint32> countEntries() const;
    // A record beyond the end reads as 70 zero bytes; the file is not extended.
    std::optional<LedgerEntry> readEntry(qint32 n);
    // Records first .. first+count-1 in one read.
    std::optional<std::vector<LedgerEntry>> readEntries(qint32 first, qint32 count);
    std::optional<QByteArray> readAll();
    // The whole records from the 0-based record `first` on, `count` of them at most (all when negative), a
    // buffer of at most `perRead` records at a time, each handed to `consume` while it is still in the processor's
    // cache. False when a read fails.
    bool readInPieces(qint32 perRead, const std::function<void(const char *records, qint32 count)> &consume,
                      qint64 first = 0, qint64 count = -1);

    // The bytes past the last whole record: a tail torn by an interrupted write.
    std::optional<QByteArray> readTail();
    bool writable() const { return m_file.isWritable(); }

    // The roll on a whole ledger image: records 2..15000 move to 1..14999 and the 70-byte record of the new
    // entry becomes record entryCount (entryCount >= 15000). False when the image is shorter than entryCount
    // records. `dropped` receives the records the roll takes out of the ledger, in file order: record 1, and, in
    // a ledger longer than 15000 records, the record entryCount it writes over (the rule keeps a second copy of
    // record 15000 instead).
    static bool rollEntry(QByteArray &image, qint32 entryCount, QByteArrayView record, QByteArray *dropped = nullptr);

  private:
    QFile m_file;
    QString m_error;
};

// Writes a whole new file at `path` through `write`, atomically: temporary file, synced, renamed, so that the
// path holds the old file or the whole new one. `write` checks its own writes and returns false on the first
// that fails; when its own input failed instead, it says why in `why`.
using FileWriter = std::function<bool(QFileDevice &out, QString *why)>;
bool writeWholeFile(const QString &path, const FileWriter &write, QString *error = nullptr);

// Replaces a whole file atomically: temporary file, every write checked, synced, renamed. A writable file in a
// folder that cannot be written is overwritten in place instead, as no temporary file can stand beside it.
bool replaceFile(const QString &path, const QByteArray &content, QString *error = nullptr);

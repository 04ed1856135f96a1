#pragma once

#include "records.h"

#include <QFile>
#include <optional>
#include <vector>

// The ledger "lendor.Bx": 70-byte records, record 1 the oldest. One object is one opening of the file.
class LedgerFile final
{
  public:
    static constexpr qint32 Capacity = 15000;

    explicit LedgerFile(const QString &path);

    // Opens for reading and writing, creating an empty file when there is none; falls back to reading
    // only when the file cannot be written.
    bool open();
    // Why the last step failed; for a file opened for reading only, why it could not be written.
    QString errorString() const;

    // Whole records only: a torn tail is never counted.
    std::optional<qint32> countEntries() const;
    // A record beyond the end reads as 70 zero bytes; the file is not extended.
    std::optional<LedgerEntry> readEntry(qint32 n);
    // Records first .. first+count-1 in one read.
    std::optional<std::vector<LedgerEntry>> readEntries(qint32 first, qint32 count);
    std::optional<QByteArray> readAll();

    // Writes record n and has it on disk before returning.
    bool writeEntry(qint32 n, const LedgerEntry &entry);
    // Writes the entry as record entryCount + 1 (over any torn tail); entryCount grows only on success.
    bool appendEntry(qint32 &entryCount, const LedgerEntry &entry);
    // Records 2..15000 move to 1..14999 and the entry becomes record entryCount (entryCount >= 15000).
    // The new image is built in memory and replaces the file atomically; the file is reopened after.
    bool rollEntry(qint32 entryCount, const LedgerEntry &entry);

  private:
    QString m_path;
    QFile m_file;
    QString m_error;
};

// Replaces a whole file atomically: temporary file, every write checked, synced, renamed.
bool replaceFile(const QString &path, const QByteArray &content, QString *error = nullptr);

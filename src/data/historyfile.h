#pragma once

#include <QString>
#include <functional>
#include <memory>

class LedgerFile;

// The history beside the ledger (DataStore::historyPath()) holds the entries that rolls dropped, oldest first, in the
// ledger's 70-byte records; the export reads it here, never writing it.

// A file in the ledger's format at `path`, read in runs of whole records without creating or changing it. The
// first run checks and opens the file; it stays open for the runs after, so that a reader taking many runs opens it
// once.
class RecordFileReader final
{
  public:
    explicit RecordFileReader(QString path);
    ~RecordFileReader();

    // Records from the 0-based `first` on, `count` of them at most (all when negative), a piece at a time (see
    // LedgerFile::readInPieces). A missing file holds no records. False, with the reason, when the file cannot be
    // read or is not a regular file: a pipe or a device could block or never end.
    bool read(const std::function<void(const char *records, qint32 count)> &consume, QString *error = nullptr,
              qint64 first = 0, qint64 count = -1);

  private:
    QString m_path;
    std::unique_ptr<LedgerFile> m_file;
};

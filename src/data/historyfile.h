#pragma once

#include <QString>
#include <functional>

// The history beside the ledger (DataStore::historyPath()) holds the entries that rolls dropped, oldest first, in the
// ledger's 70-byte records; the export reads it here, never writing it.

// The whole records of a file in the ledger's format at `path`, a piece at a time (see LedgerFile::readInPieces,
// whose `first` and `count` choose a run of them), without creating or changing it. A missing file holds no
// records. False, with the reason, when the file cannot be read or is not a regular file: a pipe or a device could
// block or never end.
bool readRecordFile(const QString &path, const std::function<void(const char *records, qint32 count)> &consume,
                    QString *error = nullptr, qint64 first = 0, qint64 count = -1);

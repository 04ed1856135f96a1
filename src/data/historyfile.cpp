/*
 * Reads a file in the ledger's record format without ever creating it. The first call checks the
 * path and opens a LedgerFile, which is kept for later calls. Each call then hands runs of whole
 * records to `consume` through readInPieces.
 */
#include "historyfile.h"

#include "filesync.h"
#include "ledgerfile.h"

#include <QFileInfo>
#include <cerrno>

RecordFileReader::RecordFileReader(QString path) : m_path{std::move(path)} {}

RecordFileReader::~RecordFileReader() = default;

bool RecordFileReader::read(const std::function<void(const char *, qint32)> &consume, QString *error, qint64 first,
                            qint64 count)
{
    // The check and the open happen only on the first call; later calls read the file that is
    // already open.
    if (!m_file) {
        const QFileInfo info(m_path);
        // A link to nothing is not "no history": the file it names may be on a drive that is not there.
        if (!info.exists() && !info.isSymLink())
            return true;
        if (info.exists() && !info.isFile()) {
            if (error)
                *error = QStringLiteral("não é um arquivo comum");
            return false;
        }
        auto file = std::make_unique<LedgerFile>(m_path);
        if (!file->openToRead()) {
            if (error)
                *error = file->errorString();
            return false;
        }
        m_file = std::move(file);
    }
    // Cleared so that a system error from this read, not an earlier one, chooses the message.
    errno = 0;
    if (!m_file->readInPieces(LedgerFile::RecordsPerRead, consume, first, count)) {
        if (error)
            *error = errno ? systemErrorText(errno) : m_file->errorString();
        return false;
    }
    return true;
}

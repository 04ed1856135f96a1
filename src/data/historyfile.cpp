#include "historyfile.h"

#include "filesync.h"
#include "ledgerfile.h"

#include <QFileInfo>
#include <cerrno>

bool readRecordFile(const QString &path, const std::function<void(const char *, qint32)> &consume, QString *error,
                    qint64 first, qint64 count)
{
    const QFileInfo info(path);
    // A link to nothing is not "no history": the file it names may be on a drive that is not there.
    if (!info.exists() && !info.isSymLink())
        return true;
    if (info.exists() && !info.isFile()) {
        if (error)
            *error = QStringLiteral("não é um arquivo comum");
        return false;
    }
    LedgerFile file(path);
    if (!file.openToRead()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    errno = 0;
    if (!file.readInPieces(LedgerFile::RecordsPerRead, consume, first, count)) {
        if (error)
            *error = errno ? systemErrorText(errno) : file.errorString();
        return false;
    }
    return true;
}

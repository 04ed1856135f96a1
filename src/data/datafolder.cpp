// Where the data live is a choice of its own, made once at start before any data file is opened: beside the
// program, or a private folder per user.
#include "datafolder.h"

#include "datastore.h"
#include "filesync.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <cerrno>
#include <unistd.h>

namespace {

bool isInstalled(const QString &executableFolder)
{
    const QDir bin(executableFolder);
    return bin.dirName() == QStringLiteral("bin") &&
           QFileInfo(bin.filePath(QStringLiteral("../share/bolsara"))).isDir();
}

bool canWrite(const QString &folder)
{
    return ::access(QFile::encodeName(folder).constData(), W_OK) == 0;
}

} // namespace

DataFolder chooseDataFolder(const QString &executableFolder)
{
    const bool installed = isInstalled(executableFolder);
    if (!installed && canWrite(executableFolder))
        return {executableFolder, {}};
    const QString home = qEnvironmentVariable("HOME");
    if (home.isEmpty() || !QFileInfo(home).isDir())
        return {{},
                QStringLiteral("A pasta pessoal do usuário (HOME) não está definida ou não existe%1.")
                    .arg(home.isEmpty() ? QString() : QStringLiteral(": ") + home)};
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    errno = 0;
    // Private: the ledger and the password's hash are no other user's to read.
    if (!QDir().mkpath(QFileInfo(folder).path()) || !makePrivateFolder(folder) || !canWrite(folder))
        return {{}, QStringLiteral("%1: %2").arg(folder, systemErrorText(errno != 0 ? errno : EIO))};
    const char *const names[] = {DataStore::LedgerName, DataStore::WalletName};
    // Only into a folder without data of its own: a ledger and a wallet from two places never meet. An installed
    // program's folder holds nothing of any user's.
    for (const char *name : names) {
        if (installed || QFile::exists(QDir(folder).filePath(QString::fromLatin1(name))))
            return {folder, {}};
    }
    // With them, the journal of a session interrupted beside the program, to be recovered here.
    const DataStore beside(executableFolder);
    for (const QString &source : {beside.ledgerPath(), beside.walletPath(), beside.historyPath(), beside.journalPath(),
                                  QDir(executableFolder).filePath(QString::fromLatin1(DataStore::BaseName))}) {
        const QString copy = QDir(folder).filePath(QFileInfo(source).fileName());
        if (QFile::exists(source) && QFile::copy(source, copy))
            QFile::setPermissions(copy, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    return {folder, {}};
}

#include "datastore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryFile>

DataStore::DataStore(const QString &folder) : m_folder{folder} {}

DataStore::~DataStore() = default;

QString DataStore::ledgerPath() const
{
    return QDir(m_folder).filePath(QString::fromLatin1(LedgerName));
}

QString DataStore::walletPath() const
{
    return QDir(m_folder).filePath(QString::fromLatin1(WalletName));
}

bool DataStore::lock()
{
    if (m_lock)
        return true;
    auto lockFile = std::make_unique<QLockFile>(QDir(m_folder).filePath(QStringLiteral("bolsara.lock")));
    lockFile->setStaleLockTime(0);
    if (!lockFile->tryLock(0))
        return false;
    m_lock = std::move(lockFile);
    return true;
}

std::optional<qint32> DataStore::countEntries() const
{
    LedgerFile ledger(ledgerPath());
    if (!ledger.open())
        return std::nullopt;
    return ledger.countEntries();
}

std::optional<LedgerEntry> DataStore::readEntry(qint32 n) const
{
    LedgerFile ledger(ledgerPath());
    if (!ledger.open())
        return std::nullopt;
    return ledger.readEntry(n);
}

std::optional<std::vector<LedgerEntry>> DataStore::readEntries(qint32 first, qint32 count) const
{
    LedgerFile ledger(ledgerPath());
    if (!ledger.open())
        return std::nullopt;
    return ledger.readEntries(first, count);
}

std::optional<QByteArray> DataStore::readLedger() const
{
    LedgerFile ledger(ledgerPath());
    if (!ledger.open())
        return std::nullopt;
    auto bytes = ledger.readAll();
    if (bytes)
        bytes->truncate(bytes->size() - bytes->size() % LedgerEntry::Size);
    return bytes;
}

std::optional<WalletRecord> DataStore::readWallet() const
{
    QFile file(walletPath());
    if (!file.open(QIODevice::ReadWrite) && !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.read(WalletRecord::Size);
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return WalletRecord::fromBytes(bytes.constData(), bytes.size());
}

bool DataStore::writeWallet(const WalletRecord &wallet, QString *error) const
{
    return replaceFile(walletPath(), wallet.toBytes(), error);
}

DataStore::PostResult DataStore::post(const LedgerEntry &entry, RollWhen rollWhen, const WalletRecord &wallet) const
{
    PostResult result;
    LedgerFile ledger(ledgerPath());
    if (!ledger.open()) {
        result.error = ledger.errorString();
        return result;
    }
    result.entryCount = ledger.countEntries();
    if (!result.entryCount) {
        result.error = ledger.errorString();
        return result;
    }
    qint32 &count = *result.entryCount;
    const bool full = rollWhen == RollWhen::AtLeastFull ? count >= LedgerFile::Capacity : count == LedgerFile::Capacity;
    result.ledgerWritten = full ? ledger.rollEntry(count, entry) : ledger.appendEntry(count, entry);
    if (!result.ledgerWritten) {
        result.error = ledger.errorString();
        return result;
    }
    result.walletWritten = writeWallet(wallet, &result.error);
    return result;
}

bool DataStore::eraseDataFiles(QString *error) const
{
    // Both files are first moved aside, so that a file that cannot go leaves the other one in place.
    const QString paths[] = {ledgerPath(), walletPath()};
    QString aside[2];
    for (int i = 0; i < 2; ++i) {
        if (!QFile::exists(paths[i]))
            continue;
        aside[i] = paths[i] + QStringLiteral(".erasing");
        QFile::remove(aside[i]);
        QFile file(paths[i]);
        if (!file.rename(aside[i])) {
            if (error)
                *error = file.errorString();
            for (int j = 0; j < i; ++j) {
                if (!aside[j].isEmpty())
                    QFile::rename(aside[j], paths[j]);
            }
            return false;
        }
    }
    for (const QString &path : aside) {
        if (!path.isEmpty())
            QFile::remove(path);
    }
    return true;
}

QString chooseDataFolder(const QString &executableFolder)
{
    {
        QTemporaryFile probe(QDir(executableFolder).filePath(QStringLiteral("bolsara-probe-XXXXXX")));
        if (probe.open())
            return executableFolder;
    }
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    QDir().mkpath(folder);
    const char *const names[] = {DataStore::LedgerName, DataStore::WalletName};
    // Only into a folder without data of its own: a ledger and a wallet from two places never meet.
    for (const char *name : names) {
        if (QFile::exists(QDir(folder).filePath(QString::fromLatin1(name))))
            return folder;
    }
    for (const char *name : names) {
        const QString source = QDir(executableFolder).filePath(QString::fromLatin1(name));
        if (QFile::exists(source))
            QFile::copy(source, QDir(folder).filePath(QString::fromLatin1(name)));
    }
    return folder;
}

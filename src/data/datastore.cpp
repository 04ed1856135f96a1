#include "datastore.h"

#include "filesync.h"
#include "journal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <cerrno>

struct DataStore::Change
{
    Journal journal;
    QByteArray ledgerImage; // a roll: the whole new ledger
    QByteArray record;      // an append: the new record
    QByteArray wallet;      // the new wallet record, unless erasing
};

namespace {

using FileOp = DataStore::FileOp;

QString errnoText()
{
    return qt_error_string(errno != 0 ? errno : EIO);
}

// The files of one change and every step on them. Each step asks the fault hook first; the first error is kept
// for the user.
class ChangeFiles final
{
  public:
    explicit ChangeFiles(const DataStore &data, DataStore::FaultHook hook = {});

    const QString folder, ledger, wallet, journalFile, ledgerNew, walletNew, ledgerOld, walletOld;

    bool writeNew(const QString &path, const QByteArray &bytes);
    bool writeAt(const QString &path, qint64 offset, const QByteArray &bytes, qint64 newSize = -1);
    bool rename(const QString &from, const QString &to);
    // A missing file counts as removed.
    bool remove(const QString &path);
    bool syncFolder();
    // A folder (or anything else) in a data file's place is never moved aside or replaced.
    bool regularOrMissing(const QString &path);

    bool undo(const Journal &journal);
    bool recover();
    bool report(QString *error) const;

  private:
    bool allowed(FileOp op, const QString &path) const;
    bool failed(const QString &path, const QString &why);
    bool failed(const QString &path, const QFileDevice &file);
    bool putBack(const QString &path, const QString &old, bool existed);
    bool restoreLength(const Journal &journal);

    const DataStore::FaultHook m_hook;
    QString m_error;
};

ChangeFiles::ChangeFiles(const DataStore &data, DataStore::FaultHook hook)
    : folder{data.folder()}, ledger{data.ledgerPath()}, wallet{data.walletPath()}, journalFile{data.journalPath()},
      ledgerNew{ledger + QStringLiteral(".new")}, walletNew{wallet + QStringLiteral(".new")},
      ledgerOld{ledger + QStringLiteral(".old")}, walletOld{wallet + QStringLiteral(".old")}, m_hook{std::move(hook)}
{
}

bool ChangeFiles::allowed(FileOp op, const QString &path) const
{
    errno = 0;
    if (!m_hook || m_hook(op, path))
        return true;
    errno = EIO;
    return false;
}

bool ChangeFiles::failed(const QString &path, const QString &why)
{
    if (m_error.isEmpty())
        m_error = QStringLiteral("%1: %2").arg(QFileInfo(path).fileName(), why);
    return false;
}

bool ChangeFiles::failed(const QString &path, const QFileDevice &file)
{
    return failed(path, failureText(file));
}

bool ChangeFiles::report(QString *error) const
{
    if (error)
        *error = m_error;
    return false;
}

bool ChangeFiles::writeNew(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!allowed(FileOp::Open, path) || !file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
        return failed(path, file);
    if (!allowed(FileOp::Write, path) || file.write(bytes) != bytes.size())
        return failed(path, file);
    if (!allowed(FileOp::Sync, path) || !syncFile(file))
        return failed(path, file);
    return true;
}

bool ChangeFiles::writeAt(const QString &path, qint64 offset, const QByteArray &bytes, qint64 newSize)
{
    QFile file(path);
    if (!allowed(FileOp::Open, path) || !file.open(QIODevice::ReadWrite | QIODevice::Unbuffered))
        return failed(path, file);
    if (!allowed(FileOp::Write, path) || !file.seek(offset) || file.write(bytes) != bytes.size())
        return failed(path, file);
    if (newSize >= 0 && (!allowed(FileOp::Resize, path) || !file.resize(newSize)))
        return failed(path, file);
    if (!allowed(FileOp::Sync, path) || !syncFile(file))
        return failed(path, file);
    return true;
}

bool ChangeFiles::rename(const QString &from, const QString &to)
{
    if (!allowed(FileOp::Rename, from) || !renameOver(from, to))
        return failed(from, errnoText());
    return true;
}

bool ChangeFiles::remove(const QString &path)
{
    if (!QFileInfo::exists(path))
        return true;
    QFile file(path);
    if (!allowed(FileOp::Remove, path) || !file.remove())
        return failed(path, file);
    return true;
}

bool ChangeFiles::syncFolder()
{
    if (!allowed(FileOp::Sync, folder) || !::syncFolder(folder))
        return failed(folder, errnoText());
    return true;
}

bool ChangeFiles::regularOrMissing(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists() || info.isFile())
        return true;
    return failed(path, qt_error_string(info.isDir() ? EISDIR : EINVAL));
}

bool ChangeFiles::putBack(const QString &path, const QString &old, bool existed)
{
    if (QFileInfo::exists(old))
        return rename(old, path);
    return existed || remove(path);
}

bool ChangeFiles::restoreLength(const Journal &journal)
{
    QFile file(ledger);
    if (!file.exists())
        return true;
    if (!file.open(QIODevice::ReadOnly))
        return failed(ledger, file);
    const qint64 wholeRecords = journal.ledgerLength - journal.ledgerTail.size();
    const qint64 size = file.size();
    // Shorter than the records it had before: not a state this change leaves, so nothing of it to undo.
    if (size < wholeRecords)
        return true;
    if (size == journal.ledgerLength && file.seek(wholeRecords) &&
        file.read(journal.ledgerTail.size()) == journal.ledgerTail)
        return true;
    file.close();
    // The appended record covered the torn tail: the tail is written back and the old length restored.
    return writeAt(ledger, wholeRecords, journal.ledgerTail, journal.ledgerLength);
}

bool ChangeFiles::undo(const Journal &journal)
{
    // Every step is safe to repeat: a crash during the undo is undone again at the next start.
    const bool restored = (!journal.movesLedger() || putBack(ledger, ledgerOld, journal.ledgerExisted)) &&
                          (journal.kind != Journal::Kind::Append || restoreLength(journal)) &&
                          putBack(wallet, walletOld, journal.walletExisted);
    // The journal goes only once the old files are back on disk.
    return restored && syncFolder() && remove(ledgerNew) && remove(walletNew) && remove(journalFile) && syncFolder();
}

bool ChangeFiles::recover()
{
    if (QFileInfo::exists(journalFile)) {
        QFile file(journalFile);
        if (!file.open(QIODevice::ReadOnly))
            return failed(journalFile, file);
        // A journal is a few dozen bytes; a longer file is not one.
        const QByteArray bytes = file.read(4096);
        if (file.error() != QFileDevice::NoError)
            return failed(journalFile, file);
        file.close();
        // A torn or damaged journal was being written when the program stopped: no data file had been touched.
        const auto found = Journal::fromBytes(bytes);
        if (found && !undo(*found))
            return false;
    }
    // Temporary files without a journal are never data: new files of a change that did not start, old ones of a
    // change that completed.
    return remove(journalFile) && remove(ledgerNew) && remove(walletNew) && remove(ledgerOld) && remove(walletOld);
}

} // namespace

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

QString DataStore::journalPath() const
{
    return QDir(m_folder).filePath(QString::fromLatin1(JournalName));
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
    Change change;
    change.journal.kind = Journal::Kind::Wallet;
    change.wallet = wallet.toBytes();
    return recover(error) && apply(change, error);
}

DataStore::PostResult DataStore::post(const LedgerEntry &entry, RollWhen rollWhen, const WalletRecord &wallet) const
{
    PostResult result;
    if (!recover(&result.error))
        return result;
    Change change;
    {
        LedgerFile ledger(ledgerPath());
        const auto refused = [&] {
            result.error = ledger.errorString();
            return result;
        };
        if (!ledger.open() || !(result.entryCount = ledger.countEntries()) || !ledger.writable())
            return refused();
        const qint32 count = *result.entryCount;
        const bool full =
            rollWhen == RollWhen::AtLeastFull ? count >= LedgerFile::Capacity : count == LedgerFile::Capacity;
        change.journal.kind = full ? Journal::Kind::Roll : Journal::Kind::Append;
        if (full) {
            auto image = ledger.readAll();
            if (!image || !LedgerFile::rollEntry(*image, count, entry))
                return refused();
            change.journal.ledgerLength = image->size();
            change.ledgerImage = *image;
        } else {
            const auto tail = ledger.readTail();
            if (!tail)
                return refused();
            change.journal.ledgerTail = *tail;
            change.journal.ledgerLength = qint64(count) * LedgerEntry::Size + tail->size();
            change.record = entry.toBytes();
        }
    }
    change.wallet = wallet.toBytes();
    if (!apply(change, &result.error))
        return result;
    if (change.journal.kind == Journal::Kind::Append)
        ++*result.entryCount;
    result.ledgerWritten = result.walletWritten = true;
    return result;
}

bool DataStore::eraseDataFiles(QString *error) const
{
    Change change;
    change.journal.kind = Journal::Kind::Erase;
    return recover(error) && apply(change, error);
}

// Why a journal: a posting changes two files, and no single step of the file system replaces two files at
// once. So the old state is kept until the whole change is on disk: new files are written beside the data
// files, the journal saying how to undo is synced, the old files are renamed aside (an append writes its record
// in place; the journal keeps the torn tail it covers) and the new ones renamed in, the folder is synced, and
// removing the journal completes the change. A failure, or a crash found by recover() at the next start, undoes
// it: the aside files are renamed back. Until the journal is gone the change can still be undone; after, it stands.
bool DataStore::apply(const Change &change, QString *error) const
{
    ChangeFiles files(*this, m_faultHook);
    Journal journal = change.journal;
    if (!files.regularOrMissing(files.ledger) || !files.regularOrMissing(files.wallet))
        return files.report(error);
    journal.ledgerExisted = QFileInfo::exists(files.ledger);
    journal.walletExisted = QFileInfo::exists(files.wallet);

    const bool roll = journal.kind == Journal::Kind::Roll;
    const bool erase = journal.kind == Journal::Kind::Erase;
    const bool append = journal.kind == Journal::Kind::Append;
    // The new files, beside the data files: a crash now leaves the data files as they were.
    bool applied = (!roll || files.writeNew(files.ledgerNew, change.ledgerImage)) &&
                   (erase || files.writeNew(files.walletNew, change.wallet));
    // The journal, on disk before any data file is touched.
    applied = applied && files.writeNew(files.journalFile, journal.toBytes()) && files.syncFolder();
    // The change: the record written in place, or the old files renamed aside and the new ones in.
    const qint64 wholeRecords = journal.ledgerLength - journal.ledgerTail.size();
    applied = applied && (!append || files.writeAt(files.ledger, wholeRecords, change.record)) &&
              (!journal.movesLedger() || !journal.ledgerExisted || files.rename(files.ledger, files.ledgerOld)) &&
              (!roll || files.rename(files.ledgerNew, files.ledger)) &&
              (!journal.walletExisted || files.rename(files.wallet, files.walletOld)) &&
              (erase || files.rename(files.walletNew, files.wallet)) && files.syncFolder();
    // Removing the journal completes the change.
    applied = applied && files.remove(files.journalFile);
    if (!applied) {
        files.undo(journal);
        return files.report(error);
    }
    // Done. The old files go only once the journal's removal is on disk, or a power cut could bring back a
    // journal whose old files are gone; left behind, they are cleared by the next change or start.
    if (files.syncFolder()) {
        files.remove(files.ledgerOld);
        files.remove(files.walletOld);
    }
    return true;
}

bool DataStore::recover(QString *error) const
{
    ChangeFiles files(*this, m_faultHook);
    return files.recover() || files.report(error);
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
    // With them, a change interrupted beside the program, to be undone here.
    const DataStore beside(executableFolder);
    const ChangeFiles files(beside);
    for (const QString &source : {files.ledger, files.wallet, files.journalFile, files.ledgerNew, files.walletNew,
                                  files.ledgerOld, files.walletOld}) {
        if (QFile::exists(source))
            QFile::copy(source, QDir(folder).filePath(QFileInfo(source).fileName()));
    }
    return folder;
}

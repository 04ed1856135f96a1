#include "datastore.h"

#include "filesync.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <cerrno>

namespace {

using FileOp = DataStore::FileOp;

// The journal's slots, written in place: the data files are flushed and the journal starts again every Slots changes.
constexpr qint64 SlotSize = JournalRecord::SlotSize;
constexpr int Slots = 64;
constexpr qint64 MarkAt = JournalRecord::MaxSize;
static_assert(MarkAt + JournalRecord::CommitMarkSize <= SlotSize);

QString errnoText()
{
    return systemErrorText(errno != 0 ? errno : EIO);
}

quint64 newCycle()
{
    return QRandomGenerator::system()->generate64();
}

} // namespace

// Every file operation of a change or a recovery. Each asks the fault hook first; the first error is kept for
// the user.
class DataStore::Steps final
{
  public:
    explicit Steps(const FaultHook &hook) : m_hook{hook} {}

    bool open(QFile &file, QIODevice::OpenMode mode)
    {
        return (allowed(FileOp::Open, file.fileName()) && file.open(mode | QIODevice::Unbuffered)) || failed(file);
    }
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
    bool rename(const QString &from, const QString &to)
    {
        return (allowed(FileOp::Rename, from) && renameOver(from, to)) || failed(from, errnoText());
    }
    bool link(const QString &from, const QString &to)
    {
        return (allowed(FileOp::Link, from) && linkFile(from, to)) || failed(from, errnoText());
    }
    // A missing file counts as removed.
    bool remove(const QString &path)
    {
        if (!QFileInfo::exists(path))
            return true;
        QFile file(path);
        return (allowed(FileOp::Remove, path) && file.remove()) || failed(file);
    }
    bool syncFolder(const QString &folder)
    {
        return (allowed(FileOp::Sync, folder) && ::syncFolder(folder)) || failed(folder, errnoText());
    }
    // An existing file's bytes on disk; a missing one needs nothing.
    bool syncExisting(const QString &path)
    {
        if (!QFileInfo::exists(path))
            return true;
        QFile file(path);
        return open(file, QIODevice::ReadOnly) && sync(file);
    }
    // The file holds exactly `bytes`, on disk.
    bool putFile(const QString &path, QByteArrayView bytes)
    {
        QFile file(path);
        return open(file, QIODevice::ReadWrite) && writeAt(file, 0, bytes) && resize(file, bytes.size()) && sync(file);
    }

    bool failed(const QString &path, const QString &why)
    {
        if (m_error.isEmpty())
            m_error = QStringLiteral("%1: %2").arg(QFileInfo(path).fileName(), why);
        return false;
    }
    bool failed(const QFile &file) { return failed(file.fileName(), failureText(file)); }
    bool report(QString *error) const
    {
        if (error)
            *error = m_error;
        return false;
    }

  private:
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

// A data file as recovery sees it: there or not, and its bytes.
struct DataStore::FileBytes
{
    bool exists{false};
    QByteArray bytes;

    bool operator==(const FileBytes &) const = default;

    // Empty, with the reason in `why`, when the file is there but cannot be read.
    static std::optional<FileBytes> read(const QString &path, QString *why = nullptr)
    {
        QFile file(path);
        if (!file.exists())
            return FileBytes{};
        errno = 0;
        QByteArray bytes;
        if (file.open(QIODevice::ReadOnly))
            bytes = file.readAll();
        if (!file.isOpen() || file.error() != QFileDevice::NoError) {
            if (why)
                *why = failureText(file);
            return std::nullopt;
        }
        return FileBytes{true, std::move(bytes)};
    }
};

DataStore::DataStore(const QString &folder) : m_folder{folder} {}

DataStore::~DataStore()
{
    if (!m_journal || m_mustRecover)
        return;
    Steps steps(m_faultHook);
    if (!syncDataFiles(steps))
        return;
    m_journal.reset();
    if (steps.remove(journalPath()) && steps.remove(basePath()))
        steps.syncFolder(m_folder);
}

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

QString DataStore::basePath() const
{
    return QDir(m_folder).filePath(QString::fromLatin1(BaseName));
}

QString DataStore::newLedgerPath() const
{
    return ledgerPath() + QStringLiteral(".new");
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

bool DataStore::readLedgerInPieces(const std::function<void(const char *, qint32)> &consume) const
{
    // 64 KB or so: large enough that reading costs few system calls, small enough to stay in the cache.
    constexpr qint32 PerRead = 936;
    LedgerFile ledger(ledgerPath());
    return ledger.open() && ledger.readInPieces(PerRead, consume);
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

bool DataStore::writeWallet(const WalletRecord &wallet, QString *error)
{
    Steps steps(m_faultHook);
    JournalRecord change;
    change.kind = JournalRecord::Kind::Wallet;
    change.wallet = wallet.toBytes();
    return (begin(steps) && readOldWallet(steps, change) && commit(steps, change, {})) || steps.report(error);
}

DataStore::PostResult DataStore::post(const LedgerEntry &entry, RollWhen rollWhen, const WalletRecord &wallet)
{
    PostResult result;
    Steps steps(m_faultHook);
    if (!begin(steps)) {
        steps.report(&result.error);
        return result;
    }
    JournalRecord change;
    QByteArray image;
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
        change.kind = full ? JournalRecord::Kind::Roll : JournalRecord::Kind::Append;
        change.ledgerExisted = true; // opening created it
        change.record = entry.toBytes();
        if (full) {
            auto read = ledger.readAll();
            if (!read || !LedgerFile::rollEntry(*read, count, change.record))
                return refused();
            change.ledgerLength = read->size();
            image = std::move(*read);
        } else {
            const auto tail = ledger.readTail();
            if (!tail)
                return refused();
            change.ledgerTail = *tail;
            change.ledgerLength = qint64(count) * LedgerEntry::Size + tail->size();
        }
    }
    change.wallet = wallet.toBytes();
    if (!readOldWallet(steps, change) || !commit(steps, change, image)) {
        steps.report(&result.error);
        return result;
    }
    if (change.kind == JournalRecord::Kind::Append)
        ++*result.entryCount;
    result.ledgerWritten = result.walletWritten = true;
    return result;
}

bool DataStore::eraseDataFiles(QString *error)
{
    Steps steps(m_faultHook);
    JournalRecord change;
    change.kind = JournalRecord::Kind::Erase;
    if (!begin(steps))
        return steps.report(error);
    change.ledgerExisted = QFileInfo::exists(ledgerPath());
    return (readOldWallet(steps, change) && commit(steps, change, {})) || steps.report(error);
}

bool DataStore::readOldWallet(Steps &steps, JournalRecord &change) const
{
    const QString path = walletPath();
    QString why;
    const auto old = FileBytes::read(path, &why);
    if (!old)
        return steps.failed(path, why);
    // Nothing this program writes; kept as it is rather than cut down to a wallet.
    if (old->bytes.size() > JournalRecord::MaxOldWallet)
        return steps.failed(path, QStringLiteral("grande demais para uma carteira (%1 bytes)").arg(old->bytes.size()));
    change.walletExisted = old->exists;
    change.oldWallet = old->bytes;
    return true;
}

// The journal's cycle: changes go into slots 0, 1, 2... each with the same cycle number; a checkpoint puts the
// data files on disk and starts a new cycle at slot 0.
bool DataStore::begin(Steps &steps)
{
    if (m_mustRecover || !m_journal) {
        if (!recoverFiles(steps)) {
            m_mustRecover = true;
            return false;
        }
        m_mustRecover = false;
        auto journal = std::make_unique<QFile>(journalPath());
        if (!steps.open(*journal, QIODevice::ReadWrite))
            return false;
        // Its name on disk before any data file depends on it.
        if (!steps.syncFolder(m_folder)) {
            journal->close();
            steps.remove(journal->fileName());
            return false;
        }
        m_journal = std::move(journal);
        m_cycle = newCycle();
        m_next = 0;
        m_baseKept = false;
    }
    return m_next < Slots || checkpoint(steps);
}

bool DataStore::syncDataFiles(Steps &steps)
{
    return steps.syncExisting(ledgerPath()) && steps.syncExisting(walletPath()) && steps.syncFolder(m_folder);
}

// Every change of the cycle stands in the data files themselves: the journal starts again (slot 0 cleared, a
// new cycle number) and the base goes.
bool DataStore::checkpoint(Steps &steps)
{
    // Failing half way leaves a journal that still tells the truth; the next change tries again.
    if (!syncDataFiles(steps) || !steps.writeAt(*m_journal, 0, QByteArray(SlotSize, '\0')) || !steps.sync(*m_journal) ||
        (m_baseKept && (!steps.remove(basePath()) || !steps.syncFolder(m_folder))))
        return false;
    m_cycle = newCycle();
    m_next = 0;
    m_baseKept = false;
    return true;
}

// Why a journal of changes: a posting changes two files, and no single step of the file system changes two
// files at once; and writing a whole ledger and flushing it at every posting would be slow. So a change is
// first written to the journal and flushed: from then on it can be made again from the journal. Then the data
// files are written in place, without waiting for the disk, and a commit mark after the record says the change
// is complete. A failure before the mark, or a crash found by recover() at the next start, puts the files back
// as the marked changes leave them. Every so many changes, and when the store closes, the data files are
// flushed and the journal starts again.
//
// A roll or an erase does not keep the old ledger's bytes in the journal: the first one in a cycle keeps the
// ledger file itself under a second name (the base), untouched, and replaces the ledger; the journal's changes
// made again on the base give the ledger back.
bool DataStore::commit(Steps &steps, JournalRecord &change, const QByteArray &ledgerImage)
{
    change.cycle = m_cycle;
    change.sequence = quint32(m_next);
    const qint64 slot = qint64(m_next) * SlotSize;
    QByteArray record = change.toBytes();
    // Over the whole slot: a mark left there by an earlier cycle goes too.
    record.append(QByteArray(MarkAt + JournalRecord::CommitMarkSize - record.size(), '\0'));
    // Until this is on disk no data file is touched; a failure here leaves nothing to put back.
    if (!steps.writeAt(*m_journal, slot, record) || !steps.sync(*m_journal))
        return false;
    if (!writeChange(steps, change, ledgerImage) || !steps.writeAt(*m_journal, slot + MarkAt, change.commitMark())) {
        Steps again(m_faultHook);
        if (!recoverFiles(again))
            m_mustRecover = true;
        return false;
    }
    // Once written, the mark may reach the disk whatever the flush reports: the change stands either way.
    steps.sync(*m_journal);
    ++m_next;
    return true;
}

bool DataStore::writeChange(Steps &steps, const JournalRecord &change, const QByteArray &ledgerImage)
{
    using Kind = JournalRecord::Kind;
    const auto keepBase = [&] {
        if (m_baseKept)
            return true;
        m_baseKept = steps.link(ledgerPath(), basePath()) && steps.syncFolder(m_folder);
        return m_baseKept;
    };
    QFile ledger(ledgerPath());
    switch (change.kind) {
    case Kind::Append:
        if (!steps.open(ledger, QIODevice::ReadWrite) ||
            !steps.writeAt(ledger, change.wholeRecordsLength(), change.record))
            return false;
        break;
    case Kind::Roll:
        if (m_baseKept) {
            // The ledger is a file of this cycle: written over in place.
            if (!steps.open(ledger, QIODevice::ReadWrite) || !steps.writeAt(ledger, 0, ledgerImage))
                return false;
        } else {
            QFile rolled(newLedgerPath());
            if (!keepBase() || !steps.open(rolled, QIODevice::WriteOnly | QIODevice::Truncate) ||
                !steps.writeAt(rolled, 0, ledgerImage) || !steps.rename(newLedgerPath(), ledgerPath()))
                return false;
        }
        break;
    case Kind::Erase:
        return (!change.ledgerExisted || keepBase()) && steps.remove(ledgerPath()) && steps.remove(walletPath());
    case Kind::Wallet:
        break;
    }
    QFile wallet(walletPath());
    return steps.open(wallet, QIODevice::ReadWrite) && steps.writeAt(wallet, 0, change.wallet) &&
           steps.resize(wallet, change.wallet.size());
}

bool DataStore::recover(QString *error, bool *interrupted)
{
    Steps steps(m_faultHook);
    if (recoverFiles(steps, interrupted)) {
        m_mustRecover = false;
        return true;
    }
    m_mustRecover = true;
    return steps.report(error);
}

bool DataStore::recoverFiles(Steps &steps, bool *interrupted)
{
    m_journal.reset();
    m_next = 0;
    m_baseKept = false;
    if (interrupted)
        *interrupted = false;
    const QString journal = journalPath();
    const QString base = basePath();
    const QString rolled = newLedgerPath();
    if (!QFileInfo::exists(journal) && !QFileInfo::exists(base) && !QFileInfo::exists(rolled))
        return true;

    // The changes of the journal's cycle, in order: those marked complete, then perhaps one cut short.
    std::vector<JournalRecord> done;
    std::optional<JournalRecord> cut;
    if (QFileInfo::exists(journal)) {
        QFile file(journal);
        if (!file.open(QIODevice::ReadOnly))
            return steps.failed(file);
        const QByteArray bytes = file.read(SlotSize * Slots);
        if (file.error() != QFileDevice::NoError)
            return steps.failed(file);
        for (int i = 0; i < Slots && qint64(i) * SlotSize < bytes.size(); ++i) {
            const qint64 at = qint64(i) * SlotSize;
            const QByteArrayView slot = QByteArrayView(bytes).sliced(at, qMin(SlotSize, bytes.size() - at));
            const auto change = JournalRecord::fromBytes(slot.first(qMin(slot.size(), MarkAt)));
            if (!change || change->sequence != quint32(i) || (i > 0 && change->cycle != done.front().cycle))
                break;
            if (slot.size() >= MarkAt + JournalRecord::CommitMarkSize &&
                slot.sliced(MarkAt, JournalRecord::CommitMarkSize) == change->commitMark()) {
                done.push_back(*change);
                continue;
            }
            cut = change;
            break;
        }
    }
    if (interrupted)
        *interrupted = cut.has_value();
    if ((!done.empty() || cut) && !rebuild(steps, done, cut))
        return false;
    // The data files stand on their own now: the journal goes, then the base, which is only a copy.
    return steps.remove(journal) && steps.syncFolder(m_folder) && steps.remove(base) && steps.remove(rolled);
}

// The files as the journal says they are: the base (or the ledger, when the cycle kept none) with the marked
// changes made again, and the change cut short taken back. Files that already hold those bytes are left alone.
bool DataStore::rebuild(Steps &steps, const std::vector<JournalRecord> &done, const std::optional<JournalRecord> &cut)
{
    using Kind = JournalRecord::Kind;
    const bool baseKept = QFileInfo::exists(basePath());
    const QString start = baseKept ? basePath() : ledgerPath();
    QString why;
    auto ledger = FileBytes::read(start, &why);
    if (!ledger)
        return steps.failed(start, why);
    const auto mismatch = [&] {
        return steps.failed(ledgerPath(), QStringLiteral("não corresponde ao diário de gravações"));
    };
    FileBytes wallet;
    for (const JournalRecord &change : done) {
        QByteArray &bytes = ledger->bytes;
        switch (change.kind) {
        case Kind::Append:
            if (bytes.size() < change.wholeRecordsLength())
                return mismatch();
            bytes.truncate(change.wholeRecordsLength());
            bytes += change.record;
            ledger->exists = true;
            break;
        case Kind::Roll:
            if (bytes.size() < change.ledgerLength)
                return mismatch();
            bytes.truncate(change.ledgerLength);
            if (!LedgerFile::rollEntry(bytes, qint32(change.ledgerLength / LedgerEntry::Size), change.record))
                return mismatch();
            break;
        case Kind::Erase:
            *ledger = {};
            break;
        case Kind::Wallet:
            break;
        }
        wallet = {change.kind != Kind::Erase, change.wallet};
    }
    if (cut) {
        wallet = {cut->walletExisted, cut->oldWallet};
        // Without a base the ledger was written in place: an append cut short gives back the tail it covered.
        if (!baseKept && cut->kind == Kind::Append) {
            if (ledger->bytes.size() < cut->wholeRecordsLength())
                return mismatch();
            ledger->bytes.truncate(cut->wholeRecordsLength());
            ledger->bytes += cut->ledgerTail;
            ledger->exists = cut->ledgerExisted;
            if (!ledger->exists)
                ledger->bytes.clear();
        }
    }
    const auto put = [&](const QString &path, const FileBytes &wanted) {
        const auto now = FileBytes::read(path);
        if (now && *now == wanted)
            return true;
        return wanted.exists ? steps.putFile(path, wanted.bytes) : steps.remove(path);
    };
    return put(ledgerPath(), *ledger) && put(walletPath(), wallet) && steps.syncFolder(m_folder);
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
    // With them, the journal of a session interrupted beside the program, to be recovered here.
    const DataStore beside(executableFolder);
    for (const QString &source : {beside.ledgerPath(), beside.walletPath(), beside.journalPath(),
                                  QDir(executableFolder).filePath(QString::fromLatin1(DataStore::BaseName))}) {
        if (QFile::exists(source))
            QFile::copy(source, QDir(folder).filePath(QFileInfo(source).fileName()));
    }
    return folder;
}

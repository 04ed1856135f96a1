#include "datastore.h"

#include "datastoresteps.h"
#include "filesync.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>

using namespace journalslots;

DataStore::DataStore(const QString &folder) : m_folder{folder} {}

DataStore::~DataStore()
{
    if (!m_journal || m_broken)
        return;
    Steps steps(m_faultHook);
    if (!syncDataFiles(steps))
        return;
    m_journal.reset();
    // The journal goes first: a base without a journal is only a copy, removed at the next start.
    if (steps.remove(journalPath()) && steps.syncFolder(m_folder))
        steps.remove(basePath());
}

QString DataStore::ledgerPath() const
{
    return QDir(m_folder).filePath(QString::fromLatin1(LedgerName));
}

QString DataStore::walletPath() const
{
    return QDir(m_folder).filePath(QString::fromLatin1(WalletName));
}

QString DataStore::historyPath() const
{
    return QDir(m_folder).filePath(QString::fromLatin1(HistoryName));
}

QString DataStore::journalPath() const
{
    return QDir(m_folder).filePath(QString::fromLatin1(JournalName));
}

QString DataStore::basePath() const
{
    return QDir(m_folder).filePath(QString::fromLatin1(BaseName));
}

DataStore::LockResult DataStore::lock(QString *error)
{
    errno = 0;
    switch (m_lock.lock(QDir(m_folder).filePath(QString::fromLatin1(LockName)))) {
    case FileLock::Result::Locked:
        return LockResult::Locked;
    case FileLock::Result::HeldByOther:
        return LockResult::HeldByOther;
    case FileLock::Result::Failed:
        break;
    }
    if (error)
        *error = QStringLiteral("%1: %2").arg(QString::fromLatin1(LockName), errnoText());
    return LockResult::Failed;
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

bool DataStore::readLedgerInPieces(const std::function<void(const char *, qint32)> &consume, qint64 first,
                                   qint64 count) const
{
    LedgerFile ledger(ledgerPath());
    return ledger.open() && ledger.readInPieces(LedgerFile::RecordsPerRead, consume, first, count);
}

QString DataStore::ledgerUnreadable()
{
    return QString::fromLatin1(LedgerName) + QStringLiteral(": não foi possível ler o arquivo");
}

std::optional<WalletRecord> DataStore::readWallet() const
{
    QFile file(walletPath());
    createPrivate(file.fileName(), false);
    if (!file.open(QIODevice::ReadWrite) && !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.read(WalletRecord::Size);
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return WalletRecord::fromBytes(bytes.constData(), bytes.size());
}

namespace {

// What a change that leaves the ledger alone records of it: recovery checks that the changes follow each other.
void describeLedger(const QString &path, JournalRecord &change)
{
    const QFileInfo ledger(path);
    change.ledgerExisted = ledger.exists();
    change.ledgerLength = change.ledgerExisted ? ledger.size() : 0;
}

} // namespace

bool DataStore::writeWallet(const WalletRecord &wallet, QString *error)
{
    Steps steps(m_faultHook);
    JournalRecord change;
    change.kind = JournalRecord::Kind::Wallet;
    change.wallet = wallet.toBytes();
    if (!begin(steps))
        return steps.report(error);
    describeLedger(ledgerPath(), change);
    return commit(steps, change, {}) || steps.report(error);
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
    Images images;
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
            if (!read)
                return refused();
            if (!m_baseKept)
                images.base = *read;
            if (!LedgerFile::rollEntry(*read, count, change.record, &images.dropped))
                return refused();
            change.ledgerLength = read->size();
            images.ledger = std::move(*read);
        } else {
            const auto tail = ledger.readTail();
            if (!tail)
                return refused();
            change.ledgerLength = qint64(count) * LedgerEntry::Size + tail->size();
        }
    }
    change.wallet = wallet.toBytes();
    if (!commit(steps, change, images)) {
        steps.report(&result.error);
        return result;
    }
    if (change.kind == JournalRecord::Kind::Append)
        ++*result.entryCount;
    result.ledgerWritten = result.walletWritten = true;
    return result;
}

bool DataStore::eraseDataFiles(QString *error, DataCopies::Made *copyFirst)
{
    if (copyFirst)
        *copyFirst = DataCopies(m_folder).beforeErase(QDateTime::currentDateTime());
    Steps steps(m_faultHook);
    JournalRecord change;
    change.kind = JournalRecord::Kind::Erase;
    if (!begin(steps))
        return steps.report(error);
    describeLedger(ledgerPath(), change);
    Images images;
    if (change.ledgerLength > 0 && !m_baseKept) {
        const auto ledger = steps.read(ledgerPath());
        if (!ledger)
            return steps.report(error);
        images.base = ledger->bytes;
    }
    return commit(steps, change, images) || steps.report(error);
}

// The journal's cycle: changes go into slots 0, 1, 2... each with the cycle's number; a checkpoint puts the data
// files on disk and starts a new cycle at slot 0.
bool DataStore::begin(Steps &steps)
{
    if (m_broken)
        return steps.failed(m_folder, QStringLiteral("uma gravação anterior não pôde ser desfeita; feche o Bolsara "
                                                     "e abra-o de novo"));
    if (!m_journal) {
        if (!recoverFiles(steps))
            return false;
        auto journal = std::make_unique<QFile>(journalPath());
        if (!steps.openOwn(*journal, QIODevice::ReadWrite))
            return false;
        m_journal = std::move(journal);
        // Its name on disk before any data file depends on it.
        if (!startCycle(steps) || !steps.syncFolder(m_folder)) {
            m_journal.reset();
            steps.remove(journalPath());
            return false;
        }
    }
    if (m_next < Slots)
        return true;
    if (checkpoint(steps))
        return true;
    takeBack(Slots);
    return false;
}

// The journal starts again from the data files as they stand: its header says what they are.
bool DataStore::startCycle(Steps &steps)
{
    JournalHeader header;
    header.cycle = newCycle();
    const auto ledger = steps.read(ledgerPath());
    if (!ledger)
        return false;
    const auto wallet = steps.read(walletPath());
    if (!wallet)
        return false;
    // Nothing this program writes; kept as it is rather than cut down to a wallet.
    if (wallet->bytes.size() > JournalHeader::MaxWallet)
        return steps.failed(walletPath(),
                            QStringLiteral("grande demais para uma carteira (%1 bytes)").arg(wallet->bytes.size()));
    header.ledgerExisted = ledger->exists;
    header.ledgerLength = ledger->bytes.size();
    header.ledgerTail = ledger->bytes.right(ledger->bytes.size() % LedgerEntry::Size);
    header.ledgerHash = journalHash(ledger->bytes);
    header.walletExisted = wallet->exists;
    header.wallet = wallet->bytes;
    const QFileInfo history(historyPath());
    header.historyExisted = history.exists();
    header.historyLength = header.historyExisted ? history.size() : 0;
    QByteArray bytes = header.toBytes();
    // The first slot emptied with it; the records of earlier cycles cut off.
    bytes.append(QByteArray(slotAt(1) - bytes.size(), '\0'));
    // The header on disk before the old records go: a cut between the two must never keep a shorter journal
    // under the old header.
    if (!steps.writeAt(*m_journal, 0, bytes) || !steps.sync(*m_journal) || !steps.resize(*m_journal, bytes.size()) ||
        !steps.syncWithSize(*m_journal))
        return false;
    m_cycle = header.cycle;
    m_next = 0;
    m_historyLength = header.historyLength;
    return true;
}

bool DataStore::syncDataFiles(Steps &steps)
{
    return steps.syncExisting(ledgerPath()) && steps.syncExisting(walletPath()) && steps.syncExisting(historyPath()) &&
           steps.syncFolder(m_folder);
}

// Every change of the cycle stands in the data files themselves: the journal starts again and the base goes.
bool DataStore::checkpoint(Steps &steps)
{
    if (!syncDataFiles(steps) || !startCycle(steps))
        return false;
    const bool hadBase = m_baseKept;
    m_baseKept = false;
    // No record names it any more: from here on it is a spare copy, whenever it goes.
    return !hadBase || steps.remove(basePath());
}

// Why a journal of changes: a posting changes two files, and no single step of the file system changes two
// files at once; and writing a whole ledger and flushing it at every posting would be slow. So a change is
// first written to the journal and flushed: from then on it can be made again from the journal. Then the data
// files are written in place, without waiting for the disk, and a commit mark after the record, flushed, says the
// change is complete. A failure before that, or a crash found by recover() at the next start, puts the files back
// as the marked changes leave them. Every so many changes, and when the store closes, the data files are flushed
// and the journal starts again.
//
// A roll or an erase does not keep the old ledger's bytes in the journal: the first one in a cycle first copies
// the ledger to the base, whole on disk; the journal's changes made again on the copy give the ledger back. A copy,
// never a second name for the same file: not every file system has those, and the ledger is written in place.
bool DataStore::commit(Steps &steps, JournalRecord &change, const Images &images)
{
    change.cycle = m_cycle;
    change.sequence = quint32(m_next);
    if (!images.base.isEmpty()) {
        if (!steps.putFile(basePath(), images.base, 0, true) || !steps.syncFolder(m_folder)) {
            takeBack();
            return false;
        }
        change.baseHash = journalHash(images.base);
        m_baseKept = true;
    }
    const qint64 slot = slotAt(m_next);
    QByteArray record = change.toBytes();
    // Over the whole slot: a mark left there by a failed change goes too.
    record.append(QByteArray(MarkAt + JournalRecord::CommitMarkSize - record.size(), '\0'));
    if (!steps.writeAt(*m_journal, slot, record) || !steps.sync(*m_journal) || !writeChange(steps, change, images) ||
        !steps.writeAt(*m_journal, slot + MarkAt, change.commitMark())) {
        takeBack(m_next);
        return false;
    }
    if (!steps.sync(*m_journal)) {
        // The mark may not be on disk: taken back from the record, which is, and never taken for done.
        steps.writeAt(*m_journal, slot + MarkAt, QByteArray(JournalRecord::CommitMarkSize, '\0'));
        takeBack(m_next);
        if (m_broken)
            steps.note(QStringLiteral("A gravação também não pôde ser desfeita: o Bolsara não gravará mais nada "
                                      "até ser aberto de novo."));
        return false;
    }
    ++m_next;
    m_historyLength += images.dropped.size();
    return true;
}

bool DataStore::writeChange(Steps &steps, const JournalRecord &change, const Images &images)
{
    using Kind = JournalRecord::Kind;
    QFile ledger(ledgerPath());
    switch (change.kind) {
    case Kind::Append:
        if (!steps.open(ledger, QIODevice::ReadWrite) ||
            !steps.writeAt(ledger, change.wholeRecordsLength(), change.record))
            return false;
        break;
    case Kind::Roll: {
        // The base holds the ledger as the cycle's first roll found it: this file is free to be written over.
        // Recovery finds the dropped records again in the ledger it rebuilds, so the record need not hold them.
        QFile history(historyPath());
        if (!steps.open(ledger, QIODevice::ReadWrite) || !steps.writeAt(ledger, 0, images.ledger) ||
            !steps.open(history, QIODevice::ReadWrite) || !steps.writeAt(history, m_historyLength, images.dropped))
            return false;
        break;
    }
    case Kind::Erase:
        return removeData(steps, ledgerPath(), false) && removeData(steps, walletPath(), false);
    case Kind::Wallet:
        break;
    }
    QFile wallet(walletPath());
    return steps.open(wallet, QIODevice::ReadWrite) && steps.writeAt(wallet, 0, change.wallet) &&
           steps.resize(wallet, change.wallet.size());
}

// A symbolic link is kept and the file it names emptied: the data stay where the user put them.
bool DataStore::removeData(Steps &steps, const QString &path, bool onDisk)
{
    if (!QFileInfo(path).isSymLink())
        return steps.remove(path);
    QFile file(path);
    return steps.open(file, QIODevice::ReadWrite) && steps.resize(file, 0) && (!onDisk || steps.syncWithSize(file));
}

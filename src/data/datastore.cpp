#include "datastore.h"

#include "filesync.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <algorithm>
#include <cerrno>
#include <unistd.h>

namespace {

using FileOp = DataStore::FileOp;

// The journal's slots, written in place after its header: the data files are flushed and the journal starts
// again every Slots changes.
constexpr qint64 SlotSize = JournalRecord::SlotSize;
constexpr int Slots = 64;
constexpr qint64 MarkAt = JournalRecord::MaxSize;
static_assert(MarkAt + JournalRecord::CommitMarkSize <= SlotSize);

qint64 slotAt(int slot)
{
    return SlotSize * (1 + slot);
}

QString errnoText()
{
    return systemErrorText(errno != 0 ? errno : EIO);
}

quint64 newCycle()
{
    return QRandomGenerator::system()->generate64();
}

} // namespace

// A data file as recovery sees it: there or not, and its bytes.
struct DataStore::FileBytes
{
    bool exists{false};
    QByteArray bytes;

    bool operator==(const FileBytes &) const = default;

    // Empty, with the reason in `why`, when the file is there but cannot be read. A symbolic link reads as the
    // file it names.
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
    // After a file may have become shorter: its size is on disk too.
    bool syncWithSize(QFile &file)
    {
        return (allowed(FileOp::Sync, file.fileName()) && syncFileAndSize(file)) || failed(file);
    }
    bool rename(const QString &from, const QString &to)
    {
        return (allowed(FileOp::Rename, from) && renameOver(from, to)) || failed(from, errnoText());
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
    // An existing file's bytes and size on disk; a missing one needs nothing.
    bool syncExisting(const QString &path)
    {
        if (!QFileInfo::exists(path))
            return true;
        QFile file(path);
        return open(file, QIODevice::ReadOnly) && syncWithSize(file);
    }
    // The file holds exactly `bytes`, on disk. Written in place: through a symbolic link, into the file it names.
    bool putFile(const QString &path, QByteArrayView bytes)
    {
        QFile file(path);
        return open(file, QIODevice::ReadWrite) && writeAt(file, 0, bytes) && resize(file, bytes.size()) &&
               syncWithSize(file);
    }

    // A data file's bytes; a failure is kept like any other.
    std::optional<FileBytes> read(const QString &path)
    {
        QString why;
        auto bytes = FileBytes::read(path, &why);
        if (!bytes)
            failed(path, why);
        return bytes;
    }

    bool failed(const QString &path, const QString &why)
    {
        if (m_error.isEmpty())
            m_error = QStringLiteral("%1: %2").arg(QFileInfo(path).fileName(), why);
        return false;
    }
    bool failed(const QFile &file) { return failed(file.fileName(), failureText(file)); }
    // A second line under the first error.
    void note(const QString &text) { m_error += QLatin1Char('\n') + text; }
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

bool DataStore::readLedgerInPieces(const std::function<void(const char *, qint32)> &consume) const
{
    LedgerFile ledger(ledgerPath());
    return ledger.open() && ledger.readInPieces(LedgerFile::RecordsPerRead, consume);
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
    return commit(steps, change, {}, {}) || steps.report(error);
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
    QByteArray base;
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
                base = *read;
            if (!LedgerFile::rollEntry(*read, count, change.record))
                return refused();
            change.ledgerLength = read->size();
            image = std::move(*read);
        } else {
            const auto tail = ledger.readTail();
            if (!tail)
                return refused();
            change.ledgerLength = qint64(count) * LedgerEntry::Size + tail->size();
        }
    }
    change.wallet = wallet.toBytes();
    if (!commit(steps, change, image, base)) {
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
    describeLedger(ledgerPath(), change);
    QByteArray base;
    if (change.ledgerLength > 0 && !m_baseKept) {
        const auto ledger = steps.read(ledgerPath());
        if (!ledger)
            return steps.report(error);
        base = ledger->bytes;
    }
    return commit(steps, change, {}, base) || steps.report(error);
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
        if (!steps.open(*journal, QIODevice::ReadWrite))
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
    return true;
}

bool DataStore::syncDataFiles(Steps &steps)
{
    return steps.syncExisting(ledgerPath()) && steps.syncExisting(walletPath()) && steps.syncFolder(m_folder);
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
bool DataStore::commit(Steps &steps, JournalRecord &change, const QByteArray &ledgerImage, const QByteArray &baseImage)
{
    change.cycle = m_cycle;
    change.sequence = quint32(m_next);
    if (!baseImage.isEmpty()) {
        if (!steps.putFile(basePath(), baseImage) || !steps.syncFolder(m_folder)) {
            takeBack();
            return false;
        }
        change.baseHash = journalHash(baseImage);
        m_baseKept = true;
    }
    const qint64 slot = slotAt(m_next);
    QByteArray record = change.toBytes();
    // Over the whole slot: a mark left there by a failed change goes too.
    record.append(QByteArray(MarkAt + JournalRecord::CommitMarkSize - record.size(), '\0'));
    if (!steps.writeAt(*m_journal, slot, record) || !steps.sync(*m_journal) ||
        !writeChange(steps, change, ledgerImage) || !steps.writeAt(*m_journal, slot + MarkAt, change.commitMark())) {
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
    return true;
}

bool DataStore::writeChange(Steps &steps, const JournalRecord &change, const QByteArray &ledgerImage)
{
    using Kind = JournalRecord::Kind;
    QFile ledger(ledgerPath());
    switch (change.kind) {
    case Kind::Append:
        if (!steps.open(ledger, QIODevice::ReadWrite) ||
            !steps.writeAt(ledger, change.wholeRecordsLength(), change.record))
            return false;
        break;
    case Kind::Roll:
        // The base holds the ledger as the cycle's first roll found it: this file is free to be written over.
        if (!steps.open(ledger, QIODevice::ReadWrite) || !steps.writeAt(ledger, 0, ledgerImage))
            return false;
        break;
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

// After a failed change: the files as the journal's marked changes leave them, and a new journal at the next
// change. Slots from `cutAt` on count as not marked.
void DataStore::takeBack(int cutAt)
{
    Steps again(m_faultHook);
    m_broken = !recoverFiles(again, nullptr, nullptr, cutAt);
}

bool DataStore::recover(QString *error, bool *interrupted, QString *keptAside)
{
    Steps steps(m_faultHook);
    m_broken = false;
    if (keptAside)
        keptAside->clear();
    if (recoverFiles(steps, interrupted, keptAside))
        return true;
    m_broken = true;
    return steps.report(error);
}

namespace {

// Every byte of `now` is the byte at its place in one of `states`, or a zero past the end of one: the file is
// what writes of those states, each cut short anywhere by a crash, can leave. A missing or empty file fits.
bool madeOf(const QByteArray &now, const std::vector<const QByteArray *> &states)
{
    constexpr qsizetype Block = 512;
    for (qsizetype at = 0; at < now.size(); at += Block) {
        const QByteArrayView part = QByteArrayView(now).sliced(at, qMin(Block, now.size() - at));
        // Nearly always a whole block of one state; byte by byte only where writes met.
        if (std::any_of(states.begin(), states.end(), [&](const QByteArray *state) {
                return QByteArrayView(*state)
                           .sliced(qMin(at, state->size()))
                           .first(qMin(part.size(), state->size() - qMin(at, state->size()))) == part;
            }))
            continue;
        for (qsizetype i = 0; i < part.size(); ++i) {
            const qsizetype p = at + i;
            if (part[i] != 0 && std::none_of(states.begin(), states.end(), [&](const QByteArray *state) {
                    return p < state->size() && state->at(p) == part[i];
                }))
                return false;
        }
    }
    return true;
}

} // namespace

// The changes of the journal's cycle: those marked complete, then perhaps one cut short; made again from where
// the cycle started (or from the base), and the data files written as they leave them. Nothing is written unless
// the data files are ones the journal's changes could have left.
bool DataStore::recoverFiles(Steps &steps, bool *interrupted, QString *keptAside, int cutAt)
{
    using Kind = JournalRecord::Kind;
    m_journal.reset();
    m_next = 0;
    m_baseKept = false;
    if (interrupted)
        *interrupted = false;
    const QString journal = journalPath();
    const QString base = basePath();
    // Spare copies once no journal names them; ".new" was the rolled ledger of earlier versions.
    const auto removeSpares = [&] { return steps.remove(base) && steps.remove(ledgerPath() + QStringLiteral(".new")); };
    if (!QFileInfo::exists(journal))
        return removeSpares();

    const auto journalNow = steps.read(journal);
    if (!journalNow)
        return false;
    const QByteArrayView bytes(journalNow->bytes);
    const auto header = JournalHeader::fromBytes(bytes.first(qMin(SlotSize, bytes.size())));
    std::vector<JournalRecord> all;
    qsizetype done = 0;
    bool ended = false;
    bool anyRecord = false;
    for (int i = 0; i < Slots && slotAt(i) < bytes.size(); ++i) {
        const QByteArrayView slot = bytes.sliced(slotAt(i)).first(qMin(SlotSize, bytes.size() - slotAt(i)));
        const auto change = JournalRecord::fromBytes(slot.first(qMin(slot.size(), MarkAt)));
        anyRecord = anyRecord || change;
        if (!change || !header || change->cycle != header->cycle || change->sequence != quint32(i)) {
            ended = true;
            continue;
        }
        // Records are written one after the other, each flushed before the next: one after a gap is damage.
        if (ended)
            return keepAside(steps, QStringLiteral("um registro do diário está danificado e há outros depois dele"),
                             keptAside);
        all.push_back(*change);
        const bool marked = slot.size() >= MarkAt + JournalRecord::CommitMarkSize &&
                            slot.sliced(MarkAt, JournalRecord::CommitMarkSize) == change->commitMark() &&
                            (cutAt < 0 || i < cutAt);
        if (marked)
            ++done;
        else
            ended = true;
    }
    if (!header) {
        if (anyRecord)
            return keepAside(steps, QStringLiteral("o cabeçalho do diário está danificado"), keptAside);
        // Earlier versions began the journal with a record of this name; this version does not know how to apply it.
        if (bytes.startsWith("BOLSJNL"))
            return keepAside(steps, QStringLiteral("o diário é de uma versão anterior do Bolsara"), keptAside);
        // Cut short while it was being started: nothing depends on it yet.
        return steps.remove(journal) && steps.syncFolder(m_folder) && removeSpares();
    }
    if (interrupted)
        *interrupted = qsizetype(all.size()) > done;

    const auto ledgerNow = steps.read(ledgerPath());
    if (!ledgerNow)
        return false;
    const auto walletNow = steps.read(walletPath());
    if (!walletNow)
        return false;

    // Where making the changes again starts: the base, from the change that made it; or, when the cycle never
    // replaced the ledger, the ledger as the cycle found it, its whole records still in place.
    FileBytes ledger;
    qsizetype first = 0;
    const auto madeBase =
        std::find_if(all.begin(), all.end(), [](const JournalRecord &change) { return !change.baseHash.isEmpty(); });
    if (madeBase != all.end()) {
        const auto baseNow = steps.read(base);
        if (!baseNow)
            return false;
        if (!baseNow->exists || baseNow->bytes.size() != madeBase->ledgerLength ||
            journalHash(baseNow->bytes) != madeBase->baseHash)
            return keepAside(steps,
                             QStringLiteral("a cópia %1 de que ele precisa falta ou não é a que foi guardada")
                                 .arg(QString::fromLatin1(BaseName)),
                             keptAside);
        ledger = *baseNow;
        first = madeBase - all.begin();
    } else if (header->ledgerExisted) {
        ledger.exists = true;
        ledger.bytes = ledgerNow->bytes.left(header->wholeRecordsLength()) + header->ledgerTail;
        if (ledgerNow->bytes.size() < header->wholeRecordsLength() || journalHash(ledger.bytes) != header->ledgerHash)
            return keepAside(steps,
                             QStringLiteral("o arquivo %1 não é o mesmo de quando as gravações começaram")
                                 .arg(QString::fromLatin1(LedgerName)),
                             keptAside);
    }

    std::vector<FileBytes> ledgers{ledger};
    std::vector<FileBytes> wallets{{header->walletExisted, header->wallet}};
    FileBytes ledgerWanted = first >= done ? ledger : FileBytes{};
    for (qsizetype i = 0; i < qsizetype(all.size()); ++i) {
        const JournalRecord &change = all[i];
        wallets.push_back({change.kind != Kind::Erase, change.wallet});
        if (i < first)
            continue;
        QByteArray &bytes = ledger.bytes;
        const auto mismatch = [&] {
            return keepAside(steps,
                             QStringLiteral("as gravações do diário não se encaixam no arquivo %1")
                                 .arg(QString::fromLatin1(LedgerName)),
                             keptAside);
        };
        // A missing ledger and an empty one are the same to every reader.
        if (bytes.size() != change.ledgerLength)
            return mismatch();
        switch (change.kind) {
        case Kind::Append:
            bytes.truncate(change.wholeRecordsLength());
            bytes += change.record;
            ledger.exists = true;
            break;
        case Kind::Roll:
            if (!LedgerFile::rollEntry(bytes, qint32(bytes.size() / LedgerEntry::Size), change.record))
                return mismatch();
            break;
        case Kind::Erase:
            ledger = {};
            break;
        case Kind::Wallet:
            break;
        }
        if (change.kind != Kind::Wallet)
            ledgers.push_back(ledger);
        if (i + 1 == done)
            ledgerWanted = ledger;
    }
    const FileBytes walletWanted = wallets[done];

    const auto fits = [](const FileBytes &now, const std::vector<FileBytes> &states) {
        std::vector<const QByteArray *> known;
        for (auto state = states.rbegin(); state != states.rend(); ++state)
            known.push_back(&state->bytes);
        return madeOf(now.bytes, known);
    };
    if (!fits(*ledgerNow, ledgers) || !fits(*walletNow, wallets)) {
        return keepAside(steps, QStringLiteral("os arquivos de dados não são os de quando as gravações começaram"),
                         keptAside);
    }

    const auto put = [&](const QString &path, const FileBytes &now, const FileBytes &wanted) {
        if (now == wanted)
            return true;
        return wanted.exists ? steps.putFile(path, wanted.bytes) : removeData(steps, path, true);
    };
    // The journal goes only once the data files stand on their own; the base after it.
    return put(ledgerPath(), *ledgerNow, ledgerWanted) && put(walletPath(), *walletNow, walletWanted) &&
           steps.syncFolder(m_folder) && steps.remove(journal) && steps.syncFolder(m_folder) && removeSpares();
}

// Nothing is changed: the journal, and the base it may need, go under a new name for whoever looks into it.
bool DataStore::keepAside(Steps &steps, const QString &why, QString *keptAside)
{
    const QString suffix = QDateTime::currentDateTime().toString(QStringLiteral(".'naoaplicado'-yyyyMMdd-HHmmss"));
    QString keptJournal = journalPath() + suffix;
    for (int n = 2; QFileInfo::exists(keptJournal) || QFileInfo::exists(basePath() + suffix); ++n)
        keptJournal = journalPath() + suffix + QStringLiteral("-%1").arg(n);
    const QString keptBase = basePath() + keptJournal.mid(journalPath().size());
    // The base first: a journal is never without the base it may name.
    if ((QFileInfo::exists(basePath()) && !steps.rename(basePath(), keptBase)) ||
        !steps.rename(journalPath(), keptJournal) || !steps.syncFolder(m_folder))
        return false;
    if (keptAside) {
        *keptAside = QStringLiteral("O diário de gravações interrompidas não foi aplicado, porque %1. Nada foi "
                                    "mudado nos arquivos de dados; o diário foi guardado como %2.")
                         .arg(why, QFileInfo(keptJournal).fileName());
    }
    return true;
}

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
    if (!QDir().mkpath(folder) || !canWrite(folder))
        return {{}, QStringLiteral("%1: %2").arg(folder, errnoText())};
    const char *const names[] = {DataStore::LedgerName, DataStore::WalletName};
    // Only into a folder without data of its own: a ledger and a wallet from two places never meet. An installed
    // program's folder holds nothing of any user's.
    for (const char *name : names) {
        if (installed || QFile::exists(QDir(folder).filePath(QString::fromLatin1(name))))
            return {folder, {}};
    }
    // With them, the journal of a session interrupted beside the program, to be recovered here.
    const DataStore beside(executableFolder);
    for (const QString &source : {beside.ledgerPath(), beside.walletPath(), beside.journalPath(),
                                  QDir(executableFolder).filePath(QString::fromLatin1(DataStore::BaseName))}) {
        if (QFile::exists(source))
            QFile::copy(source, QDir(folder).filePath(QFileInfo(source).fileName()));
    }
    return {folder, {}};
}

// Recovery apart from the change protocol: it must read a journal left by any earlier run, crash or version, and
// decide from the files alone whether to make its changes again, take one back or keep it aside.
#include "datastore.h"

#include "datastoresteps.h"
#include "ledgerfile.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <algorithm>

using namespace journalslots;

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
    // The program's own files are never links: one planted in their name is not theirs, and goes unread.
    if ((QFileInfo(journal).isSymLink() && !steps.remove(journal)) ||
        (QFileInfo(base).isSymLink() && !steps.remove(base)))
        return false;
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
        if (bytes.startsWith("BOLSJNL2")) {
            if (const auto left = recoverEarlier(steps, bytes, interrupted))
                return *left && steps.syncFolder(m_folder) && steps.remove(journal) && steps.syncFolder(m_folder) &&
                       removeSpares();
        }
        // Earlier versions began the journal with a record of this name; one that cannot be read is kept.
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

    // The history as the cycle found it stays; only what lies past its length then is the cycle's.
    const qint64 historyStart = header->historyLength;
    std::optional<FileBytes> historyNow;
    if (header->tracksHistory) {
        const QFileInfo history(historyPath());
        if ((header->historyExisted && !history.exists()) || (history.exists() && history.size() < historyStart))
            return keepAside(steps,
                             QStringLiteral("o arquivo %1 é mais curto do que quando as gravações começaram")
                                 .arg(QString::fromLatin1(HistoryName)),
                             keptAside);
        if (!(historyNow = steps.read(historyPath(), historyStart)))
            return false;
    }

    std::vector<FileBytes> ledgers{ledger};
    std::vector<FileBytes> wallets{{header->walletExisted, header->wallet}};
    FileBytes ledgerWanted = first >= done ? ledger : FileBytes{};
    FileBytes history{header->historyExisted, {}};
    std::vector<FileBytes> histories{history};
    FileBytes historyWanted = history;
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
        case Kind::Roll: {
            QByteArray dropped;
            if (!LedgerFile::rollEntry(bytes, qint32(bytes.size() / LedgerEntry::Size), change.record, &dropped))
                return mismatch();
            if (header->tracksHistory) {
                history = {true, history.bytes + dropped};
                histories.push_back(history);
            }
            break;
        }
        case Kind::Erase:
            ledger = {};
            break;
        case Kind::Wallet:
            break;
        }
        if (change.kind != Kind::Wallet)
            ledgers.push_back(ledger);
        if (i + 1 == done) {
            ledgerWanted = ledger;
            historyWanted = history;
        }
    }
    const FileBytes walletWanted = wallets[done];

    const auto fits = [](const FileBytes &now, const std::vector<FileBytes> &states) {
        std::vector<const QByteArray *> known;
        for (auto state = states.rbegin(); state != states.rend(); ++state)
            known.push_back(&state->bytes);
        return madeOf(now.bytes, known);
    };
    if (!fits(*ledgerNow, ledgers) || !fits(*walletNow, wallets) || (historyNow && !fits(*historyNow, histories))) {
        return keepAside(steps, QStringLiteral("os arquivos de dados não são os de quando as gravações começaram"),
                         keptAside);
    }

    // The journal goes only once the data files stand on their own; the base after it.
    return putData(steps, ledgerPath(), *ledgerNow, ledgerWanted) &&
           putData(steps, walletPath(), *walletNow, walletWanted) &&
           (!historyNow || putData(steps, historyPath(), *historyNow, historyWanted, historyStart)) &&
           steps.syncFolder(m_folder) && steps.remove(journal) && steps.syncFolder(m_folder) && removeSpares();
}

// The journal of the release before the header, as that release recovered it at its next start: its marked
// changes made again on the base it kept (a second name of the old ledger) or on the ledger, the one cut short
// taken back (the wallet it replaced; an append's torn tail). Empty when its first slot cannot be read; else
// whether the data files were written, on disk.
std::optional<bool> DataStore::recoverEarlier(Steps &steps, QByteArrayView bytes, bool *interrupted)
{
    using Kind = JournalRecord::Kind;
    std::vector<EarlierJournalRecord> done;
    std::optional<EarlierJournalRecord> cut;
    for (int i = 0; i < Slots && qint64(i) * SlotSize < bytes.size(); ++i) {
        const QByteArrayView slot =
            bytes.sliced(qint64(i) * SlotSize).first(qMin(SlotSize, bytes.size() - i * SlotSize));
        const auto change = EarlierJournalRecord::fromBytes(slot.first(qMin(slot.size(), MarkAt)));
        if (!change || change->sequence != quint32(i) || (i > 0 && change->cycle != done.front().cycle))
            break;
        if (slot.size() < MarkAt + JournalRecord::CommitMarkSize ||
            slot.sliced(MarkAt, JournalRecord::CommitMarkSize) != change->commitMark) {
            cut = change;
            break;
        }
        done.push_back(*change);
    }
    if (done.empty() && !cut)
        return std::nullopt;
    if (interrupted)
        *interrupted = cut.has_value();

    const bool baseKept = QFileInfo::exists(basePath());
    const auto start = steps.read(baseKept ? basePath() : ledgerPath());
    const auto ledgerNow = steps.read(ledgerPath());
    const auto walletNow = steps.read(walletPath());
    if (!start || !ledgerNow || !walletNow)
        return false;
    FileBytes ledger = *start;
    FileBytes wallet = *walletNow;
    // Files its changes do not fit: kept aside like any journal that is not theirs.
    const auto mismatch = [] { return std::optional<bool>(); };
    for (const EarlierJournalRecord &change : done) {
        QByteArray &image = ledger.bytes;
        switch (change.kind) {
        case Kind::Append:
            if (image.size() < change.wholeRecordsLength())
                return mismatch();
            image.truncate(change.wholeRecordsLength());
            image += change.record;
            ledger.exists = true;
            break;
        case Kind::Roll:
            if (image.size() < change.ledgerLength)
                return mismatch();
            image.truncate(change.ledgerLength);
            if (!LedgerFile::rollEntry(image, qint32(change.ledgerLength / LedgerEntry::Size), change.record))
                return mismatch();
            break;
        case Kind::Erase:
            ledger = {};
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
            if (ledger.bytes.size() < cut->wholeRecordsLength())
                return mismatch();
            ledger.bytes.truncate(cut->wholeRecordsLength());
            ledger.bytes += cut->ledgerTail;
            ledger.exists = cut->ledgerExisted;
            if (!ledger.exists)
                ledger.bytes.clear();
        }
    }
    return putData(steps, ledgerPath(), *ledgerNow, ledger) && putData(steps, walletPath(), *walletNow, wallet);
}

// A data file as recovery wants it, from `from` on, on disk; untouched when it is so already.
bool DataStore::putData(Steps &steps, const QString &path, const FileBytes &now, const FileBytes &wanted, qint64 from)
{
    if (now == wanted)
        return true;
    return wanted.exists ? steps.putFile(path, wanted.bytes, from) : removeData(steps, path, true);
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

#include "spreadsheetexport.h"

#include "data/datastore.h"
#include "data/historyfile.h"
#include "data/ledgerfile.h"
#include "data/records.h"
#include "spreadsheetrows.h"

#include <QFileInfo>
#include <QIODevice>
#include <atomic>
#include <limits>
#include <memory>
#include <thread>

QByteArray spreadsheetHeader()
{
    return QByteArrayLiteral("\xEF\xBB\xBF") + QStringLiteral("Data;Descrição;Débito;Crédito;Tipo;Saldo\r\n").toUtf8();
}

namespace {

// The entries of a block, and from how many entries on a second thread builds blocks too.
constexpr qint64 BlockSize = 4096;
constexpr qint64 SplitFrom = 2 * BlockSize;
// The end of the last block: the ledger is read to its end, whatever it holds by then.
constexpr qint64 ToTheEnd = std::numeric_limits<qint64>::max();

// Entries [begin, end) of the history followed by the ledger, read in pieces and handed to `consume`. The block
// that starts with the history opens it even when it takes none of its entries, and the block that ends with the
// ledger opens that, so that a file that cannot be read is reported wherever the blocks fall.
struct Run
{
    qint64 begin;
    qint64 end;
};

bool readRun(const DataStore &data, RecordFileReader &history, qint64 historyCount, Run run,
             const std::function<void(const char *records, qint32 count)> &consume, QString *why)
{
    if (run.begin == 0 || run.begin < historyCount) {
        QString error;
        if (!history.read(consume, &error, run.begin, qMin(run.end, historyCount) - run.begin)) {
            *why = QString::fromLatin1(DataStore::HistoryName) + QStringLiteral(": ") + error;
            return false;
        }
    }
    if (run.end > historyCount) {
        const qint64 first = qMax(run.begin, historyCount) - historyCount;
        const qint64 count = run.end == ToTheEnd ? -1 : run.end - historyCount - first;
        if (!data.readLedgerInPieces(consume, first, count)) {
            *why = DataStore::ledgerUnreadable();
            return false;
        }
    }
    return true;
}

qint64 recordsIn(const QString &path)
{
    const QFileInfo info(path);
    return info.isFile() ? info.size() / LedgerEntry::Size : 0;
}

// The rows of one block, built by whichever thread claimed it.
struct Block
{
    QByteArray rows;
    QString why; // why a file could not be read, where `read` is false
    bool read{true};
    std::atomic<bool> built{false};
};

} // namespace

bool writeSpreadsheet(const DataStore &data, QIODevice &out, QString *why)
{
    const QByteArray header = spreadsheetHeader();
    if (out.write(header) != header.size())
        return false;
    const qint64 historyCount = recordsIn(data.historyPath());
    const qint64 total = historyCount + recordsIn(data.ledgerPath());

    // Blocks are claimed in turn by whichever thread is free and written in order by this one: a second core shares
    // the work however late it starts, and only the few blocks built ahead wait in memory.
    const qint64 blockCount = qMax<qint64>(1, (total + BlockSize - 1) / BlockSize);
    const auto blocks = std::make_unique<Block[]>(size_t(blockCount));
    std::atomic<qint64> next{0};
    const auto claim = [&next] { return next.fetch_add(1, std::memory_order_relaxed); };
    // Each thread reads the history through a reader of its own, which opens it once for all that thread's blocks.
    const auto build = [&](qint64 k, RecordFileReader &history) {
        Block &block = blocks[k];
        block.rows.reserve(BlockSize * 64 + qsizetype(LedgerFile::RecordsPerRead) * SpreadsheetRows::MaxRow);
        SpreadsheetRows rows;
        const Run run{k * BlockSize, k + 1 == blockCount ? ToTheEnd : (k + 1) * BlockSize};
        block.read = readRun(
            data, history, historyCount, run,
            [&](const char *records, qint32 count) { rows.append(records, count, block.rows); }, &block.why);
        block.built.store(true, std::memory_order_release);
        block.built.notify_one();
    };
    std::jthread second;
    if (total >= SplitFrom) {
        second = std::jthread([&] {
            RecordFileReader history(data.historyPath());
            for (qint64 k = claim(); k < blockCount; k = claim())
                build(k, history);
        });
    }

    RecordFileReader history(data.historyPath());
    bool written = true;
    const Block *unread = nullptr;
    for (qint64 k = 0; k < blockCount; ++k) {
        Block &block = blocks[k];
        // While the block to write next is still being built, build a later one here.
        while (!block.built.load(std::memory_order_acquire)) {
            const qint64 later = claim();
            if (later >= blockCount) {
                block.built.wait(false, std::memory_order_acquire);
                break;
            }
            build(later, history);
        }
        if (!block.read) {
            unread = &block;
            break;
        }
        if (out.write(block.rows) != block.rows.size()) {
            written = false;
            break;
        }
        block.rows = QByteArray();
    }
    // Nothing is left to claim: the second thread ends with the block in hand.
    next.store(blockCount, std::memory_order_relaxed);
    // A failed write leaves `why` empty: the caller knows why the file could not be written.
    if (unread && why)
        *why = unread->why;
    return written && !unread;
}

// The heavy paths of the program, each measured beside the plain record-by-record way or a floor.
#include "cashbook/form26.h"
#include "data/cashbookstate.h"
#include "data/datastore.h"
#include "data/historyfile.h"
#include "data/settings.h"
#include "data/textforms.h"
#include "platform/platform.h"
#include "reports/cashflowreport.h"
#include "reports/spreadsheetexport.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QScrollBar>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int Full = 15000;

LedgerEntry entry(int n, int months)
{
    LedgerEntry e;
    // Spread over `months` months of 2020 onwards, in order.
    const QDate date = QDate(2020, 1, 1).addMonths(qint64(n - 1) * months / Full);
    e.date = dateFromQDate(date);
    e.description = QStringLiteral("de lançamento %1").arg(n);
    e.amount = Money::fromUnits(n % 97 + 1);
    e.kind = n % 3 == 0 ? u'D' : u'C';
    e.balance = Money::fromUnits(n);
    return e;
}

QByteArray ledgerImage(int count, int months = 60)
{
    QByteArray bytes;
    bytes.reserve(qsizetype(count) * LedgerEntry::Size);
    for (int n = 1; n <= count; ++n)
        bytes += entry(n, months).toBytes();
    return bytes;
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

// Bytes this process has read through system calls so far.
qint64 bytesRead()
{
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : io.readAll().split('\n')) {
        if (line.startsWith("rchar:"))
            return line.mid(6).trimmed().toLongLong();
    }
    return -1;
}

struct Folder
{
    explicit Folder(int count) : data{dir.path()}
    {
        image = ledgerImage(count);
        writeFile(data.ledgerPath(), image);
        // In step with the running balance, so that the main window raises no question.
        writeFile(data.walletPath(), WalletRecord{Money(), entry(count, 60).balance}.toBytes());
        // The system writes back what earlier benchmarks left in its cache now, not during the next measurement.
        ::sync();
    }
    QTemporaryDir dir{QDir::currentPath() + QStringLiteral("/bench-XXXXXX")};
    DataStore data;
    QByteArray image;
};

void BM_PostingIntoFullLedger(benchmark::State &state)
{
    Folder folder(Full);
    const LedgerEntry posted = entry(Full + 1, 60);
    for (auto _ : state) {
        const auto result = folder.data.post(posted, DataStore::RollWhen::AtLeastFull, WalletRecord{});
        if (!result.ledgerWritten || !result.walletWritten)
            state.SkipWithError("posting failed");
    }
}
BENCHMARK(BM_PostingIntoFullLedger)->Unit(benchmark::kMillisecond)->UseRealTime();

// The roll as a record-by-record loop would do it: 14 999 reads and writes of 70 bytes, no sync.
void BM_RollRecordByRecord(benchmark::State &state)
{
    Folder folder(Full);
    const QByteArray posted = entry(Full + 1, 60).toBytes();
    for (auto _ : state) {
        const int fd = ::open(QFile::encodeName(folder.data.ledgerPath()).constData(), O_RDWR);
        char record[LedgerEntry::Size];
        for (int i = 1; i < Full; ++i) {
            if (::pread(fd, record, sizeof record, off_t(i) * LedgerEntry::Size) != LedgerEntry::Size ||
                ::pwrite(fd, record, sizeof record, off_t(i - 1) * LedgerEntry::Size) != LedgerEntry::Size)
                state.SkipWithError("roll failed");
        }
        if (::pwrite(fd, posted.constData(), LedgerEntry::Size, off_t(Full - 1) * LedgerEntry::Size) !=
            LedgerEntry::Size)
            state.SkipWithError("roll failed");
        ::close(fd);
    }
}
BENCHMARK(BM_RollRecordByRecord)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PostingAppend(benchmark::State &state)
{
    Folder folder(100);
    const LedgerEntry posted = entry(101, 60);
    for (auto _ : state) {
        const auto result = folder.data.post(posted, DataStore::RollWhen::AtLeastFull, WalletRecord{});
        if (!result.ledgerWritten || !result.walletWritten)
            state.SkipWithError("posting failed");
        state.PauseTiming();
        ::truncate(QFile::encodeName(folder.data.ledgerPath()).constData(), 100 * LedgerEntry::Size);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_PostingAppend)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The floor of a durable append: 70 bytes written at the end of a file and flushed to disk.
void BM_AppendAndFlush(benchmark::State &state)
{
    Folder folder(100);
    const QByteArray posted = entry(101, 60).toBytes();
    for (auto _ : state) {
        const int fd = ::open(QFile::encodeName(folder.data.ledgerPath()).constData(), O_WRONLY | O_APPEND);
        if (fd < 0 || ::write(fd, posted.constData(), LedgerEntry::Size) != LedgerEntry::Size || ::fsync(fd) != 0)
            state.SkipWithError("append failed");
        ::close(fd);
        state.PauseTiming();
        ::truncate(QFile::encodeName(folder.data.ledgerPath()).constData(), 100 * LedgerEntry::Size);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_AppendAndFlush)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_Report(benchmark::State &state)
{
    Folder folder(Full);
    CashBookState shared;
    for (auto _ : state) {
        const auto groups = readCashFlow(shared, folder.data);
        benchmark::DoNotOptimize(cashFlowReportText(groups, 46000.5));
    }
    state.counters["groups"] = double(readCashFlow(shared, folder.data).size());
}
BENCHMARK(BM_Report)->Unit(benchmark::kMillisecond)->UseRealTime();

// The report as a record-by-record reader builds it: one read of 70 bytes per entry.
void BM_ReportRecordByRecord(benchmark::State &state)
{
    Folder folder(Full);
    for (auto _ : state) {
        LedgerFile ledger(folder.data.ledgerPath());
        ledger.open();
        const qint32 count = ledger.countEntries().value_or(0);
        QByteArray image;
        for (qint32 n = 1; n <= count; ++n)
            image += ledger.readEntry(n)->toBytes();
        benchmark::DoNotOptimize(cashFlowReportText(groupByMonth(image), 46000.5));
    }
}
BENCHMARK(BM_ReportRecordByRecord)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor: one read of the whole file and a bare scan of its kind bytes.
void BM_ReadAndScanFloor(benchmark::State &state)
{
    Folder folder(Full);
    for (auto _ : state) {
        QFile file(folder.data.ledgerPath());
        file.open(QIODevice::ReadOnly);
        const QByteArray bytes = file.readAll();
        int debits = 0;
        for (qsizetype at = 61; at < bytes.size(); at += LedgerEntry::Size)
            debits += bytes[at] == 'D';
        benchmark::DoNotOptimize(debits);
    }
}
BENCHMARK(BM_ReadAndScanFloor)->Unit(benchmark::kMillisecond)->UseRealTime();

// Years of rolls: the entries a full ledger dropped, in the history beside it.
constexpr int LongHistory = 100000;

struct FolderWithHistory : Folder
{
    FolderWithHistory() : Folder(Full)
    {
        writeFile(data.historyPath(), ledgerImage(LongHistory, 240));
        ::sync();
    }
};

// Takes every write and keeps only the count: what the rows cost to build, apart from where they go.
class CountingDevice final : public QIODevice
{
  public:
    CountingDevice() { open(QIODevice::WriteOnly); }
    qint64 bytes{0};

  protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *, qint64 size) override
    {
        bytes += size;
        return size;
    }
};

// The spreadsheet of every entry, read and built: what the export does between the dialog and the file.
void BM_Spreadsheet(benchmark::State &state)
{
    FolderWithHistory folder;
    qint64 bytes = 0;
    for (auto _ : state) {
        CountingDevice out;
        if (!writeSpreadsheet(folder.data, out, nullptr))
            state.SkipWithError("export failed");
        bytes = out.bytes;
    }
    state.counters["bytes"] = double(bytes);
}
BENCHMARK(BM_Spreadsheet)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor of the export: one read of both files and a bare scan of their kind bytes.
void BM_SpreadsheetReadFloor(benchmark::State &state)
{
    FolderWithHistory folder;
    for (auto _ : state) {
        int debits = 0;
        for (const QString &path : {folder.data.historyPath(), folder.data.ledgerPath()}) {
            QFile file(path);
            file.open(QIODevice::ReadOnly);
            const QByteArray bytes = file.readAll();
            for (qsizetype at = 61; at < bytes.size(); at += LedgerEntry::Size)
                debits += bytes[at] == 'D';
        }
        benchmark::DoNotOptimize(debits);
    }
}
BENCHMARK(BM_SpreadsheetReadFloor)->Unit(benchmark::kMillisecond)->UseRealTime();

// The whole save: a temporary file beside the target, every write checked, synced to disk and renamed.
void BM_SpreadsheetToDisk(benchmark::State &state)
{
    FolderWithHistory folder;
    const QString path = folder.dir.filePath(QStringLiteral("livro.csv"));
    for (auto _ : state) {
        const auto write = [&folder](QFileDevice &out, QString *why) {
            return writeSpreadsheet(folder.data, out, why);
        };
        if (!writeWholeFile(path, write))
            state.SkipWithError("export failed");
    }
}
BENCHMARK(BM_SpreadsheetToDisk)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DrawLastPage(benchmark::State &state)
{
    Folder folder(Full);
    Settings settings(folder.dir.filePath(QStringLiteral("Quendal.ini")));
    Platform platform = Platform::system();
    CashBookState shared;
    Form26 window(shared, folder.data, settings, platform);
    window.load();
    window.show();
    QCoreApplication::processEvents();
    auto *scroll = window.findChild<QScrollBar *>(QStringLiteral("VScroll1"));
    qint64 bytes = 0;
    qint64 drawings = 0;
    for (auto _ : state) {
        // Each change of the value draws a page: the last one, and the one just above it.
        const qint64 before = bytesRead();
        scroll->setValue(scroll->value() == Full ? Full - 1 : Full);
        window.repaint();
        bytes += bytesRead() - before;
        ++drawings;
    }
    state.counters["bytes_read_per_drawing"] = double(bytes) / double(drawings);
}
BENCHMARK(BM_DrawLastPage)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    useRegionalLocale(QLocale(QLocale::Portuguese, QLocale::Brazil));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

// The data files under real faults: a full disk, writes cut short by a file size limit, a second copy of the
// program, and malformed or left-over files in the data folder.
#include "data/datafolder.h"
#include "data/datastore.h"
#include "data/filesync.h"
#include "data/journal.h"
#include "data/ledgerfile.h"
#include "data/records.h"
#include "data/settings.h"
#include "folderfiles.h"
#include "testsupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QProcess>
#include <QtEndian>
#include <QtTest>
#include <csignal>
#include <functional>
#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Factor on the triangular sum n(n+1)/2 that the tests use as the running balance after n records
// of ledgerOf: with 2 records the wallet holds 3*unit = 30000, and a credit of 125000 on it makes
// 155000.
constexpr qint64 unit = 10000;
// Record count of an exactly full ledger: 15000 records of 70 bytes make 1,050,000 bytes, where a
// posting with RollWhen::ExactlyFull rolls instead of appending.
constexpr int full = 15000;
// Block size used to fill the disk and to free room again, in bytes.
constexpr qint64 page = 4096;

// Data file names as DataStore defines them; rows build file maps under these names and compare
// error texts that begin with a file name.
const QString ledgerName = QString::fromLatin1(DataStore::LedgerName);
const QString walletName = QString::fromLatin1(DataStore::WalletName);
const QString journalName = QString::fromLatin1(DataStore::JournalName);
const QString historyName = QString::fromLatin1(DataStore::HistoryName);

// Runs body in a forked child, which reports through a pipe: an empty text when all its checks held,
// "SKIP: why" when the system refused what it needed, otherwise what went wrong.
QString inChild(const std::function<QString()> &body)
{
    // One pipe carries the child's report to the parent: the child writes to channel[1], the
    // parent reads channel[0].
    int channel[2];
    if (::pipe(channel) != 0)
        return QStringLiteral("no pipe");
    // Flushes stdio buffers before fork so text still buffered in the parent is not written a
    // second time by the child.
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    // In the child: runs the body, sends its text, and leaves with _exit so no destructor or
    // atexit handler of the parent's objects, such as the QTemporaryDir, runs in the child.
    if (pid == 0) {
        ::close(channel[0]);
        const QByteArray report = body().toUtf8();
        // A write that sends fewer bytes than the report counts as a failure, and the child exits
        // 1 so the parent never takes a partial report as a result.
        const bool sent = ::write(channel[1], report.constData(), size_t(report.size())) == report.size();
        ::_exit(sent ? 0 : 1);
    }
    ::close(channel[1]);
    // Reads before waiting, so a report larger than the pipe can hold cannot leave the child
    // blocked in write while the parent waits for it to exit.
    QByteArray report;
    char buffer[512];
    // Ends at end of file, which comes once the child has closed its end by exiting; the parent's
    // own write end was closed just above, or this loop would never end.
    for (ssize_t got; (got = ::read(channel[0], buffer, sizeof buffer)) > 0;)
        report.append(buffer, got);
    ::close(channel[0]);
    int status = 0;
    // A failed fork, a child killed by a signal or a non-zero exit all become a failure text
    // carrying whatever arrived, so a crash in the body is never read as an empty report.
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return QStringLiteral("the child did not finish: ") + QString::fromUtf8(report);
    // An empty text here means every check in the body held.
    return QString::fromUtf8(report);
}

// The change a row makes, with a credit of 12,50 to cash on a running balance of `balance`.
// Start: the lock and the recovery of a start-up, which must not be refused for want of room.
enum class Change { Append, Roll, Wallet, Erase, Export, Start };

// Bytes of the very credit makeChange posts: the same date value, description, amount 125000, kind
// 'C' and balance+125000, so expected files can be built without posting.
QByteArray creditBytes(qint64 balance)
{
    return recordBytes(45400, "de venda", 125000, 'C', balance + 125000);
}

// Makes the change; the error it reported, or an empty text when it was done.
QString makeChange(DataStore &data, Change change, qint64 balance)
{
    // Mirrors creditBytes field for field; a difference between the two would make every expected
    // ledger differ from the written one.
    LedgerEntry credit;
    credit.date = 45400;
    credit.description = QStringLiteral("de venda");
    credit.amount = Money::fromTicks(125000);
    credit.kind = u'C';
    credit.balance = Money::fromTicks(balance + 125000);
    // The new wallet: a zero first value and the new balance second, the same 16 bytes filesAfter
    // expects as le64(0) + le64(balance + 125000).
    const WalletRecord wallet{Money(), Money::fromTicks(balance + 125000)};
    QString error;
    switch (change) {
    case Change::Append:
    case Change::Roll: {
        // Append and Roll post the same way; which one happens depends only on the ledger
        // filesBefore built, full records for Roll and 2048 otherwise.
        const auto result = data.post(credit, DataStore::RollWhen::ExactlyFull, wallet);
        // A posting must write both files or neither; a mismatch returns a text no row expects, so
        // the row fails.
        if (result.ledgerWritten != result.walletWritten)
            return QStringLiteral("half a posting");
        // Succeeds only when the ledger was written; the error text is compared verbatim with the
        // row's expected text.
        return result.ledgerWritten ? QString() : result.error;
    }
    case Change::Wallet:
        return data.writeWallet(wallet, &error) ? QString() : error;
    case Change::Erase:
        return data.eraseDataFiles(&error) ? QString() : error;
    case Change::Export:
        // Writes 10000 'r' bytes over the report file; its error text has no file name before it,
        // as the Export rows expect.
        return replaceFile(QDir(data.folder()).filePath(QStringLiteral("relatorio.txt")), QByteArray(10000, 'r'),
                           &error)
                   ? QString()
                   : error;
    // Start takes the lock and then recovers, and a failed lock is reported before recovery is
    // tried; the disk-full row expects both to succeed with no room left.
    case Change::Start:
        if (data.lock(&error) != DataStore::LockResult::Locked)
            return QStringLiteral("lock: ") + error;
        return data.recover(&error) ? QString() : error;
    }
    // Reached only for a value outside the enumerators.
    return QStringLiteral("unknown change");
}

// The files before a change of this kind, and after it.
Files filesBefore(Change change, qint64 *balance)
{
    // 2048 records of 70 bytes are 143,360 bytes, exactly 35 pages of 4096, so the posted record
    // starts a fresh page.
    const int records = change == Change::Roll ? full : 2048; // 2048 records end on a page boundary
    *balance = qint64(records) * (records + 1) / 2 * unit;
    // Wallet file of two little-endian 64-bit values, zero and then the balance.
    Files files{{ledgerName, ledgerOf(records)}, {walletName, le64(0) + le64(*balance)}};
    // Export rows start with an older report, so a refused export must leave "old report\r\n" in
    // place.
    if (change == Change::Export)
        files.insert(QStringLiteral("relatorio.txt"), QByteArrayLiteral("old report\r\n"));
    return files;
}

Files filesAfter(Change change, const Files &old, qint64 balance)
{
    // Starts from the old files and edits only those the change touches, so every other file must
    // keep its bytes.
    Files files = old;
    switch (change) {
    case Change::Append:
        files[ledgerName] += creditBytes(balance);
        files[walletName] = le64(0) + le64(balance + 125000);
        break;
    case Change::Roll:
        // A roll drops the first 70-byte record and appends the credit, keeping the ledger at its
        // full length.
        files[ledgerName] = old[ledgerName].mid(70) + creditBytes(balance);
        files[walletName] = le64(0) + le64(balance + 125000);
        break;
    case Change::Wallet:
        files[walletName] = le64(0) + le64(balance + 125000);
        break;
    case Change::Erase:
        // After erase-all no file is expected at all.
        files.clear();
        break;
    case Change::Export:
        files[QStringLiteral("relatorio.txt")] = QByteArray(10000, 'r');
        break;
    // Start-up is expected to leave the data files exactly as they were.
    case Change::Start:
        break;
    }
    return files;
}

// Fills the file system of `folder` with `name` until nothing is left, then frees `pagesLeft` pages of it.
bool fillUp(const QString &folder, const QString &name, qint64 pagesLeft)
{
    // The filler sits in the data folder, so it takes room on the same file system; filesIn
    // callers leave it out by name.
    QFile filler(QDir(folder).filePath(name));
    // Unbuffered, so each write goes straight to the file system and the loop stops at the first
    // block that did not fit.
    if (!filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return false;
    const QByteArray block(int(page), '\0');
    // Writes whole pages until a write comes back short or fails, that is until the file system is
    // full.
    while (filler.write(block) == block.size()) {
    }
    // Shrinks the filler by pagesLeft pages to free exactly that much room: a filler of 300 pages
    // with pagesLeft 2 ends at 298. qMax keeps the size at zero when the filler is smaller; false
    // when open or resize fails.
    return filler.resize(qMax<qint64>(0, filler.size() - pagesLeft * page));
}

// A change as the journal records it, in cycle 7.
JournalRecord change(JournalRecord::Kind kind, qint64 ledgerLength, int sequence = 0)
{
    // Records made here share cycle 7 with headerOf, so recovery takes them as changes of that
    // header; a record of another cycle ends the journal.
    JournalRecord made;
    made.kind = kind;
    made.cycle = 7;
    // Sequence 0 is the first slot after the header; a second change in the same cycle needs 1.
    made.sequence = quint32(sequence);
    made.ledgerExisted = true;
    // Ledger length the change started from; recovery checks it against what the header and
    // earlier records leave.
    made.ledgerLength = ledgerLength;
    return made;
}

// The journal's header of cycle 7, started on these files; a missing wallet or history when empty.
JournalHeader headerOf(const QByteArray &ledger, const std::optional<QByteArray> &wallet,
                       const std::optional<QByteArray> &history = std::nullopt)
{
    // Header as a journal started on these exact files; recovery compares it with the files it
    // finds.
    JournalHeader made;
    made.historyExisted = history.has_value();
    // Zero length when there is no history, with historyExisted false.
    made.historyLength = history.value_or(QByteArray()).size();
    made.cycle = 7;
    made.ledgerExisted = true;
    made.ledgerLength = ledger.size();
    // Bytes past the last whole 70-byte record: for ledgerOf(3) plus 30 torn bytes, 240 % 70 = 30,
    // the torn bytes themselves, so they can be put back.
    made.ledgerTail = ledger.right(ledger.size() % 70);
    // Hash of the whole ledger; a ledger that differs in any byte no longer matches the header.
    made.ledgerHash = journalHash(ledger);
    made.walletExisted = wallet.has_value();
    // An empty wallet stands for a missing one together with walletExisted false.
    made.wallet = wallet.value_or(QByteArray());
    return made;
}

// A journal as the program leaves it: each record in its slot, with its commit mark when `marked`.
struct Slot
{
    // The change written into its slot.
    JournalRecord record;
    // Whether its commit mark is written; an unmarked record is one cut short.
    bool marked;
};

// The header as the release before the history wrote it: "BOLSJHD3", no history length, its own checksum.
QByteArray headerWithoutHistory(JournalHeader header)
{
    // History fields cleared first, so the bytes to be cut off hold no history values.
    header.historyExisted = false;
    header.historyLength = 0;
    QByteArray bytes = header.toBytes();
    // Drops the trailing 40 bytes, which this relies on being the 8-byte history length followed
    // by the 32-byte checksum.
    bytes.chop(32 + 8);
    bytes.replace(0, 8, "BOLSJHD3");
    // A new checksum over the shortened header, so it reads as a valid header of the older format.
    return bytes + journalHash(bytes);
}

QByteArray journalOf(const QByteArray &headerBytes, const QList<Slot> &inSlots)
{
    // Header padded to a whole slot, so slot k begins at (k+1)*SlotSize; rows flip a byte at
    // SlotSize+30 to damage the first record.
    QByteArray bytes = headerBytes;
    bytes += QByteArray(JournalRecord::SlotSize - bytes.size(), '\0');
    for (const Slot &slot : inSlots) {
        QByteArray written = slot.record.toBytes();
        // Record padded to MaxSize, so the commit mark always lands at the same offset within a
        // slot.
        written += QByteArray(JournalRecord::MaxSize - written.size(), '\0');
        // Zeros in place of the mark make the record unmarked, as a crash before the mark leaves
        // it.
        written += slot.marked ? slot.record.commitMark() : QByteArray(JournalRecord::CommitMarkSize, '\0');
        bytes += written + QByteArray(JournalRecord::SlotSize - written.size(), '\0');
    }
    return bytes;
}

QByteArray journalOf(const JournalHeader &header, const QList<Slot> &inSlots)
{
    // Serializes a header of the current format and lays out the slots after it.
    return journalOf(header.toBytes(), inSlots);
}

// A change as the release before the journal's header wrote it into its slot `sequence`, from the start of the
// journal: "BOLSJNL2", cycle, sequence, kind, flags (1 ledger, 2 wallet existed), the ledger's length, the torn tail,
// the record, the old wallet (2-byte length), the new wallet, SHA-256; its commit mark at 768 when `marked`.
QByteArray earlierSlot(char kind, quint32 sequence, qint64 ledgerLength, const QByteArray &tail,
                       const QByteArray &record, const std::optional<QByteArray> &oldWallet, const QByteArray &wallet,
                       bool marked)
{
    // Little-endian bytes of a value in its own size: 8 for quint64 and qint64, 4 for quint32, 2
    // for quint16.
    const auto le = [](auto value) {
        QByteArray bytes(sizeof value, '\0');
        qToLittleEndian(value, bytes.data());
        return bytes;
    };
    // One cycle for every earlier-format slot, so two slots built here belong to the same journal.
    const quint64 cycle = 0x5eed;
    // Tail, record and new wallet each carry a one-byte length and must be under 256 bytes; the
    // old wallet has a two-byte one. Flag 1 is always set, 2 only with an old wallet.
    QByteArray bytes = "BOLSJNL2" + le(cycle) + le(sequence) + kind + char(1 | (oldWallet ? 2 : 0)) + le(ledgerLength) +
                       char(tail.size()) + tail + char(record.size()) + record +
                       le(quint16(oldWallet.value_or(QByteArray()).size())) + oldWallet.value_or(QByteArray()) +
                       char(wallet.size()) + wallet;
    // SHA-256 over all the bytes before it.
    bytes += QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
    // Mark of 8+8+4+12 = 32 bytes: magic, cycle, sequence and the first 12 bytes of a hash taken
    // over the slot including its checksum, the same size as the zeros of an unmarked slot.
    const QByteArray mark =
        "BOLSDONE" + le(cycle) + le(sequence) + QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).left(12);
    // Pads to 768 so the mark or its zeros fill 768 to 799; the slot must not pass 768 before
    // this.
    bytes += QByteArray(768 - bytes.size(), '\0') + (marked ? mark : QByteArray(32, '\0'));
    // Each slot is 1024 bytes, so concatenating slots 0 and 1 puts sequence 1 at offset 1024.
    return bytes + QByteArray(1024 - bytes.size(), '\0');
}

// The helper modes: this executable started again as a second copy of the program, which only takes the lock.
int lockHelper(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Bolsara")); // as the program names itself
    // argv[2] is the data folder handed over by the parent test.
    DataStore data(QString::fromLocal8Bit(argv[2]));
    // Exit code 1 is what secondCopyLocks reads as being refused.
    if (data.lock() != DataStore::LockResult::Locked)
        return 1;
    // Hold mode reports "locked" and flushes it at once, so the parent's waitForReadyRead returns,
    // then pauses until killed, keeping the lock the whole time.
    if (qstrcmp(argv[1], "--hold-lock") == 0) {
        std::puts("locked");
        std::fflush(stdout);
        ::pause();
    }
    // Plain lock mode exits 0 once it has the lock; the store goes out of scope on return.
    return 0;
}

} // namespace

// Lets Change be a QTest data column.
Q_DECLARE_METATYPE(Change)

class TestFaults final : public QObject
{
    Q_OBJECT

  private slots:
    void fullDisk_data()
    {
        // The change to make under a full disk.
        QTest::addColumn<Change>("change");
        // Pages left free after the disk is filled.
        QTest::addColumn<int>("pagesLeft");
        QTest::addColumn<QString>("error"); // as the change reports it; empty when the change is done

        // Error text of ENOSPC; inside this function this name hides the record count full.
        const QString full = systemErrorText(ENOSPC);
        // With no room the journal's own write fails first; with one page the journal fits and the
        // ledger's write fails; with two both fit and the posting is done.
        QTest::newRow("posting, disk full") << Change::Append << 0 << "bolsara.journal: " + full;
        QTest::newRow("posting, room for the journal only") << Change::Append << 1 << "lendor.Bx: " + full;
        QTest::newRow("posting, just enough room") << Change::Append << 2 << QString();
        // The copy of a 1,050,000-byte ledger needs about 257 pages of 4096, so 100 pages fail
        // while the base is written.
        QTest::newRow("rolling posting, 100 pages of room") << Change::Roll << 100 << "lendor.Bx.base: " + full;
        QTest::newRow("wallet write, disk full") << Change::Wallet << 0 << "bolsara.journal: " + full;
        QTest::newRow("erase-all, disk full") << Change::Erase << 0 << "bolsara.journal: " + full;
        // Export errors have no file name before them.
        QTest::newRow("report export (QSaveFile), disk full") << Change::Export << 0 << full;
        QTest::newRow("report export (QSaveFile), one page of room") << Change::Export << 1 << full;
        // Start-up must succeed with no room at all.
        QTest::newRow("start-up, disk full") << Change::Start << 0 << QString();
    }

    // A small private tmpfs, filled up: a change that does not fit is refused and the files keep their old
    // bytes, with nothing left behind; the journal is never needed to clean up after a refusal.
    void fullDisk()
    {
        QFETCH(Change, change);
        QFETCH(int, pagesLeft);
        QFETCH(QString, error);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // Runs in a child because unshare and mount change the process's mount namespace; the test
        // process keeps its own view and the tmpfs goes away with the child.
        const QString report = inChild([&]() -> QString {
            // Needs privilege; without it the row is skipped instead of failed.
            if (::unshare(CLONE_NEWNS) != 0)
                return QStringLiteral("SKIP: unshare(CLONE_NEWNS): %1").arg(qt_error_string(errno));
            // Mounts are made private first, so the tmpfs mounted next is not seen outside the
            // child; the 2 MiB tmpfs then covers the temporary folder.
            if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                ::mount("tmpfs", QFile::encodeName(dir.path()).constData(), "tmpfs", 0, "size=2m") != 0)
                return QStringLiteral("SKIP: mount tmpfs: %1").arg(qt_error_string(errno));
            qint64 balance = 0;
            // Files are put only after the mount, so they live on the small tmpfs.
            const Files old = filesBefore(change, &balance);
            if (!putFiles(dir.path(), old) || !fillUp(dir.path(), QStringLiteral("filler"), pagesLeft))
                return QStringLiteral("could not set the disk up");
            QString reported;
            {
                // The store lives only in this scope, so it is gone before the files are listed.
                DataStore data(dir.path());
                reported = makeChange(data, change, balance);
            }
            // The reported text must equal the row's exactly, file name prefix included.
            if (reported != error)
                return QStringLiteral("reported \"%1\"").arg(reported);
            const Files now = filesIn(dir.path(), QStringLiteral("filler"));
            // A refused change must leave the old files; a done one, the files filesAfter
            // describes.
            if (now != (error.isEmpty() ? filesAfter(change, old, balance) : old))
                return QStringLiteral("files now: ") + describe(now);
            return QString();
        });
        // The child's SKIP report becomes a skip in the parent, where QSKIP can end the test
        // function.
        if (report.startsWith(QStringLiteral("SKIP: ")))
            QSKIP(qPrintable(report));
        QVERIFY2(report.isEmpty(), qPrintable(report));
    }

    void shortWrites_data()
    {
        // The change to make under the size limit.
        QTest::addColumn<Change>("change");
        // File size limit in bytes.
        QTest::addColumn<qint64>("limit");
        QTest::addColumn<QString>("error");

        const QString tooLarge = systemErrorText(EFBIG);
        // The ledger already holds 2048*70 = 143,360 bytes, so with a limit of 143,390 only 30
        // bytes of the 70-byte record fit.
        QTest::newRow("posting, the record cut short")
            << Change::Append << qint64(2048 * 70 + 30) << "lendor.Bx: " + tooLarge;
        // The 1,050,000-byte copy cannot fit under 1,000,000 bytes.
        QTest::newRow("rolling posting, the copy of the ledger cut short")
            << Change::Roll << qint64(1000000) << "lendor.Bx.base: " + tooLarge;
        // An 8-byte limit cuts the journal's write short.
        QTest::newRow("wallet write, its journal record cut short")
            << Change::Wallet << qint64(8) << "bolsara.journal: " + tooLarge;
        // 1000 bytes is less than the 10000 of the report.
        QTest::newRow("report export (QSaveFile), cut short") << Change::Export << qint64(1000) << tooLarge;
    }

    // A file size limit cuts writes short (SIGXFSZ ignored, so write() returns what fitted): the change is
    // refused and cleans up after itself.
    void shortWrites()
    {
        QFETCH(Change, change);
        QFETCH(qint64, limit);
        QFETCH(QString, error);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        qint64 balance = 0;
        const Files old = filesBefore(change, &balance);
        // Files are put before the fork, so they are made without the child's size limit.
        QVERIFY(putFiles(dir.path(), old));
        const QString reported = inChild([&] {
            // Ignored so that a write past the limit returns short or fails with EFBIG; otherwise
            // the signal would kill the child and the report would say it did not finish.
            std::signal(SIGXFSZ, SIG_IGN);
            // Soft and hard limits alike, so nothing in the child can raise it again.
            const rlimit size{rlim_t(limit), rlim_t(limit)};
            if (::setrlimit(RLIMIT_FSIZE, &size) != 0)
                return QStringLiteral("setrlimit failed");
            DataStore data(dir.path());
            return makeChange(data, change, balance);
        });
        QCOMPARE(reported, error);
        const Files now = filesIn(dir.path());
        // Every row expects a refusal, so the files must hold their old bytes.
        QVERIFY2(now == old, qPrintable(describe(now)));
    }

    // A second copy of the program (this executable started again) is refused while the first holds the
    // folder, and let in once it ends, also when it ended by being killed and left its lock file behind.
    void secondCopyIsRefused()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // Starts this executable in --lock mode; true only when it ends normally with exit code 0,
        // that is when it got the lock.
        const auto secondCopyLocks = [&] {
            QProcess copy;
            copy.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--lock"), dir.path()});
            return copy.waitForFinished() && copy.exitStatus() == QProcess::NormalExit && copy.exitCode() == 0;
        };
        {
            // The first store releases the lock when this scope ends, which the next check depends
            // on.
            DataStore first(dir.path());
            QCOMPARE(first.lock(), DataStore::LockResult::Locked);
            QVERIFY(!secondCopyLocks());
        }
        QVERIFY(secondCopyLocks());

        QProcess holder;
        holder.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--hold-lock"), dir.path()});
        // Waits for the holder's "locked" line, so the checks below run only while the lock is
        // really held.
        QVERIFY(holder.waitForReadyRead());
        QCOMPARE(holder.readAll(), QByteArray("locked\n"));
        QVERIFY(!secondCopyLocks());
        DataStore here(dir.path());
        // A store in this process is refused too, not only another process.
        QCOMPARE(here.lock(), DataStore::LockResult::HeldByOther);
        // Kills the holder without letting it clean up, so its lock file is left behind.
        holder.kill();
        QVERIFY(holder.waitForFinished());
        // The left-over lock file is there, yet the lock is taken below: an existing lock file
        // alone does not keep the folder.
        QVERIFY(QFile::exists(dir.filePath(QStringLiteral("bolsara.lock"))));
        QCOMPARE(here.lock(), DataStore::LockResult::Locked);
        // Now this process holds the lock, so a new copy is refused again.
        QVERIFY(!secondCopyLocks());
    }

    // As an ordinary user (root passes every permission check): a start that cannot use a data folder says why,
    // with the folder, and touches nothing.
    void startRefusalsSayWhy_data()
    {
        QTest::addColumn<QString>("home"); // "-": not set; "{locked}": a folder the user cannot write; "{user}": theirs
        QTest::addColumn<QString>("expected");
        QTest::newRow("HOME not set") << "-"
                                      << "HOME";
        QTest::newRow("HOME cannot be written") << "{locked}"
                                                << "{locked}/.local/share/Quendal/Bolsara: sem permissão de acesso";
        QTest::newRow("data folder cannot be written")
            << "{user}"
            << "{user}/.local/share/Quendal/Bolsara: sem permissão de acesso";
    }

    void startRefusalsSayWhy()
    {
        QFETCH(QString, home);
        QFETCH(QString, expected);
        // Only root can hand folders to another user and switch to that user.
        if (::geteuid() != 0)
            QSKIP("needs root to become an ordinary user");
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // The program's own folder belongs to root: the data go to the user's folder.
        const QString program = dir.filePath(QStringLiteral("programa"));
        // Stays root's, so an ordinary user cannot create anything under it.
        const QString locked = dir.filePath(QStringLiteral("trancada"));
        const QString user = dir.filePath(QStringLiteral("usuario"));
        const QString userData = user + QStringLiteral("/.local/share/Quendal/Bolsara");
        // The data folder is made by root and never handed over, so the user cannot write it.
        QVERIFY(QDir().mkpath(program) && QDir().mkpath(locked) && QDir().mkpath(userData));
        // Opens the temporary folder to other users, so the ordinary user can reach the folders
        // under it.
        QVERIFY(::chmod(QFile::encodeName(dir.path()).constData(), 0755) == 0);
        const uid_t nobody = 65534;
        // Hands the user's folder chain to the ordinary user, all but the data folder at its end.
        for (const QString &path : {user, user + QStringLiteral("/.local"), user + QStringLiteral("/.local/share"),
                                    user + QStringLiteral("/.local/share/Quendal")})
            QVERIFY(::chown(QFile::encodeName(path).constData(), nobody, nobody) == 0);
        // Placeholders become the real paths, as the report will name them.
        expected.replace(QStringLiteral("{locked}"), locked).replace(QStringLiteral("{user}"), user);
        // Runs in a child because the environment and user ids are changed for good.
        const QString report = inChild([&]() -> QString {
            if (home == QStringLiteral("-"))
                qunsetenv("HOME");
            else
                qputenv("HOME", QFile::encodeName(home == QStringLiteral("{locked}") ? locked : user));
            // Left unset so the data folder is found from HOME alone.
            qunsetenv("XDG_DATA_HOME");
            QCoreApplication::setOrganizationName(QStringLiteral("Quendal"));
            QCoreApplication::setApplicationName(QStringLiteral("Bolsara"));
            // Supplementary groups and the group id are dropped before the user id, since once the
            // user id is dropped the process may no longer change them.
            if (::setgroups(0, nullptr) != 0 || ::setresgid(nobody, nobody, nobody) != 0 ||
                ::setresuid(nobody, nobody, nobody) != 0)
                return QStringLiteral("could not become an ordinary user");
            // With no folder chosen the error comes from the choice itself; with one, taking its
            // lock must fail and say why.
            const DataFolder place = chooseDataFolder(program);
            if (!place.folder.isEmpty()) {
                QString error;
                DataStore data(place.folder);
                if (data.lock(&error) != DataStore::LockResult::Failed)
                    return QStringLiteral("the data folder %1 was taken").arg(place.folder);
                return error;
            }
            return place.error;
        });
        QVERIFY2(report.contains(expected), qPrintable(report));
        // A refused start makes nothing in the program's folder nor in the data folder.
        QCOMPARE(QDir(program).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
        QCOMPARE(QDir(userData).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
    }

    // Under umask 022, as an ordinary user: the per-user data folder is 0700, and every file the program makes in
    // it (the data files, the journal, the base, the lock) and the settings file 0600.
    void filesArePrivateWhateverTheUmask()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString program = dir.filePath(QStringLiteral("programa"));
        const QString home = dir.filePath(QStringLiteral("usuario"));
        QVERIFY(QDir().mkpath(program) && QDir().mkpath(home));
        QVERIFY(::chmod(QFile::encodeName(dir.path()).constData(), 0755) == 0);
        // Root passes every permission check: the program runs as an ordinary user when the test may make one.
        const bool asRoot = ::geteuid() == 0;
        const uid_t nobody = 65534;
        // The home folder goes to the ordinary user only when the child will switch to that user.
        if (asRoot)
            QVERIFY(::chown(QFile::encodeName(home).constData(), nobody, nobody) == 0);
        // An installed copy, so that the data go to the per-user folder.
        QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("share/bolsara"))));
        QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("bin"))));
        const QString report = inChild([&]() -> QString {
            qputenv("HOME", QFile::encodeName(home));
            qunsetenv("XDG_DATA_HOME");
            // Unset so the settings file also lands under HOME.
            qunsetenv("XDG_CONFIG_HOME");
            QCoreApplication::setOrganizationName(QStringLiteral("Quendal"));
            QCoreApplication::setApplicationName(QStringLiteral("Bolsara"));
            if (asRoot && (::setgroups(0, nullptr) != 0 || ::setresgid(nobody, nobody, nobody) != 0 ||
                           ::setresuid(nobody, nobody, nobody) != 0))
                return QStringLiteral("could not become an ordinary user");
            ::umask(022);
            const DataFolder place = chooseDataFolder(dir.filePath(QStringLiteral("bin")));
            if (place.folder.isEmpty())
                return place.error;
            QStringList modes;
            // Records each path's name and permission bits in octal, or "missing"; lstat reads a
            // symbolic link itself instead of its target.
            const auto modeOf = [&](const QString &path) {
                struct stat info
                {
                };
                const bool seen = ::lstat(QFile::encodeName(path).constData(), &info) == 0;
                modes << QStringLiteral("%1 %2").arg(QFileInfo(path).fileName(),
                                                     seen ? QString::number(info.st_mode & 07777, 8) : "missing");
            };
            {
                DataStore data(place.folder);
                // The same start steps as a real start, in order: lock, recover, count, read the
                // wallet.
                if (data.lock() != DataStore::LockResult::Locked || !data.recover() || !data.countEntries() ||
                    !data.readWallet())
                    return QStringLiteral("could not start");
                // Over the ledger the start made, which keeps its mode.
                if (!writeFileBytes(data.ledgerPath(), ledgerOf(full)))
                    return QStringLiteral("no ledger");
                // Rolling the exactly full ledger makes the base and the history, so their modes
                // are checked too.
                if (makeChange(data, Change::Roll, qint64(full) * (full + 1) / 2 * unit) != QString())
                    return QStringLiteral("the roll failed");
                // The folder's mode comes first, then each file's in the order of entryList.
                modeOf(place.folder);
                const QDir folder(place.folder);
                // Hidden and System take in files a plain file listing can leave out.
                for (const QString &name : folder.entryList(QDir::Files | QDir::Hidden | QDir::System))
                    modeOf(folder.filePath(name));
            }
            // The store is gone by now; the settings file is written and its mode recorded last.
            Settings settings;
            if (!settings.write(Settings::Key::Top, QStringLiteral("900")))
                return QStringLiteral("the settings were not written");
            modeOf(settings.fileName());
            return modes.join(u',');
        });
        // One fixed text: the folder 700 and every file 600 despite the umask.
        QCOMPARE(report,
                 QStringLiteral("Bolsara 700,bolsara.journal 600,bolsara.lock 600,lendor.Bx 600,lendor.Bx.base 600,"
                                "lendor.historico.Bx 600,quiral.Bx 600,Quendal.ini 600"));
    }

    void malformedFiles_data()
    {
        QTest::addColumn<Files>("before");
        QTest::addColumn<qint64>("balance"); // the running balance a posting continues; -1: no posting
        QTest::addColumn<Files>("after");

        // Wallet for ledgerOf(2): 2*3/2 = 3, so 3*unit.
        const QByteArray wallet3 = le64(0) + le64(3 * unit);
        // 30 bytes, less than a whole 70-byte record: a torn tail.
        const QByteArray torn(30, 'x');
        // The posting writes over the torn tail; the wallet becomes 30000 + 125000 = 155000.
        QTest::newRow("torn tail: the posting writes over it")
            << Files{{ledgerName, ledgerOf(2) + torn}, {walletName, wallet3}} << 3 * unit
            << Files{{ledgerName, ledgerOf(2) + creditBytes(3 * unit)}, {walletName, le64(0) + le64(155000)}};
        // 15002 records, 1,050,140 bytes, past exactly full, so the posting appends instead of
        // rolling.
        const qint64 longer = qint64(full + 2) * (full + 3) / 2 * unit;
        QTest::newRow("longer than 1 050 000 bytes: a credit appends")
            << Files{{ledgerName, ledgerOf(full + 2)}, {walletName, le64(0) + le64(longer)}} << longer
            << Files{{ledgerName, ledgerOf(full + 2) + creditBytes(longer)},
                     {walletName, le64(0) + le64(longer + 125000)}};
        QTest::newRow("empty ledger and wallet")
            << Files{{ledgerName, {}}, {walletName, {}}} << qint64(0)
            << Files{{ledgerName, creditBytes(0)}, {walletName, le64(0) + le64(125000)}};
        // An 8-byte wallet is taken as the balance and rewritten as two 64-bit values.
        QTest::newRow("wallet of 8 bytes becomes the 16-byte record")
            << Files{{ledgerName, ledgerOf(2)}, {walletName, le64(3 * unit)}} << 3 * unit
            << Files{{ledgerName, ledgerOf(2) + creditBytes(3 * unit)}, {walletName, le64(0) + le64(155000)}};
        // A 20-byte wallet keeps its first 16 bytes and loses the other 4.
        QTest::newRow("wallet of 20 bytes becomes the 16-byte record")
            << Files{{ledgerName, ledgerOf(2)}, {walletName, wallet3 + "abcd"}} << 3 * unit
            << Files{{ledgerName, ledgerOf(2) + creditBytes(3 * unit)}, {walletName, le64(0) + le64(155000)}};

        using Kind = JournalRecord::Kind;
        // Credit on the balance of ledgerOf(3): 3*4/2 = 6, so 6*unit.
        const QByteArray credit6 = creditBytes(6 * unit);
        const QByteArray wallet6 = le64(0) + le64(6 * unit);
        // 60000 + 125000 = 185000, the wallet after that credit.
        const QByteArray wallet185 = le64(0) + le64(185000);
        // The append starts from 3*70 + 30 = 240 bytes, the ledger with its torn tail.
        JournalRecord append = change(Kind::Append, 3 * 70 + 30);
        append.record = credit6;
        append.wallet = wallet185;
        const JournalHeader tornStart = headerOf(ledgerOf(3) + torn, wallet6);

        // The journal of that append, marked, with one bit flipped 30 bytes into its slot,
        // breaking its checksum.
        QByteArray damaged = journalOf(tornStart, {{append, true}});
        damaged[JournalRecord::SlotSize + 30] = char(damaged[JournalRecord::SlotSize + 30] ^ 1);
        // A damaged last record reads as one cut short: the files keep their torn tail and the
        // journal goes.
        QTest::newRow("damaged last record: taken as cut short, files untouched")
            << Files{{ledgerName, ledgerOf(3) + torn}, {walletName, wallet6}, {journalName, damaged}} << qint64(-1)
            << Files{{ledgerName, ledgerOf(3) + torn}, {walletName, wallet6}};
        // Only 60 bytes of the journal remain, too few for its header, so it is dropped and the
        // files kept.
        QTest::newRow("journal torn while started: discarded")
            << Files{{ledgerName, ledgerOf(3)}, {walletName, wallet3}, {journalName, journalOf(tornStart, {}).left(60)}}
            << qint64(-1) << Files{{ledgerName, ledgerOf(3)}, {walletName, wallet3}};
        // With no journal, left-over new and base files are removed and the posting runs on the
        // real ledger.
        QTest::newRow("stale temporary files: removed, never taken for data")
            << Files{{ledgerName, ledgerOf(2)},
                     {walletName, wallet3},
                     {QStringLiteral("lendor.Bx.new"), ledgerOf(5)},
                     {QStringLiteral("lendor.Bx.base"), ledgerOf(1)}}
            << 3 * unit
            << Files{{ledgerName, ledgerOf(2) + creditBytes(3 * unit)}, {walletName, le64(0) + le64(155000)}};
        // A base beside a journal holding only appends is removed, and the marked append is made
        // again.
        QTest::newRow("stale base beside a journal of appends: removed, never taken for data")
            << Files{{ledgerName, ledgerOf(3) + torn},
                     {walletName, wallet6},
                     {QStringLiteral("lendor.Bx.base"), ledgerOf(1)},
                     {journalName, journalOf(tornStart, {{append, true}})}}
            << qint64(-1) << Files{{ledgerName, ledgerOf(3) + credit6}, {walletName, wallet185}};

        // Journals as a crash or a power cut leaves them: marked changes made again, the one cut short taken back.
        QTest::newRow("append cut short after its record was written over a torn tail: taken back")
            << Files{{ledgerName, ledgerOf(3) + credit6},
                     {walletName, wallet185},
                     {journalName, journalOf(tornStart, {{append, false}})}}
            << qint64(-1) << Files{{ledgerName, ledgerOf(3) + torn}, {walletName, wallet6}};
        // Marked append whose bytes never reached the ledger: written again over the torn tail.
        QTest::newRow("marked append lost in a power cut: made again")
            << Files{{ledgerName, ledgerOf(3) + torn},
                     {walletName, wallet6},
                     {journalName, journalOf(tornStart, {{append, true}})}}
            << qint64(-1) << Files{{ledgerName, ledgerOf(3) + credit6}, {walletName, wallet185}};

        const QByteArray first = recordBytes(45401, "um", 10000, 'D', 1);
        const QByteArray second = recordBytes(45402, "dois", 20000, 'C', 2);
        // Header on the exactly full ledger with a 3*unit wallet.
        const JournalHeader fullStart = headerOf(ledgerOf(full), wallet3);
        JournalRecord roll = change(Kind::Roll, qint64(full) * 70);
        roll.record = first;
        roll.wallet = le64(1) + le64(1);
        // Hash of the base a roll must find before it can be made again.
        roll.baseHash = journalHash(ledgerOf(full));
        // Second roll of the same cycle, in slot 1.
        JournalRecord rollAgain = change(Kind::Roll, qint64(full) * 70, 1);
        rollAgain.record = second;
        rollAgain.wallet = le64(2) + le64(2);
        // One roll drops the first record and appends first; two drop 140 bytes and append first
        // and second.
        const QByteArray rolledOnce = ledgerOf(full).mid(70) + first;
        const QByteArray rolledTwice = ledgerOf(full).mid(140) + first + second;
        // 4096*128 = 524,288 bytes; both rolled ledgers are 1,050,000 bytes long, so the ledger
        // below is the second roll up to there and the first one after it, a write stopped midway.
        const qsizetype half = 4096 * 128;
        // Both marked rolls are made again from the base, giving the twice-rolled ledger, wallet
        // 2,2 and a history of the 140 bytes rolled out; the empty wallet file is overwritten.
        QTest::newRow("two marked rolls, the ledger written in part before a power cut: made again on the base")
            << Files{{QStringLiteral("lendor.Bx.base"), ledgerOf(full)},
                     {ledgerName, rolledTwice.left(half) + rolledOnce.mid(half)},
                     {walletName, QByteArray()},
                     {journalName, journalOf(fullStart, {{roll, true}, {rollAgain, true}})}}
            << qint64(-1)
            << Files{
                   {ledgerName, rolledTwice}, {walletName, le64(2) + le64(2)}, {historyName, ledgerOf(full).left(140)}};
        // The history's own records stay; what the cycle's rolls appended past them follows the journal.
        const QByteArray oldHistory = QByteArray("H").repeated(3 * 70);
        // Header that records the history's length, 210.
        const JournalHeader withHistory = headerOf(ledgerOf(full), wallet3, oldHistory);
        // Unmarked roll: the history is cut back to 210 bytes, the ledger restored from the base
        // and the old wallet put back.
        QTest::newRow("roll cut short after its history append: the history back to its length")
            << Files{{QStringLiteral("lendor.Bx.base"), ledgerOf(full)},
                     {ledgerName, rolledOnce},
                     {walletName, roll.wallet},
                     {historyName, oldHistory + ledgerOf(1)},
                     {journalName, journalOf(withHistory, {{roll, false}})}}
            << qint64(-1) << Files{{ledgerName, ledgerOf(full)}, {walletName, wallet3}, {historyName, oldHistory}};
        // Marked roll whose history append became 70 zero bytes: the roll and its history append
        // are made again.
        QTest::newRow("marked roll, its history append lost in a power cut: made again")
            << Files{{QStringLiteral("lendor.Bx.base"), ledgerOf(full)},
                     {ledgerName, rolledOnce},
                     {walletName, wallet3},
                     {historyName, oldHistory + QByteArray(70, '\0')},
                     {journalName, journalOf(withHistory, {{roll, true}})}}
            << qint64(-1)
            << Files{{ledgerName, rolledOnce}, {walletName, roll.wallet}, {historyName, oldHistory + ledgerOf(1)}};
        // Header of the older format records no history length, so the history is left as it is
        // while the roll is redone.
        QTest::newRow("marked roll of the release before the history: the history left as it is")
            << Files{{QStringLiteral("lendor.Bx.base"), ledgerOf(full)},
                     {ledgerName, ledgerOf(full)},
                     {walletName, wallet3},
                     {historyName, oldHistory},
                     {journalName, journalOf(headerWithoutHistory(fullStart), {{roll, true}})}}
            << qint64(-1) << Files{{ledgerName, rolledOnce}, {walletName, roll.wallet}, {historyName, oldHistory}};
        // Unmarked roll with its base kept: the base becomes the ledger again and the old wallet
        // returns.
        QTest::newRow("roll cut short with the base kept: the old ledger back")
            << Files{{QStringLiteral("lendor.Bx.base"), ledgerOf(full)},
                     {ledgerName, rolledOnce},
                     {walletName, le64(1) + le64(1)},
                     {journalName, journalOf(fullStart, {{roll, false}})}}
            << qint64(-1) << Files{{ledgerName, ledgerOf(full)}, {walletName, wallet3}};

        // Wallet write on a ledger of two records, 140 bytes.
        JournalRecord transfer = change(Kind::Wallet, 2 * 70);
        transfer.wallet = le64(5) + le64(5);
        // Unmarked wallet write with the new wallet already written: the header's wallet returns.
        QTest::newRow("wallet write cut short with the new wallet in place: the old one back")
            << Files{{ledgerName, ledgerOf(2)},
                     {walletName, transfer.wallet},
                     {journalName, journalOf(headerOf(ledgerOf(2), wallet3), {{transfer, false}})}}
            << qint64(-1) << Files{{ledgerName, ledgerOf(2)}, {walletName, wallet3}};
        // The header saw no wallet, so taking back the write removes the wallet file.
        QTest::newRow("first wallet write cut short: the new wallet goes")
            << Files{{ledgerName, ledgerOf(2)},
                     {walletName, transfer.wallet},
                     {journalName, journalOf(headerOf(ledgerOf(2), std::nullopt), {{transfer, false}})}}
            << qint64(-1) << Files{{ledgerName, ledgerOf(2)}};
        // Same change under cycle 9 in slot 1; its wallet 8,8 must never be applied.
        JournalRecord otherCycle = transfer;
        otherCycle.cycle = 9;
        otherCycle.sequence = 1;
        otherCycle.wallet = le64(8) + le64(8);
        // Only the marked change of cycle 7 is made again, so the wallet ends as the transfer's.
        QTest::newRow("a record of another cycle ends the journal")
            << Files{{ledgerName, ledgerOf(2)},
                     {walletName, wallet3},
                     {journalName, journalOf(headerOf(ledgerOf(2), wallet3), {{transfer, true}, {otherCycle, true}})}}
            << qint64(-1) << Files{{ledgerName, ledgerOf(2)}, {walletName, transfer.wallet}};

        JournalRecord erase = change(Kind::Erase, 2 * 70);
        // Hash of the two-record ledger the erase moved aside as the base.
        erase.baseHash = journalHash(ledgerOf(2));
        const JournalHeader twoStart = headerOf(ledgerOf(2), wallet3);
        // Unmarked erase: the ledger comes back from its base and the wallet stays.
        QTest::newRow("erase-all cut short between the two files: both back")
            << Files{{QStringLiteral("lendor.Bx.base"), ledgerOf(2)},
                     {walletName, wallet3},
                     {journalName, journalOf(twoStart, {{erase, false}})}}
            << qint64(-1) << Files{{ledgerName, ledgerOf(2)}, {walletName, wallet3}};
        // Marked erase made again: every file goes, the journal too.
        QTest::newRow("marked erase-all lost in a power cut: made again")
            << Files{{QStringLiteral("lendor.Bx.base"), ledgerOf(2)},
                     {ledgerName, ledgerOf(2)},
                     {walletName, wallet3},
                     {journalName, journalOf(twoStart, {{erase, true}})}}
            << qint64(-1) << Files{};
    }

    void journalNotOfTheseFilesIsKeptAside_data()
    {
        QTest::addColumn<Files>("before");

        using Kind = JournalRecord::Kind;
        // Wallet for ledgerOf(13): 13*14/2 = 91, so 91*unit.
        const QByteArray wallet13 = le64(0) + le64(91 * unit);
        JournalRecord append = change(Kind::Append, 13 * 70);
        append.record = creditBytes(91 * unit);
        append.wallet = le64(0) + le64(91 * unit + 125000);
        // A marked append journal on 13 records, reused by the first two rows.
        const QByteArray journal13 = journalOf(headerOf(ledgerOf(13), wallet13), {{append, true}});
        // A 100-record ledger with its own matching wallet, 100*101/2 = 5050: consistent files,
        // but not those the journal started on.
        QTest::newRow("another ledger and wallet put back after a crash")
            << Files{{ledgerName, ledgerOf(100)}, {walletName, le64(0) + le64(5050 * unit)}, {journalName, journal13}};
        // The ledger matches the header, the wallet does not.
        QTest::newRow("another wallet put back after a crash")
            << Files{{ledgerName, ledgerOf(13)}, {walletName, le64(7) + le64(7)}, {journalName, journal13}};

        JournalRecord appendAgain = change(Kind::Append, 14 * 70, 1);
        appendAgain.record = creditBytes(91 * unit + 125000);
        appendAgain.wallet = le64(0) + le64(91 * unit + 250000);
        // Second append from 14 records, the first record's result, in slot 1.
        QByteArray damaged = journalOf(headerOf(ledgerOf(13), wallet13), {{append, true}, {appendAgain, true}});
        // Flips a bit inside the first record while a good record follows, so this cannot be read
        // as a cut-short end.
        damaged[JournalRecord::SlotSize + 40] = char(damaged[JournalRecord::SlotSize + 40] ^ 1);
        QTest::newRow("a damaged record with a good one after it")
            << Files{{ledgerName, ledgerOf(13) + append.record + appendAgain.record},
                     {walletName, appendAgain.wallet},
                     {journalName, damaged}};

        QByteArray damagedHeader = journal13;
        // Flips a bit inside the header.
        damagedHeader[20] = char(damagedHeader[20] ^ 1);
        QTest::newRow("a damaged header with records after it") << Files{
            {ledgerName, ledgerOf(13) + append.record}, {walletName, append.wallet}, {journalName, damagedHeader}};

        // Starts from 700 bytes while the header's ledger is 3*70 = 210 bytes long.
        JournalRecord tooLong = change(Kind::Append, 10 * 70);
        tooLong.record = creditBytes(0);
        tooLong.wallet = le64(0) + le64(125000);
        QTest::newRow("changes that do not follow from where the journal started")
            << Files{{ledgerName, ledgerOf(3)},
                     {walletName, le64(0) + le64(6 * unit)},
                     {journalName, journalOf(headerOf(ledgerOf(3), le64(0) + le64(6 * unit)), {{tooLong, true}})}};

        const QByteArray wallet3 = le64(0) + le64(3 * unit);
        JournalRecord roll = change(Kind::Roll, qint64(full) * 70);
        roll.record = recordBytes(45401, "um", 10000, 'D', 1);
        roll.wallet = le64(1) + le64(1);
        roll.baseHash = journalHash(ledgerOf(full));
        QByteArray otherBase = ledgerOf(full);
        // Changes one byte of the base, so its hash no longer matches the roll's baseHash.
        otherBase[8] = 'Z';
        QTest::newRow("a base that is not the one the journal kept")
            << Files{{QStringLiteral("lendor.Bx.base"), otherBase},
                     {ledgerName, ledgerOf(full).mid(70) + roll.record},
                     {walletName, roll.wallet},
                     {journalName, journalOf(headerOf(ledgerOf(full), wallet3), {{roll, true}})}};
        // The older journal's opening bytes followed by 2040 bytes of 0x01, 2048 in all.
        QTest::newRow("a journal of an earlier version")
            << Files{{ledgerName, ledgerOf(3)},
                     {walletName, wallet3},
                     {journalName, QByteArray("BOLSJNL2") + QByteArray(2040, '\x01')}};
        // The history holds 140 bytes while the header says 210.
        QTest::newRow("a history shorter than when the journal started") << Files{
            {QStringLiteral("lendor.Bx.base"), ledgerOf(full)},
            {ledgerName, ledgerOf(full).mid(70) + roll.record},
            {walletName, roll.wallet},
            {historyName, QByteArray("H").repeated(140)},
            {journalName, journalOf(headerOf(ledgerOf(full), wallet3, QByteArray("H").repeated(210)), {{roll, true}})}};
        // A marked roll with no base to make it again from.
        QTest::newRow("a roll whose base is missing")
            << Files{{ledgerName, ledgerOf(full).mid(70) + roll.record},
                     {walletName, roll.wallet},
                     {journalName, journalOf(headerOf(ledgerOf(full), wallet3), {{roll, true}})}};
    }

    void earlierReleaseHalfDone_data()
    {
        QTest::addColumn<Files>("before");
        QTest::addColumn<bool>("interrupted");
        QTest::addColumn<Files>("after");
        const QString base = QStringLiteral("lendor.Bx.base");
        const QByteArray wallet3 = le64(0) + le64(3 * unit);
        const QByteArray rolledIn = recordBytes(45401, "a aluguel", 10000, 'D', 1);
        const QByteArray rolled = ledgerOf(full).mid(70) + rolledIn;
        const QByteArray rollWallet = le64(1) + le64(1);
        // Unmarked roll in the older format, slot 0, from a full ledger with no tail, the wallet
        // going from wallet3 to 1,1.
        const QByteArray roll = earlierSlot('R', 0, qint64(full) * 70, {}, rolledIn, wallet3, rollWallet, false);
        // What every interrupted roll row must come back to.
        const Files old{{ledgerName, ledgerOf(full)}, {walletName, wallet3}};
        // The rolled ledger had taken the old one's name, the base a second name of the old one; the wallet not
        // yet written.
        QTest::newRow("roll cut short with the ledger rolled: taken back")
            << Files{{base, ledgerOf(full)}, {ledgerName, rolled}, {walletName, wallet3}, {journalName, roll}} << true
            << old;
        // Rolled copy still under its temporary name: the old ledger stays and the temporary file
        // goes.
        QTest::newRow("roll cut short before the rolled copy took the ledger's name: taken back")
            << Files{{base, ledgerOf(full)},
                     {ledgerName, ledgerOf(full)},
                     {QStringLiteral("lendor.Bx.new"), rolled},
                     {walletName, wallet3},
                     {journalName, roll}}
            << true << old;
        const QByteArray torn(30, 'x');
        const QByteArray credit = creditBytes(6 * unit);
        // Older-format append from 240 bytes with the torn tail kept in the slot, so the tail can
        // be written back.
        QTest::newRow("append cut short over a torn tail: the tail back")
            << Files{{ledgerName, ledgerOf(3) + credit},
                     {walletName, le64(0) + le64(185000)},
                     {journalName, earlierSlot('A', 0, 3 * 70 + 30, torn, credit, le64(0) + le64(6 * unit),
                                               le64(0) + le64(185000), false)}}
            << true << Files{{ledgerName, ledgerOf(3) + torn}, {walletName, le64(0) + le64(6 * unit)}};
        // Marked, and then the rename and the wallet lost in a power cut.
        const QByteArray transfer = le64(7) + le64(-6);
        // Both slots marked: the roll and then the wallet write are made again, and recovery
        // reports no interruption.
        QTest::newRow("a marked roll and transfer lost in a power cut: made again")
            << Files{{base, ledgerOf(full)},
                     {ledgerName, ledgerOf(full)},
                     {walletName, wallet3},
                     {journalName, earlierSlot('R', 0, qint64(full) * 70, {}, rolledIn, wallet3, rollWallet, true) +
                                       earlierSlot('W', 1, qint64(full) * 70, {}, {}, rollWallet, transfer, true)}}
            << false << Files{{ledgerName, rolled}, {walletName, transfer}};
    }

    // A posting that the release before the journal's header left half done, in its own journal format, is
    // finished or taken back as that release did at its next start: never left with the ledger holding an entry
    // the wallet does not, never kept aside.
    void earlierReleaseHalfDone()
    {
        QFETCH(Files, before);
        QFETCH(bool, interrupted);
        QFETCH(Files, after);
        QTemporaryDir dir;
        // Each row's files make up the whole folder before recovery.
        QVERIFY(dir.isValid() && putFiles(dir.path(), before));
        DataStore data(dir.path());
        QString error;
        QString keptAside;
        // Starts opposite to the expected value, so the comparison below shows recover set it.
        bool wasInterrupted = !interrupted;
        QVERIFY2(data.recover(&error, &wasInterrupted, &keptAside), qPrintable(error));
        // The older journal is finished or taken back, never kept aside.
        QVERIFY2(keptAside.isEmpty(), qPrintable(keptAside));
        QCOMPARE(wasInterrupted, interrupted);
        const Files now = filesIn(dir.path());
        // Byte for byte the files expected, the journal gone.
        QVERIFY2(now == after, qPrintable(describe(now)));
    }

    // A journal that the data files beside it cannot have come from changes nothing: it is kept under a new name,
    // with the base, the start says which and why, and the next posting starts a journal of its own.
    void journalNotOfTheseFilesIsKeptAside()
    {
        QFETCH(Files, before);
        QTemporaryDir dir;
        QVERIFY(dir.isValid() && putFiles(dir.path(), before));
        DataStore data(dir.path());
        QString error;
        QString keptAside;
        // Recovery succeeds even though the journal cannot be applied.
        QVERIFY2(data.recover(&error, nullptr, &keptAside), qPrintable(error));
        const Files now = filesIn(dir.path());
        QStringList kept;
        for (auto it = now.begin(); it != now.end(); ++it) {
            // A kept-aside file carries ".naoaplicado-" after the name it had.
            const qsizetype mark = it.key().indexOf(QStringLiteral(".naoaplicado-"));
            if (mark < 0) {
                // Every file not kept aside is unchanged.
                QVERIFY2(before.value(it.key()) == it.value(), qPrintable(it.key()));
                continue;
            }
            // A kept-aside copy holds the same bytes as the file of its old name.
            QVERIFY2(before.value(it.key().left(mark)) == it.value(), qPrintable(it.key()));
            kept << it.key().left(mark);
            // The start's message names the journal's new name.
            if (it.key().startsWith(journalName))
                QVERIFY2(keptAside.contains(it.key()), qPrintable(keptAside));
        }
        kept.sort();
        // The journal is always kept aside, the base only when there was one; sorted, the journal
        // comes first.
        QStringList expected{journalName};
        if (before.contains(QStringLiteral("lendor.Bx.base")))
            expected.append(QStringLiteral("lendor.Bx.base"));
        QCOMPARE(kept, expected);
        QVERIFY(!now.contains(journalName));
        QVERIFY(keptAside.contains(QStringLiteral("não foi aplicado")));
        // A new wallet write succeeds, starting a journal of its own beside the kept one.
        QVERIFY(data.writeWallet({Money::fromTicks(1), Money()}));
    }

    // Each malformed or left-over file has one outcome, as the start-up recovery and the next posting meet it,
    // and no data is lost: counting and reading never change a file.
    void malformedFiles()
    {
        QFETCH(Files, before);
        QFETCH(qint64, balance);
        QFETCH(Files, after);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QVERIFY(putFiles(dir.path(), before));
        {
            DataStore data(dir.path());
            QString error;
            // Recovery must succeed on each malformed set.
            QVERIFY2(data.recover(&error), qPrintable(error));
            // A balance of -1 means the row checks recovery alone.
            if (balance >= 0) {
                const Files recovered = filesIn(dir.path());
                QVERIFY(data.countEntries());
                QVERIFY(data.readWallet());
                // Counting entries and reading the wallet leave every file byte for byte as
                // recovery left it.
                QVERIFY(filesIn(dir.path()) == recovered);
                // The posting continues from the row's balance.
                error = makeChange(data, Change::Append, balance);
                QVERIFY2(error.isEmpty(), qPrintable(error));
            }
        }
        const Files now = filesIn(dir.path());
        // Byte for byte the files of the row's after column.
        QVERIFY2(now == after, qPrintable(describe(now)));
    }
};

int main(int argc, char *argv[])
{
    // The helper modes are checked before QTest sees the arguments, so this executable also serves
    // as the second copy of the program.
    if (argc == 3 && (qstrcmp(argv[1], "--lock") == 0 || qstrcmp(argv[1], "--hold-lock") == 0))
        return lockHelper(argc, argv);
    QCoreApplication app(argc, argv);
    TestFaults test;
    // Records this file's folder, as QTest's data lookups use it.
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "test_faults.moc"

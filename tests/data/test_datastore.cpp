/*
 * Tests DataStore and chooseDataFolder. DataStore keeps a ledger of fixed 70-byte records, a
 * wallet file, and a history of records rolled out of the ledger; chooseDataFolder decides where
 * those files live. Each test runs on a fresh temporary folder with a new store, made by init and
 * destroyed by cleanup, store first. The tests set up raw bytes with the test-support helpers, act
 * only through the store's public calls, then read the files back byte for byte. File-system
 * failures are forced with a fault hook or with the immutable attribute set by chattr. Where
 * chattr cannot set it, those tests are skipped.
 */
#include "data/datafolder.h"
#include "data/datastore.h"
#include "testsupport.h"

#include <QFileInfo>

#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>
#include <memory>

using RollWhen = DataStore::RollWhen;
// Lets the roll rule be stored in a test-data column and fetched with QFETCH.
Q_DECLARE_METATYPE(DataStore::RollWhen)

namespace {

// Bytes per ledger record. Every offset into a ledger file is a multiple of it.
constexpr int recordSize = 70;
// The record count at which posting rolls the ledger instead of growing it, as the roll tests
// show. 15000 × 70 = 1 050 000 bytes.
constexpr int full = 15000;

// The immutable flag stops even root from writing, renaming or removing a file, or from adding to a folder.
class Immutable final
{
  public:
    // The flag is set on construction, and m_set records whether chattr succeeded. chattr usually
    // needs root and a file system that supports the attribute, so callers check isSet and skip
    // when it is false.
    explicit Immutable(const QString &path) : m_path{path}, m_set{chattr("+i")} {}
    // Clears the flag only if it was set, so the temporary folder can be removed afterwards. Each
    // test scopes the holder so that the flag is gone before the final file checks.
    ~Immutable()
    {
        if (m_set)
            chattr("-i");
    }
    bool isSet() const { return m_set; }

  private:
    bool chattr(const char *flag) const
    {
        QProcess process;
        process.start(QStringLiteral("chattr"), {QString::fromLatin1(flag), m_path});
        // Success means chattr ran, exited normally and returned 0. waitForFinished waits at most
        // its default of 30 seconds.
        return process.waitForFinished() && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    }

    QString m_path;
    bool m_set;
};

// A posting of 125000 ticks (12,5 units) of kind 'C' with a balance the caller chooses, so
// successive postings can be told apart by their bytes.
LedgerEntry sale(qint64 balanceTicks)
{
    LedgerEntry entry;
    entry.date = 45356.0;
    entry.description = QStringLiteral("de venda à vista");
    entry.amount = Money::fromTicks(125000);
    entry.kind = u'C';
    entry.balance = Money::fromTicks(balanceTicks);
    return entry;
}

QByteArray saleBytes(qint64 balanceTicks)
{
    // The 70 bytes that sale(balanceTicks) is expected to become on disk, built separately from
    // LedgerEntry::toBytes. The description's à is a single byte here.
    return recordBytes(45356.0, "de venda \xe0 vista", 125000, 'C', balanceTicks);
}

QByteArray record(const QByteArray &ledger, int n)
{
    // n counts from 1, so record(ledger, 1) is bytes 0 to 69. The offset is computed in qsizetype.
    // Past the end, mid gives fewer bytes or none.
    return ledger.mid(qsizetype(n - 1) * recordSize, recordSize);
}

} // namespace

class TestDataStore final : public QObject
{
    Q_OBJECT

  private:
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<DataStore> m_data;

    // Lists only files, hidden ones included, so a leftover journal or lock file would show up in
    // the counts.
    QStringList folderEntries() const { return QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden); }
    bool writeDataFiles(const QByteArray &ledger, const QByteArray &wallet) const
    {
        // Writes both files directly, without going through the store, to set up a known starting
        // state.
        return writeFileBytes(m_data->ledgerPath(), ledger) && writeFileBytes(m_data->walletPath(), wallet);
    }

  private slots:
    // Test mode points QStandardPaths at test-only locations, so the per-user folder tests remove
    // and fill a folder that is not the real user's data.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        m_data = std::make_unique<DataStore>(m_dir->path());
    }

    void cleanup()
    {
        // The store goes before the folder, so whatever it removes on close is still there to
        // remove.
        m_data.reset();
        m_dir.reset();
    }

    void countingCreatesAnEmptyLedger()
    {
        QVERIFY(!QFile::exists(m_data->ledgerPath()));
        // Counting an absent ledger creates it empty instead of failing.
        QCOMPARE(m_data->countEntries(), 0);
        QVERIFY(QFile::exists(m_data->ledgerPath()));
        QCOMPARE(QFileInfo(m_data->ledgerPath()).size(), 0);
    }

    void countsWholeRecordsOnly_data()
    {
        QTest::addColumn<QByteArray>("ledger");
        QTest::addColumn<int>("count");
        // Only whole records count: 69 bytes holds none, and a 30-byte tail after two records is
        // ignored.
        QTest::newRow("69 bytes") << QByteArray(69, 'x') << 0;
        QTest::newRow("one record") << ledgerOf(1) << 1;
        QTest::newRow("two records and a torn tail") << ledgerOf(2) + QByteArray(30, 'x') << 2;
        QTest::newRow("1 050 000 bytes") << ledgerOf(full) << full;
    }

    void countsWholeRecordsOnly()
    {
        QFETCH(QByteArray, ledger);
        QFETCH(int, count);
        QVERIFY(writeFileBytes(m_data->ledgerPath(), ledger));
        QCOMPARE(m_data->countEntries(), count);
        // Counting leaves a torn tail in place; the file is not trimmed.
        QCOMPARE(readFileBytes(m_data->ledgerPath()), ledger);
    }

    void readingBeyondTheEndGivesZeros()
    {
        const QByteArray ledger = ledgerOf(3);
        QVERIFY(writeFileBytes(m_data->ledgerPath(), ledger));
        const auto newest = m_data->readEntry(3);
        QVERIFY(newest);
        QCOMPARE(newest->toBytes(), record(ledger, 3));
        const auto beyond = m_data->readEntry(4);
        QVERIFY(beyond);
        // A record past the end reads as 70 zero bytes, not as a failure.
        QCOMPARE(beyond->toBytes(), QByteArray(recordSize, '\0'));
        // A page of four starting at record 2 of a three-record ledger gives records 2 and 3, then
        // zero records for 4 and 5. Index 3 is record 5.
        const auto page = m_data->readEntries(2, 4);
        QVERIFY(page);
        QCOMPARE(page->size(), size_t(4));
        QCOMPARE(page->at(0).toBytes(), record(ledger, 2));
        QCOMPARE(page->at(1).toBytes(), record(ledger, 3));
        QCOMPARE(page->at(3).toBytes(), QByteArray(recordSize, '\0'));
        QCOMPARE(readFileBytes(m_data->ledgerPath()), ledger);
    }

    // The whole ledger piece by piece: every whole record once, in order, across the pieces; a torn tail never.
    void readingTheLedgerInPieces()
    {
        const QByteArray ledger = ledgerOf(2000);
        QVERIFY(writeFileBytes(m_data->ledgerPath(), ledger + QByteArray(30, 'x')));
        QByteArray read;
        int pieces = 0;
        // Each call passes a pointer to count consecutive whole records. Appending them in call
        // order must rebuild the ledger without the 30-byte tail.
        QVERIFY(m_data->readLedgerInPieces([&](const char *records, qint32 count) {
            read.append(records, qsizetype(count) * recordSize);
            ++pieces;
        }));
        QVERIFY(read == ledger);
        // More than one call shows that the reading really is split for 2000 records.
        QVERIFY(pieces > 1);
    }

    void wallet()
    {
        const auto empty = m_data->readWallet();
        QVERIFY(empty);
        // An absent wallet reads as the default record and is created empty.
        QCOMPARE(*empty, WalletRecord());
        QVERIFY(QFile::exists(m_data->walletPath()));
        QCOMPARE(QFileInfo(m_data->walletPath()).size(), 0);

        // A short file: its bytes, then zeros.
        QVERIFY(writeFileBytes(m_data->walletPath(), QByteArray::fromHex("50c30000000000")));
        // The seven bytes fill most of the first field, so the first value is 50000 ticks and the
        // second stays zero.
        QCOMPARE(m_data->readWallet(), (WalletRecord{Money::fromTicks(50000), Money()}));

        QVERIFY(writeFileBytes(m_data->walletPath(), QByteArray(20, 'x')));
        QVERIFY(m_data->writeWallet(WalletRecord{Money::fromTicks(1234500000), Money::fromTicks(-7)}));
        // Writing replaces the whole file: the 20 old bytes give way to exactly 16, the first
        // value's 8 bytes followed by the second's.
        QCOMPARE(readFileBytes(m_data->walletPath()), QByteArray::fromHex("a0f9944900000000f9ffffffffffffff"));
        m_data.reset(); // closing removes the journal
        // The ledger was never touched in this test, so only the wallet file remains.
        QCOMPARE(folderEntries(), QStringList{QString::fromLatin1(DataStore::WalletName)});
    }

    void postingAppends()
    {
        // The third argument is the wallet to write along with the posting. The result reports
        // each file's write and the entry count afterwards.
        const auto result = m_data->post(sale(125000), RollWhen::AtLeastFull, {Money(), Money::fromTicks(125000)});
        QVERIFY(result.ledgerWritten);
        QVERIFY(result.walletWritten);
        QCOMPARE(result.entryCount, 1);
        QCOMPARE(readFileBytes(m_data->ledgerPath()), saleBytes(125000));
        // The wallet holds Money() as eight zero bytes, followed by the second value.
        QCOMPARE(readFileBytes(m_data->walletPath()), QByteArray(8, '\0') + QByteArray::fromHex("48e8010000000000"));
    }

    void postingOverATornTail()
    {
        const QByteArray ledger = ledgerOf(2);
        QVERIFY(writeFileBytes(m_data->ledgerPath(), ledger + QByteArray(30, 'x')));
        // The new record is written where the torn 30 bytes began, so the ledger becomes exactly
        // the old ledger plus one record, and the count is 3.
        const auto result = m_data->post(sale(-5), RollWhen::ExactlyFull, {});
        QVERIFY(result.ledgerWritten);
        QCOMPARE(result.entryCount, 3);
        QCOMPARE(readFileBytes(m_data->ledgerPath()), ledger + saleBytes(-5));
    }

    void postingRollsAFullLedger_data()
    {
        QTest::addColumn<int>("records");
        QTest::addColumn<RollWhen>("rule");
        QTest::addColumn<bool>("rolls");
        // AtLeastFull rolls at 15000 records or more. ExactlyFull rolls only at exactly 15000, so
        // a 15002-record ledger under it just grows by one.
        QTest::newRow("full, debit") << full << RollWhen::AtLeastFull << true;
        QTest::newRow("full, credit") << full << RollWhen::ExactlyFull << true;
        QTest::newRow("one short, debit") << full - 1 << RollWhen::AtLeastFull << false;
        QTest::newRow("longer, debit") << full + 2 << RollWhen::AtLeastFull << true;
        QTest::newRow("longer, credit") << full + 2 << RollWhen::ExactlyFull << false;
    }

    void postingRollsAFullLedger()
    {
        QFETCH(int, records);
        QFETCH(RollWhen, rule);
        QFETCH(bool, rolls);
        const QByteArray before = ledgerOf(records);
        QVERIFY(writeFileBytes(m_data->ledgerPath(), before));

        const auto result = m_data->post(sale(77), rule, {Money::fromTicks(1), Money::fromTicks(2)});
        QVERIFY(result.ledgerWritten);
        QVERIFY(result.walletWritten);
        const QByteArray after = readFileBytes(m_data->ledgerPath());
        if (!rolls) {
            QCOMPARE(result.entryCount, records + 1);
            QVERIFY(after == before + saleBytes(77));
            return;
        }
        // Records 2..15000 move down one place; the new entry becomes the last record.
        QCOMPARE(result.entryCount, records);
        QCOMPARE(after.size(), before.size());
        QCOMPARE(record(after, 1), record(before, 2));
        QCOMPARE(record(after, full - 1), record(before, full));
        QCOMPARE(record(after, records), saleBytes(77));
        if (records > full) {
            QCOMPARE(record(after, full), record(before, full));
            QCOMPARE(record(after, full + 1), record(before, full + 1));
        }
        // With 15002 records the expected file is records 2 to 15000, then records 15000 and 15001
        // again from offset 14999 × 70, then the sale: 14999 + 2 + 1 = 15002 records. With exactly
        // 15000 records the middle part is empty.
        const QByteArray expected =
            before.mid(recordSize, (full - 1) * recordSize) +
            before.mid(qsizetype(full - 1) * recordSize, qsizetype(records - full) * recordSize) + saleBytes(77);
        QVERIFY(after == expected);
        // What the ledger no longer holds: record 1, and in a longer ledger the last record, written over.
        const QByteArray dropped = record(before, 1) + (records > full ? record(before, records) : QByteArray());
        // The history receives exactly the dropped records, record 1 first.
        QVERIFY(readFileBytes(m_data->historyPath()) == dropped);
        m_data.reset();
        QCOMPARE(folderEntries().size(), 3); // nothing left behind once closed
    }

    void eraseRemovesBoth()
    {
        QVERIFY(writeDataFiles(ledgerOf(2), QByteArray(16, '\x01')));
        // Called without arguments, the erase reports no error text.
        QVERIFY(m_data->eraseDataFiles());
        QVERIFY(!QFile::exists(m_data->ledgerPath()));
        QVERIFY(!QFile::exists(m_data->walletPath()));
        // After the erase, counting and reading the wallet recreate empty files, which is why the
        // removals below find files to remove.
        QCOMPARE(m_data->countEntries(), 0);
        QCOMPARE(m_data->readWallet(), WalletRecord());
        // Nothing to erase is no failure.
        QVERIFY(QFile::remove(m_data->ledgerPath()) && QFile::remove(m_data->walletPath()));
        // With both files already gone, the erase still succeeds.
        QVERIFY(m_data->eraseDataFiles());
    }

    void eraseIsAllOrNothing_data()
    {
        QTest::addColumn<bool>("ledgerHeld");
        QTest::newRow("ledger cannot go") << true;
        QTest::newRow("wallet cannot go") << false;
    }

    void eraseIsAllOrNothing()
    {
        QFETCH(bool, ledgerHeld);
        const QByteArray ledger = ledgerOf(2);
        const QByteArray wallet(16, '\x01');
        QVERIFY(writeDataFiles(ledger, wallet));
        {
            const Immutable held(ledgerHeld ? m_data->ledgerPath() : m_data->walletPath());
            if (!held.isSet())
                QSKIP("chattr +i is not available here");
            QString error;
            // The erase fails as a whole: neither file is removed, even though one of them could
            // have been.
            QVERIFY(!m_data->eraseDataFiles(&error));
            QVERIFY(!error.isEmpty());
        }
        QCOMPARE(readFileBytes(m_data->ledgerPath()), ledger);
        QCOMPARE(readFileBytes(m_data->walletPath()), wallet);
        // Exactly two files: nothing the failed erase started is left behind.
        QCOMPARE(folderEntries().size(), 2);
    }

    void postingIntoAReadOnlyPlaceChangesNothing_data()
    {
        QTest::addColumn<int>("records");
        QTest::addColumn<bool>("folderHeld");
        QTest::newRow("ledger file held, appending") << 2 << false;
        QTest::newRow("folder held, appending") << 2 << true;
        QTest::newRow("folder held, rolling") << full << true;
    }

    void postingIntoAReadOnlyPlaceChangesNothing()
    {
        QFETCH(int, records);
        QFETCH(bool, folderHeld);
        const QByteArray ledger = ledgerOf(records);
        const QByteArray wallet(16, '\x01');
        QVERIFY(writeDataFiles(ledger, wallet));
        {
            // Holding the folder stops creating, renaming or removing files in it. Holding only
            // the ledger file stops writes to it.
            const Immutable held(folderHeld ? m_dir->path() : m_data->ledgerPath());
            if (!held.isSet())
                QSKIP("chattr +i is not available here");
            // Counting still succeeds while the hold is on.
            QCOMPARE(m_data->countEntries(), records);
            const auto result = m_data->post(sale(1), RollWhen::AtLeastFull, {});
            QVERIFY(!result.ledgerWritten);
            QVERIFY(!result.walletWritten);
            QVERIFY(!result.error.isEmpty());
            QVERIFY(result.error != QFile().errorString()); // says why, not "Unknown error"
            if (folderHeld) {
                QString error;
                // With the folder held, the wallet write and the erase also fail and give a
                // reason.
                QVERIFY(!m_data->writeWallet({Money::fromTicks(5), Money()}, &error));
                QVERIFY(!error.isEmpty());
                error.clear();
                QVERIFY(!m_data->eraseDataFiles(&error));
                QVERIFY(!error.isEmpty());
            }
        }
        QVERIFY(readFileBytes(m_data->ledgerPath()) == ledger);
        QCOMPARE(readFileBytes(m_data->walletPath()), wallet);
        m_data.reset();
        // Nothing is left behind after close: just the ledger and the wallet.
        QCOMPARE(folderEntries().size(), 2);
    }

    // A disk that gives out in the middle of a roll, once the rolled ledger is written over the old one: the
    // posting is refused and cannot even be taken back. While the folder cannot be written, recovery fails and says
    // why (the program then does not start) and no change is made; once it can be written, the old files come back.
    void interruptedChangeWaitsForAWritableFolder()
    {
        const QByteArray ledger = ledgerOf(full);
        const QByteArray wallet(16, '\x01');
        QVERIFY(writeDataFiles(ledger, wallet));
        bool written = false;
        // Returns true for every operation up to and including the first write of the ledger, and
        // false for every one after it. The roll therefore fails just after the rolled ledger is
        // in place.
        m_data->setFaultHook([&](DataStore::FileOp op, const QString &path) {
            const bool before = !written;
            written = written || (op == DataStore::FileOp::Write && path == m_data->ledgerPath());
            return before;
        });
        // The posting is refused. The journal it kept stays behind, and the ledger has already
        // changed.
        QVERIFY(!m_data->post(sale(1), RollWhen::AtLeastFull, {}).ledgerWritten);
        // An empty hook removes the fault for the rest of the test.
        m_data->setFaultHook({});
        QVERIFY(QFile::exists(m_data->journalPath()));
        QVERIFY(readFileBytes(m_data->ledgerPath()) != ledger);
        {
            const Immutable held(m_dir->path());
            if (!held.isSet())
                QSKIP("chattr +i is not available here");
            QString error;
            // Recovery has to write to the folder, so it fails, and the error begins with the
            // journal file's name.
            QVERIFY(!m_data->recover(&error));
            QVERIFY2(error.startsWith(QString::fromLatin1(DataStore::JournalName)), qPrintable(error));
            // While the interrupted change is pending, posting, writing the wallet and erasing are
            // all refused.
            QVERIFY(!m_data->post(sale(1), RollWhen::AtLeastFull, {}).ledgerWritten);
            QVERIFY(!m_data->writeWallet({}));
            QVERIFY(!m_data->eraseDataFiles());

            // Beside a program that cannot write there, the files move to the per-user folder, the
            // interrupted change with them, and it is undone there.
            const QString perUser = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
            QDir(perUser).removeRecursively();
            QCOMPARE(chooseDataFolder(m_dir->path()).folder, perUser);
            DataStore moved(perUser);
            QVERIFY(moved.recover());
            // The results are taken before the folder is removed, so the cleanup runs even when a
            // check below fails and returns early.
            const bool undone = readFileBytes(moved.ledgerPath()) == ledger;
            const bool walletKept = readFileBytes(moved.walletPath()) == wallet;
            const int files = int(QDir(perUser).entryList(QDir::Files).size());
            QDir(perUser).removeRecursively();
            QVERIFY(undone && walletKept);
            // Two files: the journal is gone once the change has been undone.
            QCOMPARE(files, 2);
        }
        // Once the hold is lifted, the original folder recovers too and the old ledger comes back.
        QVERIFY(m_data->recover());
        QVERIFY(readFileBytes(m_data->ledgerPath()) == ledger);
        QCOMPARE(readFileBytes(m_data->walletPath()), wallet);
        m_data.reset();
        QCOMPARE(folderEntries().size(), 2);
    }

    void lockRefusesASecondCopy()
    {
        auto first = std::make_unique<DataStore>(m_dir->path());
        DataStore second(m_dir->path());
        using Lock = DataStore::LockResult;
        // Locking again from the same store is not refused.
        QCOMPARE(first->lock(), Lock::Locked);
        QCOMPARE(first->lock(), Lock::Locked);
        QCOMPARE(second.lock(), Lock::HeldByOther);
        QTemporaryDir elsewhere;
        DataStore other(elsewhere.path());
        // A store on a different folder locks independently.
        QCOMPARE(other.lock(), Lock::Locked);
        first.reset();
        // Destroying the first store releases its lock, and the second store can then take it.
        QCOMPARE(second.lock(), Lock::Locked);
    }

    // A ledger, a wallet and a history that are symbolic links to files elsewhere (a synced folder): postings, a
    // roll and the erase reach those files, and the links stay links.
    void symbolicLinksKeepPointingAtTheData()
    {
        QTemporaryDir synced;
        QVERIFY(synced.isValid());
        const QString ledgerTarget = synced.filePath(QStringLiteral("lendor.Bx"));
        const QString walletTarget = synced.filePath(QStringLiteral("quiral.Bx"));
        QVERIFY(writeFileBytes(ledgerTarget, ledgerOf(full)));
        QVERIFY(writeFileBytes(walletTarget, QByteArray(16, '\0')));
        QVERIFY(QFile::link(ledgerTarget, m_data->ledgerPath()));
        QVERIFY(QFile::link(walletTarget, m_data->walletPath()));
        const QString historyTarget = synced.filePath(QStringLiteral("historico.Bx"));
        QVERIFY(writeFileBytes(historyTarget, QByteArray("antigo")));
        QVERIFY(QFile::link(historyTarget, m_data->historyPath()));
        // A balance carried on from a full ledger: 15000 × 15001 / 2 = 112507500 units, times
        // 10000 ticks. The first factor is widened to qint64 because the result, 1 125 075 000
        // 000, does not fit in an int.
        const qint64 balance = qint64(full) * (full + 1) / 2 * 10000;
        // Each of the two postings rolls the full ledger, so two records move to the history.
        for (int i = 1; i <= 2; ++i)
            QVERIFY(m_data->post(sale(balance + i * 125000), RollWhen::AtLeastFull, {Money(), Money::fromTicks(i)})
                        .ledgerWritten);
        m_data.reset();
        // The store is reopened, so the checks see the state that a later start would find.
        m_data = std::make_unique<DataStore>(m_dir->path());
        QVERIFY(QFileInfo(m_data->ledgerPath()).isSymLink() && QFileInfo(m_data->walletPath()).isSymLink() &&
                QFileInfo(m_data->historyPath()).isSymLink());
        // The history is appended to through its link: the old bytes stay, followed by the two
        // dropped records.
        QVERIFY(readFileBytes(historyTarget) == "antigo" + ledgerOf(2));
        const QByteArray rolled = readFileBytes(ledgerTarget);
        QCOMPARE(rolled.size(), qsizetype(full) * recordSize);
        // After two rolls the first record is the original record 3, and the file still holds
        // 15000 records.
        QVERIFY(rolled.startsWith(ledgerOf(full).mid(2 * recordSize, recordSize)));
        QVERIFY(rolled.endsWith(saleBytes(balance + 125000) + saleBytes(balance + 250000)));
        QCOMPARE(readFileBytes(walletTarget), le64(0) + le64(2));

        // The erase empties the linked targets instead of removing the links.
        QVERIFY(m_data->eraseDataFiles());
        QCOMPARE(m_data->countEntries(), 0);
        m_data.reset();
        QVERIFY(QFileInfo(m_dir->filePath(QStringLiteral("lendor.Bx"))).isSymLink());
        QCOMPARE(readFileBytes(ledgerTarget), QByteArray());
        QCOMPARE(readFileBytes(walletTarget), QByteArray());
    }

    // The program's own files are never reached through a symbolic link planted in their names, whether it points at
    // a user's document or nowhere: a roll, its recovery and the close go on as without it, the document stays as
    // it was, nothing is created where a dangling link points, and the link itself is gone.
    void plantedLinksAreNeverFollowed_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("dangling");
        // Each planted name is tried once pointing at a real document and once pointing at a file
        // that does not exist.
        for (const char *name : {DataStore::BaseName, DataStore::JournalName, DataStore::LockName}) {
            QTest::addRow("%s to a document", name) << QString::fromLatin1(name) << false;
            QTest::addRow("%s dangling", name) << QString::fromLatin1(name) << true;
        }
    }

    void plantedLinksAreNeverFollowed()
    {
        QFETCH(QString, name);
        QFETCH(bool, dangling);
        QTemporaryDir elsewhere;
        QVERIFY(elsewhere.isValid());
        const QString document = elsewhere.filePath(QStringLiteral("carta.odt"));
        if (!dangling)
            QVERIFY(writeFileBytes(document, "uma carta"));
        QVERIFY(writeDataFiles(ledgerOf(full), QByteArray(16, '\0')));
        // The link takes the store's own file name inside its folder.
        QVERIFY(QFile::link(document, m_dir->filePath(name)));
        // Locking, recovery and two rolls all run while the planted name is in place.
        QCOMPARE(m_data->lock(), DataStore::LockResult::Locked);
        QString error;
        QVERIFY2(m_data->recover(&error), qPrintable(error));
        const qint64 balance = qint64(full) * (full + 1) / 2 * 10000;
        for (int i = 1; i <= 2; ++i) {
            const auto result = m_data->post(sale(balance + i * 125000), RollWhen::AtLeastFull, {});
            QVERIFY2(result.ledgerWritten, qPrintable(result.error));
        }
        // The planted link no longer stands in the folder after the rolls.
        QVERIFY(!QFileInfo(m_dir->filePath(name)).isSymLink());
        m_data.reset();
        if (dangling)
            QVERIFY(!QFileInfo::exists(document));
        else
            QCOMPARE(readFileBytes(document), QByteArray("uma carta"));
        // Only the ledger, its history and the wallet remain.
        QCOMPARE(folderEntries(), (QStringList{QStringLiteral("lendor.Bx"), QStringLiteral("lendor.historico.Bx"),
                                               QStringLiteral("quiral.Bx")}));
        QVERIFY(readFileBytes(m_dir->filePath(QStringLiteral("lendor.Bx")))
                    .endsWith(saleBytes(balance + 125000) + saleBytes(balance + 250000)));
        // The history holds exactly the two rolled-out records.
        QCOMPARE(readFileBytes(m_dir->filePath(QStringLiteral("lendor.historico.Bx"))), ledgerOf(2));
    }

    // A lock file that no running copy holds, whatever it says (empty, another machine's, a dead process's), is
    // taken over; one that a running copy holds is not.
    void lockLeftByACrashIsTakenOver_data()
    {
        QTest::addColumn<QByteArray>("left");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("another machine's") << QByteArray("4242\nBolsara\noutra-maquina\n");
        QTest::newRow("not text") << QByteArray("\xff\xfe\0\1", 4);
    }

    void lockLeftByACrashIsTakenOver()
    {
        QFETCH(QByteArray, left);
        const QString lockPath = m_dir->filePath(QString::fromLatin1(DataStore::LockName));
        // A lock file with these contents is already present before the store tries to lock.
        QVERIFY(writeFileBytes(lockPath, left));
        QCOMPARE(m_data->lock(), DataStore::LockResult::Locked);
        DataStore second(m_dir->path());
        // Once taken over, the lock is held against a second store.
        QCOMPARE(second.lock(), DataStore::LockResult::HeldByOther);
        m_data.reset();
        // Closing the store removes the lock file.
        QVERIFY(!QFile::exists(lockPath));
    }

    void dataFolderBesideTheProgramWhenWritable()
    {
        // A writable folder is kept, and choosing it leaves no file behind.
        QCOMPARE(chooseDataFolder(m_dir->path()).folder, m_dir->path());
        QVERIFY(folderEntries().isEmpty());
    }

    void dataFolderPerUserWhenNotWritable()
    {
        const QString perUser = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
        QVERIFY(!perUser.isEmpty());
        QDir(perUser).removeRecursively();
        const QByteArray ledger = ledgerOf(3);
        const QByteArray wallet(16, '\x02');
        QVERIFY(writeDataFiles(ledger, wallet));
        // Opened on the per-user folder before the hold, and used here only for its file paths.
        const DataStore copied(perUser);
        {
            const Immutable held(m_dir->path());
            if (!held.isSet())
                QSKIP("chattr +i is not available here");
            // The files beside the program are copied when the per-user folder has none.
            QCOMPARE(chooseDataFolder(m_dir->path()).folder, perUser);
            QCOMPARE(readFileBytes(copied.ledgerPath()), ledger);
            QCOMPARE(readFileBytes(copied.walletPath()), wallet);

            // Once the user has data of their own, nothing is copied over or beside it.
            QVERIFY(writeFileBytes(copied.ledgerPath(), ledgerOf(1)));
            QVERIFY(QFile::remove(copied.walletPath()));
            // The user's one-record ledger stays as it is, and the removed wallet is not brought
            // back from the other folder.
            QCOMPARE(chooseDataFolder(m_dir->path()).folder, perUser);
            QCOMPARE(readFileBytes(copied.ledgerPath()), ledgerOf(1));
            QVERIFY(!QFile::exists(copied.walletPath()));
        }
        // The per-user folder is removed after the hold ends.
        QDir(perUser).removeRecursively();
    }

    // Installed (bin with share/bolsara beside it), the program keeps every user's data in that user's folder,
    // even where it could write beside itself, and never copies what lies in bin into it.
    void installedCopyUsesThePerUserFolder()
    {
        const QString perUser = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
        QDir(perUser).removeRecursively();
        // A bin folder with share and its subfolder beside it is taken as an installed layout.
        QVERIFY(QDir(m_dir->path()).mkpath(QStringLiteral("bin")) &&
                QDir(m_dir->path()).mkpath(QStringLiteral("share/bolsara")));
        const QString bin = m_dir->filePath(QStringLiteral("bin"));
        QVERIFY(writeFileBytes(QDir(bin).filePath(QStringLiteral("lendor.Bx")), ledgerOf(3)));
        const DataFolder chosen = chooseDataFolder(bin);
        // Checked before the cleanup below, so the folder is removed even when a comparison fails.
        const bool copied = QFile::exists(QDir(perUser).filePath(QStringLiteral("lendor.Bx")));
        QDir(perUser).removeRecursively();
        QCOMPARE(chosen.folder, perUser);
        QVERIFY(chosen.error.isEmpty());
        QVERIFY(!copied);
        // A folder of its own that happens to be called bin, with no share/bolsara beside it, keeps its data.
        QVERIFY(QDir(m_dir->path()).rmpath(QStringLiteral("share/bolsara")));
        // Without the share subfolder beside it, bin is writable and is kept as the data folder.
        QCOMPARE(chooseDataFolder(bin).folder, bin);
    }
};

QTEST_GUILESS_MAIN(TestDataStore)
#include "test_datastore.moc"

// Copies of the data files in "copias/": one a day, the newest 30 kept, one before every erase-all; a copy cut
// short is never taken for a whole one, and a copy that fails says so and changes nothing else.
#include "data/datacopies.h"
#include "data/datastore.h"
#include "testsupport.h"

#include <QDir>
#include <QtTest>
#include <csignal>
#include <random>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const QString ledgerName = QString::fromLatin1(DataStore::LedgerName);
const QString walletName = QString::fromLatin1(DataStore::WalletName);
const QString historyName = QString::fromLatin1(DataStore::HistoryName);

// Every file of each folder in "copias", by folder: {"2026-01-01": {"lendor.Bx": bytes, ...}}.
QMap<QString, QMap<QString, QByteArray>> copiesIn(const QString &dataFolder)
{
    QMap<QString, QMap<QString, QByteArray>> all;
    const QDir copies(QDir(dataFolder).filePath(QStringLiteral("copias")));
    for (const QString &name : copies.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden)) {
        const QDir copy(copies.filePath(name));
        auto &files = all[name];
        for (const QString &file : copy.entryList(QDir::Files | QDir::Hidden))
            files.insert(file, readFileBytes(copy.filePath(file)));
    }
    return all;
}

} // namespace

class TestDataCopies final : public QObject
{
    Q_OBJECT

  private slots:
    // 31 days of postings with the program open: one copy a day, made once however often it is asked, holding the
    // files of its day; on the 31st day the oldest goes.
    void thirtyOneDays()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QDate first(2026, 1, 20);
        QDate today = first;
        QStringList failures;
        DailyCopier copier(
            dir.path(), [&] { return today; }, [&](const QString &why) { failures << why; });
        for (int day = 1; day <= 31; ++day, today = today.addDays(1)) {
            QVERIFY(writeFileBytes(dir.filePath(ledgerName), ledgerOf(day)));
            QVERIFY(writeFileBytes(dir.filePath(walletName), le64(day) + le64(0)));
            copier.poll();
            copier.wait();
            // Later the same day: the day's copy stays as it was made.
            QVERIFY(writeFileBytes(dir.filePath(ledgerName), ledgerOf(day) + "x"));
            copier.poll();
            copier.wait();
        }
        QCOMPARE(failures, QStringList());
        const auto copies = copiesIn(dir.path());
        QCOMPARE(copies.size(), DataCopies::DailyKept);
        QCOMPARE(copies.firstKey(), QStringLiteral("2026-01-21"));
        QCOMPARE(copies.lastKey(), QStringLiteral("2026-02-19"));
        for (int day = 2; day <= 31; ++day) {
            const auto &files = copies[DataCopies::dailyName(first.addDays(day - 1))];
            QCOMPARE(files.keys(), (QStringList{ledgerName, walletName}));
            QVERIFY(files[ledgerName] == ledgerOf(day));
            QCOMPARE(files[walletName], le64(day) + le64(0));
        }
    }

    // A copy that cannot be made (here "copias" is an ordinary file) is told once, and the data files are left as
    // they are.
    void aFailedCopyIsToldOnce()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QVERIFY(writeFileBytes(dir.filePath(ledgerName), ledgerOf(3)));
        QVERIFY(writeFileBytes(dir.filePath(QStringLiteral("copias")), "not a folder"));
        const QDate today(2026, 3, 1);
        QStringList failures;
        DailyCopier copier(
            dir.path(), [&] { return today; }, [&](const QString &why) { failures << why; });
        for (int i = 0; i < 3; ++i) {
            copier.poll();
            copier.wait();
        }
        QCOMPARE(failures.size(), 1);
        QVERIFY2(failures[0].startsWith(QStringLiteral("copias/2026-03-01: ")), qPrintable(failures[0]));
        QVERIFY(readFileBytes(dir.filePath(ledgerName)) == ledgerOf(3));
    }

    // SIGKILLs at random moments while a child makes copy after copy: every folder named like a copy holds the
    // whole files, never part of them; what a killed copy left goes with the next copy.
    void aCopyCutShortIsNeverTakenForAWholeOne()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QMap<QString, QByteArray> source{
            {ledgerName, ledgerOf(2000)}, {walletName, le64(1) + le64(2)}, {historyName, ledgerOf(500)}};
        for (auto it = source.begin(); it != source.end(); ++it)
            QVERIFY(writeFileBytes(dir.filePath(it.key()), it.value()));
        std::mt19937 random(20261213);
        std::uniform_int_distribution<int> delayMicroseconds(0, 20000);
        int leftovers = 0;
        for (int round = 0; round < 30; ++round) {
            std::fflush(nullptr);
            const pid_t child = ::fork();
            if (child == 0) {
                const DataCopies copies(dir.path());
                for (int day = 0;; ++day)
                    copies.write(copies.snapshot(QStringLiteral("copia-%1-%2").arg(round).arg(day)));
            }
            QVERIFY(child > 0);
            ::usleep(useconds_t(delayMicroseconds(random)));
            ::kill(child, SIGKILL);
            int status = 0;
            QCOMPARE(::waitpid(child, &status, 0), child);
            for (auto [name, files] : copiesIn(dir.path()).asKeyValueRange()) {
                if (name.startsWith(u'.')) {
                    ++leftovers;
                    continue;
                }
                QVERIFY2(files == source, qPrintable(QStringLiteral("round %1: %2 is not whole").arg(round).arg(name)));
            }
        }
        qInfo("%d temporary folders of copies cut short seen after the kills", leftovers);
        QVERIFY2(leftovers > 0, "no kill landed in the middle of a copy");
        const DataCopies::Made made = DataCopies(dir.path()).write(DataCopies(dir.path()).snapshot("ultima"));
        QVERIFY2(made.error.isEmpty(), qPrintable(made.error));
        for (const QString &name : copiesIn(dir.path()).keys())
            QVERIFY2(!name.startsWith(u'.'), qPrintable(name));
    }

    // Before an erase-all the three files are copied, and the erase names the copy; the history stays. A copy
    // that fails does not stop the erase, and says why. A link planted as "copias" is never followed.
    void copyBeforeErase_data()
    {
        QTest::addColumn<QString>("copias"); // what stands in its place first: "", "file", "link"
        QTest::newRow("copied") << QString();
        QTest::newRow("the copy cannot be made") << QStringLiteral("file");
        QTest::newRow("a link planted as copias") << QStringLiteral("link");
    }

    void copyBeforeErase()
    {
        QFETCH(QString, copias);
        QTemporaryDir dir;
        QTemporaryDir elsewhere;
        QVERIFY(dir.isValid() && elsewhere.isValid());
        const QMap<QString, QByteArray> before{
            {ledgerName, ledgerOf(5)}, {walletName, le64(0) + le64(15 * 10000)}, {historyName, ledgerOf(2)}};
        for (auto it = before.begin(); it != before.end(); ++it)
            QVERIFY(writeFileBytes(dir.filePath(it.key()), it.value()));
        if (copias == QLatin1String("file"))
            QVERIFY(writeFileBytes(dir.filePath(QStringLiteral("copias")), "x"));
        if (copias == QLatin1String("link"))
            QVERIFY(QFile::link(elsewhere.path(), dir.filePath(QStringLiteral("copias"))));
        DataStore data(dir.path());
        QString error;
        DataCopies::Made copy;
        QVERIFY2(data.eraseDataFiles(&error, &copy), qPrintable(error));
        QCOMPARE(data.countEntries(), 0);
        QVERIFY(readFileBytes(dir.filePath(historyName)) == ledgerOf(2));
        QCOMPARE(QDir(elsewhere.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden),
                 QStringList());
        if (copias == QLatin1String("file")) {
            QVERIFY(copy.name.isEmpty());
            QVERIFY2(copy.error.startsWith(QStringLiteral("copias/antes-de-zerar-")), qPrintable(copy.error));
            return;
        }
        QVERIFY2(copy.error.isEmpty(), qPrintable(copy.error));
        QVERIFY2(QRegularExpression(QStringLiteral("^copias/antes-de-zerar-\\d{4}-\\d{2}-\\d{2}-\\d{6}$"))
                     .match(copy.name)
                     .hasMatch(),
                 qPrintable(copy.name));
        QVERIFY(!QFileInfo(dir.filePath(QStringLiteral("copias"))).isSymLink());
        QVERIFY(copiesIn(dir.path()).value(copy.name.mid(7)) == before);
    }
};

QTEST_GUILESS_MAIN(TestDataCopies)
#include "test_datacopies.moc"

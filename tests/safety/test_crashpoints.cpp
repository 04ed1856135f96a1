// Every change of the data files, stopped or failed at each of its file operations in a forked child, then
// recovered as at start-up: the files hold exactly the old bytes or exactly the new ones.
#include "changecases.h"
#include "data/datastore.h"
#include "folderfiles.h"
#include "testsupport.h"

#include <QDir>
#include <QProcess>
#include <QtEndian>
#include <QtTest>
#include <algorithm>
#include <csignal>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const QString ledgerName = QString::fromLatin1(DataStore::LedgerName);
const QString walletName = QString::fromLatin1(DataStore::WalletName);
const QString historyName = QString::fromLatin1(DataStore::HistoryName);

// How a child ended: its exit code. Unsettled: the change failed and could not even be taken back.
enum Outcome { Done = 10, DoneAfterFault = 11, Failed = 12, Crashed = 13, Inconsistent = 14, Unsettled = 15 };

// Runs body in a forked child; its exit code, or -1 when it did not exit by itself.
int inChild(const std::function<int()> &body)
{
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0)
        ::_exit(body());
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

// At file operation number `at` (counted from 1): the process stops there, as in a crash; or that operation
// fails as on an I/O error; or it and every later one fail, as on a disk that gives out.
enum class Fault { Stop, FailOnce, FailFromThen };

DataStore::FaultHook faultAt(int at, Fault fault, bool *faulted)
{
    auto seen = std::make_shared<int>(0);
    return [=](DataStore::FileOp, const QString &) {
        ++*seen;
        if (*seen < at || (*seen > at && fault != Fault::FailFromThen))
            return true;
        if (fault == Fault::Stop)
            ::_exit(Crashed);
        *faulted = true;
        return false;
    };
}

// What the disk may hold after a power cut: a file's bytes as of its last flush, or any later bytes written to it;
// the folder's names as of its last flush, or as they are now. Follows a change operation by operation (the fault
// hook calls before() ahead of each one) and lists every folder a power cut at that moment could leave.
class PowerCutDisk final
{
  public:
    explicit PowerCutDisk(const QString &folder) : m_folder{folder}
    {
        scan();
        m_flushedNames = m_names;
        m_flushed = m_latest;
    }

    void before(DataStore::FileOp op, const QString &path)
    {
        scan();
        if (op != DataStore::FileOp::Sync)
            return;
        // What this flush sends is already written: it is on disk once the flush runs.
        if (QFileInfo(path) == QFileInfo(m_folder))
            m_flushedNames = m_names;
        else if (const auto it = m_names.constFind(QFileInfo(path).fileName()); it != m_names.cend())
            m_flushed[*it] = m_latest.value(*it);
    }

    // Whole files kept or lost, each on its own, under either set of names.
    QList<Files> afterPowerCut()
    {
        scan();
        QList<Files> folders;
        for (const auto &names : {m_flushedNames, m_names}) {
            QList<quint64> unflushed;
            for (const quint64 inode : names) {
                if (m_latest.value(inode) != m_flushed.value(inode) && !unflushed.contains(inode))
                    unflushed << inode;
            }
            for (int kept = 0; kept < (1 << unflushed.size()); ++kept) {
                Files files;
                for (auto it = names.cbegin(); it != names.cend(); ++it) {
                    const qsizetype bit = unflushed.indexOf(*it);
                    files.insert(it.key(), bit >= 0 && (kept >> bit & 1) ? m_latest.value(*it) : m_flushed.value(*it));
                }
                if (!folders.contains(files))
                    folders << files;
            }
        }
        return folders;
    }

  private:
    void scan()
    {
        m_names.clear();
        const QDir dir(m_folder);
        for (const QString &name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
            struct stat info
            {
            };
            if (::stat(QFile::encodeName(dir.filePath(name)).constData(), &info) != 0)
                continue;
            m_names.insert(name, quint64(info.st_ino));
            m_latest.insert(quint64(info.st_ino), readFileBytes(dir.filePath(name)));
        }
    }

    QString m_folder;
    QMap<QString, quint64> m_names, m_flushedNames;
    QHash<quint64, QByteArray> m_latest, m_flushed;
};

// Recovers the folder `left` as a power cut may leave it, and cuts that recovery too by a power cut before each
// of its operations, in every way PowerCutDisk lists; each of those is recovered again. Every way must end where
// the uninterrupted recovery ends, which is given back. Counts the recoveries cut in `cutRecoveries`.
std::optional<Files> recoverAcrossPowerCuts(const QString &scratch, const Files &left, int *cutRecoveries)
{
    const QString folder = scratch + QStringLiteral("/again");
    const QString twice = scratch + QStringLiteral("/twice");
    if (!QDir().mkpath(folder) || !QDir().mkpath(twice) || !putFiles(folder, left) || !DataStore(folder).recover())
        return std::nullopt;
    const Files expected = filesIn(folder);
    for (int j = 1;; ++j) {
        if (!putFiles(folder, left))
            return std::nullopt;
        const int outcome = inChild([&] {
            PowerCutDisk disk(folder);
            int seen = 0;
            int ways = 0;
            DataStore data(folder);
            data.setFaultHook([&](DataStore::FileOp op, const QString &path) {
                disk.before(op, path);
                if (++seen < j)
                    return true;
                for (const Files &cut : disk.afterPowerCut()) {
                    if (!putFiles(twice, cut) || !DataStore(twice).recover() || filesIn(twice) != expected)
                        ::_exit(Inconsistent);
                    ++ways;
                }
                ::_exit(qMin(ways, 100));
            });
            return data.recover() ? int(Done) + 100 : int(Failed) + 100;
        });
        if (outcome == Done + 100)
            return expected;
        if (outcome < 1 || outcome > 100)
            return std::nullopt;
        *cutRecoveries += outcome;
    }
}

// An exFAT file system of its own, mounted through exfat-fuse: a pen drive's file system, with no hard links.
class ExfatFolder final
{
  public:
    ExfatFolder()
    {
        if (!QFileInfo::exists(QStringLiteral("/dev/fuse"))) {
            m_why = QStringLiteral("/dev/fuse is missing: no FUSE file systems here");
            return;
        }
        const QString image = m_scratch.filePath(QStringLiteral("exfat.img"));
        m_mount = m_scratch.filePath(QStringLiteral("mnt"));
        QFile file(image);
        if (!QDir().mkpath(m_mount) || !file.open(QIODevice::WriteOnly) || !file.resize(64 << 20)) {
            m_why = QStringLiteral("no room for an image");
            return;
        }
        file.close();
        if (!run(QStringLiteral("mkfs.exfat"), {image}, &m_why))
            return;
        // As root exfat-fuse asks for a block device: a loop device over the image.
        QString loop;
        if (!run(QStringLiteral("losetup"), {QStringLiteral("-f"), QStringLiteral("--show"), image}, &m_why, &loop))
            return;
        m_loop = loop.trimmed();
        if (!run(QStringLiteral("mount.exfat-fuse"), {m_loop, m_mount}, &m_why))
            return;
        m_mounted = true;
    }
    ~ExfatFolder()
    {
        QString ignored;
        if (m_mounted)
            run(QStringLiteral("umount"), {m_mount}, &ignored);
        if (!m_loop.isEmpty())
            run(QStringLiteral("losetup"), {QStringLiteral("-d"), m_loop}, &ignored);
    }
    bool isMounted() const { return m_mounted; }
    QString whyNot() const { return m_why; }
    QString path() const { return m_mount; }

  private:
    static bool run(const QString &program, const QStringList &arguments, QString *why, QString *out = nullptr)
    {
        QProcess process;
        process.start(program, arguments);
        if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit ||
            process.exitCode() != 0) {
            *why = QStringLiteral("%1: %2").arg(
                program, QString::fromLocal8Bit(process.readAllStandardError()).trimmed() + process.errorString());
            return false;
        }
        if (out)
            *out = QString::fromLocal8Bit(process.readAllStandardOutput());
        return true;
    }

    QTemporaryDir m_scratch;
    QString m_mount;
    QString m_loop;
    QString m_why;
    bool m_mounted{false};
};

using Case = ChangeCase;
using namespace changecases;

QList<Case> cases()
{
    using RollWhen = DataStore::RollWhen;
    const qint64 six = 6 * unit; // the balance of ledgerOf(3)
    const QByteArray credit = recordBytes(45400, "de venda", 125000, 'C', six + 125000);
    const QByteArray bank500cash20 = le64(500 * unit) + le64(20 * unit);
    const QByteArray torn(30, 'x');

    const QByteArray fullLedger = ledgerOf(full);
    const qint64 fullBalance = qint64(full) * (full + 1) / 2 * unit;
    const QByteArray debit = recordBytes(45400, "a aluguel", 125000, 'D', fullBalance - 125000);

    QList<Case> all;
    all.append({QStringLiteral("append"),
                QStringLiteral("append posting"),
                {{ledgerName, ledgerOf(3)}, {walletName, le64(0) + le64(six)}},
                {{ledgerName, ledgerOf(3) + credit}, {walletName, le64(0) + le64(six + 125000)}},
                [=](DataStore &data) {
                    return posted(data, entry('C', 125000, six + 125000, QStringLiteral("de venda")),
                                  RollWhen::ExactlyFull, wallet(0, six + 125000));
                }});
    all.append({QStringLiteral("append-torn-tail"),
                QStringLiteral("append over a torn tail, no wallet file yet"),
                {{ledgerName, ledgerOf(3) + torn}},
                {{ledgerName, ledgerOf(3) + credit}, {walletName, le64(0) + le64(six + 125000)}},
                [=](DataStore &data) {
                    return posted(data, entry('C', 125000, six + 125000, QStringLiteral("de venda")),
                                  RollWhen::ExactlyFull, wallet(0, six + 125000));
                }});
    all.append({QStringLiteral("first-roll"),
                QStringLiteral("roll posting"),
                {{ledgerName, fullLedger}, {walletName, le64(fullBalance) + le64(0)}},
                {{ledgerName, fullLedger.mid(70) + debit},
                 {walletName, le64(fullBalance) + le64(-125000)},
                 {historyName, fullLedger.left(70)}},
                [=](DataStore &data) {
                    return posted(data, entry('D', 125000, fullBalance - 125000, QStringLiteral("a aluguel")),
                                  RollWhen::AtLeastFull, wallet(fullBalance, -125000));
                }});
    all.append({QStringLiteral("transfer"),
                QStringLiteral("transfer"),
                {{ledgerName, ledgerOf(3)}, {walletName, bank500cash20}},
                {{ledgerName, ledgerOf(3)}, {walletName, le64(400 * unit) + le64(120 * unit)}},
                [](DataStore &data) { return data.writeWallet(wallet(400 * unit, 120 * unit)); }});
    all.append({QStringLiteral("wallet-repair"),
                QStringLiteral("wallet repair of an empty wallet file"),
                {{ledgerName, ledgerOf(3)}, {walletName, QByteArray()}},
                {{ledgerName, ledgerOf(3)}, {walletName, le64(0) + le64(six)}},
                [=](DataStore &data) { return data.writeWallet(wallet(0, six)); }});
    const QByteArray secondDebit = recordBytes(45400, "b luz", 5000, 'D', fullBalance - 130000);
    const auto rollFirst = [=](DataStore &data) {
        return posted(data, entry('D', 125000, fullBalance - 125000, QStringLiteral("a aluguel")),
                      RollWhen::AtLeastFull, wallet(fullBalance, -125000));
    };
    const Files fullFiles{{ledgerName, fullLedger}, {walletName, le64(fullBalance) + le64(0)}};
    const Files rolledOnce{{ledgerName, fullLedger.mid(70) + debit},
                           {walletName, le64(fullBalance) + le64(-125000)},
                           {historyName, fullLedger.left(70)}};
    all.append({QStringLiteral("later-roll"),
                QStringLiteral("second roll of a journal cycle"),
                rolledOnce,
                {{ledgerName, fullLedger.mid(140) + debit + secondDebit},
                 {walletName, le64(fullBalance) + le64(-130000)},
                 {historyName, fullLedger.left(140)}},
                [=](DataStore &data) {
                    return posted(data, entry('D', 5000, fullBalance - 130000, QStringLiteral("b luz")),
                                  RollWhen::AtLeastFull, wallet(fullBalance, -130000));
                },
                rollFirst,
                fullFiles});
    all.append({QStringLiteral("erase-after-roll"),
                QStringLiteral("erase-all after a roll"),
                rolledOnce,
                {{historyName, fullLedger.left(70)}},
                [](DataStore &data) { return data.eraseDataFiles(); },
                rollFirst,
                fullFiles});

    // A roll and 63 transfers fill the journal: the next transfer starts a new cycle, the base of the last given up.
    all.append({QStringLiteral("checkpoint-base-transfer"),
                QStringLiteral("transfer that starts a new journal cycle after a roll"),
                {{ledgerName, fullLedger.mid(70) + debit},
                 {walletName, le64(63 * unit) + le64(-125000)},
                 {historyName, fullLedger.left(70)}},
                {{ledgerName, fullLedger.mid(70) + debit},
                 {walletName, le64(64 * unit) + le64(-125000)},
                 {historyName, fullLedger.left(70)}},
                [](DataStore &data) { return data.writeWallet(wallet(64 * unit, -125000)); },
                [=](DataStore &data) {
                    if (!rollFirst(data))
                        return false;
                    for (int j = 1; j < 64; ++j) {
                        if (!data.writeWallet(wallet(j * unit, -125000)))
                            return false;
                    }
                    return true;
                },
                fullFiles});

    // 64 small credits fill the journal: the next posting starts a new cycle.
    const Files three{{ledgerName, ledgerOf(3)}, {walletName, le64(0) + le64(six)}};
    Files filled = three;
    for (int i = 1; i <= 65; ++i) {
        const Files previous = filled;
        filled[ledgerName] += recordBytes(45400, "de venda", unit, 'C', six + i * unit);
        filled[walletName] = le64(0) + le64(six + i * unit);
        if (i == 65)
            all.append({QStringLiteral("checkpoint"), QStringLiteral("posting that starts a new journal cycle"),
                        previous, filled,
                        [=](DataStore &data) {
                            return posted(data, entry('C', unit, six + 65 * unit, QStringLiteral("de venda")),
                                          RollWhen::ExactlyFull, wallet(0, six + 65 * unit));
                        },
                        [=](DataStore &data) {
                            for (int j = 1; j < 65; ++j) {
                                if (!posted(data, entry('C', unit, six + j * unit, QStringLiteral("de venda")),
                                            RollWhen::ExactlyFull, wallet(0, six + j * unit)))
                                    return false;
                            }
                            return true;
                        },
                        three});
    }
    all.append({QStringLiteral("erase"),
                QStringLiteral("erase-all"),
                {{ledgerName, ledgerOf(25)}, {walletName, le64(0) + le64(325 * unit)}},
                {},
                [](DataStore &data) { return data.eraseDataFiles(); }});
    return all;
}

// The newest whole record of a ledger image.
struct Newest
{
    int sequence{0};
    qint64 balance{0};
};

// Checks a ledger written by the random-kill children: whole records, descriptions "de entrada n" numbered one
// after another, each balance the previous one plus or minus its amount. Empty on success.
QString checkChain(const QByteArray &ledger, Newest *newest)
{
    if (ledger.size() % 70 != 0)
        return QStringLiteral("a torn record: %1 bytes").arg(ledger.size());
    for (qsizetype at = 0; at < ledger.size(); at += 70) {
        const char *record = ledger.constData() + at;
        const QByteArray text = QByteArray(record + 8, 45).trimmed();
        if (!text.startsWith("de entrada "))
            return QStringLiteral("record %1 is not a posting: %2").arg(at / 70 + 1).arg(QString::fromLatin1(text));
        const int sequence = text.mid(11).toInt();
        const qint64 amount = qFromLittleEndian<qint64>(record + 53);
        const qint64 balance = qFromLittleEndian<qint64>(record + 62);
        if (at > 0) {
            const qint64 expected = record[61] == 'D' ? newest->balance - amount : newest->balance + amount;
            if (sequence != newest->sequence + 1 || balance != expected)
                return QStringLiteral("record %1 (posting %2) does not follow posting %3")
                    .arg(at / 70 + 1)
                    .arg(sequence)
                    .arg(newest->sequence);
        }
        *newest = {sequence, balance};
    }
    return {};
}

// The child of the random kills: posts one entry after another, as fast as it can, and tells each one that
// DataStore::post reported as done.
[[noreturn]] void postForever(const QString &folder, int reportTo)
{
    DataStore data(folder);
    const qint32 count = data.countEntries().value_or(0);
    const LedgerEntry last = data.readEntry(count).value_or(LedgerEntry());
    int sequence = last.description.mid(11).trimmed().toInt();
    qint64 balance = last.balance.ticks();
    for (;;) {
        ++sequence;
        const bool isDebit = sequence % 3 == 0;
        const qint64 amount = qint64(sequence % 97 + 1) * unit;
        balance += isDebit ? -amount : amount;
        const LedgerEntry made =
            entry(isDebit ? 'D' : 'C', amount, balance, QStringLiteral("de entrada %1").arg(sequence));
        const qint64 bank = qint64(sequence % 11) * unit;
        if (!posted(data, made, isDebit ? DataStore::RollWhen::AtLeastFull : DataStore::RollWhen::ExactlyFull,
                    wallet(bank, balance - bank)))
            ::_exit(Failed);
        if (::write(reportTo, &sequence, sizeof sequence) != sizeof sequence)
            ::_exit(Failed);
    }
}

} // namespace

Q_DECLARE_METATYPE(Fault)

class TestCrashPoints final : public QObject
{
    Q_OBJECT

  private:
    QList<Case> m_cases;

    void oneRowPerCase()
    {
        QTest::addColumn<int>("index");
        for (int i = 0; i < m_cases.size(); ++i)
            QTest::addRow("%s", qPrintable(m_cases[i].name)) << i;
    }

    // Stopped or failed at operation k, for every k until the change completes: recovery gives the old bytes or
    // the new ones; the new ones whenever the change said done, the old ones whenever it said failed. After a
    // single failure the change has already put the old bytes back by itself.
    void faultEveryOperation(const Case &c, Fault fault, const QString &folder)
    {
        int olds = 0;
        int news = 0;
        for (int k = 1;; ++k) {
            QVERIFY(putFiles(folder, c.first()));
            const int outcome = inChild([&] {
                bool faulted = false;
                auto data = std::make_unique<DataStore>(folder);
                if (!c.prepare(*data))
                    return int(Inconsistent);
                data->setFaultHook(faultAt(k, fault, &faulted));
                const bool done = c.change(*data);
                const bool unsettled = data->broken();
                // Closing the store has file operations of its own, faulted like the others.
                data.reset();
                if (!done)
                    return int(unsettled ? Unsettled : Failed);
                return faulted ? int(DoneAfterFault) : int(Done);
            });
            QVERIFY2(outcome != Inconsistent && outcome >= Done && outcome <= Unsettled,
                     qPrintable(QStringLiteral("k = %1").arg(k)));
            // Only a disk that gives out can leave a change that is neither done nor taken back.
            QVERIFY(outcome != Unsettled || fault == Fault::FailFromThen);
            const QString at = QStringLiteral("at operation %1: ").arg(k);
            if (outcome == Failed && fault == Fault::FailOnce) {
                const Files left = filesIn(folder);
                QVERIFY2(left == c.before, qPrintable(at + describe(left)));
            }
            DataStore data(folder);
            QString error;
            QVERIFY2(data.recover(&error), qPrintable(at + error));
            const Files after = filesIn(folder);
            const bool isOld = after == c.before;
            const bool isNew = after == c.after;
            QVERIFY2(isOld || isNew, qPrintable(at + describe(after)));
            if (outcome == Failed)
                QVERIFY2(isOld, qPrintable(at + QStringLiteral("reported failed, but changed")));
            if (outcome == Done || outcome == DoneAfterFault)
                QVERIFY2(isNew, qPrintable(at + QStringLiteral("reported done, but not changed")));
            if (outcome == Done) {
                // The fault was never reached: the change has k - 1 operations, and each was tried.
                QVERIFY(k > 8);
                qInfo("%s: %d fault points, %d ended old, %d new", qPrintable(c.name), k - 1, olds, news);
                break;
            }
            (isOld ? olds : news) += 1;
        }
        QVERIFY(olds > 0 && news > 0);
    }

  private slots:
    void initTestCase() { m_cases = cases(); }

    void everyOperation_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<Fault>("fault");
        for (int i = 0; i < m_cases.size(); ++i) {
            QTest::addRow("%s, stopped", qPrintable(m_cases[i].name)) << i << Fault::Stop;
            QTest::addRow("%s, one failure", qPrintable(m_cases[i].name)) << i << Fault::FailOnce;
            QTest::addRow("%s, disk gives out", qPrintable(m_cases[i].name)) << i << Fault::FailFromThen;
        }
    }

    void everyOperation()
    {
        QFETCH(int, index);
        QFETCH(Fault, fault);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        faultEveryOperation(m_cases[index], fault, dir.path());
    }

    // The same on a file system without hard links, where the program may live on a pen drive with its data.
    void everyOperationOnExfat_data()
    {
        QTest::addColumn<QString>("name");
        for (const char *name :
             {"roll posting", "second roll of a journal cycle", "erase-all after a roll", "erase-all"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }

    void everyOperationOnExfat()
    {
        QFETCH(QString, name);
        const ExfatFolder exfat;
        if (!exfat.isMounted())
            QSKIP(qPrintable(QStringLiteral("no exFAT file system to test on: ") + exfat.whyNot()));
        const auto c =
            std::find_if(m_cases.cbegin(), m_cases.cend(), [&](const Case &one) { return one.name == name; });
        QVERIFY(c != m_cases.cend());
        faultEveryOperation(*c, Fault::Stop, exfat.path());
        QVERIFY(putFiles(exfat.path(), {}));
    }

    void recoveryCanBeStoppedToo_data() { oneRowPerCase(); }

    // A crash during the recovery itself, at each of its operations: the next recovery ends where an
    // uninterrupted one does.
    void recoveryCanBeStoppedToo()
    {
        QFETCH(int, index);
        const Case &c = m_cases[index];
        QTemporaryDir dir;
        QTemporaryDir reference;
        QVERIFY(dir.isValid() && reference.isValid());
        int interrupted = 0;
        for (int k = 1;; ++k) {
            QVERIFY(putFiles(dir.path(), c.first()));
            bool unused = false;
            const int outcome = inChild([&] {
                DataStore data(dir.path());
                if (!c.prepare(data))
                    return int(Inconsistent);
                data.setFaultHook(faultAt(k, Fault::Stop, &unused));
                return c.change(data) ? int(Done) : int(Failed);
            });
            QVERIFY(outcome == Done || outcome == Crashed);
            if (outcome == Done)
                break;
            const Files crashed = filesIn(dir.path());
            QVERIFY(putFiles(reference.path(), crashed));
            QVERIFY(DataStore(reference.path()).recover());
            const Files expected = filesIn(reference.path());
            QVERIFY(expected == c.before || expected == c.after);
            for (int j = 1;; ++j) {
                QVERIFY(putFiles(dir.path(), crashed));
                const int recovery = inChild([&] {
                    DataStore data(dir.path());
                    data.setFaultHook(faultAt(j, Fault::Stop, &unused));
                    return data.recover() ? int(Done) : int(Failed);
                });
                QVERIFY(recovery == Done || recovery == Crashed);
                QVERIFY(DataStore(dir.path()).recover());
                const Files after = filesIn(dir.path());
                QVERIFY2(
                    after == expected,
                    qPrintable(
                        QStringLiteral("change stopped at %1, recovery at %2: %3").arg(k).arg(j).arg(describe(after))));
                if (recovery == Done)
                    break;
                ++interrupted;
            }
        }
        QVERIFY(interrupted > 0);
        qInfo("%s: %d interrupted recoveries", qPrintable(c.name), interrupted);
    }

    void powerCutAtEveryOperation_data() { oneRowPerCase(); }

    // The power fails before operation k, for every k, and takes with it any of what was not flushed: every folder
    // the disk could then hold recovers to the old bytes or the new ones, and to the new ones once the change
    // said done.
    void powerCutAtEveryOperation()
    {
        QFETCH(int, index);
        const Case &c = m_cases[index];
        QTemporaryDir dir;
        QTemporaryDir scratch;
        QVERIFY(dir.isValid() && scratch.isValid());
        const QString tally = scratch.filePath(QStringLiteral("tally"));
        for (int k = 1;; ++k) {
            QVERIFY(putFiles(dir.path(), c.first()));
            const QString cut = scratch.filePath(QStringLiteral("cut"));
            QVERIFY(QDir().mkpath(cut));
            const int outcome = inChild([&] {
                PowerCutDisk disk(dir.path());
                bool armed = false;
                bool reported = false;
                int seen = 0;
                auto data = std::make_unique<DataStore>(dir.path());
                data->setFaultHook([&](DataStore::FileOp op, const QString &path) {
                    disk.before(op, path);
                    if (!armed || ++seen < k)
                        return true;
                    int olds = 0, news = 0, cutRecoveries = 0;
                    for (const Files &left : disk.afterPowerCut()) {
                        const auto again = recoverAcrossPowerCuts(cut, left, &cutRecoveries);
                        if (!again) {
                            qWarning("power cut before operation %d: a recovery cut by a second power cut ends "
                                     "elsewhere",
                                     k);
                            ::_exit(Inconsistent);
                        }
                        const Files &recovered = *again;
                        const bool isNew = recovered == c.after;
                        if (!isNew && (reported || recovered != c.before)) {
                            qWarning("power cut before operation %d (%s): %s", k, reported ? "done" : "not done",
                                     qPrintable(describe(recovered)));
                            ::_exit(Inconsistent);
                        }
                        (isNew ? news : olds) += 1;
                    }
                    QFile out(tally);
                    const QByteArray line = QByteArray::number(olds) + ' ' + QByteArray::number(news) + ' ' +
                                            QByteArray::number(cutRecoveries) + '\n';
                    if (!out.open(QIODevice::Append) || out.write(line) != line.size() || !out.flush())
                        ::_exit(Inconsistent);
                    ::_exit(Crashed);
                });
                if (!c.prepare(*data))
                    return int(Inconsistent);
                armed = true;
                reported = c.change(*data);
                data.reset();
                return reported ? int(Done) : int(Failed);
            });
            QVERIFY2(outcome == Crashed || outcome == Done, qPrintable(QStringLiteral("k = %1").arg(k)));
            if (outcome == Done)
                break;
        }
        int olds = 0;
        int news = 0;
        int cutRecoveries = 0;
        for (const QByteArray &line : readFileBytes(tally).split('\n')) {
            const QList<QByteArray> counts = line.split(' ');
            if (counts.size() == 3) {
                olds += counts[0].toInt();
                news += counts[1].toInt();
                cutRecoveries += counts[2].toInt();
            }
        }
        qInfo("%s: %d folders after a power cut, %d recovered old, %d new; %d folders after a second power cut "
              "during their recovery",
              qPrintable(c.name), olds + news, olds, news, cutRecoveries);
        QVERIFY(olds > 0 && news > 0);
    }

    // A fixed series of SIGKILLs at random moments while a child posts without pause, starting a few entries
    // short of a full ledger so that appends and rolls are both hit, and then thousands of rolls. After each, the
    // history followed by the ledger is every posting ever made, from the first, each once and in order: whole
    // records in one unbroken chain; the wallet matches the last balance, and every posting reported done is there.
    void randomKills()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const int start = full - 20;
        const qint64 startBalance = qint64(start) * (start + 1) / 2 * unit;
        QVERIFY(putFiles(dir.path(), {{ledgerName, ledgerOf(start)}, {walletName, le64(0) + le64(startBalance)}}));

        std::mt19937 random(20240611);
        std::uniform_int_distribution<int> delayMicroseconds(0, 60000);
        int reported = start;
        int rolled = 0;
        int stoppedMidChange = 0;
        const int kills = 200;
        for (int round = 0; round < kills; ++round) {
            int channel[2];
            QVERIFY(::pipe(channel) == 0);
            std::fflush(nullptr);
            const pid_t child = ::fork();
            if (child == 0) {
                ::close(channel[0]);
                postForever(dir.path(), channel[1]);
            }
            ::close(channel[1]);
            QVERIFY(child > 0);
            ::usleep(useconds_t(delayMicroseconds(random)));
            ::kill(child, SIGKILL);
            int status = 0;
            QCOMPARE(::waitpid(child, &status, 0), child);
            QVERIFY2(WIFSIGNALED(status), "the child stopped by itself: a posting failed");
            int sequence = 0;
            while (::read(channel[0], &sequence, sizeof sequence) == sizeof sequence)
                reported = qMax(reported, sequence);
            ::close(channel[0]);

            QString error;
            bool interrupted = false;
            QVERIFY2(DataStore(dir.path()).recover(&error, &interrupted), qPrintable(error));
            stoppedMidChange += interrupted ? 1 : 0;
            const Files files = filesIn(dir.path());
            Newest newest;
            const QByteArray everything = files.value(historyName) + files[ledgerName];
            const QString broken = checkChain(everything, &newest);
            QVERIFY2(broken.isEmpty(), qPrintable(QStringLiteral("round %1: %2").arg(round).arg(broken)));
            QCOMPARE(everything.left(70), ledgerOf(1));
            QCOMPARE(everything.size(), qsizetype(newest.sequence) * 70);
            QCOMPARE(files[ledgerName].size(), qsizetype(qMin(newest.sequence, full)) * 70);
            QStringList names{ledgerName, walletName};
            if (newest.sequence > full)
                names << historyName;
            names.sort();
            QCOMPARE(files.keys(), names);
            QVERIFY2(
                newest.sequence >= reported && newest.sequence <= reported + 1,
                qPrintable(
                    QStringLiteral("round %1: newest %2, reported %3").arg(round).arg(newest.sequence).arg(reported)));
            const QByteArray walletBytes = files[walletName];
            QCOMPARE(walletBytes.size(), 16);
            QCOMPARE(qFromLittleEndian<qint64>(walletBytes.constData()) +
                         qFromLittleEndian<qint64>(walletBytes.constData() + 8),
                     newest.balance);
            rolled = newest.sequence - full;
            // A posting done but killed before it was told is the base of the next round.
            reported = newest.sequence;
        }
        qInfo("%d kills, %d of them in the middle of a change; %d postings, %d of them rolls", kills, stoppedMidChange,
              reported - start, qMax(rolled, 0));
        // How many land mid-change depends on the machine's speed; a handful is enough to make the series count.
        QVERIFY2(stoppedMidChange >= 5, "too few kills landed in the middle of a change");
        QVERIFY(rolled > 0);
    }
};

QTEST_GUILESS_MAIN(TestCrashPoints)
#include "test_crashpoints.moc"

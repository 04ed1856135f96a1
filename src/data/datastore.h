#pragma once

#include "datacopies.h"
#include "filesync.h"
#include "journal.h"
#include "ledgerfile.h"
#include "records.h"

#include <QFile>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// The data folder: ledger "lendor.Bx", wallet "quiral.Bx" and history "lendor.historico.Bx". Every read opens the file
// it needs and closes it before returning.
//
// Each change of the files (a posting, a wallet write, the erase) is all or nothing, also across a crash or
// a power cut, and reports success only once it is on disk: see DataStore::commit. One DataStore per folder
// and process (lock()); it keeps the journal open between changes.
class DataStore final
{
  public:
    static constexpr auto LedgerName = "lendor.Bx";
    static constexpr auto WalletName = "quiral.Bx";
    // Every entry a roll took out of the ledger, oldest first: the ledger's records, byte for byte.
    static constexpr auto HistoryName = "lendor.historico.Bx";
    static constexpr auto JournalName = "bolsara.journal";
    static constexpr auto LockName = "bolsara.lock";
    // A copy of the ledger, made before the first roll or erase of a journal cycle replaces it.
    static constexpr auto BaseName = "lendor.Bx.base";

    explicit DataStore(const QString &folder);
    // Puts the data files on disk as they stand and removes the journal; after a failure that could not be
    // put right, leaves the journal for the next start.
    ~DataStore();
    DataStore(const DataStore &) = delete;
    DataStore &operator=(const DataStore &) = delete;

    QString folder() const { return m_folder; }
    QString ledgerPath() const;
    QString walletPath() const;
    QString historyPath() const;
    QString journalPath() const;

    // One running copy per data folder, held by a lock of the system's that ends with the process.
    enum class LockResult { Locked, HeldByOther, Failed };
    LockResult lock(QString *error = nullptr);

    // Completes the changes a crash or a power cut left in the journal, takes back the one it interrupted, and
    // removes the journal; run at start-up, before anything is read. False, with the reason, when the folder
    // could not be brought back whole. `interrupted` tells whether a change was found half done. A journal that
    // does not belong to the data files beside it changes nothing: it is kept under a new name, and `keptAside`
    // says which and why.
    bool recover(QString *error = nullptr, bool *interrupted = nullptr, QString *keptAside = nullptr);

    std::optional<qint32> countEntries() const;
    std::optional<LedgerEntry> readEntry(qint32 n) const;
    std::optional<std::vector<LedgerEntry>> readEntries(qint32 first, qint32 count) const;
    // The whole records in file order, a piece at a time (see LedgerFile::readInPieces, whose `first` and `count`
    // choose a run of them).
    bool readLedgerInPieces(const std::function<void(const char *records, qint32 count)> &consume, qint64 first = 0,
                            qint64 count = -1) const;
    // The reason told when the ledger could not be read whole: its name and that it could not be read.
    static QString ledgerUnreadable();

    // An empty wallet file reads as zero balances; a short one as its bytes followed by zeros.
    std::optional<WalletRecord> readWallet() const;
    // The wallet file becomes exactly the 16-byte record.
    bool writeWallet(const WalletRecord &wallet, QString *error = nullptr);

    // A posting: the entry is appended, or rolled in when the rule says the ledger is full (the records the roll
    // drops appended to the history), and the wallet written, together or not at all (ledgerWritten and walletWritten
    // are equal). entryCount is the count after the posting (the count the rule saw, plus one when the entry was
    // appended); empty when the ledger could not be counted.
    enum class RollWhen { AtLeastFull, ExactlyFull };
    struct PostResult
    {
        bool ledgerWritten{false};
        bool walletWritten{false};
        std::optional<qint32> entryCount;
        QString error;
    };
    PostResult post(const LedgerEntry &entry, RollWhen rollWhen, const WalletRecord &wallet);

    // Deletes the ledger and the wallet; all or nothing. A file that is a symbolic link is emptied instead, so
    // that the change reaches the file it points to. The history stays. With `copyFirst`, the data files are first
    // copied into "copias/" and it tells the copy's name, or why there is none; the erase goes on either way.
    bool eraseDataFiles(QString *error = nullptr, DataCopies::Made *copyFirst = nullptr);

    // Test seam: asked before each file operation of a change or a recovery; false makes that operation fail
    // as an I/O error would. Never set in the program.
    enum class FileOp { Open, Write, Resize, Sync, Rename, Remove };
    using FaultHook = std::function<bool(FileOp op, const QString &path)>;
    void setFaultHook(FaultHook hook) { m_faultHook = std::move(hook); }
    // A failed change could not be taken back: it may or may not stand after the next start.
    bool broken() const { return m_broken; }

  private:
    class Steps;
    struct FileBytes;
    // What a change writes besides its journal record: the rolled ledger, the copy of the ledger it replaces
    // (the cycle's base), the records the roll drops.
    struct Images
    {
        QByteArray ledger;
        QByteArray base;
        QByteArray dropped;
    };
    QString basePath() const;

    bool begin(Steps &steps);
    bool startCycle(Steps &steps);
    bool commit(Steps &steps, JournalRecord &change, const Images &images);
    bool writeChange(Steps &steps, const JournalRecord &change, const Images &images);
    void takeBack(int cutAt = -1);
    bool checkpoint(Steps &steps);
    bool syncDataFiles(Steps &steps);
    bool recoverFiles(Steps &steps, bool *interrupted = nullptr, QString *keptAside = nullptr, int cutAt = -1);
    bool putData(Steps &steps, const QString &path, const FileBytes &now, const FileBytes &wanted, qint64 from = 0);
    std::optional<bool> recoverEarlier(Steps &steps, QByteArrayView bytes, bool *interrupted);
    bool keepAside(Steps &steps, const QString &why, QString *keptAside);
    bool removeData(Steps &steps, const QString &path, bool onDisk);

    QString m_folder;
    FileLock m_lock;
    FaultHook m_faultHook;

    // The journal of the running cycle: open, its cycle number, the next free slot. Empty until the first change.
    std::unique_ptr<QFile> m_journal;
    quint64 m_cycle{0};
    int m_next{0};
    // This cycle copied the ledger to the base before replacing or removing it.
    bool m_baseKept{false};
    // Where the next dropped records go in the history.
    qint64 m_historyLength{0};
    // A failed change could not be taken back: no change until the next start has recovered.
    bool m_broken{false};
};

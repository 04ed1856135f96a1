#pragma once

#include "journal.h"
#include "ledgerfile.h"
#include "records.h"

#include <QFile>
#include <QLockFile>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// The data folder: ledger "lendor.Bx" and wallet "quiral.Bx". Every read opens the file it needs and closes it
// before returning.
//
// Each change of the files (a posting, a wallet write, the erase) is all or nothing, also across a crash or
// a power cut, and reports success only once it is on disk: see DataStore::commit. One DataStore per folder
// and process (lock()); it keeps the journal open between changes.
class DataStore final
{
  public:
    static constexpr auto LedgerName = "lendor.Bx";
    static constexpr auto WalletName = "quiral.Bx";
    static constexpr auto JournalName = "bolsara.journal";
    // The ledger as a journal cycle found it, kept while the cycle replaces it.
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
    QString journalPath() const;

    // One running copy per data folder. False when another copy holds the folder.
    bool lock();

    // Completes the changes a crash or a power cut left in the journal, takes back the one it interrupted, and
    // removes the journal; run at start-up, before anything is read. False, with the reason, when the folder
    // could not be brought back whole. `interrupted` tells whether a change was found half done.
    bool recover(QString *error = nullptr, bool *interrupted = nullptr);

    std::optional<qint32> countEntries() const;
    std::optional<LedgerEntry> readEntry(qint32 n) const;
    std::optional<std::vector<LedgerEntry>> readEntries(qint32 first, qint32 count) const;
    // The whole records in file order, a piece at a time (see LedgerFile::readInPieces).
    bool readLedgerInPieces(const std::function<void(const char *records, qint32 count)> &consume) const;

    // An empty wallet file reads as zero balances; a short one as its bytes followed by zeros.
    std::optional<WalletRecord> readWallet() const;
    // The wallet file becomes exactly the 16-byte record.
    bool writeWallet(const WalletRecord &wallet, QString *error = nullptr);

    // A posting: the entry is appended, or rolled in when the rule says the ledger is full, and the wallet
    // written, together or not at all (ledgerWritten and walletWritten are equal). entryCount is the count
    // after the posting (the count the rule saw, plus one when the entry was appended); empty when the ledger
    // could not be counted.
    enum class RollWhen { AtLeastFull, ExactlyFull };
    struct PostResult
    {
        bool ledgerWritten{false};
        bool walletWritten{false};
        std::optional<qint32> entryCount;
        QString error;
    };
    PostResult post(const LedgerEntry &entry, RollWhen rollWhen, const WalletRecord &wallet);

    // Deletes the ledger and the wallet; all or nothing.
    bool eraseDataFiles(QString *error = nullptr);

    // Test seam: asked before each file operation of a change or a recovery; false makes that operation fail
    // as an I/O error would. Never set in the program.
    enum class FileOp { Open, Write, Resize, Sync, Rename, Remove, Link };
    using FaultHook = std::function<bool(FileOp op, const QString &path)>;
    void setFaultHook(FaultHook hook) { m_faultHook = std::move(hook); }

  private:
    class Steps;
    struct FileBytes;
    QString basePath() const;
    QString newLedgerPath() const;

    bool begin(Steps &steps);
    bool commit(Steps &steps, JournalRecord &change, const QByteArray &ledgerImage);
    bool writeChange(Steps &steps, const JournalRecord &change, const QByteArray &ledgerImage);
    bool readOldWallet(Steps &steps, JournalRecord &change) const;
    bool checkpoint(Steps &steps);
    bool syncDataFiles(Steps &steps);
    bool recoverFiles(Steps &steps, bool *interrupted = nullptr);
    bool rebuild(Steps &steps, const std::vector<JournalRecord> &done, const std::optional<JournalRecord> &cut);

    QString m_folder;
    std::unique_ptr<QLockFile> m_lock;
    FaultHook m_faultHook;

    // The journal of the running cycle: open, its cycle number, the next free slot. Empty until the first change.
    std::unique_ptr<QFile> m_journal;
    quint64 m_cycle{0};
    int m_next{0};
    // This cycle kept the ledger as it was at its start under a second name, before replacing or removing it.
    bool m_baseKept{false};
    // A failed change could not be taken back: the next change recovers first.
    bool m_mustRecover{false};
};

// The folder of the executable when it can be written; otherwise the per-user data folder, created,
// with the data files beside the executable copied there first when it has none of its own.
QString chooseDataFolder(const QString &executableFolder);

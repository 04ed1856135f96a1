#pragma once

#include "ledgerfile.h"
#include "records.h"

#include <QLockFile>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

// The data folder: ledger "lendor.Bx" and wallet "quiral.Bx". Every call opens the file it needs,
// creating it empty when missing, and closes it before returning.
//
// Each change of the files (a posting, a wallet write, the erase) is all or nothing, also across a crash or
// a power cut: see DataStore::apply. A change reports success only once it is on disk.
class DataStore final
{
  public:
    static constexpr auto LedgerName = "lendor.Bx";
    static constexpr auto WalletName = "quiral.Bx";
    static constexpr auto JournalName = "bolsara.journal";

    explicit DataStore(const QString &folder);
    ~DataStore();

    QString folder() const { return m_folder; }
    QString ledgerPath() const;
    QString walletPath() const;
    QString journalPath() const;

    // One running copy per data folder. False when another copy holds the folder.
    bool lock();

    // Undoes a change that a crash interrupted and removes the temporary files of one; run at start-up,
    // before anything is read. False, with the reason, when the folder could not be brought back whole.
    bool recover(QString *error = nullptr) const;

    std::optional<qint32> countEntries() const;
    std::optional<LedgerEntry> readEntry(qint32 n) const;
    std::optional<std::vector<LedgerEntry>> readEntries(qint32 first, qint32 count) const;
    // The whole ledger in one read (whole records only).
    std::optional<QByteArray> readLedger() const;

    // An empty wallet file reads as zero balances; a short one as its bytes followed by zeros.
    std::optional<WalletRecord> readWallet() const;
    // The wallet file becomes exactly the 16-byte record.
    bool writeWallet(const WalletRecord &wallet, QString *error = nullptr) const;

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
    PostResult post(const LedgerEntry &entry, RollWhen rollWhen, const WalletRecord &wallet) const;

    // Deletes the ledger and the wallet; all or nothing.
    bool eraseDataFiles(QString *error = nullptr) const;

    // Test seam: asked before each file operation of a change or a recovery; false makes that operation fail
    // as an I/O error would. Never set in the program.
    enum class FileOp { Open, Write, Resize, Sync, Rename, Remove };
    using FaultHook = std::function<bool(FileOp op, const QString &path)>;
    void setFaultHook(FaultHook hook) { m_faultHook = std::move(hook); }

  private:
    // A whole change: the journal, and the new bytes it puts in place.
    struct Change;
    bool apply(const Change &change, QString *error) const;

    QString m_folder;
    std::unique_ptr<QLockFile> m_lock;
    FaultHook m_faultHook;
};

// The folder of the executable when it can be written; otherwise the per-user data folder, created,
// with the data files beside the executable copied there first when it has none of its own.
QString chooseDataFolder(const QString &executableFolder);

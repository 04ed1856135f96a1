#pragma once

#include "ledgerfile.h"
#include "records.h"

#include <QLockFile>
#include <QString>
#include <memory>
#include <optional>

// The data folder: ledger "lendor.Bx" and wallet "quiral.Bx". Every call opens the file it needs,
// creating it empty when missing, and closes it before returning.
class DataStore final
{
  public:
    static constexpr auto LedgerName = "lendor.Bx";
    static constexpr auto WalletName = "quiral.Bx";

    explicit DataStore(const QString &folder);
    ~DataStore();

    QString folder() const { return m_folder; }
    QString ledgerPath() const;
    QString walletPath() const;

    // One running copy per data folder. False when another copy holds the folder.
    bool lock();

    std::optional<qint32> countEntries() const;
    std::optional<LedgerEntry> readEntry(qint32 n) const;
    std::optional<std::vector<LedgerEntry>> readEntries(qint32 first, qint32 count) const;
    // The whole ledger in one read (whole records only).
    std::optional<QByteArray> readLedger() const;

    // An empty wallet file reads as zero balances; a short one as its bytes followed by zeros.
    std::optional<WalletRecord> readWallet() const;
    bool writeWallet(const WalletRecord &wallet, QString *error = nullptr) const;

    // A posting: the entry is appended, or rolled in when the rule says the ledger is full, then the
    // wallet is written, only when the ledger was. entryCount is the count after the posting (the
    // count the rule saw, plus one when the entry was appended); empty when the ledger could not be counted.
    enum class RollWhen { AtLeastFull, ExactlyFull };
    struct PostResult
    {
        bool ledgerWritten{false};
        bool walletWritten{false};
        std::optional<qint32> entryCount;
        QString error;
    };
    PostResult post(const LedgerEntry &entry, RollWhen rollWhen, const WalletRecord &wallet) const;

    // Deletes the ledger, then the wallet; all or nothing.
    bool eraseDataFiles(QString *error = nullptr) const;

  private:
    QString m_folder;
    std::unique_ptr<QLockFile> m_lock;
};

// The folder of the executable when it can be written; otherwise the per-user data folder, created,
// with the data files beside the executable copied there first when it has none of its own.
QString chooseDataFolder(const QString &executableFolder);

#pragma once

#include <QByteArray>
#include <QtGlobal>
#include <optional>

// What a change of the data files must know to be undone, kept in "bolsara.journal" while the change runs.
// It is written and synced before any data file is touched and removed once the change is complete on disk;
// a journal found at start-up means the change never completed, and undoing it gives the old files back.
//
// Bytes (little-endian): "BOLSJNL1"; the kind; flags (1: the ledger existed, 2: the wallet existed);
// the ledger's length before the change (8 bytes); the length t of its torn tail (1 byte) and those t bytes;
// then the SHA-256 of everything before it (32 bytes). A journal torn by a crash fails the checksum.
struct Journal
{
    enum class Kind : char {
        Append = 'A', // a posting that adds a record in place, and replaces the wallet
        Roll = 'R',   // a posting that replaces the whole ledger, and the wallet
        Wallet = 'W', // the wallet alone (a transfer, the wallet repair)
        Erase = 'E',  // both files removed
    };

    Kind kind{Kind::Wallet};
    bool ledgerExisted{false};
    bool walletExisted{false};
    qint64 ledgerLength{0};
    // For an append: the bytes past the last whole record, which the new record covers.
    QByteArray ledgerTail;

    // The ledger is renamed aside and replaced (roll) or removed (erase).
    bool movesLedger() const { return kind == Kind::Roll || kind == Kind::Erase; }

    QByteArray toBytes() const;
    // Empty for bytes that are torn, damaged or not a journal.
    static std::optional<Journal> fromBytes(const QByteArray &bytes);
};

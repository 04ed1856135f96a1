#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QtGlobal>
#include <optional>

// The journal "bolsara.journal" of a cycle of changes (see DataStore): a header of SlotSize bytes that says which
// ledger and wallet the cycle started from, then a row of SlotSize-byte slots, change number i of the cycle in
// slot i: its record at the start, its commit mark at MaxSize, zeros elsewhere. Each piece ends with the checksum
// of what comes before it, so a piece torn by a crash or damaged on the disk is never taken for a good one.

// The data files as the cycle found them. The ledger is kept as its length, its bytes past the last whole record
// and a checksum of the whole: enough to know it again, and, with its whole records still in place, to have it
// back.
struct JournalHeader
{
    // The longest wallet file a cycle can start from and still give back.
    static constexpr qsizetype MaxWallet = 512;

    quint64 cycle{0};
    bool ledgerExisted{false};
    qint64 ledgerLength{0};
    QByteArray ledgerTail;
    QByteArray ledgerHash;
    bool walletExisted{false};
    QByteArray wallet;

    qint64 wholeRecordsLength() const { return ledgerLength - ledgerTail.size(); }

    QByteArray toBytes() const;
    // Bytes after the header are ignored. Empty for bytes that are torn, damaged or not a header.
    static std::optional<JournalHeader> fromBytes(QByteArrayView bytes);
};

// One change: enough to make it again on the files as the change before it left them.
//
// Bytes (little-endian): "BOLSJNL3"; the cycle (8) and sequence (4) that place it in the journal; the kind;
// flags (1: the ledger existed); the ledger's length before the change (8); the record (1-byte length, bytes);
// the wallet (1-byte length, bytes); the checksum of the base this change made (1-byte length, bytes); then the
// checksum of everything before it.
struct JournalRecord
{
    enum class Kind : char {
        Append = 'A', // a posting that adds a record in place, and the wallet
        Roll = 'R',   // a posting that rolls the full ledger, and the wallet
        Wallet = 'W', // the wallet alone (a transfer, the wallet repair)
        Erase = 'E',  // both files removed
    };
    // toBytes() is never longer; the commit mark is CommitMarkSize bytes.
    static constexpr qsizetype MaxSize = 768;
    static constexpr qsizetype CommitMarkSize = 32;
    static constexpr qsizetype SlotSize = 1024;

    Kind kind{Kind::Wallet};
    quint64 cycle{0};
    quint32 sequence{0};
    bool ledgerExisted{false};
    qint64 ledgerLength{0};
    // An append or a roll: the 70-byte record.
    QByteArray record;
    // The 16-byte wallet record; empty for an erase.
    QByteArray wallet;
    // The first roll or erase of a cycle copies the ledger as it stands to the base first: the copy's checksum.
    QByteArray baseHash;

    qint64 wholeRecordsLength() const;

    QByteArray toBytes() const;
    // Bytes after the record are ignored. Empty for bytes that are torn, damaged or not a record.
    static std::optional<JournalRecord> fromBytes(QByteArrayView bytes);
    // Written after the change's files: it says the change is complete, and belongs to this record only.
    QByteArray commitMark() const;
};

// The checksum the journal keeps of a file's bytes: BLAKE2b-256, four times as fast as SHA-256 here on a 1 MB
// ledger, which is hashed at the start of every cycle.
QByteArray journalHash(QByteArrayView bytes);

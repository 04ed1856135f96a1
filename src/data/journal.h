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
// back. The history only grows, so its length is enough: what lies past it is the cycle's.
//
// Bytes (little-endian): "BOLSJHD4"; the cycle (8); flags (1: the ledger existed, 2: the wallet existed, 4: the
// history existed); the ledger's length (8), tail (1-byte length, bytes) and checksum (1-byte length, bytes); the
// wallet (2-byte length, bytes); the history's length (8); then the checksum of everything before it. The earlier
// "BOLSJHD3" has no history and no flag 4: its cycle never wrote one.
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
    // False for a header of the earlier format: the history is left as it stands.
    bool tracksHistory{true};
    bool historyExisted{false};
    qint64 historyLength{0};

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

// A change as the release before the journal's header wrote it, each in slot i of a row of SlotSize-byte slots
// from the start of the file, its commit mark at MaxSize; read only, to finish or take back what that release
// left half done.
//
// Bytes (little-endian): "BOLSJNL2"; the cycle (8) and sequence (4); the kind; flags (1: the ledger existed, 2: the
// wallet existed); the ledger's length before the change (8); the torn tail the change covers (1-byte length,
// bytes); the record (1-byte length, bytes); the wallet it replaces (2-byte length, bytes); the new wallet (1-byte
// length, bytes); then the SHA-256 of everything before it. Its commit mark: "BOLSDONE", the cycle (8), the
// sequence (4), the first 12 bytes of the SHA-256 of the whole record.
struct EarlierJournalRecord
{
    static constexpr qsizetype MaxOldWallet = 512;

    JournalRecord::Kind kind{JournalRecord::Kind::Wallet};
    quint64 cycle{0};
    quint32 sequence{0};
    bool ledgerExisted{false};
    bool walletExisted{false};
    qint64 ledgerLength{0};
    QByteArray ledgerTail;
    QByteArray record;
    QByteArray oldWallet;
    QByteArray wallet;
    QByteArray commitMark;

    qint64 wholeRecordsLength() const { return ledgerLength - ledgerTail.size(); }

    static std::optional<EarlierJournalRecord> fromBytes(QByteArrayView bytes);
};

#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QtGlobal>
#include <optional>

// The journal file is a row of SlotSize-byte slots, change number i of a cycle in slot i: its record at the start,
// its commit mark at MaxSize, zeros elsewhere.
//
// One change of the data files as the journal "bolsara.journal" keeps it: enough to make it again (the new
// record and wallet) and to take it back (the torn tail it covers, the wallet it replaces). See DataStore.
//
// Bytes (little-endian): "BOLSJNL2"; the cycle (8) and sequence (4) that place it in the journal; the kind;
// flags (1: the ledger existed, 2: the wallet existed); the ledger's length before the change (8); the torn tail
// (1-byte length, bytes); the record (1-byte length, bytes); the old wallet (2-byte length, bytes); the new
// wallet (1-byte length, bytes); then the SHA-256 of everything before it. A record torn by a crash fails it.
struct JournalRecord
{
    enum class Kind : char {
        Append = 'A', // a posting that adds a record in place, and the wallet
        Roll = 'R',   // a posting that rolls the full ledger, and the wallet
        Wallet = 'W', // the wallet alone (a transfer, the wallet repair)
        Erase = 'E',  // both files removed
    };
    // The longest wallet file a change can replace and still give back.
    static constexpr qsizetype MaxOldWallet = 512;
    // toBytes() is never longer; the commit mark is CommitMarkSize bytes.
    static constexpr qsizetype MaxSize = 768;
    static constexpr qsizetype CommitMarkSize = 32;
    static constexpr qsizetype SlotSize = 1024;

    Kind kind{Kind::Wallet};
    quint64 cycle{0};
    quint32 sequence{0};
    bool ledgerExisted{false};
    bool walletExisted{false};
    qint64 ledgerLength{0};
    // An append: the bytes past the last whole record, which the new record covers.
    QByteArray ledgerTail;
    // An append or a roll: the 70-byte record.
    QByteArray record;
    QByteArray oldWallet;
    // The 16-byte wallet record; empty for an erase.
    QByteArray wallet;

    qint64 wholeRecordsLength() const { return ledgerLength - ledgerTail.size(); }

    QByteArray toBytes() const;
    // Bytes after the record are ignored. Empty for bytes that are torn, damaged or not a record.
    static std::optional<JournalRecord> fromBytes(QByteArrayView bytes);
    // Written after the change's files: it says the change is complete, and belongs to this record only.
    QByteArray commitMark() const;
};

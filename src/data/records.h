#pragma once

#include "money.h"

#include <QByteArray>
#include <QString>

// One ledger record: 70 bytes on disk, little-endian, no gaps.
struct LedgerEntry
{
    static constexpr int Size = 70;
    static constexpr int DescriptionWidth = 45;

    double date{0.0};    // days since 30 December 1899
    QString description; // 45 characters on disk, padded with blanks
    Money amount;
    QChar kind{u'\0'}; // "D" debit; anything else counts as a credit
    Money balance;     // running balance after this entry

    bool isDebit() const { return kind == u'D'; }
    QByteArray toBytes() const;
    // Total: any 70 bytes decode (shorter input is taken as zero-filled).
    static LedgerEntry fromBytes(const char *bytes, qsizetype size = Size);

    bool operator==(const LedgerEntry &) const = default;
};

// The wallet record: bank then cash, 16 bytes.
struct WalletRecord
{
    static constexpr int Size = 16;

    Money bank;
    Money cash;

    QByteArray toBytes() const;
    static WalletRecord fromBytes(const char *bytes, qsizetype size = Size);

    bool operator==(const WalletRecord &) const = default;
};

/*
 * Converts ledger and wallet records to and from their fixed-width little-endian bytes; decoding
 * first copies the input into a zero-filled buffer of the record's size, so any input length
 * decodes.
 */
#include "records.h"

#include "text.h"

#include <QtEndian>
#include <algorithm>
#include <cstring>

namespace {

// Any input decodes: a short one as its bytes followed by zeros, none at all as zeros.
void copyRecord(char *record, qsizetype width, const char *bytes, qsizetype size)
{
    // Bytes past the width are ignored: 80 bytes given for a ledger record copy only the first 70.
    if (bytes && size > 0)
        std::memcpy(record, bytes, size_t(std::min(size, width)));
}

void putMoney(char *at, Money value)
{
    // Money is stored as its 64-bit tick count.
    qToLittleEndian<qint64>(value.ticks(), at);
}

Money getMoney(const char *at)
{
    return Money::fromTicks(qFromLittleEndian<qint64>(at));
}

} // namespace

QByteArray LedgerEntry::toBytes() const
{
    QByteArray bytes(Size, '\0');
    char *out = bytes.data();
    qToLittleEndian<double>(date, out);
    // The offsets are date 0–7, description 8–52, amount 53–60, kind 61 and balance 62–69, which
    // fill Size 70 exactly.
    std::memcpy(out + 8, toWindows1252Field(description, DescriptionWidth).constData(), DescriptionWidth);
    putMoney(out + 53, amount);
    out[61] = toWindows1252(kind);
    putMoney(out + 62, balance);
    return bytes;
}

LedgerEntry LedgerEntry::fromBytes(const char *bytes, qsizetype size)
{
    char record[Size] = {};
    copyRecord(record, Size, bytes, size);
    LedgerEntry entry;
    entry.date = qFromLittleEndian<double>(record);
    entry.description = fromWindows1252(QByteArray(record + 8, DescriptionWidth));
    entry.amount = getMoney(record + 53);
    entry.kind = fromWindows1252(record[61]);
    entry.balance = getMoney(record + 62);
    return entry;
}

QByteArray WalletRecord::toBytes() const
{
    QByteArray bytes(Size, '\0');
    putMoney(bytes.data(), bank);
    putMoney(bytes.data() + 8, cash);
    return bytes;
}

WalletRecord WalletRecord::fromBytes(const char *bytes, qsizetype size)
{
    char record[Size] = {};
    copyRecord(record, Size, bytes, size);
    // Bank comes from bytes 0–7, cash from bytes 8–15.
    return {getMoney(record), getMoney(record + 8)};
}

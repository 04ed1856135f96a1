// The journal record decoder. Each input is decoded as it is and again sealed with its own SHA-256, so that the
// fields behind the checksum are reached too. Whatever decodes writes back to the bytes it was read from and
// decodes again to the same record; a torn record never decodes.

#include "data/journal.h"
#include "data/records.h"
#include "fuzzcheck.h"

#include <QCryptographicHash>
#include <cstdint>

namespace {

bool sameRecord(const JournalRecord &a, const JournalRecord &b)
{
    return a.kind == b.kind && a.cycle == b.cycle && a.sequence == b.sequence && a.ledgerExisted == b.ledgerExisted &&
           a.walletExisted == b.walletExisted && a.ledgerLength == b.ledgerLength && a.ledgerTail == b.ledgerTail &&
           a.record == b.record && a.oldWallet == b.oldWallet && a.wallet == b.wallet;
}

void checkDecoding(const QByteArray &bytes)
{
    const auto record = JournalRecord::fromBytes(bytes);
    if (!record)
        return;
    const QString context = QString::fromLatin1(bytes.toHex(' '));
    const QByteArray written = record->toBytes();
    check(bytes.startsWith(written), "a record writes back as it was read", context);
    check(written.size() <= JournalRecord::MaxSize, "a record fits the start of its slot", context);
    const auto again = JournalRecord::fromBytes(written);
    check(again && sameRecord(*again, *record), "a record decodes again to the same", context);
    check(record->commitMark().size() == JournalRecord::CommitMarkSize, "the commit mark has its size", context);
    check(record->ledgerLength >= 0 && record->wholeRecordsLength() >= 0, "the ledger length is a length", context);
    const bool append = record->kind == JournalRecord::Kind::Append;
    check(record->ledgerTail.size() == (append ? record->ledgerLength % LedgerEntry::Size : 0),
          "only an append carries a torn tail, shorter than a record", context);
    check(record->wallet.isEmpty() == (record->kind == JournalRecord::Kind::Erase),
          "every change but the erase writes a wallet", context);
    check(!JournalRecord::fromBytes(written.chopped(1)) && !JournalRecord::fromBytes(written.left(written.size() / 2)),
          "a torn record does not decode", context);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    checkDecoding(bytes);
    checkDecoding(bytes + QCryptographicHash::hash(bytes, QCryptographicHash::Sha256));
    return 0;
}

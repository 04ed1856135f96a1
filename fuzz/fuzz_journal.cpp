// The journal's decoders, header and record. Each input is decoded as it is and again sealed with its own checksum,
// so that the fields behind the checksum are reached too. Whatever decodes writes back to the bytes it was read
// from and decodes again to the same; a torn piece never decodes.

#include "data/journal.h"
#include "data/records.h"
#include "fuzzcheck.h"

#include <cstdint>

namespace {

bool sameRecord(const JournalRecord &a, const JournalRecord &b)
{
    return a.kind == b.kind && a.cycle == b.cycle && a.sequence == b.sequence && a.ledgerExisted == b.ledgerExisted &&
           a.ledgerLength == b.ledgerLength && a.record == b.record && a.wallet == b.wallet && a.baseHash == b.baseHash;
}

bool sameHeader(const JournalHeader &a, const JournalHeader &b)
{
    return a.cycle == b.cycle && a.ledgerExisted == b.ledgerExisted && a.ledgerLength == b.ledgerLength &&
           a.ledgerTail == b.ledgerTail && a.ledgerHash == b.ledgerHash && a.walletExisted == b.walletExisted &&
           a.wallet == b.wallet && a.historyExisted == b.historyExisted && a.historyLength == b.historyLength;
}

void checkRecord(const QByteArray &bytes)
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
    const bool holdsRecord = record->kind == JournalRecord::Kind::Append || record->kind == JournalRecord::Kind::Roll;
    check(record->record.size() == (holdsRecord ? LedgerEntry::Size : 0), "only a posting carries a record", context);
    check(record->wallet.isEmpty() == (record->kind == JournalRecord::Kind::Erase),
          "every change but the erase writes a wallet", context);
    check(!JournalRecord::fromBytes(written.chopped(1)) && !JournalRecord::fromBytes(written.left(written.size() / 2)),
          "a torn record does not decode", context);
}

void checkHeader(const QByteArray &bytes)
{
    const auto header = JournalHeader::fromBytes(bytes);
    if (!header)
        return;
    const QString context = QString::fromLatin1(bytes.toHex(' '));
    const QByteArray written = header->toBytes();
    // A header of the earlier format is only ever read: it writes in the current one.
    if (header->tracksHistory)
        check(bytes.startsWith(written), "a header writes back as it was read", context);
    check(written.size() <= JournalRecord::SlotSize, "a header fits its slot", context);
    const auto again = JournalHeader::fromBytes(written);
    check(again && again->tracksHistory && sameHeader(*again, *header), "a header decodes again to the same", context);
    check(header->wholeRecordsLength() >= 0 && header->wholeRecordsLength() % LedgerEntry::Size == 0,
          "the tail is what follows the whole records", context);
    check(!JournalHeader::fromBytes(written.chopped(1)), "a torn header does not decode", context);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const QByteArray sealed = bytes + journalHash(bytes);
    for (const QByteArray &input : {bytes, sealed}) {
        checkRecord(input);
        checkHeader(input);
    }
    return 0;
}

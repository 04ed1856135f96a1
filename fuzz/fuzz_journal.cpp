// The journal decoder. Each input is decoded as it is and again sealed with its own SHA-256, so that the
// fields behind the checksum are reached too. Whatever decodes writes back to the same bytes and decodes
// again to the same journal; a torn journal never decodes.

#include "data/journal.h"
#include "data/records.h"
#include "fuzzcheck.h"

#include <QCryptographicHash>
#include <cstdint>

namespace {

bool sameJournal(const Journal &a, const Journal &b)
{
    return a.kind == b.kind && a.ledgerExisted == b.ledgerExisted && a.walletExisted == b.walletExisted &&
           a.ledgerLength == b.ledgerLength && a.ledgerTail == b.ledgerTail;
}

void checkDecoding(const QByteArray &bytes)
{
    const auto journal = Journal::fromBytes(bytes);
    if (!journal)
        return;
    const QString context = QString::fromLatin1(bytes.toHex(' '));
    check(journal->toBytes() == bytes, "a journal writes back as it was read", context);
    const auto again = Journal::fromBytes(journal->toBytes());
    check(again && sameJournal(*again, *journal), "a journal decodes again to the same", context);
    check(journal->ledgerLength >= 0, "the ledger length is a length", context);
    const qsizetype tail = journal->kind == Journal::Kind::Append ? journal->ledgerLength % LedgerEntry::Size : 0;
    check(journal->ledgerTail.size() == tail, "only an append carries a torn tail, shorter than a record", context);
    check(!Journal::fromBytes(bytes.chopped(1)) && !Journal::fromBytes(bytes.left(bytes.size() / 2)),
          "a torn journal does not decode", context);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    checkDecoding(bytes);
    checkDecoding(bytes + QCryptographicHash::hash(bytes, QCryptographicHash::Sha256));
    return 0;
}

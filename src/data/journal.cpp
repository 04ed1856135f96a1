/*
 * Turns the journal's header, its records and its commit marks into bytes and back. Fields are
 * little-endian, byte strings carry a length prefix, and each whole is followed by a 32-byte
 * BLAKE2b-256 hash of what comes before it. Parsing returns empty when the magic, the hash or any
 * field rule does not hold, so a torn or foreign slot reads as absent. EarlierJournalRecord parses
 * the BOLSJNL2 layout, which is sealed with SHA-256, and works out its commit mark.
 */
#include "journal.h"

#include "ledgerfile.h"
#include "records.h"

#include <QCryptographicHash>
#include <QtEndian>

namespace {

constexpr char HeaderMagic[] = "BOLSJHD4";
constexpr char HeaderMagicWithoutHistory[] = "BOLSJHD3";
constexpr char Magic[] = "BOLSJNL3";
constexpr char MarkMagic[] = "BOLSDONE";
// Every magic has 8 characters; sizeof counts the terminating zero, which is left out.
constexpr qsizetype MagicSize = sizeof Magic - 1;
constexpr qsizetype HashSize = 32;

template <typename T> void put(QByteArray &out, T value)
{
    char bytes[sizeof(T)];
    qToLittleEndian<T>(value, bytes);
    out.append(bytes, sizeof bytes);
}

// The caller keeps the size within Length's range, for example at most 255 bytes under a quint8
// prefix.
template <typename Length> void putBytes(QByteArray &out, const QByteArray &bytes)
{
    put<Length>(out, Length(bytes.size()));
    out += bytes;
}

QByteArray sealed(QByteArray bytes)
{
    return bytes + journalHash(bytes);
}

// Reads the fields in order; any read past the end makes the whole reading fail.
class Reader
{
  public:
    explicit Reader(QByteArrayView bytes) : m_bytes{bytes} {}

    // A read past the end gives T{} and marks the reader failed. A single check of ok() or
    // sealed() after the last field therefore covers every field.
    template <typename T> T take()
    {
        const QByteArrayView part = bytes(sizeof(T));
        return part.size() == sizeof(T) ? qFromLittleEndian<T>(part.data()) : T{};
    }
    template <typename Length> QByteArray takeBytes() { return bytes(take<Length>()).toByteArray(); }
    QByteArrayView bytes(qsizetype size)
    {
        // Written as a subtraction so that m_at + size cannot overflow. Once failed, every later
        // read also fails.
        if (!m_ok || size > m_bytes.size() - m_at) {
            m_ok = false;
            return {};
        }
        const QByteArrayView part = m_bytes.sliced(m_at, size);
        m_at += size;
        return part;
    }
    bool startsWith(const char *magic) { return bytes(MagicSize) == QByteArrayView(magic, MagicSize); }
    bool ok() const { return m_ok; }
    qsizetype at() const { return m_at; }
    // The next bytes are one of these two; which, or -1 when neither.
    int startsWithEither(const char *first, const char *second)
    {
        const QByteArrayView magic = bytes(MagicSize);
        return magic == QByteArrayView(first, MagicSize) ? 0 : magic == QByteArrayView(second, MagicSize) ? 1 : -1;
    }
    // Everything read so far is followed by its checksum.
    bool sealed()
    {
        // Bytes after the checksum are ignored, so a record read from a fixed-size slot may be
        // followed by padding.
        const qsizetype end = m_at;
        return m_ok && bytes(HashSize) == journalHash(m_bytes.first(end));
    }

  private:
    QByteArrayView m_bytes;
    qsizetype m_at{0};
    bool m_ok{true};
};

bool knownKind(char kind)
{
    return kind == 'A' || kind == 'R' || kind == 'W' || kind == 'E';
}

} // namespace

QByteArray journalHash(QByteArrayView bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Blake2b_256);
}

QByteArray JournalHeader::toBytes() const
{
    QByteArray out(HeaderMagic, MagicSize);
    put<quint64>(out, cycle);
    // Bit 1 is the ledger, 2 the wallet and 4 the history.
    out += char((ledgerExisted ? 1 : 0) | (walletExisted ? 2 : 0) | (historyExisted ? 4 : 0));
    put<qint64>(out, ledgerLength);
    putBytes<quint8>(out, ledgerTail);
    putBytes<quint8>(out, ledgerHash);
    putBytes<quint16>(out, wallet);
    put<qint64>(out, historyLength);
    return sealed(out);
}

std::optional<JournalHeader> JournalHeader::fromBytes(QByteArrayView bytes)
{
    Reader in(bytes);
    // Format 1, without history, has no historyLength field, so that field keeps its default.
    const int format = in.startsWithEither(HeaderMagic, HeaderMagicWithoutHistory);
    if (format < 0)
        return std::nullopt;
    JournalHeader made;
    made.tracksHistory = format == 0;
    made.cycle = in.take<quint64>();
    const auto flags = in.take<quint8>();
    made.ledgerLength = in.take<qint64>();
    made.ledgerTail = in.takeBytes<quint8>();
    made.ledgerHash = in.takeBytes<quint8>();
    made.wallet = in.takeBytes<quint16>();
    if (made.tracksHistory)
        made.historyLength = in.take<qint64>();
    // The tail holds the ledger's last, partial record. For example, ledgerLength 145 means two
    // whole 70-byte records and a 5-byte tail.
    if (!in.sealed() || flags > (made.tracksHistory ? 7 : 3) || made.historyLength < 0 ||
        (!(flags & 4) && made.historyLength != 0) || made.ledgerLength < 0 || made.ledgerHash.size() != HashSize ||
        made.ledgerTail.size() != made.ledgerLength % LedgerEntry::Size || made.wallet.size() > MaxWallet)
        return std::nullopt;
    made.ledgerExisted = flags & 1;
    made.walletExisted = flags & 2;
    made.historyExisted = flags & 4;
    // A file that did not exist cannot have had any bytes.
    if ((!made.ledgerExisted && made.ledgerLength != 0) || (!made.walletExisted && !made.wallet.isEmpty()))
        return std::nullopt;
    return made;
}

qint64 JournalRecord::wholeRecordsLength() const
{
    // For example, 145 gives 140.
    return ledgerLength - ledgerLength % LedgerEntry::Size;
}

QByteArray JournalRecord::toBytes() const
{
    QByteArray out(Magic, MagicSize);
    out.reserve(MaxSize);
    put<quint64>(out, cycle);
    put<quint32>(out, sequence);
    out += char(kind);
    out += char(ledgerExisted ? 1 : 0);
    put<qint64>(out, ledgerLength);
    putBytes<quint8>(out, record);
    putBytes<quint8>(out, wallet);
    putBytes<quint8>(out, baseHash);
    return sealed(out);
}

std::optional<JournalRecord> JournalRecord::fromBytes(QByteArrayView bytes)
{
    Reader in(bytes);
    if (!in.startsWith(Magic))
        return std::nullopt;
    JournalRecord made;
    made.cycle = in.take<quint64>();
    made.sequence = in.take<quint32>();
    const char kind = char(in.take<quint8>());
    const auto flags = in.take<quint8>();
    made.ledgerLength = in.take<qint64>();
    made.record = in.takeBytes<quint8>();
    made.wallet = in.takeBytes<quint8>();
    made.baseHash = in.takeBytes<quint8>();
    // The kind and the flags are trusted only together with a matching seal.
    if (!in.sealed() || !knownKind(kind) || flags > 1 || made.ledgerLength < 0)
        return std::nullopt;
    made.kind = Kind(kind);
    made.ledgerExisted = flags & 1;
    // Each kind carries exactly what it needs, and only what a file of its kind can hold.
    const bool roll = made.kind == Kind::Roll;
    const bool holdsRecord = made.kind == Kind::Append || roll;
    const bool mayMakeBase = (roll || made.kind == Kind::Erase) && made.ledgerExisted;
    if (made.record.size() != (holdsRecord ? LedgerEntry::Size : 0) ||
        made.wallet.size() != (made.kind == Kind::Erase ? 0 : WalletRecord::Size) ||
        (made.baseHash.size() != 0 && (made.baseHash.size() != HashSize || !mayMakeBase)) ||
        (!made.ledgerExisted && made.ledgerLength != 0) ||
        (roll && (!made.ledgerExisted || made.ledgerLength < qint64(LedgerFile::Capacity) * LedgerEntry::Size)))
        return std::nullopt;
    return made;
}

QByteArray JournalRecord::commitMark() const
{
    QByteArray mark(MarkMagic, MagicSize);
    put<quint64>(mark, cycle);
    put<quint32>(mark, sequence);
    // After the magic, the cycle and the sequence, the mark is filled to CommitMarkSize with the
    // start of the record's hash, so it matches only the record it was made for.
    return mark + journalHash(toBytes()).left(CommitMarkSize - mark.size());
}

std::optional<EarlierJournalRecord> EarlierJournalRecord::fromBytes(QByteArrayView bytes)
{
    using Kind = JournalRecord::Kind;
    Reader in(bytes);
    if (!in.startsWith("BOLSJNL2"))
        return std::nullopt;
    EarlierJournalRecord made;
    made.cycle = in.take<quint64>();
    made.sequence = in.take<quint32>();
    const char kind = char(in.take<quint8>());
    const auto flags = in.take<quint8>();
    made.ledgerLength = in.take<qint64>();
    made.ledgerTail = in.takeBytes<quint8>();
    made.record = in.takeBytes<quint8>();
    made.oldWallet = in.takeBytes<quint16>();
    made.wallet = in.takeBytes<quint8>();
    const qsizetype end = in.at();
    const QByteArrayView checksum = in.bytes(HashSize);
    // SHA-256 over everything before the checksum, unlike the BLAKE2b seal of the current layout.
    if (!in.ok() || checksum != QCryptographicHash::hash(bytes.first(end), QCryptographicHash::Sha256) ||
        !knownKind(kind) || flags > 3 || made.ledgerLength < 0)
        return std::nullopt;
    made.kind = Kind(kind);
    made.ledgerExisted = flags & 1;
    made.walletExisted = flags & 2;
    const bool append = made.kind == Kind::Append;
    const bool roll = made.kind == Kind::Roll;
    // Only an Append carries the tail, of ledgerLength modulo the record size.
    if (made.ledgerTail.size() != (append ? made.ledgerLength % LedgerEntry::Size : 0) ||
        made.record.size() != (append || roll ? LedgerEntry::Size : 0) ||
        made.wallet.size() != (made.kind == Kind::Erase ? 0 : WalletRecord::Size) ||
        made.oldWallet.size() > MaxOldWallet || (!made.walletExisted && !made.oldWallet.isEmpty()) ||
        (roll && (!made.ledgerExisted || made.ledgerLength < qint64(LedgerFile::Capacity) * LedgerEntry::Size)))
        return std::nullopt;
    QByteArray mark(MarkMagic, MagicSize);
    put<quint64>(mark, made.cycle);
    put<quint32>(mark, made.sequence);
    // This mark hashes the record together with its checksum, using SHA-256.
    made.commitMark = mark + QCryptographicHash::hash(bytes.first(end + HashSize), QCryptographicHash::Sha256)
                                 .left(JournalRecord::CommitMarkSize - mark.size());
    return made;
}

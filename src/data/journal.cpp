#include "journal.h"

#include "ledgerfile.h"
#include "records.h"

#include <QCryptographicHash>
#include <QtEndian>

namespace {

constexpr char Magic[] = "BOLSJNL2";
constexpr char MarkMagic[] = "BOLSDONE";
constexpr qsizetype MagicSize = sizeof Magic - 1;
constexpr qsizetype HashSize = 32;

QByteArray hash(QByteArrayView bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
}

template <typename T> void put(QByteArray &out, T value)
{
    char bytes[sizeof(T)];
    qToLittleEndian<T>(value, bytes);
    out.append(bytes, sizeof bytes);
}

// Reads the fields in order; any read past the end makes the whole reading fail.
class Reader
{
  public:
    explicit Reader(QByteArrayView bytes) : m_bytes{bytes} {}

    template <typename T> T take()
    {
        const QByteArrayView part = bytes(sizeof(T));
        return part.size() == sizeof(T) ? qFromLittleEndian<T>(part.data()) : T{};
    }
    QByteArrayView bytes(qsizetype size)
    {
        if (!m_ok || size > m_bytes.size() - m_at) {
            m_ok = false;
            return {};
        }
        const QByteArrayView part = m_bytes.sliced(m_at, size);
        m_at += size;
        return part;
    }
    bool ok() const { return m_ok; }
    qsizetype at() const { return m_at; }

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

QByteArray JournalRecord::toBytes() const
{
    QByteArray out(Magic, MagicSize);
    out.reserve(MaxSize);
    put<quint64>(out, cycle);
    put<quint32>(out, sequence);
    out += char(kind);
    out += char((ledgerExisted ? 1 : 0) | (walletExisted ? 2 : 0));
    put<qint64>(out, ledgerLength);
    out += char(ledgerTail.size());
    out += ledgerTail;
    out += char(record.size());
    out += record;
    put<quint16>(out, quint16(oldWallet.size()));
    out += oldWallet;
    out += char(wallet.size());
    out += wallet;
    return out + hash(out);
}

std::optional<JournalRecord> JournalRecord::fromBytes(QByteArrayView bytes)
{
    Reader in(bytes);
    if (in.bytes(MagicSize) != QByteArrayView(Magic, MagicSize))
        return std::nullopt;
    JournalRecord made;
    made.cycle = in.take<quint64>();
    made.sequence = in.take<quint32>();
    const char kind = char(in.take<quint8>());
    const auto flags = in.take<quint8>();
    made.ledgerLength = in.take<qint64>();
    made.ledgerTail = in.bytes(in.take<quint8>()).toByteArray();
    made.record = in.bytes(in.take<quint8>()).toByteArray();
    made.oldWallet = in.bytes(in.take<quint16>()).toByteArray();
    made.wallet = in.bytes(in.take<quint8>()).toByteArray();
    const qsizetype end = in.at();
    if (!in.ok() || in.bytes(HashSize) != hash(bytes.first(end)))
        return std::nullopt;
    if (!knownKind(kind) || flags > 3 || made.ledgerLength < 0)
        return std::nullopt;
    made.kind = Kind(kind);
    made.ledgerExisted = flags & 1;
    made.walletExisted = flags & 2;
    // Each kind carries exactly what it needs, and only what a file of its kind can hold.
    const bool append = made.kind == Kind::Append;
    const bool roll = made.kind == Kind::Roll;
    const bool holdsRecord = append || roll;
    if (made.ledgerTail.size() != (append ? made.ledgerLength % LedgerEntry::Size : 0) ||
        made.record.size() != (holdsRecord ? LedgerEntry::Size : 0) ||
        made.wallet.size() != (made.kind == Kind::Erase ? 0 : WalletRecord::Size) ||
        made.oldWallet.size() > MaxOldWallet || (!made.walletExisted && !made.oldWallet.isEmpty()) ||
        (roll && (!made.ledgerExisted || made.ledgerLength < qint64(LedgerFile::Capacity) * LedgerEntry::Size)))
        return std::nullopt;
    return made;
}

QByteArray JournalRecord::commitMark() const
{
    QByteArray mark(MarkMagic, MagicSize);
    put<quint64>(mark, cycle);
    put<quint32>(mark, sequence);
    return mark + hash(toBytes()).left(CommitMarkSize - mark.size());
}

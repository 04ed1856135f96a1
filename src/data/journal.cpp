#include "journal.h"

#include "records.h"

#include <QCryptographicHash>
#include <QtEndian>
#include <algorithm>

namespace {

constexpr char Magic[] = "BOLSJNL1";
constexpr qsizetype MagicSize = sizeof Magic - 1;
constexpr qsizetype HeaderSize = MagicSize + 1 + 1 + 8 + 1;
constexpr qsizetype HashSize = 32;

QByteArray hash(QByteArrayView bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
}

bool knownKind(char kind)
{
    return kind == 'A' || kind == 'R' || kind == 'W' || kind == 'E';
}

} // namespace

QByteArray Journal::toBytes() const
{
    QByteArray bytes(HeaderSize, '\0');
    char *out = bytes.data();
    std::copy_n(Magic, MagicSize, out);
    out[MagicSize] = char(kind);
    out[MagicSize + 1] = char((ledgerExisted ? 1 : 0) | (walletExisted ? 2 : 0));
    qToLittleEndian<qint64>(ledgerLength, out + MagicSize + 2);
    out[MagicSize + 10] = char(ledgerTail.size());
    bytes += ledgerTail;
    return bytes + hash(bytes);
}

std::optional<Journal> Journal::fromBytes(const QByteArray &bytes)
{
    if (bytes.size() < HeaderSize + HashSize || !bytes.startsWith(Magic))
        return std::nullopt;
    const char *in = bytes.constData();
    const qsizetype tail = quint8(in[MagicSize + 10]);
    if (bytes.size() != HeaderSize + tail + HashSize ||
        hash(QByteArrayView(in, HeaderSize + tail)) != bytes.right(HashSize))
        return std::nullopt;
    Journal journal;
    const char kind = in[MagicSize];
    const auto flags = quint8(in[MagicSize + 1]);
    journal.ledgerLength = qFromLittleEndian<qint64>(in + MagicSize + 2);
    journal.ledgerTail = bytes.mid(HeaderSize, tail);
    if (!knownKind(kind) || flags > 3 || journal.ledgerLength < 0)
        return std::nullopt;
    journal.kind = Kind(kind);
    journal.ledgerExisted = flags & 1;
    journal.walletExisted = flags & 2;
    // An append covers exactly the torn tail; nothing else carries one.
    const qsizetype expectedTail = journal.kind == Kind::Append ? journal.ledgerLength % LedgerEntry::Size : 0;
    if (tail != expectedTail)
        return std::nullopt;
    return journal;
}

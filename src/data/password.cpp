#include "password.h"

#include <sodium.h>

namespace {

const QString blankMarker = QStringLiteral("blank:");
const QString hashPrefix = QString::fromLatin1(crypto_pwhash_argon2id_STRPREFIX);

bool ensureSodium()
{
    static const bool ready = sodium_init() >= 0;
    return ready;
}

bool onlyBlanks(const QString &text)
{
    for (QChar ch : text) {
        if (ch != u' ')
            return false;
    }
    return true;
}

// The text after the blank marker, if any: the hash itself.
QString hashPart(const QString &stored)
{
    return stored.startsWith(blankMarker) ? stored.mid(blankMarker.size()) : stored;
}

bool isHash(const QString &stored)
{
    return hashPart(stored).startsWith(hashPrefix);
}

} // namespace

namespace password {

std::optional<QString> tryStoredFormOf(const QString &password)
{
    if (password.isEmpty())
        return QString();
    if (!ensureSodium())
        return std::nullopt;
    const QByteArray secret = password.toLower().toUtf8();
    char hash[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(hash, secret.constData(), quint64(secret.size()), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
        return std::nullopt;
    const QString text = QString::fromLatin1(hash);
    return onlyBlanks(password) ? blankMarker + text : text;
}

QString storedFormOf(const QString &password)
{
    return tryStoredFormOf(password).value_or(QString());
}

bool matches(const QString &stored, const QString &typed)
{
    if (!isHash(stored))
        return stored.toLower() == typed.toLower();
    if (typed.isEmpty() || !ensureSodium())
        return false;
    const QByteArray hash = hashPart(stored).toLatin1();
    const QByteArray secret = typed.toLower().toUtf8();
    return crypto_pwhash_str_verify(hash.constData(), secret.constData(), quint64(secret.size())) == 0;
}

bool countsAsNone(const QString &stored)
{
    return isHash(stored) ? stored.startsWith(blankMarker) : onlyBlanks(stored);
}

std::optional<QString> hashForClearText(const QString &stored)
{
    if (stored.isEmpty() || isHash(stored))
        return std::nullopt;
    return tryStoredFormOf(stored);
}

} // namespace password

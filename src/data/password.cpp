/*
 * Turns a password into an argon2id string with libsodium and checks typed text against a stored
 * one. Both sides are lowered first, so case never matters, and each temporary copy of the secret
 * is zeroed before it is dropped. A blank-only password is stored with a marker before its hash.
 */
#include "password.h"

#include <sodium.h>

namespace {

const QString blankMarker = QStringLiteral("blank:");
const QString hashPrefix = QString::fromLatin1(crypto_pwhash_argon2id_STRPREFIX);

bool ensureSodium()
{
    // Initialised once, on first use; when sodium_init fails, hashing gives nullopt and checking
    // against a hash gives false.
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

void wipe(QString &text)
{
    // Filling a shared text would copy it first and wipe only the copy.
    if (text.isDetached() && !text.isEmpty())
        sodium_memzero(text.data(), size_t(text.size()) * sizeof(QChar));
    text.clear();
}

void wipe(QByteArray &bytes)
{
    if (bytes.isDetached() && !bytes.isEmpty())
        sodium_memzero(bytes.data(), size_t(bytes.size()));
    bytes.clear();
}

namespace {

QByteArray lowerUtf8(const QString &password)
{
    QString lower = password.toLower();
    QByteArray bytes = lower.toUtf8();
    wipe(lower);
    return bytes;
}

} // namespace

std::optional<QString> tryStoredFormOf(const QString &password)
{
    // Empty text is not a hash, so matches later compares it as clear text, and only an empty
    // entry matches it.
    if (password.isEmpty())
        return QString();
    if (!ensureSodium())
        return std::nullopt;
    QByteArray secret = lowerUtf8(password);
    char hash[crypto_pwhash_STRBYTES];
    const int made = crypto_pwhash_str(hash, secret.constData(), quint64(secret.size()),
                                       crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE);
    wipe(secret);
    if (made != 0)
        return std::nullopt;
    const QString text = QString::fromLatin1(hash);
    // The marker lets countsAsNone recognise a blank-only password without the clear text.
    return onlyBlanks(password) ? blankMarker + text : text;
}

QString storedFormOf(const QString &password)
{
    return tryStoredFormOf(password).value_or(QString());
}

bool matches(const QString &stored, const QString &typed)
{
    // Without the argon2id prefix, the stored value is clear text, compared after lowering both
    // sides.
    if (!isHash(stored))
        return stored.toLower() == typed.toLower();
    if (typed.isEmpty() || !ensureSodium())
        return false;
    const QByteArray hash = hashPart(stored).toLatin1();
    QByteArray secret = lowerUtf8(typed);
    const bool verified = crypto_pwhash_str_verify(hash.constData(), secret.constData(), quint64(secret.size())) == 0;
    wipe(secret);
    return verified;
}

bool countsAsNone(const QString &stored)
{
    return isHash(stored) ? stored.startsWith(blankMarker) : onlyBlanks(stored);
}

std::optional<QString> hashForClearText(const QString &stored)
{
    // Empty or already hashed values give nullopt, so only clear text is ever hashed here.
    if (stored.isEmpty() || isHash(stored))
        return std::nullopt;
    return tryStoredFormOf(stored);
}

} // namespace password

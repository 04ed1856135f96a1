#include "password.h"

#include <sodium.h>

namespace {

const QString blankMarker = QStringLiteral("blank:");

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
    if (stored.isEmpty())
        return typed.isEmpty();
    if (typed.isEmpty() || !ensureSodium())
        return false;
    const QByteArray hash = (stored.startsWith(blankMarker) ? stored.mid(blankMarker.size()) : stored).toLatin1();
    const QByteArray secret = typed.toLower().toUtf8();
    return crypto_pwhash_str_verify(hash.constData(), secret.constData(), quint64(secret.size())) == 0;
}

bool countsAsNone(const QString &stored)
{
    return stored.isEmpty() || stored.startsWith(blankMarker);
}

} // namespace password

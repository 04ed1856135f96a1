#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// The access password is never kept in the clear: "Senha" holds an Argon2id hash of the lower-cased
// password, or the empty text for no password. A password made only of blanks carries a marker, since
// the set-up dialog treats it as no password while the start-up prompt still asks for it.
namespace password {

// The text to store for a password as typed (already lower case in the set-up dialog); nullopt when
// the hash could not be made (out of memory), so that a failure is never stored as "no password".
std::optional<QString> tryStoredFormOf(const QString &password);
// The same, but empty on that failure, which reads as no password: prefer tryStoredFormOf.
QString storedFormOf(const QString &password);
// Whether the typed text matches the stored form, ignoring letter case and trimming nothing.
bool matches(const QString &stored, const QString &typed);
// Empty, or made only of blanks: the set-up dialog then asks no current password.
bool countsAsNone(const QString &stored);

// A "Senha" that is none of this program's hashes is the password in the clear, as an earlier install or
// a settings file written by hand keeps it: it matches like a hash does, and this gives the hash that
// should replace it once it has been typed correctly. nullopt for a hash, for no password, and when the
// hash could not be made.
std::optional<QString> hashForClearText(const QString &stored);

// Overwrites the text with zeros where no other copy shares it, then empties it: a typed password leaves no
// copy in memory once it has been checked or hashed.
void wipe(QString &text);
void wipe(QByteArray &bytes);

} // namespace password

/*
 * Turns each key of the password set-up into changes to the typed entry and to the prompt, mask
 * and message lines. press handles Escape itself and passes Enter to enter, which moves from
 * current password to new password to typed again; edit gets every key not finished there. Each
 * discarded entry is wiped, not just dropped.
 */
#include "passwordsetup.h"

#include "password.h"

#include <algorithm>
#include <utility>

namespace {

// Virtual-key codes as press receives them; Delete empties the whole entry, not one character.
constexpr int KeyBackspace = 8;
constexpr int KeyEnter = 13;
constexpr int KeyEscape = 27;
constexpr int KeySpace = 32;
constexpr int KeyDelete = 46;

} // namespace

PasswordSetup::PasswordSetup(bool storedCountsAsNone, Verify verifyCurrent) : m_verifyCurrent{std::move(verifyCurrent)}
{
    // Room for the longest password, so that typing never leaves a shorter copy behind in freed memory.
    m_typedText.reserve(MaxLength + 1);
    if (storedCountsAsNone) {
        m_state = State::NewPassword;
        m_prompt = QStringLiteral("Digite uma senha");
    } else {
        m_state = State::CurrentPassword;
        m_prompt = QStringLiteral("Digite a senha atual.");
    }
}

PasswordSetup::~PasswordSetup()
{
    forget();
}

void PasswordSetup::forget()
{
    password::wipe(m_typedText);
    password::wipe(m_firstEntry);
    m_typedLength = 0;
}

std::optional<QChar> PasswordSetup::character(int key, const QString &text)
{
    // For example, keypad key 97 becomes 49, the character '1'.
    if (key >= 96 && key <= 105)
        key -= 48; // keypad digits count as the digits of the main row
    if ((key >= 48 && key <= 57) || key == KeySpace)
        return QChar(key);
    if (text.size() == 1 && text.at(0).isLetter())
        return text.at(0).toLower();
    // This applies only when the key typed no printable text: key 65 then gives 65 + 32, a
    // lower-case 'a'.
    if (key >= 65 && key <= 90 && (text.isEmpty() || !text.at(0).isPrint()))
        return QChar(key + 32);
    return std::nullopt;
}

PasswordSetup::KeyResult PasswordSetup::press(int key, const QString &text)
{
    KeyResult result;
    // Escape returns before the message is cleared, so its result still shows the last message.
    if (key == KeyEscape) {
        result.outcome = Outcome::Cancel;
        return resultWith(result);
    }
    // A message stays until the next key, whatever it is; cleared before Enter so that a new one shows.
    m_message.clear();
    // enter returns true only for Save; after any other Enter, edit still runs, adds no character
    // and redraws the mask for the cleared entry.
    if (key == KeyEnter && enter(result))
        return resultWith(result);
    edit(key, text, result);
    return resultWith(result);
}

bool PasswordSetup::enter(KeyResult &result)
{
    switch (m_state) {
    case State::NewPassword:
        m_firstEntry = m_typedText;
        clearTyped();
        m_state = State::TypedAgain;
        m_prompt = QStringLiteral("Redigite sua senha");
        break;
    case State::TypedAgain:
        // A mismatch drops both entries and starts again from NewPassword, never back to the
        // current password.
        if (m_typedText == m_firstEntry) {
            result.outcome = Outcome::Save;
            return true;
        }
        m_message = QStringLiteral("Incorreto, tente novamente.!");
        m_prompt = QStringLiteral("Digite sua nova senha");
        result.beep = true;
        password::wipe(m_firstEntry);
        clearTyped();
        m_state = State::NewPassword;
        break;
    case State::CurrentPassword:
        if (m_verifyCurrent && m_verifyCurrent(m_typedText)) {
            m_prompt = QStringLiteral("Digite a nova senha");
            password::wipe(m_firstEntry);
            clearTyped();
            m_state = State::NewPassword;
        } else {
            m_message = QStringLiteral("Senha incorreta, tente novamente!");
            result.beep = true;
            clearTyped();
        }
        break;
    }
    return false;
}

void PasswordSetup::edit(int key, const QString &text, KeyResult &result)
{
    // Backspace and Delete act before the limit, so that a full entry can still be shortened.
    if (key == KeyBackspace && m_typedLength > 0)
        --m_typedLength;
    if (key == KeyDelete)
        m_typedLength = 0;
    // With 15 characters typed, Backspace first brings the length to 14 and passes this check; a
    // letter stops here with a beep.
    if (m_typedLength >= MaxLength) {
        result.beep = true;
        return;
    }
    // Only data that no other string shares is zeroed, so that no sharing copy is altered.
    if (m_typedText.size() > m_typedLength && m_typedText.isDetached())
        std::fill(m_typedText.begin() + m_typedLength, m_typedText.end(), QChar(0)); // the characters rubbed out
    m_typedText.truncate(m_typedLength);
    if (const auto ch = character(key, text)) {
        m_typedText.append(*ch);
        ++m_typedLength;
    }
    m_mask = QString(m_typedLength, u'*');
}

void PasswordSetup::clearTyped()
{
    password::wipe(m_typedText);
    // wipe leaves the string empty, so room for the longest password is reserved again.
    m_typedText.reserve(MaxLength + 1);
    m_typedLength = 0;
}

PasswordSetup::KeyResult PasswordSetup::resultWith(KeyResult result) const
{
    result.prompt = m_prompt;
    result.mask = m_mask;
    result.message = m_message;
    return result;
}

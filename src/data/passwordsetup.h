#pragma once

#include <QString>
#include <functional>
#include <optional>

// The keyboard of the password set-up, without its window: what each virtual-key code does to the typed
// password and to the prompt, mask and message lines, and when the window beeps, saves or closes.
// Hashing and storing stay with the caller, which checks the current password through `verifyCurrent`.
class PasswordSetup final
{
  public:
    static constexpr int MaxLength = 15;

    enum class State { NewPassword = 1, TypedAgain = 2, CurrentPassword = 3 };
    // Cancel: close, nothing saved. Save: store typedText(), then close.
    enum class Outcome { Stay, Cancel, Save };

    struct KeyResult
    {
        bool beep{false};
        Outcome outcome{Outcome::Stay};
        // The three lines as they stand after the key.
        QString prompt;
        QString mask;
        QString message;
    };

    using Verify = std::function<bool(const QString &typed)>;

    // Asks for the current password first unless the stored one counts as none.
    PasswordSetup(bool storedCountsAsNone, Verify verifyCurrent);
    ~PasswordSetup();
    PasswordSetup(const PasswordSetup &) = delete;
    PasswordSetup &operator=(const PasswordSetup &) = delete;
    PasswordSetup(PasswordSetup &&) = default;

    // `text` is what the key types (a letter composed with a dead key included).
    KeyResult press(int virtualKey, const QString &text = {});

    // The character a key adds to a password, here and in the prompt alike, so that the keys that set a
    // password also open the program: a digit by its physical key (Shift or not), a letter as the keyboard
    // types it (accented ones included) in lower case, the blank. Nothing for any other key.
    static std::optional<QChar> character(int virtualKey, const QString &text);

    // Wipes what was typed from memory, once it has been hashed or is no longer needed.
    void forget();

    State state() const { return m_state; }
    const QString &typedText() const { return m_typedText; }
    int typedLength() const { return m_typedLength; }
    const QString &prompt() const { return m_prompt; }
    const QString &mask() const { return m_mask; }
    const QString &message() const { return m_message; }

  private:
    // Moves the state machine on Enter; true when the key is handled no further.
    bool enter(KeyResult &result);
    void edit(int key, const QString &text, KeyResult &result);
    void clearTyped();
    KeyResult resultWith(KeyResult result) const;

    Verify m_verifyCurrent;
    State m_state{State::NewPassword};
    QString m_typedText;
    QString m_firstEntry;
    int m_typedLength{0};
    QString m_prompt;
    QString m_mask;
    QString m_message;
};

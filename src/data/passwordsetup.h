#pragma once

#include <QString>
#include <functional>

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

    KeyResult press(int virtualKey);

    State state() const { return m_state; }
    const QString &typedText() const { return m_typedText; }
    int typedLength() const { return m_typedLength; }
    const QString &prompt() const { return m_prompt; }
    const QString &mask() const { return m_mask; }
    const QString &message() const { return m_message; }

  private:
    // Moves the state machine on Enter; true when the key is handled no further.
    bool enter(KeyResult &result);
    void edit(int key, KeyResult &result);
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

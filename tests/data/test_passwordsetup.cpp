/*
 * Drives the keyboard state machine that sets or changes the password, one virtual-key code at a
 * time, and checks what it shows after each key. A set-up starts in CurrentPassword when a
 * password exists, or in NewPassword otherwise. Enter moves from the current password, checked by
 * the callback, to a new one and then to TypedAgain. There a matching second entry returns Save,
 * and a different one starts over with a message. Each press returns a KeyResult with the beep,
 * the outcome, and the prompt, mask and message the window shows, which must equal what the set-up
 * reports afterwards.
 */
#include "data/passwordsetup.h"

#include <QtTest>

using Outcome = PasswordSetup::Outcome;
using State = PasswordSetup::State;

Q_DECLARE_METATYPE(PasswordSetup::Outcome)
Q_DECLARE_METATYPE(PasswordSetup::State)

namespace {

// Virtual-key codes of a key sequence: letters, digits and the blank stand for their own keys (upper-case
// letters, as the key codes are); named keys go in braces: {Enter} {Back} {Del} {Esc} {Shift} {F5} {Pad1}.
QList<int> keysOf(const QString &sequence)
{
    // Only the named keys the rows use are listed; any other name trips the assert, and a missing
    // closing brace gives end -1, which the assert also catches.
    static const QHash<QString, int> named{{"Enter", 13}, {"Back", 8}, {"Del", 46},  {"Esc", 27},
                                           {"Shift", 16}, {"F5", 116}, {"Pad1", 97}, {"Comma", 188}};
    QList<int> keys;
    for (qsizetype i = 0; i < sequence.size(); ++i) {
        if (sequence.at(i) == u'{') {
            const qsizetype end = sequence.indexOf(u'}', i);
            const QString name = sequence.mid(i + 1, end - i - 1);
            Q_ASSERT(end > i && named.contains(name));
            keys.append(named.value(name));
            i = end;
        } else {
            // Upper-casing gives the letter's key code, so "Ab" and "ab" press the same keys and
            // the set-up, not the sequence, decides the case typed.
            keys.append(sequence.at(i).toUpper().unicode());
        }
    }
    return keys;
}

// The current password, as the hash would tell it.
bool isAbc(const QString &typed)
{
    // In rows with a password, "abc" is the only right current password; only the CurrentPassword
    // step calls this.
    return typed == QStringLiteral("abc");
}

} // namespace

class TestPasswordSetup : public QObject
{
    Q_OBJECT

  private slots:
    void keySequences_data();
    void keySequences();
    void escFromEachState_data();
    void escFromEachState();
    void verifyOnlyAtEnterOfTheCurrentPassword();
    void characterOfAKey_data();
    void characterOfAKey();
};

void TestPasswordSetup::keySequences_data()
{
    // The columns after keys describe the set-up after the last key: its state and typed text, the
    // prompt and message of the last KeyResult, the beeps over all keys, and the last outcome.
    QTest::addColumn<bool>("hasPassword"); // the stored one is "abc"
    QTest::addColumn<QString>("keys");
    QTest::addColumn<State>("state");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("prompt");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("beeps");
    QTest::addColumn<Outcome>("lastOutcome");

    const QString fifteen = QStringLiteral("abcdefghij12345");
    QTest::newRow("no password opens on a new one") << false << "" << State::NewPassword << ""
                                                    << "Digite uma senha"
                                                    << "" << 0 << Outcome::Stay;
    QTest::newRow("a password is asked first") << true << "" << State::CurrentPassword << ""
                                               << "Digite a senha atual."
                                               << "" << 0 << Outcome::Stay;
    // Letters are typed lower case and the keypad 1 gives the same digit as the main row, so
    // "Ab1{Pad1} " types "ab11 " with the blank.
    QTest::newRow("letters lower case, keypad digit as main row")
        << false << "Ab1{Pad1} " << State::NewPassword << "ab11 "
        << "Digite uma senha"
        << "" << 0 << Outcome::Stay;
    // With room left, Shift, F5 and Comma neither type nor beep.
    QTest::newRow("other keys type nothing") << false << "a{Shift}{F5}{Comma}" << State::NewPassword << "a"
                                             << "Digite uma senha"
                                             << "" << 0 << Outcome::Stay;
    // Backspace on an empty entry does nothing, two backspaces take "abc" to "a", d makes "ad",
    // Delete clears it all, and e is left.
    QTest::newRow("backspace on nothing, delete clears all")
        << false << "{Back}abc{Back}{Back}d{Del}e" << State::NewPassword << "e"
        << "Digite uma senha"
        << "" << 0 << Outcome::Stay;
    // At fifteen characters the z is refused with a beep and Shift then beeps too, two in all; the
    // typed text stays the fifteen.
    QTest::newRow("sixteenth character and shift beep")
        << false << fifteen + "z{Shift}" << State::NewPassword << fifteen << "Digite uma senha"
        << "" << 2 << Outcome::Stay;
    QTest::newRow("backspace at fifteen, then type")
        << false << fifteen + "z{Back}y" << State::NewPassword << "abcdefghij1234y"
        << "Digite uma senha"
        << "" << 1 << Outcome::Stay;
    QTest::newRow("enter moves to typing again") << false << "ab{Enter}" << State::TypedAgain << ""
                                                 << "Redigite sua senha"
                                                 << "" << 0 << Outcome::Stay;
    QTest::newRow("same again saves") << false << "ab{Enter}ab{Enter}" << State::TypedAgain << "ab"
                                      << "Redigite sua senha"
                                      << "" << 0 << Outcome::Save;
    // Two Enters on nothing save, so an empty new password is accepted.
    QTest::newRow("enter enter saves an empty password") << false << "{Enter}{Enter}" << State::TypedAgain << ""
                                                         << "Redigite sua senha"
                                                         << "" << 0 << Outcome::Save;
    // A second entry that differs returns to NewPassword with a changed prompt, one beep and the
    // error message.
    QTest::newRow("different again starts over") << false << "a{Enter}b{Enter}" << State::NewPassword << ""
                                                 << "Digite sua nova senha"
                                                 << "Incorreto, tente novamente.!" << 1 << Outcome::Stay;
    // The error message lasts only until the next key: even F5, which types nothing, clears it.
    QTest::newRow("message goes at the next key") << false << "a{Enter}b{Enter}{F5}" << State::NewPassword << ""
                                                  << "Digite sua nova senha"
                                                  << "" << 1 << Outcome::Stay;
    QTest::newRow("after starting over the first entry is new")
        << false << "a{Enter}b{Enter}c{Enter}c{Enter}" << State::TypedAgain << "c"
        << "Redigite sua senha"
        << "" << 1 << Outcome::Save;
    QTest::newRow("right current password") << true << "abc{Enter}" << State::NewPassword << ""
                                            << "Digite a nova senha"
                                            << "" << 0 << Outcome::Stay;
    QTest::newRow("wrong current password stays") << true << "abd{Enter}" << State::CurrentPassword << ""
                                                  << "Digite a senha atual."
                                                  << "Senha incorreta, tente novamente!" << 1 << Outcome::Stay;
    // A full entry still lets Enter check the current password: the refused z beeps, then the
    // wrong password beeps.
    QTest::newRow("full entry, enter still acts") << true << fifteen + "z{Enter}" << State::CurrentPassword << ""
                                                  << "Digite a senha atual."
                                                  << "Senha incorreta, tente novamente!" << 2 << Outcome::Stay;
    // x then keypad 1 gives "x1", and typing "X1" again matches because letters arrive lower case.
    QTest::newRow("current, then new twice") << true << "abc{Enter}x{Pad1}{Enter}X1{Enter}" << State::TypedAgain << "x1"
                                             << "Redigite sua senha"
                                             << "" << 0 << Outcome::Save;
}

void TestPasswordSetup::keySequences()
{
    QFETCH(bool, hasPassword);
    QFETCH(QString, keys);
    QFETCH(State, state);
    QFETCH(QString, typed);
    QFETCH(QString, prompt);
    QFETCH(QString, message);
    QFETCH(int, beeps);
    QFETCH(Outcome, lastOutcome);

    PasswordSetup setup{!hasPassword, isAbc};
    // Before any key, the last result is what the set-up shows on opening, so rows with no keys
    // compare the opening prompt.
    PasswordSetup::KeyResult last{false, Outcome::Stay, setup.prompt(), setup.mask(), setup.message()};
    int beepCount = 0;
    for (int key : keysOf(keys)) {
        // Save and Cancel end the window, so each row's keys must stop at the key that returns
        // them.
        QCOMPARE(last.outcome, Outcome::Stay); // the window has closed
        last = setup.press(key);
        beepCount += last.beep ? 1 : 0;
    }

    QCOMPARE(setup.state(), state);
    QCOMPARE(setup.typedText(), typed);
    QCOMPARE(setup.typedLength(), int(typed.size()));
    QCOMPARE(last.outcome, lastOutcome);
    QCOMPARE(beepCount, beeps);
    // What the window shows is what the last key returned.
    QCOMPARE(last.prompt, prompt);
    QCOMPARE(last.mask, QString(typed.size(), u'*'));
    QCOMPARE(last.message, message);
    QCOMPARE(setup.prompt(), prompt);
    QCOMPARE(setup.mask(), last.mask);
    QCOMPARE(setup.message(), message);
}

void TestPasswordSetup::escFromEachState_data()
{
    QTest::addColumn<bool>("hasPassword");
    QTest::addColumn<QString>("keys");

    QTest::newRow("new password") << false << "qw";
    QTest::newRow("typed again") << false << "{Enter}qw";
    // Each row leaves the set-up in a different state; the last, a wrong current password, also
    // leaves a message shown.
    QTest::newRow("current password, message shown") << true << "qw{Enter}";
}

void TestPasswordSetup::escFromEachState()
{
    QFETCH(bool, hasPassword);
    QFETCH(QString, keys);

    PasswordSetup setup{!hasPassword, isAbc};
    for (int key : keysOf(keys))
        setup.press(key);
    const QString prompt = setup.prompt();
    const QString mask = setup.mask();
    const QString message = setup.message();

    // Esc, code 27 in keysOf, returns Cancel from every state without a beep.
    const PasswordSetup::KeyResult result = setup.press(27);
    QCOMPARE(result.outcome, Outcome::Cancel);
    QVERIFY(!result.beep);
    // Nothing else happens on the way out.
    QCOMPARE(result.prompt, prompt);
    QCOMPARE(result.mask, mask);
    QCOMPARE(result.message, message);
}

void TestPasswordSetup::verifyOnlyAtEnterOfTheCurrentPassword()
{
    QStringList asked;
    // The callback records each text it is asked about; false as the first argument means a
    // password exists, so the set-up starts at the current password.
    PasswordSetup setup{false, [&asked](const QString &typed) {
                            asked.append(typed);
                            return typed == QStringLiteral("ok");
                        }};
    // "No" is erased and "OK" arrives lower case, so the one check sees "ok"; typing and
    // backspaces call nothing.
    for (int key : keysOf("No{Back}{Back}OK{Enter}"))
        setup.press(key);
    QCOMPARE(asked, QStringList{QStringLiteral("ok")});
    for (int key : keysOf("ok{Enter}ok{Enter}"))
        setup.press(key);
    // Entering and confirming the new password never calls the check again.
    QCOMPARE(asked.size(), 1);
}

// The same key gives the same character in the set-up and in the prompt.
void TestPasswordSetup::characterOfAKey_data()
{
    // Each row gives a key code, the text the key produced, and the character the set-up takes
    // from them; an empty character means the key types nothing.
    QTest::addColumn<int>("key"); // virtual-key code
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("character"); // empty: none
    QTest::newRow("letter") << 65 << "a"
                            << "a";
    QTest::newRow("Shift+letter") << 65 << "A"
                                  << "a";
    QTest::newRow("letter without text") << 90 << ""
                                         << "z";
    // A letter in the text wins over the key code, so a dead-key á on the A key gives á, and with
    // no key code the text's letter is lower-cased.
    QTest::newRow("letter composed with a dead key") << 65 << "á"
                                                     << "á";
    QTest::newRow("capital composed letter") << 0 << "Á"
                                             << "á";
    QTest::newRow("letter of its own key") << 0 << "ç"
                                           << "ç";
    // A digit key gives its digit whatever the text, while a letter key whose text is a symbol
    // gives nothing, as the AltGr row shows.
    QTest::newRow("Shift+1 is the digit") << 49 << "!"
                                          << "1";
    QTest::newRow("keypad digit") << 103 << "7"
                                  << "7";
    QTest::newRow("blank") << 32 << " "
                           << " ";
    QTest::newRow("dead key alone") << 0 << ""
                                    << "";
    QTest::newRow("symbol") << 0 << "-"
                            << "";
    QTest::newRow("AltGr symbol on a letter key") << 81 << "/"
                                                  << "";
}

void TestPasswordSetup::characterOfAKey()
{
    QFETCH(int, key);
    QFETCH(QString, text);
    QFETCH(QString, character);
    const auto ch = PasswordSetup::character(key, text);
    QCOMPARE(ch ? QString(*ch) : QString(), character);

    // The set-up takes the same character.
    PasswordSetup setup{true, {}};
    // The set-up starts in NewPassword with no check, since Enter is never pressed, and its typed
    // text must equal the character alone or stay empty.
    setup.press(key, text);
    QCOMPARE(setup.typedText(), character);
}

QTEST_GUILESS_MAIN(TestPasswordSetup)
#include "test_passwordsetup.moc"

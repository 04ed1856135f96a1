/*
 * Tests the start-up password prompt: a masked entry with an Ok and a Cancela button. A correct
 * entry runs a callback that opens the main window, and the form then ends Accepted. Prompt writes
 * the stored password before building the form and records how often the callback ran and whether
 * the form was still visible when it did. Stored values are produced as the set-up dialog would
 * store them. One test drives that dialog with raw key events, so characters from dead keys, input
 * methods or scan codes must give the same word in both dialogs.
 */
#include "data/password.h"
#include "dialogs/form8.h"
#include "dialogs/form9.h"
#include "platform/twips.h"
#include "testsupport.h"

#include <QApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

namespace {

struct Prompt
{
    // A null string leaves Senha unwritten, so the form sees a password that was never set; an
    // empty string writes an empty value.
    explicit Prompt(const QString &storedPassword = QString())
    {
        if (!storedPassword.isNull())
            env.settings.write(Settings::Key::Senha, storedPassword);
        // The callback captures this, so the Prompt must stay where it was built while the form
        // lives.
        form = std::make_unique<Form9>(env.settings, env.platform, [this] {
            // The prompt is still on screen while the main window loads.
            promptVisibleDuringLoad = form->isVisible();
            ++mainWindowsOpened;
        });
        form->show();
        // Made active so keys and the focus checks reach the entry; a failure only warns, and the
        // checks that follow then fail on their own.
        QApplication::setActiveWindow(form.get());
        if (!QTest::qWaitForWindowActive(form.get()))
            qWarning("prompt not active");
    }
    QLineEdit *text1() const { return form->findChild<QLineEdit *>(QStringLiteral("Text1")); }
    QPushButton *button(const char *name) const { return form->findChild<QPushButton *>(QString::fromLatin1(name)); }

    TestEnvironment env;
    std::unique_ptr<Form9> form;
    int mainWindowsOpened{0};
    bool promptVisibleDuringLoad{false};
};

// One key as the keyboard sends it: its code, its modifiers, its X11 scan code and the text it types; or, with
// Qt::Key_unknown, a character that the system's input method composed (a dead key, then a letter).
struct Key
{
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    quint32 scanCode;
    QString text;
};

// Each key goes straight to target through sendEvent, so the scan code and text arrive exactly as
// given. A Key_unknown entry becomes an input-method commit of its text, with no key event.
void press(QWidget *target, const QList<Key> &keys)
{
    for (const Key &k : keys) {
        if (k.key == Qt::Key_unknown) {
            QInputMethodEvent composed;
            composed.setCommitString(k.text);
            QApplication::sendEvent(target, &composed);
            continue;
        }
        QKeyEvent event(QEvent::KeyPress, k.key, k.modifiers, k.scanCode, 0, 0, k.text);
        QApplication::sendEvent(target, &event);
    }
}

} // namespace

class TestForm9 : public QObject
{
    Q_OBJECT

  private slots:
    void layout();
    void entries_data();
    void entries();
    void wrongEntryEmptiesAndBeeps();
    void keysThatSetThePasswordOpen_data();
    void keysThatSetThePasswordOpen();
    void clearTextPasswordOpensAndIsHashed();
    void centredByItsFrame();
    void escapeDoesNothingCancelEnds();
};

// The entry holds at most 15 characters, the limit the set-up dialog states, and Command2 is the
// default button.
void TestForm9::layout()
{
    Prompt prompt;
    QCOMPARE(prompt.form->windowTitle(), QStringLiteral("Bolsara 1.1"));
    QCOMPARE(prompt.form->size(), QSize(twips(2355), twips(1260)));
    QCOMPARE(prompt.text1()->maxLength(), 15);
    QCOMPARE(prompt.text1()->echoMode(), QLineEdit::Password);
    QCOMPARE(QApplication::focusWidget(), prompt.text1());
    QVERIFY(prompt.button("Command2")->isDefault());
    QCOMPARE(prompt.button("Command2")->text(), QStringLiteral("Ok"));
    QCOMPARE(prompt.button("Command1")->text(), QStringLiteral("Cancela"));
    // Centred on the screen of 28800 x 16200 twips.
    const QRect frame = prompt.form->frameGeometry();
    // twips(14400) is half the 28800-twip screen width; the next line checks half the height the
    // same way.
    QVERIFY(qAbs(frame.center().x() - twips(14400)) <= 1);
    QVERIFY(qAbs(frame.center().y() - twips(8100)) <= 1);
}

// Comparison ignores case but not blanks: abc opens with ABC, but not with a trailing blank, and a
// password of three blanks needs the blanks typed.
void TestForm9::entries_data()
{
    QTest::addColumn<QString>("password"); // as stored by the set-up dialog; null: never set
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("opens");

    QTest::newRow("none, empty entry") << QString() << "" << true;
    QTest::newRow("none, something typed") << QString() << "abc" << false;
    QTest::newRow("empty stored, empty entry") << ""
                                               << "" << true;
    QTest::newRow("lower case") << "abc"
                                << "abc" << true;
    QTest::newRow("upper case") << "abc"
                                << "ABC" << true;
    QTest::newRow("mixed case") << "abc"
                                << "aBc" << true;
    QTest::newRow("trailing blank is not trimmed") << "abc"
                                                   << "abc " << false;
    QTest::newRow("blanks must be typed") << "   "
                                          << "   " << true;
    QTest::newRow("blanks are not empty") << "   "
                                          << "" << false;
}

void TestForm9::entries()
{
    QFETCH(QString, password);
    QFETCH(QString, typed);
    QFETCH(bool, opens);

    // Null keeps the password unset; any other value is stored in the set-up dialog's hashed form.
    Prompt prompt(password.isNull() ? QString() : password::storedFormOf(password));
    QTest::keyClicks(prompt.text1(), typed);
    // Enter acts as Ok wherever the focus is, the Cancela button included.
    prompt.button("Command1")->setFocus();
    QTest::keyClick(prompt.button("Command1"), Qt::Key_Return);
    QCOMPARE(prompt.mainWindowsOpened, opens ? 1 : 0);
    QCOMPARE(prompt.form->result(), opens ? int(QDialog::Accepted) : int(QDialog::Rejected));
    QCOMPARE(prompt.form->isVisible(), !opens);
    // The callback ran while the form was still shown, so the form hides only after the main
    // window has loaded.
    if (opens)
        QVERIFY(prompt.promptVisibleDuringLoad);
}

// A wrong entry empties the box, beeps once, returns the focus to it and leaves the form open; the
// right word in capitals then opens, and the settings file never holds the plain word.
void TestForm9::wrongEntryEmptiesAndBeeps()
{
    Prompt prompt(password::storedFormOf(QStringLiteral("segredo")));
    QTest::keyClicks(prompt.text1(), QStringLiteral("errado"));
    QTest::mouseClick(prompt.button("Command2"), Qt::LeftButton);
    QCOMPARE(prompt.text1()->text(), QString());
    QCOMPARE(prompt.env.beeps, 1);
    QCOMPARE(QApplication::focusWidget(), prompt.text1());
    QVERIFY(prompt.form->isVisible());
    QTest::keyClicks(prompt.text1(), QStringLiteral("SEGREDO"));
    QTest::keyClick(prompt.text1(), Qt::Key_Return);
    QCOMPARE(prompt.mainWindowsOpened, 1);
    QVERIFY(!readFileBytes(prompt.env.settings.fileName()).contains("segredo"));
}

// Each row pairs a key sequence with a plain word that looks like it. The password set through the
// set-up dialog opens only when the same keys are typed, never the plain word: accented letters
// are kept, and the set-up dialog reads Shift+1 as the digit 1 from its scan code.
void TestForm9::keysThatSetThePasswordOpen_data()
{
    QTest::addColumn<QList<Key>>("keys");
    QTest::addColumn<QString>("plain"); // the same word typed plainly does not open
    const Key s{Qt::Key_S, {}, 39, u"s"_qs};
    const Key e{Qt::Key_E, {}, 26, u"e"_qs};
    const Key deadAcute{Qt::Key_Dead_Acute, {}, 34, QString()};
    QTest::newRow("an accent typed with a dead key")
        << QList<Key>{s, e, deadAcute, {Qt::Key_Aacute, {}, 38, u"á"_qs}} << "sea";
    QTest::newRow("an accent composed by the input method")
        << QList<Key>{s, e, {Qt::Key_unknown, {}, 0, u"á"_qs}} << "sea";
    QTest::newRow("capital accented letter")
        << QList<Key>{s, deadAcute, {Qt::Key_Aacute, Qt::ShiftModifier, 38, u"Á"_qs}} << "sa";
    QTest::newRow("a letter of its own key") << QList<Key>{s, e, {Qt::Key_Ccedilla, {}, 47, u"ç"_qs}} << "se";
    QTest::newRow("Shift+1 and Shift+2") << QList<Key>{s,
                                                       {Qt::Key_Exclam, Qt::ShiftModifier, 10, u"!"_qs},
                                                       {Qt::Key_At, Qt::ShiftModifier, 11, u"@"_qs}}
                                         << "s!@";
}

// Two separate prompts keep the refused plain try from affecting the real one.
void TestForm9::keysThatSetThePasswordOpen()
{
    QFETCH(QList<Key>, keys);
    QFETCH(QString, plain);
    TestEnvironment env;
    {
        Form8 setup(env.settings, env.platform);
        setup.show();
        const QList<Key> enter{{Qt::Key_Return, {}, 36, u"\r"_qs}};
        // Answers the message box that confirms the save.
        MessageBoxAnswerer answerer;
        answerer.answer(QMessageBox::Ok);
        // Keys, Return, the same keys and Return again, so both entries match and the dialog
        // accepts.
        press(&setup, keys + enter + keys + enter);
        QCOMPARE(setup.result(), int(QDialog::Accepted));
    }
    const QString stored = env.settings.read(Settings::Key::Senha);

    Prompt wrong(stored);
    QTest::keyClicks(wrong.text1(), plain);
    QTest::keyClick(wrong.text1(), Qt::Key_Return);
    QCOMPARE(wrong.mainWindowsOpened, 0);

    Prompt prompt(stored);
    press(prompt.text1(), keys);
    QTest::keyClick(prompt.text1(), Qt::Key_Return);
    QCOMPARE(prompt.mainWindowsOpened, 1);
}

// A settings file in the old format is read through a Settings built on it. A wrong word beeps and
// leaves the clear text as it was. The right word, in capitals, opens and replaces it with an
// Argon2id hash.
void TestForm9::clearTextPasswordOpensAndIsHashed()
{
    // A settings file in the old format, the password in the clear.
    TestEnvironment env;
    QVERIFY(writeFileBytes(env.settings.fileName(), "[Bolsara]\r\nSenha=Segredo 1\r\n"));
    Settings settings(env.settings.fileName());
    int opened = 0;
    Form9 form(settings, env.platform, [&opened] { ++opened; });
    form.show();
    auto *text1 = form.findChild<QLineEdit *>(QStringLiteral("Text1"));

    QTest::keyClicks(text1, QStringLiteral("segredo"));
    QTest::keyClick(text1, Qt::Key_Return);
    QCOMPARE(opened, 0);
    QCOMPARE(env.beeps, 1);
    QCOMPARE(settings.read(Settings::Key::Senha), QStringLiteral("Segredo 1"));

    QTest::keyClicks(text1, QStringLiteral("SEGREDO 1"));
    QTest::keyClick(text1, Qt::Key_Return);
    QCOMPARE(opened, 1);
    // A new Settings on the same file reads what reached the disk, not what the first instance
    // holds.
    const QString stored = Settings(env.settings.fileName()).read(Settings::Key::Senha);
    QVERIFY2(stored.startsWith(QStringLiteral("$argon2id$")), qPrintable(stored));
    QVERIFY(password::matches(stored, QStringLiteral("segredo 1")));
    // Lower-casing the file first means no spelling of the word is left in it.
    QVERIFY(!readFileBytes(env.settings.fileName()).toLower().contains("segredo"));
}

// Centred by the outer window, the frame the window manager adds included, once that frame is known.
void TestForm9::centredByItsFrame()
{
    TestEnvironment env;
    const QMargins frame(1, 20, 1, 1);
    // The frame is reported only once the form is visible, as in the set-up dialog's test.
    env.platform.windowFrame = [frame](const QWidget *window) -> std::optional<QMargins> {
        return window->isVisible() ? std::optional<QMargins>(frame) : std::nullopt;
    };
    Form9 form(env.settings, env.platform, [] {});
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    const QRect outer = form.geometry().marginsAdded(frame);
    QTRY_VERIFY(qAbs(outer.center().x() - twips(14400)) <= 1 && qAbs(outer.center().y() - twips(8100)) <= 1);
}

// Escape in the entry leaves the prompt open; Cancela closes it Rejected without the callback, and
// so does closing from the frame.
void TestForm9::escapeDoesNothingCancelEnds()
{
    Prompt prompt;
    QTest::keyClick(prompt.text1(), Qt::Key_Escape);
    QVERIFY(prompt.form->isVisible());
    QTest::mouseClick(prompt.button("Command1"), Qt::LeftButton);
    QVERIFY(!prompt.form->isVisible());
    QCOMPARE(prompt.form->result(), int(QDialog::Rejected));
    QCOMPARE(prompt.mainWindowsOpened, 0);

    Prompt closed;
    closed.form->close();
    QCOMPARE(closed.form->result(), int(QDialog::Rejected));
    QCOMPARE(closed.mainWindowsOpened, 0);
}

QTEST_MAIN(TestForm9)
#include "test_form9.moc"

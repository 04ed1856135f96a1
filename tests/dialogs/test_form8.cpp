/*
 * Tests the password set-up dialog. Keys are sent to the dialog window itself, and progress is
 * read from labels: a prompt, a row of asterisks for what was typed, and a message line. Depending
 * on the stored value, the dialog first asks for the current password or goes straight to a new
 * one. It then takes the new one twice and saves it through the settings store only when both
 * entries match. SetupFixture writes the stored value before building the dialog, and the
 * environment counts beeps, which mark refused keys and wrong entries.
 */
#include "data/password.h"
#include "dialogs/form8.h"
#include "platform/twips.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QWindow>
#include <QtTest>

namespace {

// The set-up dialog opened on a settings store holding `stored` as "Senha".
struct SetupFixture
{
    // Senha is written before the dialog is built, because the opening prompt depends on the
    // stored value, as opens shows.
    explicit SetupFixture(const QString &stored)
    {
        env.settings.write(Settings::Key::Senha, stored);
        dialog = std::make_unique<Form8>(env.settings, env.platform);
        dialog->show();
    }

    // The names include indexed ones such as Label4(0); a name with no match leaves findChild
    // returning null.
    QString label(const char *name) const { return dialog->findChild<QLabel *>(QString::fromLatin1(name))->text(); }
    QString prompt() const { return label("Label2"); }
    QString mask() const { return label("Label3"); }
    QString message() const { return label("Label5"); }

    void key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(dialog.get(), key, modifiers);
    }
    // Each letter is upper-cased to get its key code, because Qt::Key values for letters are the
    // capital codes; digits and the blank already equal their own codes.
    void type(const char *letters)
    {
        for (const char *c = letters; *c; ++c)
            key(Qt::Key(QChar::toUpper(uint(*c))));
    }

    TestEnvironment env;
    std::unique_ptr<Form8> dialog;
};

} // namespace

class TestForm8 : public QObject
{
    Q_OBJECT

  private slots:
    void initTestCase();
    void opens_data();
    void opens();
    void centredByItsFrame();
    void newPasswordIsStoredAsAHash();
    void currentPasswordThenEmptyPassword();
    void currentPasswordInTheClear();
    void wrongEntriesBeepAndStay();
    void fifteenCharactersAndEditing();
    void escFromEachState_data();
    void escFromEachState();
    void failedSaveIsTold();

  private:
    QString m_storedAbc;
    QString m_storedBlanks;
};

// Computed once here so the _data functions can put them in rows; each stored form must be
// non-empty, or rows meant to hold a password would hold none.
void TestForm8::initTestCase()
{
    m_storedAbc = password::storedFormOf(QStringLiteral("abc"));
    m_storedBlanks = password::storedFormOf(QStringLiteral("   "));
    QVERIFY(!m_storedAbc.isEmpty());
    QVERIFY(!m_storedBlanks.isEmpty());
}

// Blanks alone, hashed or in the clear, count as no password, so the dialog asks for a new one;
// any other stored value, hashed or plain, makes it ask for the current one first.
void TestForm8::opens_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("prompt");

    QTest::newRow("no password") << QString() << "Digite uma senha";
    QTest::newRow("blanks only") << m_storedBlanks << "Digite uma senha";
    QTest::newRow("a password") << m_storedAbc << "Digite a senha atual.";
    // Kept in the clear by an earlier install or written by hand.
    QTest::newRow("in the clear") << "Abc"
                                  << "Digite a senha atual.";
    QTest::newRow("blanks in the clear") << "   "
                                         << "Digite uma senha";
}

void TestForm8::opens()
{
    QFETCH(QString, stored);
    QFETCH(QString, prompt);

    SetupFixture f{stored};
    QCOMPARE(f.prompt(), prompt);
    QVERIFY(f.mask().isEmpty());
    QVERIFY(f.message().isEmpty());
    QCOMPARE(f.label("Label4(0)"), QStringLiteral("Somente caracteres normais, números e espaços são aceitos.\n"
                                                  "O tamanho máximo para a senha é de 15 caracteres.\n"
                                                  "Se colocar uma senha vazia o sistema operará sem senha."));
    QCOMPARE(f.label("Label4(1)"), QStringLiteral("Tecle \"ESC\" para cancelar e \"ENTER\" para aceitar."));
    QCOMPARE(f.label("Label4(2)"),
             QStringLiteral("\"BACKSPACE\" para apagar o último caractere e \"DELETE\" para apagar toda a senha."));
    QCOMPARE(f.dialog->windowTitle(), QStringLiteral("Setup da senha de acesso"));
    // The frame has no close button, so only the keys end the dialog.
    QVERIFY(!(f.dialog->windowFlags() & Qt::WindowCloseButtonHint));
    // Centred, frame included, on a screen of 1920 x 1080 pixels.
    const QRect outer = f.dialog->frameGeometry();
    // 2x + w equals the screen width exactly when the frame is centred; one pixel of rounding is
    // allowed. The next line does the same with 1080.
    QVERIFY(qAbs(2 * outer.x() + outer.width() - 1920) <= 1);
    QVERIFY(qAbs(2 * outer.y() + outer.height() - 1080) <= 1);
    QCOMPARE(f.dialog->size(), QSize(twips(4200), twips(2955)));
}

// Centred by the outer window, the frame the window manager adds included, once that frame is known.
void TestForm8::centredByItsFrame()
{
    TestEnvironment env;
    const QMargins frame(1, 20, 1, 1);
    // The platform reports a frame only once the window is visible, so the dialog must centre
    // again after showing. QTRY_VERIFY polls because that move can come after show returns.
    env.platform.windowFrame = [frame](const QWidget *window) -> std::optional<QMargins> {
        return window->isVisible() ? std::optional<QMargins>(frame) : std::nullopt;
    };
    Form8 dialog(env.settings, env.platform);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // Adding the frame to the client geometry rebuilds the outer rectangle, whose centre must land
    // on 960, 540, half of 1920 x 1080.
    const QRect outer = dialog.geometry().marginsAdded(frame);
    QTRY_VERIFY(qAbs(outer.center().x() - 960) <= 1 && qAbs(outer.center().y() - 540) <= 1);
}

void TestForm8::newPasswordIsStoredAsAHash()
{
    SetupFixture f{QString()};
    // Shift does not change a letter; X is typed and rubbed out; the keypad 1 and Shift+1 (read from its
    // scan code) both give the digit 1.
    f.key(Qt::Key_A, Qt::ShiftModifier);
    f.key(Qt::Key_B, Qt::ShiftModifier);
    f.key(Qt::Key_X);
    QCOMPARE(f.mask(), QStringLiteral("***"));
    f.key(Qt::Key_Backspace);
    QCOMPARE(f.mask(), QStringLiteral("**"));
    f.key(Qt::Key_1, Qt::KeypadModifier);
    // Sent directly so the native scan code 10 reaches the dialog; QTest::keyClick carries no scan
    // code.
    QKeyEvent shiftOne(QEvent::KeyPress, Qt::Key_Exclam, Qt::ShiftModifier, 10, 0, 0, QStringLiteral("!"));
    QApplication::sendEvent(f.dialog.get(), &shiftOne);
    f.key(Qt::Key_Space);
    QCOMPARE(f.mask(), QStringLiteral("*****"));

    // Return accepts the first entry, empties the mask and asks for the same password again.
    f.key(Qt::Key_Return);
    QCOMPARE(f.prompt(), QStringLiteral("Redigite sua senha"));
    QVERIFY(f.mask().isEmpty());

    MessageBoxAnswerer answerer;
    answerer.answer(QMessageBox::Ok);
    // The retyped entry, trailing blank included, must equal the first one; Enter accepts as
    // Return does.
    f.type("ab11 ");
    f.key(Qt::Key_Enter);
    QCOMPARE(answerer.seen.size(), 1);
    QCOMPARE(answerer.seen.at(0).text, QStringLiteral("Nova senha salva!"));
    QCOMPARE(answerer.seen.at(0).icon, QMessageBox::Information);
    QCOMPARE(answerer.seen.at(0).title, QStringLiteral("Bolsara"));
    QVERIFY(!f.dialog->isVisible());
    QCOMPARE(f.dialog->result(), int(QDialog::Accepted));

    // The stored value matches the exact entry with its trailing blank, not the trimmed one, and
    // the plain text appears nowhere in the settings file.
    const QString stored = f.env.settings.read(Settings::Key::Senha);
    QVERIFY(password::matches(stored, QStringLiteral("ab11 ")));
    QVERIFY(!password::matches(stored, QStringLiteral("ab11")));
    QVERIFY(!password::countsAsNone(stored));
    QVERIFY(!readFileBytes(f.env.settings.fileName()).contains("ab11"));
}

// A stored value in the clear is checked without regard to case: abc is accepted for Abc, and abd
// is refused.
void TestForm8::currentPasswordInTheClear()
{
    SetupFixture f{QStringLiteral("Abc")};
    f.type("abd");
    f.key(Qt::Key_Return);
    QCOMPARE(f.message(), QStringLiteral("Senha incorreta, tente novamente!"));
    f.type("abc");
    f.key(Qt::Key_Return);
    QCOMPARE(f.prompt(), QStringLiteral("Digite a nova senha"));
}

// After the current password is accepted, two empty entries store an empty Senha.
void TestForm8::currentPasswordThenEmptyPassword()
{
    SetupFixture f{m_storedAbc};
    f.type("abc");
    QCOMPARE(f.mask(), QStringLiteral("***"));
    f.key(Qt::Key_Return);
    QCOMPARE(f.prompt(), QStringLiteral("Digite a nova senha"));
    QVERIFY(f.mask().isEmpty());
    QCOMPARE(f.env.beeps, 0);

    f.key(Qt::Key_Return);
    QCOMPARE(f.prompt(), QStringLiteral("Redigite sua senha"));
    MessageBoxAnswerer answerer;
    answerer.answer(QMessageBox::Ok);
    f.key(Qt::Key_Return);
    QCOMPARE(answerer.seen.size(), 1);
    QCOMPARE(answerer.seen.at(0).text, QStringLiteral("Nova senha salva!"));
    QCOMPARE(f.env.settings.read(Settings::Key::Senha), QString());
    QCOMPARE(f.dialog->result(), int(QDialog::Accepted));
}

void TestForm8::wrongEntriesBeepAndStay()
{
    {
        // A wrong current password leaves the same prompt with the entry cleared, beeps once and
        // keeps the stored hash.
        SetupFixture f{m_storedAbc};
        f.type("abd");
        f.key(Qt::Key_Return);
        QCOMPARE(f.message(), QStringLiteral("Senha incorreta, tente novamente!"));
        QCOMPARE(f.prompt(), QStringLiteral("Digite a senha atual."));
        QVERIFY(f.mask().isEmpty());
        QCOMPARE(f.env.beeps, 1);
        // The message goes at the next key, whatever it is.
        f.key(Qt::Key_F5);
        QVERIFY(f.message().isEmpty());
        QVERIFY(f.dialog->isVisible());
        QCOMPARE(f.env.settings.read(Settings::Key::Senha), m_storedAbc);
    }
    {
        // A retyped entry that differs sends the dialog back to asking for the new password from
        // the start, not just to the second entry.
        SetupFixture f{QString()};
        f.type("a");
        f.key(Qt::Key_Return);
        f.type("b");
        f.key(Qt::Key_Return);
        QCOMPARE(f.message(), QStringLiteral("Incorreto, tente novamente.!"));
        QCOMPARE(f.prompt(), QStringLiteral("Digite sua nova senha"));
        QVERIFY(f.mask().isEmpty());
        QCOMPARE(f.env.beeps, 1);
        f.type("c");
        QVERIFY(f.message().isEmpty());
        QCOMPARE(f.mask(), QStringLiteral("*"));
        // Back in the first state: the next Enter asks for the password again.
        f.key(Qt::Key_Return);
        QCOMPARE(f.prompt(), QStringLiteral("Redigite sua senha"));
        QVERIFY(f.dialog->isVisible());
        QCOMPARE(f.env.settings.read(Settings::Key::Senha), QString());
    }
}

// A sixteenth character is refused with a beep and the mask stays at 15. Shift alone also beeps.
// Backspace on an empty entry and a comma are ignored without a beep.
void TestForm8::fifteenCharactersAndEditing()
{
    SetupFixture f{QString()};
    f.key(Qt::Key_Backspace);
    QVERIFY(f.mask().isEmpty());
    f.type("abcdefghij12345");
    QCOMPARE(f.mask(), QString(15, u'*'));
    QCOMPARE(f.env.beeps, 0);

    f.type("z");
    QCOMPARE(f.mask(), QString(15, u'*'));
    QCOMPARE(f.env.beeps, 1);
    f.key(Qt::Key_Shift);
    QCOMPARE(f.env.beeps, 2);

    f.key(Qt::Key_Backspace);
    QCOMPARE(f.mask(), QString(14, u'*'));
    f.type("y");
    QCOMPARE(f.mask(), QString(15, u'*'));
    f.key(Qt::Key_Delete);
    QVERIFY(f.mask().isEmpty());
    f.key(Qt::Key_Backspace);
    f.key(Qt::Key_Comma);
    QVERIFY(f.mask().isEmpty());
    QCOMPARE(f.env.beeps, 2);

    // Delete left nothing behind: both entries are empty and an empty password is stored.
    f.env.settings.write(Settings::Key::Senha, m_storedAbc);
    MessageBoxAnswerer answerer;
    answerer.answer(QMessageBox::Ok);
    f.key(Qt::Key_Return);
    f.key(Qt::Key_Return);
    QCOMPARE(answerer.seen.size(), 1);
    QCOMPARE(f.env.settings.read(Settings::Key::Senha), QString());
}

// enters counts the Returns pressed before typing; one Return on an empty entry moves from the new
// password to the retype entry.
void TestForm8::escFromEachState_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<int>("enters");

    QTest::newRow("new password") << QString() << 0;
    QTest::newRow("typed again") << QString() << 1;
    QTest::newRow("current password") << m_storedAbc << 0;
}

void TestForm8::escFromEachState()
{
    QFETCH(QString, stored);
    QFETCH(int, enters);

    SetupFixture f{stored};
    for (int i = 0; i < enters; ++i)
        f.key(Qt::Key_Return);
    f.type("qw");
    // The frame's close (its button, Alt+F4, a close request) ends nothing: the keys alone do.
    QVERIFY(!f.dialog->close());
    QVERIFY(!f.dialog->windowHandle()->close());
    QVERIFY(f.dialog->isVisible());
    QCOMPARE(f.mask(), QStringLiteral("**"));
    // Escape rejects from every state, saves nothing and sounds no beep, nor did the refused
    // closes.
    f.key(Qt::Key_Escape);
    QVERIFY(!f.dialog->isVisible());
    QCOMPARE(f.dialog->result(), int(QDialog::Rejected));
    QCOMPARE(f.env.settings.read(Settings::Key::Senha), stored);
    QCOMPARE(f.env.beeps, 0);
}

// The fixture's write created the settings file, so it can be removed and replaced by a directory.
// Two empty entries then reach the save, one warning is shown, and the dialog ends Rejected, not
// Accepted.
void TestForm8::failedSaveIsTold()
{
    SetupFixture f{QString()};
    // A folder where the settings file should be: the store cannot be written.
    QVERIFY(QFile::remove(f.env.settings.fileName()));
    QVERIFY(QDir().mkdir(f.env.settings.fileName()));
    MessageBoxAnswerer answerer;
    answerer.answer(QMessageBox::Ok);
    f.key(Qt::Key_Return);
    f.key(Qt::Key_Return);
    QCOMPARE(answerer.seen.size(), 1);
    QCOMPARE(answerer.seen.at(0).icon, QMessageBox::Warning);
    QVERIFY(answerer.seen.at(0).text.startsWith(QStringLiteral("A nova senha NÃO foi salva")));
    QCOMPARE(f.dialog->result(), int(QDialog::Rejected));
}

QTEST_MAIN(TestForm8)
#include "test_form8.moc"

/*
 * The access password prompt: keys typed into the password box pass through the filter, which
 * inserts only what the password set-up would make of the same key. Ok takes the text out of the
 * box, compares it with the stored form from the settings and wipes it. On a match it rewrites a
 * clear-text password as a hash, runs the callback that opens the main window, then accepts. On a
 * miss it beeps and leaves the prompt open with an empty box.
 */
#include "form9.h"

#include "data/password.h"
#include "data/passwordsetup.h"
#include "data/settings.h"
#include "platform/accessible.h"
#include "platform/focusmarks.h"
#include "platform/keys.h"
#include "platform/look.h"
#include "platform/platform.h"
#include "platform/twips.h"
#include "platform/windowframe.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

Form9::Form9(Settings &settings, Platform &platform, std::function<void()> openMainWindow, QWidget *parent)
    : ButtonDialog(parent), m_settings{settings}, m_platform{platform}, m_openMainWindow{std::move(openMainWindow)}
{
    setObjectName(QStringLiteral("Form9"));
    setWindowTitle(QStringLiteral("Bolsara 1.1"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    askForTitleButtons(this, TitleButtons::Close);
    setFixedSize(twips(2355), twips(1260));
    setFont(layoutFont(QStringLiteral("Verdana"), 8.25));

    QLabel *label1 = makeLabel(this, "Label1", QStringLiteral("Digite a senha para acessar o Bolsara"),
                               twipsRect(0, 30, 2340, 390), Qt::AlignHCenter | Qt::AlignTop);
    label1->setWordWrap(true);

    Text1 = new QLineEdit(this);
    Text1->setObjectName(QStringLiteral("Text1"));
    Text1->setGeometry(twipsRect(210, 465, 1860, 330));
    Text1->setEchoMode(QLineEdit::Password);
    Text1->setStyleSheet(QStringLiteral("lineedit-password-character: 42"));
    // 15 is the longest password the set-up dialog's help text allows, so every password it saves
    // can be typed here.
    Text1->setMaxLength(15);
    Text1->setFont(layoutFont(QStringLiteral("Fixedsys"), 9));
    Text1->installEventFilter(this);
    nameForScreenReader(Text1, QStringLiteral("Senha"), label1);
    // This comes after the length limit is set, because the buffer is reserved from maxLength().
    emptyBox();

    auto *command1 = new QPushButton(QStringLiteral("Cancela"), this);
    command1->setObjectName(QStringLiteral("Command1"));
    command1->setGeometry(twipsRect(210, 840, 930, 300));
    // Without auto-default a focused Cancela never becomes the default button, so Enter always
    // presses Ok.
    command1->setAutoDefault(false);
    connect(command1, &QPushButton::clicked, this, &QDialog::reject);

    auto *command2 = new QPushButton(QStringLiteral("Ok"), this);
    command2->setObjectName(QStringLiteral("Command2"));
    command2->setGeometry(twipsRect(1155, 840, 930, 300));
    command2->setFont(layoutFont(QStringLiteral("MS Sans Serif"), 8.25, true));
    command2->setDefault(true);
    connect(command2, &QPushButton::clicked, this, &Form9::ok);

    Text1->setFocus();
    // The box has its focus mark from the first showing, not only after a Tab.
    showFocusMarks(this);
    centreFrameOnScreen(this, m_platform);
}

bool Form9::eventFilter(QObject *watched, QEvent *event)
{
    // A typed character goes in as the password set-up takes the same key, so that the keys that set the
    // password also open the program (Shift+1 is a 1 there).
    if (watched == Text1 && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        // Non-printing keys such as Backspace, Enter or arrows, and keys held with Ctrl or Meta,
        // are not typing and go on to the box's own handling.
        const bool typing = !key->text().isEmpty() && key->text().at(0).isPrint() &&
                            !(key->modifiers() & (Qt::ControlModifier | Qt::MetaModifier));
        if (typing) {
            if (const auto ch = PasswordSetup::character(virtualKey(key), key->text()))
                Text1->insert(*ch);
            // A printable key is swallowed even when no character comes back, so nothing the
            // set-up would refuse reaches the box.
            return true;
        }
    }
    return ButtonDialog::eventFilter(watched, event);
}

void Form9::emptyBox()
{
    QString empty;
    empty.reserve(Text1->maxLength() + 1);
    Text1->setText(empty);
}

void Form9::ok()
{
    const QString stored = m_settings.read(Settings::Key::Senha);
    // The typed text leaves the box before it is checked, and is wiped from memory once it has been.
    QString typed = Text1->text();
    emptyBox();
    const bool matched = password::matches(stored, typed);
    password::wipe(typed);
    if (matched) {
        // A password kept in the clear is kept as a hash from its first correct entry on.
        if (const auto hash = password::hashForClearText(stored))
            m_settings.write(Settings::Key::Senha, *hash);
        // The main window is shown before the prompt ends, so it already exists when exec()
        // returns in main and the application's event loop starts.
        m_openMainWindow();
        accept();
        return;
    }
    // A wrong password only beeps. Attempts are not counted, and the box is already empty for the
    // next try.
    m_platform.beep();
    Text1->setFocus();
}

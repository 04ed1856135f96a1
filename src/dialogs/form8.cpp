#include "form8.h"

#include "data/password.h"
#include "data/settings.h"
#include "platform/keys.h"
#include "platform/look.h"
#include "platform/messages.h"
#include "platform/platform.h"
#include "platform/twips.h"
#include "platform/windowframe.h"

#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLabel>
#include <algorithm>

namespace {

constexpr quint32 PaleGreen = 0x0099CC99;

QLabel *colouredLabel(QWidget *parent, const char *name, const QString &text, const QRect &geometry, quint32 colour,
                      Qt::Alignment alignment = Qt::AlignHCenter | Qt::AlignTop)
{
    QLabel *label = makeLabel(parent, name, text, geometry, alignment);
    setForeColor(label, colour);
    label->setWordWrap(true);
    return label;
}

// The keyboard of the dialog, checking the current password against the stored hash.
PasswordSetup setupFor(const Settings &settings)
{
    const QString stored = settings.read(Settings::Key::Senha);
    return PasswordSetup{password::countsAsNone(stored),
                         [stored](const QString &typed) { return password::matches(stored, typed); }};
}

} // namespace

Form8::Form8(Settings &settings, Platform &platform, QWidget *parent)
    : ButtonDialog(parent, false), m_settings{settings}, m_platform{platform}, m_setup{setupFor(settings)}
{
    setObjectName(QStringLiteral("Form8"));
    setWindowTitle(QStringLiteral("Setup da senha de acesso"));
    // A title but no close box: the keys alone end the dialog.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::MSWindowsFixedSizeDialogHint);
    askForTitleButtons(this, TitleButtons::None);
    setFixedSize(twips(4200), twips(2955));
    setFont(layoutFont(QStringLiteral("MS Sans Serif"), 8.25));
    setBackColor(this, 0x00404040);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);

    const QFont fixed = layoutFont(QStringLiteral("Fixedsys"), 9);

    QLabel *label1 = makeLabel(this, "Label1", QString(), twipsRect(45, 30, 4125, 2880));
    setBackColor(label1, 0x00000000);
    label1->setFrameStyle(QFrame::Box | QFrame::Plain);

    Label2 = colouredLabel(this, "Label2", QString(), twipsRect(135, 135, 3885, 255), PaleGreen);
    Label2->setFont(fixed);
    Label3 = colouredLabel(this, "Label3", QString(), twipsRect(90, 360, 3990, 435), 0x0000FF00);
    Label3->setFont(layoutFont(QStringLiteral("Times New Roman"), 24, true));
    Label5 = colouredLabel(this, "Label5", QString(), twipsRect(120, 795, 3975, 255), 0x0000FFFF);
    Label5->setFont(fixed);

    QLabel *help = colouredLabel(this, "Label4(0)", QString(), twipsRect(120, 1050, 3990, 1065), 0x00669966,
                                 Qt::AlignLeft | Qt::AlignTop);
    QLabel *hint1 =
        colouredLabel(this, "Label4(1)", QStringLiteral("Tecle \"ESC\" para cancelar e \"ENTER\" para aceitar."),
                      twipsRect(210, 2145, 0, 0), PaleGreen);
    hint1->setWordWrap(false);
    hint1->adjustSize();
    // Centred on the window when a wider substitute font would carry it past the right edge.
    if (hint1->geometry().right() >= width())
        hint1->move(std::max(0, (width() - hint1->width()) / 2), hint1->y());
    colouredLabel(this, "Label4(2)",
                  QStringLiteral("\"BACKSPACE\" para apagar o último caractere e \"DELETE\" para apagar toda a senha."),
                  twipsRect(90, 2355, 4020, 435), PaleGreen);

    Label2->setText(m_setup.prompt());
    setAccessibleDescription(m_setup.prompt());
    help->setText(QStringLiteral("Somente caracteres normais, números e espaços são aceitos.\n"
                                 "O tamanho máximo para a senha é de 15 caracteres.\n"
                                 "Se colocar uma senha vazia o sistema operará sem senha."));
    // The substitute of the default font is wider than the one the box was drawn for: shrink the help
    // text until its wrapped lines fit the box, rather than cut off its last line.
    QFont helpFont = help->font();
    while (help->heightForWidth(help->width()) > help->height() && helpFont.pointSizeF() > 6) {
        helpFont.setPointSizeF(helpFont.pointSizeF() - 0.25);
        help->setFont(helpFont);
    }
    centreFrameOnScreen(this, m_platform);
}

bool Form8::event(QEvent *event)
{
    // Every key comes here, Tab, Enter and Esc included: none of them has its usual dialog meaning.
    if (event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        keyDown(virtualKey(key), key->text());
        return true;
    }
    return ButtonDialog::event(event);
}

void Form8::inputMethodEvent(QInputMethodEvent *event)
{
    // Each composed character counts as one key that types it.
    const QString committed = event->commitString();
    for (qsizetype i = 0; i < committed.size();) {
        const qsizetype length = committed.at(i).isHighSurrogate() ? 2 : 1;
        keyDown(0, committed.mid(i, length));
        i += length;
    }
    event->accept();
}

QVariant Form8::inputMethodQuery(Qt::InputMethodQuery query) const
{
    if (query == Qt::ImEnabled)
        return true;
    // Nothing typed is ever shown to the input method.
    if (query == Qt::ImHints)
        return int(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
    return ButtonDialog::inputMethodQuery(query);
}

void Form8::keyDown(int key, const QString &text)
{
    const PasswordSetup::KeyResult result = m_setup.press(key, text);
    Label2->setText(result.prompt);
    Label3->setText(result.mask);
    Label5->setText(result.message);
    // The dialog itself has the keyboard: a screen reader hears its prompt and message change with it.
    setAccessibleDescription(result.message.isEmpty() ? result.prompt : result.prompt + u' ' + result.message);
    if (result.beep)
        m_platform.beep();
    if (result.outcome == PasswordSetup::Outcome::Cancel)
        reject();
    else if (result.outcome == PasswordSetup::Outcome::Save)
        savePassword();
}

void Form8::savePassword()
{
    // Only a hash is kept; an empty password is the empty text.
    const auto stored = password::tryStoredFormOf(m_setup.typedText());
    m_setup.forget();
    if (stored && m_settings.write(Settings::Key::Senha, *stored)) {
        messages::information(this, QStringLiteral("Nova senha salva!"));
        accept();
        return;
    }
    messages::exclamation(this, QStringLiteral("A nova senha NÃO foi salva: a configuração não pôde ser gravada.\n"
                                               "A senha anterior continua valendo."));
    reject();
}

#include "form8.h"

#include "data/password.h"
#include "data/settings.h"
#include "platform/keys.h"
#include "platform/look.h"
#include "platform/messages.h"
#include "platform/platform.h"
#include "platform/twips.h"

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

} // namespace

Form8::Form8(Settings &settings, Platform &platform, QWidget *parent)
    : QDialog(parent), m_settings{settings}, m_platform{platform}
{
    setObjectName(QStringLiteral("Form8"));
    setWindowTitle(QStringLiteral("Setup da senha de acesso"));
    // A title but no close box: the keys alone end the dialog.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(twips(4200), twips(2955));
    setFont(layoutFont(QStringLiteral("MS Sans Serif"), 8.25));
    setBackColor(this, 0x00404040);
    setFocusPolicy(Qt::StrongFocus);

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

    m_storedPassword = m_settings.read(Settings::Key::Senha);
    if (password::countsAsNone(m_storedPassword)) {
        Label2->setText(QStringLiteral("Digite uma senha"));
        m_setupState = 1;
    } else {
        Label2->setText(QStringLiteral("Digite a senha atual."));
        m_setupState = 3;
    }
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
}

void Form8::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    const QSize screen = m_platform.screenSizeTwips();
    const QSize outer = frameGeometry().size();
    move(twips((screen.width() - toTwips(outer.width())) / 2), twips((screen.height() - toTwips(outer.height())) / 2));
}

bool Form8::event(QEvent *event)
{
    // Every key comes here, Tab, Enter and Esc included: none of them has its usual dialog meaning.
    if (event->type() == QEvent::KeyPress) {
        keyDown(virtualKey(static_cast<QKeyEvent *>(event)));
        return true;
    }
    return QDialog::event(event);
}

void Form8::keyDown(int key)
{
    if (key == 27) {
        reject();
        return;
    }
    if (!Label5->text().isEmpty())
        Label5->clear();
    if (key == 13 && enterPressed())
        return;

    if (key == 8 && m_typedLength > 0)
        --m_typedLength;
    if (key >= 96 && key <= 105)
        key -= 48;
    if (key == 46)
        m_typedLength = 0;
    if (m_typedLength >= MaxLength) {
        m_platform.beep();
        return;
    }
    m_typedText.truncate(m_typedLength);
    if (key >= 65 && key <= 90) {
        m_typedText.append(QChar(key + 32));
        ++m_typedLength;
    } else if ((key >= 48 && key <= 57) || key == 32) {
        m_typedText.append(QChar(key));
        ++m_typedLength;
    }
    Label3->setText(QString(m_typedLength, u'*'));
}

void Form8::clearTyped()
{
    m_typedText.clear();
    m_typedLength = 0;
}

bool Form8::enterPressed()
{
    switch (m_setupState) {
    case 1:
        m_firstEntry = m_typedText;
        clearTyped();
        m_setupState = 2;
        Label2->setText(QStringLiteral("Redigite sua senha"));
        break;
    case 2:
        if (m_typedText == m_firstEntry) {
            savePassword();
            return true;
        }
        Label5->setText(QStringLiteral("Incorreto, tente novamente.!"));
        Label2->setText(QStringLiteral("Digite sua nova senha"));
        m_platform.beep();
        m_firstEntry.clear();
        clearTyped();
        m_setupState = 1;
        break;
    case 3:
        if (password::matches(m_storedPassword, m_typedText)) {
            Label2->setText(QStringLiteral("Digite a nova senha"));
            m_firstEntry.clear();
            clearTyped();
            m_setupState = 1;
        } else {
            Label5->setText(QStringLiteral("Senha incorreta, tente novamente!"));
            m_platform.beep();
            clearTyped();
        }
        break;
    default:
        break;
    }
    return false;
}

void Form8::savePassword()
{
    // Only a hash is kept; an empty password is the empty text.
    const auto stored = password::tryStoredFormOf(m_typedText);
    if (stored && m_settings.write(Settings::Key::Senha, *stored)) {
        messages::information(this, QStringLiteral("Nova senha salva!"));
        accept();
        return;
    }
    messages::exclamation(this, QStringLiteral("A nova senha NÃO foi salva: a configuração não pôde ser gravada.\n"
                                               "A senha anterior continua valendo."));
    reject();
}

/*
 * Shows modal message boxes with the program's name as title. Each public function goes through
 * show, which builds a plain-text QMessageBox on the stack, sets its default button and returns
 * the button that closed it from exec.
 */
#include "messages.h"

#include <QMessageBox>

namespace {

int show(QWidget *owner, QMessageBox::Icon icon, const QString &text, QMessageBox::StandardButtons buttons,
         QMessageBox::StandardButton defaultButton)
{
    QMessageBox box(icon, QStringLiteral("Bolsara"), text, buttons, owner);
    box.setObjectName(QStringLiteral("BolsaraMessage"));
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(defaultButton);
    return box.exec();
}

} // namespace

namespace messages {

void exclamation(QWidget *owner, const QString &text)
{
    show(owner, QMessageBox::Warning, text, QMessageBox::Ok, QMessageBox::Ok);
}

void information(QWidget *owner, const QString &text)
{
    show(owner, QMessageBox::Information, text, QMessageBox::Ok, QMessageBox::Ok);
}

bool askYesNoCancel(QWidget *owner, const QString &text)
{
    // No and Cancel both give false, so a caller can only tell Yes from everything else.
    return show(owner, QMessageBox::NoIcon, text, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel,
                QMessageBox::Yes) == QMessageBox::Yes;
}

bool askYesNo(QWidget *owner, const QString &text, bool yesIsDefault)
{
    return show(owner, QMessageBox::Question, text, QMessageBox::Yes | QMessageBox::No,
                yesIsDefault ? QMessageBox::Yes : QMessageBox::No) == QMessageBox::Yes;
}

} // namespace messages

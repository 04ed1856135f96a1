/*
 * Esc is swallowed, and frame closes are refused when there is no close box.
 */
#include "buttondialog.h"

#include <QCloseEvent>
#include <QKeyEvent>

ButtonDialog::ButtonDialog(QWidget *parent, bool closeBox) : QDialog(parent), m_closeBox{closeBox} {}

void ButtonDialog::done(int result)
{
    // The flag lets the close event from the dialog's own ending pass.
    m_ending = true;
    QDialog::done(result);
    m_ending = false;
}

void ButtonDialog::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void ButtonDialog::closeEvent(QCloseEvent *event)
{
    if (!m_closeBox && !m_ending) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

/*
 * A line edit that selects its whole text on focus and selects it again after the click that gave
 * the focus. The numeric keypad's decimal key inserts the locale's separator; other keys reach
 * QLineEdit unchanged.
 */
#include "amountbox.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QLocale>

namespace {

void selectWhole(QLineEdit *box)
{
    if (!box->text().isEmpty())
        box->setSelection(0, int(box->text().size()));
}

} // namespace

void AmountBox::focusInEvent(QFocusEvent *event)
{
    selectWhole(this);
    // A Tab or programmatic focus keeps the selection made above.
    m_selectOnRelease = event->reason() == Qt::MouseFocusReason;
    QLineEdit::focusInEvent(event);
}

void AmountBox::mouseReleaseEvent(QMouseEvent *event)
{
    QLineEdit::mouseReleaseEvent(event);
    if (m_selectOnRelease) {
        m_selectOnRelease = false;
        selectWhole(this);
    }
}

void AmountBox::keyPressEvent(QKeyEvent *event)
{
    const bool keypadDecimal =
        (event->modifiers() & Qt::KeypadModifier) && (event->key() == Qt::Key_Period || event->key() == Qt::Key_Comma);
    // In a read-only box the key falls through and nothing is inserted.
    if (keypadDecimal && !isReadOnly()) {
        insert(QLocale().decimalPoint());
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

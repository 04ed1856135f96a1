#pragma once

#include <QLineEdit>

// A text box for an amount. On focus it selects its whole text at once, before any key that is already waiting
// is handled, so that keys arriving in one burst (a scanner, an auto-type tool, a remote desktop) replace the
// text as slow typing does. The numeric keypad's decimal key types the regional decimal separator, whatever
// the keyboard layout puts on it.
class AmountBox final : public QLineEdit
{
    Q_OBJECT
  public:
    using QLineEdit::QLineEdit;

  protected:
    void focusInEvent(QFocusEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

  private:
    // The click that gave the focus places the caret on its press: its release selects the text again.
    bool m_selectOnRelease{false};
};

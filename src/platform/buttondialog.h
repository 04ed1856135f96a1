#pragma once

#include <QDialog>

// A dialog that only its own buttons and its close box end: Esc, which QDialog takes for Cancel, does nothing.
class ButtonDialog : public QDialog
{
    Q_OBJECT

  public:
    using QDialog::QDialog;

  protected:
    void keyPressEvent(QKeyEvent *event) override;
};

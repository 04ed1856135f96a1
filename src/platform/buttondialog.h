#pragma once

#include <QDialog>

// A dialog that only its own buttons and its close box end: Esc, which QDialog takes for Cancel, does nothing.
// Without a close box the frame's close (a button the window manager shows anyway, Alt+F4, a close request)
// does nothing either.
class ButtonDialog : public QDialog
{
    Q_OBJECT

  public:
    explicit ButtonDialog(QWidget *parent = nullptr, bool closeBox = true);

    void done(int result) override;

  protected:
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

  private:
    bool m_closeBox;
    bool m_ending{false}; // the dialog's own ending, which Qt may pass through a close event
};

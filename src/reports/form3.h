#pragma once

#include "platform/buttondialog.h"

struct CashBookState;
class DataStore;
struct Platform;
class QLabel;
class QPlainTextEdit;
class QPushButton;

// The cash-flow report window: the ledger month by month, which the user can save as a text file.
class Form3 final : public ButtonDialog
{
    Q_OBJECT
  public:
    // Placed against the main window; reads the ledger and shows the report at once.
    Form3(CashBookState &state, DataStore &data, Platform &platform, QWidget *mainWindow);

    // The chosen path, or empty when the user cancelled.
    QString ShowSaveDialog(const QString &filter, const QString &initialFolder, const QString &title);

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

  private:
    void save();

    Platform &m_platform;
    QString m_report; // the text as built, CR LF line ends: what a save writes

    QPlainTextEdit *Text1;
    QPushButton *Command1; // "Salvar"
    QPushButton *Command2; // "Sair"
    QLabel *Label1;        // the maker's web address
};

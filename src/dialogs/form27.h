#pragma once

#include "data/records.h"

#include "platform/buttondialog.h"

#include <functional>

class DataStore;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

// Bank and cash transfer.
class Form27 final : public ButtonDialog
{
    Q_OBJECT
  public:
    Form27(DataStore &data, std::function<void()> carreGaCarteiRa, QWidget *parent = nullptr);

  protected:
    void showEvent(QShowEvent *event) override;

  private:
    void load();
    void directionChosen();
    void checkAmount();
    void replaceAmount(const QString &text);
    Money available() const;
    void ok();

    DataStore &m_data;
    std::function<void()> m_carreGaCarteiRa;
    WalletRecord m_wallet; // the dialog's own copy, read at every opening
    bool m_walletRead{false};

    QLineEdit *Text1{};      // amount
    QComboBox *Combo1{};     // direction
    QPushButton *Command1{}; // Ok
    QPushButton *Command2{}; // Cancela
    QLabel *Label2{};        // available amount
};

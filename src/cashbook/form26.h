#pragma once

#include <QMainWindow>
#include <QPoint>
#include <QPointer>
#include <array>

struct CashBookState;
struct LedgerEntry;
class DataStore;
class Settings;
struct Platform;
class FramePlacement;
class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QScrollBar;

// The cash-book window: ledger page, balances, the entry line and every command of the program.
class Form26 final : public QMainWindow
{
    Q_OBJECT
  public:
    static constexpr int Rows = 19;

    Form26(CashBookState &state, DataStore &data, Settings &settings, Platform &platform, QWidget *parent = nullptr);
    ~Form26() override;

    // Position, caption, page and balances; runs once before the window is first shown.
    void load();
    // Recounts the ledger and draws the newest page.
    void LerDaDoS();
    // Reloads the bank and cash balances and checks them against the running balance.
    void CarreGaCarteiRa();

    int expandedRow() const { return m_expandedRow; }

    // The commands that open the other windows.
    void openTransfer();
    void openPasswordSetup();
    void openAbout();
    void openReport();
    void printCashBook();
    void openHelp();

  signals:
    // "Sair" or "X": the program ends at once, without the closing step (main leaves its event loop).
    void endedAtOnce();

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

  private:
    void buildMenus();
    void buildGrid(QWidget *central);
    void buildEntryLine(QWidget *central);
    void endAtOnce();

    void drawPage(int value);
    // The scroll bar on its last value, count, and that page drawn.
    void showLastPage(qint32 count);
    // "Bolsara" with the company name when it has three characters or more.
    void showCaption();
    void drawRow(int row, const LedgerEntry &entry);
    void showBalances();
    void pointerOver(QObject *watched);
    void setDescriptionWide(int row, bool wide);

    void onText1Changed();
    void onText2Changed();
    void updateButtons(bool enable);
    void post(bool debit);
    void creditAction();
    void eraseAll();
    bool handleKey(QObject *watched, int key);

    CashBookState &m_state;
    DataStore &m_data;
    Settings &m_settings;
    Platform &m_platform;

    QFrame *Picture1{};
    QWidget *m_grid{}; // Picture1's area inside its border
    QScrollBar *VScroll1{};
    std::array<std::array<QLabel *, Rows + 1>, 6> m_cells{}; // LbL1..LbL6, index = row
    QLabel *Label6{};
    QLabel *Label2{};
    QLabel *Label3{};
    QComboBox *Combo1{};
    QLineEdit *Text1{}; // description
    QLineEdit *Text2{}; // amount
    QPushButton *Command1{};
    QPushButton *Command2{};
    QRadioButton *Option1{};
    QRadioButton *Option2{};
    QCheckBox *Check1{};
    QAction *mnuSenha{};

    int m_expandedRow{0};
    FramePlacement *m_placement{};  // puts the frame at the stored place once the window manager has framed it
    QPointer<QWidget> m_helpWindow; // the help text, where the system could not show it
};

/*
 * Drives the money-transfer dialog through its widgets, found by object name. It writes a wallet
 * file before the dialog opens and reads it back afterwards to see what was stored. The wallet
 * holds two little-endian 64-bit counts of ten-thousandths, bank then cash, built either from hex
 * or by walletOf. Each test builds a TransferFixture, which writes the wallet and then constructs
 * and shows the dialog, so the dialog starts from those bytes; tests that break the file do so
 * only after the fixture exists. The reload callback counts refresh requests to the main window,
 * which tells a saved transfer from an abandoned one.
 */
#include "dialogs/form27.h"
#include "platform/twips.h"
#include "testsupport.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

namespace {

// Bank 500,00 and cash 20,00: two little-endian counts of ten-thousandths.
const QByteArray bank500cash20 = QByteArray::fromHex("404b4c0000000000"
                                                     "400d030000000000");

// One window on a wallet file written beforehand, with the main window's reload counted.
struct TransferFixture
{
    // A null array skips the write and leaves whatever the environment holds at the wallet path.
    // The write comes before the dialog is built, so the dialog starts from these bytes.
    explicit TransferFixture(const QByteArray &walletBytes)
    {
        if (!walletBytes.isNull())
            writeFileBytes(env.walletPath(), walletBytes);
        // The callback captures this, so the fixture must stay where it was built while the dialog
        // lives; each call adds one to reloads.
        dialog = std::make_unique<Form27>(env.data, [this] { ++reloads; });
        dialog->show();
        // A name with no match leaves its pointer null, so these names must agree with the object
        // names the dialog gives its widgets.
        Text1 = dialog->findChild<QLineEdit *>(QStringLiteral("Text1"));
        Combo1 = dialog->findChild<QComboBox *>(QStringLiteral("Combo1"));
        Command1 = dialog->findChild<QPushButton *>(QStringLiteral("Command1"));
        Command2 = dialog->findChild<QPushButton *>(QStringLiteral("Command2"));
        Label2 = dialog->findChild<QLabel *>(QStringLiteral("Label2"));
    }

    // Declared before dialog, so it is destroyed after it and the dialog never outlives the paths
    // and data it was given.
    TestEnvironment env;
    int reloads{0};
    std::unique_ptr<Form27> dialog;
    QLineEdit *Text1{};
    QComboBox *Combo1{};
    QPushButton *Command1{};
    QPushButton *Command2{};
    QLabel *Label2{};
};

// Builds the same sixteen-byte layout from two tick counts, bank first: walletOf(5000099, 0) is
// 500,0099 in the bank and nothing in cash.
QByteArray walletOf(qint64 bankTicks, qint64 cashTicks)
{
    return le64(bankTicks) + le64(cashTicks);
}

} // namespace

class TestForm27 : public QObject
{
    Q_OBJECT

  private slots:
    void opens();
    void amountCheck_data();
    void amountCheck();
    void directionChangeChecksAgain();
    void keysInOneBurstReplaceTheAmount();
    void okMovesMoney_data();
    void okMovesMoney();
    void enterEscAndCancelWriteNothing();
    void unreadableWalletKeepsOkDisabled();
    void overflowIsRefused();
    void failedWriteIsTold();
};

// The dialog opens on the bank-to-cash direction, shows the bank balance as the limit, gives the
// focus to the empty amount box and keeps Ok disabled; its geometry is given in twips and
// converted by twipsRect.
void TestForm27::opens()
{
    TransferFixture f(bank500cash20);
    QVERIFY(QTest::qWaitForWindowExposed(f.dialog.get()));
    QCOMPARE(f.dialog->windowTitle(), QStringLiteral("Transferência de dinheiro"));
    QCOMPARE(f.dialog->geometry(), twipsRect(5025, 5445, 4605, 1575));
    QCOMPARE(f.Combo1->currentText(), QStringLiteral("Do Banco para o Caixa"));
    QCOMPARE(f.Label2->text(), QStringLiteral("R$ 500,00"));
    QVERIFY(f.Text1->text().isEmpty());
    QVERIFY(!f.Command1->isEnabled());
    QCOMPARE(QApplication::focusWidget(), f.Text1);
}

// Each row types into the empty amount box, then states what the box holds and whether Ok is
// enabled. Text that is not an amount becomes 0,00, and an amount above the balance of the side
// chosen becomes that balance written out with two decimals and dot grouping. A valid amount stays
// as typed.
void TestForm27::amountCheck_data()
{
    QTest::addColumn<QByteArray>("wallet");
    QTest::addColumn<int>("direction");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");

    const QByteArray usual = bank500cash20;
    QTest::newRow("letter") << usual << 0 << "a"
                            << "0,00" << true;
    QTest::newRow("lone minus") << usual << 0 << "-"
                                << "0,00" << true;
    QTest::newRow("letter after digits") << usual << 0 << "12a"
                                         << "0,00" << true;
    QTest::newRow("trailing minus") << usual << 0 << "5-"
                                    << "0,00" << true;
    // The replaced text leaves the caret in front, so the digit lands before "0,00".
    QTest::newRow("minus then digit") << usual << 0 << "-5"
                                      << "50,00" << true;
    // A valid amount keeps the user's own spelling: 0 stays 0 and 500 stays 500, without being
    // rewritten as 0,00 or 500,00.
    QTest::newRow("zero") << usual << 0 << "0"
                          << "0" << true;
    QTest::newRow("cents") << usual << 0 << "12,50"
                           << "12,50" << true;
    QTest::newRow("equal to the bank") << usual << 0 << "500"
                                       << "500" << true;
    // 600 exceeds the 500,00 in the bank, so the box is overwritten with the balance; the next row
    // reads 1.000 as one thousand, with the dot as grouping, and is capped the same way.
    QTest::newRow("above the bank") << usual << 0 << "600"
                                    << "500,00" << true;
    QTest::newRow("thousands above the bank") << usual << 0 << "1.000"
                                              << "500,00" << true;
    // Direction 1 takes money from cash, so the 20,00 in cash is the limit for 30.
    QTest::newRow("above the cash") << usual << 1 << "30"
                                    << "20,00" << true;
    // The largest amount a wallet holds: the fifteenth digit takes the text beyond the money range.
    QTest::newRow("beyond the money range") << walletOf(std::numeric_limits<qint64>::max(), 0) << 0 << "999999999999999"
                                            << "922.337.203.685.477,58" << true;
    // Two backspaces after 12 leave the box empty, the only row here that disables Ok instead of
    // being corrected.
    QTest::newRow("cleared") << usual << 0 << "12\b\b"
                             << "" << false;
    // 500,0099 in the bank: 500,01 would be more than there is.
    QTest::newRow("cap cut to cents") << walletOf(5000099, 0) << 0 << "600"
                                      << "500,00" << true;
    // A negative balance gives a limit of zero: 5 becomes 0,00 while a typed 0 stands, and Ok
    // stays enabled either way. The same holds for cash of -1 tick in direction 1.
    QTest::newRow("negative bank") << walletOf(-1000000, 200000) << 0 << "5"
                                   << "0,00" << true;
    QTest::newRow("negative bank, zero") << walletOf(-1000000, 200000) << 0 << "0"
                                         << "0" << true;
    QTest::newRow("negative cash") << walletOf(5000000, -1) << 1 << "7,5"
                                   << "0,00" << true;
}

// The direction is set before typing so the limit comes from the chosen side; keyClicks sends one
// key per character, so each intermediate text is checked too, as the minus rows show.
void TestForm27::amountCheck()
{
    QFETCH(QByteArray, wallet);
    QFETCH(int, direction);
    QFETCH(QString, typed);
    QFETCH(QString, text);
    QFETCH(bool, ok);

    TransferFixture f(wallet);
    f.Combo1->setCurrentIndex(direction);
    QTest::keyClicks(f.Text1, typed);
    QCOMPARE(f.Text1->text(), text);
    QCOMPARE(f.Command1->isEnabled(), ok);
}

// A keyboard change of direction checks the amount already typed against the new side: 100 exceeds
// the 20,00 in cash and becomes 20,00. Going back to the bank keeps 20,00, since it is within
// 500,00.
void TestForm27::directionChangeChecksAgain()
{
    TransferFixture f(bank500cash20);
    QTest::keyClicks(f.Text1, QStringLiteral("100"));
    QCOMPARE(f.Text1->text(), QStringLiteral("100"));

    f.Combo1->setFocus();
    QTest::keyClick(f.Combo1, Qt::Key_Down);
    QCOMPARE(f.Combo1->currentIndex(), 1);
    QCOMPARE(f.Label2->text(), QStringLiteral("R$ 20,00"));
    QCOMPARE(f.Text1->text(), QStringLiteral("20,00"));
    QVERIFY(f.Command1->isEnabled());

    QTest::keyClick(f.Combo1, Qt::Key_Up);
    QCOMPARE(f.Label2->text(), QStringLiteral("R$ 500,00"));
    QCOMPARE(f.Text1->text(), QStringLiteral("20,00"));
}

void TestForm27::keysInOneBurstReplaceTheAmount()
{
    TransferFixture f{bank500cash20};
    // The dialog is made active so Tab and Backtab move the focus between its widgets.
    QApplication::setActiveWindow(f.dialog.get());
    QVERIFY(QTest::qWaitForWindowActive(f.dialog.get()));
    f.Text1->setFocus();
    QTest::keyClicks(f.Text1, QStringLiteral("100"));
    // Tab away and back, then the new amount, with no event handled in between; the keypad's decimal key
    // types the regional separator.
    QTest::keyClick(f.Text1, Qt::Key_Tab);
    // Backtab is sent to whatever widget Tab focused, and must bring the focus back to the amount
    // box.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(QApplication::focusWidget(), f.Text1);
    QTest::keyClick(f.Text1, Qt::Key_5, Qt::KeypadModifier);
    QTest::keyClick(f.Text1, Qt::Key_Period, Qt::KeypadModifier);
    QTest::keyClick(f.Text1, Qt::Key_2, Qt::KeypadModifier);
    // The new keys replace 100 instead of adding to it.
    QCOMPARE(f.Text1->text(), QStringLiteral("5,2"));
    QTest::mouseClick(f.Command1, Qt::LeftButton);
    // The click moves 5,20: the bank goes from 5000000 to 5000000 - 52000 = 4948000 ticks and cash
    // from 200000 to 252000.
    QCOMPARE(readFileBytes(f.env.walletPath()), walletOf(4948000, 252000));
}

void TestForm27::okMovesMoney_data()
{
    QTest::addColumn<int>("direction");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QByteArray>("written");

    // Bank 400 / cash 120.
    QTest::newRow("bank to cash") << 0 << "100"
                                  << QByteArray::fromHex("00093d0000000000"
                                                         "804f120000000000");
    // Bank 520 / cash 0.
    QTest::newRow("cash to bank") << 1 << "20"
                                  << QByteArray::fromHex("80584f0000000000"
                                                         "0000000000000000");
    // A zero amount still goes through the save and writes the balances back unchanged.
    QTest::newRow("zero") << 0 << "0" << bank500cash20;
}

void TestForm27::okMovesMoney()
{
    QFETCH(int, direction);
    QFETCH(QString, typed);
    QFETCH(QByteArray, written);

    // The ledger, written beside the wallet, must come back byte for byte: a transfer changes only
    // the wallet.
    const QByteArray ledger = recordBytes(45000, "de venda", 5200000, 'C', 5200000);
    TransferFixture f(bank500cash20);
    writeFileBytes(f.env.ledgerPath(), ledger);
    f.Combo1->setCurrentIndex(direction);
    QTest::keyClicks(f.Text1, typed);
    QTest::mouseClick(f.Command1, Qt::LeftButton);

    QCOMPARE(readFileBytes(f.env.walletPath()), written);
    QCOMPARE(readFileBytes(f.env.ledgerPath()), ledger);
    // An accepted transfer asks for exactly one reload and closes the dialog with Accepted.
    QCOMPARE(f.reloads, 1);
    QVERIFY(!f.dialog->isVisible());
    QCOMPARE(f.dialog->result(), int(QDialog::Accepted));
}

// Neither Return nor Escape closes the dialog or saves, even with Ok enabled; only the buttons and
// the window's own close end it.
void TestForm27::enterEscAndCancelWriteNothing()
{
    TransferFixture f(bank500cash20);
    QTest::keyClicks(f.Text1, QStringLiteral("100"));
    QVERIFY(f.Command1->isEnabled());
    QTest::keyClick(f.Text1, Qt::Key_Return);
    QTest::keyClick(f.Text1, Qt::Key_Escape);
    QVERIFY(f.dialog->isVisible());
    // Not even on a button that has the focus.
    for (QPushButton *button : {f.Command1, f.Command2}) {
        button->setFocus();
        QTest::keyClick(button, Qt::Key_Return);
        QTest::keyClick(button, Qt::Key_Enter, Qt::KeypadModifier);
        QVERIFY(f.dialog->isVisible());
    }
    QCOMPARE(readFileBytes(f.env.walletPath()), bank500cash20);

    // Command2 rejects without writing and without asking for a reload.
    QTest::mouseClick(f.Command2, Qt::LeftButton);
    QVERIFY(!f.dialog->isVisible());
    QCOMPARE(f.dialog->result(), int(QDialog::Rejected));
    QCOMPARE(readFileBytes(f.env.walletPath()), bank500cash20);
    QCOMPARE(f.reloads, 0);

    // The close box, at the next opening.
    f.dialog->show();
    QVERIFY(f.Text1->text().isEmpty());
    QTest::keyClicks(f.Text1, QStringLiteral("50"));
    QVERIFY(f.dialog->close());
    QCOMPARE(readFileBytes(f.env.walletPath()), bank500cash20);
    QCOMPARE(f.reloads, 0);
}

// A directory where the wallet file should be means the balances cannot be read. The box still
// accepts 0, but Ok stays disabled.
void TestForm27::unreadableWalletKeepsOkDisabled()
{
    TestEnvironment env;
    QVERIFY(QDir().mkdir(env.walletPath()));
    int reloads = 0;
    Form27 dialog(env.data, [&reloads] { ++reloads; });
    dialog.show();
    auto *text1 = dialog.findChild<QLineEdit *>(QStringLiteral("Text1"));
    QTest::keyClicks(text1, QStringLiteral("0"));
    QCOMPARE(text1->text(), QStringLiteral("0"));
    QVERIFY(!dialog.findChild<QPushButton *>(QStringLiteral("Command1"))->isEnabled());
}

// Moving 100,00 into cash would take its count past the largest qint64, so the click shows one
// warning and leaves the wallet, the reload count and the open dialog as they were.
void TestForm27::overflowIsRefused()
{
    // Bank 500,00 and a cash balance 10,00 short of the largest amount a wallet can hold.
    const QByteArray wallet = QByteArray::fromHex("404b4c0000000000"
                                                  "5f79feffffffff7f");
    TransferFixture f(wallet);
    // Armed before the click so the modal message box is answered instead of blocking the test;
    // seen records each box shown.
    MessageBoxAnswerer answerer;
    answerer.answer(QMessageBox::Ok);
    QTest::keyClicks(f.Text1, QStringLiteral("100"));
    QTest::mouseClick(f.Command1, Qt::LeftButton);

    QCOMPARE(answerer.seen.size(), 1);
    QCOMPARE(answerer.seen.at(0).icon, QMessageBox::Warning);
    QCOMPARE(answerer.seen.at(0).title, QStringLiteral("Bolsara"));
    QCOMPARE(readFileBytes(f.env.walletPath()), wallet);
    QCOMPARE(f.reloads, 0);
    QVERIFY(f.dialog->isVisible());
}

// A failed write is reported in one message box, yet the dialog still closes and asks for one
// reload.
void TestForm27::failedWriteIsTold()
{
    TransferFixture f(bank500cash20);
    // The file turns into a folder after the dialog read it, so the write cannot replace it.
    QVERIFY(QFile::remove(f.env.walletPath()));
    QVERIFY(QDir().mkdir(f.env.walletPath()));
    MessageBoxAnswerer answerer;
    answerer.answer(QMessageBox::Ok);
    QTest::keyClicks(f.Text1, QStringLiteral("100"));
    QTest::mouseClick(f.Command1, Qt::LeftButton);

    QCOMPARE(answerer.seen.size(), 1);
    QVERIFY(answerer.seen.at(0).text.startsWith(QStringLiteral("A transferência NÃO foi gravada")));
    QCOMPARE(f.reloads, 1);
    QVERIFY(!f.dialog->isVisible());
}

// QTEST_MAIN creates the QApplication the widgets need and runs each private slot in turn, each
// _data slot feeding rows to its namesake.
QTEST_MAIN(TestForm27)
#include "test_form27.moc"

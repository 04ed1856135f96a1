#include "form27.h"

#include "data/amounts.h"
#include "data/datastore.h"
#include "data/textforms.h"
#include "platform/accessible.h"
#include "platform/amountbox.h"
#include "platform/focusmarks.h"
#include "platform/look.h"
#include "platform/messages.h"
#include "platform/twips.h"
#include "platform/windowframe.h"

#include <QComboBox>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>

namespace {

// The largest whole number of cents not above the value (the value is not negative).
Money centsNotAbove(Money value)
{
    return Money::fromTicks(value.ticks() - value.ticks() % 100);
}

} // namespace

Form27::Form27(DataStore &data, std::function<void()> carreGaCarteiRa, QWidget *parent)
    : ButtonDialog(parent), m_data{data}, m_carreGaCarteiRa{std::move(carreGaCarteiRa)}
{
    setObjectName(QStringLiteral("Form27"));
    setWindowTitle(QStringLiteral("Transferência de dinheiro"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    askForTitleButtons(this, TitleButtons::Close);
    setFont(layoutFont(QStringLiteral("Verdana"), 8.25));
    // This one window is placed by its client area, not centred.
    setGeometry(twipsRect(5025, 5445, 4605, 1575));
    setFixedSize(size());

    Text1 = new AmountBox(this);
    Text1->setObjectName(QStringLiteral("Text1"));
    Text1->setGeometry(twipsRect(1560, 60, 2820, 330));
    Text1->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    Text1->setFont(layoutFont(QStringLiteral("Fixedsys"), 9));

    QLabel *amountCaption = makeLabel(this, "Label1(0)", QStringLiteral("Montante:"), twipsRect(660, 120, 0, 0),
                                      Qt::AlignRight | Qt::AlignTop);
    amountCaption->adjustSize();
    nameForScreenReader(Text1, QStringLiteral("Montante"), amountCaption);

    Combo1 = new QComboBox(this);
    Combo1->setObjectName(QStringLiteral("Combo1"));
    Combo1->addItems({QStringLiteral("Do Banco para o Caixa"), QStringLiteral("Do Caixa para o Banco")});
    Combo1->setGeometry(twipsRect(180, 465, 4215, 315));

    Command2 = makeButton(this, "Command2", QStringLiteral("Cancela"), twipsRect(1635, 810, 1080, 330));
    Command1 = makeButton(this, "Command1", QStringLiteral("Ok"), twipsRect(2745, 810, 1635, 330));
    Command1->setFont(layoutFont(QStringLiteral("Verdana"), 9, true));
    Command1->setEnabled(false);

    QLabel *availableCaption = makeLabel(this, "Label1(1)", QStringLiteral("Disponível:"), twipsRect(180, 1290, 0, 0),
                                         Qt::AlignRight | Qt::AlignTop);
    availableCaption->adjustSize();
    Label2 = makeLabel(this, "Label2", QStringLiteral("0"), twipsRect(1185, 1290, 3165, 240));
    availableCaption->setBuddy(Label2); // named with its value as it is shown

    setTabOrder(Text1, Combo1);
    setTabOrder(Combo1, Command1);
    setTabOrder(Command1, Command2);
    Text1->setFocus();
    showFocusMarks(this);

    connect(Text1, &QLineEdit::textChanged, this, &Form27::checkAmount);
    connect(Combo1, &QComboBox::currentIndexChanged, this, &Form27::directionChosen);
    connect(Command1, &QPushButton::clicked, this, &Form27::ok);
    connect(Command2, &QPushButton::clicked, this, &QDialog::reject);
}

void Form27::showEvent(QShowEvent *event)
{
    load();
    QDialog::showEvent(event);
}

void Form27::load()
{
    Text1->clear();
    {
        const QSignalBlocker blocker(Combo1);
        Combo1->setCurrentIndex(0);
    }
    // A wallet that cannot be read leaves the copy as it was, and Ok never writes that stale copy.
    const auto wallet = m_data.readWallet();
    m_walletRead = wallet.has_value();
    if (wallet)
        m_wallet = *wallet;
    directionChosen();
    Text1->setFocus();
}

Money Form27::available() const
{
    return Combo1->currentIndex() == 1 ? m_wallet.cash : m_wallet.bank;
}

void Form27::directionChosen()
{
    showValue(Label2, QStringLiteral("Disponível"), formatCurrency(available()));
    // An amount already typed is checked again against the new source.
    checkAmount();
}

void Form27::replaceAmount(const QString &text)
{
    // Runs the check again from inside itself, on the new text.
    Text1->setText(text);
    Text1->setCursorPosition(0);
}

void Form27::checkAmount()
{
    const QString text = Text1->text();
    const bool enable = m_walletRead && !text.isEmpty() && isNumericText(text) && leadingValue(text) >= 0;
    if (Command1->isEnabled() != enable)
        Command1->setEnabled(enable);
    if (text.isEmpty())
        return;

    const QString zero = formatNumber(Money());
    if (!isNumericText(Text1->text()))
        replaceAmount(zero);
    if (readsNegative(Text1->text()))
        replaceAmount(zero);

    // With a negative balance at the source nothing can be moved; the limit of zero lets the check come to rest.
    const Money limit = std::max(available(), Money());
    const ParsedMoney amount = parseMoney(Text1->text());
    if (!amount.ok() || amount.value > limit) {
        // Cut to whole cents downwards, so that the text shown never reads above the limit.
        replaceAmount(formatNumber(centsNotAbove(limit)));
    }
}

void Form27::ok()
{
    const Money amount = parseMoney(Text1->text()).value;
    WalletRecord wallet = m_wallet;
    const bool toCash = Combo1->currentIndex() == 0;
    const auto cash = toCash ? wallet.cash.plus(amount) : wallet.cash.minus(amount);
    const auto bank = toCash ? wallet.bank.minus(amount) : wallet.bank.plus(amount);
    if (!cash || !bank) {
        messages::exclamation(this, QStringLiteral("Valor fora do limite permitido.\nA transferência não foi feita."));
        return;
    }
    wallet.cash = *cash;
    wallet.bank = *bank;
    m_wallet = wallet;

    QString error;
    if (!m_data.writeWallet(m_wallet, &error)) {
        messages::exclamation(this, QStringLiteral("A transferência NÃO foi gravada: o arquivo de banco/caixa não "
                                                   "pôde ser gravado.\n%1")
                                        .arg(error));
    }
    m_carreGaCarteiRa();
    accept();
}

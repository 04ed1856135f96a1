/*
 * Builds the program's main window and drives its cash book: a fixed layout measured in twips, a
 * grid of Rows lines by six labelled cells showing a page of ledger entries picked by a vertical
 * scroll bar, and an entry line where a description and an amount are typed and posted as a debit
 * or a credit. After construction, load must run: it places the window, reads the company name,
 * fills the grid through LerDaDoS and then checks the wallet against the newest balance through
 * CarreGaCarteiRa. The entry count, newest entry and wallet live in the shared CashBookState,
 * which post continues from and which the report and PDF saving are also given. One
 * application-wide event filter turns key presses, pointer moves, double-clicks and releases into
 * the window's actions.
 */
#include "form26.h"
#include "helpwindow.h"

#include "data/amounts.h"
#include "data/cashbookstate.h"
#include "data/datastore.h"
#include "data/settings.h"
#include "data/text.h"
#include "data/textforms.h"
#include "dialogs/form1.h"
#include "dialogs/form27.h"
#include "dialogs/form8.h"
#include "platform/accessible.h"
#include "platform/amountbox.h"
#include "platform/focusmarks.h"
#include "platform/keys.h"
#include "platform/look.h"
#include "platform/messages.h"
#include "platform/platform.h"
#include "platform/printdevice.h"
#include "platform/twips.h"
#include "platform/windowframe.h"
#include "reports/bookexport.h"
#include "reports/cashbookprint.h"
#include "reports/form3.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTimer>
#include <QValidator>

namespace {

// Colours in the numeric form taken by vbColor, setBackColor and setForeColor.
constexpr quint32 ButtonFace = 0x8000000F;
constexpr quint32 ButtonText = 0x80000012;
constexpr quint32 ButtonShadow = 0x80000010;
constexpr quint32 ButtonHighlight = 0x80000014;
constexpr quint32 WindowText = 0x80000008;
constexpr quint32 Red = 0x000000FF;
constexpr quint32 Blue = 0x00FF0000;

// Description cell widths in twips: the narrow cell ends at 1185 + 3510 = 4695, and the wide one
// at 1185 + 4710 = 5895, well over the debit column that starts at 4710.
constexpr int NarrowWidth = 3510;
constexpr int WideWidth = 4710;
constexpr int DescriptionLeft = 1185;
// A description equal to this, after trimming blanks, makes the credit button erase the whole book
// instead of posting; its 27 characters fit within the 42 that Text1 allows.
const QString erasePhrase = QStringLiteral("ZERAR O LIVRO INTEIRO JA $K");

// Left and width of the six columns, in twips.
constexpr int columnLeft[6] = {30, 1185, 4710, 6195, 7680, 8055};
constexpr int columnWidth[6] = {1125, NarrowWidth, 1470, 1470, 360, 1710};

// Top of a grid row in twips: row 1 sits at 315, just under the header band, and each following
// row is 270 lower, so row 19 would start at 5175 and its 255-high cells would end at 5430.
int rowTop(int row)
{
    return 315 + (row - 1) * 270;
}

// Only what Windows-1252 can hold goes into a description, so that nothing typed changes on its way to the
// disk. What does not fit is dropped, never the whole typed or pasted text, and the system beep tells.
class DescriptionValidator final : public QValidator
{
  public:
    DescriptionValidator(QObject *parent, std::function<void()> beep) : QValidator(parent), m_beep{std::move(beep)} {}
    // Never refuses: the input is rewritten to what Windows-1252 holds and is always returned as
    // Acceptable. The cursor moves to the length of the fitted text before it. So when one
    // character left of the cursor is dropped, the cursor moves back by one and stays after the
    // same typed characters.
    State validate(QString &input, int &position) const override
    {
        bool dropped = false;
        const QString fit = fitForWindows1252(input, &dropped);
        if (fit != input) {
            position = int(std::min(fitForWindows1252(input.left(position)).size(), fit.size()));
            input = fit;
        }
        // The beep follows the dropped flag, not whether the text changed.
        if (dropped)
            m_beep();
        return Acceptable;
    }

  private:
    std::function<void()> m_beep;
};

// A rectangle drawn by its outline or filled, taking no mouse input: the frame and band of the layout.
class Shape final : public QWidget
{
  public:
    // The border colour is always drawn and the fill only when one is given; being transparent to
    // the mouse, the shape lets clicks and moves through to the widgets beneath.
    Shape(QWidget *parent, const char *name, quint32 border, std::optional<quint32> fill)
        : QWidget(parent), m_border{border}, m_fill{fill}
    {
        setObjectName(QString::fromLatin1(name));
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

  protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        if (m_fill)
            painter.fillRect(rect(), vbColor(*m_fill, palette()));
        painter.setPen(vbColor(m_border, palette()));
        // Shrunk by one pixel at the right and bottom, so that a one-pixel outline of rect() falls
        // inside the widget rather than one pixel past it.
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }

  private:
    quint32 m_border;
    std::optional<quint32> m_fill;
};

// A line is a plain widget filled with its back colour; the geometry gives its length and
// thickness, and mouse events pass through it.
QWidget *makeLine(QWidget *parent, const char *name, const QRect &geometry, quint32 colour)
{
    auto *line = new QWidget(parent);
    line->setObjectName(QString::fromLatin1(name));
    line->setGeometry(geometry);
    setBackColor(line, colour);
    line->setAttribute(Qt::WA_TransparentForMouseEvents);
    return line;
}

QPushButton *makeButton(QWidget *parent, const char *name, const QString &text, const QRect &geometry,
                        const QFont &font)
{
    // The qualified call reaches the four-argument makeButton outside this namespace; only the
    // font is added here.
    QPushButton *button = ::makeButton(parent, name, text, geometry);
    button->setFont(font);
    return button;
}

// The busy pointer for the length of a scope, whatever way it is left.
struct BusyPointer
{
    // Each override pushed here is popped by exactly one restore, so nested busy scopes unwind in
    // order.
    BusyPointer() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyPointer() { QGuiApplication::restoreOverrideCursor(); }
};

} // namespace

// Builds the menus, the entry line and the grid in that order, fixes the size and places the
// window at a default spot that load may later move.
Form26::Form26(CashBookState &state, DataStore &data, Settings &settings, Platform &platform, QWidget *parent)
    : QMainWindow(parent), m_state{state}, m_data{data}, m_settings{settings}, m_platform{platform}
{
    setObjectName(QStringLiteral("Form26"));
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    askForTitleButtons(this, TitleButtons::MinimiseAndClose);
    setWindowIcon(QIcon(QStringLiteral(":/bolsara.png")));

    auto *central = new QWidget(this);
    central->setObjectName(QStringLiteral("client"));
    // The central widget is 10200 by 6660 twips; the fixed size constraint set below makes the
    // main window take this size plus its menu bar, so it cannot be resized.
    central->setFixedSize(twips(10200), twips(6660));
    central->setFont(layoutFont(QStringLiteral("Verdana"), 8.25));
    central->setMouseTracking(true);
    setCentralWidget(central);
    buildMenus();
    buildEntryLine(central);
    buildGrid(central);
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    move(twips(3120), twips(3090));

    // Installed on the application, so the events of every object pass through eventFilter, which
    // then keeps only those of this window.
    qApp->installEventFilter(this);
    showFocusMarks(this);
}

Form26::~Form26() = default;

void Form26::buildMenus()
{
    auto *bar = menuBar();
    QMenu *mnu01 = bar->addMenu(QStringLiteral("&Geral"));
    mnu01->setObjectName(QStringLiteral("mnu01"));
    // F4 is only named in this label; handleKey acts on the key itself.
    QAction *mnuImprimir = mnu01->addAction(QStringLiteral("Imprimir (F4)"), this, &Form26::printCashBook);
    mnuImprimir->setObjectName(QStringLiteral("mnuImprimir"));
    // Kept as a member because it stays disabled until load enables it.
    mnuSenha = mnu01->addAction(QStringLiteral("Senha"), this, &Form26::openPasswordSetup);
    mnuSenha->setObjectName(QStringLiteral("mnuSenha"));
    mnuSenha->setEnabled(false);
    mnu01->addSeparator()->setObjectName(QStringLiteral("mnu05"));
    mnu01
        ->addAction(QStringLiteral("Salvar livro em PDF..."), this,
                    [this] { saveBookAsPdf(this, m_state, m_data, m_platform); })
        ->setObjectName(QStringLiteral("mnuPdf"));
    mnu01
        ->addAction(QStringLiteral("Exportar para planilha..."), this,
                    [this] { saveBookAsSpreadsheet(this, m_data, m_platform); })
        ->setObjectName(QStringLiteral("mnuPlanilha"));
    mnu01->addSeparator()->setObjectName(QStringLiteral("mnu06"));
    QAction *mnuSair = mnu01->addAction(QStringLiteral("Sair"), this, &Form26::endAtOnce);
    mnuSair->setObjectName(QStringLiteral("mnuSair"));

    // An action placed directly on the bar, so Relatório opens the report with no submenu.
    QAction *mnuRelatorio = bar->addAction(QStringLiteral("&Relatório"), this, &Form26::openReport);
    mnuRelatorio->setObjectName(QStringLiteral("mnuRelatorio"));

    QMenu *mnu02 = bar->addMenu(QStringLiteral("&Ajuda"));
    mnu02->setObjectName(QStringLiteral("mnu02"));
    mnu02->addAction(QStringLiteral("Ajuda (F1)"), this, &Form26::openHelp)->setObjectName(QStringLiteral("mnuAjuda"));
    mnu02->addSeparator()->setObjectName(QStringLiteral("mnu03"));
    mnu02->addAction(QStringLiteral("Sobre o Bolsara"), this, &Form26::openAbout)
        ->setObjectName(QStringLiteral("mnuAbout"));
}

void Form26::buildGrid(QWidget *central)
{
    Picture1 = new QFrame(central);
    Picture1->setObjectName(QStringLiteral("Picture1"));
    Picture1->setGeometry(twipsRect(30, 15, 10140, 5505));
    Picture1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    Picture1->setLineWidth(twips(30));
    setBackColor(Picture1, 0x00E0E0E0);
    Picture1->setMouseTracking(true);

    // The grid's controls are placed inside the sunken border.
    m_grid = new QWidget(Picture1);
    m_grid->setObjectName(QStringLiteral("Picture1Inside"));
    m_grid->setGeometry(twips(30), twips(30), twips(10080), twips(5445));
    m_grid->setMouseTracking(true);

    // Created back to front: the band, the cells, the header labels and rules, the scroll bar.
    auto *shape2 = new Shape(m_grid, "Shape2", WindowText, ButtonFace);
    // Starts above and to the left of the grid, which clips it, so only the part from 0 to 315
    // twips shows: the header band, ending where row 1 begins.
    shape2->setGeometry(twipsRect(-525, -60, 10350, 375));

    static const char *const arrays[6] = {"LbL1", "LbL2", "LbL3", "LbL4", "LbL5", "LbL6"};
    static const Qt::Alignment alignments[6] = {Qt::AlignHCenter, Qt::AlignLeft,    Qt::AlignRight,
                                                Qt::AlignRight,   Qt::AlignHCenter, Qt::AlignRight};
    const QFont kindFont = layoutFont(QStringLiteral("Verdana"), 9, true);
    const QFont balanceFont = layoutFont(QStringLiteral("Fixedsys"), 9);
    for (int row = 1; row <= Rows; ++row) {
        const quint32 back = row % 2 == 1 ? 0x00FFFFFF : 0x00C0FFC0;
        for (int column = 0; column < 6; ++column) {
            const QByteArray name = QByteArray(arrays[column]) + '(' + QByteArray::number(row) + ')';
            QLabel *cell = makeLabel(m_grid, name.constData(), column == 5 ? QString() : QStringLiteral(" "),
                                     twipsRect(columnLeft[column], rowTop(row), columnWidth[column], 255),
                                     alignments[column] | Qt::AlignTop);
            cell->setWordWrap(true);
            setBackColor(cell, back);
            setForeColor(cell, row == 1 && column == 5 ? Blue : ButtonText);
            if (column == 4)
                cell->setFont(kindFont);
            if (column == 5)
                cell->setFont(balanceFont);
            cell->setMouseTracking(true);
            // Column times 100 plus row, which pointerOver splits back: the description cell of
            // row 7 is 107 and its header is 100. The encoding holds only while rows stay below
            // 100.
            cell->setProperty("gridCell", column * 100 + row);
            // m_cells is indexed by column and then by row, with row 0 holding the headers.
            m_cells[size_t(column)][size_t(row)] = cell;
        }
    }

    static const char *const headers[6] = {"Data", "Operações", "Débito", "Crédito", "Op", "Saldo"};
    static const int headerLeft[6] = {375, 2475, 5160, 6615, 7740, 8700};
    static const int headerWidth[6] = {435, 930, 570, 630, 240, 540};
    for (int column = 0; column < 6; ++column) {
        const QByteArray name = QByteArray(arrays[column]) + "(0)";
        QLabel *header =
            makeLabel(m_grid, name.constData(), QString::fromUtf8(headers[column]),
                      twipsRect(headerLeft[column], 30, headerWidth[column], 195), Qt::AlignHCenter | Qt::AlignTop);
        if (column == 5)
            header->setFont(layoutFont(QStringLiteral("Verdana"), 8.25, true));
        header->adjustSize();
        header->setMouseTracking(true);
        header->setProperty("gridCell", column * 100);
        m_cells[size_t(column)][0] = header;
    }
    // Widths are taken as differences of converted edges, so each end rounds as a position of its
    // own would; the vertical rule gets one extra pixel to include its end point.
    makeLine(m_grid, "Line1(0)", QRect(twips(-30), twips(285), twips(10080) - twips(-30), 1), ButtonShadow);
    makeLine(m_grid, "Line2", QRect(twips(9765), twips(-15), 1, twips(270) - twips(-15) + 1), ButtonShadow);

    VScroll1 = new QScrollBar(Qt::Vertical, m_grid);
    VScroll1->setObjectName(QStringLiteral("VScroll1"));
    VScroll1->setGeometry(twipsRect(9795, 0, 285, 5445));
    // The value is the number of the entry drawn in the bottom row; until showLastPage raises the
    // maximum, there is nothing to scroll.
    VScroll1->setRange(19, 19);
    VScroll1->setValue(19);
    VScroll1->setSingleStep(1);
    VScroll1->setPageStep(10);
    // valueChanged comes only when the slider is released, so a drag reads one page from disk
    // rather than one per step.
    VScroll1->setTracking(false);
    // Connected only now, so that setting the range above reads nothing.
    connect(VScroll1, &QScrollBar::valueChanged, this, &Form26::drawPage);
}

void Form26::buildEntryLine(QWidget *central)
{
    const QFont bold = layoutFont(QStringLiteral("Verdana"), 8.25, true);
    const QFont fixed = layoutFont(QStringLiteral("Fixedsys"), 9);

    // Back to front, so that the later ones lie in front where they overlap.
    Label6 = makeLabel(central, "Label6", QString(), twipsRect(45, 5550, 3090, 600));
    setBackColor(Label6, 0x00000000);
    Label6->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    Label6->setMouseTracking(true);

    // Captions shrink to fit their text; value labels keep the given width, stay right-aligned and
    // wrap.
    auto balanceLabel = [&](const char *name, const QString &text, int left, int top, int width, int height,
                            quint32 colour, bool sizesToText) {
        QLabel *label =
            makeLabel(central, name, text, twipsRect(left, top, width, height), Qt::AlignRight | Qt::AlignTop);
        setForeColor(label, colour);
        if (sizesToText)
            label->adjustSize();
        else
            label->setWordWrap(true);
        return label;
    };
    QLabel *bankCaption =
        balanceLabel("Label1(1)", QStringLiteral("Em banco (C/C):"), 255, 5610, 1470, 195, 0x00FFFFC0, true);
    // Label2 and Label3 hold the bank and cash values that showBalances writes.
    Label2 = balanceLabel("Label2", QStringLiteral("0"), 1755, 5610, 1290, 240, 0x00FFFFC0, false);
    QLabel *cashCaption = balanceLabel("Label1(2)", QStringLiteral("No caixa:"), 915, 5850, 810, 195, 0x00FFFFFF, true);
    Label3 = balanceLabel("Label3", QStringLiteral("0"), 1755, 5850, 1290, 240, 0x00FFFFFF, false);
    // Named with their values as these are shown.
    bankCaption->setBuddy(Label2);
    cashCaption->setBuddy(Label3);

    auto *command3 = makeButton(central, "Command3", QStringLiteral("Transferir $ banco/caixa"),
                                twipsRect(30, 6195, 3120, 375), bold);
    connect(command3, &QPushButton::clicked, this, &Form26::openTransfer);

    auto *shape1 = new Shape(central, "Shape1", ButtonHighlight, std::nullopt);
    shape1->setGeometry(twipsRect(3195, 5655, 6465, 900));
    QLabel *frameTitle = makeLabel(central, "Label1(0)", QStringLiteral(" Registro de movimento do caixa "),
                                   twipsRect(4050, 5550, 2895, 195));
    setBackColor(frameTitle, ButtonFace);
    setForeColor(frameTitle, ButtonHighlight);
    frameTitle->adjustSize();

    Combo1 = new QComboBox(central);
    Combo1->setObjectName(QStringLiteral("Combo1"));
    // The chosen word starts every posted description, followed by a blank and the trimmed text of
    // Text1.
    Combo1->addItems({QStringLiteral("a"), QStringLiteral("de")});
    Combo1->setGeometry(twipsRect(3300, 5805, 720, 315));

    Text1 = new QLineEdit(central);
    Text1->setObjectName(QStringLiteral("Text1"));
    Text1->setGeometry(twipsRect(4065, 5805, 3570, 300));
    // The two-letter word, a blank and 42 characters make 45, the record's description width.
    Text1->setMaxLength(42);
    // The validator is owned by Text1; it beeps through the platform when characters are dropped.
    Text1->setValidator(new DescriptionValidator(Text1, [this] { m_platform.beep(); }));
    connect(Text1, &QLineEdit::textChanged, this, &Form26::onText1Changed);
    nameForScreenReader(Text1, QStringLiteral("Descrição"));

    QLabel *label4 = makeLabel(central, "Label4", QStringLiteral("$"), twipsRect(7695, 5820, 135, 240),
                               Qt::AlignRight | Qt::AlignTop);
    label4->setFont(layoutFont(QStringLiteral("Verdana"), 9.75, true));
    label4->adjustSize();

    Text2 = new AmountBox(central);
    Text2->setObjectName(QStringLiteral("Text2"));
    Text2->setGeometry(twipsRect(7875, 5790, 1690, 330));
    Text2->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    Text2->setMaxLength(15);
    Text2->setFont(fixed);
    connect(Text2, &QLineEdit::textChanged, this, &Form26::onText2Changed);
    nameForScreenReader(Text2, QStringLiteral("Valor"), label4);

    Command1 = makeButton(central, "Command1", QStringLiteral("  Débito -"), twipsRect(3300, 6165, 1440, 315), bold);
    Command1->setEnabled(false);
    // Debit posts at once; credit goes through creditAction, which may erase the book instead.
    connect(Command1, &QPushButton::clicked, this, [this] { post(true); });
    Command2 = makeButton(central, "Command2", QStringLiteral("  Crédito +"), twipsRect(4785, 6165, 1440, 315), bold);
    Command2->setEnabled(false);
    connect(Command2, &QPushButton::clicked, this, &Form26::creditAction);

    Option1 = new QRadioButton(central);
    Option1->setObjectName(QStringLiteral("Option1"));
    Option1->setGeometry(twipsRect(3375, 6195, 285, 255));
    Option2 = new QRadioButton(central);
    Option2->setObjectName(QStringLiteral("Option2"));
    Option2->setGeometry(twipsRect(4830, 6195, 285, 255));
    nameForScreenReader(Option1, QStringLiteral("Débito"));
    nameForScreenReader(Option2, QStringLiteral("Crédito"));
    auto *options = new QButtonGroup(this);
    options->addButton(Option1);
    options->addButton(Option2);
    // Credit starts out chosen; Enter in Text2 posts according to whichever option is checked.
    Option2->setChecked(true);

    Check1 = new QCheckBox(QStringLiteral("Op. em Caixa"), central);
    Check1->setObjectName(QStringLiteral("Check1"));
    Check1->setGeometry(twipsRect(7875, 6210, 1575, 225));
    // When checked, a posting changes the cash side of the wallet; when unchecked, it changes the
    // bank side.
    Check1->setChecked(true);

    auto *image1 = makeLabel(central, "Image1", QString(), twipsRect(9720, 5640, 480, 480));
    image1->setPixmap(QPixmap(QStringLiteral(":/bolsara.png")));
    // A click on the image opens About, through the release that eventFilter handles.
    image1->setCursor(Qt::PointingHandCursor);

    auto *command4 = makeButton(central, "Command4", QStringLiteral("X"), twipsRect(9735, 6255, 420, 315), fixed);
    connect(command4, &QPushButton::clicked, this, &Form26::endAtOnce);

    // The balances lie in front of their dark panel.
    for (const char *name : {"Label1(1)", "Label2", "Label1(2)", "Label3"})
        central->findChild<QLabel *>(QString::fromLatin1(name))->raise();

    // Enter follows the same path through Combo1, Text1 and Text2 in handleKey.
    setTabOrder(Combo1, Text1);
    setTabOrder(Text1, Text2);
    setTabOrder(Text2, Command1);
    setTabOrder(Command1, Command2);
    setTabOrder(Command2, Check1);
    setTabOrder(Check1, command3);
    setTabOrder(command3, command4);
    Combo1->setFocus();
}

void Form26::load()
{
    // These defaults match the place set by the constructor; stored values, when present, replace
    // them.
    double top = 3090;
    double left = 3120;
    if (const auto stored = m_settings.readNumber(Settings::Key::Top))
        top = *stored;
    if (const auto stored = m_settings.readNumber(Settings::Key::Left))
        left = *stored;
    const QSize screen = m_platform.screenSizeTwips();
    // A stored place that lies off the screen is pulled back: on a screen 15360 twips high, a
    // stored top of 15200 passes the 15060 limit and becomes 30.
    if (top < 0 || top > screen.height() - 300)
        top = 30;
    if (left < 0 || left > screen.width() - 600)
        left = 300;
    const QPoint placedAt(twips(left), twips(top));
    move(placedAt);
    // The frame the window manager adds after the first show keeps the client where it was put: the frame
    // itself goes to the stored place once it is known, or the window would creep at every start.
    delete m_placement;
    // Whatever frame size is reported, the frame is aimed at the same client point.
    m_placement =
        new FramePlacement(this, m_platform.windowFrame, [placedAt](const QSizeF &) { return QPointF(placedAt); });

    // The busy pointer stays up through the reads and through any question that CarreGaCarteiRa
    // asks.
    BusyPointer busy;
    m_state.companyName = m_settings.read(Settings::Key::Cpt);
    showCaption();
    mnuSenha->setEnabled(true);
    Combo1->setCurrentIndex(0);
    // The order matters: LerDaDoS sets the newest entry, whose balance CarreGaCarteiRa then
    // compares with the wallet. The other way round, the check would use a stale balance.
    LerDaDoS();
    CarreGaCarteiRa();
}

void Form26::closeEvent(QCloseEvent *event)
{
    // Where the window cannot learn its place (native Wayland) the place stored last stays.
    if (!isMinimized() && m_platform.windowPlacesKnown()) {
        // Saved in twips, the unit load reads back.
        const QPoint at = m_placement ? m_placement->outerPosition() : pos();
        m_settings.writeNumber(Settings::Key::Top, toTwips(at.y()));
        m_settings.writeNumber(Settings::Key::Left, toTwips(at.x()));
    }
    event->accept();
}

void Form26::endAtOnce()
{
    // Does not close the window: it only emits the signal, and whoever listens decides what
    // happens.
    emit endedAtOnce();
}

void Form26::LerDaDoS()
{
    // Every data row is cleared before drawing; the header row 0 is kept.
    for (auto &column : m_cells) {
        for (int row = 1; row <= Rows; ++row)
            column[size_t(row)]->clear();
    }
    // A failed count leaves the previous count in the shared state.
    if (const auto count = m_data.countEntries())
        m_state.entryCount = *count;
    const qint32 count = m_state.entryCount;
    // Below 20 entries the scroll bar is turned off, and entry n is drawn in row n from a single
    // read.
    if (count < 20) {
        VScroll1->setEnabled(false);
        if (count > 0) {
            if (const auto entries = m_data.readEntries(1, count)) {
                for (qint32 n = 1; n <= count; ++n)
                    drawRow(n, (*entries)[size_t(n - 1)]);
                // When the count is 0 or the read fails, the newest entry keeps its earlier value;
                // eraseAll zeroes its balance after calling this.
                m_state.lastEntry = entries->back();
            }
        }
        return;
    }
    showLastPage(count);
}

void Form26::showLastPage(qint32 count)
{
    // The maximum is the entry count, so the end of the bar shows the newest entry in the bottom
    // row.
    VScroll1->setMaximum(count);
    VScroll1->setEnabled(true);
    // Drawn also when the value already stood at the end (a full ledger that rolled).
    if (VScroll1->value() == count)
        drawPage(count);
    else
        VScroll1->setValue(count);
}

void Form26::showCaption()
{
    // Fewer than 3 characters after trimming blanks gives the program's own title instead of the
    // company name.
    if (trimBlanks(m_state.companyName).size() < 3)
        setWindowTitle(QStringLiteral("Bolsara                 by: Quendal"));
    else
        // "[*]" would be read as the window's modified mark: doubled, it shows as typed.
        setWindowTitle(QStringLiteral("Bolsara   ") +
                       QString(m_state.companyName).replace(QStringLiteral("[*]"), QStringLiteral("[*][*]")));
}

void Form26::drawPage(int value)
{
    // The value is the bottom entry, so the page runs from value - (Rows - 1) to value; a value
    // too small to fill a whole page draws nothing.
    const qint32 first = value - (Rows - 1);
    if (first < 1)
        return;
    // One read for the whole page rather than one per row.
    const auto entries = m_data.readEntries(first, Rows);
    if (entries) {
        for (int row = 1; row <= Rows; ++row)
            drawRow(row, (*entries)[size_t(row - 1)]);
        m_state.lastEntry = entries->back();
    }
    // On an earlier page the bottom row is not the newest entry, so that entry is read again and
    // post can continue from the newest balance. If that read fails, the bottom row's entry stays
    // as the newest.
    if (value != m_state.entryCount) {
        if (const auto newest = m_data.readEntry(m_state.entryCount))
            m_state.lastEntry = *newest;
    }
}

void Form26::drawRow(int row, const LedgerEntry &entry)
{
    const auto cell = [&](int column) { return m_cells[size_t(column)][size_t(row)]; };
    cell(0)->setText(formatPlainDate(entry.date));
    cell(1)->setText(trimBlanks(entry.description));
    const QString amount = formatNumber(entry.amount);
    // Exactly one of the debit and credit cells gets the amount, chosen by the kind. A negative
    // balance turns the date and the balance red; otherwise the balance is blue.
    cell(2)->setText(entry.isDebit() ? amount : QString());
    cell(3)->setText(entry.isDebit() ? QString() : amount);
    // The kind character is shown as it is stored.
    cell(4)->setText(QString(entry.kind));
    const bool negative = entry.balance.isNegative();
    setForeColor(cell(0), negative ? Red : ButtonText);
    setForeColor(cell(5), negative ? Red : Blue);
    cell(5)->setText(formatNumber(entry.balance));
}

void Form26::showBalances()
{
    showValue(Label2, QStringLiteral("Em banco"), formatNumber(m_state.wallet.bank));
    showValue(Label3, QStringLiteral("No caixa"), formatNumber(m_state.wallet.cash));
}

void Form26::CarreGaCarteiRa()
{
    // A failed read keeps the wallet already in the shared state.
    if (const auto wallet = m_data.readWallet())
        m_state.wallet = *wallet;
    showBalances();
    // The bank-plus-cash sum is checked arithmetic: an overflowing sum counts as a mismatch, just
    // as any difference from the newest balance does.
    const auto sum = m_state.wallet.bank.plus(m_state.wallet.cash);
    if (sum && *sum == m_state.lastEntry.balance)
        return;
    messages::exclamation(this, QStringLiteral("ERRO CONTÁBIL\nO saldo atual é diferente do montante registrado em "
                                               "conta/corrente e em caixa!"));
    // When askYesNoCancel returns false, nothing is changed.
    if (!messages::askYesNoCancel(this, QStringLiteral("Deseja efetuar ajuste de carteira?")))
        return;
    // The bank stays as it is and the cash takes the difference: a balance of 500 with a bank of
    // 300 and cash of 150 makes the cash 200. A result past the money range is reported, and
    // nothing is written.
    const auto cash = m_state.lastEntry.balance.minus(m_state.wallet.bank);
    if (!cash) {
        messages::exclamation(this, QStringLiteral("O ajuste não pôde ser feito: o valor passa do limite permitido."));
        return;
    }
    m_state.wallet.cash = *cash;
    m_data.writeWallet(m_state.wallet);
    showBalances();
}

bool Form26::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::KeyPress: {
        auto *widget = qobject_cast<QWidget *>(watched);
        // Only keys aimed at this window are handled, and none while a modal dialog or a popup,
        // such as the combo list, is open.
        if (!widget || widget->window() != this || QApplication::activeModalWidget() ||
            QApplication::activePopupWidget())
            break;
        // A key the control ignores travels up to its parents: act only where it landed first.
        QWidget *focus = QApplication::focusWidget();
        // With no focus widget, the window itself must be the receiver.
        if (widget != (focus ? focus : this))
            break;
        // handleKey returns false, so the key still reaches its receiver.
        return handleKey(watched, virtualKey(static_cast<QKeyEvent *>(event)));
    }
    case QEvent::MouseMove: {
        auto *widget = qobject_cast<QWidget *>(watched);
        if (!widget || widget->window() != this)
            break;
        const auto *move = static_cast<QMouseEvent *>(event);
        QWidget *central = centralWidget();
        QWidget *hit = central->childAt(central->mapFromGlobal(move->globalPosition().toPoint()));
        // A move is seen by the child and by each of its parents; only the topmost widget under
        // the pointer acts, or the central widget where there is none.
        if (widget == (hit ? hit : central))
            pointerOver(widget);
        break;
    }
    case QEvent::MouseButtonDblClick:
        // A double-click on the description empties it and is consumed.
        if (watched == Text1) {
            Text1->clear();
            return true;
        }
        break;
    case QEvent::MouseButtonRelease:
        // A left-button release on the image opens About on the next pass of the event loop, after
        // the release has been delivered.
        if (watched->objectName() == QLatin1String("Image1") && watched->parent() == centralWidget() &&
            static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton)
            QTimer::singleShot(0, this, &Form26::openAbout);
        break;
    default:
        break;
    }
    return false;
}

bool Form26::handleKey(QObject *watched, int key)
{
    // The window sees every key first; no key is swallowed.
    if (key == 112)
        openHelp();
    else if (key == 115)
        printCashBook();
    // F1 and F4 act and then pass on; only Enter goes further.
    if (key != 13)
        return false;
    // Enter presses the button that has the focus, as Space does.
    if (auto *button = qobject_cast<QPushButton *>(watched)) {
        if (button->isEnabled())
            button->click();
        // The click has already happened; the key itself is not consumed.
        return false;
    }
    // Enter steps from Combo1 to Text1 to Text2. On Text2, with the buttons enabled, it posts by
    // the checked option and then returns focus to Combo1, overriding the focus that post gives
    // Text1.
    if (watched == Combo1) {
        Text1->setFocus();
    } else if (watched == Text1) {
        Text2->setFocus();
    } else if (watched == Text2 && Command1->isEnabled()) {
        if (Option1->isChecked())
            post(true);
        else
            creditAction();
        Combo1->setFocus();
    }
    return false;
}

void Form26::pointerOver(QObject *watched)
{
    const QVariant cell = watched->property("gridCell");
    if (cell.isValid()) {
        // gridCell splits back into a column and a row: 107 is column 1, row 7.
        const int column = cell.toInt() / 100;
        const int row = cell.toInt() % 100;
        // Over a data row's description, every other description narrows. This one widens when its
        // text is over 32 characters and it is not wide yet, and m_expandedRow remembers it.
        if (column == 1 && row > 0) {
            for (int other = 1; other <= Rows; ++other) {
                if (other != row)
                    setDescriptionWide(other, false);
            }
            if (m_cells[1][size_t(row)]->text().size() > 32 && m_cells[1][size_t(row)]->width() != twips(WideWidth)) {
                setDescriptionWide(row, true);
                m_expandedRow = row;
            }
        } else if (column == 1) {
            for (int other = 1; other <= Rows; ++other)
                setDescriptionWide(other, false);
        } else if (column == 0 || column == 2 || column == 3) {
            setDescriptionWide(m_expandedRow, false);
        }
        return;
    }
    // A pointer on the grid's background, the frame, the client area or the dark panel narrows it
    // too.
    if (watched == Picture1 || watched == m_grid || watched == centralWidget() || watched == Label6)
        setDescriptionWide(m_expandedRow, false);
}

void Form26::setDescriptionWide(int row, bool wide)
{
    // Rows outside 1 to Rows are ignored.
    if (row < 1 || row > Rows)
        return;
    QLabel *cell = m_cells[1][size_t(row)];
    // The width is the difference of two converted edges, so the right edge lands where the
    // column's own conversion puts it; a cell already at that width is left alone.
    const int width = twips(DescriptionLeft + (wide ? WideWidth : NarrowWidth)) - twips(DescriptionLeft);
    if (cell->width() == width)
        return;
    cell->resize(width, cell->height());
    // A widened cell is raised over the debit cell it now covers.
    if (wide)
        cell->raise();
    // The scroll bar stays in front of everything in the grid.
    VScroll1->raise();
}

void Form26::updateButtons(bool enable)
{
    // Command1's state stands for both buttons, which this method changes together.
    if (Command1->isEnabled() != enable) {
        Command1->setEnabled(enable);
        Command2->setEnabled(enable);
    }
}

void Form26::onText1Changed()
{
    const QString amount = Text2->text();
    // Posting is allowed only with a description of more than 2 characters and an amount that
    // reads as a number with a positive leading value.
    updateButtons(Text1->text().size() > 2 && isNumericText(amount) && leadingValue(amount) > 0);
}

void Form26::onText2Changed()
{
    const QString amount = Text2->text();
    updateButtons(trimBlanks(Text1->text()).size() >= 3 && isNumericText(amount) && leadingValue(amount) > 0);
    // An empty amount is left empty.
    if (amount.isEmpty())
        return;
    // Each replacement runs this handler again, inside itself, on the new text.
    const auto replaceByZero = [this] {
        Text2->setText(formatNumber(Money()));
        Text2->setCursorPosition(0);
    };
    // Text that is not a number, or that reads as negative, is replaced by a formatted zero with
    // the cursor at its start. The negative test reads the text again, so after a replacement it
    // sees the zero.
    if (!isNumericText(Text2->text()))
        replaceByZero();
    if (readsNegative(Text2->text()))
        replaceByZero();
}

void Form26::creditAction()
{
    Option2->setChecked(true);
    // The erase phrase is checked before posting, so when typed as the description it never
    // reaches the ledger.
    if (trimBlanks(Text1->text()) == erasePhrase) {
        eraseAll();
        return;
    }
    post(false);
}

void Form26::post(bool debit)
{
    if (debit)
        Option1->setChecked(true);
    // An unreadable amount still builds the entry, but the ok check below stops it before anything
    // is written.
    const ParsedMoney parsed = parseMoney(Text2->text());
    LedgerEntry entry;
    entry.date = todayDate();
    entry.description = trimBlanks(Combo1->currentText()) + u' ' + trimBlanks(Text1->text());
    entry.amount = parsed.value;
    entry.kind = debit ? u'D' : u'C';
    WalletRecord wallet = m_state.wallet;
    // side refers into the copy, so the shared wallet changes only after both files are written.
    Money &side = Check1->isChecked() ? wallet.cash : wallet.bank;
    // Both the running balance and the chosen wallet side use checked arithmetic: a balance of
    // 100.00 debited by 30.00 gives 70.00, and a cash side of 50.00 becomes 20.00.
    const auto balance =
        debit ? m_state.lastEntry.balance.minus(parsed.value) : m_state.lastEntry.balance.plus(parsed.value);
    const auto newSide = debit ? side.minus(parsed.value) : side.plus(parsed.value);
    if (!parsed.ok() || !balance || !newSide) {
        messages::exclamation(this,
                              QStringLiteral("Valor fora do limite permitido.\nO lançamento não foi registrado."));
        return;
    }
    entry.balance = *balance;
    side = *newSide;

    // Debits pass AtLeastFull to the store, and credits pass ExactlyFull.
    const auto result =
        m_data.post(entry, debit ? DataStore::RollWhen::AtLeastFull : DataStore::RollWhen::ExactlyFull, wallet);
    if (!result.ledgerWritten || !result.walletWritten) {
        messages::exclamation(this, QStringLiteral("O lançamento NÃO foi registrado: os arquivos de dados não "
                                                   "puderam ser gravados.\n%1")
                                        .arg(result.error));
        return;
    }
    // The shared state follows only a successful write, and the count comes from the store's
    // result.
    m_state.lastEntry = entry;
    m_state.entryCount = *result.entryCount;
    if (m_state.entryCount < 20)
        LerDaDoS();
    else
        showLastPage(m_state.entryCount);
    m_state.wallet = wallet;
    Text1->clear();
    // Setting the zero text runs onText2Changed, which disables the buttons because the
    // description is now empty.
    Text2->setText(formatNumber(Money()));
    Text1->setFocus();
    showBalances();
}

void Form26::eraseAll()
{
    if (!messages::askYesNoCancel(this, QStringLiteral("Tem certeza que deseja apagar todos os registros?")))
        return;
    QString error;
    DataCopies::Made copy;
    // The outcome of the copy comes back separately: a failed copy does not stop the erase.
    if (!m_data.eraseDataFiles(&error, &copy)) {
        messages::exclamation(this, QStringLiteral("Os registros NÃO foram apagados: um arquivo de dados não pôde "
                                                   "ser removido.\n%1")
                                        .arg(error));
        return;
    }
    LerDaDoS();
    // LerDaDoS leaves the newest entry as it was when the book is empty, so its balance is zeroed
    // here before the wallet is checked against it.
    m_state.lastEntry.balance = Money();
    CarreGaCarteiRa();
    Text1->clear();
    Text2->setText(formatWholeNumber(0));
    Combo1->setFocus();
    // The erase succeeded either way; the message tells where the copy is, or why it could not be
    // made.
    messages::information(this, copy.error.isEmpty()
                                    ? QStringLiteral("Os registros foram apagados. Uma cópia deles foi guardada em "
                                                     "%1, na pasta de dados.")
                                          .arg(copy.name)
                                    : QStringLiteral("Os registros foram apagados, mas a cópia deles não pôde ser "
                                                     "feita.\n%1")
                                          .arg(copy.error));
}

void Form26::openTransfer()
{
    // When Form27 calls back, the wallet is read again and checked against the newest balance.
    Form27 dialog(
        m_data, [this] { CarreGaCarteiRa(); }, this);
    dialog.exec();
}

void Form26::openPasswordSetup()
{
    Form8 dialog(m_settings, m_platform, this);
    dialog.exec();
}

void Form26::openAbout()
{
    Form1 dialog(
        m_settings, m_platform,
        [this](const QString &name) {
            // The caption follows the new name at once, by the same rule as at load.
            m_state.companyName = name;
            showCaption();
        },
        this);
    dialog.exec();
}

void Form26::openReport()
{
    Form3 report(m_state, m_data, m_platform, this);
    report.exec();
}

void Form26::printCashBook()
{
    // With a default printer the book prints at once; otherwise the question is asked later.
    if (auto printer = m_platform.defaultPrinter()) {
        ::printCashBook(*printer, m_state, m_data);
        return;
    }
    // Asked once the key press is over: a box opened inside it takes the focus, and the key, going on to the
    // parents, would reach the window as if aimed at it and ask again.
    QTimer::singleShot(0, this, [this] {
        // Nothing is asked if another modal window has opened in the meantime.
        if (QApplication::activeModalWidget())
            return;
        if (messages::askYesNo(this,
                               QStringLiteral("Não há uma impressora padrão: o livro não pode ser impresso.\n\n"
                                              "Deseja salvar o livro em PDF?"),
                               true))
            saveBookAsPdf(this, m_state, m_data, m_platform);
    });
}

void Form26::openHelp()
{
    const QString appFolder = QCoreApplication::applicationDirPath();
    // Looked for in order: the data folder, the program's folder, then ../share/bolsara beside it.
    // The first that is a file is opened, and when none is found nothing happens.
    const QString candidates[] = {QDir(m_data.folder()).filePath(QStringLiteral("leiame.txt")),
                                  QDir(appFolder).filePath(QStringLiteral("leiame.txt")),
                                  QDir(appFolder).filePath(QStringLiteral("../share/bolsara/leiame.txt"))};
    for (const QString &path : candidates) {
        if (QFileInfo(path).isFile()) {
            const QString absolute = QFileInfo(path).absoluteFilePath();
            // Where the system cannot show it in a window, the program does, read-only.
            m_platform.openDocument(this, absolute, [this, absolute] {
                // One help window is made and later brought forward, rather than opened again.
                if (!m_helpWindow)
                    m_helpWindow = openHelpWindow(absolute, this);
                else
                    m_helpWindow->activateWindow();
            });
            return;
        }
    }
}

/*
 * Drives the main ledger window, Form26, through its own widgets and checks what it leaves behind:
 * the ledger and wallet bytes on disk, the labels, the settings and the signals. Each test builds
 * a MainWindow, which writes the ledger and wallet files before the form is made and then loads
 * and shows it. The test then types, clicks, scrolls or triggers actions and compares the files
 * byte for byte against recordBytes. Records are 70 bytes and amounts are ticks, 10 000 to a unit.
 * Message boxes are answered through a MessageBoxAnswerer whose answers are queued before the
 * action that raises them.
 */
#include "cashbook/form26.h"
#include "data/textforms.h"
#include "platform/printdevice.h"
#include "platform/twips.h"
#include "testsupport.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyleOptionComboBox>
#include <QtTest>
#include <cstdlib>

namespace {

// Ticks per whole unit, so 30 * unit is the 300000 ticks that typing "30" posts.
const qint64 unit = 10000;

// Today as the ledger stores it, worked out apart from the code under test.
double today()
{
    const QDate now = QDate::currentDate();
    return day(now.year(), now.month(), now.day());
}

// Sets (+i) or clears (-i) the immutable attribute through the shell, with errors discarded. It
// returns true only for exit status 0, and callers skip the test when it is false. Callers clear
// the attribute right after the click, before any comparison, because a failed QCOMPARE returns
// from the test and would leave a file that cannot be changed or deleted.
bool makeImmutable(const QString &path, bool on)
{
    const QString command = QStringLiteral("chattr %1i '%2' 2>/dev/null").arg(on ? "+" : "-", path);
    return std::system(command.toLocal8Bit().constData()) == 0;
}

// Record n counted from 1. For example, n = 15000 gives bytes 1049930 to 1049999. Past the end,
// mid returns a shorter or empty array, which then fails the comparison.
QByteArray recordAt(const QByteArray &ledger, int n)
{
    return ledger.mid(qsizetype(n - 1) * 70, 70);
}

// The main window on its own data folder, loaded and shown as the prompt shows it.
struct MainWindow
{
    // With show = false, nothing is loaded. A test can then write settings or platform hooks first
    // and call load() itself, as loadPlacesAndTitles and frameStandsAtTheStoredPlace do.
    explicit MainWindow(const QByteArray &ledger = {}, const QByteArray &wallet = {}, bool show = true)
    {
        // An empty ledger writes no file, so pageViewDrawsRowsAndScrolls can check that loading
        // creates one.
        if (!ledger.isEmpty())
            writeFileBytes(env.ledgerPath(), ledger);
        // Unless the test says otherwise, the wallet agrees with the running balance (all of it in cash).
        if (!wallet.isEmpty())
            writeFileBytes(env.walletPath(), wallet);
        else if (ledger.size() >= 70)
            writeFileBytes(env.walletPath(), le64(0) + ledger.right(8));
        // The form is built only after the files are in place, so the wallet check during load
        // sees them. walletMismatchRepair queues its answers before this constructor for that
        // reason.
        form = std::make_unique<Form26>(env.state, env.data, env.settings, env.platform);
        if (show) {
            form->load();
            form->show();
            // Key clicks that follow go to the focus widget of the active window, so the form must
            // be active before any typing.
            activate();
        }
    }

    // The window manager gives the keyboard back to the main window when a modal box closes.
    void activate() const
    {
        QApplication::setActiveWindow(form.get());
        // A window that never becomes active only logs a warning. The test goes on, and its focus
        // checks are what fail.
        if (!QTest::qWaitForWindowActive(form.get()))
            qWarning("main window not active");
    }

    // qFatal ends the whole run, not just one test, and names the control that could not be found.
    template <typename T> T *find(const QString &name) const
    {
        T *widget = form->findChild<T *>(name);
        if (!widget)
            qFatal("no control %s", qPrintable(name));
        return widget;
    }
    // Row 0 is the header (cell(2, 0) reads "Operações") and rows 1 to 19 are entries. As the
    // tests use them, the columns are 1 date, 2 description, 3 debit, 4 credit, 5 kind and 6
    // balance.
    QLabel *cell(int column, int row) const { return find<QLabel>(QStringLiteral("LbL%1(%2)").arg(column).arg(row)); }
    QLineEdit *text1() const { return find<QLineEdit>(QStringLiteral("Text1")); }
    QLineEdit *text2() const { return find<QLineEdit>(QStringLiteral("Text2")); }
    QComboBox *combo1() const { return find<QComboBox>(QStringLiteral("Combo1")); }
    // Command1 posts a debit, Command2 a credit, Command3 opens the modal Form27, and Command4
    // emits endedAtOnce.
    QPushButton *command(int n) const { return find<QPushButton>(QStringLiteral("Command%1").arg(n)); }
    QScrollBar *scroll() const { return find<QScrollBar>(QStringLiteral("VScroll1")); }
    QAction *action(const QString &name) const { return find<QAction>(name); }

    // The descriptions shown in rows 1..19, as their entry numbers (ledgerOf writes "de entrada n").
    QList<int> shownEntries() const
    {
        QList<int> entries;
        for (int row = 1; row <= 19; ++row) {
            const QString text = cell(2, row)->text();
            // The third blank-separated word is the entry number. For example, "de entrada 17"
            // gives 17, while an empty cell, or one with fewer than three words, gives 0.
            entries.append(text.isEmpty() ? 0 : text.section(u' ', 2).toInt());
        }
        return entries;
    }

    TestEnvironment env;
    std::unique_ptr<Form26> form;
};

// The first to last entry numbers, padded with zeros to the 19 rows. For example, range(1, 0) is
// 19 zeros (an empty view) and range(82, 100) fills every row.
QList<int> range(int first, int last)
{
    QList<int> values;
    for (int n = first; n <= last; ++n)
        values.append(n);
    while (values.size() < 19)
        values.append(0);
    return values;
}

void typeInto(QWidget *widget, const QString &text)
{
    // The focus comes first, so each key below reaches this widget, just as a user's keys reach a
    // control after clicking it.
    widget->setFocus();
    // Lets the selection that the focus makes happen first, as between a user's click and typing.
    QCoreApplication::processEvents();
    for (char32_t ch : text.toUcs4()) {
        // ASCII goes through keyClick, which maps the character to its key code and text. Any
        // other character is sent as text with an unknown key, so the widget sees only what it
        // would get from an input method.
        if (ch < 0x80)
            QTest::keyClick(widget, char(ch));
        else // one key for a character beyond 16 bits too
            QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString::fromUcs4(&ch, 1), Qt::NoModifier);
    }
}

// Keys sent one after another to whatever has the focus, with no event handled in between: a burst, as from
// a scanner, an auto-type tool or a remote desktop. "\n" is Enter.
void burst(const QString &keys)
{
    for (QChar ch : keys) {
        // The focus widget is read again for every key. This way an Enter that moves the focus
        // sends the next characters to the new widget without any events in between.
        QWidget *focus = QApplication::focusWidget();
        QVERIFY(focus);
        if (ch == u'\n')
            QTest::keyClick(focus, Qt::Key_Return);
        else
            QTest::keyClick(focus, char(ch.unicode()));
    }
}

} // namespace

// QtTest runs the slots in declaration order, and each _data slot supplies the rows of the slot
// that shares its name. The slots come in three groups: window placement and menus, the entry
// line, and the page view with its colours and erasing.
class TestForm26 : public QObject
{
    Q_OBJECT

  private slots:
    // Every test expects Portuguese (Brazil) number forms such as "12,50". The keypad test
    // switches the locale and sets this one back before it compares anything.
    void initTestCase() { usePortugueseBrazil(); }

    void loadPlacesAndTitles_data();
    void loadPlacesAndTitles();
    void closeSavesPositionInNormalStateOnly();
    void frameStandsAtTheStoredPlace();
    void sairAndXEndAtOnce();
    void menusAndLayout();
    void helpAndPrintKeys();

    void keyboardCyclePostsCreditThenDebit();
    void enterPressesTheFocusedButton();
    void focusMarkShows();
    void enablingAndCorrections_data();
    void enablingAndCorrections();
    void text2SelectsAllOnFocusAndText1DoubleClickEmpties();
    void keysInOneBurstPostWhatWasTyped();
    void keypadDecimalKeyTypesTheDecimalSeparator_data();
    void keypadDecimalKeyTypesTheDecimalSeparator();
    void descriptionKeepsWhatFits_data();
    void descriptionKeepsWhatFits();
    void twentiethPostingEnablesScrollBar();
    void postingIntoFullLedgerRolls_data();
    void postingIntoFullLedgerRolls();
    void ledgerLongerThanFull();
    void refusedPostingsChangeNothing_data();
    void refusedPostingsChangeNothing();
    void walletWriteFailureIsReported();

    void pageViewDrawsRowsAndScrolls();
    void rowColoursFollowTheBalance();
    void aRowLeavesRedWhenItsBalanceTurns();
    void walletMismatchRepair_data();
    void walletMismatchRepair();
    void erasePhrase();
    void eraseThatCannotDeleteChangesNothing();
    void wideningDescriptions();
};

// Places are in twips. A null QString means the setting is never written, while "" writes an empty
// value. The rows expect a negative top to become 30, a left of 28201 to become 300 while 28200
// and 15900 are kept, empty or non-numeric places to give the layout's 3090 and 3120, and a
// company name to appear in the caption only when it has three characters or more once trimmed.
void TestForm26::loadPlacesAndTitles_data()
{
    QTest::addColumn<QString>("top");
    QTest::addColumn<QString>("left");
    QTest::addColumn<QString>("company");
    QTest::addColumn<int>("expectedTop");
    QTest::addColumn<int>("expectedLeft");
    QTest::addColumn<QString>("caption");

    // The caption expected when no company name is shown.
    const QString plain = QStringLiteral("Bolsara                 by: Quendal");
    QTest::newRow("nothing stored") << QString() << QString() << QString() << 900 << 2000 << plain;
    QTest::newRow("negative top") << "-15"
                                  << "2000"
                                  << "" << 30 << 2000 << plain;
    QTest::newRow("left past the screen") << "900"
                                          << "28201"
                                          << "" << 900 << 300 << plain;
    QTest::newRow("bounds are strict") << "15900"
                                       << "28200"
                                       << "" << 15900 << 28200 << plain;
    QTest::newRow("zero kept") << "0"
                               << "0"
                               << "" << 0 << 0 << plain;
    QTest::newRow("not numbers keep the layout") << "abc"
                                                 << "x1"
                                                 << "" << 3090 << 3120 << plain;
    QTest::newRow("two characters") << ""
                                    << ""
                                    << " ab " << 3090 << 3120 << plain;
    QTest::newRow("three characters, untrimmed") << "900"
                                                 << "2000"
                                                 << "  abc" << 900 << 2000 << QStringLiteral("Bolsara     abc");
    QTest::newRow("the modified mark is no mark")
        << "900"
        << "2000"
        << "A[*]B[*][*]" << 900 << 2000 << QStringLiteral("Bolsara   A[*]B[*][*]");
}

void TestForm26::loadPlacesAndTitles()
{
    QFETCH(QString, top);
    QFETCH(QString, left);
    QFETCH(QString, company);
    QFETCH(int, expectedTop);
    QFETCH(int, expectedLeft);
    QFETCH(QString, caption);

    MainWindow window({}, {}, false);
    if (!top.isNull())
        window.env.settings.write(Settings::Key::Top, top);
    if (!left.isNull())
        window.env.settings.write(Settings::Key::Left, left);
    if (!company.isNull())
        window.env.settings.write(Settings::Key::Cpt, company);
    // The password menu stays disabled until load() has run.
    QVERIFY(!window.action(QStringLiteral("mnuSenha"))->isEnabled());

    window.form->load();
    // Positions are compared in pixels through twips(), so the expected twips go through the same
    // conversion as the form's.
    QCOMPARE(window.form->pos(), QPoint(twips(expectedLeft), twips(expectedTop)));
    // winId() makes the native window, without which windowHandle() would be null.
    window.form->winId(); // the caption as the window system shows it
    QCOMPARE(window.form->windowHandle()->title(), caption);
    // The company name is kept exactly as stored, untrimmed, even when it is too short to be
    // shown.
    QCOMPARE(window.env.state.companyName, company.isNull() ? QString() : company);
    QVERIFY(window.action(QStringLiteral("mnuSenha"))->isEnabled());
    QCOMPARE(window.combo1()->currentText(), QStringLiteral("a"));
    // Loading must leave no override cursor set.
    QVERIFY(!QGuiApplication::overrideCursor());
}

void TestForm26::closeSavesPositionInNormalStateOnly()
{
    {
        MainWindow window;
        // move(200, 100) is stored as 3000 and 1500 twips, 15 twips to a pixel.
        window.form->move(200, 100);
        QVERIFY(window.form->close());
        QCOMPARE(window.env.settings.read(Settings::Key::Top), QStringLiteral("1500"));
        QCOMPARE(window.env.settings.read(Settings::Key::Left), QStringLiteral("3000"));
    }
    {
        MainWindow window;
        window.env.settings.write(Settings::Key::Top, QStringLiteral("700"));
        // Top is written after load and then read back unchanged: the test expects a close while
        // minimized to leave both stored values as they were.
        window.form->showMinimized();
        QTRY_VERIFY(window.form->isMinimized());
        window.form->close();
        QCOMPARE(window.env.settings.read(Settings::Key::Top), QStringLiteral("700"));
        QCOMPARE(window.env.settings.read(Settings::Key::Left), QStringLiteral("2000"));
    }
    {
        // A native Wayland window reads 0, 0 wherever it stands: that must never replace the stored place.
        MainWindow window;
        // The hook is replaced after the window is shown, and only the close below consults it.
        window.env.platform.windowPlacesKnown = [] { return false; };
        window.env.settings.write(Settings::Key::Top, QStringLiteral("700"));
        window.form->move(0, 0);
        QVERIFY(window.form->close());
        QCOMPARE(window.env.settings.read(Settings::Key::Top), QStringLiteral("700"));
        QCOMPARE(window.env.settings.read(Settings::Key::Left), QStringLiteral("2000"));
    }
}

// The window manager frames the window some time after it is shown (title bar 20 pixels, border 1): the
// frame itself goes to the stored place once the frame is known, and closing saves where the frame stands.
void TestForm26::frameStandsAtTheStoredPlace()
{
    MainWindow window({}, {}, false);
    bool framed = false;
    const QMargins frame(1, 20, 1, 1);
    // Until framed is set, the hook reports no frame. This stands for the time before the window
    // manager has framed the window.
    window.env.platform.windowFrame = [&framed, frame](const QWidget *) -> std::optional<QMargins> {
        return framed ? std::optional<QMargins>(frame) : std::nullopt;
    };
    window.env.settings.write(Settings::Key::Top, QStringLiteral("900"));
    window.env.settings.write(Settings::Key::Left, QStringLiteral("1995"));
    window.form->load();
    window.form->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.form.get()));
    // 1995 twips is not a whole number of pixels at 15 twips each, so the pixel place is compared
    // through twips() rather than by dividing.
    const QPoint stored(twips(1995), twips(900));

    framed = true;
    window.form->update();
    // The client area lies 1 pixel right of and 20 pixels below the frame's corner. The frame
    // itself stands at the stored place.
    QTRY_COMPARE(window.form->geometry().topLeft(), stored + QPoint(1, 20));
    QVERIFY(window.form->close());
    QCOMPARE(window.env.settings.read(Settings::Key::Top), QStringLiteral("900"));
    // Closing saves where the frame stands, so 1995 comes back unchanged instead of the client
    // area's place.
    QCOMPARE(window.env.settings.read(Settings::Key::Left), QStringLiteral("1995"));
}

void TestForm26::sairAndXEndAtOnce()
{
    MainWindow window;
    window.form->move(300, 300);
    QSignalSpy ended(window.form.get(), &Form26::endedAtOnce);
    // Both ways out emit the signal once each. The window stays visible, and the position moved to
    // 300, 300 is not saved: Top still reads 900 and the settings file holds no Top key.
    window.command(4)->click();
    window.action(QStringLiteral("mnuSair"))->trigger();
    QCOMPARE(ended.count(), 2);
    QVERIFY(window.form->isVisible());
    QCOMPARE(window.env.settings.read(Settings::Key::Top), QStringLiteral("900"));
    QVERIFY(!QFile::exists(window.env.settings.fileName()) ||
            !readFileBytes(window.env.settings.fileName()).contains("Top"));
}

void TestForm26::menusAndLayout()
{
    MainWindow window;
    QStringList bar;
    for (QAction *action : window.form->menuBar()->actions())
        bar << action->text();
    QCOMPARE(bar, (QStringList{"&Geral", "&Relatório", "&Ajuda"}));

    QStringList geral;
    for (QAction *action : window.form->menuBar()->actions().at(0)->menu()->actions())
        geral << (action->isSeparator() ? QStringLiteral("-") : action->text());
    QCOMPARE(geral, (QStringList{"Imprimir (F4)", "Senha", "-", "Salvar livro em PDF...", "Exportar para planilha...",
                                 "-", "Sair"}));
    QStringList ajuda;
    for (QAction *action : window.form->menuBar()->actions().at(2)->menu()->actions())
        ajuda << (action->isSeparator() ? QStringLiteral("-") : action->text());
    QCOMPARE(ajuda, (QStringList{"Ajuda (F1)", "-", "Sobre o Bolsara"}));
    // The report menu is a bare action with no submenu.
    QVERIFY(window.form->menuBar()->actions().at(1)->menu() == nullptr);

    QCOMPARE(window.form->centralWidget()->size(), QSize(twips(10200), twips(6660)));
    QCOMPARE(window.command(1)->text(), QStringLiteral("  Débito -"));
    QCOMPARE(window.command(2)->text(), QStringLiteral("  Crédito +"));
    QVERIFY(!window.command(1)->isEnabled() && !window.command(2)->isEnabled());
    QVERIFY(window.find<QRadioButton>(QStringLiteral("Option2"))->isChecked());
    QVERIFY(window.find<QCheckBox>(QStringLiteral("Check1"))->isChecked());
    QCOMPARE(window.text1()->maxLength(), 42);
    QCOMPARE(window.text2()->maxLength(), 15);
    QCOMPARE(QApplication::focusWidget(), window.combo1());
    QCOMPARE(window.cell(2, 0)->text(), QStringLiteral("Operações"));
    // Row r of the view has its top at 315 + (r - 1) * 270 twips. For example, row 7 is at 1935.
    QCOMPARE(window.cell(2, 7)->geometry(), twipsRect(1185, 315 + 6 * 270, 3510, 255));
    QCOMPARE(window.find<QLabel>(QStringLiteral("Label2"))->text(), QStringLiteral("0,00"));

    // The tab order of the entry line.
    QWidget *expected[] = {window.text1(), window.text2(), window.command(1)};
    window.combo1()->setFocus();
    for (QWidget *next : expected) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        if (next == window.command(1))
            break; // disabled buttons take no focus
        QCOMPARE(QApplication::focusWidget(), next);
    }
}

void TestForm26::helpAndPrintKeys()
{
    MainWindow window;
    // Counts calls to the default-printer hook, which always answers with no printer.
    int printers = 0;
    window.env.platform.defaultPrinter = [&printers] {
        ++printers;
        return std::unique_ptr<PrintDevice>();
    };

    QTest::keyClick(window.text1(), Qt::Key_F1);
    // F1 with no leiame.txt in the data folder opens nothing.
    QVERIFY2(window.env.openedUrls.isEmpty(), "no help file, nothing opened");
    writeFileBytes(window.env.folder.filePath(QStringLiteral("leiame.txt")), "ajuda\r\n");
    window.text1()->setFocus();
    QTest::keyClick(window.text1(), Qt::Key_F1, Qt::ControlModifier);
    window.action(QStringLiteral("mnuAjuda"))->trigger();
    // Ctrl+F1 and the help menu each open the file, so two URLs are recorded.
    QCOMPARE(window.env.openedUrls.size(), 2);
    QCOMPARE(window.env.openedUrls.at(0).toLocalFile(),
             QFileInfo(window.env.folder.filePath(QStringLiteral("leiame.txt"))).absoluteFilePath());
    QVERIFY2(!window.form->findChild<QWidget *>(QStringLiteral("helpText")), "the system showed it");

    // Where the system cannot show it, one read-only window of the program's own does, however often asked.
    window.env.documentsOpen = false;
    writeFileBytes(window.env.folder.filePath(QStringLiteral("leiame.txt")),
                   QStringLiteral("Lançar um débito\n").toUtf8());
    window.text1()->setFocus();
    QTest::keyClick(window.text1(), Qt::Key_F1);
    window.action(QStringLiteral("mnuAjuda"))->trigger();
    // With documentsOpen false, each request is still recorded as an opened URL (4 in all). The
    // program then falls back to its own window: one helpText window, however often it is asked,
    // showing the file as UTF-8 and read-only.
    QCOMPARE(window.env.openedUrls.size(), 4);
    const QList<QWidget *> shown = window.form->findChildren<QWidget *>(QStringLiteral("helpText"));
    QCOMPARE(shown.size(), 1);
    QVERIFY(shown.at(0)->isWindow() && shown.at(0)->isVisible());
    const auto *text = shown.at(0)->findChild<QPlainTextEdit *>();
    QCOMPARE(text->toPlainText(), QStringLiteral("Lançar um débito\n"));
    QVERIFY(text->isReadOnly());
    shown.at(0)->close();

    // Without a default printer each asks once whether to save the book as a PDF instead.
    MessageBoxAnswerer boxes;
    // One No for each print request below, queued before either happens.
    boxes.answer(QMessageBox::No);
    boxes.answer(QMessageBox::No);
    QTest::keyClick(window.text1(), Qt::Key_F4, Qt::ShiftModifier);
    QTRY_COMPARE(boxes.seen.size(), 1);
    window.action(QStringLiteral("mnuImprimir"))->trigger();
    // Shift+F4 and the print menu each look for a printer once and raise one question each.
    QCOMPARE(printers, 2);
    QTRY_COMPARE(boxes.seen.size(), 2);
    // F4 with Shift must not type anything into the description.
    QCOMPARE(window.text1()->text(), QString());
}

void TestForm26::keyboardCyclePostsCreditThenDebit()
{
    MainWindow window;
    window.combo1()->setFocus();
    QTest::keyClick(window.combo1(), Qt::Key_Down);
    // One step down the combo selects the "de" prefix, which the posting then puts in front of the
    // description.
    QCOMPARE(window.combo1()->currentText(), QStringLiteral("de"));
    QTest::keyClick(window.combo1(), Qt::Key_Return);
    QCOMPARE(QApplication::focusWidget(), window.text1());
    QTest::keyClicks(window.text1(), QStringLiteral("  Ana "));
    QTest::keyClick(window.text1(), Qt::Key_Return);
    QCOMPARE(QApplication::focusWidget(), window.text2());
    QTest::keyClicks(window.text2(), QStringLiteral("12,50"));
    QVERIFY(window.command(1)->isEnabled());
    QTest::keyClick(window.text2(), Qt::Key_Return);

    // The blanks around "  Ana " are dropped and the prefix added, giving "de Ana". The amount
    // 12,50 is 125000 ticks, and since it is the first entry, the balance is the same.
    const QByteArray credit = recordBytes(today(), "de Ana", 125000, 'C', 125000);
    QCOMPARE(readFileBytes(window.env.ledgerPath()), credit);
    // Check1 is checked by default, so a credit goes to the second half of the wallet, the part
    // shown in Label3.
    QCOMPARE(readFileBytes(window.env.walletPath()), le64(0) + le64(125000));
    QCOMPARE(QApplication::focusWidget(), window.combo1());
    QCOMPARE(window.text1()->text(), QString());
    QCOMPARE(window.text2()->text(), QStringLiteral("0,00"));
    QVERIFY(!window.command(1)->isEnabled() && !window.command(2)->isEnabled());
    QCOMPARE(window.find<QLabel>(QStringLiteral("Label3"))->text(), QStringLiteral("12,50"));
    QCOMPARE(window.cell(2, 1)->text(), QStringLiteral("de Ana"));
    QCOMPARE(window.cell(4, 1)->text(), QStringLiteral("12,50"));
    QCOMPARE(window.cell(6, 1)->text(), QStringLiteral("12,50"));

    // A debit by button, from the bank: the focus stays on the description.
    window.find<QCheckBox>(QStringLiteral("Check1"))->setChecked(false);
    typeInto(window.text1(), QStringLiteral("Luz"));
    typeInto(window.text2(), QStringLiteral("30"));
    QTest::mouseClick(window.command(1), Qt::LeftButton);
    // With Check1 cleared, the debit of 300000 goes to the first half, leaving 125000 - 300000 =
    // -175000 as the balance.
    QCOMPARE(readFileBytes(window.env.ledgerPath()), credit + recordBytes(today(), "de Luz", 300000, 'D', -175000));
    QCOMPARE(readFileBytes(window.env.walletPath()), le64(-300000) + le64(125000));
    QVERIFY(window.find<QRadioButton>(QStringLiteral("Option1"))->isChecked());
    QCOMPARE(QApplication::focusWidget(), window.text1());
    // Label2 shows the first half of the wallet, here -30,00.
    QCOMPARE(window.find<QLabel>(QStringLiteral("Label2"))->text(), QStringLiteral("-30,00"));
    QCOMPARE(window.env.state.lastEntry.balance, Money::fromTicks(-175000));
    QCOMPARE(window.env.state.entryCount, 2);

    // Enter now repeats the debit.
    typeInto(window.text1(), QStringLiteral("Gás"));
    typeInto(window.text2(), QStringLiteral("1"));
    QTest::keyClick(window.text2(), Qt::Key_Return);
    // After a debit, Enter in Text2 posts another debit. "Gás" is stored one byte per character,
    // and the balance is -175000 - 10000 = -185000.
    QCOMPARE(readFileBytes(window.env.ledgerPath()).right(70), recordBytes(today(), "de G\xE1s", 10000, 'D', -185000));
}

void TestForm26::enterPressesTheFocusedButton()
{
    MainWindow window;
    typeInto(window.text1(), QStringLiteral("Luz"));
    typeInto(window.text2(), QStringLiteral("30"));
    window.command(1)->setFocus();
    QTest::keyClick(window.command(1), Qt::Key_Return);
    // The combo's default prefix is "a", and an empty ledger makes the debit's balance its own
    // negative amount.
    const QByteArray debit = recordBytes(today(), "a Luz", 30 * unit, 'D', -30 * unit);
    QCOMPARE(readFileBytes(window.env.ledgerPath()), debit);

    typeInto(window.text1(), QStringLiteral("venda"));
    typeInto(window.text2(), QStringLiteral("50"));
    window.command(2)->setFocus();
    // The keypad Enter on a focused button presses it too. The credit then brings the balance from
    // -30 to 20 units.
    QTest::keyClick(window.command(2), Qt::Key_Enter, Qt::KeypadModifier);
    QCOMPARE(readFileBytes(window.env.ledgerPath()),
             debit + recordBytes(today(), "a venda", 50 * unit, 'C', 20 * unit));

    QString opened;
    // The handler closes the modal box as soon as it opens, so the click returns and the box's
    // object name can be checked.
    onNextModal([&opened](QWidget *dialog) {
        opened = dialog->objectName();
        dialog->close();
    });
    QPushButton *transfer = window.command(3);
    transfer->setFocus();
    QTest::keyClick(transfer, Qt::Key_Return);
    QCOMPARE(opened, QStringLiteral("Form27"));

    QSignalSpy ended(window.form.get(), &Form26::endedAtOnce);
    // The modal box took the keyboard, so the main window is made active again before Command4
    // gets its key.
    window.activate();
    window.command(4)->setFocus();
    QTest::keyClick(window.command(4), Qt::Key_Return);
    QCOMPARE(ended.count(), 1);
}

void TestForm26::focusMarkShows()
{
    MainWindow window;
    QComboBox *combo1 = window.combo1();
    const auto marked = [combo1] {
        QStyleOptionComboBox option;
        option.initFrom(combo1);
        // A focus mark needs both flags: the focus alone is not drawn as a mark without a keyboard
        // focus change.
        return (option.state & QStyle::State_HasFocus) && (option.state & QStyle::State_KeyboardFocusChange);
    };
    QCOMPARE(QApplication::focusWidget(), combo1);
    QVERIFY(marked());
    // The style does draw the mark it is asked for.
    const QImage withMark = combo1->grab().toImage();
    // Clearing the attribute by hand stands for a mouse click, which takes the mark away. Posting
    // with Enter must bring it back.
    window.form->setAttribute(Qt::WA_KeyboardFocusChange, false);
    QVERIFY(!marked());
    QVERIFY(combo1->grab().toImage() != withMark);

    // A posting with Enter brings the focus back to Combo1, marked.
    typeInto(window.text1(), QStringLiteral("venda"));
    typeInto(window.text2(), QStringLiteral("5"));
    QTest::keyClick(window.text2(), Qt::Key_Return);
    QCOMPARE(QApplication::focusWidget(), combo1);
    QVERIFY(marked());
    // The grab after posting must match the one taken with the mark, pixel for pixel.
    QCOMPARE(combo1->grab().toImage(), withMark);
}

void TestForm26::enablingAndCorrections_data()
{
    QTest::addColumn<QString>("description");
    QTest::addColumn<QStringList>("amountSteps"); // typed, or "=text" set whole (a paste)
    QTest::addColumn<QString>("amount");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<int>("caret");

    // Buttons enable only with at least three description characters and one whole unit or more.
    // "0,50" stays disabled.
    QTest::newRow("valid") << "Ana" << QStringList{"12,50"} << "12,50" << true << 5;
    QTest::newRow("two characters") << "An" << QStringList{"12,50"} << "12,50" << false << 5;
    QTest::newRow("half a real") << "Ana" << QStringList{"0,50"} << "0,50" << false << 4;
    // A letter is refused, leaving "0,00" with the caret at 0. A 5 typed there gives "50,00" with
    // the caret at 1.
    QTest::newRow("letter") << "Ana" << QStringList{"x"} << "0,00" << false << 0;
    QTest::newRow("letter then five") << "Ana" << QStringList{"x", "5"} << "50,00" << true << 1;
    QTest::newRow("lone minus") << "Ana" << QStringList{"-"} << "0,00" << false << 0;
    // No form of minus is accepted, whether typed first, pasted or trailing.
    QTest::newRow("minus five pasted") << "Ana" << QStringList{"=-5"} << "0,00" << false << 0;
    QTest::newRow("trailing minus") << "Ana" << QStringList{"5-"} << "0,00" << false << 0;
    // A thousands point and a trailing comma are accepted while typing and count as an amount.
    QTest::newRow("thousands on the way") << "Ana" << QStringList{"1.234,"} << "1.234," << true << 6;
    QTest::newRow("emptied") << "Ana" << QStringList{"5", "="} << "" << false << 0;
}

void TestForm26::enablingAndCorrections()
{
    QFETCH(QString, description);
    QFETCH(QStringList, amountSteps);
    QFETCH(QString, amount);
    QFETCH(bool, enabled);
    QFETCH(int, caret);

    MainWindow window;
    typeInto(window.text1(), description);
    window.text2()->setFocus();
    for (const QString &step : amountSteps) {
        // A step such as "=text" replaces the whole text, bypassing the key handling the way a
        // paste does. "=" alone empties the field.
        if (step.startsWith(u'='))
            window.text2()->setText(step.mid(1));
        else
            QTest::keyClicks(window.text2(), step);
    }
    QCOMPARE(window.text2()->text(), amount);
    QCOMPARE(window.command(1)->isEnabled(), enabled);
    QCOMPARE(window.command(2)->isEnabled(), enabled);
    QCOMPARE(window.text2()->cursorPosition(), caret);
}

void TestForm26::text2SelectsAllOnFocusAndText1DoubleClickEmpties()
{
    MainWindow window;
    // Rule A counts the blank, rule B does not.
    typeInto(window.text2(), QStringLiteral("12,50"));
    typeInto(window.text1(), QStringLiteral(" ab"));
    // " ab" counts as three characters here, so the buttons enable.
    QVERIFY(window.command(1)->isEnabled());
    window.text2()->setFocus();
    QTest::keyClick(window.text2(), Qt::Key_End);
    QTest::keyClick(window.text2(), Qt::Key_0);
    // The extra digit gives "12,500", and the buttons disable again.
    QVERIFY(!window.command(1)->isEnabled());

    window.text1()->setFocus();
    QTest::mouseClick(window.text2(), Qt::LeftButton, {}, QPoint(5, 5));
    // The select-all after a click lands once the click's events are handled, so the test waits
    // for it with QTRY.
    QTRY_COMPARE(window.text2()->selectedText(), QStringLiteral("12,500"));

    QTest::mouseDClick(window.text1(), Qt::LeftButton);
    // Without this release, the mouse button would still count as down for later input.
    QTest::mouseRelease(window.text1(), Qt::LeftButton); // the double click leaves the button down
    QCOMPARE(window.text1()->text(), QString());
}

void TestForm26::keysInOneBurstPostWhatWasTyped()
{
    MainWindow window;
    QString keys;
    QByteArray expected;
    qint64 balance = 0;
    for (int n = 1; n <= 6; ++n) {
        const qint64 cents = n * 101 + (n % 2) * 900; // 10,01 2,02 12,03 4,04 14,05 6,06
        // Each entry is "\n" from Combo1 to Text1, the description, "\n" to Text2, the amount and
        // "\n" to post, which brings the focus back to Combo1. For example, n = 3 gives 303 + 900
        // = 1203 cents, "12,03".
        keys += QStringLiteral("\nburst%1\n%2,%3\n").arg(n).arg(cents / 100).arg(cents % 100, 2, 10, QChar(u'0'));
        // Cents times 100 are ticks. The six amounts add up to 4821 cents, a balance of 482100.
        balance += cents * 100;
        expected += recordBytes(today(), QStringLiteral("a burst%1").arg(n).toLatin1(), cents * 100, 'C', balance);
    }
    burst(keys);
    QCOMPARE(readFileBytes(window.env.ledgerPath()), expected);
    QCOMPARE(readFileBytes(window.env.walletPath()), le64(0) + le64(balance));

    // The click that gives the focus selects all as well, once it is released.
    window.text1()->setFocus();
    QTest::mouseClick(window.text2(), Qt::LeftButton, {}, QPoint(5, 5));
    // Unlike the earlier test, there is no QTRY here: the selection must already be there when the
    // click returns.
    QCOMPARE(window.text2()->selectedText(), QStringLiteral("0,00"));
}

void TestForm26::keypadDecimalKeyTypesTheDecimalSeparator_data()
{
    QTest::addColumn<QLocale>("locale");
    // The key the layout produces on the keypad, which differs between layouts.
    QTest::addColumn<int>("keypadKey"); // what the layout puts on the keypad's decimal key
    QTest::addColumn<QString>("shown");
    QTest::addColumn<qint64>("stored");
    const QLocale brazil(QLocale::Portuguese, QLocale::Brazil);
    const QLocale us(QLocale::English, QLocale::UnitedStates);
    // Whatever key the layout puts there, the keypad's decimal key types the locale's separator.
    // Every row stores 12,50 as 125000.
    QTest::newRow("point under Portuguese (Brazil)") << brazil << int(Qt::Key_Period) << "12,50" << qint64(125000);
    QTest::newRow("comma under Portuguese (Brazil)") << brazil << int(Qt::Key_Comma) << "12,50" << qint64(125000);
    QTest::newRow("point under Portuguese (Portugal)")
        << QLocale(QLocale::Portuguese, QLocale::Portugal) << int(Qt::Key_Period) << "12,50" << qint64(125000);
    QTest::newRow("comma under English (US)") << us << int(Qt::Key_Comma) << "12.50" << qint64(125000);
}

void TestForm26::keypadDecimalKeyTypesTheDecimalSeparator()
{
    QFETCH(QLocale, locale);
    QFETCH(int, keypadKey);
    QFETCH(QString, shown);
    QFETCH(qint64, stored);
    MainWindow window;
    useRegionalLocale(locale);
    typeInto(window.text1(), QStringLiteral("Ana"));
    window.text2()->setFocus();
    for (Qt::Key key : {Qt::Key_1, Qt::Key_2, Qt::Key(keypadKey), Qt::Key_5, Qt::Key_0})
        QTest::keyClick(window.text2(), key, Qt::KeypadModifier);
    const QString text = window.text2()->text();
    QTest::keyClick(window.text2(), Qt::Key_Enter, Qt::KeypadModifier);
    const QByteArray ledger = readFileBytes(window.env.ledgerPath());
    // The form's text and the ledger bytes are taken before the locale is set back, and the
    // comparisons come after. A failing QCOMPARE returns from the test and would otherwise leave
    // the other locale for the tests that follow.
    usePortugueseBrazil();
    QCOMPARE(text, shown);
    QCOMPARE(ledger, recordBytes(today(), "a Ana", stored, 'C', stored));
}

void TestForm26::descriptionKeepsWhatFits_data()
{
    QTest::addColumn<QString>("pasted"); // empty: `typed` is typed key by key instead
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<bool>("beeps");
    QTest::newRow("paste with one character that does not fit")
        << u"São ő Paulo"_qs << QString() << QByteArray("a S\xE3o  Paulo") << true;
    // A letter followed by a combining accent becomes its single precomposed byte, which needs no
    // beep.
    QTest::newRow("paste with a combining accent") << u"Jose\u0301"_qs << QString() << QByteArray("a Jos\xE9") << false;
    QTest::newRow("paste with tab, line break and NUL")
        << u"a\tb\r\nc"_qs + QChar(0) + u"d"_qs << QString() << QByteArray("a a\tb cd") << true;
    QTest::newRow("typed characters that do not fit")
        << QString() << u"Lő\U0001F600ja 中"_qs << QByteArray("a Lja") << true;
}

void TestForm26::descriptionKeepsWhatFits()
{
    QFETCH(QString, pasted);
    QFETCH(QString, typed);
    QFETCH(QByteArray, stored);
    QFETCH(bool, beeps);
    MainWindow window;
    window.text1()->setFocus();
    if (!pasted.isEmpty()) {
        QGuiApplication::clipboard()->setText(pasted);
        // Ctrl+V pastes the clipboard set just above.
        QTest::keyClick(window.text1(), Qt::Key_V, Qt::ControlModifier);
    } else {
        typeInto(window.text1(), typed);
    }
    QCOMPARE(window.env.beeps > 0, beeps);
    typeInto(window.text2(), QStringLiteral("1"));
    QTest::mouseClick(window.command(2), Qt::LeftButton);
    QCOMPARE(readFileBytes(window.env.ledgerPath()), recordBytes(today(), stored, 10000, 'C', 10000));
}

void TestForm26::twentiethPostingEnablesScrollBar()
{
    MainWindow window(ledgerOf(19));
    QVERIFY(!window.scroll()->isEnabled());
    // 19 entries fill the view exactly, so the scroll bar stays disabled.
    QCOMPARE(window.shownEntries(), range(1, 19));
    typeInto(window.text1(), QStringLiteral("entrada 20"));
    typeInto(window.text2(), QStringLiteral("20"));
    window.command(2)->click();
    QVERIFY(window.scroll()->isEnabled());
    // The scroll value is the number of the bottom row's entry. With 20 entries, it runs from 19
    // to 20.
    QCOMPARE(window.scroll()->minimum(), 19);
    QCOMPARE(window.scroll()->maximum(), 20);
    QCOMPARE(window.scroll()->value(), 20);
    QCOMPARE(window.shownEntries(), range(2, 20));
    // The 19 entries of ledgerOf sum to 190 units.
    QCOMPARE(window.cell(6, 19)->text(), QStringLiteral("210,00"));
}

void TestForm26::postingIntoFullLedgerRolls_data()
{
    QTest::addColumn<bool>("debit");
    QTest::newRow("debit") << true;
    QTest::newRow("credit") << false;
}

void TestForm26::postingIntoFullLedgerRolls()
{
    QFETCH(bool, debit);
    // ledgerOf(15000) fills the ledger to the number of entries a full ledger holds.
    const QByteArray before = ledgerOf(15000);
    MainWindow window(before);
    QCOMPARE(window.scroll()->value(), 15000);
    typeInto(window.text1(), QStringLiteral("rolado"));
    typeInto(window.text2(), QStringLiteral("1"));
    window.command(debit ? 1 : 2)->click();

    const QByteArray after = readFileBytes(window.env.ledgerPath());
    // 15000 records of 70 bytes each: a full ledger keeps its size.
    QCOMPARE(after.size(), 1050000);
    // The oldest record is dropped, and every other record moves up one place.
    QCOMPARE(recordAt(after, 1), recordAt(before, 2));
    QCOMPARE(recordAt(after, 14999), recordAt(before, 15000));
    // Entry n holds n units, so the balance after 15000 entries is 15000 * 15001 / 2 = 112507500
    // units.
    const qint64 last = qint64(15000) * 15001 / 2 * unit;
    QCOMPARE(recordAt(after, 15000),
             recordBytes(today(), "a rolado", unit, debit ? 'D' : 'C', last + (debit ? -unit : unit)));
    QCOMPARE(window.cell(2, 19)->text(), QStringLiteral("a rolado"));
    QCOMPARE(window.cell(2, 18)->text(), QStringLiteral("de entrada 15000"));
    // The entry count stays at 15000 after the roll.
    QCOMPARE(window.env.state.entryCount, 15000);
}

void TestForm26::ledgerLongerThanFull()
{
    const QByteArray before = ledgerOf(15003);
    // 15003 * 15004 / 2 = 112552506 units, the balance of the last record.
    const qint64 last = qint64(15003) * 15004 / 2 * unit;
    {
        MainWindow window(before);
        typeInto(window.text1(), QStringLiteral("debito"));
        typeInto(window.text2(), QStringLiteral("1"));
        window.command(1)->click();
        const QByteArray after = readFileBytes(window.env.ledgerPath());
        // With more records than a full ledger, a debit keeps the file at 15003 records. The
        // checks below expect records 2 to 15000 to move up one place, records 15000 to 15002 to
        // read as before, and the new debit to be written as record 15003.
        QCOMPARE(after.size(), before.size());
        QCOMPARE(recordAt(after, 1), recordAt(before, 2));
        QCOMPARE(recordAt(after, 14999), recordAt(before, 15000));
        QCOMPARE(recordAt(after, 15000), recordAt(before, 15000));
        QCOMPARE(recordAt(after, 15002), recordAt(before, 15002));
        QCOMPARE(recordAt(after, 15003), recordBytes(today(), "a debito", unit, 'D', last - unit));
    }
    {
        MainWindow window(before);
        typeInto(window.text1(), QStringLiteral("credito"));
        typeInto(window.text2(), QStringLiteral("1"));
        window.command(2)->click();
        const QByteArray after = readFileBytes(window.env.ledgerPath());
        // A credit into the same ledger is appended as-is, making 15004 entries.
        QCOMPARE(after, before + recordBytes(today(), "a credito", unit, 'C', last + unit));
        QCOMPARE(window.env.state.entryCount, 15004);
    }
}

void TestForm26::refusedPostingsChangeNothing_data()
{
    QTest::addColumn<QString>("amount");
    QTest::addColumn<qint64>("balance");
    QTest::addColumn<bool>("readOnlyLedger");
    QTest::addColumn<QString>("message");

    // The amount is out of range on its own, whatever the balance.
    QTest::newRow("fifteen nines") << "999999999999999" << qint64(0) << false << "Valor fora do limite";
    // One unit more on the largest balance would overflow, so the posting is refused before any
    // write.
    QTest::newRow("balance would overflow")
        << "1" << std::numeric_limits<qint64>::max() << false << "Valor fora do limite";
    QTest::newRow("ledger cannot be written") << "5" << qint64(0) << true << "NÃO foi registrado";
}

void TestForm26::refusedPostingsChangeNothing()
{
    QFETCH(QString, amount);
    QFETCH(qint64, balance);
    QFETCH(bool, readOnlyLedger);
    QFETCH(QString, message);

    // The date is given explicitly, so the record does not depend on today.
    const QByteArray ledger = recordBytes(45000, "de inicio", balance, 'C', balance);
    const QByteArray wallet = le64(0) + le64(balance);
    MainWindow window(ledger, wallet);
    // The attribute needs privileges the test may not have, so the row is skipped when chattr
    // fails.
    if (readOnlyLedger && !makeImmutable(window.env.ledgerPath(), true))
        QSKIP("chattr is not available here");
    typeInto(window.text1(), QStringLiteral("Teste"));
    typeInto(window.text2(), amount);
    MessageBoxAnswerer answerer;
    answerer.answer(QMessageBox::Ok);
    window.command(2)->click();
    if (readOnlyLedger)
        makeImmutable(window.env.ledgerPath(), false);

    QCOMPARE(answerer.seen.size(), 1);
    QCOMPARE(answerer.seen.at(0).title, QStringLiteral("Bolsara"));
    QCOMPARE(answerer.seen.at(0).icon, QMessageBox::Warning);
    // The message is matched on a substring, and the full text is printed when it does not match.
    QVERIFY2(answerer.seen.at(0).text.contains(message), qPrintable(answerer.seen.at(0).text));
    QCOMPARE(readFileBytes(window.env.ledgerPath()), ledger);
    QCOMPARE(readFileBytes(window.env.walletPath()), wallet);
    QCOMPARE(window.env.state.entryCount, 1);
    QCOMPARE(window.env.state.lastEntry.balance, Money::fromTicks(balance));
    QCOMPARE(window.text1()->text(), QStringLiteral("Teste"));
    QCOMPARE(window.text2()->text(), amount);
    // Row 2 stays empty: the refused entry is not shown.
    QCOMPARE(window.shownEntries().at(1), 0);
}

void TestForm26::walletWriteFailureIsReported()
{
    MainWindow window;
    // A folder in the wallet's place: the wallet cannot be replaced, so the posting is refused as a whole.
    QFile::remove(window.env.walletPath());
    // A directory under the wallet's name cannot be replaced by a file.
    QVERIFY(QDir().mkdir(window.env.walletPath()));
    typeInto(window.text1(), QStringLiteral("Venda"));
    typeInto(window.text2(), QStringLiteral("7"));
    MessageBoxAnswerer answerer;
    answerer.answer(QMessageBox::Ok);
    window.command(2)->click();
    QCOMPARE(answerer.seen.size(), 1);
    QVERIFY(answerer.seen.at(0).text.contains(QStringLiteral("NÃO foi registrado")));
    // The message names the wallet file.
    QVERIFY(answerer.seen.at(0).text.contains(QStringLiteral("quiral.Bx")));
    // The ledger is not written either, so the ledger and wallet never disagree.
    QCOMPARE(readFileBytes(window.env.ledgerPath()), QByteArray());
    QCOMPARE(window.env.state.entryCount, 0);
    QCOMPARE(window.find<QLabel>(QStringLiteral("Label3"))->text(), QStringLiteral("0,00"));
    QCOMPARE(window.text1()->text(), QStringLiteral("Venda"));
}

void TestForm26::pageViewDrawsRowsAndScrolls()
{
    {
        MainWindow empty;
        // An empty ledger shows 19 empty rows, and loading creates the ledger file.
        QCOMPARE(empty.shownEntries(), range(1, 0));
        QVERIFY(!empty.scroll()->isEnabled());
        QCOMPARE(empty.env.state.entryCount, 0);
        QVERIFY(QFile::exists(empty.env.ledgerPath()));
    }
    MainWindow window(ledgerOf(100));
    QVERIFY(window.scroll()->isEnabled());
    // The view opens at the end: the last 19 of 100 entries.
    QCOMPARE(window.shownEntries(), range(82, 100));
    QCOMPARE(window.cell(1, 19)->text(), formatPlainDate(45002));

    window.scroll()->triggerAction(QAbstractSlider::SliderPageStepSub);
    // The page step is 10: from 100 to 90, showing 72 to 90.
    QCOMPARE(window.scroll()->value(), 90);
    QCOMPARE(window.shownEntries(), range(72, 90));
    // Scrolling only changes what is shown. The state's last entry stays entry 100.
    QCOMPARE(window.env.state.lastEntry.description.trimmed(), QStringLiteral("de entrada 100"));

    window.scroll()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    QCOMPARE(window.shownEntries(), range(73, 91));

    // Dragging draws once, when the box is let go.
    window.scroll()->setSliderDown(true);
    window.scroll()->setSliderPosition(50);
    window.scroll()->setSliderPosition(19);
    // While the slider is held down, the rows are not redrawn, whatever positions it passes.
    QCOMPARE(window.shownEntries(), range(73, 91));
    window.scroll()->setSliderDown(false);
    QCOMPARE(window.scroll()->value(), 19);
    // 19 is the scroll bar's minimum, the first full page.
    QCOMPARE(window.shownEntries(), range(1, 19));
    QCOMPARE(window.env.state.lastEntry.description.trimmed(), QStringLiteral("de entrada 100"));
}

void TestForm26::rowColoursFollowTheBalance()
{
    // 100 ticks show as 0,01. Kind 'X' counts as a credit, and its 5 ticks show as 0,00.
    const QByteArray ledger = recordBytes(45000, "a aluguel", 100, 'D', -100) +
                              recordBytes(45001, "de venda", 100, 'C', 0) + recordBytes(45002, "de x", 5, 'X', 5);
    MainWindow window(ledger);
    const auto color = [&](int column, int row) {
        return window.cell(column, row)->palette().color(QPalette::WindowText);
    };
    // A negative balance paints the row's date and balance red.
    QCOMPARE(color(1, 1), QColor(255, 0, 0));
    QCOMPARE(color(6, 1), QColor(255, 0, 0));
    QCOMPARE(window.cell(6, 1)->text(), QStringLiteral("-0,01"));
    // A zero balance is not negative: the date keeps the palette's button text colour and the
    // balance is blue.
    QCOMPARE(color(1, 2), window.cell(1, 2)->palette().color(QPalette::ButtonText));
    QCOMPARE(color(6, 2), QColor(0, 0, 255));
    QCOMPARE(window.cell(3, 1)->text(), QStringLiteral("0,01"));
    QCOMPARE(window.cell(4, 1)->text(), QString());
    // For the 'X' row, the debit cell is empty, the credit cell holds the amount, and the kind
    // cell shows the letter as stored.
    QCOMPARE(window.cell(3, 3)->text(), QString());
    QCOMPARE(window.cell(4, 3)->text(), QStringLiteral("0,00"));
    QCOMPARE(window.cell(5, 3)->text(), QStringLiteral("X"));
}

void TestForm26::aRowLeavesRedWhenItsBalanceTurns()
{
    // Entry 1 is negative, entries 2 to 20 are not: row 1 shows entry 2, then entry 1, then entry 2 again.
    QByteArray ledger = recordBytes(45000, "a aluguel", 100, 'D', -100);
    for (int n = 2; n <= 20; ++n)
        ledger += recordBytes(45000 + n, "de venda", 100, 'C', (n - 2) * 100);
    MainWindow window(ledger);
    // The normal date colour is taken from the application palette for this label, and checked to
    // differ from red so the comparisons below mean something.
    const QColor buttonText = QApplication::palette(window.cell(1, 1)).color(QPalette::ButtonText);
    QVERIFY(buttonText != QColor(255, 0, 0));
    const auto date = [&] { return window.cell(1, 1)->palette().color(QPalette::WindowText); };
    const auto balance = [&] { return window.cell(6, 1)->palette().color(QPalette::WindowText); };
    // With 20 entries, row 1 first shows entry 2, whose balance is 0.
    QCOMPARE(date(), buttonText);

    // One step up brings entry 1, with its negative balance, into row 1.
    window.scroll()->triggerAction(QAbstractSlider::SliderSingleStepSub);
    QCOMPARE(date(), QColor(255, 0, 0));
    QCOMPARE(balance(), QColor(255, 0, 0));
    window.scroll()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    QCOMPARE(balance(), QColor(0, 0, 255));
    QCOMPARE(date(), buttonText);

    // Erase-all, then a credit: the first row was red and is drawn again for a positive balance.
    MessageBoxAnswerer answers;
    answers.answer(QMessageBox::Yes);
    answers.answer(QMessageBox::Ok); // the copy taken first
    // Row 1 shows entry 1, red, just before the ledger is erased.
    window.scroll()->triggerAction(QAbstractSlider::SliderToMinimum);
    QCOMPARE(date(), QColor(255, 0, 0));
    // The erase phrase as a credit description asks for confirmation (Yes) and then reports the
    // copy (Ok), both queued above.
    typeInto(window.text1(), QStringLiteral("ZERAR O LIVRO INTEIRO JA $K"));
    window.text2()->setText(QStringLiteral("1"));
    QTest::mouseClick(window.command(2), Qt::LeftButton);
    QCOMPARE(window.env.state.entryCount, 0);
    typeInto(window.text1(), QStringLiteral("venda"));
    window.text2()->setText(QStringLiteral("5"));
    QTest::mouseClick(window.command(2), Qt::LeftButton);
    QCOMPARE(window.env.state.entryCount, 1);
    // The first credit after the erase lands in row 1, which was red, and must be drawn with the
    // normal colours.
    QCOMPARE(balance(), QColor(0, 0, 255));
    QCOMPARE(date(), buttonText);
}

void TestForm26::walletMismatchRepair_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<QByteArray>("walletAfter");
    QTest::addColumn<QString>("cashLabel");

    // The ledger balance is 1000000 and the wallet holds 300000 + 500000 = 800000. Yes sets the
    // second half to 1000000 - 300000 = 700000, while No and Cancel leave the wallet as it was.
    QTest::newRow("yes") << int(QMessageBox::Yes) << (le64(300000) + le64(700000)) << "70,00";
    QTest::newRow("no") << int(QMessageBox::No) << (le64(300000) + le64(500000)) << "50,00";
    QTest::newRow("cancel") << int(QMessageBox::Cancel) << (le64(300000) + le64(500000)) << "50,00";
}

void TestForm26::walletMismatchRepair()
{
    QFETCH(int, answer);
    QFETCH(QByteArray, walletAfter);
    QFETCH(QString, cashLabel);

    MessageBoxAnswerer answerer;
    answerer.answer(QMessageBox::Ok);
    answerer.answer(QMessageBox::StandardButton(answer));
    // The mismatch is found while loading, inside the constructor, which is why both answers are
    // queued first.
    MainWindow window(recordBytes(45000, "de caixa", 1000000, 'C', 1000000), le64(300000) + le64(500000));

    QCOMPARE(answerer.seen.size(), 2);
    QCOMPARE(answerer.seen.at(0).title, QStringLiteral("Bolsara"));
    QCOMPARE(answerer.seen.at(0).icon, QMessageBox::Warning);
    QCOMPARE(answerer.seen.at(0).buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QCOMPARE(answerer.seen.at(0).text,
             QStringLiteral(
                 "ERRO CONTÁBIL\nO saldo atual é diferente do montante registrado em conta/corrente e em caixa!"));
    QCOMPARE(answerer.seen.at(1).icon, QMessageBox::NoIcon);
    QCOMPARE(answerer.seen.at(1).text, QStringLiteral("Deseja efetuar ajuste de carteira?"));
    QCOMPARE(answerer.seen.at(1).buttons, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    QCOMPARE(answerer.seen.at(1).defaultButton, QMessageBox::Yes);
    QCOMPARE(readFileBytes(window.env.walletPath()), walletAfter);
    // The first half of the wallet is shown in Label2 whatever the answer.
    QCOMPARE(window.find<QLabel>(QStringLiteral("Label2"))->text(), QStringLiteral("30,00"));
    QCOMPARE(window.find<QLabel>(QStringLiteral("Label3"))->text(), cashLabel);
}

void TestForm26::erasePhrase()
{
    // 25 entries of 1 to 25 units add up to 325, so the wallet agrees with the ledger.
    MainWindow window(ledgerOf(25), le64(0) + le64(325 * unit));
    const QString phrase = QStringLiteral("ZERAR O LIVRO INTEIRO JA $K");
    typeInto(window.text1(), phrase);
    typeInto(window.text2(), QStringLiteral("10"));

    MessageBoxAnswerer answerer;
    answerer.answer(QMessageBox::No);
    // Answered No, the erase leaves the ledger, the texts and the enabled button as they were.
    window.command(2)->click();
    QCOMPARE(answerer.seen.size(), 1);
    QCOMPARE(answerer.seen.at(0).text, QStringLiteral("Tem certeza que deseja apagar todos os registros?"));
    QCOMPARE(answerer.seen.at(0).icon, QMessageBox::NoIcon);
    QCOMPARE(answerer.seen.at(0).defaultButton, QMessageBox::Yes);
    QCOMPARE(window.text1()->text(), phrase);
    QVERIFY(window.command(2)->isEnabled());
    QCOMPARE(readFileBytes(window.env.ledgerPath()).size(), 25 * 70);

    answerer.answer(QMessageBox::Yes);
    answerer.answer(QMessageBox::Ok);
    window.activate();
    window.text2()->setFocus();
    // Enter in Text2 posts a credit too, and so starts the erase. The answers are Yes to the
    // question and Ok to the report.
    QTest::keyClick(window.text2(), Qt::Key_Return);
    QCOMPARE(answerer.seen.size(), 3);
    // The erased files were copied first, and the message names the copy.
    const QString copyName = answerer.seen.at(2).text.section(QStringLiteral("guardada em "), 1).section(u',', 0, 0);
    QVERIFY2(copyName.startsWith(QStringLiteral("copias/antes-de-zerar-")), qPrintable(answerer.seen.at(2).text));
    // The copy holds the whole ledger, 25 * 70 = 1750 bytes.
    QCOMPARE(readFileBytes(window.env.folder.filePath(copyName + QStringLiteral("/lendor.Bx"))).size(), 25 * 70);
    QVERIFY(QFile::exists(window.env.ledgerPath()) && QFile::exists(window.env.walletPath()));
    QCOMPARE(readFileBytes(window.env.ledgerPath()).size(), 0);
    // Erasing empties both files but does not delete them.
    QCOMPARE(readFileBytes(window.env.walletPath()).size(), 0);
    QCOMPARE(window.shownEntries(), range(1, 0));
    QVERIFY(!window.scroll()->isEnabled());
    QCOMPARE(window.find<QLabel>(QStringLiteral("Label2"))->text(), QStringLiteral("0,00"));
    QCOMPARE(window.find<QLabel>(QStringLiteral("Label3"))->text(), QStringLiteral("0,00"));
    QCOMPARE(window.text1()->text(), QString());
    // After an erase, Text2 reads "0" rather than the usual "0,00".
    QCOMPARE(window.text2()->text(), QStringLiteral("0"));
    QCOMPARE(window.form->focusWidget(), window.combo1());

    // The next posting starts from zero; the phrase in other case is an ordinary credit.
    typeInto(window.text1(), phrase.toLower());
    typeInto(window.text2(), QStringLiteral("0"));
    // The amount is selected so that "10" replaces the "0" instead of being typed after it.
    window.text2()->selectAll();
    QTest::keyClicks(window.text2(), QStringLiteral("10"));
    window.command(2)->click();
    // Only the exact phrase erases: in lower case it is posted as an ordinary description,
    // starting again from a zero balance.
    QCOMPARE(readFileBytes(window.env.ledgerPath()),
             recordBytes(today(), "a " + phrase.toLower().toLatin1(), 10 * unit, 'C', 10 * unit));
}

void TestForm26::eraseThatCannotDeleteChangesNothing()
{
    const QByteArray ledger = ledgerOf(3);
    const QByteArray wallet = le64(0) + le64(6 * unit);
    MainWindow window(ledger, wallet);
    if (!makeImmutable(window.env.walletPath(), true))
        QSKIP("chattr is not available here");
    typeInto(window.text1(), QStringLiteral("ZERAR O LIVRO INTEIRO JA $K"));
    typeInto(window.text2(), QStringLiteral("1"));
    MessageBoxAnswerer answerer;
    answerer.answer(QMessageBox::Yes);
    answerer.answer(QMessageBox::Ok);
    window.command(2)->click();
    makeImmutable(window.env.walletPath(), false);

    // The second box reports that nothing was erased.
    QCOMPARE(answerer.seen.size(), 2);
    QVERIFY(answerer.seen.at(1).text.contains(QStringLiteral("NÃO foram apagados")));
    QCOMPARE(readFileBytes(window.env.ledgerPath()), ledger);
    QCOMPARE(readFileBytes(window.env.walletPath()), wallet);
    QCOMPARE(window.shownEntries(), range(1, 3));
    // The state keeps the balance of the three entries, 1 + 2 + 3 = 6 units.
    QCOMPARE(window.env.state.lastEntry.balance, Money::fromUnits(6));
}

void TestForm26::wideningDescriptions()
{
    const QByteArray d33 = "de " + QByteArray(30, 'x'); // 33 characters
    const QByteArray d32 = "de " + QByteArray(29, 'y'); // 32 characters
    QByteArray ledger;
    for (int n = 1; n <= 7; ++n)
        ledger += recordBytes(45000, n == 7 ? d32 : (n >= 5 ? d33 : QByteArray("a curto")), unit, 'C', n * unit);
    MainWindow window(ledger);
    // The widths are taken as differences of converted edges, so they match labels placed in twips
    // and rounded to pixels at both sides.
    const int narrow = twips(1185 + 3510) - twips(1185);
    const int wide = twips(1185 + 4710) - twips(1185);
    const auto width = [&](int row) { return window.cell(2, row)->width(); };
    const auto over = [&](QWidget *widget, QPoint at = QPoint(3, 3)) { QTest::mouseMove(widget, at); };

    // The date cell does not widen its row's description.
    over(window.cell(1, 5));
    QCOMPARE(width(5), narrow);
    QCOMPARE(window.form->expandedRow(), 0);

    over(window.cell(2, 5));
    QCOMPARE(width(5), wide);
    QCOMPARE(window.form->expandedRow(), 5);
    // Over its own part in front of the debit cell it stays wide, and so over the kind cell.
    over(window.cell(2, 5), QPoint(wide - 4, 3));
    QCOMPARE(width(5), wide);
    over(window.cell(5, 5));
    QCOMPARE(width(5), wide);

    over(window.cell(2, 6));
    QCOMPARE(width(5), narrow);
    QCOMPARE(width(6), wide);
    QCOMPARE(window.form->expandedRow(), 6);

    // The 32-character description of row 7 does not widen. Row 6 narrows, but expandedRow still
    // reports 6.
    over(window.cell(2, 7));
    QCOMPARE(width(6), narrow);
    QCOMPARE(width(7), narrow);
    QCOMPARE(window.form->expandedRow(), 6);

    over(window.cell(2, 5));
    // The header band takes no mouse input: the panel below it narrows.
    over(window.find<QWidget>(QStringLiteral("Picture1Inside")), QPoint(twips(9500), 2));
    QCOMPARE(width(5), narrow);

    over(window.cell(2, 6));
    over(window.find<QWidget>(QStringLiteral("Label6")));
    QCOMPARE(width(6), narrow);

    over(window.cell(2, 5));
    over(window.cell(2, 0));
    QCOMPARE(width(5), narrow);
    // The header's description cell keeps its own size-hint width and is never widened.
    QCOMPARE(window.cell(2, 0)->width(), window.cell(2, 0)->sizeHint().width());
}

// QTEST_MAIN makes the QApplication that the widgets need and runs every slot of TestForm26.
QTEST_MAIN(TestForm26)
#include "test_form26.moc"

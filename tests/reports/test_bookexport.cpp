/*
 * Tests the two book exports, a CSV spreadsheet and a PDF of the printed cash book, by driving the
 * menu actions and the save functions against a TestEnvironment. SaveDialog replaces the
 * platform's save-file prompt with a scripted list of answers and records every request.
 * MessageBoxAnswerer supplies queued answers for the overwrite, no-printer and failure boxes. The
 * PDF tests compare pdftotext's reading of the saved file, page by page, with the words the
 * cash-book print sends to a RecordingDevice, so the two outputs must agree word for word.
 */
#include "cashbook/form26.h"
#include "data/historyfile.h"
#include "reports/bookexport.h"
#include "reports/cashbookprint.h"
#include "reports/spreadsheetexport.h"
#include "testsupport.h"

#include <QApplication>
#include <QDate>
#include <QDir>
#include <QLineEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

namespace {

// The save dialog's stand-in: answers each request with the next name, or cancels once they run out.
struct SaveDialog
{
    // Installs its handler into the environment's platform and captures this, so the object must
    // stay alive, and must not be moved, while anything can still call the save prompt. An empty
    // QString is the cancel answer.
    explicit SaveDialog(TestEnvironment &env, QStringList answers) : m_answers{std::move(answers)}
    {
        env.platform.saveFileName = [this](QWidget *, const Platform::SaveRequest &request) {
            requests << request;
            return m_answers.isEmpty() ? QString() : m_answers.takeFirst();
        };
    }
    // Every call is recorded, cancelled ones included, in the order they came; tests count these
    // to see how often the dialog reopened.
    QList<Platform::SaveRequest> requests;

  private:
    QStringList m_answers;
};

// Lists only regular files, so tests can check that nothing extra, such as a temporary file, was
// left in the folder.
QStringList filesIn(const TestEnvironment &env)
{
    return QDir(env.folder.path()).entryList(QDir::Files | QDir::NoDotAndDotDot);
}

// Computed once when the test program starts, in the dd-MM-yy form that the proposed file names
// are expected to carry.
const QString today = QDate::currentDate().toString(QStringLiteral("dd-MM-yy"));

QStringList wordsOf(const QString &text)
{
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    // Any run of whitespace separates words and empty pieces are dropped, so layout spacing never
    // affects a comparison.
    return text.split(blanks, Qt::SkipEmptyParts);
}

// The words of every page as the print lays them out: the items of each line, in order.
QList<QStringList> printedWords(const DataStore &data)
{
    RecordingDevice device;
    CashBookState state;
    // An empty result here makes the later QVERIFY(!expected.isEmpty()) fail instead of comparing
    // against nothing.
    if (!printCashBook(device, state, data))
        return {};
    // Matches a column marker such as "[12]" at the start of a line or right after a '|'. Each
    // marker becomes a blank and then the remaining '|' separators also become blanks, so
    // "a|[70]1,00" reads as the two words "a" and "1,00".
    static const QRegularExpression column(QStringLiteral("(^|\\|)\\[\\d+\\]"));
    // Starts with one empty page for the first page, because the recorded operations only mark the
    // breaks between pages.
    QList<QStringList> pages{{}};
    for (const QString &op : std::as_const(device.ops)) {
        if (op == QLatin1String("newPage"))
            pages << QStringList();
        else if (op.startsWith(QLatin1String("line:")))
            pages.last() << wordsOf(op.mid(5).replace(column, QStringLiteral(" ")).replace(u'|', u' '));
    }
    return pages;
}

// The words of every page as pdftotext reads them back.
QList<QStringList> pdfWords(const QString &path)
{
    QProcess pdftotext;
    // -layout keeps each page's lines in reading order, and "-" sends the text to standard output
    // instead of to a file.
    pdftotext.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), QStringLiteral("-enc"),
                                                  QStringLiteral("UTF-8"), path, QStringLiteral("-")});
    // A timeout after 60 seconds or a nonzero exit yields an empty list, which can never equal the
    // print's pages.
    if (!pdftotext.waitForFinished(60000) || pdftotext.exitCode() != 0)
        return {};
    QStringList pages = QString::fromUtf8(pdftotext.readAllStandardOutput()).split(u'\f');
    // Every page ends with a form feed, the last one included.
    if (!pages.isEmpty() && pages.last().trimmed().isEmpty())
        pages.removeLast();
    QList<QStringList> words;
    for (const QString &page : pages)
        words << wordsOf(page);
    return words;
}

} // namespace

class TestBookExport final : public QObject
{
    Q_OBJECT

  private slots:
    void initTestCase() { usePortugueseBrazil(); }

    // The two items of "&Geral" each open their own save dialog, owned by the main window.
    void menuItemsOpenTheirSaveDialogs()
    {
        TestEnvironment env;
        SaveDialog dialog(env, {});
        QWidget *owner = nullptr;
        // Copies the recorder before replacing it, so the wrapper below still forwards to it and
        // the request is still counted.
        const auto answer = env.platform.saveFileName;
        env.platform.saveFileName = [&](QWidget *window, const Platform::SaveRequest &request) {
            owner = window;
            return answer(window, request);
        };
        Form26 window(env.state, env.data, env.settings, env.platform);
        window.load();
        // The dialog has no answers, so both prompts are cancelled and neither action writes
        // anything.
        window.findChild<QAction *>(QStringLiteral("mnuPdf"))->trigger();
        QCOMPARE(owner, &window);
        window.findChild<QAction *>(QStringLiteral("mnuPlanilha"))->trigger();
        QCOMPARE(dialog.requests.size(), 2);
        QCOMPARE(dialog.requests[0].title, QStringLiteral("Salvar livro em PDF como..."));
        QCOMPARE(dialog.requests[1].title, QStringLiteral("Exportar planilha como..."));
    }

    // ".csv" is added unless the name already ends in it; the file is the whole spreadsheet.
    void spreadsheetThroughTheDialog_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("saved");
        // The typed name goes to the dialog as a full path inside the test folder; the expected
        // name is what should exist on disk afterwards.
        QTest::newRow("no extension") << "livro"
                                      << "livro.csv";
        QTest::newRow("upper-case extension") << "livro.CSV"
                                              << "livro.CSV";
        // Only a final ".csv" counts, in any letter case, so ".txt" is kept and the extension is
        // appended after it.
        QTest::newRow("another extension") << "livro.txt"
                                           << "livro.txt.csv";
        QTest::newRow("blanks after the name") << "livro  "
                                               << "livro.csv";
    }

    void spreadsheetThroughTheDialog()
    {
        QFETCH(QString, typed);
        QFETCH(QString, saved);
        TestEnvironment env;
        // Two history entries and three ledger entries are written so the output row count can
        // show that both files were exported.
        QVERIFY(writeFileBytes(env.data.historyPath(), ledgerOf(2)));
        QVERIFY(writeFileBytes(env.ledgerPath(), ledgerOf(3)));
        SaveDialog dialog(env, {env.folder.filePath(typed)});
        MessageBoxAnswerer boxes;
        saveBookAsSpreadsheet(nullptr, env.data, env.platform);

        QCOMPARE(dialog.requests.size(), 1);
        QCOMPARE(dialog.requests[0].title, QStringLiteral("Exportar planilha como..."));
        QCOMPARE(dialog.requests[0].filter, QStringLiteral("Planilhas CSV (*.csv)"));
        QCOMPARE(dialog.requests[0].proposedName, QStringLiteral("LivroCaixa[%1].csv").arg(today));
        QCOMPARE(dialog.requests[0].initialFolder, QDir::homePath());
        QVERIFY(boxes.seen.isEmpty());
        const QByteArray csv = readFileBytes(env.folder.filePath(saved));
        QVERIFY(csv.startsWith(spreadsheetHeader()));
        // One CR LF ends the header and one ends each data row: 1 header + 2 history rows + 3
        // ledger rows = 6.
        QCOMPARE(csv.count("\r\n"), 1 + 2 + 3);
        // Only the two input files and the saved sheet remain, so no temporary file is left
        // behind.
        QCOMPARE(filesIn(env), (QStringList{"lendor.Bx", "lendor.historico.Bx", saved}));
    }

    // Without a default printer, F4 and "Imprimir (F4)" say so in one box and offer the PDF; only Yes saves it.
    void noPrinterOffersThePdf_data()
    {
        QTest::addColumn<bool>("byKey");
        QTest::addColumn<QMessageBox::StandardButton>("answer");
        QTest::newRow("F4, yes") << true << QMessageBox::Yes;
        QTest::newRow("menu, yes") << false << QMessageBox::Yes;
        QTest::newRow("F4, no") << true << QMessageBox::No;
        QTest::newRow("menu, Esc") << false << QMessageBox::Escape;
    }

    void noPrinterOffersThePdf()
    {
        QFETCH(bool, byKey);
        QFETCH(QMessageBox::StandardButton, answer);
        TestEnvironment env;
        QVERIFY(writeFileBytes(env.ledgerPath(), ledgerOf(3)));
        QVERIFY(writeFileBytes(env.walletPath(), le64(0) + ledgerOf(3).right(8)));
        SaveDialog dialog(env, {env.folder.filePath(QStringLiteral("livro"))});
        Form26 window(env.state, env.data, env.settings, env.platform);
        window.load();
        window.show();
        QApplication::setActiveWindow(&window);
        QVERIFY(QTest::qWaitForWindowActive(&window));
        MessageBoxAnswerer boxes;
        boxes.answer(answer);
        // If this answer is consumed, a second box appears and the size check after processEvents
        // fails.
        boxes.answer(QMessageBox::No); // for a second question, which must not come
        // In the description box, which leaves F4 to its parents (the list box would open its list on it).
        auto *text1 = window.findChild<QLineEdit *>(QStringLiteral("Text1"));
        text1->setFocus();
        if (byKey)
            QTest::keyClick(text1, Qt::Key_F4);
        else
            window.findChild<QAction *>(QStringLiteral("mnuImprimir"))->trigger();

        // Waits for the box, which can arrive through the event loop after the key press.
        // Processing events once more then gives any second box a chance to appear before the
        // count is checked again.
        QTRY_COMPARE(boxes.seen.size(), 1);
        QCoreApplication::processEvents();
        QCOMPARE(boxes.seen.size(), 1);
        const auto &box = boxes.seen.first();
        QCOMPARE(box.title, QStringLiteral("Bolsara"));
        QCOMPARE(box.text, QStringLiteral("Não há uma impressora padrão: o livro não pode ser impresso.\n\n"
                                          "Deseja salvar o livro em PDF?"));
        QCOMPARE(box.icon, QMessageBox::Question);
        QCOMPARE(box.buttons, QMessageBox::Yes | QMessageBox::No);
        QCOMPARE(box.defaultButton, QMessageBox::Yes);
        // Yes leads to one save prompt and a written livro.pdf; No and Escape lead to neither.
        const bool saved = answer == QMessageBox::Yes;
        QCOMPARE(dialog.requests.size(), saved ? 1 : 0);
        QCOMPARE(QFile::exists(env.folder.filePath(QStringLiteral("livro.pdf"))), saved);
    }

    // The pages of the print, on the default printer's paper, read back word for word.
    void pdfThroughTheDialog_data()
    {
        QTest::addColumn<int>("entries");
        QTest::addColumn<QPageSize>("paper");
        QTest::addColumn<QByteArray>("mediaBox");
        QTest::newRow("empty ledger, A4")
            << 0 << QPageSize(QPageSize::A4) << QByteArray("/MediaBox [0 0 595.000000 842.000000]");
        QTest::newRow("two pages, Letter")
            << 69 << QPageSize(QPageSize::Letter) << QByteArray("/MediaBox [0 0 612.000000 792.000000]");
        QTest::newRow("newest 501 of 600, A4")
            << 600 << QPageSize(QPageSize::A4) << QByteArray("/MediaBox [0 0 595.000000 842.000000]");
    }

    void pdfThroughTheDialog()
    {
        QFETCH(int, entries);
        QFETCH(QPageSize, paper);
        QFETCH(QByteArray, mediaBox);
        TestEnvironment env;
        // With no entries the ledger file is not written at all. The replacement keeps the record
        // length, 13 characters for 13, and puts accented letters into entry 2's description so
        // the PDF check can see them survive.
        if (entries > 0)
            QVERIFY(writeFileBytes(env.ledgerPath(), ledgerOf(entries).replace("de entrada 2 ", "de a\xe7\xfa"
                                                                                                "car 2  ")));
        // Any paper size can be injected; the media box check below proves the PDF used the
        // default printer's paper.
        env.platform.defaultPaper = [paper] { return paper; };
        SaveDialog dialog(env, {env.folder.filePath(QStringLiteral("livro"))});
        MessageBoxAnswerer boxes;
        saveBookAsPdf(nullptr, env.state, env.data, env.platform);

        QCOMPARE(dialog.requests.size(), 1);
        QCOMPARE(dialog.requests[0].title, QStringLiteral("Salvar livro em PDF como..."));
        QCOMPARE(dialog.requests[0].filter, QStringLiteral("Documentos PDF (*.pdf)"));
        QCOMPARE(dialog.requests[0].proposedName, QStringLiteral("LivroCaixa[%1].pdf").arg(today));
        QVERIFY(boxes.seen.isEmpty());
        const QString path = env.folder.filePath(QStringLiteral("livro.pdf"));
        const QByteArray pdf = readFileBytes(path);
        QVERIFY(pdf.startsWith("%PDF"));
        // Each page object carries its own /MediaBox, so the two counts match only if no page
        // leaves it out.
        QCOMPARE(QString::fromLatin1(pdf).count(QStringLiteral("/MediaBox")), pdf.count("/Type /Page\n"));
        QVERIFY(pdf.contains(mediaBox));

        const QList<QStringList> expected = printedWords(env.data);
        QVERIFY(!expected.isEmpty());
        // Entry 2 is on the first page unless more than 501 entries push it out of the printed
        // range.
        if (entries >= 2)
            QVERIFY(expected.first().contains(QStringLiteral("açúcar")) || entries > 501);
        QCOMPARE(pdfWords(path), expected);
        // Like the print: the ledger recounted, lastEntry on the newest entry.
        QCOMPARE(env.state.entryCount, entries);
        // The expected balance comes from the last 70 bytes of the ledger, which hold its newest
        // record.
        if (entries > 0)
            QCOMPARE(env.state.lastEntry.balance, LedgerEntry::fromBytes(ledgerOf(entries).right(70)).balance);
    }

    void pdfOfALedgerThatCannotBeRead()
    {
        TestEnvironment env;
        // A folder in place of the ledger file makes reading fail after the name has already been
        // chosen.
        QVERIFY(QDir().mkdir(env.ledgerPath()));
        const QString path = env.folder.filePath(QStringLiteral("livro.pdf"));
        SaveDialog dialog(env, {path});
        MessageBoxAnswerer boxes;
        boxes.answer(QMessageBox::Ok);
        saveBookAsPdf(nullptr, env.state, env.data, env.platform);
        QCOMPARE(boxes.seen.size(), 1);
        QCOMPARE(boxes.seen[0].icon, QMessageBox::Warning);
        QCOMPARE(
            boxes.seen[0].text,
            QStringLiteral("O livro NÃO foi salvo em PDF:\n%1\nlendor.Bx: não foi possível ler o arquivo").arg(path));
        // The failure happens before anything is written, so no partial PDF exists.
        QVERIFY(!QFile::exists(path));
    }

    // An existing file is replaced only after Yes; No brings the dialog back on the same name.
    void overwriteQuestion_data()
    {
        QTest::addColumn<QList<QMessageBox::StandardButton>>("answers");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<int>("dialogs");
        // An empty value means the file must start with the spreadsheet header, i.e. it was
        // replaced.
        QTest::addColumn<QByteArray>("kept"); // what livro.csv holds at the end; empty: the spreadsheet
        QTest::addColumn<bool>("otherSaved");
        using Answers = QList<QMessageBox::StandardButton>;
        QTest::newRow("yes replaces") << Answers{QMessageBox::Yes} << QStringList{"livro"} << 1 << QByteArray()
                                      << false;
        QTest::newRow("no, then cancel") << Answers{QMessageBox::No} << QStringList{"livro"} << 2 << QByteArray("old")
                                         << false;
        QTest::newRow("no, then another name")
            << Answers{QMessageBox::No} << QStringList{"livro", "outro"} << 2 << QByteArray("old") << true;
        // The second name already ends in ".csv", so it points at the same existing file and the
        // second question is answered Yes.
        QTest::newRow("no, then yes") << Answers{QMessageBox::No, QMessageBox::Yes} << QStringList{"livro", "livro.csv"}
                                      << 2 << QByteArray() << false;
    }

    void overwriteQuestion()
    {
        QFETCH(QList<QMessageBox::StandardButton>, answers);
        QFETCH(QStringList, names);
        QFETCH(int, dialogs);
        QFETCH(QByteArray, kept);
        QFETCH(bool, otherSaved);
        TestEnvironment env;
        QVERIFY(writeFileBytes(env.ledgerPath(), ledgerOf(1)));
        const QString existing = env.folder.filePath(QStringLiteral("livro.csv"));
        QVERIFY(writeFileBytes(existing, "old"));
        QStringList paths;
        for (const QString &name : names)
            paths << env.folder.filePath(name);
        SaveDialog dialog(env, paths);
        MessageBoxAnswerer boxes;
        for (auto answer : answers)
            boxes.answer(answer);
        saveBookAsSpreadsheet(nullptr, env.data, env.platform);

        QCOMPARE(dialog.requests.size(), dialogs);
        // When the dialog reopens it proposes the name that was refused and opens in that file's
        // folder.
        if (dialogs > 1) {
            QCOMPARE(dialog.requests[1].proposedName, QStringLiteral("livro.csv"));
            QCOMPARE(dialog.requests[1].initialFolder, QFileInfo(existing).absolutePath());
        }
        // Every queued answer was used, so the box appeared exactly once per queued answer.
        QCOMPARE(boxes.pending(), 0);
        QCOMPARE(boxes.seen.size(), answers.size());
        const auto &question = boxes.seen.first();
        QCOMPARE(question.title, QStringLiteral("Bolsara"));
        QCOMPARE(question.text, QStringLiteral("O arquivo\n%1\njá existe. Deseja substituí-lo?").arg(existing));
        QCOMPARE(question.buttons, QMessageBox::Yes | QMessageBox::No);
        QCOMPARE(question.defaultButton, QMessageBox::No);
        const QByteArray now = readFileBytes(existing);
        // Replaced content begins with the header; otherwise the three bytes written above must be
        // unchanged.
        if (kept.isEmpty())
            QVERIFY(now.startsWith(spreadsheetHeader()));
        else
            QCOMPARE(now, kept);
        QCOMPARE(QFile::exists(env.folder.filePath(QStringLiteral("outro.csv"))), otherSaved);
    }

    void cancelWritesNothing()
    {
        TestEnvironment env;
        // With no answers the first prompt is cancelled, so the function must return without
        // writing.
        SaveDialog dialog(env, {});
        const QStringList before = filesIn(env);
        saveBookAsSpreadsheet(nullptr, env.data, env.platform);
        QCOMPARE(dialog.requests.size(), 1);
        QCOMPARE(filesIn(env), before);
    }

    // A failure is named with its reason; an older file of the name stays whole and no temporary file is left.
    void failureSavesNothing_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("historyIsAFolder");
        QTest::addColumn<QString>("reason");
        // The name sits in a subfolder that does not exist, so the file can't be created and no
        // overwrite question is asked.
        QTest::newRow("missing folder") << "falta/livro.csv" << false << "arquivo ou pasta não encontrado";
        // A folder in place of the history file makes the read fail while the target livro.csv
        // already exists.
        QTest::newRow("history unreadable") << "livro.csv" << true << "lendor.historico.Bx: não é um arquivo comum";
    }

    void failureSavesNothing()
    {
        QFETCH(QString, name);
        QFETCH(bool, historyIsAFolder);
        QFETCH(QString, reason);
        TestEnvironment env;
        QVERIFY(writeFileBytes(env.ledgerPath(), ledgerOf(2)));
        if (historyIsAFolder)
            QVERIFY(QDir().mkdir(env.data.historyPath()));
        const QString path = env.folder.filePath(name);
        // A name with no '/' lies directly in the test folder, where an old copy is prepared and
        // must survive.
        const bool replacing = !name.contains(u'/');
        if (replacing)
            QVERIFY(writeFileBytes(path, "old"));
        const QStringList before = filesIn(env);
        SaveDialog dialog(env, {path});
        MessageBoxAnswerer boxes;
        if (replacing)
            boxes.answer(QMessageBox::Yes);
        boxes.answer(QMessageBox::Ok);
        saveBookAsSpreadsheet(nullptr, env.data, env.platform);

        const auto &failure = boxes.seen.last();
        QCOMPARE(failure.title, QStringLiteral("Bolsara"));
        QCOMPARE(failure.icon, QMessageBox::Warning);
        QCOMPARE(failure.text, QStringLiteral("O livro NÃO foi salvo em planilha:\n%1\n%2").arg(path, reason));
        QCOMPARE(boxes.seen.size(), replacing ? 2 : 1);
        // The file list must match the one taken before the save, so no temporary file remains
        // after the failure.
        QCOMPARE(filesIn(env), before);
        if (replacing)
            QCOMPARE(readFileBytes(path), QByteArray("old"));
    }
};

QTEST_MAIN(TestBookExport)
#include "test_bookexport.moc"

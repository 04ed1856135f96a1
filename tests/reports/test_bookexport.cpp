#include "data/historyfile.h"
#include "reports/bookexport.h"
#include "reports/spreadsheetexport.h"
#include "testsupport.h"

#include <QDate>
#include <QDir>
#include <QtTest>

namespace {

// The save dialog's stand-in: answers each request with the next name, or cancels once they run out.
struct SaveDialog
{
    explicit SaveDialog(TestEnvironment &env, QStringList answers) : m_answers{std::move(answers)}
    {
        env.platform.saveFileName = [this](QWidget *, const Platform::SaveRequest &request) {
            requests << request;
            return m_answers.isEmpty() ? QString() : m_answers.takeFirst();
        };
    }
    QList<Platform::SaveRequest> requests;

  private:
    QStringList m_answers;
};

QStringList filesIn(const TestEnvironment &env)
{
    return QDir(env.folder.path()).entryList(QDir::Files | QDir::NoDotAndDotDot);
}

const QString today = QDate::currentDate().toString(QStringLiteral("dd-MM-yy"));

} // namespace

class TestBookExport final : public QObject
{
    Q_OBJECT

  private slots:
    void initTestCase() { usePortugueseBrazil(); }

    // ".csv" is added unless the name already ends in it; the file is the whole spreadsheet.
    void spreadsheetThroughTheDialog_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("saved");
        QTest::newRow("no extension") << "livro"
                                      << "livro.csv";
        QTest::newRow("upper-case extension") << "livro.CSV"
                                              << "livro.CSV";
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
        QVERIFY(writeFileBytes(historyPath(env.folder.path()), ledgerOf(2)));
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
        QCOMPARE(csv.count("\r\n"), 1 + 2 + 3);
        QCOMPARE(filesIn(env), (QStringList{"lendor.Bx", "lendor.historico.Bx", saved}));
    }

    // An existing file is replaced only after Yes; No brings the dialog back on the same name.
    void overwriteQuestion_data()
    {
        QTest::addColumn<QList<QMessageBox::StandardButton>>("answers");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<int>("dialogs");
        QTest::addColumn<QByteArray>("kept"); // what livro.csv holds at the end; empty: the spreadsheet
        QTest::addColumn<bool>("otherSaved");
        using Answers = QList<QMessageBox::StandardButton>;
        QTest::newRow("yes replaces") << Answers{QMessageBox::Yes} << QStringList{"livro"} << 1 << QByteArray()
                                      << false;
        QTest::newRow("no, then cancel") << Answers{QMessageBox::No} << QStringList{"livro"} << 2 << QByteArray("old")
                                         << false;
        QTest::newRow("no, then another name")
            << Answers{QMessageBox::No} << QStringList{"livro", "outro"} << 2 << QByteArray("old") << true;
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
        if (dialogs > 1) {
            QCOMPARE(dialog.requests[1].proposedName, QStringLiteral("livro.csv"));
            QCOMPARE(dialog.requests[1].initialFolder, QFileInfo(existing).absolutePath());
        }
        QCOMPARE(boxes.pending(), 0);
        QCOMPARE(boxes.seen.size(), answers.size());
        const auto &question = boxes.seen.first();
        QCOMPARE(question.title, QStringLiteral("Bolsara"));
        QCOMPARE(question.text, QStringLiteral("O arquivo\n%1\njá existe. Deseja substituí-lo?").arg(existing));
        QCOMPARE(question.buttons, QMessageBox::Yes | QMessageBox::No);
        QCOMPARE(question.defaultButton, QMessageBox::No);
        const QByteArray now = readFileBytes(existing);
        if (kept.isEmpty())
            QVERIFY(now.startsWith(spreadsheetHeader()));
        else
            QCOMPARE(now, kept);
        QCOMPARE(QFile::exists(env.folder.filePath(QStringLiteral("outro.csv"))), otherSaved);
    }

    void cancelWritesNothing()
    {
        TestEnvironment env;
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
        QTest::newRow("missing folder") << "falta/livro.csv" << false << "arquivo ou pasta não encontrado";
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
            QVERIFY(QDir().mkdir(historyPath(env.folder.path())));
        const QString path = env.folder.filePath(name);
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
        QCOMPARE(filesIn(env), before);
        if (replacing)
            QCOMPARE(readFileBytes(path), QByteArray("old"));
    }
};

QTEST_MAIN(TestBookExport)
#include "test_bookexport.moc"

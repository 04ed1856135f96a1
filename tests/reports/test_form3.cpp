/*
 * Tests the report window that Form3 builds from a ledger file: where it sits beside its parent,
 * its read-only text, and its Salvar and Sair buttons. Each test builds a TestEnvironment and
 * writes ledger bytes where it needs them. It replaces the platform's save-name and frame
 * callbacks with lambdas, then drives the window with QTest clicks and keys while
 * MessageBoxAnswerer records any boxes. The executable also has a helper mode: main runs
 * saveReportTo when given --save-report-to, so a test can repeat a save as an ordinary user in a
 * folder that user cannot write, then read back what the helper printed.
 */
#include "data/textforms.h"
#include "dialogs/maker.h"
#include "platform/twips.h"
#include "reports/form3.h"
#include "testsupport.h"

#include <QApplication>
#include <QDate>
#include <QDir>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QtTest>
#include <cstdio>

namespace {

// One credit of R$ 1.234,50 in March 2024.
QByteArray oneEntryLedger()
{
    // The amount 12345000 ticks, at 10000 ticks to the unit, is 1234.50 and is shown as R$
    // 1.234,50. The balance equals the amount, so the report's final balance is the same sum.
    return recordBytes(day(2024, 3, 5), "de venda", 12345000, 'C', 12345000);
}

// What the window shows for oneEntryLedger(), and what a save writes, in Windows-1252 bytes.
QByteArray expectedFileBytes()
{
    // The date line depends on the day the test runs, so it is built from today's date in the
    // Brazilian Portuguese long form instead of being fixed. toLatin1 keeps it single-byte like
    // the rest of the expected text.
    const QString today =
        QLocale(QLocale::Portuguese, QLocale::Brazil).toString(QDate::currentDate(), QLocale::LongFormat);
    // Every line ends in CR LF, and one more CR LF follows the closing dashes line. The window's
    // copy drops that final pair.
    return QByteArray("\r\n\r\n\tRELAT\xD3RIO DE FLUXO DE CAIXA\r\n\r\n\t") + today.toLatin1() +
           QByteArray("\r\n\r\n\r\n\t----------\r\n"
                      " Ano: 2024 - M\xEAs: mar\xE7o\r\n"
                      " Opera\xE7\xF5"
                      "es: 1\r\n"
                      " Cr\xE9"
                      "ditos: R$ 1.234,50  (1)\r\n"
                      " D\xE9"
                      "bitos: R$ 0,00  (0)\r\n"
                      " Saldo final: R$ 1.234,50\r\n"
                      "\t----------\r\n"
                      "\r\n");
}

// Looks a push button up by its object name and returns nullptr when no child has that name.
QPushButton *button(QWidget *window, const char *name)
{
    return window->findChild<QPushButton *>(QLatin1String(name));
}

// The helper mode, started by the test as another user: saves the report of oneEntryLedger() through the
// window to `path` and prints the message boxes it showed, one a line. Exit code 0 when the window closed.
int saveReportTo(const QString &path)
{
    // The helper runs in its own process, so it sets up its own environment and ledger. Exit code
    // 3 means the ledger could not be written; 2 means the window stayed open after the click.
    TestEnvironment env;
    if (!writeFileBytes(env.ledgerPath(), oneEntryLedger()))
        return 3;
    // Every save request is answered with the path from the command line, so no dialog is
    // involved.
    env.platform.saveFileName = [&](QWidget *, const Platform::SaveRequest &) { return path; };
    MessageBoxAnswerer boxes;
    // Any box the save shows is answered Ok, so the click returns; the texts of those boxes are
    // what the parent test compares.
    boxes.answer(QMessageBox::Ok);
    Form3 form(env.state, env.data, env.platform, nullptr);
    form.show();
    QTest::mouseClick(button(&form, "Command1"), Qt::LeftButton);
    // Texts go out as UTF-8, one per line. The parent reads them from the helper's output and
    // expects either nothing or a single failure line.
    for (const auto &box : boxes.seen)
        std::printf("%s\n", box.text.toUtf8().constData());
    return form.isVisible() ? 2 : 0;
}

} // namespace

class TestForm3 final : public QObject
{
    Q_OBJECT

  private slots:
    void opensBesideTheMainWindowWithTheReport()
    {
        TestEnvironment env;
        QVERIFY(writeFileBytes(env.ledgerPath(), oneEntryLedger()));
        QWidget mainWindow;
        mainWindow.move(300, 200);
        Form3 form(env.state, env.data, env.platform, &mainWindow);

        QCOMPARE(form.windowTitle(), QStringLiteral("Bolsara   By: Quendal"));
        QCOMPARE(form.size(), QSize(twips(6690), twips(5595)));
        // The form sits 1200 twips right of and 150 twips below its parent's position, here (300,
        // 200). twips() turns both offsets into pixels for this screen.
        QCOMPARE(form.pos(), QPoint(300 + twips(1200), 200 + twips(150)));
        // Building the form already reads the ledger: one entry, and the shared state keeps the
        // last entry's balance of 12345000 ticks.
        QCOMPARE(env.state.entryCount, 1);
        QCOMPARE(env.state.lastEntry.balance.ticks(), 12345000);

        auto *text1 = form.findChild<QPlainTextEdit *>(QStringLiteral("Text1"));
        QVERIFY(text1);
        QVERIFY(text1->isReadOnly());
        QCOMPARE(text1->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        QByteArray shown = expectedFileBytes();
        // The window shows the saved text minus its final CR LF, with LF line ends as
        // QPlainTextEdit returns them.
        shown.chop(2);
        QCOMPARE(text1->toPlainText(),
                 QString::fromLatin1(shown).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
        QCOMPARE(button(&form, "Command1")->text(), QStringLiteral("Salvar"));
        QCOMPARE(button(&form, "Command2")->text(), QStringLiteral("Sair"));
    }

    // Both outer frames count: the main window's as it stands, the report's once it is framed.
    void opensBesideTheFramedMainWindow()
    {
        TestEnvironment env;
        const QMargins frame(1, 20, 1, 1);
        // The callback reports the 1, 20, 1, 1 frame only for visible windows, so a hidden window
        // counts as unframed.
        env.platform.windowFrame = [frame](const QWidget *window) -> std::optional<QMargins> {
            return window->isVisible() ? std::optional<QMargins>(frame) : std::nullopt;
        };
        QWidget mainWindow;
        // A client area at (301, 220), with frame margins of 1 on the left and 20 on top, puts the
        // main window's outer corner at (300, 200).
        mainWindow.setGeometry(301, 220, 400, 300);
        mainWindow.show();
        QVERIFY(QTest::qWaitForWindowExposed(&mainWindow));
        Form3 form(env.state, env.data, env.platform, &mainWindow);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // The form's outer corner goes 1200 and 150 twips past (300, 200), and its client area
        // lies a further 1 and 20 pixels in, inside its own frame. QTRY_COMPARE waits because the
        // window system may still move a window after it is exposed.
        QTRY_COMPARE(form.geometry().topLeft(), QPoint(300 + twips(1200) + 1, 200 + twips(150) + 20));
    }

    void saveWritesTheReportAsBuilt()
    {
        TestEnvironment env;
        QVERIFY(writeFileBytes(env.ledgerPath(), oneEntryLedger()));
        // An existing file of that name is replaced without a question; no extension gets ".txt".
        const QString chosen = env.folder.filePath(QStringLiteral("relatorio"));
        // The 5000-byte filler under the .txt name is longer than the report, so the exact-bytes
        // check below catches any old tail left behind.
        QVERIFY(writeFileBytes(chosen + QStringLiteral(".txt"), QByteArray(5000, 'x')));
        env.platform.saveFileName = [&](QWidget *, const Platform::SaveRequest &) { return chosen; };
        MessageBoxAnswerer boxes;
        Form3 form(env.state, env.data, env.platform, nullptr);
        form.show();
        QTest::mouseClick(button(&form, "Command1"), Qt::LeftButton);

        // A successful save closes the window as accepted and shows no box.
        QVERIFY(!form.isVisible());
        QCOMPARE(form.result(), int(QDialog::Accepted));
        QVERIFY(boxes.seen.isEmpty());
        QCOMPARE(readFileBytes(chosen + QStringLiteral(".txt")), expectedFileBytes());
        QVERIFY(!QFile::exists(chosen));
    }

    void cancelledDialogWritesNothing()
    {
        TestEnvironment env;
        QList<Platform::SaveRequest> requests;
        QWidget *owner = nullptr;
        // An empty name is how the save callback reports a cancelled dialog. The lambda also
        // records the owner and each request for the checks below.
        env.platform.saveFileName = [&](QWidget *window, const Platform::SaveRequest &request) {
            owner = window;
            requests << request;
            return QString();
        };
        Form3 form(env.state, env.data, env.platform, nullptr);
        // The folder's file list is taken before the click so it can be compared afterwards,
        // showing that nothing was written.
        const QStringList before = QDir(env.folder.path()).entryList(QDir::Files);
        form.show();
        QTest::mouseClick(button(&form, "Command1"), Qt::LeftButton);

        // Cancelling still closes the window.
        QVERIFY(!form.isVisible());
        QCOMPARE(QDir(env.folder.path()).entryList(QDir::Files), before);
        QCOMPARE(requests.size(), 1);
        QCOMPARE(owner, &form);
        QCOMPARE(requests[0].filter, QStringLiteral("Text Files (*.txt)"));
        QCOMPARE(requests[0].title, QStringLiteral("Salvar relatório como..."));
        // The dialog opens in the home folder and proposes a name carrying today's date as
        // dd-MM-yy.
        QCOMPARE(requests[0].initialFolder, QDir::homePath());
        QCOMPARE(
            requests[0].proposedName,
            QStringLiteral("RelatorioCaixa[%1].txt").arg(QDate::currentDate().toString(QStringLiteral("dd-MM-yy"))));
    }

    void failedWriteIsReported()
    {
        TestEnvironment env;
        // The folder named missing is never created, so opening the file fails.
        const QString chosen = env.folder.filePath(QStringLiteral("missing/relatorio.txt"));
        env.platform.saveFileName = [&](QWidget *, const Platform::SaveRequest &) { return chosen; };
        MessageBoxAnswerer boxes;
        boxes.answer(QMessageBox::Ok);
        Form3 form(env.state, env.data, env.platform, nullptr);
        form.show();
        QTest::mouseClick(button(&form, "Command1"), Qt::LeftButton);

        // A failed write shows one warning box and still closes the window. The box text is the
        // fixed prefix followed by the reason.
        QVERIFY(!form.isVisible());
        QVERIFY(!QFile::exists(chosen));
        QCOMPARE(boxes.seen.size(), 1);
        QCOMPARE(boxes.seen[0].title, QStringLiteral("Bolsara"));
        QCOMPARE(boxes.seen[0].icon, QMessageBox::Warning);
        QVERIFY2(boxes.seen[0].text.startsWith(QStringLiteral("O relatório NÃO foi salvo: ")),
                 qPrintable(boxes.seen[0].text));
    }

    // No button is the default: Enter in the report text neither saves nor closes.
    void enterInTheReportDoesNothing()
    {
        TestEnvironment env;
        int requests = 0;
        env.platform.saveFileName = [&](QWidget *, const Platform::SaveRequest &) {
            ++requests;
            return QString();
        };
        Form3 form(env.state, env.data, env.platform, nullptr);
        form.show();
        // Waiting for exposure lets focus settle, so the focus check sees the text box.
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        auto *text1 = form.findChild<QPlainTextEdit *>(QStringLiteral("Text1"));
        QCOMPARE(form.focusWidget(), text1);
        QVERIFY(!button(&form, "Command1")->isDefault());
        QVERIFY(!button(&form, "Command2")->isDefault());
        // Return and the keypad's Enter are different keys, so both are tried.
        QTest::keyClick(text1, Qt::Key_Return);
        QTest::keyClick(text1, Qt::Key_Enter, Qt::KeypadModifier);
        QCOMPARE(requests, 0);
        QVERIFY(form.isVisible());
        // The button is checked again after the keys, to show that pressing them did not make it
        // the default.
        QVERIFY(!button(&form, "Command1")->isDefault());
    }

    // Saving over an existing report in a folder the user cannot write: no temporary file can stand beside
    // it, so a file the user may write is overwritten in place; one the user may not write is told.
    void replaceInAFolderThatCannotBeWritten_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("before"); // empty: no such file
        QTest::addColumn<QFile::Permissions>("permissions");
        QTest::addColumn<bool>("replaced");
        const QFile::Permissions anyoneWrites = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup |
                                                QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther;
        const QFile::Permissions readOnly = QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther;
        const QByteArray longer(20000, 'o');
        // Old files both longer and shorter than the report are used, so a write in place must
        // both cut a tail and grow the file.
        QTest::newRow("writable, longer than the report") << "velho.txt" << longer << anyoneWrites << true;
        QTest::newRow("writable, shorter than the report")
            << "velho.txt" << QByteArray("o\r\n") << anyoneWrites << true;
        // A read-only file and a name that does not exist yet both end in the no-permission
        // message. The folder's missing write bit is what forbids creating the new file.
        QTest::newRow("not writable") << "velho.txt" << longer << readOnly << false;
        QTest::newRow("a new file") << "novo.txt" << QByteArray() << anyoneWrites << false;
    }

    void replaceInAFolderThatCannotBeWritten()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, before);
        QFETCH(QFile::Permissions, permissions);
        QFETCH(bool, replaced);
        QTemporaryDir base;
        QVERIFY(base.isValid());
        // QTemporaryDir makes the base folder for its owner only. Read and enter bits for group
        // and others let the other user reach the folder inside it.
        QVERIFY(QFile::setPermissions(base.path(), QFile::permissions(base.path()) | QFile::ExeOther |
                                                       QFile::ReadOther | QFile::ExeGroup | QFile::ReadGroup));
        const QString folder = base.filePath(QStringLiteral("pasta"));
        const QString path = folder + u'/' + name;
        QVERIFY(QDir().mkdir(folder));
        if (!before.isEmpty()) {
            QVERIFY(writeFileBytes(path, before));
            // Permissions are set on the file before the folder loses its write bit.
            QVERIFY(QFile::setPermissions(path, permissions));
        }
        const QFile::Permissions readAndEnter = QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup |
                                                QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
        // Nobody may write the folder, so no temporary file can be created beside the target.
        QVERIFY(QFile::setPermissions(folder, readAndEnter));

        QByteArray shown;
        // Runs this same executable in helper mode as an ordinary user, so the permission bits
        // apply to it. The boxes it printed land in shown.
        const int exitCode = runAsOrdinaryUser({QStringLiteral("--save-report-to"), path}, &shown);
        // Owner write is restored before any comparison. A failing QCOMPARE returns from the test,
        // and the temporary folder could not be removed otherwise.
        QFile::setPermissions(folder, readAndEnter | QFile::WriteOwner);
        QCOMPARE(exitCode, 0);
        QCOMPARE(QString::fromUtf8(shown),
                 replaced ? QString() : QStringLiteral("O relatório NÃO foi salvo: sem permissão de acesso\n"));
        QCOMPARE(readFileBytes(path), replaced ? expectedFileBytes() : before);
        // Hidden files are listed too, so a leftover temporary file would show. Only the file that
        // was there before, if any, may remain.
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden),
                 before.isEmpty() ? QStringList() : QStringList{name});
    }

    void linkAndClosing()
    {
        TestEnvironment env;
        Form3 form(env.state, env.data, env.platform, nullptr);
        form.show();
        auto *label1 = form.findChild<QLabel *>(QStringLiteral("Label1"));
        QVERIFY(label1);
        // Clicking the label opens its address through the environment, which records the URL in
        // openedUrls.
        QCOMPARE(label1->text(), QString::fromLatin1(makerWebAddress));
        // The label's right edge falls at 2160 + 1680 = 3840 twips.
        QCOMPARE(label1->geometry().right() + 1, twips(2160 + 1680));
        QTest::mouseClick(label1, Qt::LeftButton);
        QCOMPARE(env.openedUrls, QList<QUrl>{QUrl(QString::fromLatin1(makerWebAddress))});

        // Esc does nothing; "Sair" closes.
        QTest::keyClick(&form, Qt::Key_Escape);
        QVERIFY(form.isVisible());
        QTest::mouseClick(button(&form, "Command2"), Qt::LeftButton);
        QVERIFY(!form.isVisible());

        form.show();
        // Shown again, the window still closes through close(), which returns true; only Esc is
        // ignored.
        QVERIFY(form.close());
        QVERIFY(!form.isVisible());
    }
};

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    // Exactly two arguments starting with the flag select helper mode, which needs the
    // QApplication made above. Any other command line runs the tests.
    if (argc == 3 && qstrcmp(argv[1], "--save-report-to") == 0)
        return saveReportTo(QString::fromLocal8Bit(argv[2]));
    TestForm3 test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "test_form3.moc"

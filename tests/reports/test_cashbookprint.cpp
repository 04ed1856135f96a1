/*
 * Tests printCashBook by recording each operation it sends to a RecordingDevice as a string and
 * comparing those strings. Rows, page breaks, the title and column header, the dated footer, the
 * way entries are formatted, which entries are printed, and the CashBookState left afterwards are
 * all checked. Column positions appear in the recorded lines as "|[n]" markers. Failure cases make
 * the device fail at a chosen operation, or make the ledger unreadable, and check where printing
 * stops.
 */
#include "platform/printdevice.h"
#include "reports/cashbookprint.h"
#include "testsupport.h"

#include <QDate>
#include <QDir>
#include <QRegularExpression>
#include <QtTest>

namespace {

bool isRow(const QString &op)
{
    // Only data rows contain the "|[100]" column; the column header uses "|[99]" for its D/C
    // title, so it is not counted as a row.
    return op.startsWith(QLatin1String("line:")) && op.contains(QLatin1String("|[100]"));
}

// The N of a row printed from ledgerOf(): its description is "de entrada N".
int entryNumber(const QString &row)
{
    // The marker "[12]de entrada " is 15 characters long, so the number starts 15 places after it
    // and runs up to the next '|'.
    const qsizetype at = row.indexOf(QLatin1String("[12]de entrada "));
    return row.mid(at + 15, row.indexOf(u'|', at) - at - 15).toInt();
}

// 93 dashes, a blank, the date between bars, a blank, 25 dashes and four blanks. The date is taken
// when the program starts, like the print's own footer date.
const QString footerLine = QStringLiteral("line:") + QString(93, u'-') + QStringLiteral(" |") +
                           QDate::currentDate().toString(QStringLiteral("dd/MM/yyyy")) + QStringLiteral("| ") +
                           QString(25, u'-') + QStringLiteral("    ");

} // namespace

class TestCashBookPrint final : public QObject
{
    Q_OBJECT

  private slots:
    void emptyLedger()
    {
        TestEnvironment env;
        env.state.lastEntry.description = QStringLiteral("kept");
        RecordingDevice device;
        QVERIFY(printCashBook(device, env.state, env.data));
        const QString today =
            QLocale(QLocale::Portuguese, QLocale::Brazil).toString(QDate::currentDate(), QLocale::LongFormat);
        const QStringList expected{
            "killDoc",
            "font ARIAL",
            "size 14",
            "scaleTop -300",
            "currentY 300",
            "scaleLeft -600",
            "line: Cx     LIVRO CAIXA|       |" + today,
            "bold off",
            "line:",
            "font Arial",
            "size 8",
            "line:   Data|[12]       Operação|[72]Débito|[87]Crédito|[99]D/C|[112] Saldo",
            "line:",
            "font Arial",
            "size 8",
            "line:",
            "line:",
            footerLine,
            "endDoc",
        };
        // With no entries the print still has the title, the column header and the footer.
        QCOMPARE(device.ops, expected);
        QCOMPARE(env.state.entryCount, 0);
        // With no entries, lastEntry is left untouched.
        QCOMPARE(env.state.lastEntry.description, QStringLiteral("kept"));
    }

    void pages_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("first");
        QTest::addColumn<QList<int>>("rowsPerPage");

        // The break after the 68th row opens a page that holds only the footer.
        QTest::newRow("68") << 68 << 1 << QList<int>{68, 0};
        QTest::newRow("69") << 69 << 1 << QList<int>{68, 1};
        // The first page holds 68 rows and each later page holds 71: 68 + 6 × 71 = 494, which
        // leaves 6 rows for the eighth page.
        QTest::newRow("500") << 500 << 1 << QList<int>{68, 71, 71, 71, 71, 71, 71, 6};
        QTest::newRow("501") << 501 << 1 << QList<int>{68, 71, 71, 71, 71, 71, 71, 7};
        // Only the newest 501 entries are printed, so the rows are entries 100 to 600 and the page
        // layout matches the 501 case.
        QTest::newRow("600") << 600 << 100 << QList<int>{68, 71, 71, 71, 71, 71, 71, 7};
    }

    void pages()
    {
        QFETCH(int, count);
        QFETCH(int, first);
        QFETCH(QList<int>, rowsPerPage);
        TestEnvironment env;
        QVERIFY(writeFileBytes(env.ledgerPath(), ledgerOf(count)));
        RecordingDevice device;
        QVERIFY(printCashBook(device, env.state, env.data));

        // One counter for the first page; each newPage opens another.
        QList<int> rows{0};
        QList<int> printed;
        for (qsizetype i = 0; i < device.ops.size(); ++i) {
            const QString &op = device.ops.at(i);
            if (op == QLatin1String("newPage")) {
                rows << 0;
                // Every later page opens with an empty line in the body font.
                QCOMPARE(device.ops.mid(i + 1, 3), (QStringList{"line:", "font Arial", "size 8"}));
            } else if (isRow(op)) {
                ++rows.last();
                printed << entryNumber(op);
            }
        }
        QCOMPARE(rows, rowsPerPage);
        QCOMPARE(printed.size(), count - first + 1);
        for (qsizetype i = 0; i < printed.size(); ++i)
            QCOMPARE(printed.at(i), first + int(i));
        QCOMPARE(device.ops.mid(device.ops.size() - 6),
                 (QStringList{"font Arial", "size 8", "line:", "line:", footerLine, "endDoc"}));
        // The whole ledger is counted, even when fewer entries are printed.
        QCOMPARE(env.state.entryCount, count);
        QCOMPARE(env.state.lastEntry.description.trimmed(), QStringLiteral("de entrada %1").arg(count));
    }

    void rowsShowKindAndTrimmedDescription()
    {
        TestEnvironment env;
        // Amounts and balances are in ten-thousandths: 12345000 prints as 1.234,50, and
        // -1234567891 rounds to -R$ 123.456,79.
        QVERIFY(writeFileBytes(env.ledgerPath(), recordBytes(day(2024, 3, 5), "  a aluguel   ", 12345000, 'D', 100000) +
                                                     recordBytes(day(2024, 3, 6), " \tde venda ", 500000, 'X', 600000) +
                                                     recordBytes(day(2024, 12, 31), "de", 10, 'C', -1234567891)));
        RecordingDevice device;
        QVERIFY(printCashBook(device, env.state, env.data));
        QStringList rows;
        for (const QString &op : device.ops) {
            if (isRow(op))
                rows << op;
        }
        // Blanks are trimmed, a tab is not; any kind but "D" is a credit and printed as stored; a negative balance
        // has its sign before the currency symbol.
        const QStringList expected{"line:05/03/24|[12]a aluguel|[70]1.234,50|[85]|[100]D|[112]R$ 10,00",
                                   "line:06/03/24|[12]\tde venda|[70]|[85]50,00|[100]X|[112]R$ 60,00",
                                   "line:31/12/24|[12]de|[70]|[85]0,00|[100]C|[112]-R$ 123.456,79"};
        QCOMPARE(rows, expected);
    }

    void failingStepEndsThePrint_data()
    {
        // The first operation that matches fails.
        QTest::addColumn<QString>("failingOp");
        QTest::newRow("killDoc") << "^killDoc$";
        QTest::newRow("title line") << "^line: Cx";
        QTest::newRow("a row") << "^line:.*\\|\\[100\\]";
        QTest::newRow("newPage") << "^newPage$";
        QTest::newRow("footer") << "^line:---";
        QTest::newRow("endDoc") << "^endDoc$";
    }

    void failingStepEndsThePrint()
    {
        QFETCH(QString, failingOp);
        TestEnvironment env;
        // 69 entries give a second page, so the newPage case has an operation to fail at.
        QVERIFY(writeFileBytes(env.ledgerPath(), ledgerOf(69)));
        RecordingDevice whole;
        QVERIFY(printCashBook(whole, env.state, env.data));
        const QRegularExpression pattern(failingOp);
        qsizetype at = 0;
        while (at < whole.ops.size() && !pattern.match(whole.ops.at(at)).hasMatch())
            ++at;
        QVERIFY(at < whole.ops.size());

        RecordingDevice failing;
        failing.failAt = int(at);
        QVERIFY(!printCashBook(failing, env.state, env.data));
        // The operations stop right after the failed one, which is itself recorded.
        QCOMPARE(failing.ops, whole.ops.mid(0, at + 1));
    }

    void unreadableLedgerEndsThePrint()
    {
        TestEnvironment env;
        QVERIFY(QDir().mkpath(env.ledgerPath()));
        env.state.entryCount = 7;
        RecordingDevice device;
        QVERIFY(!printCashBook(device, env.state, env.data));
        // The first 13 operations are the title and column header up to the empty line after it,
        // as in emptyLedger; the ledger is read only after them.
        QCOMPARE(device.ops.size(), 13);
        QCOMPARE(device.ops.last(), QStringLiteral("line:"));
        // A failed read leaves the count as it was.
        QCOMPARE(env.state.entryCount, 7);
    }
};

QTEST_GUILESS_MAIN(TestCashBookPrint)
#include "test_cashbookprint.moc"

/*
 * Tests the cash-flow report: groupByMonth turns raw ledger bytes into MonthGroup totals,
 * readCashFlow reads the ledger and updates the shared state, and cashFlowReportText and
 * reportFileBytes turn the groups into the report's text and the bytes written to the file. The
 * path helpers withTxtExtension and StripTerminator are checked on their own. The groups are
 * compared as one compact line each, built by describe.
 */
#include "reports/cashflowreport.h"
#include "testsupport.h"

#include <QDate>
#include <QRegularExpression>
#include <QtTest>
#include <limits>

namespace {

// month/year C total x count D total x count B balance, money in ten-thousandths.
QString describe(const MonthGroup &group)
{
    return QStringLiteral("%1/%2 C %3x%4 D %5x%6 B %7")
        .arg(group.month)
        .arg(group.year)
        .arg(group.creditTotal.ticks())
        .arg(group.creditCount)
        .arg(group.debitTotal.ticks())
        .arg(group.debitCount)
        .arg(group.finalBalance.ticks());
}

QStringList describe(const std::vector<MonthGroup> &groups)
{
    QStringList out;
    for (const MonthGroup &group : groups)
        out << describe(group);
    return out;
}

} // namespace

class TestCashFlowReport final : public QObject
{
    Q_OBJECT

  private slots:
    void initTestCase() { usePortugueseBrazil(); }

    void groupsRunsOfOneMonth_data()
    {
        QTest::addColumn<QByteArray>("ledger");
        QTest::addColumn<QStringList>("groups");

        // An empty ledger still yields one group with every field zero.
        QTest::newRow("empty") << QByteArray() << QStringList{"0/0 C 0x0 D 0x0 B 0"};
        QTest::newRow("one entry") << recordBytes(day(2024, 3, 5), "a aluguel", 125000, 'D', -77)
                                   << QStringList{"3/2024 C 0x0 D 125000x1 B -77"};
        // The final balance is the one stored in the run's last entry, never a sum.
        QTest::newRow("December then January")
            << recordBytes(day(2023, 12, 30), "de venda", 100000, 'C', 5) +
                   recordBytes(day(2023, 12, 31), "a luz", 30000, 'D', 6) +
                   recordBytes(day(2023, 12, 31), "de venda", 20000, 'C', 7) +
                   recordBytes(day(2024, 1, 2), "de venda", 50000, 'C', 8)
            << QStringList{"12/2023 C 120000x2 D 30000x1 B 7", "1/2024 C 50000x1 D 0x0 B 8"};
        // Same month number but different years makes two groups.
        QTest::newRow("same month, two years")
            << recordBytes(day(2023, 3, 10), "de a", 10000, 'C', 1) +
                   recordBytes(day(2024, 3, 10), "de b", 20000, 'C', 2)
            << QStringList{"3/2023 C 10000x1 D 0x0 B 1", "3/2024 C 20000x1 D 0x0 B 2"};
        // Only consecutive entries of one month are merged; March 2025 after April is a new group.
        QTest::newRow("March, April, March")
            << recordBytes(day(2024, 3, 31), "de a", 10000, 'C', 1) +
                   recordBytes(day(2024, 4, 1), "a b", 20000, 'D', 2) +
                   recordBytes(day(2025, 3, 1), "de c", 30000, 'C', 3)
            << QStringList{"3/2024 C 10000x1 D 0x0 B 1", "4/2024 C 0x0 D 20000x1 B 2", "3/2025 C 30000x1 D 0x0 B 3"};
        // Lower-case 'd' and a zero byte count as credits: 10000 + 20000 + 40000 = 70000 over
        // three entries.
        QTest::newRow("any kind but D is a credit") << recordBytes(day(2024, 5, 1), "de a", 10000, 'X', 1) +
                                                           recordBytes(day(2024, 5, 2), "de b", 20000, 'd', 2) +
                                                           recordBytes(day(2024, 5, 3), "de c", 40000, '\0', 3) +
                                                           recordBytes(day(2024, 5, 4), "a d", 80000, 'D', 4)
                                                    << QStringList{"5/2024 C 70000x3 D 80000x1 B 4"};
    }

    void groupsRunsOfOneMonth()
    {
        QFETCH(QByteArray, ledger);
        QFETCH(QStringList, groups);
        QCOMPARE(describe(groupByMonth(ledger)), groups);
    }

    void keepsEveryRunPast255()
    {
        QByteArray ledger;
        for (int i = 0; i < 300; ++i)
            ledger += recordBytes(day(2024, 1 + i % 2, 1), "de a", 10000, 'C', i);
        const auto groups = groupByMonth(ledger);
        QCOMPARE(groups.size(), size_t(300));
        // The last entry, i = 299, falls in month 1 + 299 % 2 = 2 and stores balance 299.
        QCOMPARE(describe(groups.back()), QStringLiteral("2/2024 C 10000x1 D 0x0 B 299"));
    }

    void sumBeyondTheMoneyRangeKeepsItsTotal()
    {
        // Adding 10 to this value would pass the qint64 maximum.
        const qint64 huge = std::numeric_limits<qint64>::max() - 5;
        const QByteArray ledger =
            recordBytes(day(2024, 5, 1), "de a", huge, 'C', 1) + recordBytes(day(2024, 5, 2), "de b", 10, 'C', 2);
        // The expected total stays at the first amount while the count reaches 2.
        QCOMPARE(describe(groupByMonth(ledger)), QStringList{QStringLiteral("5/2024 C %1x2 D 0x0 B 2").arg(huge)});
    }

    void readingSetsTheSharedState()
    {
        TestEnvironment env;
        env.state.entryCount = 9;
        env.state.lastEntry.description = QStringLiteral("kept");
        // An empty ledger sets the count to zero but leaves lastEntry untouched.
        readCashFlow(env.state, env.data);
        QCOMPARE(env.state.entryCount, 0);
        QCOMPARE(env.state.lastEntry.description, QStringLiteral("kept"));

        // A torn tail is not an entry.
        QVERIFY(writeFileBytes(env.ledgerPath(), recordBytes(day(2024, 3, 5), "de a", 10000, 'C', 10000) +
                                                     recordBytes(day(2024, 4, 5), "a newest", 20000, 'D', -10000) +
                                                     QByteArray(30, 'z')));
        const auto groups = readCashFlow(env.state, env.data);
        QCOMPARE(groups.size(), size_t(2));
        QCOMPARE(env.state.entryCount, 2);
        QCOMPARE(env.state.lastEntry.description.trimmed(), QStringLiteral("a newest"));
        // lastEntry is the newest complete record, read with its stored balance.
        QCOMPARE(env.state.lastEntry.balance.ticks(), -10000);
    }

    void reportText_data()
    {
        QTest::addColumn<QByteArray>("ledger");
        QTest::addColumn<QStringList>("groupLines");

        QTest::newRow("two months") << recordBytes(day(2024, 3, 5), "de venda", 12345000, 'C', 12345000) +
                                           recordBytes(day(2024, 3, 20), "a aluguel", 2000000, 'D', 10345000) +
                                           recordBytes(day(2024, 4, 2), "de servico", 500000, 'X', 10845000)
                                    << QStringList{" Ano: 2024 - Mês: março",     " Operações: 2",
                                                   " Créditos: R$ 1.234,50  (1)", " Débitos: R$ 200,00  (1)",
                                                   " Saldo final: R$ 1.034,50",   "\t----------",
                                                   " Ano: 2024 - Mês: abril",     " Operações: 1",
                                                   " Créditos: R$ 50,00  (1)",    " Débitos: R$ 0,00  (0)",
                                                   " Saldo final: R$ 1.084,50",   "\t----------"};
        // The empty ledger's month 0 has no name: the line ends after "Mês: ".
        QTest::newRow("empty ledger") << QByteArray()
                                      << QStringList{" Ano: 0 - Mês: ",         " Operações: 0",
                                                     " Créditos: R$ 0,00  (0)", " Débitos: R$ 0,00  (0)",
                                                     " Saldo final: R$ 0,00",   "\t----------"};
    }

    void reportText()
    {
        QFETCH(QByteArray, ledger);
        QFETCH(QStringList, groupLines);
        // The day value carries a fraction, which does not show in the header's date.
        const QString text = cashFlowReportText(groupByMonth(ledger), day(2024, 4, 5) + 0.75);

        QVERIFY(text.endsWith(QStringLiteral("\r\n")));
        // Every newline must be preceded by a carriage return, so the text uses only CR LF line
        // ends.
        QVERIFY(!text.contains(QRegularExpression(QStringLiteral("[^\r]\n"))));
        QStringList lines = text.split(QStringLiteral("\r\n"));
        // The text ends in CR LF, so splitting leaves one empty piece at the end.
        QCOMPARE(lines.takeLast(), QString());
        const QStringList header{
            "", "", "\tRELATÓRIO DE FLUXO DE CAIXA", "", "\tsexta-feira, 5 de abril de 2024", "", "", "\t----------"};
        QCOMPARE(lines, header + groupLines);
    }

    void fileBytesAddOneLineEnd()
    {
        // "é" is the single byte 0xE9, "ç" 0xE7; the text's own CR LF stay as they are.
        QCOMPARE(reportFileBytes(QStringLiteral(" Débitos\r\n\tmarço\r\n")), QByteArray(" D\xE9"
                                                                                        "bitos\r\n\tmar\xE7o\r\n\r\n"));
    }

    void txtExtension_data()
    {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("written");

        QTest::newRow("no extension") << "/tmp/rel"
                                      << "/tmp/rel.txt";
        QTest::newRow("upper case") << "/tmp/rel.TXT"
                                    << "/tmp/rel.TXT";
        QTest::newRow("mixed case kept as chosen, blanks included") << "/tmp/rel.TxT  "
                                                                    << "/tmp/rel.TxT  ";
        // Surrounding blanks are trimmed before an extension is added; a name already ending in
        // ".txt" is returned exactly as chosen.
        QTest::newRow("other extension, blanks around") << "  /tmp/rel.doc "
                                                        << "/tmp/rel.doc.txt";
        // Only blanks are trimmed for the check, so a trailing tab hides ".txt" and another ".txt"
        // is added after it.
        QTest::newRow("a tab is not a blank") << "/tmp/rel.txt\t"
                                              << "/tmp/rel.txt\t.txt";
        QTest::newRow("ends past .txt") << "/tmp/rel.txtx"
                                        << "/tmp/rel.txtx.txt";
        // A name that is just ".txt" already has the extension.
        QTest::newRow("only the extension") << ".txt"
                                            << ".txt";
    }

    void txtExtension()
    {
        QFETCH(QString, chosen);
        QFETCH(QString, written);
        QCOMPARE(withTxtExtension(chosen), written);
    }

    void stripTerminator()
    {
        // The path is cut at its first NUL character, and everything after it is dropped.
        QCOMPARE(StripTerminator(QStringLiteral("/tmp/a.txt") + QChar(u'\0') + QStringLiteral("junk")),
                 QStringLiteral("/tmp/a.txt"));
        QCOMPARE(StripTerminator(QStringLiteral("/tmp/a.txt")), QStringLiteral("/tmp/a.txt"));
        // A string that starts with NUL becomes empty.
        QCOMPARE(StripTerminator(QString(QChar(u'\0'))), QString());
    }
};

QTEST_GUILESS_MAIN(TestCashFlowReport)
#include "test_cashflowreport.moc"

/*
 * Tests the spreadsheet export: the header, the row text built from 70-byte records, and
 * writeSpreadsheet, which writes the history file's records and then the ledger's to a device.
 * rowsOf builds each row twice, once with the widest instructions the processor has and once with
 * the baseline ones, and both must equal the expected bytes. That holds the two paths to one
 * output. The file tests write history and ledger bytes into a TestEnvironment, then check order,
 * torn tails, unreadable files named in the reason, and a device that fills up partway.
 */
#include "data/historyfile.h"
#include "data/textforms.h"
#include "reports/spreadsheetexport.h"
#include "reports/spreadsheetrows.h"
#include "testsupport.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QtTest>
#include <cmath>
#include <limits>
#include <sys/stat.h>

namespace {

// Every export starts with these bytes, followed by the header row. Columns are split by
// semicolons and lines end in CR LF.
const QByteArray bom("\xEF\xBB\xBF");
const QByteArray headerRow = QStringLiteral("Data;Descrição;Débito;Crédito;Tipo;Saldo\r\n").toUtf8();

// The rows as built with the widest instructions this processor has, and as built with the baseline ones.
std::pair<QByteArray, QByteArray> rowsOf(const QByteArray &records)
{
    // The record count is the byte size divided by 70, rounded down, so a partial record at the
    // end is never passed on.
    std::pair<QByteArray, QByteArray> built;
    SpreadsheetRows(SpreadsheetRows::Instructions::Widest)
        .append(records.constData(), qint32(records.size() / 70), built.first);
    SpreadsheetRows(SpreadsheetRows::Instructions::Baseline)
        .append(records.constData(), qint32(records.size() / 70), built.second);
    return built;
}

QByteArray utf8(const char *text)
{
    // Decodes the literal as UTF-8 and encodes it again, giving the UTF-8 bytes the expected rows
    // are compared with.
    return QString::fromUtf8(text).toUtf8();
}

// A device that takes `room` bytes and then refuses every write, as a full disk does.
class FullDevice final : public QIODevice
{
  public:
    // Opens itself for writing at once, so writes reach writeData without a separate open.
    explicit FullDevice(qint64 room) : m_room{room} { open(QIODevice::WriteOnly); }
    QByteArray taken;

  protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 size) override
    {
        // A write that would go past room is refused whole, with none of it taken, and so is every
        // later write. A write reaching exactly room still succeeds.
        if (taken.size() + size > m_room)
            return -1;
        taken.append(data, size);
        return size;
    }

  private:
    qint64 m_room;
};

} // namespace

class TestSpreadsheetExport final : public QObject
{
    Q_OBJECT

  private slots:
    // Set once for all tests, before any row is built.
    void initTestCase() { usePortugueseBrazil(); }

    void header() { QCOMPARE(spreadsheetHeader(), bom + headerRow); }

    void rows_data()
    {
        QTest::addColumn<QByteArray>("record");
        QTest::addColumn<QByteArray>("row");

        const double march5 = day(2024, 3, 5);
        // Amounts are in ten-thousandths: 12345000 becomes 1234,50, with a comma before the
        // decimals and no thousands separator. A credit fills the fourth column and leaves the
        // debit column empty.
        QTest::newRow("credit") << recordBytes(march5, "de venda \xe0 vista", 12345000, 'C', 12345000)
                                << utf8("05/03/2024;de venda à vista;;1234,50;C;1234,50\r\n");
        QTest::newRow("debit, negative balance") << recordBytes(march5, "a aluguel", 50000000, 'D', -37655000)
                                                 << QByteArray("05/03/2024;a aluguel;5000,00;;D;-3765,50\r\n");
        // No thousands separator at any size; the extremes of the stored range.
        QTest::newRow("extremes") << recordBytes(march5, "de x", std::numeric_limits<qint64>::max(), 'C',
                                                 std::numeric_limits<qint64>::min())
                                  << QByteArray("05/03/2024;de x;;922337203685477,5807;C;-922337203685477,5808\r\n");
        // Whole units of eight digits and of nine.
        QTest::newRow("eight and nine digits") << recordBytes(march5, "de x", 999999999999, 'D', -1000000000000)
                                               << QByteArray("05/03/2024;de x;99999999,9999;;D;-100000000,00\r\n");
        // Sub-cent digits stay and trailing zeros are cut down to two decimals. So 12345 becomes
        // 1,2345, and 10, which is 0,0010, becomes 0,001.
        QTest::newRow("sub-cent decimals kept")
            << recordBytes(march5, "de x", 12345, 'D', 10) << QByteArray("05/03/2024;de x;1,2345;;D;0,001\r\n");
        // Zero still prints 0,00 in the credit column, and 100 ticks print as 0,01.
        QTest::newRow("zero and cents") << recordBytes(march5, "de x", 0, 'C', 100)
                                        << QByteArray("05/03/2024;de x;;0,00;C;0,01\r\n");
        // Any kind but "D" is a credit, as the report and the print count it.
        QTest::newRow("other kind") << recordBytes(march5, "de x", 10000, 'X', 10000)
                                    << QByteArray("05/03/2024;de x;;1,00;C;1,00\r\n");
        // A kind byte of zero is also a credit, and the Tipo column shows C instead of the stored
        // byte.
        QTest::newRow("kind zero byte") << recordBytes(march5, "de x", 10000, '\0', 10000)
                                        << QByteArray("05/03/2024;de x;;1,00;C;1,00\r\n");
        // Only an upper-case D counts as a debit; a lower-case d is a credit.
        QTest::newRow("lower-case d") << recordBytes(march5, "de x", 10000, 'd', 10000)
                                      << QByteArray("05/03/2024;de x;;1,00;C;1,00\r\n");

        // Blanks only are trimmed: a tab inside stays, a leading no-break space stays.
        QTest::newRow("blanks trimmed") << recordBytes(march5, "   de caf\xe9\tp\xe3o   ", 10000, 'C', 10000)
                                        << utf8("05/03/2024;de café\tpão;;1,00;C;1,00\r\n");
        // Only blanks are trimmed. A leading 0xA0 byte stays and is converted to UTF-8 like any
        // other high byte.
        QTest::newRow("no-break space kept") << recordBytes(march5,
                                                            "\xa0"
                                                            "de x",
                                                            10000, 'C', 10000)
                                             << utf8("05/03/2024;\xc2\xa0"
                                                     "de x;;1,00;C;1,00\r\n");
        // High bytes are converted as Windows-1252 characters, not Latin-1, before being written
        // as UTF-8.
        QTest::newRow("windows-1252 high bytes") << recordBytes(march5, "de \x80 5 \x93ok\x94 \x85", 10000, 'C', 10000)
                                                 << utf8("05/03/2024;de € 5 “ok” …;;1,00;C;1,00\r\n");
        // The whole width, and letters to map at the edges of each 16-byte part of the field.
        const QByteArray wide = "de " + QByteArray(41, 'x');
        // The prefix de, a blank, 41 x and the final y make 45 bytes, the field's whole width, and
        // the last byte must come through.
        QTest::newRow("full width") << recordBytes(march5, wide + 'y', 10000, 'C', 10000)
                                    << "05/03/2024;" + wide + "y;;1,00;C;1,00\r\n";
        // A high byte in the last position must be converted even though its UTF-8 form is longer
        // than the one byte it replaces.
        QTest::newRow("letter last") << recordBytes(march5, wide + '\xe9', 10000, 'C', 10000)
                                     << "05/03/2024;" + wide + utf8("é;;1,00;C;1,00\r\n");
        // A semicolon in the last position still causes the whole field to be quoted.
        QTest::newRow("semicolon last") << recordBytes(march5, wide + ';', 10000, 'C', 10000)
                                        << "05/03/2024;\"" + wide + ";\";;1,00;C;1,00\r\n";
        // The prefix and digits take bytes 0 to 14, so the first accented pair sits on bytes 15
        // and 16 and straddles the first 16-byte boundary. The 14 x fill bytes 17 to 30, which
        // puts the second pair on bytes 31 and 32, across the next boundary.
        QTest::newRow("letters at part edges")
            << recordBytes(march5, "de a\xe7\xe3o 7890123\xe1\xe9" + QByteArray(14, 'x') + "\xed\xf3z", 10000, 'C',
                           10000)
            << "05/03/2024;" + utf8("de ação 7890123áé") + QByteArray(14, 'x') + utf8("íóz;;1,00;C;1,00\r\n");
        // Where the field's two 32- and 16-byte loads overlap (bytes 29 to 31).
        QTest::newRow("letters where the loads overlap")
            << recordBytes(march5, "de " + QByteArray(25, 'x') + "\xe0\xe1\xe2\xe3" + "z", 10000, 'C', 10000)
            << "05/03/2024;de " + QByteArray(25, 'x') + utf8("àáâãz;;1,00;C;1,00\r\n");
        // With a 45-byte field the 16-byte load starts at 45 - 16 = 29. The prefix and 26 x fill
        // bytes 0 to 28, so the three trailing blanks land on bytes 29 to 31, which both loads
        // see, and they must still be trimmed.
        QTest::newRow("blanks where the loads overlap")
            << recordBytes(march5, "de " + QByteArray(26, 'x') + "   ", 10000, 'C', 10000)
            << "05/03/2024;de " + QByteArray(26, 'x') + ";;1,00;C;1,00\r\n";
        // The prefix and 27 x fill bytes 0 to 29, so the quote lands on byte 30, inside the
        // overlap, and must be doubled once, not twice.
        QTest::newRow("quote where the loads overlap")
            << recordBytes(march5, "de " + QByteArray(27, 'x') + "\"y", 10000, 'C', 10000)
            << "05/03/2024;\"de " + QByteArray(27, 'x') + "\"\"y\";;1,00;C;1,00\r\n";
        // Leading blanks are removed before anything else about the field is checked.
        QTest::newRow("leading blanks, plain")
            << recordBytes(march5, "  de x", 10000, 'C', 10000) << QByteArray("05/03/2024;de x;;1,00;C;1,00\r\n");
        // Trimming leading blanks shifts the letters that need converting, and they must still be
        // converted.
        QTest::newRow("leading blanks, letters") << recordBytes(march5,
                                                                "     de a\xe7\xfa"
                                                                "car",
                                                                10000, 'C', 10000)
                                                 << utf8("05/03/2024;de açúcar;;1,00;C;1,00\r\n");
        // A semicolon, a double quote or a line break makes the field quoted, and quotes inside it
        // are doubled.
        QTest::newRow("semicolon quoted")
            << recordBytes(march5, "de a;b", 10000, 'C', 10000) << QByteArray("05/03/2024;\"de a;b\";;1,00;C;1,00\r\n");
        QTest::newRow("quotes doubled") << recordBytes(march5, "de \"x\"", 10000, 'C', 10000)
                                        << QByteArray("05/03/2024;\"de \"\"x\"\"\";;1,00;C;1,00\r\n");
        // A CR LF inside a quoted field is kept as it is.
        QTest::newRow("line break quoted") << recordBytes(march5, "de a\r\nb", 10000, 'C', 10000)
                                           << QByteArray("05/03/2024;\"de a\r\nb\";;1,00;C;1,00\r\n");
        // An empty description gives an empty field between two semicolons.
        QTest::newRow("empty description")
            << recordBytes(march5, "", 10000, 'C', 10000) << QByteArray("05/03/2024;;;1,00;C;1,00\r\n");
        // A zero-filled record (a file written past its end) must not put NUL bytes into the text.
        QTest::newRow("control bytes") << recordBytes(march5, QByteArray("de x\0\0\x01y\0", 9), 10000, 'C', 10000)
                                       << QByteArray("05/03/2024;de x   y;;1,00;C;1,00\r\n");
        // A field starting with =, +, -, @ or a tab gets an apostrophe in front. When the field
        // also needs quotes, the apostrophe goes inside them.
        QTest::newRow("formula") << recordBytes(march5, "=HYPERLINK(\"x\")", 10000, 'C', 10000)
                                 << QByteArray("05/03/2024;\"'=HYPERLINK(\"\"x\"\")\";;1,00;C;1,00\r\n");
        // The sign check comes after leading blanks are trimmed, so this field is taken as
        // starting with a minus sign.
        QTest::newRow("formula signs") << recordBytes(march5, "  -2+3", 10000, 'C', 10000)
                                       << QByteArray("05/03/2024;'-2+3;;1,00;C;1,00\r\n");
        QTest::newRow("at sign") << recordBytes(march5, "@SUM(1)", 10000, 'C', 10000)
                                 << QByteArray("05/03/2024;'@SUM(1);;1,00;C;1,00\r\n");
        // A tab is not a blank and is not trimmed, so it stays first and takes the apostrophe.
        QTest::newRow("leading tab") << recordBytes(march5, "\t=1", 10000, 'C', 10000)
                                     << QByteArray("05/03/2024;'\t=1;;1,00;C;1,00\r\n");

        // Dates: the day only, four-digit years, nothing for a date without a calendar day.
        QTest::newRow("time of day") << recordBytes(day(2026, 12, 31) + 0.75, "de x", 10000, 'C', 10000)
                                     << QByteArray("31/12/2026;de x;;1,00;C;1,00\r\n");
        // Day 0 is 30/12/1899, so day numbers count from that date.
        QTest::newRow("day zero") << recordBytes(0.0, "de x", 10000, 'C', 10000)
                                  << QByteArray("30/12/1899;de x;;1,00;C;1,00\r\n");
        // Years below 1000 are padded to four digits.
        QTest::newRow("year 100") << recordBytes(day(100, 1, 2), "de x", 10000, 'C', 10000)
                                  << QByteArray("02/01/0100;de x;;1,00;C;1,00\r\n");
        // NaN, infinity and 1e300 have no calendar day, so they leave the date field empty and the
        // rest of the row unchanged.
        QTest::newRow("NaN date") << recordBytes(std::nan(""), "de x", 10000, 'C', 10000)
                                  << QByteArray(";de x;;1,00;C;1,00\r\n");
        QTest::newRow("infinite date") << recordBytes(std::numeric_limits<double>::infinity(), "de x", 10000, 'C',
                                                      10000)
                                       << QByteArray(";de x;;1,00;C;1,00\r\n");
        QTest::newRow("huge date") << recordBytes(1e300, "de x", 10000, 'C', 10000)
                                   << QByteArray(";de x;;1,00;C;1,00\r\n");
    }

    void rows()
    {
        QFETCH(QByteArray, record);
        QFETCH(QByteArray, row);
        // Both instruction sets must give the same bytes as the table.
        const auto [widest, baseline] = rowsOf(record);
        QCOMPARE(widest, row);
        QCOMPARE(baseline, row);
    }

    // Each record has its own date, also where the same date comes back after another.
    void datesFollowEachRecord()
    {
        // The fifth record repeats the first date after a different date and after a NaN, and each
        // row must still show its own record's date.
        const QByteArray records = recordBytes(day(2024, 1, 31), "de a", 10000, 'C', 10000) +
                                   recordBytes(day(2024, 1, 31), "de b", 10000, 'C', 20000) +
                                   recordBytes(std::nan(""), "de c", 10000, 'C', 30000) +
                                   recordBytes(day(2024, 2, 1), "de d", 10000, 'C', 40000) +
                                   recordBytes(day(2024, 1, 31), "de e", 10000, 'C', 50000);
        const QByteArray rows("31/01/2024;de a;;1,00;C;1,00\r\n"
                              "31/01/2024;de b;;1,00;C;2,00\r\n"
                              ";de c;;1,00;C;3,00\r\n"
                              "01/02/2024;de d;;1,00;C;4,00\r\n"
                              "31/01/2024;de e;;1,00;C;5,00\r\n");
        const auto [widest, baseline] = rowsOf(records);
        QCOMPARE(widest, rows);
        QCOMPARE(baseline, rows);
    }

    // Every day of two 400-year cycles of leap years, and the first and last days of the calendar: the same day,
    // month and year as QDate's, each day its own.
    void datesAgreeWithQDate()
    {
        QList<QDate> days;
        // The years 1600 to 2400 span two whole 400-year cycles, where 1700, 1800 and 1900 are not
        // leap years but 2000 is.
        for (QDate d(1600, 1, 1); d <= QDate(2400, 12, 31); d = d.addDays(1))
            days.append(d);
        // Adds 500 days from 1 January of year 100 and 500 days back from 31 December 9999, the
        // first and last days of the calendar.
        for (int n = 0; n < 500; ++n)
            days << QDate(100, 1, 1).addDays(n) << QDate(9999, 12, 31).addDays(-n);
        QByteArray records;
        QByteArray expected;
        for (const QDate &d : days) {
            records += recordBytes(dateFromQDate(d), "de x", 10000, 'C', 10000);
            // QDate formats the expected date as dd/MM/yyyy.
            expected += d.toString(u"dd/MM/yyyy").toLatin1() + ";de x;;1,00;C;1,00\r\n";
        }
        const auto [widest, baseline] = rowsOf(records);
        QCOMPARE(widest, expected);
        QCOMPARE(baseline, expected);
    }

    // The history first, then the ledger, each oldest first; a torn tail is no entry.
    void historyThenLedger_data()
    {
        QTest::addColumn<QByteArray>("history");
        QTest::addColumn<bool>("historyExists");
        QTest::addColumn<QByteArray>("ledger");
        QTest::addColumn<QByteArray>("rows");

        const QByteArray old1 = recordBytes(day(2020, 1, 2), "de antiga 1", 10000, 'C', 10000);
        const QByteArray old2 = recordBytes(day(2020, 1, 3), "a antiga 2", 5000, 'D', 5000);
        const QByteArray new1 = recordBytes(day(2024, 5, 6), "de nova", 20000, 'C', 25000);
        // 5000 ticks are 0,50, and a D record fills the debit column.
        const QByteArray oldRows("02/01/2020;de antiga 1;;1,00;C;1,00\r\n03/01/2020;a antiga 2;0,50;;D;0,50\r\n");
        const QByteArray newRow("06/05/2024;de nova;;2,00;C;2,50\r\n");
        QTest::newRow("no history") << QByteArray() << false << new1 << newRow;
        // A history file that exists but is empty gives the same rows as no history at all.
        QTest::newRow("empty history") << QByteArray() << true << new1 << newRow;
        QTest::newRow("history and ledger") << old1 + old2 << true << new1 << oldRows + newRow;
        // 30 bytes and 69 bytes are each short of a 70-byte record, so neither adds a row.
        QTest::newRow("torn tails") << old1 + old2 + QByteArray(30, 'x') << true << new1 + QByteArray(69, 'y')
                                    << oldRows + newRow;
        QTest::newRow("history only") << old1 + old2 << true << QByteArray() << oldRows;
        QTest::newRow("nothing at all") << QByteArray() << false << QByteArray() << QByteArray();
    }

    void historyThenLedger()
    {
        QFETCH(QByteArray, history);
        QFETCH(bool, historyExists);
        QFETCH(QByteArray, ledger);
        QFETCH(QByteArray, rows);
        TestEnvironment env;
        if (historyExists)
            QVERIFY(writeFileBytes(env.data.historyPath(), history));
        // An empty ledger means no ledger file is written, and the export still succeeds without
        // one.
        if (!ledger.isEmpty())
            QVERIFY(writeFileBytes(env.ledgerPath(), ledger));
        QBuffer out;
        out.open(QIODevice::WriteOnly);
        QString why;
        QVERIFY(writeSpreadsheet(env.data, out, &why));
        QCOMPARE(out.data(), bom + headerRow + rows);
        // Success leaves the reason empty.
        QVERIFY(why.isEmpty());
        // The history is only read: never created, never changed.
        QCOMPARE(QFile::exists(env.data.historyPath()), historyExists);
        if (historyExists)
            QCOMPARE(readFileBytes(env.data.historyPath()), history);
    }

    // Many pieces, and from 8192 entries on blocks of 4096 built by two threads, ending inside the history, where it
    // ends or inside the ledger: every record once, in order.
    void everyEntryOnceInOrder_data()
    {
        QTest::addColumn<int>("historyEntries");
        QTest::addColumn<int>("ledgerEntries");
        // 3002 and 6000 entries stay under 8192, the count from which two threads build blocks.
        QTest::newRow("one block") << 3000 << 2;
        QTest::newRow("two blocks, one thread") << 5000 << 1000;
        // 11000 entries give block ends at 4096 and 8192, both inside the 9000-entry history, and
        // a last block that crosses into the ledger.
        QTest::newRow("blocks end in the history") << 9000 << 2000;
        // With 8192 history entries, the second block of 4096 ends exactly where the history ends.
        QTest::newRow("a block ends with the history") << 8192 << 10;
        // With only 1000 history entries, the first block end already falls at 4096, so every
        // block end lies in the ledger.
        QTest::newRow("blocks end in the ledger") << 1000 << 20000;
        QTest::newRow("no history") << 0 << 9000;
        QTest::newRow("empty ledger") << 9000 << 0;
    }

    void everyEntryOnceInOrder()
    {
        QFETCH(int, historyEntries);
        QFETCH(int, ledgerEntries);
        TestEnvironment env;
        if (historyEntries > 0)
            QVERIFY(writeFileBytes(env.data.historyPath(), ledgerOf(historyEntries)));
        QVERIFY(writeFileBytes(env.ledgerPath(), ledgerOf(ledgerEntries)));
        QBuffer out;
        out.open(QIODevice::WriteOnly);
        QString why;
        QVERIFY(writeSpreadsheet(env.data, out, &why));
        QVERIFY(why.isEmpty());
        // Splitting on LF gives the header, one line per entry, and an empty piece after the last
        // CR LF.
        const QList<QByteArray> lines = out.data().split('\n');
        QCOMPARE(lines.size(), 1 + historyEntries + ledgerEntries + 1);
        QCOMPARE(lines.last(), QByteArray());
        for (int line = 1; line <= historyEntries + ledgerEntries; ++line) {
            // ledgerOf numbers each file's entries from 1, so ledger lines restart at 1 after the
            // history's.
            const int n = line <= historyEntries ? line : line - historyEntries;
            QVERIFY2(lines.at(line).contains(";de entrada " + QByteArray::number(n) + ";"), lines.at(line).constData());
        }
    }

    // A ledger that cannot be read stops the export with its name, whichever thread reads it.
    void unreadableLedger_data()
    {
        QTest::addColumn<int>("historyEntries");
        QTest::newRow("one block") << 3;
        // 9000 history entries fill more than two blocks of 4096, so the ledger is reached only in
        // the third block.
        QTest::newRow("the last of three blocks") << 9000;
    }

    void unreadableLedger()
    {
        QFETCH(int, historyEntries);
        TestEnvironment env;
        QVERIFY(writeFileBytes(env.data.historyPath(), ledgerOf(historyEntries)));
        // A folder at the ledger's path cannot be read as a file, and the reason must begin with
        // the ledger's file name.
        QVERIFY(QDir().mkdir(env.ledgerPath()));
        QBuffer out;
        out.open(QIODevice::WriteOnly);
        QString why;
        QVERIFY(!writeSpreadsheet(env.data, out, &why));
        QVERIFY2(why.startsWith(QStringLiteral("lendor.Bx: ")), qPrintable(why));
    }

    // A history that cannot be read stops the export with its name and the reason; nothing of the ledger follows.
    void unreadableHistory_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<int>("ledgerEntries");
        QTest::newRow("folder") << QStringLiteral("folder") << QStringLiteral("não é um arquivo comum") << 1;
        QTest::newRow("pipe") << QStringLiteral("pipe") << QStringLiteral("não é um arquivo comum") << 1;
        QTest::newRow("link to nothing") << QStringLiteral("dangling") << QStringLiteral("não encontrado") << 1;
        QTest::newRow("folder, ledger in blocks")
            << QStringLiteral("folder") << QStringLiteral("não é um arquivo comum") << 9000;
    }

    void unreadableHistory()
    {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        QFETCH(int, ledgerEntries);
        TestEnvironment env;
        const QString history = env.data.historyPath();
        // There are three ways a path can exist without being a readable regular file: a folder, a
        // named pipe made by mkfifo with mode 0600, and a symbolic link to a name that was never
        // created.
        if (kind == QLatin1String("folder"))
            QVERIFY(QDir().mkdir(history));
        else if (kind == QLatin1String("pipe"))
            QCOMPARE(::mkfifo(QFile::encodeName(history).constData(), 0600), 0);
        else
            QVERIFY(QFile::link(env.folder.filePath(QStringLiteral("gone")), history));
        QVERIFY(writeFileBytes(env.ledgerPath(), ledgerOf(ledgerEntries)));
        QBuffer out;
        out.open(QIODevice::WriteOnly);
        QString why;
        QVERIFY(!writeSpreadsheet(env.data, out, &why));
        QVERIFY2(why.startsWith(QStringLiteral("lendor.historico.Bx: ")), qPrintable(why));
        QVERIFY2(why.contains(reason, Qt::CaseInsensitive), qPrintable(why));
        // No ledger row reaches the output, even when the ledger holds 9000 entries built in
        // blocks.
        QVERIFY(!out.data().contains("de entrada"));
    }

    // A write that fails stops the export at once; the reason is the device's, so none is given.
    void failedWriteStops_data()
    {
        QTest::addColumn<qint64>("shortBy"); // bytes short of the whole text; 0: room for the header only
        // -1 leaves room one byte short of the header, so the first write fails. 0 lets the header
        // through but fails on the first history row. 1 fails on the last byte of the whole text.
        QTest::newRow("header") << qint64(-1);
        QTest::newRow("history") << qint64(0);
        QTest::newRow("ledger, in the last of three blocks") << qint64(1);
    }

    void failedWriteStops()
    {
        QFETCH(qint64, shortBy);
        TestEnvironment env;
        // With shortBy 1, 9000 history entries and 3 ledger entries make three blocks, and the
        // missing last byte belongs to the ledger's last row in the third block.
        QVERIFY(writeFileBytes(env.data.historyPath(), ledgerOf(shortBy == 1 ? 9000 : 936)));
        QVERIFY(writeFileBytes(env.ledgerPath(), ledgerOf(3)));
        QBuffer whole;
        whole.open(QIODevice::WriteOnly);
        // A full run into a buffer gives the whole size, and passing no reason pointer is
        // accepted.
        QVERIFY(writeSpreadsheet(env.data, whole, nullptr));
        const qint64 header = spreadsheetHeader().size();
        const qint64 room = shortBy < 0 ? header - 1 : shortBy == 0 ? header : whole.size() - shortBy;
        FullDevice out(room);
        QString why;
        QVERIFY(!writeSpreadsheet(env.data, out, &why));
        // A refused write leaves its reason with the device, so the export gives none and why
        // stays empty.
        QVERIFY(why.isEmpty());
        QVERIFY(out.taken.size() <= room);
    }
};

QTEST_GUILESS_MAIN(TestSpreadsheetExport)
#include "test_spreadsheetexport.moc"

/*
 * Tests how amount texts typed under a Brazilian locale are read, and tests the fixed-point Money
 * type. One table of texts drives three readers at once. leadingValue gives the double read from
 * the start of the text. isNumericText says whether the text is a number at all. parseMoney gives
 * a status and a value in ticks, ten thousand to a unit. Other tests cover leadingValue at the
 * ends of the double range and under a decimal-comma C locale. An exhaustive search checks that
 * isNumericText and parseMoney accept the same texts as a separate regular expression, and further
 * tests cover Money's checked sums, differences and comparisons.
 */
#include "data/amounts.h"
#include "data/money.h"
#include "testsupport.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>
#include <clocale>
#include <limits>

using Status = ParsedMoney::Status;
// Registers the status enum with Qt's meta-type system, which QTest::addColumn<Status> and QFETCH
// need in order to store it in a test row.
Q_DECLARE_METATYPE(ParsedMoney::Status)

namespace {

// The extreme tick counts, used as the expected values for the largest and smallest amounts and
// for sums at the edge of the range.
constexpr qint64 maxTicks = std::numeric_limits<qint64>::max();
constexpr qint64 minTicks = std::numeric_limits<qint64>::min();

// The texts a Brazilian user's amount box accepts, written as a pattern of its own: blanks around,
// one sign before or after, digits and "." before the one optional ",", at least one digit.
bool numericUnderBrazil(const QString &text)
{
    // Static, so the pattern is compiled once for the few thousand texts that numericAndParseAgree
    // feeds it. Every part except the anchors is optional, so on its own it matches "", " " and
    // even "+5-".
    static const QRegularExpression shape(QStringLiteral("^ *(?:[+-] *)?[0-9.]*(?:,[0-9]*)?(?: *[+-])? *$"));
    // The two extra checks close those gaps: at least one digit somewhere, and at most one sign in
    // all, so "-5-" fails here just as isNumericText rejects it.
    return shape.match(text).hasMatch() && text.contains(QRegularExpression(QStringLiteral("[0-9]"))) &&
           text.count(u'+') + text.count(u'-') <= 1;
}

} // namespace

class TestAmounts final : public QObject
{
    Q_OBJECT

  private slots:
    // Runs once before any test, so every row below is read under the Brazilian settings that its
    // expectations assume: ',' separates the decimals and '.' groups thousands.
    void initTestCase() { usePortugueseBrazil(); }

    void readings_data()
    {
        // Each row gives a text, the double that leadingValue reads from its start, the parse
        // status, and the expected ticks, which are only checked when the status is Ok.
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("leading");
        QTest::addColumn<Status>("status");
        QTest::addColumn<qint64>("ticks");

        // Ten thousand ticks make a unit: 12,50 is 12.5 units, and 12.5 × 10000 = 125000 ticks.
        // leadingValue stops at the comma and gives 12.
        QTest::newRow("12,50") << "12,50" << 12.0 << Status::Ok << qint64(125000);
        QTest::newRow("0,50") << "0,50" << 0.0 << Status::Ok << qint64(5000);
        // Under the Brazilian reading '.' only groups digits, so parseMoney takes "1.5" as 15
        // units (150000 ticks), while leadingValue reads the point as a decimal point and gives
        // 1.5.
        QTest::newRow("1.5 is fifteen") << "1.5" << 1.5 << Status::Ok << qint64(150000);
        QTest::newRow("1.234,56") << "1.234,56" << 1.234 << Status::Ok << qint64(12345600);
        // A trailing sign counts as the sign: "3-" is -3 units, or -30000 ticks.
        QTest::newRow("3-") << "3-" << 3.0 << Status::Ok << qint64(-30000);
        QTest::newRow("1,2,3") << "1,2,3" << 1.0 << Status::NotNumeric << qint64(0);
        QTest::newRow("empty") << "" << 0.0 << Status::NotNumeric << qint64(0);
        QTest::newRow("blanks") << "   " << 0.0 << Status::NotNumeric << qint64(0);
        // Fifteen nines are numeric but out of range: 999999999999999 × 10000 exceeds the largest
        // qint64, about 9.22 × 10^18, so the status is OutOfRange, not NotNumeric.
        QTest::newRow("fifteen 9s") << "999999999999999" << 999999999999999.0 << Status::OutOfRange << qint64(0);

        // The fifth decimal: a lone 5 goes to the even fourth decimal, anything above rounds up.
        QTest::newRow("0,00005 to even 0") << "0,00005" << 0.0 << Status::Ok << qint64(0);
        // 0,00015 is 1.5 ticks, halfway between 1 and 2, so it goes to the even 2. Likewise
        // 0,00025 is 2.5 ticks and stays at 2.
        QTest::newRow("0,00015 to even 2") << "0,00015" << 0.0 << Status::Ok << qint64(2);
        QTest::newRow("0,00025 to even 2") << "0,00025" << 0.0 << Status::Ok << qint64(2);
        QTest::newRow("0,00016 up") << "0,00016" << 0.0 << Status::Ok << qint64(2);
        // Any nonzero digit past the fifth decimal lifts the value above the half (here 0.51
        // ticks), so it rounds up to 1. Trailing zeros after the 5 do not.
        QTest::newRow("0,000051 above the tie") << "0,000051" << 0.0 << Status::Ok << qint64(1);
        QTest::newRow("0,0000500 still the tie") << "0,0000500" << 0.0 << Status::Ok << qint64(0);
        QTest::newRow("0,00014 down") << "0,00014" << 0.0 << Status::Ok << qint64(1);
        // Rounding is symmetric about zero: -1.5 ticks goes to -2.
        QTest::newRow("-0,00015 to even") << "-0,00015" << -0.0 << Status::Ok << qint64(-2);
        // 1,23455 is 12345.5 ticks, and its even neighbour is 12346.
        QTest::newRow("1,23455 to even 6") << "1,23455" << 1.0 << Status::Ok << qint64(12346);

        // The ends of the money range.
        QTest::newRow("largest") << "922.337.203.685.477,5807" << 922.337 << Status::Ok << maxTicks;
        QTest::newRow("one past the largest")
            << "922337203685477,5808" << 922337203685477.0 << Status::OutOfRange << qint64(0);
        QTest::newRow("smallest") << "-922337203685477,5808" << -922337203685477.0 << Status::Ok << minTicks;
        QTest::newRow("one past the smallest")
            << "-922337203685477,5809" << -922337203685477.0 << Status::OutOfRange << qint64(0);
        // The fifth decimal rounds 5807.5 ticks to the even 5808, one past the largest. In the
        // next row 5806.5 rounds to the even 5806 and fits.
        QTest::newRow("rounded past the largest")
            << "922337203685477,58075" << 922337203685477.0 << Status::OutOfRange << qint64(0);
        QTest::newRow("rounded within the largest")
            << "922337203685477,58065" << 922337203685477.0 << Status::Ok << maxTicks - 1;
        // Twenty-three digits do not fit in 64 bits even before scaling, yet the text still counts
        // as numeric, with the status OutOfRange.
        QTest::newRow("beyond 64 bits") << "99999999999999999999999" << 1e23 << Status::OutOfRange << qint64(0);
        // Leading zeros do not count toward the range: twenty-seven digits in all still give 12,5.
        QTest::newRow("leading zeros") << "0000000000000000000000012,5" << 12.0 << Status::Ok << qint64(125000);

        // Texts met while typing a valid amount stay numeric.
        QTest::newRow("12,") << "12," << 12.0 << Status::Ok << qint64(120000);
        // A trailing grouping point is accepted as well as a trailing comma, so a half-typed "1."
        // reads as 1 unit.
        QTest::newRow("1.") << "1." << 1.0 << Status::Ok << qint64(10000);
        QTest::newRow("1.234,") << "1.234," << 1.234 << Status::Ok << qint64(12340000);

        // Signs and blanks.
        QTest::newRow("+5") << "+5" << 5.0 << Status::Ok << qint64(50000);
        QTest::newRow("5+") << "5+" << 5.0 << Status::Ok << qint64(50000);
        QTest::newRow("-5") << "-5" << -5.0 << Status::Ok << qint64(-50000);
        QTest::newRow("blanks around") << "  12,5  " << 12.0 << Status::Ok << qint64(125000);
        QTest::newRow("blank after the sign") << "- 5" << -5.0 << Status::Ok << qint64(-50000);
        QTest::newRow("blank before the sign") << "5 -" << 5.0 << Status::Ok << qint64(-50000);
        // leadingValue skips the inner blank and reads 1234, but parseMoney and isNumericText
        // reject a blank between digits.
        QTest::newRow("blank inside") << "1 234" << 1234.0 << Status::NotNumeric << qint64(0);
        QTest::newRow("sign on both sides") << "-5-" << -5.0 << Status::NotNumeric << qint64(0);
        QTest::newRow("two signs") << "+-5" << 0.0 << Status::NotNumeric << qint64(0);
        // Once the comma has been seen, a point is no longer allowed. leadingValue stops at the
        // comma and gives 1.
        QTest::newRow("separator after the decimal") << "1,234.5" << 1.0 << Status::NotNumeric << qint64(0);
        // No digit is needed before the comma: ",5" is half a unit, or 5000 ticks.
        QTest::newRow("decimal first") << ",5" << 0.0 << Status::Ok << qint64(5000);

        // What is not a number.
        QTest::newRow("lone -") << "-" << 0.0 << Status::NotNumeric << qint64(0);
        QTest::newRow("lone +") << "+" << 0.0 << Status::NotNumeric << qint64(0);
        QTest::newRow("lone ,") << "," << 0.0 << Status::NotNumeric << qint64(0);
        QTest::newRow("lone .") << "." << 0.0 << Status::NotNumeric << qint64(0);
        QTest::newRow("a letter") << "a" << 0.0 << Status::NotNumeric << qint64(0);
        // leadingValue reads the digits before the letter, yet the text as a whole is not numeric.
        QTest::newRow("a letter after digits") << "5a" << 5.0 << Status::NotNumeric << qint64(0);
        QTest::newRow("(5)") << "(5)" << 0.0 << Status::NotNumeric << qint64(0);
        QTest::newRow("R$ 5") << "R$ 5" << 0.0 << Status::NotNumeric << qint64(0);
        QTest::newRow("5 R$") << "5 R$" << 5.0 << Status::NotNumeric << qint64(0);
        // leadingValue takes E and d as exponent markers, so "1E3" gives 1000 and "1d2" gives 100.
        // parseMoney accepts no exponent.
        QTest::newRow("1E3") << "1E3" << 1000.0 << Status::NotNumeric << qint64(0);
        QTest::newRow("1d2") << "1d2" << 100.0 << Status::NotNumeric << qint64(0);
        QTest::newRow("&H10") << "&H10" << 0.0 << Status::NotNumeric << qint64(0);
        QTest::newRow("&O7") << "&O7" << 0.0 << Status::NotNumeric << qint64(0);
        // leadingValue skips tabs and line feeds like blanks and gives 123, but the amount box
        // does not accept them.
        QTest::newRow("tab and line feed") << "1\t2\n3" << 123.0 << Status::NotNumeric << qint64(0);

        // leadingValue alone: the point reads as a decimal point, an exponent needs its digits.
        QTest::newRow("1.2.3") << "1.2.3" << 1.2 << Status::Ok << qint64(1230000);
        // An exponent marker with no digits after it is left unread, so "1e" gives 1. Likewise "5
        // E + 2" shows blanks being skipped around the exponent, giving 500.
        QTest::newRow("1e") << "1e" << 1.0 << Status::NotNumeric << qint64(0);
        QTest::newRow("-.5e-3") << "-.5e-3" << -0.0005 << Status::NotNumeric << qint64(0);
        QTest::newRow("5 E + 2") << "5 E + 2" << 500.0 << Status::NotNumeric << qint64(0);
    }

    void readings()
    {
        QFETCH(QString, text);
        QFETCH(double, leading);
        QFETCH(Status, status);
        QFETCH(qint64, ticks);
        // All three readers are checked on every row. isNumericText must agree with parseMoney's
        // status, so an OutOfRange text still counts as numeric.
        QCOMPARE(leadingValue(text), leading);
        QCOMPARE(isNumericText(text), status != Status::NotNumeric);
        const ParsedMoney parsed = parseMoney(text);
        QCOMPARE(parsed.status, status);
        // The value of a parse that did not succeed is not compared.
        if (status == Status::Ok)
            QCOMPARE(parsed.value.ticks(), ticks);
    }

    void leadingValueAtTheEnds()
    {
        // Exponents past the double range give a signed infinity, and one below its smallest
        // magnitude gives 0, not a failure.
        QCOMPARE(leadingValue(u"1e999"_qs), std::numeric_limits<double>::infinity());
        QCOMPARE(leadingValue(u"-1e999"_qs), -std::numeric_limits<double>::infinity());
        QCOMPARE(leadingValue(u"1e-999"_qs), 0.0);
    }

    // The C library's own locale, which the application takes from a Brazilian user's environment at
    // start, must not change how the point reads. The locale is compiled here when it is not installed.
    void leadingValueIgnoresTheCLocale()
    {
        // Copied into a QByteArray because the string that setlocale returns may be overwritten by
        // the next setlocale call.
        const QByteArray saved = std::setlocale(LC_NUMERIC, nullptr);
        QTemporaryDir compiled;
        // Only when the locale is not installed is a copy compiled with localedef into the
        // temporary folder and loaded through LOCPATH, which glibc reads to find compiled locales.
        if (!std::setlocale(LC_NUMERIC, "pt_BR.UTF-8") && compiled.isValid()) {
            QProcess localedef;
            localedef.start(u"localedef"_qs,
                            {u"-i"_qs, u"pt_BR"_qs, u"-f"_qs, u"UTF-8"_qs, compiled.filePath(u"pt_BR.UTF-8"_qs)});
            // Waits up to 60 seconds. If localedef is missing or fails, the setlocale call below
            // fails too and the test is skipped.
            localedef.waitForFinished(60000);
            qputenv("LOCPATH", QFile::encodeName(compiled.path()));
            std::setlocale(LC_NUMERIC, "pt_BR.UTF-8");
            // LOCPATH is needed only while the locale loads, so it is removed at once and cannot
            // affect anything later in the run.
            qunsetenv("LOCPATH");
        }
        // Checks whether a decimal-comma locale is really in force. Without one, the comparison
        // would pass whatever leadingValue did.
        const bool comma = std::localeconv()->decimal_point == QByteArray(",");
        const double value = leadingValue(u"1.5"_qs);
        // The previous locale is restored before skipping or comparing, so a failed comparison
        // cannot change how later tests read numbers.
        std::setlocale(LC_NUMERIC, saved.constData());
        if (!comma)
            QSKIP("no locale with a decimal comma could be set");
        QCOMPARE(value, 1.5);
    }

    // isNumericText and parseMoney accept exactly the same texts, and those are the texts of the
    // pattern above: every text of up to four characters over the characters that matter.
    void numericAndParseAgree()
    {
        // Eight characters: both digits used, both separators, both signs, a blank and an exponent
        // letter.
        const QString alphabet = QStringLiteral("01,.-+ e");
        QStringList texts{QString()};
        QStringList previous{QString()};
        // Each pass extends every string of the previous length by one character, so texts ends up
        // holding every string of length 0 to 4.
        for (int length = 1; length <= 4; ++length) {
            QStringList next;
            for (const QString &stem : previous) {
                for (QChar ch : alphabet)
                    next.append(stem + ch);
            }
            texts += next;
            previous = next;
        }
        // 1 + 8 + 8² + 8³ + 8⁴ = 4681 texts.
        QCOMPARE(texts.size(), 1 + 8 + 64 + 512 + 4096);
        int numeric = 0;
        for (const QString &text : texts) {
            const bool accepted = isNumericText(text);
            QVERIFY2(accepted == (parseMoney(text).status != Status::NotNumeric), qPrintable(text));
            // The message quotes the text so that texts made only of blanks can be told apart.
            QVERIFY2(accepted == numericUnderBrazil(text), qPrintable(u'"' + text + u'"'));
            numeric += accepted ? 1 : 0;
        }
        // Guards against a pass in which every reader rejects every text and so trivially agrees.
        QVERIFY(numeric > 100);
    }

    void moneyArithmetic_data()
    {
        QTest::addColumn<qint64>("a");
        QTest::addColumn<qint64>("b");
        QTest::addColumn<bool>("sumFits");
        QTest::addColumn<qint64>("sum");
        QTest::addColumn<bool>("differenceFits");
        QTest::addColumn<qint64>("difference");
        QTest::newRow("small") << qint64(125000) << qint64(-30000) << true << qint64(95000) << true << qint64(155000);
        // plus and minus return an empty optional when the exact result would leave qint64: max +
        // 1 overflows, while max - 1 fits.
        QTest::newRow("largest and 1") << maxTicks << qint64(1) << false << qint64(0) << true << maxTicks - 1;
        QTest::newRow("largest and -1") << maxTicks << qint64(-1) << true << maxTicks - 1 << false << qint64(0);
        QTest::newRow("smallest and 1") << minTicks << qint64(1) << true << minTicks + 1 << false << qint64(0);
        QTest::newRow("smallest and -1") << minTicks << qint64(-1) << false << qint64(0) << true << minTicks + 1;
        QTest::newRow("smallest and largest") << minTicks << maxTicks << true << qint64(-1) << false << qint64(0);
        // 0 - min would be max + 1, so this difference overflows, while min - min is 0 and fits.
        QTest::newRow("zero and smallest") << qint64(0) << minTicks << true << minTicks << false << qint64(0);
        QTest::newRow("smallest and smallest") << minTicks << minTicks << false << qint64(0) << true << qint64(0);
        QTest::newRow("largest and largest") << maxTicks << maxTicks << false << qint64(0) << true << qint64(0);
    }

    void moneyArithmetic()
    {
        QFETCH(qint64, a);
        QFETCH(qint64, b);
        QFETCH(bool, sumFits);
        QFETCH(qint64, sum);
        QFETCH(bool, differenceFits);
        QFETCH(qint64, difference);
        const auto plus = Money::fromTicks(a).plus(Money::fromTicks(b));
        const auto minus = Money::fromTicks(a).minus(Money::fromTicks(b));
        QCOMPARE(plus.has_value(), sumFits);
        QCOMPARE(minus.has_value(), differenceFits);
        if (sumFits)
            QCOMPARE(plus->ticks(), sum);
        if (differenceFits)
            QCOMPARE(minus->ticks(), difference);
    }

    void moneyCompares()
    {
        // Money() is zero: fromTicks(-1) sorts below it, and zero is not negative.
        QVERIFY(Money::fromTicks(-1) < Money());
        QVERIFY(Money::fromTicks(minTicks).isNegative());
        QVERIFY(!Money().isNegative());
        // fromUnits scales by 10000 ticks, so 1234 units is 12340000 ticks.
        QCOMPARE(Money::fromUnits(1234), Money::fromTicks(12340000));
    }
};

QTEST_GUILESS_MAIN(TestAmounts)
#include "test_amounts.moc"

/*
 * Tests the text forms for numbers, money and dates, and how the regional money setting is chosen.
 * Money values are built from whole ticks of one ten-thousandth, so 12345678910 ticks is
 * 1234567.8910 and shows as "1.234.567,89" after rounding half away from zero. Dates are day
 * counts where day 0 is 30 December 1899 and the fraction is the time of day. Days from year 100
 * through year 9999 can be shown; any other value, including NaN and infinities, gives empty texts
 * and no calendar day. Tests that switch the regional locale or money convention take their
 * results first, restore Portuguese (Brazil), then compare, so a failing check leaves the other
 * tests on the usual locale.
 */
#include "data/textforms.h"
#include "testsupport.h"

#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <cmath>
#include <limits>

namespace {

// The qint64 extremes test rounding and the sign at the very edge, where no wider integer is at
// hand.
constexpr qint64 maxTicks = std::numeric_limits<qint64>::max();
constexpr qint64 minTicks = std::numeric_limits<qint64>::min();
// The day count of 5 March 2024, checked in dayCount through dateFromQDate.
constexpr double march5th2024 = 45356.0;

} // namespace

class TestTextForms final : public QObject
{
    Q_OBJECT

  private slots:
    // The expected texts assume the Brazilian Portuguese forms: grouping with dots and a decimal
    // comma.
    void initTestCase() { usePortugueseBrazil(); }

    void numberForm_data()
    {
        QTest::addColumn<qint64>("ticks");
        QTest::addColumn<QString>("text");
        // The row name gives the amount in plain digits; the ticks are that amount times 10000.
        QTest::newRow("1 234 567.891") << qint64(12345678910) << "1.234.567,89";
        QTest::newRow("zero") << qint64(0) << "0,00";
        QTest::newRow("-5.5") << qint64(-55000) << "-5,50";
        // 50 ticks is 0.0050, exactly half a cent, and rounds up to 0,01.
        QTest::newRow("0.005 half up") << qint64(50) << "0,01";
        QTest::newRow("-0.005 half away from zero") << qint64(-50) << "-0,01";
        QTest::newRow("0.0049 down") << qint64(49) << "0,00";
        // -40 ticks rounds to zero cents but keeps its minus sign, giving "-0,00".
        QTest::newRow("-0.0040 keeps its sign") << qint64(-40) << "-0,00";
        // 10050 ticks is exactly 1.0050 and rounds to 1,01; the double 1.005 lies just below that
        // value and could round down.
        QTest::newRow("1.005 not through a double") << qint64(10050) << "1,01";
        // 9999950 ticks is 999.9950; the carry turns it into 1000.00 and adds a thousands group.
        QTest::newRow("999.995 carries into the thousands") << qint64(9999950) << "1.000,00";
        QTest::newRow("999") << qint64(9990000) << "999,00";
        QTest::newRow("1000") << qint64(10000000) << "1.000,00";
        // 9007199254740993 is one above 2^53, so no double can hold it exactly; 900719925474.0993
        // rounds to ,10.
        QTest::newRow("above 2^53") << qint64(9007199254740993) << "900.719.925.474,10";
        // 9223372036854775807 ticks is 922337203685477.5807, which rounds to ,58.
        QTest::newRow("largest") << maxTicks << "922.337.203.685.477,58";
        // The smallest qint64 has no positive counterpart, yet its expected text mirrors the
        // largest with a minus sign in front.
        QTest::newRow("smallest") << minTicks << "-922.337.203.685.477,58";
    }

    void numberForm()
    {
        QFETCH(qint64, ticks);
        QFETCH(QString, text);
        // fromTicks makes the Money value straight from the integer, with no floating point in
        // between.
        QCOMPARE(formatNumber(Money::fromTicks(ticks)), text);
    }

    void currencyForm_data()
    {
        QTest::addColumn<qint64>("ticks");
        QTest::addColumn<QString>("text");
        // An ordinary blank after the symbol, never the locale's no-break space.
        QTest::newRow("1234.5") << qint64(12345000) << "R$ 1.234,50";
        QTest::newRow("zero") << qint64(0) << "R$ 0,00";
        QTest::newRow("0.005") << qint64(50) << "R$ 0,01";
        // The regional negative form: the sign before the symbol.
        QTest::newRow("negative") << qint64(-12345000) << "-R$ 1.234,50";
        QTest::newRow("-5.5") << qint64(-55000) << "-R$ 5,50";
        QTest::newRow("-0.0040 keeps its sign") << qint64(-40) << "-R$ 0,00";
        // The sign comes first even for the one value that cannot be negated within qint64.
        QTest::newRow("smallest") << minTicks << "-R$ 922.337.203.685.477,58";
    }

    void currencyForm()
    {
        QFETCH(qint64, ticks);
        QFETCH(QString, text);
        QCOMPARE(formatCurrency(Money::fromTicks(ticks)), text);
        // A CurrencyForm object called on the value must give the same text as formatCurrency.
        QCOMPARE(CurrencyForm()(Money::fromTicks(ticks)), text);
    }

    // Each locale keeps its own negative form; where it has none of its own, the sign goes before the whole.
    void negativeCurrencyInOtherLocales_data()
    {
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<QString>("positive");
        QTest::addColumn<QString>("negative");
        // The C locale counts as no regional settings and falls back to Portuguese (Brazil).
        QTest::newRow("no regional settings: Portuguese (Brazil)")
            << chooseRegionalLocale(QLocale::c()) << "R$ 1.234,50"
            << "-R$ 1.234,50";
        // German puts the symbol after the amount, and a negative amount only gains a leading
        // minus.
        QTest::newRow("German: symbol after") << QLocale(QLocale::German, QLocale::Germany) << "1.234,50 €"
                                              << "-1.234,50 €";
        // English (US) shows a negative amount in parentheses, with no minus sign.
        QTest::newRow("English (US): parentheses") << QLocale(QLocale::English, QLocale::UnitedStates) << "$1,234.50"
                                                   << "($1,234.50)";
        QTest::newRow("Dutch: parentheses") << QLocale(QLocale::Dutch, QLocale::Netherlands) << "€ 1.234,50"
                                            << "(€ 1.234,50)";
    }

    void negativeCurrencyInOtherLocales()
    {
        QFETCH(QLocale, locale);
        QFETCH(QString, positive);
        QFETCH(QString, negative);
        // Only formatting between this call and usePortugueseBrazil sees the other locale.
        useRegionalLocale(locale);
        const QString shownPositive = formatCurrency(Money::fromTicks(12345000));
        const QString shownNegative = formatCurrency(Money::fromTicks(-12345000));
        // Restored before the comparisons, so a failed comparison cannot leave the other locale in
        // place.
        usePortugueseBrazil();
        QCOMPARE(shownPositive, positive);
        QCOMPARE(shownNegative, negative);
    }

    // The system's money setting, whole: symbol, its place, the blank and the sign.
    void moneyConventions_data()
    {
        QTest::addColumn<bool>("symbolFirst");
        QTest::addColumn<int>("separation");
        // separation and signPosition take the POSIX lconv meanings: separation 0 is no blank, 1 a
        // blank between symbol and amount, 2 a blank beside the sign; signPosition 0 is
        // parentheses, 1 sign before all, 2 sign after all, 4 sign just after the symbol.
        QTest::addColumn<int>("signPosition");
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<QString>("negative");
        QTest::addColumn<QString>("positive");
        // Portuguese (Brazil), English (US), German, French (Switzerland) and Dutch as glibc has them.
        QTest::newRow("R$ first, a blank, sign first") << true << 1 << 1 << "R$"
                                                       << "-R$ 1.234,50"
                                                       << "R$ 1.234,50";
        QTest::newRow("$ first, no blank") << true << 0 << 1 << "$"
                                           << "-$1.234,50"
                                           << "$1.234,50";
        QTest::newRow("€ after, a blank") << false << 1 << 1 << "€"
                                          << "-1.234,50 €"
                                          << "1.234,50 €";
        // signPosition 4 puts the sign straight after the symbol, and the blank from separation 1
        // follows it: "CHF- 1.234,50".
        QTest::newRow("sign just after the symbol") << true << 1 << 4 << "CHF"
                                                    << "CHF- 1.234,50"
                                                    << "CHF 1.234,50";
        // With separation 2 the blank sits next to the sign when there is one, and a positive
        // amount has no blank at all.
        QTest::newRow("blank beside the sign") << true << 2 << 4 << "€"
                                               << "€ -1.234,50"
                                               << "€1.234,50";
        // signPosition 0 wraps the whole amount in parentheses and shows no minus.
        QTest::newRow("parentheses") << true << 1 << 0 << "$"
                                     << "($ 1.234,50)"
                                     << "$ 1.234,50";
        // signPosition 2 puts the sign after the symbol that follows the amount.
        QTest::newRow("sign last") << false << 1 << 2 << "kr"
                                   << "1.234,50 kr-"
                                   << "1.234,50 kr";
    }

    void moneyConventions()
    {
        QFETCH(bool, symbolFirst);
        QFETCH(int, separation);
        QFETCH(int, signPosition);
        QFETCH(QString, symbol);
        QFETCH(QString, negative);
        QFETCH(QString, positive);
        // Digits use the convention's comma and dot, not the English (US) locale it is paired with
        // below.
        MoneyConvention money{.symbol = symbol, .decimal = u","_qs, .group = u"."_qs};
        // The positive form has an empty sign, so only symbol place and blank apply to it.
        money.positive = {symbolFirst, separation, signPosition, QString()};
        money.negative = {symbolFirst, separation, signPosition, u"-"_qs};
        // The convention overrides the money forms of the locale it is paired with, so the English
        // (US) locale does not decide the output.
        useRegionalLocale(QLocale(QLocale::English, QLocale::UnitedStates), money);
        const QString shownNegative = formatCurrency(Money::fromTicks(-12345000));
        const QString shownPositive = formatCurrency(Money::fromTicks(12345000));
        usePortugueseBrazil();
        QCOMPARE(shownNegative, negative);
        QCOMPARE(shownPositive, positive);
    }

    // English for the language and dates, Portuguese (Brazil) for numbers and money, as desktops often mix them.
    void mixedRegionalSettings()
    {
        // The compiled locale goes into a temporary directory, so the test needs no locales
        // installed on the system.
        QTemporaryDir locales;
        const QString made = locales.filePath(u"pt_BR.UTF-8"_qs);
        // The test is skipped when localedef fails or makes no directory, rather than failing.
        if (QProcess::execute(u"localedef"_qs, {u"-i"_qs, u"pt_BR"_qs, u"-f"_qs, u"UTF-8"_qs, made}) != 0 ||
            !QFileInfo(made).isDir())
            QSKIP("localedef cannot build pt_BR.UTF-8 here (the locales package is missing)");
        // The four variables are saved so they can be restored below; isNull tells an unset
        // variable apart from an empty one.
        const QByteArray saved[] = {qgetenv("LOCPATH"), qgetenv("LC_ALL"), qgetenv("LC_MONETARY"), qgetenv("LANG")};
        // LOCPATH makes the C library look for locales in the temporary directory.
        qputenv("LOCPATH", locales.path().toLocal8Bit());
        // LC_ALL is cleared because it would override LC_MONETARY and LANG.
        qunsetenv("LC_ALL");
        qputenv("LC_MONETARY", "pt_BR.UTF-8");
        qputenv("LANG", "en_US.UTF-8");
        // The money convention comes from the monetary category, here Portuguese (Brazil), while
        // LANG stays English.
        const auto money = systemMoneyConvention();
        qputenv("LC_MONETARY", "C.UTF-8");
        // A C.UTF-8 monetary setting gives no convention, so none must be empty.
        const auto none = systemMoneyConvention();
        // The environment is restored before any check, so a failed QVERIFY cannot leave the
        // variables changed.
        const char *names[] = {"LOCPATH", "LC_ALL", "LC_MONETARY", "LANG"};
        for (int i = 0; i < 4; ++i)
            saved[i].isNull() ? qunsetenv(names[i]) : qputenv(names[i], saved[i]);

        QVERIFY(!none);
        QVERIFY(money);
        // English (US) locale with the system's Brazilian money convention, as a mixed desktop
        // would have them.
        useRegionalLocale(QLocale(QLocale::English, QLocale::UnitedStates), money);
        const QString shown = formatCurrency(Money::fromTicks(123456789));
        const QString shownNegative = formatCurrency(Money::fromTicks(-123456789));
        usePortugueseBrazil();
        // 123456789 ticks is 12345.6789, which rounds to 12.345,68.
        QCOMPARE(shown, u"R$ 12.345,68"_qs);
        QCOMPARE(shownNegative, u"-R$ 12.345,68"_qs);
    }

    // Whole numbers show no grouping and no decimals, unlike formatNumber.
    void wholeNumberForm()
    {
        QCOMPARE(formatWholeNumber(0), u"0"_qs);
        QCOMPARE(formatWholeNumber(15000), u"15000"_qs);
        QCOMPARE(formatWholeNumber(-15), u"-15"_qs);
        // The smallest qint64 is shown in full, with every digit.
        QCOMPARE(formatWholeNumber(minTicks), u"-9223372036854775808"_qs);
    }

    void dayCount()
    {
        // Day 0 is 30 December 1899, so 1 January 1900 is day 2.
        QCOMPARE(dateFromQDate(QDate(1899, 12, 30)), 0.0);
        QCOMPARE(dateFromQDate(QDate(1900, 1, 1)), 2.0);
        QCOMPARE(dateFromQDate(QDate(2024, 3, 5)), march5th2024);
        QCOMPARE(calendarDate(march5th2024 + 0.75), QDate(2024, 3, 5));
        // Before day 0 the integer part is still the day and the fraction the time.
        QCOMPARE(calendarDate(-1.25), QDate(1899, 12, 29));
        // now and today agree on the day (or now has just passed midnight).
        const double now = nowDate();
        // The two calls read the clock one after the other, so midnight may fall between them and
        // put now one day before today.
        QVERIFY(std::trunc(now) == todayDate() || std::trunc(now) == todayDate() - 1);
        // The fraction of now is the time of day and stays below one whole day.
        QVERIFY(now - std::trunc(now) < 1.0);
    }

    // Each row gives one day count and its three expected texts: two-digit year with slashes,
    // two-digit year with dashes, and the full year with a time only when there is a fraction.
    void dateForms_data()
    {
        QTest::addColumn<double>("date");
        QTest::addColumn<QString>("shortYear");
        QTest::addColumn<QString>("dashed");
        QTest::addColumn<QString>("plain");
        QTest::newRow("5 March 2024") << march5th2024 << "05/03/24"
                                      << "05-03-24"
                                      << "05/03/2024";
        // A fraction of 0.75 is 18 hours, which only the plain form shows.
        QTest::newRow("with a time") << march5th2024 + 0.75 << "05/03/24"
                                     << "05-03-24"
                                     << "05/03/2024 18:00:00";
        QTest::newRow("day 0") << 0.0 << "30/12/99"
                               << "30-12-99"
                               << "30/12/1899";
        // -1.25 takes day -1, 29 December 1899, and the 0.25 as the time 06:00:00, not the day
        // before with 18:00.
        QTest::newRow("before day 0") << -1.25 << "29/12/99"
                                      << "29-12-99"
                                      << "29/12/1899 06:00:00";
        // Day 36526 is 1 January 2000, so its short year is "00".
        QTest::newRow("year 2000") << 36526.0 << "01/01/00"
                                   << "01-01-00"
                                   << "01/01/2000";
        // -657434 is 1 January of year 100, the first day that can be shown; the short form cannot
        // tell it from 2000.
        QTest::newRow("first day") << -657434.0 << "01/01/00"
                                   << "01-01-00"
                                   << "01/01/0100";
        QTest::newRow("first day, noon") << -657434.5 << "01/01/00"
                                         << "01-01-00"
                                         << "01/01/0100 12:00:00";
        // 2958465 is 31 December 9999, the last day that can be shown.
        QTest::newRow("last day, late") << 2958465.5 << "31/12/99"
                                        << "31-12-99"
                                        << "31/12/9999 12:00:00";
        // Total decoding: values with no calendar day give empty texts.
        QTest::newRow("NaN") << std::numeric_limits<double>::quiet_NaN() << ""
                             << ""
                             << "";
        QTest::newRow("+inf") << std::numeric_limits<double>::infinity() << ""
                              << ""
                              << "";
        QTest::newRow("-inf") << -std::numeric_limits<double>::infinity() << ""
                              << ""
                              << "";
        // One day after the last day already has no calendar day.
        QTest::newRow("after year 9999") << 2958466.0 << ""
                                         << ""
                                         << "";
        // One day before the first day has no calendar day either.
        QTest::newRow("before year 100") << -657435.0 << ""
                                         << ""
                                         << "";
        QTest::newRow("huge") << 1e300 << ""
                              << ""
                              << "";
        QTest::newRow("largest double") << std::numeric_limits<double>::max() << ""
                                        << ""
                                        << "";
        QTest::newRow("-huge") << -1e300 << ""
                               << ""
                               << "";
        // The smallest denormal is day 0 with a non-zero fraction, so the plain form shows a time,
        // even though it rounds to 00:00:00.
        QTest::newRow("denormal") << std::numeric_limits<double>::denorm_min() << "30/12/99"
                                  << "30-12-99"
                                  << "30/12/1899 00:00:00";
    }

    void dateForms()
    {
        QFETCH(double, date);
        QFETCH(QString, shortYear);
        QFETCH(QString, dashed);
        QFETCH(QString, plain);
        QCOMPARE(formatShortYearDate(date), shortYear);
        QCOMPARE(formatDashedDate(date), dashed);
        QCOMPARE(formatPlainDate(date), plain);
        // calendarDate has a value exactly when the short form is not empty.
        QCOMPARE(calendarDate(date).has_value(), !shortYear.isEmpty());
        // The long form is empty in just the same rows.
        QCOMPARE(formatLongDate(date).isEmpty(), shortYear.isEmpty());
    }

    // The long form spells out the weekday and month in Portuguese, with no leading zero on the
    // day.
    void longDateAndMonthNames()
    {
        QCOMPARE(formatLongDate(march5th2024), u"terça-feira, 5 de março de 2024"_qs);
        const QStringList months{u"janeiro"_qs,  u"fevereiro"_qs, u"março"_qs,    u"abril"_qs,
                                 u"maio"_qs,     u"junho"_qs,     u"julho"_qs,    u"agosto"_qs,
                                 u"setembro"_qs, u"outubro"_qs,   u"novembro"_qs, u"dezembro"_qs};
        for (int month = 1; month <= 12; ++month)
            QCOMPARE(formatMonthName(month), months.at(month - 1));
        // Month numbers outside 1 to 12 give an empty name.
        QCOMPARE(formatMonthName(0), QString());
        QCOMPARE(formatMonthName(13), QString());
    }

    // chooseRegionalLocale replaces only the C locale and passes any other locale through
    // unchanged.
    void regionalLocaleChoice()
    {
        const QLocale brazil(QLocale::Portuguese, QLocale::Brazil);
        QCOMPARE(chooseRegionalLocale(QLocale::c()), brazil);
        const QLocale german(QLocale::German, QLocale::Germany);
        QCOMPARE(chooseRegionalLocale(german), german);
    }
};

// Runs without a GUI application, since only text and locale code is exercised.
QTEST_GUILESS_MAIN(TestTextForms)
#include "test_textforms.moc"

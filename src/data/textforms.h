#pragma once

#include "money.h"
#include "moneyconvention.h"

#include <QDate>
#include <QLocale>
#include <QString>
#include <optional>

// The regional settings every text form follows, chosen once at start: the system's, except that the
// C/POSIX locale (no regional settings at all) means Portuguese (Brazil), the language of the interface.
QLocale chooseRegionalLocale(const QLocale &system = QLocale::system());
// Makes `locale` the one used by every text form (QLocale's process default), and `money`, where given, the
// currency form (the system's money setting, which may differ from the locale's own).
void useRegionalLocale(const QLocale &locale, const std::optional<MoneyConvention> &money = std::nullopt);

// "##,##0.00": grouped, two decimals rounded half away from zero, "-" first for a negative value.
QString formatNumber(Money value);
// "currency": the regional currency form of the same digits.
QString formatCurrency(Money value);
// The same form with the locale's pattern worked out once, for texts that show many amounts.
class CurrencyForm final
{
  public:
    CurrencyForm();
    QString operator()(Money value) const;

  private:
    struct Affixes
    {
        QString before;
        QString after;
    };
    QString m_group;
    QString m_decimal;
    Affixes m_positive;
    Affixes m_negative;
    bool m_valid{false};
};
// Plain whole number: digits, "-" first when negative.
QString formatWholeNumber(qint64 value);

// Dates are days since 30 December 1899 (day 0); the fraction is the time of day.
double dateFromQDate(const QDate &date);
// The calendar day of a stored date; nullopt for NaN, infinite or out-of-calendar values.
std::optional<QDate> calendarDate(double date);
// The same day as a Julian day number, for code that turns many dates into text.
std::optional<qint64> calendarJulianDay(double date);
double todayDate();
double nowDate();

QString formatShortYearDate(double date); // "dd/mm/yy"
QString formatDashedDate(double date);    // "dd-mm-yy"
QString formatLongDate(double date);      // "dddddd"
QString formatMonthName(int month);       // "mmmm"; empty for a month outside 1..12
QString formatPlainDate(double date);     // short date, then the time when there is one

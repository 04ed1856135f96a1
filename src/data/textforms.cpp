/*
 * Turns money amounts and stored day numbers into text under one process-wide regional setting.
 * useRegionalLocale sets QLocale's default and an optional money convention held in a
 * function-local static. The formatters read both each time they run, but CurrencyForm reads them
 * once when it is built, so a CurrencyForm made before a later useRegionalLocale keeps the older
 * pattern. Amounts are printed from their integer ticks, never through floating point; only the
 * separators and currency affixes come from the locale. Dates pass through calendarJulianDay,
 * which rejects values outside the calendar range, before QDate is used.
 */
#include "textforms.h"

#include <QDateTime>
#include <cmath>

namespace {

constexpr qint64 julianDayOfDayZero = 2415019; // 30 December 1899
// Beyond year 9999 a stored date has no calendar day.
constexpr double lastDay = 2958465.0;
constexpr double firstDay = -657434.0; // 1 January 100

// Magnitude rounded to hundredths, halves away from zero, without ever leaving 64 bits.
quint64 roundedCents(qint64 ticks)
{
    // Negating in unsigned arithmetic keeps the most negative qint64 representable. With 100 ticks
    // to the cent, 1234567 gives 12345 with remainder 67, rounded up to 12346; -150 gives 1 plus
    // 1, which is 2.
    const quint64 magnitude = ticks < 0 ? quint64(0) - quint64(ticks) : quint64(ticks);
    return magnitude / 100 + (magnitude % 100 >= 50 ? 1 : 0);
}

QString unsignedNumber(qint64 ticks, const QString &group, const QString &decimal)
{
    const quint64 cents = roundedCents(ticks);
    char16_t digits[24];
    int count = 0;
    // Digits are collected least significant first, and at least one is always collected, so a
    // whole part of zero still prints "0".
    for (quint64 whole = cents / 100; count == 0 || whole > 0; whole /= 10)
        digits[count++] = char16_t(u'0' + whole % 10);
    QString out;
    out.reserve(count + count / 3 * group.size() + decimal.size() + 2);
    for (int i = count - 1; i >= 0; --i) {
        out += QChar(digits[i]);
        // A group separator follows each digit that has a multiple of three digits after it:
        // 1234567 prints as 1,234,567 when the group is a comma.
        if (i > 0 && i % 3 == 0)
            out += group;
    }
    out += decimal;
    out += QChar(char16_t(u'0' + cents % 100 / 10));
    out += QChar(char16_t(u'0' + cents % 10));
    return out;
}

QString unsignedNumber(qint64 ticks)
{
    const QLocale locale;
    return unsignedNumber(ticks, locale.groupSeparator(), locale.decimalPoint());
}

// Exported and stored texts are single-byte: a space-like separator becomes an ordinary blank.
QString plainSpaces(QString text)
{
    for (QChar &ch : text) {
        if (ch.isSpace())
            ch = u' ';
    }
    return text;
}

std::optional<MoneyConvention> &regionalMoney()
{
    static std::optional<MoneyConvention> money;
    return money;
}

QString dateSeparator()
{
    const QString format = QLocale().dateFormat(QLocale::ShortFormat);
    // The first non-letter of the short date format is taken as the separator, so "dd/MM/yyyy"
    // gives "/". A format made only of letters falls back to "/".
    for (QChar ch : format) {
        if (!ch.isLetter())
            return QString(ch);
    }
    return QStringLiteral("/");
}

QString twoDigits(int value)
{
    return QStringLiteral("%1").arg(value, 2, 10, QChar(u'0'));
}

QString dayMonthYear(double date, const QString &separator)
{
    const auto day = calendarDate(date);
    if (!day)
        return {};
    // The year keeps only its last two digits, with the sign dropped: 2024 gives "24".
    return twoDigits(day->day()) + separator + twoDigits(day->month()) + separator +
           twoDigits(std::abs(day->year()) % 100);
}

} // namespace

QLocale chooseRegionalLocale(const QLocale &system)
{
    if (system.language() == QLocale::C)
        return QLocale(QLocale::Portuguese, QLocale::Brazil);
    return system;
}

void useRegionalLocale(const QLocale &locale, const std::optional<MoneyConvention> &money)
{
    QLocale::setDefault(locale);
    regionalMoney() = money;
}

QString formatNumber(Money value)
{
    const QString number = unsignedNumber(value.ticks());
    return value.isNegative() ? QStringLiteral("-") + number : number;
}

CurrencyForm::CurrencyForm()
{
    if (const auto &money = regionalMoney()) {
        m_group = money->group;
        m_decimal = money->decimal;
        for (const bool negative : {false, true}) {
            // The marker marks where the digits go, and the convention's pattern is split around
            // it.
            const QString pattern = plainSpaces(money->around(QStringLiteral("\x01"), negative));
            const qsizetype at = pattern.indexOf(u'\x01');
            (negative ? m_negative : m_positive) = {pattern.left(at), pattern.mid(at + 1)};
        }
        m_valid = true;
        return;
    }
    const QLocale locale;
    m_group = locale.groupSeparator();
    m_decimal = locale.decimalPoint();
    // The locale's own pattern around a known number, to be filled with our exact digits.
    const QString probe = QStringLiteral("1") + locale.decimalPoint() + QStringLiteral("00");
    for (const bool negative : {false, true}) {
        const QString pattern = plainSpaces(locale.toCurrencyString(negative ? -1.0 : 1.0, locale.currencySymbol(), 2));
        const qsizetype at = pattern.indexOf(probe);
        // When the locale's currency text does not contain the probe, m_valid stays false and
        // operator() falls back to formatNumber's plain digits.
        if (at < 0)
            return;
        Affixes &affixes = negative ? m_negative : m_positive;
        affixes.before = pattern.left(at);
        affixes.after = pattern.mid(at + probe.size());
    }
    // Without a negative pattern of its own, Qt glues the sign to the number inside the positive pattern
    // ("R$ -1,00"); the regional negative form puts it before the whole positive form ("-R$ 1,00").
    const QString sign = locale.negativeSign();
    // This repair applies only when the negative pattern is exactly the positive one with the sign
    // added to the end of its prefix.
    if (m_negative.after == m_positive.after && m_negative.before == m_positive.before + sign)
        m_negative.before = sign + m_positive.before;
    m_valid = true;
}

QString CurrencyForm::operator()(Money value) const
{
    if (!m_valid)
        return formatNumber(value);
    const Affixes &affixes = value.isNegative() ? m_negative : m_positive;
    return affixes.before + unsignedNumber(value.ticks(), m_group, m_decimal) + affixes.after;
}

QString formatCurrency(Money value)
{
    return CurrencyForm()(value);
}

QString formatWholeNumber(qint64 value)
{
    return QString::number(value);
}

double dateFromQDate(const QDate &date)
{
    return double(date.toJulianDay() - julianDayOfDayZero);
}

std::optional<qint64> calendarJulianDay(double date)
{
    // The day is the integer part, also before day 0 (-1.25 is 29 December 1899, 6 o'clock).
    const double whole = std::trunc(date);
    // The range checks run on the truncated day, so any time on the first or last calendar day is
    // accepted; NaN and infinity fail isfinite.
    if (!std::isfinite(whole) || whole < firstDay || whole > lastDay)
        return std::nullopt;
    return julianDayOfDayZero + qint64(whole);
}

std::optional<QDate> calendarDate(double date)
{
    const auto julianDay = calendarJulianDay(date);
    if (!julianDay)
        return std::nullopt;
    return QDate::fromJulianDay(*julianDay);
}

double todayDate()
{
    return dateFromQDate(QDate::currentDate());
}

double nowDate()
{
    const QDateTime now = QDateTime::currentDateTime();
    // The time of day becomes a fraction of 86400000 milliseconds, so noon adds 0.5.
    return dateFromQDate(now.date()) + now.time().msecsSinceStartOfDay() / 86400000.0;
}

QString formatShortYearDate(double date)
{
    return dayMonthYear(date, dateSeparator());
}

QString formatDashedDate(double date)
{
    return dayMonthYear(date, QStringLiteral("-"));
}

QString formatLongDate(double date)
{
    const auto day = calendarDate(date);
    return day ? plainSpaces(QLocale().toString(*day, QLocale::LongFormat)) : QString();
}

QString formatMonthName(int month)
{
    if (month < 1 || month > 12)
        return {};
    return QLocale().monthName(month, QLocale::LongFormat);
}

QString formatPlainDate(double date)
{
    const auto day = calendarDate(date);
    if (!day)
        return {};
    const QLocale locale;
    QString text = locale.toString(*day, QLocale::ShortFormat);
    // Taking the absolute value makes a negative date's fraction its time as well: -3.5 gives 0.5,
    // which is 43200000 ms, noon.
    const double fraction = std::abs(date - std::trunc(date));
    if (fraction > 0.0) {
        // The clamp holds a fraction that rounds up to a whole day at the day's last millisecond,
        // so QTime stays valid.
        const int msecs = qBound(0, int(std::llround(fraction * 86400000.0)), 86399999);
        // The long time form without its time-zone name.
        const QString format = locale.timeFormat(QLocale::LongFormat).remove(u't').trimmed();
        text += u' ' + locale.toString(QTime::fromMSecsSinceStartOfDay(msecs), format);
    }
    return plainSpaces(text);
}

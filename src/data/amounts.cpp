/*
 * Reads typed amounts in three ways. leadingValue drops spaces, tabs and newlines, takes the
 * longest C-style numeric prefix and converts it under the C locale. isNumericText and parseMoney
 * share readShape, which splits the text into sign, whole digits and fractional digits under the
 * current locale's separators. parseMoney then counts ten-thousandths exactly in 128 bits and
 * rounds. readsNegative combines the first and last of these readings.
 */
#include "amounts.h"

#include <QLocale>
#include <string>

namespace {

// The parts readShape finds. Both hold only ASCII digits; either may be empty, but never both.
struct NumberShape
{
    bool negative{false};
    QString whole;    // digits before the decimal separator, separators removed
    QString fraction; // digits after it
};

bool isBlank(QChar ch)
{
    // Only the space is blank here, so a tab or newline around the text makes readShape refuse it.
    return ch == u' ';
}

bool isDigit(QChar ch)
{
    // ASCII digits only; digits of other scripts are refused.
    return ch >= u'0' && ch <= u'9';
}

// The one grammar behind both isNumericText and parseMoney, so that they accept the same texts.
std::optional<NumberShape> readShape(const QString &text)
{
    const QLocale locale;
    const QString decimal = locale.decimalPoint();
    const QString group = locale.groupSeparator();
    // When a locale's separator is not a single character, the comma becomes the decimal separator
    // and the point the group separator.
    const QChar decimalChar = decimal.size() == 1 ? decimal.at(0) : QChar(u',');
    const QChar groupChar = group.size() == 1 ? group.at(0) : QChar(u'.');

    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBlank(text.at(begin)))
        ++begin;
    while (end > begin && isBlank(text.at(end - 1)))
        --end;

    NumberShape shape;
    bool signSeen = false;
    if (begin < end && (text.at(begin) == u'+' || text.at(begin) == u'-')) {
        signSeen = true;
        shape.negative = text.at(begin) == u'-';
        ++begin;
        while (begin < end && isBlank(text.at(begin)))
            ++begin;
    }
    // A trailing sign after a leading one, as in "-5-", is refused.
    if (begin < end && (text.at(end - 1) == u'+' || text.at(end - 1) == u'-')) {
        if (signSeen)
            return std::nullopt;
        shape.negative = text.at(end - 1) == u'-';
        --end;
        while (end > begin && isBlank(text.at(end - 1)))
            --end;
    }

    bool afterDecimal = false;
    for (qsizetype i = begin; i < end; ++i) {
        const QChar ch = text.at(i);
        if (isDigit(ch)) {
            (afterDecimal ? shape.fraction : shape.whole).append(ch);
        } else if (ch == decimalChar && !afterDecimal) {
            afterDecimal = true;
        } else if (ch == groupChar && !afterDecimal && groupChar != decimalChar) {
            continue;
        } else {
            return std::nullopt;
        }
    }
    // A sign or separator with no digit, such as "-" or ",", is not a number.
    if (shape.whole.isEmpty() && shape.fraction.isEmpty())
        return std::nullopt;
    return shape;
}

} // namespace

// Stops at the first character outside an optional sign, digits, one point and an exponent. For
// example, "1 2.5e3x" compacts to "12.5e3x" and reads 12500.
double leadingValue(const QString &text)
{
    std::string accepted;
    accepted.reserve(text.size());
    qsizetype i = 0;
    QString compact;
    compact.reserve(text.size());
    for (QChar ch : text) {
        if (ch != u' ' && ch != u'\t' && ch != u'\n')
            compact.append(ch);
    }
    auto digitsFrom = [&](qsizetype &at) {
        qsizetype count = 0;
        while (at < compact.size() && isDigit(compact.at(at))) {
            // The narrowing is exact because only ASCII digits reach it.
            accepted.push_back(char(compact.at(at).unicode()));
            ++at;
            ++count;
        }
        return count;
    };

    if (i < compact.size() && (compact.at(i) == u'+' || compact.at(i) == u'-'))
        accepted.push_back(char(compact.at(i++).unicode()));
    qsizetype digits = digitsFrom(i);
    // Digits on either side of the point count, so ".5" reads 0.5 and "." alone reads 0.
    if (i < compact.size() && compact.at(i) == u'.') {
        accepted.push_back('.');
        ++i;
        digits += digitsFrom(i);
    }
    if (digits == 0)
        return 0.0;
    // An exponent marker counts only when digits follow it, so "3e" and "3e+" read 3. A D is
    // written as e.
    if (i < compact.size() && QStringLiteral("EeDd").contains(compact.at(i))) {
        qsizetype at = i + 1;
        std::string exponent = "e";
        if (at < compact.size() && (compact.at(at) == u'+' || compact.at(at) == u'-'))
            exponent.push_back(char(compact.at(at++).unicode()));
        qsizetype expDigits = 0;
        while (at < compact.size() && isDigit(compact.at(at))) {
            exponent.push_back(char(compact.at(at++).unicode()));
            ++expDigits;
        }
        if (expDigits > 0)
            accepted += exponent;
    }
    // Not strtod: the C library reads the point under the process locale, which a Brazilian user's
    // environment sets to a comma. Beyond the double range the value is an infinity, below it 0.
    return QLocale::c().toDouble(QString::fromLatin1(accepted.data(), qsizetype(accepted.size())));
}

bool isNumericText(const QString &text)
{
    return readShape(text).has_value();
}

ParsedMoney parseMoney(const QString &text)
{
    const auto shape = readShape(text);
    if (!shape)
        return {ParsedMoney::Status::NotNumeric, {}};

    // Ten-thousandths, built digit by digit in 128 bits; anything past 2^64 is out of range anyway.
    constexpr unsigned __int128 ceiling = (unsigned __int128)1 << 64;
    unsigned __int128 ticks = 0;
    bool tooLarge = false;
    for (QChar ch : shape->whole) {
        // The loop stops once the whole part alone reaches 2^64, so long digit strings cannot
        // overflow the 128 bits.
        ticks = ticks * 10 + unsigned(ch.unicode() - u'0');
        if (ticks >= ceiling) {
            tooLarge = true;
            break;
        }
    }
    if (!tooLarge) {
        // Always four places, with missing digits taken as zero: "1,5" becomes 15000 ticks.
        for (int place = 0; place < 4; ++place) {
            const unsigned digit =
                place < shape->fraction.size() ? unsigned(shape->fraction.at(place).unicode() - u'0') : 0;
            ticks = ticks * 10 + digit;
        }
        if (shape->fraction.size() > 4) {
            const unsigned fifth = unsigned(shape->fraction.at(4).unicode() - u'0');
            bool beyond = false;
            for (qsizetype k = 5; k < shape->fraction.size(); ++k)
                beyond = beyond || shape->fraction.at(k) != u'0';
            // A fifth digit above 5 rounds up. Exactly 5 rounds up only when a later digit is
            // non-zero or the four-place value is odd. "0,00015" gives 1, then 2; "0,00025" gives
            // 2 and stays 2.
            if (fifth > 5 || (fifth == 5 && (beyond || ticks % 2 == 1)))
                ++ticks;
        }
        tooLarge = ticks >= ceiling;
    }

    constexpr unsigned __int128 maxPositive = (unsigned __int128)9223372036854775807LL;
    // A negative amount may be one larger than the positive maximum, which is the smallest qint64.
    if (tooLarge || ticks > maxPositive + (shape->negative ? 1 : 0))
        return {ParsedMoney::Status::OutOfRange, {}};
    // The negation is done unsigned, so a magnitude of 2^63 yields the minimum qint64 without a
    // signed overflow.
    const qint64 value = shape->negative ? qint64(0 - (unsigned long long)ticks) : qint64(ticks);
    return {ParsedMoney::Status::Ok, Money::fromTicks(value)};
}

bool readsNegative(const QString &text)
{
    const ParsedMoney parsed = parseMoney(text);
    // Either reading suffices. "-5" is caught by leadingValue; "5-" only by parseMoney, because
    // leadingValue stops before the trailing sign and reads 5.
    return leadingValue(text) < 0 || (parsed.ok() && parsed.value.isNegative());
}

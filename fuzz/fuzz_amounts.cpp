// The readings of a typed amount and the two money text forms.
// Input: the text typed, as UTF-8; a first byte 0x01..0x03 is no text but picks a locale other than
// Portuguese (Brazil). The first 8 bytes of the text, little-endian, are also a money value to format.

#include "data/amounts.h"
#include "data/textforms.h"
#include "fuzzcheck.h"

#include <QLocale>
#include <QtEndian>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

const QLocale &localeFor(int selector)
{
    static const QLocale locales[] = {
        QLocale(QLocale::Portuguese, QLocale::Brazil), QLocale(QLocale::English, QLocale::UnitedStates),
        QLocale(QLocale::French, QLocale::France),      // a space-like thousands separator
        QLocale(QLocale::German, QLocale::Switzerland), // an apostrophe-like one, decimal point
    };
    return locales[selector];
}

// Hundredths, halves away from zero: what both text forms show of a stored value.
Money roundedToCents(qint64 ticks)
{
    const __int128 value = ticks;
    const __int128 magnitude = value < 0 ? -value : value;
    const __int128 rounded = magnitude / 100 * 100 + (magnitude % 100 >= 50 ? 100 : 0);
    return Money::fromTicks(qint64(value < 0 ? -rounded : rounded));
}

QString describe(qint64 ticks, const QString &text)
{
    return QString::number(ticks) + QStringLiteral(" ticks as \"") + text + u'"';
}

void checkReadings(const QString &text)
{
    check(!std::isnan(leadingValue(text)), "leadingValue is a number", text);
    const bool numeric = isNumericText(text);
    const ParsedMoney parsed = parseMoney(text);
    check(numeric == (parsed.status != ParsedMoney::Status::NotNumeric),
          "isNumericText accepts exactly what parseMoney reads", text);

    // Blanks around a number do not change it.
    const QString padded = QStringLiteral("  ") + text + QStringLiteral(" ");
    const ParsedMoney paddedParsed = parseMoney(padded);
    check(isNumericText(padded) == numeric && paddedParsed.status == parsed.status &&
              paddedParsed.value == parsed.value,
          "blanks around the text read the same", text);
}

void checkFormsReadBack(qint64 ticks)
{
    const Money value = Money::fromTicks(ticks);
    const Money shown = roundedToCents(ticks);

    const QString number = formatNumber(value);
    const ParsedMoney fromNumber = parseMoney(number);
    check(fromNumber.ok() && fromNumber.value == shown, "\"##,##0.00\" reads back as the value to the cent",
          describe(ticks, number));
    if (ticks % 100 == 0)
        check(fromNumber.value == value, "a whole number of cents reads back exactly", describe(ticks, number));

    // The currency text without its symbol reads back too, unless the locale writes its thousands separator
    // as a space (made a plain blank) or a negative value in parentheses, neither of which the readings take.
    const QLocale locale;
    const QString currency = formatCurrency(value);
    check(currency.contains(locale.currencySymbol()), "\"currency\" shows the symbol", describe(ticks, currency));
    if (!locale.groupSeparator().at(0).isSpace() && !currency.contains(u'(')) {
        const QString bare = QString(currency).remove(locale.currencySymbol());
        const ParsedMoney fromCurrency = parseMoney(bare);
        check(fromCurrency.ok() && fromCurrency.value == shown, "\"currency\" reads back as the value to the cent",
              describe(ticks, currency));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    int selector = 0;
    if (size > 0 && data[0] >= 1 && data[0] <= 3) {
        selector = data[0];
        ++data;
        --size;
    }
    useRegionalLocale(localeFor(selector));

    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    checkReadings(text);

    unsigned char raw[8] = {};
    if (size > 0)
        std::memcpy(raw, data, size < 8 ? size : 8);
    checkFormsReadBack(qFromLittleEndian<qint64>(raw));
    return 0;
}

/*
 * Converts between QString and the single-byte Windows-1252 code page, and trims plain blanks. The
 * 32-entry table covers only bytes 0x80 to 0x9F; every other byte below 0x100 is the character of
 * the same value, so encode and fromWindows1252 undo each other over all 256 bytes.
 * fitForWindows1252 keeps only characters that encode accepts, so its result converts with
 * toWindows1252 without substitutions.
 */
#include "text.h"

namespace {

// 0x80..0x9F. The five bytes without a character map to the control code of the same value, as Windows
// does, so that any stored byte reads back and writes back unchanged.
constexpr char16_t high[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// Returns the byte for a UTF-16 unit, or -1 when the code page has none. Units outside the two
// identity ranges are found by a linear search of the table: a unit equal to high[3] gives 0x83.
int encode(char16_t unit)
{
    if (unit < 0x80 || (unit >= 0xA0 && unit <= 0xFF))
        return unit;
    for (int i = 0; i < 32; ++i) {
        if (high[i] == unit)
            return 0x80 + i;
    }
    return -1;
}

} // namespace

QString trimLeadingBlanks(const QString &text)
{
    qsizetype start = 0;
    while (start < text.size() && text.at(start) == u' ')
        ++start;
    return text.mid(start);
}

QString trimTrailingBlanks(const QString &text)
{
    qsizetype end = text.size();
    while (end > 0 && text.at(end - 1) == u' ')
        --end;
    return text.left(end);
}

QString trimBlanks(const QString &text)
{
    return trimLeadingBlanks(trimTrailingBlanks(text));
}

bool isWindows1252(QChar ch)
{
    return encode(ch.unicode()) >= 0;
}

QChar fromWindows1252(char byte)
{
    const auto value = static_cast<unsigned char>(byte);
    if (value >= 0x80 && value < 0xA0)
        return QChar(high[value - 0x80]);
    return QChar(value);
}

QString fromWindows1252(const QByteArray &bytes)
{
    QString text;
    text.reserve(bytes.size());
    for (char byte : bytes)
        text.append(fromWindows1252(byte));
    return text;
}

char toWindows1252(QChar ch)
{
    return toWindows1252(char32_t(ch.unicode()));
}

char toWindows1252(char32_t ch)
{
    // Code points above 0xFFFF skip encode, which takes only 16-bit units, and fall through to the
    // substitution below.
    const int code = ch <= 0xFFFF ? encode(char16_t(ch)) : -1;
    if (code >= 0)
        return static_cast<char>(code);
    return QChar::isSpace(ch) ? ' ' : '?';
}

QByteArray toWindows1252(const QString &text)
{
    // By character, not by UTF-16 unit: a character beyond 16 bits is one byte too.
    QByteArray bytes;
    bytes.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t ch = text.at(i).unicode();
        // An unpaired surrogate half is converted on its own; encode rejects it, so it becomes
        // '?'.
        if (QChar::isHighSurrogate(ch) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            ch = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
            ++i;
        }
        bytes.append(toWindows1252(ch));
    }
    return bytes;
}

QString fitForWindows1252(const QString &text, bool *dropped)
{
    // Composing first turns a base letter plus a combining mark into one precomposed character
    // where Unicode has one. That character can then fit the code page, where otherwise only the
    // letter would be kept.
    const QString composed = text.normalized(QString::NormalizationForm_C);
    QString fit;
    fit.reserve(composed.size());
    bool any = false;
    for (qsizetype i = 0; i < composed.size(); ++i) {
        const QChar ch = composed.at(i);
        const char16_t unit = ch.unicode();
        if (unit == u'\r' || unit == u'\n' || unit == 0x2028 || unit == 0x2029 || unit == 0x85) {
            // CR LF is one line break.
            if (unit == u'\r' && i + 1 < composed.size() && composed.at(i + 1) == u'\n')
                ++i;
            fit.append(u' ');
        } else if (unit == u'\t' || (ch.category() != QChar::Other_Control && isWindows1252(ch))) {
            fit.append(ch);
        } else {
            any = true; // a surrogate half, too: no character beyond 16 bits fits
        }
    }
    if (dropped)
        *dropped = any;
    return fit;
}

QByteArray toWindows1252Field(const QString &text, int width)
{
    // There is one byte per character, so cutting the bytes cuts the characters. A shorter text is
    // padded with blanks up to width: "ab" at width 5 becomes "ab   ".
    QByteArray bytes = toWindows1252(text).left(width);
    bytes.append(width - bytes.size(), ' ');
    return bytes;
}

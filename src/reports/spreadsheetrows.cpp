#include "spreadsheetrows.h"

#include "data/records.h"
#include "data/text.h"
#include "data/textforms.h"

#include <QtEndian>
#include <array>
#include <bit>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

using DateField = SpreadsheetRows::DateField;

// The UTF-8 form of every Windows-1252 byte, worked out once.
struct Utf8Table
{
    Utf8Table()
    {
        for (int byte = 0; byte < 256; ++byte) {
            const QByteArray utf8 = QString(fromWindows1252(char(byte))).toUtf8();
            length[byte] = quint8(utf8.size());
            std::memcpy(bytes[byte].data(), utf8.constData(), size_t(utf8.size()));
            plain[byte] = byte >= 0x20 && byte < 0x80 && byte != ';' && byte != '"';
        }
    }
    std::array<std::array<char, 4>, 256> bytes{};
    std::array<quint8, 256> length{};
    std::array<bool, 256> plain{}; // copied as it is: printable ASCII that needs no quotes
};

const Utf8Table &utf8Table()
{
    static const Utf8Table table;
    return table;
}

constexpr char digitPairs[] = "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
                              "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
                              "8081828384858687888990919293949596979899";

// The digits of `value`, written from the last back, two a division.
char *putDigits(char *out, std::uint64_t value)
{
    int count = 1;
    for (std::uint64_t rest = value; rest >= 10; rest /= 10)
        ++count;
    char *at = out + count;
    while (value >= 100) {
        const auto pair = unsigned(value % 100);
        value /= 100;
        at -= 2;
        std::memcpy(at, digitPairs + 2 * pair, 2);
    }
    if (value >= 10) {
        at -= 2;
        std::memcpy(at, digitPairs + 2 * value, 2);
    } else {
        *--at = char('0' + value);
    }
    return out + count;
}

// Every group of four digits, "0000" to "9999", beside how many digits its number has: an amount is a few
// lookups instead of a division per digit.
struct FourDigits
{
    FourDigits()
    {
        for (unsigned n = 0; n < 10000; ++n) {
            text[n] = {char('0' + n / 1000), char('0' + n / 100 % 10), char('0' + n / 10 % 10), char('0' + n % 10)};
            length[n] = quint8(n >= 1000 ? 4 : n >= 100 ? 3 : n >= 10 ? 2 : 1);
            decimals[n] = quint8(n % 10 != 0 ? 4 : n % 100 != 0 ? 3 : 2);
        }
    }
    std::array<std::array<char, 4>, 10000> text{};
    std::array<quint8, 10000> length{};
    std::array<quint8, 10000> decimals{}; // as the fraction of an amount: two, or up to four when it has them
};

const FourDigits &fourDigits()
{
    static const FourDigits table;
    return table;
}

// A number below 10 000 without leading zeros. The four bytes copied may reach into the next group: only its
// own digits count.
char *putShort(char *out, unsigned value, const FourDigits &digits)
{
    const int length = digits.length[value];
    std::memcpy(out, digits.text[value].data() + 4 - length, 4);
    return out + length;
}

// Whole units, "," and two decimals, or up to four when the stored value has them; "-" first when negative.
inline char *putAmount(char *out, qint64 ticks, const FourDigits &digits)
{
    // The magnitude in unsigned arithmetic: the most negative value has no positive counterpart.
    const std::uint64_t magnitude = ticks < 0 ? 0 - std::uint64_t(ticks) : std::uint64_t(ticks);
    *out = '-';
    out += ticks < 0 ? 1 : 0;
    const std::uint64_t units = magnitude / 10000;
    if (units < 10000) {
        out = putShort(out, unsigned(units), digits);
    } else if (units < 100000000) {
        out = putShort(out, unsigned(units / 10000), digits);
        std::memcpy(out, digits.text[units % 10000].data(), 4);
        out += 4;
    } else {
        out = putDigits(out, units);
    }
    *out++ = ',';
    const auto fraction = unsigned(magnitude - units * 10000);
    std::memcpy(out, digits.text[fraction].data(), 4);
    return out + digits.decimals[fraction];
}

bool startsLikeAFormula(unsigned char byte)
{
    return byte == '=' || byte == '+' || byte == '-' || byte == '@';
}

bool isFieldControl(unsigned char byte)
{
    return byte < 0x20 && byte != '\t' && byte != '\r' && byte != '\n';
}

// The careful way, for a description that holds a character to quote, to map or to guard.
char *putDescriptionSlowly(char *out, const unsigned char *field)
{
    unsigned char text[LedgerEntry::DescriptionWidth];
    for (int i = 0; i < LedgerEntry::DescriptionWidth; ++i)
        text[i] = isFieldControl(field[i]) ? ' ' : field[i];
    int begin = 0;
    int end = LedgerEntry::DescriptionWidth;
    while (begin < end && text[begin] == ' ')
        ++begin;
    while (end > begin && text[end - 1] == ' ')
        --end;
    bool quoted = false;
    for (int i = begin; i < end; ++i)
        quoted = quoted || text[i] == ';' || text[i] == '"' || text[i] == '\r' || text[i] == '\n';
    if (quoted)
        *out++ = '"';
    if (begin < end && (startsLikeAFormula(text[begin]) || text[begin] == '\t'))
        *out++ = '\'';
    const Utf8Table &utf8 = utf8Table();
    for (int i = begin; i < end; ++i) {
        const unsigned char byte = text[i];
        if (byte == '"')
            *out++ = '"';
        std::memcpy(out, utf8.bytes[byte].data(), 4);
        out += utf8.length[byte];
    }
    if (quoted)
        *out++ = '"';
    return out;
}

#if defined(__SSE2__)

// `count` bytes of plain text 16 at a time, from at most 45 bytes into a description: the last load ends inside
// the record. The row has room for the bytes written past the text.
char *copyPlain(char *out, const char *from, int count)
{
    int at = 0;
    do {
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + at),
                         _mm_loadu_si128(reinterpret_cast<const __m128i *>(from + at)));
        at += 16;
    } while (at < count);
    return out + count;
}

// Characters [begin, end) of a field that needs no care: the plain runs copied whole, the letters (the bits of `high`)
// mapped one by one.
inline char *putPlainAndLetters(char *out, const char *field, int begin, int end, std::uint64_t high,
                                const Utf8Table &utf8)
{
    int at = begin;
    for (; high != 0; high &= high - 1) {
        const int letter = std::countr_zero(high);
        out = copyPlain(out, field + at, letter - at);
        const auto byte = static_cast<unsigned char>(field[letter]);
        std::memcpy(out, utf8.bytes[byte].data(), 4);
        out += utf8.length[byte];
        at = letter + 1;
    }
    return copyPlain(out, field + at, end - at);
}

// Most descriptions are plain text with a few accented letters: the whole field is looked at in three loads (the
// last one reaches into the amount, inside the record), the plain runs copied whole, the letters mapped one by
// one. A description with a character to quote, to blank or to guard takes the careful way.
char *putDescription(char *out, const char *field, const Utf8Table &utf8)
{
    const __m128i blank = _mm_set1_epi8(' ');
    std::uint64_t filled = 0;
    std::uint64_t special = 0; // controls, ";", quotes and bytes from 0x80 on
    std::uint64_t high = 0;
    for (int part = 0; part < 3; ++part) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(field + 16 * part));
        // A signed compare: below the blank are the controls and every byte from 0x80 on.
        const __m128i odd =
            _mm_or_si128(_mm_cmplt_epi8(bytes, blank), _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(';')),
                                                                    _mm_cmpeq_epi8(bytes, _mm_set1_epi8('"'))));
        filled |= std::uint64_t(~_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, blank)) & 0xFFFF) << (16 * part);
        special |= std::uint64_t(_mm_movemask_epi8(odd)) << (16 * part);
        high |= std::uint64_t(_mm_movemask_epi8(bytes)) << (16 * part);
    }
    constexpr std::uint64_t Field = (std::uint64_t(1) << LedgerEntry::DescriptionWidth) - 1;
    filled &= Field;
    high &= Field;
    if (filled == 0)
        return out;
    const int begin = std::countr_zero(filled);
    const int end = 64 - std::countl_zero(filled);
    if ((special & ~high & Field) != 0 || startsLikeAFormula(static_cast<unsigned char>(field[begin])))
        return putDescriptionSlowly(out, reinterpret_cast<const unsigned char *>(field));
    return putPlainAndLetters(out, field, begin, end, high, utf8);
}

#else

// Most descriptions are plain text: copied in one pass, which gives way to the careful one at the first
// character that needs care.
char *putDescription(char *out, const char *field, const Utf8Table &utf8)
{
    const auto *text = reinterpret_cast<const unsigned char *>(field);
    int begin = 0;
    int end = LedgerEntry::DescriptionWidth;
    while (begin < end && text[begin] == ' ')
        ++begin;
    // The padding, eight blanks at a time.
    std::uint64_t word = 0;
    while (end - begin >= 8 && (std::memcpy(&word, text + end - 8, 8), word == 0x2020202020202020ULL))
        end -= 8;
    while (end > begin && text[end - 1] == ' ')
        --end;
    if (begin < end && startsLikeAFormula(text[begin]))
        return putDescriptionSlowly(out, text);
    char *const start = out;
    for (int i = begin; i < end;) {
        // A run of plain characters in one copy.
        int plain = i;
        while (plain < end && utf8.plain[text[plain]])
            ++plain;
        std::memcpy(out, text + i, size_t(plain - i));
        out += plain - i;
        if (plain == end)
            break;
        const unsigned char byte = text[plain];
        if (byte < 0x80)
            return putDescriptionSlowly(start, text);
        std::memcpy(out, utf8.bytes[byte].data(), 4);
        out += utf8.length[byte];
        i = plain + 1;
    }
    return out;
}

#endif

#if defined(__x86_64__)

#define WITH_AVX2 __attribute__((target("avx2,bmi,bmi2")))

// The same description looked at on processors that have AVX2: the field in two loads, bytes 0 to 31 and 29 to 44,
// against constants made once for all the rows.
struct Avx2Description
{
    const Utf8Table &utf8;
    __m256i blank;
    __m256i semicolon;
    __m256i quote;
    __m256i control;

    WITH_AVX2 char *operator()(char *out, const char *field) const
    {
        const __m256i head = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(field));
        const __m128i tail = _mm_loadu_si128(reinterpret_cast<const __m128i *>(field + 29));
        const auto bits = [](__m256i head, __m128i tail) WITH_AVX2 {
            return std::uint64_t(unsigned(_mm256_movemask_epi8(head))) |
                   std::uint64_t(unsigned(_mm_movemask_epi8(tail))) << 29;
        };
        const auto low = [](__m256i wide) WITH_AVX2 { return _mm256_castsi256_si128(wide); };
        constexpr std::uint64_t Field = (std::uint64_t(1) << LedgerEntry::DescriptionWidth) - 1;
        const std::uint64_t filled = ~bits(_mm256_cmpeq_epi8(head, blank), _mm_cmpeq_epi8(tail, low(blank))) & Field;
        if (filled == 0)
            return out;
        // At most 0x1F as signed bytes: the controls and every byte from 0x80 on.
        const __m256i headOdd =
            _mm256_or_si256(_mm256_cmpeq_epi8(_mm256_min_epi8(head, control), head),
                            _mm256_or_si256(_mm256_cmpeq_epi8(head, semicolon), _mm256_cmpeq_epi8(head, quote)));
        const __m128i tailOdd =
            _mm_or_si128(_mm_cmpeq_epi8(_mm_min_epi8(tail, low(control)), tail),
                         _mm_or_si128(_mm_cmpeq_epi8(tail, low(semicolon)), _mm_cmpeq_epi8(tail, low(quote))));
        std::uint64_t high = bits(head, tail);
        const int begin = std::countr_zero(filled);
        const int end = 64 - std::countl_zero(filled);
        if ((bits(headOdd, tailOdd) & ~high) != 0 || startsLikeAFormula(static_cast<unsigned char>(field[begin])))
            return putDescriptionSlowly(out, reinterpret_cast<const unsigned char *>(field));
        if (high == 0 && begin == 0) {
            // Plain text from the start of the field: straight from the registers.
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(out), head);
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 29), tail);
            return out + end;
        }
        return putPlainAndLetters(out, field, begin, end, high, utf8);
    }
};

bool hasAvx2()
{
    static const bool has =
        __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2");
    return has;
}

#else

bool hasAvx2()
{
    return false;
}

#endif

// The longest row: a date, 45 characters of three UTF-8 bytes, quotes, an apostrophe, two amounts of 21
// characters and the separators (198 bytes), with room for the 16 bytes at most that copies write past the text and
// for the 45 bytes of a whole field written at once near the start of a row.
static_assert(SpreadsheetRows::MaxRow >= 198 + 16);

// Day, month and year of a Julian day in the proleptic Gregorian calendar QDate keeps, worked out in a few integer
// steps (Howard Hinnant's days-to-civil): rows change dates often, and QDate's getters each go through its general
// calendar code. Agrees with QDate for every year from 1 on.
struct CivilDate
{
    qint64 year;
    unsigned month;
    unsigned day;
};

constexpr CivilDate civilDate(qint64 julianDay)
{
    const qint64 days = julianDay - 1721120; // from 1 March of year 0
    const qint64 era = (days >= 0 ? days : days - 146096) / 146097;
    const auto dayOfEra = unsigned(days - era * 146097);
    const unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const unsigned shiftedMonth = (5 * dayOfYear + 2) / 153; // March is 0
    const unsigned month = shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9;
    return {qint64(yearOfEra) + era * 400 + (month <= 2 ? 1 : 0), month, dayOfYear - (153 * shiftedMonth + 2) / 5 + 1};
}
static_assert(civilDate(2415019).year == 1899 && civilDate(2415019).month == 12 && civilDate(2415019).day == 30);
static_assert(civilDate(2451604).year == 2000 && civilDate(2451604).month == 2 && civilDate(2451604).day == 29);

// The date field and its ";": "dd/mm/aaaa;", or the ";" alone for a date with no calendar day. Returns its length.
int putDate(char *field, std::uint64_t bits)
{
    double date = 0;
    std::memcpy(&date, &bits, sizeof date);
    // A calendar day is one from 1 January 100 to 31 December 9999: four digits of year.
    const auto julianDay = calendarJulianDay(date);
    if (!julianDay) {
        field[0] = ';';
        return 1;
    }
    const CivilDate civil = civilDate(*julianDay);
    std::memcpy(field, digitPairs + 2 * civil.day, 2);
    field[2] = '/';
    std::memcpy(field + 3, digitPairs + 2 * civil.month, 2);
    field[5] = '/';
    std::memcpy(field + 6, digitPairs + 2 * (civil.year / 100), 2);
    std::memcpy(field + 8, digitPairs + 2 * (civil.year % 100), 2);
    field[10] = ';';
    return 11;
}

// Every row of `count` records from `at` on; the description is `describe`'s to write. Returns the end.
template <typename Describe>
[[gnu::always_inline]] inline char *putRows(const char *records, qint32 count, char *at, DateField &last,
                                            const Describe &describe)
{
    const FourDigits &digits = fourDigits();
    // The last date in locals: every byte the rows store could alias the caller's.
    DateField date = last;
    for (qint32 n = 0; n < count; ++n) {
        const char *record = records + qsizetype(n) * LedgerEntry::Size;
        const auto dateBits = qFromLittleEndian<std::uint64_t>(record);
        if (dateBits != date.bits) {
            date.bits = dateBits;
            date.length = putDate(date.text, dateBits);
        }
        std::memcpy(at, date.text, sizeof date.text);
        at += date.length;
        at = describe(at, record + 8);
        *at++ = ';';
        // The amount under Débito or under Crédito: the field before it is empty for a credit, the one after
        // it for a debit.
        const bool debit = record[61] == 'D';
        *at = ';';
        at += debit ? 0 : 1;
        at = putAmount(at, qFromLittleEndian<qint64>(record + 53), digits);
        *at = ';';
        at += debit ? 1 : 0;
        // Four bytes stored, three kept: the amount that follows writes over the last.
        std::memcpy(at, debit ? ";D;;" : ";C;;", 4);
        at += 3;
        at = putAmount(at, qFromLittleEndian<qint64>(record + 62), digits);
        *at++ = '\r';
        *at++ = '\n';
    }
    last = date;
    return at;
}

char *putRowsBaseline(const char *records, qint32 count, char *at, DateField &last)
{
    const Utf8Table &utf8 = utf8Table();
    return putRows(records, count, at, last,
                   [&utf8](char *out, const char *field) { return putDescription(out, field, utf8); });
}

#if defined(__x86_64__)

WITH_AVX2 char *putRowsAvx2(const char *records, qint32 count, char *at, DateField &last)
{
    Avx2Description describe{utf8Table(), _mm256_set1_epi8(' '), _mm256_set1_epi8(';'), _mm256_set1_epi8('"'),
                             _mm256_set1_epi8(0x1F)};
    // Hidden from the optimiser, which would otherwise build them again for every row.
    asm("" : "+x"(describe.blank), "+x"(describe.semicolon), "+x"(describe.quote), "+x"(describe.control));
    return putRows(records, count, at, last, describe);
}

#endif

} // namespace

SpreadsheetRows::SpreadsheetRows(Instructions instructions) : m_avx2{instructions == Instructions::Widest && hasAvx2()}
{
}

void SpreadsheetRows::append(const char *records, qint32 count, QByteArray &out)
{
    const qsizetype held = out.size();
    out.resize(held + qsizetype(count) * MaxRow);
    char *at = out.data() + held;
#if defined(__x86_64__)
    if (m_avx2)
        at = putRowsAvx2(records, count, at, m_date);
    else
#endif
        at = putRowsBaseline(records, count, at, m_date);
    out.resize(at - out.constData());
}

#include "spreadsheetexport.h"

#include "data/datastore.h"
#include "data/historyfile.h"
#include "data/ledgerfile.h"
#include "data/records.h"
#include "data/text.h"
#include "data/textforms.h"

#include <QFileInfo>
#include <QIODevice>
#include <QtEndian>
#include <array>
#include <bit>
#include <cstring>
#include <limits>
#include <thread>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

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

// The digits of `value`, at least `minDigits` of them with leading zeros; returns the end. Written from the last
// digit back, two a division: a row holds three amounts.
char *putDigits(char *out, std::uint64_t value, int minDigits)
{
    int count = 1;
    for (std::uint64_t rest = value; rest >= 10; rest /= 10)
        ++count;
    count = count < minDigits ? minDigits : count;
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
    while (at > out)
        *--at = '0';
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
        out = putDigits(out, units, 1);
    }
    *out++ = ',';
    const auto fraction = unsigned(magnitude % 10000);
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

// The longest row: a date, 45 characters of three UTF-8 bytes, quotes, an apostrophe, two amounts of 21
// characters and the separators (198 bytes), with room for the 16 bytes at most that copies write past the text.
constexpr qsizetype MaxRow = 256;

} // namespace

namespace {

// The date field and its ";": "dd/mm/aaaa;", or the ";" alone for a date with no calendar day. Returns its length.
int putDate(char *field, std::uint64_t bits)
{
    double date = 0;
    std::memcpy(&date, &bits, sizeof date);
    const auto day = calendarDate(date);
    if (!day || day->year() < 1 || day->year() > 9999) {
        field[0] = ';';
        return 1;
    }
    char *text = putDigits(field, std::uint64_t(day->day()), 2);
    *text++ = '/';
    text = putDigits(text, std::uint64_t(day->month()), 2);
    *text++ = '/';
    text = putDigits(text, std::uint64_t(day->year()), 4);
    *text++ = ';';
    return int(text - field);
}

} // namespace

QByteArray spreadsheetHeader()
{
    return QByteArrayLiteral("\xEF\xBB\xBF") + QStringLiteral("Data;Descrição;Débito;Crédito;Tipo;Saldo\r\n").toUtf8();
}

void SpreadsheetRows::append(const char *records, qint32 count, QByteArray &out)
{
    const qsizetype held = out.size();
    out.resize(held + qsizetype(count) * MaxRow);
    char *at = out.data() + held;
    const Utf8Table &utf8 = utf8Table();
    const FourDigits &digits = fourDigits();
    // The last date in locals: every byte the rows store could alias the members.
    std::uint64_t lastDate = m_dateBits;
    int dateLength = m_dateLength;
    char date[sizeof m_date];
    std::memcpy(date, m_date, sizeof date);
    for (qint32 n = 0; n < count; ++n) {
        const char *record = records + qsizetype(n) * LedgerEntry::Size;
        const auto dateBits = qFromLittleEndian<std::uint64_t>(record);
        if (dateBits != lastDate || dateLength < 0) {
            lastDate = dateBits;
            dateLength = putDate(date, dateBits);
        }
        std::memcpy(at, date, sizeof date);
        at += dateLength;
        at = putDescription(at, record + 8, utf8);
        *at++ = ';';
        // The amount under Débito or under Crédito: the field before it is empty for a credit, the one after
        // it for a debit.
        const bool debit = record[61] == 'D';
        *at = ';';
        at += debit ? 0 : 1;
        at = putAmount(at, qFromLittleEndian<qint64>(record + 53), digits);
        *at = ';';
        at += debit ? 1 : 0;
        std::memcpy(at, debit ? ";D;" : ";C;", 3);
        at += 3;
        at = putAmount(at, qFromLittleEndian<qint64>(record + 62), digits);
        *at++ = '\r';
        *at++ = '\n';
    }
    m_dateBits = lastDate;
    m_dateLength = dateLength;
    std::memcpy(m_date, date, sizeof date);
    out.resize(at - out.constData());
}

namespace {

// From this many entries on, the later half of the rows is built on a second core.
constexpr qint64 SplitFrom = 8192;
// The end of the last run: the ledger is read to its end, whatever it holds by then.
constexpr qint64 ToTheEnd = std::numeric_limits<qint64>::max();

// Entries [begin, end) of the history followed by the ledger, read in pieces and handed to `consume`. The run
// that starts with the history opens it even when it takes none of its entries, and the run that ends with the
// ledger opens that, so that a file that cannot be read is reported whatever the split.
struct Run
{
    qint64 begin;
    qint64 end;
};

bool readRun(const DataStore &data, qint64 historyCount, Run run,
             const std::function<void(const char *records, qint32 count)> &consume, QString *why)
{
    if (run.begin == 0 || run.begin < historyCount) {
        QString error;
        if (!readRecordFile(data.historyPath(), consume, &error, run.begin, qMin(run.end, historyCount) - run.begin)) {
            *why = QString::fromLatin1(DataStore::HistoryName) + QStringLiteral(": ") + error;
            return false;
        }
    }
    if (run.end > historyCount) {
        const qint64 first = qMax(run.begin, historyCount) - historyCount;
        const qint64 count = run.end == ToTheEnd ? -1 : run.end - historyCount - first;
        if (!data.readLedgerInPieces(consume, first, count)) {
            *why = DataStore::ledgerUnreadable();
            return false;
        }
    }
    return true;
}

qint64 recordsIn(const QString &path)
{
    const QFileInfo info(path);
    return info.isFile() ? info.size() / LedgerEntry::Size : 0;
}

} // namespace

bool writeSpreadsheet(const DataStore &data, QIODevice &out, QString *why)
{
    const QByteArray header = spreadsheetHeader();
    if (out.write(header) != header.size())
        return false;
    const qint64 historyCount = recordsIn(data.historyPath());
    const qint64 total = historyCount + recordsIn(data.ledgerPath());
    const qint64 split = total >= SplitFrom ? total / 2 : ToTheEnd;

    // The later rows, built meanwhile into memory of their own; the thread ends before this function does.
    QByteArray later;
    QString laterWhy;
    bool laterRead = true;
    std::jthread second;
    if (split != ToTheEnd) {
        second = std::jthread([&] {
            // Room for rows of 64 bytes, a little more than most take, and for the widest piece on top.
            later.reserve((total - split) * 64 + qsizetype(LedgerFile::RecordsPerRead) * MaxRow);
            SpreadsheetRows rows;
            laterRead = readRun(
                data, historyCount, {split, ToTheEnd},
                [&](const char *records, qint32 count) { rows.append(records, count, later); }, &laterWhy);
        });
    }

    SpreadsheetRows rows;
    QByteArray buffer;
    bool written = true;
    QString firstWhy;
    const bool firstRead = readRun(
        data, historyCount, {0, split},
        [&](const char *records, qint32 count) {
            if (!written)
                return;
            buffer.resize(0);
            rows.append(records, count, buffer);
            written = out.write(buffer) == buffer.size();
        },
        &firstWhy);
    if (second.joinable())
        second.join();
    // A failed write leaves `why` empty: the caller knows why the file could not be written.
    if (!written)
        return false;
    if (!firstRead || !laterRead) {
        if (why)
            *why = firstRead ? laterWhy : firstWhy;
        return false;
    }
    return later.isEmpty() || out.write(later) == later.size();
}

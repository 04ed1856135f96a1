#include "spreadsheetexport.h"

#include "data/datastore.h"
#include "data/historyfile.h"
#include "data/records.h"
#include "data/text.h"
#include "data/textforms.h"

#include <QIODevice>
#include <QtEndian>
#include <array>
#include <cstring>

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
        }
    }
    std::array<std::array<char, 4>, 256> bytes{};
    std::array<quint8, 256> length{};
};

const Utf8Table &utf8Table()
{
    static const Utf8Table table;
    return table;
}

void appendDigits(QByteArray &out, std::uint64_t value, int minDigits)
{
    char digits[20];
    int count = 0;
    do {
        digits[count++] = char('0' + value % 10);
        value /= 10;
    } while (value > 0);
    for (; count < minDigits; ++count)
        digits[count] = '0';
    while (count > 0)
        out += digits[--count];
}

// Whole units, "," and two decimals, or up to four when the stored value has them; "-" first when negative.
void appendAmount(QByteArray &out, qint64 ticks)
{
    // The magnitude in unsigned arithmetic: the most negative value has no positive counterpart.
    const std::uint64_t magnitude = ticks < 0 ? 0 - std::uint64_t(ticks) : std::uint64_t(ticks);
    if (ticks < 0)
        out += '-';
    appendDigits(out, magnitude / 10000, 1);
    out += ',';
    std::uint64_t fraction = magnitude % 10000;
    int digits = 4;
    while (digits > 2 && fraction % 10 == 0) {
        fraction /= 10;
        --digits;
    }
    appendDigits(out, fraction, digits);
}

bool isFieldControl(unsigned char byte)
{
    return byte < 0x20 && byte != '\t' && byte != '\r' && byte != '\n';
}

void appendDescription(QByteArray &out, const char *field)
{
    unsigned char text[LedgerEntry::DescriptionWidth];
    for (int i = 0; i < LedgerEntry::DescriptionWidth; ++i) {
        const auto byte = static_cast<unsigned char>(field[i]);
        text[i] = isFieldControl(byte) ? ' ' : byte;
    }
    int begin = 0;
    int end = LedgerEntry::DescriptionWidth;
    while (begin < end && text[begin] == ' ')
        ++begin;
    while (end > begin && text[end - 1] == ' ')
        --end;
    bool quoted = false;
    for (int i = begin; i < end; ++i)
        quoted = quoted || text[i] == ';' || text[i] == '"' || text[i] == '\r' || text[i] == '\n';
    const bool formulaLike = begin < end && std::strchr("=+-@\t", text[begin]) != nullptr;
    if (quoted)
        out += '"';
    if (formulaLike)
        out += '\'';
    const Utf8Table &utf8 = utf8Table();
    for (int i = begin; i < end; ++i) {
        const unsigned char byte = text[i];
        if (byte < 0x80) {
            if (byte == '"')
                out += '"';
            out += char(byte);
        } else {
            out.append(utf8.bytes[byte].data(), utf8.length[byte]);
        }
    }
    if (quoted)
        out += '"';
}

} // namespace

QByteArray spreadsheetHeader()
{
    return QByteArrayLiteral("\xEF\xBB\xBF") + QStringLiteral("Data;Descrição;Débito;Crédito;Tipo;Saldo\r\n").toUtf8();
}

void SpreadsheetRows::append(const char *records, qint32 count, QByteArray &out)
{
    for (qint32 n = 0; n < count; ++n) {
        const char *record = records + qsizetype(n) * LedgerEntry::Size;
        const auto dateBits = qFromLittleEndian<std::uint64_t>(record);
        if (dateBits != m_dateBits || m_dateLength < 0) {
            m_dateBits = dateBits;
            m_dateLength = 0;
            double date = 0;
            std::memcpy(&date, &dateBits, sizeof date);
            const auto day = calendarDate(date);
            if (day && day->year() >= 1 && day->year() <= 9999) {
                QByteArray text;
                appendDigits(text, std::uint64_t(day->day()), 2);
                text += '/';
                appendDigits(text, std::uint64_t(day->month()), 2);
                text += '/';
                appendDigits(text, std::uint64_t(day->year()), 4);
                std::memcpy(m_date, text.constData(), sizeof m_date);
                m_dateLength = int(sizeof m_date);
            }
        }
        out.append(m_date, m_dateLength);
        out += ';';
        appendDescription(out, record + 8);
        out += ';';
        const bool debit = record[61] == 'D';
        const qint64 amount = qFromLittleEndian<qint64>(record + 53);
        if (debit)
            appendAmount(out, amount);
        out += ';';
        if (!debit)
            appendAmount(out, amount);
        out += debit ? ";D;" : ";C;";
        appendAmount(out, qFromLittleEndian<qint64>(record + 62));
        out += "\r\n";
    }
}

bool writeSpreadsheet(const DataStore &data, QIODevice &out, QString *why)
{
    const QByteArray header = spreadsheetHeader();
    if (out.write(header) != header.size())
        return false;
    SpreadsheetRows rows;
    QByteArray buffer;
    bool written = true;
    const auto consume = [&](const char *records, qint32 count) {
        if (!written)
            return;
        buffer.clear();
        rows.append(records, count, buffer);
        written = out.write(buffer) == buffer.size();
    };
    QString historyError;
    if (!readRecordFile(historyPath(data.folder()), consume, &historyError)) {
        if (written && why)
            *why = QString::fromLatin1(HistoryName) + QStringLiteral(": ") + historyError;
        return false;
    }
    if (!data.readLedgerInPieces(consume)) {
        if (written && why)
            *why = QString::fromLatin1(DataStore::LedgerName) + QStringLiteral(": não foi possível ler o arquivo");
        return false;
    }
    return written;
}

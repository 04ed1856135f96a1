// Spreadsheet rows from any records: the widest instructions and the baseline ones write the same text, which is
// UTF-8 with one row of six fields per record, and no description starts like a formula.

#include "data/records.h"
#include "fuzzcheck.h"
#include "reports/spreadsheetrows.h"

#include <QList>
#include <QString>
#include <cstdint>

namespace {

QString hex(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex(' '));
}

// The rows, split where a CR LF ends one outside quotes; the fields of each, split at ";" outside quotes.
QList<QList<QByteArray>> parse(const QByteArray &text)
{
    QList<QList<QByteArray>> rows;
    QList<QByteArray> fields;
    QByteArray field;
    bool quoted = false;
    for (qsizetype at = 0; at < text.size(); ++at) {
        const char c = text.at(at);
        if (c == '"')
            quoted = !quoted;
        if (quoted || (c != ';' && c != '\r')) {
            field += c;
        } else if (c == ';') {
            fields.append(field);
            field.clear();
        } else if (at + 1 < text.size() && text.at(at + 1) == '\n') {
            fields.append(field);
            rows.append(fields);
            fields.clear();
            field.clear();
            ++at;
        } else {
            field += c;
        }
    }
    return rows;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Whole records only, as the export reads them; a piece of a few hundred at most.
    const auto count = qint32(qMin<size_t>(size / LedgerEntry::Size, 400));
    const QByteArray records(reinterpret_cast<const char *>(data), qsizetype(count) * LedgerEntry::Size);
    QByteArray widest;
    QByteArray baseline;
    SpreadsheetRows(SpreadsheetRows::Instructions::Widest).append(records.constData(), count, widest);
    SpreadsheetRows(SpreadsheetRows::Instructions::Baseline).append(records.constData(), count, baseline);
    check(widest == baseline, "both ways of building the rows write the same text", hex(records));
    check(QString::fromUtf8(baseline).toUtf8() == baseline, "the rows are UTF-8", hex(records));
    const auto rows = parse(baseline);
    check(rows.size() == count, "one row per record", hex(records));
    for (const QList<QByteArray> &row : rows) {
        check(row.size() == 6, "six fields in a row", hex(records));
        if (row.size() < 2)
            continue;
        QByteArray description = row.at(1);
        if (description.startsWith('"'))
            description = description.mid(1);
        check(description.isEmpty() || !QByteArrayView("=+-@\t").contains(description.at(0)),
              "no description starts like a formula", hex(records));
    }
    return 0;
}

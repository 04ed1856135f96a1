/*
 * Builds the cash-flow report. Ledger records are decoded and fed in file order into a
 * MonthGrouping, which keeps one running MonthGroup for each run of entries in one month and year.
 * The groups are then rendered as CR LF text, six lines each. groupByMonth feeds a ledger image
 * held in memory, while readCashFlow feeds the pieces DataStore reads and also updates the state.
 */
#include "cashflowreport.h"

#include "data/cashbookstate.h"
#include "data/datastore.h"
#include "data/records.h"
#include "data/text.h"
#include "data/textforms.h"
#include "savedialog.h"

#include <QtEndian>
#include <limits>

namespace {

const QString lineEnd = QStringLiteral("\r\n");
const QString dashes = QStringLiteral("\t----------");

// The fields the grouping needs, read straight from a 70-byte record.
struct Movement
{
    double date;
    Money amount;
    bool debit;
    Money balance;
};

Movement movementAt(const char *record)
{
    // Offsets within the record: the date as a little-endian double at 0, the amount's ticks at
    // 53, the debit/credit mark at 61 and the balance's ticks at 62. Any mark other than 'D'
    // counts as a credit.
    return {qFromLittleEndian<double>(record), Money::fromTicks(qFromLittleEndian<qint64>(record + 53)),
            record[61] == 'D', Money::fromTicks(qFromLittleEndian<qint64>(record + 62))};
}

MonthGroup startGroup(const Movement &entry, int year, int month)
{
    MonthGroup group;
    group.month = quint8(month);
    group.year = qint16(year);
    (entry.debit ? group.debitTotal : group.creditTotal) = entry.amount;
    (entry.debit ? group.debitCount : group.creditCount) = 1;
    // Only the entry's own side gets its amount and a count of 1; the other side stays zero.
    group.finalBalance = entry.balance;
    return group;
}

void addToGroup(MonthGroup &group, const Movement &entry)
{
    Money &total = entry.debit ? group.debitTotal : group.creditTotal;
    if (const auto sum = total.plus(entry.amount))
        total = *sum;
    ++(entry.debit ? group.debitCount : group.creditCount);
    group.finalBalance = entry.balance;
}

} // namespace

namespace {

// The grouping, fed record by record in file order.
class MonthGrouping final
{
  public:
    void add(const char *record)
    {
        const Movement entry = movementAt(record);
        // Entries of one day follow each other: the calendar is consulted once per distinct date.
        if (!(entry.date == m_lastDate)) {
            // Reached for the first entry too, since the NaN start never equals a date, and for
            // every entry whose date is NaN.
            m_lastDate = entry.date;
            const auto day = calendarDate(entry.date);
            m_year = day ? day->year() : 0;
            m_month = day ? day->month() : 0;
        }
        MonthGroup &last = m_groups.back();
        // The vector starts with one default group, so an empty ledger yields one all-zero group,
        // and the first entry overwrites that group instead of adding one beside it. Dates in Jan,
        // Jan, Feb, Jan give three groups: Jan with two entries, then Feb, then Jan.
        if (m_first)
            last = startGroup(entry, m_year, m_month);
        else if (m_month == last.month && qint16(m_year) == last.year)
            addToGroup(last, entry);
        else
            m_groups.push_back(startGroup(entry, m_year, m_month));
        m_first = false;
    }

    std::vector<MonthGroup> take() { return std::move(m_groups); }

  private:
    std::vector<MonthGroup> m_groups = std::vector<MonthGroup>(1);
    bool m_first{true};
    double m_lastDate{std::numeric_limits<double>::quiet_NaN()};
    int m_year{0};
    int m_month{0};
};

} // namespace

std::vector<MonthGroup> groupByMonth(const QByteArray &ledger)
{
    MonthGrouping grouping;
    // A trailing partial record, cut off by the integer division, is ignored.
    const qsizetype count = ledger.size() / LedgerEntry::Size;
    for (qsizetype n = 0; n < count; ++n)
        grouping.add(ledger.constData() + n * LedgerEntry::Size);
    return grouping.take();
}

std::vector<MonthGroup> readCashFlow(CashBookState &state, const DataStore &data)
{
    MonthGrouping grouping;
    qint64 count = 0;
    QByteArray newest;
    const bool read = data.readLedgerInPieces([&](const char *records, qint32 inPiece) {
        for (qint32 i = 0; i < inPiece; ++i)
            grouping.add(records + qsizetype(i) * LedgerEntry::Size);
        count += inPiece;
        // Copied on each piece, so that after the last piece it holds the newest record of the
        // ledger.
        newest = QByteArray(records + qsizetype(inPiece - 1) * LedgerEntry::Size, LedgerEntry::Size);
    });
    // A failed read discards whatever was grouped so far.
    if (!read)
        return std::vector<MonthGroup>(1);
    // Counted in 64 bits and clamped to the largest qint32.
    state.entryCount = qint32(qMin<qint64>(count, std::numeric_limits<qint32>::max()));
    if (count > 0)
        state.lastEntry = LedgerEntry::fromBytes(newest.constData());
    return grouping.take();
}

QString cashFlowReportText(const std::vector<MonthGroup> &groups, double now)
{
    const CurrencyForm currency;
    // Index 0 stays empty, so a month outside 1..12 prints no name.
    QString months[13];
    for (int month = 1; month <= 12; ++month)
        months[month] = formatMonthName(month);
    QString text;
    text.reserve(200 + qsizetype(groups.size()) * 200);
    // Each line is appended piece by piece into the one growing text.
    const auto line = [&text](std::initializer_list<QStringView> pieces) {
        for (QStringView piece : pieces)
            text += piece;
        text += lineEnd;
    };
    line({});
    line({});
    line({u"\tRELATÓRIO DE FLUXO DE CAIXA"});
    line({});
    line({u"\t", formatLongDate(now)});
    line({});
    line({});
    line({dashes});
    for (const MonthGroup &group : groups) {
        line({u" Ano: ", QString::number(group.year), u" - Mês: ", months[group.month <= 12 ? group.month : 0]});
        // The two counts are added in 64 bits, so their sum cannot overflow.
        line({u" Operações: ", QString::number(qint64(group.creditCount) + group.debitCount)});
        line({u" Créditos: ", currency(group.creditTotal), u"  (", QString::number(group.creditCount), u")"});
        line({u" Débitos: ", currency(group.debitTotal), u"  (", QString::number(group.debitCount), u")"});
        line({u" Saldo final: ", currency(group.finalBalance)});
        line({dashes});
    }
    return text;
}

QByteArray reportFileBytes(const QString &reportText)
{
    return toWindows1252(reportText + lineEnd);
}

QString StripTerminator(const QString &strString)
{
    const qsizetype nul = strString.indexOf(QChar(u'\0'));
    return nul < 0 ? strString : strString.left(nul);
}

QString withTxtExtension(const QString &path)
{
    return withExtension(path, QStringLiteral(".txt"));
}

#include "cashflowreport.h"

#include "data/cashbookstate.h"
#include "data/datastore.h"
#include "data/records.h"
#include "data/text.h"
#include "data/textforms.h"

namespace {

const QString lineEnd = QStringLiteral("\r\n");
const QString dashes = QStringLiteral("\t----------");

MonthGroup startGroup(const LedgerEntry &entry)
{
    MonthGroup group;
    if (const auto day = calendarDate(entry.date)) {
        group.month = quint8(day->month());
        group.year = qint16(day->year());
    }
    if (entry.isDebit()) {
        group.debitTotal = entry.amount;
        group.debitCount = 1;
    } else {
        group.creditTotal = entry.amount;
        group.creditCount = 1;
    }
    group.finalBalance = entry.balance;
    return group;
}

void addToGroup(MonthGroup &group, const LedgerEntry &entry)
{
    Money &total = entry.isDebit() ? group.debitTotal : group.creditTotal;
    qint32 &count = entry.isDebit() ? group.debitCount : group.creditCount;
    if (const auto sum = total.plus(entry.amount))
        total = *sum;
    ++count;
    group.finalBalance = entry.balance;
}

} // namespace

std::vector<MonthGroup> groupByMonth(const QByteArray &ledger)
{
    std::vector<MonthGroup> groups(1);
    const qsizetype count = ledger.size() / LedgerEntry::Size;
    for (qsizetype n = 0; n < count; ++n) {
        const LedgerEntry entry = LedgerEntry::fromBytes(ledger.constData() + n * LedgerEntry::Size);
        const MonthGroup fresh = startGroup(entry);
        if (n == 0)
            groups.back() = fresh;
        else if (fresh.month == groups.back().month && fresh.year == groups.back().year)
            addToGroup(groups.back(), entry);
        else
            groups.push_back(fresh);
    }
    return groups;
}

std::vector<MonthGroup> readCashFlow(CashBookState &state, const DataStore &data)
{
    const auto ledger = data.readLedger();
    if (!ledger)
        return std::vector<MonthGroup>(1);
    const qsizetype count = ledger->size() / LedgerEntry::Size;
    state.entryCount = qint32(count);
    if (count > 0)
        state.lastEntry = LedgerEntry::fromBytes(ledger->constData() + (count - 1) * LedgerEntry::Size);
    return groupByMonth(*ledger);
}

QString cashFlowReportText(const std::vector<MonthGroup> &groups, double now)
{
    QString text;
    text += lineEnd + lineEnd;
    text += QStringLiteral("\tRELATÓRIO DE FLUXO DE CAIXA") + lineEnd + lineEnd;
    text += u'\t' + formatLongDate(now) + lineEnd + lineEnd + lineEnd;
    text += dashes + lineEnd;
    for (const MonthGroup &group : groups) {
        text += QStringLiteral(" Ano: ") + formatWholeNumber(group.year) + QStringLiteral(" - Mês: ") +
                formatMonthName(group.month) + lineEnd;
        text +=
            QStringLiteral(" Operações: ") + formatWholeNumber(qint64(group.creditCount) + group.debitCount) + lineEnd;
        text += QStringLiteral(" Créditos: ") + formatCurrency(group.creditTotal) + QStringLiteral("  (") +
                formatWholeNumber(group.creditCount) + u')' + lineEnd;
        text += QStringLiteral(" Débitos: ") + formatCurrency(group.debitTotal) + QStringLiteral("  (") +
                formatWholeNumber(group.debitCount) + u')' + lineEnd;
        text += QStringLiteral(" Saldo final: ") + formatCurrency(group.finalBalance) + lineEnd;
        text += dashes + lineEnd;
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
    const QString trimmed = trimBlanks(path);
    if (trimmed.right(4).toLower() != QLatin1String(".txt"))
        return trimmed + QStringLiteral(".txt");
    return path;
}

#pragma once

#include "data/money.h"

#include <QByteArray>
#include <QString>
#include <vector>

struct CashBookState;
class DataStore;

// The totals of one run of consecutive ledger entries that fall in one calendar month.
struct MonthGroup
{
    quint8 month{0}; // 1..12; 0 in the empty-ledger group and for a date with no calendar day
    qint16 year{0};
    Money creditTotal;
    qint32 creditCount{0};
    Money debitTotal;
    qint32 debitCount{0};
    Money finalBalance;

    bool operator==(const MonthGroup &) const = default;
};

// The groups of a whole ledger image (70-byte records, oldest first), in file order. A month that
// returns after another one starts a new group; an empty ledger gives one all-zero group. A sum that
// would leave the money range keeps its previous total while the count still grows.
std::vector<MonthGroup> groupByMonth(const QByteArray &ledger);

// Counts and groups the ledger in one pass over the file: sets entryCount and leaves lastEntry on the newest entry
// (unchanged for an empty ledger). When the ledger cannot be read the state is left alone and the one
// all-zero group stands.
std::vector<MonthGroup> readCashFlow(CashBookState &state, const DataStore &data);

// The report text, every line ended by CR LF; `now` is the date shown in its header.
QString cashFlowReportText(const std::vector<MonthGroup> &groups, double now);

// What a save writes: the report text and one more CR LF, in Windows-1252.
QByteArray reportFileBytes(const QString &reportText);

// The characters before the first NUL, or the whole text when it holds none.
QString StripTerminator(const QString &strString);

// The chosen path with ".txt" appended (to the path trimmed of blanks) unless it already ends in
// ".txt" in any letter case; in that case the path is kept exactly as chosen.
QString withTxtExtension(const QString &path);

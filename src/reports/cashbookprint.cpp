/*
 * Prints the cash book through a PrintDevice: a title line with today's long date, a column
 * header, the newest entries one row each, and a dashed footer with today's date. Each device call
 * reports success, and the first failure returns false at once. While it prints, it stores the
 * ledger's entry count and each printed entry in the state, so lastEntry ends on the newest one.
 */
#include "cashbookprint.h"

#include "data/cashbookstate.h"
#include "data/datastore.h"
#include "data/text.h"
#include "data/textforms.h"
#include "platform/printdevice.h"

namespace {

// The newest entries printed: the last 500 and the one before them.
constexpr qint32 printWindow = 500;
// A page holds 72 lines. The first page already has 4 of them used by the title block, so it takes
// 68 rows. Each later page takes 71, because one line goes to the blank line printed after the
// break.
constexpr int linesPerPage = 72;
constexpr int titleBlockLines = 4;

using Items = std::vector<PrintDevice::Item>;

bool setBodyFont(PrintDevice &device)
{
    return device.setFontName(QStringLiteral("Arial")) && device.setFontSize(8);
}

Items rowOf(const LedgerEntry &entry)
{
    const QString amount = formatNumber(entry.amount);
    // The second value of each item is its column. The amount goes to the debit column or to the
    // credit column by the entry's kind, and the other column is left empty.
    return {{formatShortYearDate(entry.date), 0},
            {trimBlanks(entry.description), 12},
            {entry.isDebit() ? amount : QString(), 70},
            {entry.isDebit() ? QString() : amount, 85},
            {QString(entry.kind), 100},
            {formatCurrency(entry.balance), 112}};
}

} // namespace

bool printCashBook(PrintDevice &device, CashBookState &state, const DataStore &data)
{
    const QString today = formatLongDate(todayDate());
    if (!device.killDoc() || !device.setFontName(QStringLiteral("ARIAL")) || !device.setFontSize(14) ||
        !device.setScaleTop(-300) || !device.setCurrentY(300) || !device.setScaleLeft(-600))
        return false;
    if (!device.printLine({{QStringLiteral(" Cx     LIVRO CAIXA"), 0}, {QStringLiteral("       "), 0}, {today, 0}}))
        return false;
    if (!device.setFontBold(false) || !device.printLine({}))
        return false;
    if (!setBodyFont(device) || !device.printLine({{QStringLiteral("   Data"), 0},
                                                   {QStringLiteral("       Operação"), 12},
                                                   {QStringLiteral("Débito"), 72},
                                                   {QStringLiteral("Crédito"), 87},
                                                   {QStringLiteral("D/C"), 99},
                                                   {QStringLiteral(" Saldo"), 112}}))
        return false;
    if (!device.printLine({}))
        return false;

    const auto count = data.countEntries();
    if (!count)
        return false;
    state.entryCount = *count;
    // With 1200 entries, first is 700 and 501 rows are printed; with 300, first is 1 and all 300
    // are printed.
    const qint32 first = *count <= printWindow ? 1 : *count - printWindow;
    const qint32 printed = *count - first + 1;
    // An empty ledger gives printed 0, so no read is made and the empty list that stands in its
    // place prints no rows.
    const auto entries = printed > 0 ? data.readEntries(first, printed) : std::vector<LedgerEntry>();
    if (!entries)
        return false;
    int lines = titleBlockLines;
    for (const LedgerEntry &entry : *entries) {
        state.lastEntry = entry;
        if (!device.printLine(rowOf(entry)))
            return false;
        if (++lines == linesPerPage) {
            if (!device.newPage() || !device.printLine({}) || !setBodyFont(device))
                return false;
            lines = 1;
        }
    }

    if (!setBodyFont(device) || !device.printLine({}) || !device.printLine({}))
        return false;
    const Items footer{{QString(93, u'-') + u' ', 0},
                       {formatPlainDate(todayDate()), 0},
                       {u' ' + QString(25, u'-') + QStringLiteral("    "), 0}};
    return device.printLine(footer) && device.endDoc();
}

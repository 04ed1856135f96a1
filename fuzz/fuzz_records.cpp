// The ledger and wallet record decoders: any bytes decode, write back as they were read (a short input as
// its bytes followed by zeros), and every text form of the decoded values is made without fault.

#include "data/records.h"
#include "data/text.h"
#include "data/textforms.h"
#include "fuzzcheck.h"

#include <QLocale>
#include <algorithm>
#include <cstdint>

namespace {

// Cuts or pads the input to exactly `width` bytes: 5 input bytes with a width of 70 give those 5
// and then 65 zero bytes, and 100 input bytes give their first 70. This is the image each decoder
// is held to.
QByteArray zeroFilled(const char *bytes, size_t size, int width)
{
    QByteArray record(bytes, qsizetype(std::min<size_t>(size, size_t(width))));
    record.append(width - record.size(), '\0');
    return record;
}

// The failing bytes as spaced hex pairs, printed by check when a property breaks.
QString hex(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex(' '));
}

void checkMoneyForms(Money value)
{
    check(!formatNumber(value).isEmpty() && !formatCurrency(value).isEmpty(), "money has a text form",
          QString::number(value.ticks()));
}

// The date arrives as whatever double the decoder made of the bytes; 17 significant digits in the
// context let the exact failing value be typed back in.
void checkDateForms(double date)
{
    const auto day = calendarDate(date);
    const QString plain = formatPlainDate(date);
    check(day.has_value() != plain.isEmpty(), "a date has a plain form exactly when it has a calendar day",
          QString::number(date, 'g', 17));
    const QString shortYear = formatShortYearDate(date);
    const QString dashed = formatDashedDate(date);
    const QString longDate = formatLongDate(date);
    if (day) {
        // Two digits each for day, month and year, plus two separators, make the 8 characters.
        check(shortYear.size() == 8 && dashed.size() == 8, "two digits each for day, month and year",
              shortYear + u' ' + dashed);
        check(!longDate.isEmpty() && !formatMonthName(day->month()).isEmpty(), "long date and month name",
              QString::number(date, 'g', 17));
    }
}

} // namespace

// The text forms follow the regional locale, so it is set once for the whole run and every input
// is formatted under Portuguese (Brazil).
extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    useRegionalLocale(QLocale(QLocale::Portuguese, QLocale::Brazil));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const char *bytes = reinterpret_cast<const char *>(data);

    const LedgerEntry entry = LedgerEntry::fromBytes(bytes, qsizetype(size));
    const QByteArray ledgerBytes = zeroFilled(bytes, size, LedgerEntry::Size);
    check(entry.toBytes() == ledgerBytes, "a ledger record writes back as it was read", hex(ledgerBytes));
    check(entry.description.size() == LedgerEntry::DescriptionWidth, "45 characters of description", hex(ledgerBytes));
    // The 45 description bytes start at offset 8 of the record, so bytes 8 through 52 must come
    // back from the decoded text.
    check(toWindows1252(entry.description) == ledgerBytes.mid(8, LedgerEntry::DescriptionWidth),
          "the description is one character per byte", hex(ledgerBytes));
    // Byte 61 holds the kind; any other value there, lowercase or zero included, is not a debit.
    check(entry.isDebit() == (ledgerBytes.at(61) == 'D'), "only \"D\" is a debit", hex(ledgerBytes));
    checkDateForms(entry.date);
    checkMoneyForms(entry.amount);
    checkMoneyForms(entry.balance);
    // A posting continues the balance: the checked sums say overflow rather than wrap.
    const auto credit = entry.balance.plus(entry.amount);
    const auto debit = entry.balance.minus(entry.amount);
    // Two qint64 values always sum within 128 bits, so these are the true results. With a balance
    // at the qint64 maximum and an amount of 1 tick, the exact credit does not fit, and plus must
    // then return nothing.
    const __int128 exactCredit = __int128(entry.balance.ticks()) + entry.amount.ticks();
    const __int128 exactDebit = __int128(entry.balance.ticks()) - entry.amount.ticks();
    check(credit ? credit->ticks() == exactCredit : exactCredit != qint64(exactCredit), "checked addition",
          hex(ledgerBytes));
    check(debit ? debit->ticks() == exactDebit : exactDebit != qint64(exactDebit), "checked subtraction",
          hex(ledgerBytes));

    const WalletRecord wallet = WalletRecord::fromBytes(bytes, qsizetype(size));
    const QByteArray walletBytes = zeroFilled(bytes, size, WalletRecord::Size);
    check(wallet.toBytes() == walletBytes, "a wallet record writes back as it was read", hex(walletBytes));
    checkMoneyForms(wallet.bank);
    checkMoneyForms(wallet.cash);
    return 0;
}

#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>

class DataStore;
class QIODevice;

// The spreadsheet of every entry, written as Brazilian spreadsheets open it without questions: UTF-8 with a
// byte-order mark, CR LF, ";" between fields, dates dd/mm/aaaa, amounts with "," decimals and no grouping.
//
// Columns Data; Descrição; Débito; Crédito; Tipo; Saldo. A debit ("D") has its amount under Débito and Crédito
// empty, Tipo "D"; any other kind counts as a credit, as everywhere in the program: amount under Crédito, Tipo "C".
// Amounts keep every stored decimal: two, or up to four when the stored value has them, so that the columns add
// up to the balances. A date with no calendar day leaves its field empty. Descriptions lose their blanks at both
// ends; a control character other than tab and line breaks becomes a blank; one that begins with = + - @ or a tab
// gets an apostrophe first, so a spreadsheet never takes it for a formula; a field that holds ";", a quote or a
// line break is quoted, its quotes doubled.

// The byte-order mark and the header row.
QByteArray spreadsheetHeader();

// Turns 70-byte records into rows, one each, appended to a buffer.
class SpreadsheetRows final
{
  public:
    void append(const char *records, qint32 count, QByteArray &out);

  private:
    // Entries of one day follow each other: the calendar is consulted once per distinct date.
    std::uint64_t m_dateBits{~std::uint64_t(0)};
    char m_date[16]{}; // the date field and its ";", copied whole
    int m_dateLength{-1};
};

// Writes the header, then every entry of the history beside the ledger (where there is one) and of the ledger,
// oldest first, to `out`. False when a file could not be read, with the reason in `why`, or when a write to
// `out` failed (`why` left empty).
bool writeSpreadsheet(const DataStore &data, QIODevice &out, QString *why);

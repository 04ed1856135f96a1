#pragma once

#include <QByteArray>
#include <cstdint>

// Turns 70-byte records into spreadsheet rows, one each, appended to a buffer: Data; Descrição; Débito; Crédito;
// Tipo; Saldo, UTF-8, ";" between fields, CR LF after each row.
//
// A debit ("D") has its amount under Débito and Crédito empty, Tipo "D"; any other kind counts as a credit, as
// everywhere in the program: amount under Crédito, Tipo "C". Dates dd/mm/aaaa; amounts with "," decimals and no
// grouping, keeping every stored decimal: two, or up to four when the stored value has them, so that the columns
// add up to the balances. A date with no calendar day leaves its field empty. Descriptions lose their blanks at
// both ends; a control character other than tab and line breaks becomes a blank; one that begins with = + - @ or a
// tab gets an apostrophe first, so a spreadsheet never takes it for a formula; a field that holds ";", a quote or a
// line break is quoted, its quotes doubled.
class SpreadsheetRows final
{
  public:
    // The widest instructions this processor has, or the ones every processor of its kind has: the same text
    // either way.
    enum class Instructions { Widest, Baseline };
    explicit SpreadsheetRows(Instructions instructions = Instructions::Widest);

    // The room a row may take in the buffer while it is built; the buffer is cut to the rows' length after.
    static constexpr qsizetype MaxRow = 256;

    void append(const char *records, qint32 count, QByteArray &out);

    // Entries of one day follow each other: the calendar is consulted once per distinct date. It starts as the
    // field of a NaN, which has no calendar day.
    struct DateField
    {
        std::uint64_t bits{~std::uint64_t(0)};
        char text[16]{';'}; // the date field and its ";", copied whole
        int length{1};
    };

  private:
    DateField m_date;
    bool m_avx2;
};

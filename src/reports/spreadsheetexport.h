#pragma once

#include <QByteArray>
#include <QString>

class DataStore;
class QIODevice;

// The spreadsheet of every entry, written as Brazilian spreadsheets open it without questions: UTF-8 with a
// byte-order mark, CR LF, ";" between fields, dates dd/mm/aaaa, amounts with "," decimals and no grouping (the rows
// themselves: spreadsheetrows.h).

// The byte-order mark and the header row.
QByteArray spreadsheetHeader();

// Writes the header, then every entry of the history beside the ledger (where there is one) and of the ledger,
// oldest first, to `out`. False when a file could not be read, with the reason in `why`, or when a write to
// `out` failed (`why` left empty).
bool writeSpreadsheet(const DataStore &data, QIODevice &out, QString *why);

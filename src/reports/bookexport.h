#pragma once

struct CashBookState;
class DataStore;
struct Platform;
class QWidget;

// The cash book handed over as files, each through the save dialog; a file that cannot be written is named with
// the reason and nothing half-written is left behind.

// The printed pages as a PDF, on the default printer's paper (A4 when there is none). Like the print, it recounts
// the ledger and leaves lastEntry on the newest entry.
void saveBookAsPdf(QWidget *owner, CashBookState &state, const DataStore &data, Platform &platform);

// Every entry, the history's and then the ledger's, as a spreadsheet.
void saveBookAsSpreadsheet(QWidget *owner, const DataStore &data, Platform &platform);

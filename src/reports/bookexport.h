#pragma once

class DataStore;
struct Platform;
class QWidget;

// The cash book handed over as files, each through the save dialog; a file that cannot be written is named with
// the reason and nothing half-written is left behind.

// Every entry, the history's and then the ledger's, as a spreadsheet.
void saveBookAsSpreadsheet(QWidget *owner, const DataStore &data, Platform &platform);

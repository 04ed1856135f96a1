#pragma once

struct CashBookState;
class DataStore;
class PrintDevice;

// Prints the newest entries of the cash book; false when a step failed and the document was left unfinished.
bool printCashBook(PrintDevice &device, CashBookState &state, const DataStore &data);

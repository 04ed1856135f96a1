#include "cashbookprint.h"

bool printCashBook(PrintDevice &, CashBookState &, const DataStore &)
{
    return false;
}

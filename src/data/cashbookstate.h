#pragma once

#include "records.h"

#include <QString>

// The values every window shares for the whole run; owned by main and handed to the windows.
struct CashBookState
{
    qint32 entryCount{0};  // ledger records as last counted
    LedgerEntry lastEntry; // the newest entry; its balance is the running balance
    WalletRecord wallet;   // bank and cash as shown
    QString companyName;   // from "Cpt", read at load
};

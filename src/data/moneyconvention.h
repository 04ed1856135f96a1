#pragma once

#include <QString>
#include <optional>

// How the system's money setting writes an amount: its symbol, where the symbol stands, the blank beside it
// and where the sign goes, for a positive and for a negative amount. The regional settings may take these from
// another locale than the numbers and dates (LC_MONETARY beside LANG), so they are read on their own.
struct MoneyConvention
{
    struct Side
    {
        bool symbolFirst{true};
        int separation{1};   // 0: no blank; 1: a blank before the number; 2: a blank beside the sign
        int signPosition{1}; // 0: parentheses; 1: sign first; 2: sign last; 3: just before the symbol; 4: just after it
        QString sign;
    };

    QString symbol;
    QString decimal;
    QString group;
    Side positive;
    Side negative{.sign = QStringLiteral("-")};

    // The text around `number` (the digits, already grouped) for an amount of this sign.
    QString around(const QString &number, bool negativeAmount) const;
};

// The money setting of the process's environment (LC_ALL, LC_MONETARY, LANG); nullopt where there is none,
// that is the C or POSIX locale, or where the system cannot tell.
std::optional<MoneyConvention> systemMoneyConvention();

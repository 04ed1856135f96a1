#pragma once

#include "money.h"

#include <QString>

// The three readings of a typed amount.

// Ignores the regional settings and stops at the first character that does not fit (a comma always
// does): "12,50" reads 12. Never fails; 0 when no digit was read, an infinity beyond the double range.
double leadingValue(const QString &text);

// Whether the text is a number under the regional settings: blanks around it, digits with thousands
// separators anywhere before the one optional decimal separator, one sign before or after.
// Parentheses, currency symbols, exponents and &H/&O forms are not numbers here.
bool isNumericText(const QString &text);

struct ParsedMoney
{
    enum class Status { Ok, NotNumeric, OutOfRange };
    Status status{Status::NotNumeric};
    Money value{};

    bool ok() const { return status == Status::Ok; }
};

// Reads exactly the texts that isNumericText accepts, digit by digit, rounding the fifth decimal to
// the nearest ten-thousandth with ties to even.
ParsedMoney parseMoney(const QString &text);

// Whether a typed amount reads as below zero, by its leading value ("-5") or as a whole ("5-"): the amount
// boxes turn such a text into zero, so that no negative amount is ever posted or moved.
bool readsNegative(const QString &text);

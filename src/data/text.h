#pragma once

#include <QByteArray>
#include <QString>

// Blanks are byte 0x20 only: tabs and no-break spaces are kept, as the stored texts expect.
QString trimBlanks(const QString &text);
QString trimLeadingBlanks(const QString &text);
QString trimTrailingBlanks(const QString &text);

// Windows-1252, the single-byte code page of the data files and the exported report.
bool isWindows1252(QChar ch);
QChar fromWindows1252(char byte);
QString fromWindows1252(const QByteArray &bytes);
// Characters the code page cannot hold: space-like ones become a blank, others '?'.
char toWindows1252(QChar ch);
char toWindows1252(char32_t ch);
QByteArray toWindows1252(const QString &text);
// Typed or pasted text made fit for a stored description: composed (NFC), a line break turned into a blank,
// and every character the code page cannot hold or that is a control character other than the tab dropped.
// `dropped` tells whether anything was dropped.
QString fitForWindows1252(const QString &text, bool *dropped = nullptr);
// Exactly `width` bytes: cut after `width` characters, or padded on the right with blanks.
QByteArray toWindows1252Field(const QString &text, int width);

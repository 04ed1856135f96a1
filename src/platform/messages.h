#pragma once

#include <QString>

class QWidget;

// The program's message boxes, all titled "Bolsara".
namespace messages {

void exclamation(QWidget *owner, const QString &text);
void information(QWidget *owner, const QString &text);
// No icon; Yes, No and Cancel with Yes the default. True only for Yes.
bool askYesNoCancel(QWidget *owner, const QString &text);
// The question icon; Yes and No, with Yes the default only when `yesIsDefault`. True only for Yes.
bool askYesNo(QWidget *owner, const QString &text, bool yesIsDefault);

} // namespace messages

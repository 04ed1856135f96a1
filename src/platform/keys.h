#pragma once

class QKeyEvent;

// The virtual-key code of a key press: 8 Backspace, 13 Enter (keypad too), 27 Esc, 32 Space, 46 Delete,
// 48-57 digits of the main row, 65-90 letters whatever Shift says, 96-105 keypad digits, 112 F1,
// 115 F4; 16 for Shift alone; 0 for a key none of these name. Digits and letters are read from the
// physical key, so Shift+1 is still 49.
int virtualKey(const QKeyEvent *event);

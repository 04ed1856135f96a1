#pragma once

class QWidget;

// The focused control of `window` shows its focus mark from the window's first showing and whenever a key
// is pressed in it: the program is run from the keyboard, and the user must see where a key will go.
// Qt's styles draw the mark only after a Tab, never for a focus the program gives.
void showFocusMarks(QWidget *window);

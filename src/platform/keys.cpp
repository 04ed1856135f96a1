#include "keys.h"

#include <QKeyEvent>

namespace {

// X11 scan codes (evdev + 8) of the main row's digits and the letters, for keys whose symbol is shifted.
int fromScanCode(quint32 scan)
{
    static constexpr int digitRow[] = {49, 50, 51, 52, 53, 54, 55, 56, 57, 48}; // scan 10..19
    if (scan >= 10 && scan <= 19)
        return digitRow[scan - 10];
    static constexpr char rows[][11] = {"QWERTYUIOP", "ASDFGHJKL", "ZXCVBNM"};
    static constexpr quint32 starts[] = {24, 38, 52};
    for (int row = 0; row < 3; ++row) {
        const quint32 offset = scan - starts[row];
        if (scan >= starts[row] && offset < sizeof(rows[row]) - 1 && rows[row][offset] != '\0')
            return rows[row][offset];
    }
    return 0;
}

} // namespace

int virtualKey(const QKeyEvent *event)
{
    const int key = event->key();
    const bool keypad = event->modifiers() & Qt::KeypadModifier;
    if (keypad && key >= Qt::Key_0 && key <= Qt::Key_9)
        return 96 + (key - Qt::Key_0);
    if (key >= Qt::Key_0 && key <= Qt::Key_9)
        return 48 + (key - Qt::Key_0);
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return 65 + (key - Qt::Key_A);
    switch (key) {
    case Qt::Key_Backspace:
        return 8;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return 13;
    case Qt::Key_Shift:
        return 16;
    case Qt::Key_Escape:
        return 27;
    case Qt::Key_Space:
        return 32;
    case Qt::Key_Delete:
        return 46;
    case Qt::Key_F1:
        return 112;
    case Qt::Key_F4:
        return 115;
    default:
        break;
    }
    // A shifted symbol (Shift+1 gives '!'): the physical key tells which digit or letter it was.
    const int physical = fromScanCode(event->nativeScanCode());
    return physical;
}

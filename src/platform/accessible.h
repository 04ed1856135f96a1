#pragma once

#include <QString>

class QLabel;
class QWidget;

// What a screen reader says for a control, where the screen shows it only by its place: the name a user would
// say, and the caption on screen tied to it.
void nameForScreenReader(QWidget *control, const QString &name, QLabel *caption = nullptr);
// A label that shows a value beside a caption: the value on screen, and caption and value together for a screen
// reader, which hears of each change.
void showValue(QLabel *label, const QString &caption, const QString &value);

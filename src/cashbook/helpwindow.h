#pragma once

class QString;
class QWidget;

// The help text in a read-only window of the program's own, for a desktop where nothing opens a text file in
// a window. It belongs to `owner` and closes with it.
QWidget *openHelpWindow(const QString &path, QWidget *owner);

#pragma once

#include <QString>

struct Platform;
class QWidget;

// Where the save dialogs open: the drive of the program ("C:/") where paths have drive letters, the home folder
// elsewhere.
QString initialSaveFolder();

// The path with `extension` (".txt") appended to the path trimmed of blanks, unless it already ends in it in any
// letter case; then the path is kept exactly as chosen.
QString withExtension(const QString &path, const QString &extension);

// What a file handed over from the cash book is saved as.
struct SaveTarget
{
    QString filter; // e.g. "Documentos PDF (*.pdf)"
    QString title;
    QString proposedName;
    QString extension; // ".pdf"
};

// Asks for the path through the save dialog: the extension added, an existing file replaced only once the user
// agreed, a refusal bringing the dialog back. Empty when the user cancelled.
QString chooseSavePath(QWidget *owner, Platform &platform, const SaveTarget &target);

/*
 * Shared save-dialog helpers: the starting folder, the extension rule, and a path chooser that
 * loops until the user picks a new file, agrees to replace an existing one, or cancels.
 */
#include "savedialog.h"

#include "data/text.h"
#include "platform/messages.h"
#include "platform/platform.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

QString initialSaveFolder()
{
    const QString programFolder = QCoreApplication::applicationDirPath();
    // Qt's application path uses forward slashes, so "C:/Programs/Bolsara" gives "C:/".
    if (programFolder.size() >= 3 && programFolder.at(0).isLetter() && programFolder.at(1) == u':')
        return programFolder.left(3);
    return QDir::homePath();
}

QString withExtension(const QString &path, const QString &extension)
{
    const QString trimmed = trimBlanks(path);
    if (!trimmed.endsWith(extension, Qt::CaseInsensitive))
        return trimmed + extension;
    // "relatorio " becomes "relatorio.txt", while " a.TXT" already ends in the extension after
    // trimming and is returned with its blank.
    return path;
}

QString chooseSavePath(QWidget *owner, Platform &platform, const SaveTarget &target)
{
    Platform::SaveRequest request{target.filter, initialSaveFolder(), target.title, target.proposedName};
    for (;;) {
        const QString chosen = platform.saveFileName(owner, request);
        if (chosen.isEmpty())
            return {};
        const QString path = withExtension(chosen, target.extension);
        // Asked here, for the name with its extension: the dialog would ask about the name as typed.
        if (!QFileInfo::exists(path) ||
            messages::askYesNo(owner, QStringLiteral("O arquivo\n%1\njá existe. Deseja substituí-lo?").arg(path),
                               false))
            return path;
        const QFileInfo refused(path);
        // After a refusal, the dialog reopens in the refused file's folder with its name proposed.
        request.initialFolder = refused.absolutePath();
        request.proposedName = refused.fileName();
    }
}

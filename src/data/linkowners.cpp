/*
 * Checks each named file in the folder with lstat, so the link itself and not its target is
 * examined, and returns a message naming the first symbolic link owned by neither the effective
 * user nor root.
 */
#include "linkowners.h"

#include <QDir>
#include <QFile>

#ifdef Q_OS_UNIX
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

QString foreignLinkAmong(const QString &folder, const QStringList &names)
{
#ifdef Q_OS_UNIX
    for (const QString &name : names) {
        const QString path = QDir(folder).filePath(name);
        struct stat link
        {
        };
        // A name that does not exist or is not a symbolic link is skipped, so missing files never
        // count.
        if (::lstat(QFile::encodeName(path).constData(), &link) != 0 || !S_ISLNK(link.st_mode))
            continue;
        // Links of the effective user or of root (uid 0) are passed over.
        if (link.st_uid == ::geteuid() || link.st_uid == 0)
            continue;
        const passwd *owner = ::getpwuid(link.st_uid);
        // With no passwd entry for the owner, the numeric uid is named instead.
        const QString who = owner ? QString::fromLocal8Bit(owner->pw_name) : QString::number(link.st_uid);
        return QStringLiteral("O arquivo de dados\n%1\né um atalho (link simbólico) criado por outro usuário (%2), "
                              "que o Bolsara não segue: uma gravação iria para o arquivo que esse usuário "
                              "escolheu.\n\nApague o atalho ou ponha no lugar dele o arquivo verdadeiro.")
            .arg(path, who);
    }
#else
    // On Windows only an administrator makes symbolic links by default.
    Q_UNUSED(folder);
    Q_UNUSED(names);
#endif
    return {};
}

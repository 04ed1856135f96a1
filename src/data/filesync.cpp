#include "filesync.h"

#include <QFile>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

bool syncFile(QFileDevice &file)
{
    if (!file.flush())
        return false;
    const int handle = file.handle();
    return handle >= 0 && ::fdatasync(handle) == 0;
}

bool syncFolder(const QString &folder)
{
    const int handle = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (handle < 0)
        return false;
    const bool ok = ::fsync(handle) == 0;
    ::close(handle);
    return ok;
}

bool renameOver(const QString &from, const QString &to)
{
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

bool linkFile(const QString &from, const QString &to)
{
    return ::link(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

QString systemErrorText(int code)
{
    switch (code) {
    case ENOSPC:
        return QStringLiteral("não há espaço livre no disco");
    case EACCES:
    case EPERM:
        return QStringLiteral("sem permissão de acesso");
    case EROFS:
        return QStringLiteral("o disco é somente leitura");
    case ENOENT:
        return QStringLiteral("arquivo ou pasta não encontrado");
    case EIO:
        return QStringLiteral("erro de entrada/saída no disco");
    case EFBIG:
        return QStringLiteral("o arquivo ficaria grande demais");
    case EDQUOT:
        return QStringLiteral("a cota de disco do usuário se esgotou");
    default:
        return qt_error_string(code);
    }
}

QString failureText(const QFileDevice &file)
{
    if (errno != 0)
        return systemErrorText(errno);
    return file.error() != QFileDevice::NoError ? file.errorString() : systemErrorText(EIO);
}

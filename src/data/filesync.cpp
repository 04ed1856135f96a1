/*
 * POSIX wrappers that push written bytes and sizes to the disk, sync a folder's entries, create
 * files and folders that only their owner can read and write, rename in one step, hold an
 * exclusive flock lock, and turn errno values into messages. DataStore::Steps calls most of them
 * from behind its fault hook, and clears errno first so that failureText can report what the
 * system call set.
 */
#include "filesync.h"

#include <QFile>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Qt's own buffer is flushed first; without it the bytes still held there would miss the
// descriptor sync. A file that is not open has handle -1, which counts as failure.
bool flushThen(QFileDevice &file, int (*sync)(int))
{
    if (!file.flush())
        return false;
    const int handle = file.handle();
    return handle >= 0 && sync(handle) == 0;
}

} // namespace

bool syncFile(QFileDevice &file)
{
    // fdatasync skips metadata such as times. syncFileAndSize uses fsync when the new length must
    // reach the disk as well.
    return flushThen(file, ::fdatasync);
}

bool syncFileAndSize(QFileDevice &file)
{
    return flushThen(file, ::fsync);
}

bool syncFolder(const QString &folder)
{
    // O_DIRECTORY makes the open fail on anything but a folder. Syncing the folder makes the
    // creations, renames and removals in it durable.
    const int handle = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (handle < 0)
        return false;
    const bool ok = ::fsync(handle) == 0;
    ::close(handle);
    return ok;
}

bool createPrivate(const QString &path, bool own)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat info
    {
    };
    // For the program's own files, a symbolic link in the name is unlinked first, so that the
    // exclusive create below makes a real file. O_NOFOLLOW also refuses a link that appears
    // between the two calls.
    if (own && ::lstat(name.constData(), &info) == 0 && S_ISLNK(info.st_mode) && ::unlink(name.constData()) != 0)
        return false;
    const int handle =
        ::open(name.constData(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC | (own ? O_NOFOLLOW : 0), S_IRUSR | S_IWUSR);
    if (handle >= 0)
        return ::close(handle) == 0;
    // EEXIST counts as success because something already has the name, and O_EXCL left it
    // untouched. An own file whose name is still a link fails.
    return errno == EEXIST && !(own && ::lstat(name.constData(), &info) == 0 && S_ISLNK(info.st_mode));
}

bool makePrivateFolder(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    // An existing folder is accepted here. stat then checks that it is a folder, and chmod brings
    // it to 0700.
    if (::mkdir(name.constData(), S_IRWXU) != 0 && errno != EEXIST)
        return false;
    struct stat info
    {
    };
    if (::stat(name.constData(), &info) != 0)
        return false;
    if (!S_ISDIR(info.st_mode)) {
        errno = ENOTDIR;
        return false;
    }
    return ::chmod(name.constData(), S_IRWXU) == 0;
}

bool renameOver(const QString &from, const QString &to)
{
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

FileLock::~FileLock()
{
    if (m_handle < 0)
        return;
    // Removed while still locked: whoever opens the name next finds a new file, never this one's lock.
    ::unlink(QFile::encodeName(m_path).constData());
    ::close(m_handle);
}

FileLock::Result FileLock::lock(const QString &path)
{
    // A second call while the lock is held opens nothing new.
    if (m_handle >= 0)
        return Result::Locked;
    const QByteArray name = QFile::encodeName(path);
    for (;;) {
        // Never through a link planted in its name.
        if (!createPrivate(path, true))
            return Result::Failed;
        // ENOENT here means the holder's destructor unlinked the name after createPrivate made it,
        // so the loop creates it again.
        const int handle = ::open(name.constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
        if (handle < 0 && errno == ENOENT)
            continue; // removed by the copy that held it
        if (handle < 0)
            return Result::Failed;
        if (::flock(handle, LOCK_EX | LOCK_NB) != 0) {
            // errno is saved because close may overwrite it, and the caller reads errno after
            // Failed.
            const int why = errno;
            ::close(handle);
            errno = why;
            return why == EWOULDBLOCK ? Result::HeldByOther : Result::Failed;
        }
        // The copy that held it may have removed the name between our open and our lock: then lock the new file.
        struct stat held
        {
        };
        struct stat named
        {
        };
        // If the name now points to another inode, the lock is on an unlinked file that nobody
        // else will open. The handle is closed and the loop locks the new file instead.
        if (::fstat(handle, &held) == 0 && ::stat(name.constData(), &named) == 0 && held.st_ino == named.st_ino &&
            held.st_dev == named.st_dev) {
            m_path = path;
            m_handle = handle;
            return Result::Locked;
        }
        ::close(handle);
    }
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
    // errno goes first. Without it, Qt's error is used, and when Qt has none either, the I/O error
    // text.
    if (errno != 0)
        return systemErrorText(errno);
    return file.error() != QFileDevice::NoError ? file.errorString() : systemErrorText(EIO);
}

#include "ledgerfile.h"

#include "filesync.h"

#include <QFileInfo>
#include <QSaveFile>
#include <cerrno>
#include <cstring>
#include <limits>

LedgerFile::LedgerFile(const QString &path) : m_file{path} {}

bool LedgerFile::open()
{
    if (m_file.isOpen())
        return true;
    errno = 0;
    if (createPrivate(m_file.fileName(), false) && m_file.open(QIODevice::ReadWrite | QIODevice::Unbuffered))
        return true;
    const QString writeError = failureText(m_file);
    if (!m_file.exists()) {
        m_error = writeError;
        return false;
    }
    if (!openToRead())
        return false;
    // Kept: once open for reading, the file's own error no longer says why writing fails.
    m_error = writeError;
    return true;
}

bool LedgerFile::openToRead()
{
    if (m_file.isOpen())
        return true;
    errno = 0;
    if (m_file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return true;
    m_error = failureText(m_file);
    return false;
}

QString LedgerFile::errorString() const
{
    return m_error.isEmpty() ? m_file.errorString() : m_error;
}

std::optional<qint32> LedgerFile::countEntries() const
{
    if (!m_file.isOpen())
        return std::nullopt;
    const qint64 records = m_file.size() / LedgerEntry::Size;
    if (records < 0)
        return std::nullopt;
    return qint32(qMin<qint64>(records, std::numeric_limits<qint32>::max()));
}

std::optional<LedgerEntry> LedgerFile::readEntry(qint32 n)
{
    auto entries = readEntries(n, 1);
    if (!entries)
        return std::nullopt;
    return entries->front();
}

std::optional<std::vector<LedgerEntry>> LedgerFile::readEntries(qint32 first, qint32 count)
{
    if (!m_file.isOpen() || first < 1 || count < 0)
        return std::nullopt;
    QByteArray bytes(qsizetype(count) * LedgerEntry::Size, '\0');
    if (!m_file.seek(qint64(first - 1) * LedgerEntry::Size))
        return std::nullopt;
    // Past the end the zero bytes stay: a missing record reads as zeros.
    for (qsizetype done = 0; done < bytes.size();) {
        const qint64 got = m_file.read(bytes.data() + done, bytes.size() - done);
        if (got < 0)
            return std::nullopt;
        if (got == 0)
            break;
        done += got;
    }
    std::vector<LedgerEntry> entries;
    entries.reserve(size_t(count));
    for (qint32 i = 0; i < count; ++i)
        entries.push_back(LedgerEntry::fromBytes(bytes.constData() + qsizetype(i) * LedgerEntry::Size));
    return entries;
}

std::optional<QByteArray> LedgerFile::readAll()
{
    if (!m_file.isOpen() || !m_file.seek(0))
        return std::nullopt;
    // One buffer of the file's size, filled by as few reads as the system allows.
    QByteArray bytes(m_file.size(), Qt::Uninitialized);
    for (qsizetype done = 0; done < bytes.size();) {
        const qint64 got = m_file.read(bytes.data() + done, bytes.size() - done);
        if (got <= 0)
            return std::nullopt;
        done += got;
    }
    return bytes;
}

bool LedgerFile::readInPieces(qint32 perRead, const std::function<void(const char *, qint32)> &consume, qint64 first,
                              qint64 count)
{
    if (!m_file.isOpen() || perRead < 1 || first < 0 || !m_file.seek(first * LedgerEntry::Size))
        return false;
    QByteArray buffer(qsizetype(perRead) * LedgerEntry::Size, Qt::Uninitialized);
    qsizetype held = 0; // bytes in the buffer, the start of a record cut by the last read included
    qint64 left = count < 0 ? std::numeric_limits<qint64>::max() / LedgerEntry::Size : count;
    for (;;) {
        const qint64 room = qMin(qint64(buffer.size() - held), left * LedgerEntry::Size - held);
        const qint64 got = room > 0 ? m_file.read(buffer.data() + held, room) : 0;
        if (got < 0)
            return false;
        held += got;
        const qint32 whole = qint32(held / LedgerEntry::Size);
        if (whole > 0)
            consume(buffer.constData(), whole);
        left -= whole;
        const qsizetype used = qsizetype(whole) * LedgerEntry::Size;
        std::memmove(buffer.data(), buffer.constData() + used, size_t(held - used));
        held -= used;
        // The end of the file: what is left is a torn tail, never a record.
        if (got == 0)
            return true;
    }
}

std::optional<QByteArray> LedgerFile::readTail()
{
    const auto count = countEntries();
    if (!count || !m_file.seek(qint64(*count) * LedgerEntry::Size))
        return std::nullopt;
    QByteArray tail = m_file.read(LedgerEntry::Size);
    if (m_file.error() != QFileDevice::NoError)
        return std::nullopt;
    return tail;
}

bool LedgerFile::rollEntry(QByteArray &image, qint32 entryCount, QByteArrayView record, QByteArray *dropped)
{
    if (entryCount < Capacity || image.size() < qint64(entryCount) * LedgerEntry::Size ||
        record.size() != LedgerEntry::Size)
        return false;
    const qsizetype last = qsizetype(entryCount - 1) * LedgerEntry::Size;
    if (dropped) {
        *dropped = image.first(LedgerEntry::Size);
        if (entryCount > Capacity)
            *dropped += image.sliced(last, LedgerEntry::Size);
    }
    // Shifted in memory and written in one piece, never record by record.
    char *bytes = image.data();
    std::memmove(bytes, bytes + LedgerEntry::Size, size_t(Capacity - 1) * LedgerEntry::Size);
    std::memcpy(bytes + last, record.data(), LedgerEntry::Size);
    return true;
}

namespace {

enum class SaveFailure { None, Open, Write };

SaveFailure saveThrough(const QString &path, const FileWriter &write, QString *error)
{
    // Qt 6.4's commit() can report success after a failed flush on a full disk and leave an empty file:
    // every write and the flush are checked and the file is on disk before commit() renames it.
    QSaveFile file(path);
    file.setDirectWriteFallback(false);
    errno = 0;
    if (!file.open(QIODevice::WriteOnly)) {
        if (error)
            *error = failureText(file);
        return SaveFailure::Open;
    }
    QString why;
    if (!write(file, &why) || !syncFile(file) || !file.commit()) {
        if (error)
            *error = why.isEmpty() ? failureText(file) : why;
        file.cancelWriting();
        return SaveFailure::Write;
    }
    syncFolder(QFileInfo(path).absolutePath());
    return SaveFailure::None;
}

} // namespace

bool writeWholeFile(const QString &path, const FileWriter &write, QString *error)
{
    return saveThrough(path, write, error) == SaveFailure::None;
}

bool replaceFile(const QString &path, const QByteArray &content, QString *error)
{
    QString saveError;
    const auto writeContent = [&content](QFileDevice &out, QString *) { return out.write(content) == content.size(); };
    const SaveFailure failure = saveThrough(path, writeContent, &saveError);
    if (failure == SaveFailure::None)
        return true;
    // A file that may be written in a folder that may not has no room for a temporary file beside it:
    // the file itself is overwritten then, every write checked, cut to the new length and synced.
    const QFileInfo target(path);
    const QFileInfo folder(target.absolutePath());
    if (failure == SaveFailure::Open && target.isFile() && target.isWritable() && !folder.isWritable()) {
        QFile inPlace(path);
        errno = 0;
        const bool ok = inPlace.open(QIODevice::ReadWrite) && inPlace.write(content) == content.size() &&
                        inPlace.resize(content.size()) && syncFile(inPlace);
        if (!ok && error)
            *error = failureText(inPlace);
        return ok;
    }
    if (error)
        *error = saveError;
    return false;
}

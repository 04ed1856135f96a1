/*
 * Takes whole copies of the ledger, wallet and history files into a copies folder inside the data
 * folder. DataCopies first reads the files into memory as a Snapshot on the caller's thread. write
 * then puts them into a fresh private temporary folder, flushes each file and the folder, renames
 * it to the copy's name, and prunes old daily copies and leftover temporaries. DailyCopier takes a
 * day's snapshot from poll at most once per day and hands the write to a low-priority thread it
 * owns; the destructor waits for that thread.
 */
#include "datacopies.h"

#include "datastore.h"
#include "filesync.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QThread>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Marks a copy being written. Any folder with this prefix other than the current one is left from
// an interrupted write and is removed after the next successful copy.
constexpr auto TemporaryPrefix = ".fazendo-";

QString errnoText()
{
    // A failure that left errno at zero is reported as EIO, so the message always names a cause.
    return systemErrorText(errno != 0 ? errno : EIO);
}

// A new file of the copy: never through a link, private, every byte written and flushed.
bool writeNew(const QString &path, const QByteArray &bytes)
{
    // O_EXCL fails on an existing name and O_NOFOLLOW on a link; the file is readable and writable
    // by its owner only.
    const int handle = ::open(QFile::encodeName(path).constData(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC | O_NOFOLLOW,
                              S_IRUSR | S_IWUSR);
    if (handle < 0)
        return false;
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t wrote = ::write(handle, bytes.constData() + done, size_t(bytes.size() - done));
        // A write error or a zero return stops the loop, and the short count then fails the
        // result.
        if (wrote <= 0)
            break;
        done += wrote;
    }
    const bool ok = done == bytes.size() && ::fdatasync(handle) == 0;
    // errno from write or fdatasync is kept across close, so the caller's errnoText reports the
    // real cause.
    const int why = errno;
    ::close(handle);
    errno = why;
    return ok;
}

bool isDailyName(const QString &name)
{
    // Only yyyy-MM-dd names match. Before-erase copies and temporaries never do, so pruning never
    // removes them.
    static const QRegularExpression daily(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$"));
    return daily.match(name).hasMatch();
}

} // namespace

DataCopies::DataCopies(const QString &dataFolder) : m_folder{dataFolder} {}

QString DataCopies::dailyName(const QDate &day)
{
    return day.toString(QStringLiteral("yyyy-MM-dd"));
}

DataCopies::Snapshot DataCopies::snapshot(const QString &name) const
{
    Snapshot made;
    made.name = name;
    // A data file that does not exist is left out of the copy rather than failing it.
    for (const char *file : {DataStore::LedgerName, DataStore::WalletName, DataStore::HistoryName}) {
        QFile data(QDir(m_folder).filePath(QString::fromLatin1(file)));
        if (!data.exists())
            continue;
        errno = 0;
        if (!data.open(QIODevice::ReadOnly)) {
            // The first unreadable file ends the snapshot with its name in `error`, and write then
            // refuses the snapshot.
            made.error = QStringLiteral("%1: %2").arg(QString::fromLatin1(file), failureText(data));
            return made;
        }
        QByteArray bytes = data.readAll();
        if (data.error() != QFileDevice::NoError) {
            made.error = QStringLiteral("%1: %2").arg(QString::fromLatin1(file), failureText(data));
            return made;
        }
        made.files.append({QString::fromLatin1(file), bytes});
    }
    return made;
}

std::optional<DataCopies::Snapshot> DataCopies::dailySnapshot(const QDate &day) const
{
    const QString name = dailyName(day);
    if (QFileInfo(QDir(m_folder).filePath(QString::fromLatin1(FolderName) + u'/' + name)).isDir())
        return std::nullopt;
    return snapshot(name);
}

DataCopies::Made DataCopies::write(const Snapshot &snapshot) const
{
    const QString relative = QString::fromLatin1(FolderName) + u'/' + snapshot.name;
    const auto failed = [&](const QString &why) { return Made{{}, QStringLiteral("%1: %2").arg(relative, why)}; };
    if (!snapshot.error.isEmpty())
        return failed(snapshot.error);
    const QString copies = QDir(m_folder).filePath(QString::fromLatin1(FolderName));
    // The program's own folder: a link planted in its name is removed, never followed.
    if (QFileInfo(copies).isSymLink() && !QFile::remove(copies))
        return failed(errnoText());
    errno = 0;
    if (!makePrivateFolder(copies))
        return failed(errnoText());
    const QString target = QDir(copies).filePath(snapshot.name);
    const QString temporary = QDir(copies).filePath(QString::fromLatin1(TemporaryPrefix) + snapshot.name + u'-' +
                                                    QString::number(QRandomGenerator::global()->generate(), 16));
    // An existing copy is never replaced, whether it is a daily copy already made or a
    // before-erase name already taken.
    if (QFileInfo::exists(target))
        return failed(QStringLiteral("já existe"));
    errno = 0;
    if (::mkdir(QFile::encodeName(temporary).constData(), S_IRWXU) != 0)
        return failed(errnoText());
    for (const auto &[name, bytes] : snapshot.files) {
        if (!writeNew(QDir(temporary).filePath(name), bytes)) {
            const QString why = errnoText();
            // The reason is read before the partly written folder is removed, since the removal
            // may change errno.
            QDir(temporary).removeRecursively();
            return failed(why);
        }
    }
    // The files' names on disk before the copy's, and the copy's before it counts.
    if (!syncFolder(temporary) || !renameOver(temporary, target) || !syncFolder(copies)) {
        const QString why = errnoText();
        QDir(temporary).removeRecursively();
        return failed(why);
    }
    // The oldest daily copies beyond the newest DailyKept, and what a copy cut short left.
    const QDir folder(copies);
    QStringList daily;
    // Hidden is needed to list the temporaries, whose names start with a dot.
    for (const QString &name : folder.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name)) {
        if (isDailyName(name))
            daily << name;
        else if (name.startsWith(QLatin1String(TemporaryPrefix)) && folder.filePath(name) != temporary)
            QDir(folder.filePath(name)).removeRecursively();
    }
    // The list is sorted by name, which for yyyy-MM-dd is by day, so the first entries are the
    // oldest. With 32 daily copies, indexes 0 and 1 are removed.
    for (qsizetype i = 0; i + DailyKept < daily.size(); ++i)
        QDir(folder.filePath(daily[i])).removeRecursively();
    return {relative, {}};
}

DataCopies::Made DataCopies::beforeErase(const QDateTime &now) const
{
    // The quoted text is literal. The time down to the second separates erases made on the same
    // day.
    const QString first = now.toString(QStringLiteral("'antes-de-zerar'-yyyy-MM-dd-HHmmss"));
    const QDir copies(QDir(m_folder).filePath(QString::fromLatin1(FolderName)));
    QString name = first;
    // While the name is taken, -2, -3 and so on are appended until a free one is found.
    for (int n = 2; QFileInfo::exists(copies.filePath(name)); ++n)
        name = first + QStringLiteral("-%1").arg(n);
    return write(snapshot(name));
}

DailyCopier::DailyCopier(const QString &dataFolder, std::function<QDate()> today,
                         std::function<void(const QString &)> failed)
    : m_copies{dataFolder}, m_today{std::move(today)}, m_failed{std::move(failed)}
{
}

DailyCopier::~DailyCopier()
{
    // Destroying a QThread that is still running aborts the program, so the worker is waited for
    // before the unique_ptr frees it.
    wait();
}

void DailyCopier::wait()
{
    if (m_worker)
        m_worker->wait();
}

void DailyCopier::poll()
{
    const QDate today = m_today();
    // While a copy is still being written, poll returns without setting m_done, so a later poll
    // tries that day again.
    if (today == m_done || (m_worker && m_worker->isRunning()))
        return;
    // Tried once a day: a failing disk is told once, not at every change.
    m_done = today;
    // The files are read here, on the polling thread between changes, so that the copy holds one
    // state of the data.
    auto snapshot = m_copies.dailySnapshot(today);
    if (!snapshot)
        return;
    // The snapshot is moved into the thread. The thread uses m_copies and m_failed, so it must
    // finish before the copier goes, which the destructor's wait ensures.
    m_worker.reset(QThread::create([this, snapshot = std::move(*snapshot)] {
        const DataCopies::Made made = m_copies.write(snapshot);
        if (!made.error.isEmpty() && m_failed)
            m_failed(made.error);
    }));
    m_worker->start(QThread::LowPriority);
}

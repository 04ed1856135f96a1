#pragma once

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class QThread;

// Whole copies of the data files in "copias/" beside them. The journal only takes back a change cut short; a
// user's mistake (the erase-all typed by accident, a file overwritten by hand) or a failing disk needs the files as
// they stood before: one copy a day, the newest 30 kept, and one before every erase-all.
//
// A copy is written under a temporary name, every file flushed, and only then renamed to its own: a folder named
// like a copy is always whole. The files are read between two changes, so a copy is one state of the data; the
// slow part, writing and flushing, may run on another thread.
class DataCopies final
{
  public:
    static constexpr auto FolderName = "copias";
    static constexpr int DailyKept = 30;

    // The data files as they stand, for the copy `name`; `error` says why they could not be read.
    struct Snapshot
    {
        QString name;
        QList<QPair<QString, QByteArray>> files;
        QString error;
    };
    // A copy made: its path from the data folder ("copias/2026-12-13"), or why none was made.
    struct Made
    {
        QString name;
        QString error;
    };

    explicit DataCopies(const QString &dataFolder);

    Snapshot snapshot(const QString &name) const;
    // Empty when that day's copy is there already.
    std::optional<Snapshot> dailySnapshot(const QDate &day) const;
    // Writes the copy, then removes the daily copies beyond the newest DailyKept and what copies cut short left.
    Made write(const Snapshot &snapshot) const;
    // The copy taken right before an erase-all, named after the moment.
    Made beforeErase(const QDateTime &now) const;

    static QString dailyName(const QDate &day);

  private:
    QString m_folder;
};

// The day's copy, made at most once a day on a thread of its own so that it never holds up the window. poll() is
// called between changes, on the thread that makes them. A failure is reported to `failed` from the copying thread.
class DailyCopier final
{
  public:
    DailyCopier(const QString &dataFolder, std::function<QDate()> today, std::function<void(const QString &)> failed);
    // Waits for a copy under way: a copy is never left half written by the program's own end.
    ~DailyCopier();
    DailyCopier(const DailyCopier &) = delete;
    DailyCopier &operator=(const DailyCopier &) = delete;

    void poll();
    // Until the copy under way, if any, is written.
    void wait();

  private:
    DataCopies m_copies;
    std::function<QDate()> m_today;
    std::function<void(const QString &)> m_failed;
    QDate m_done;
    std::unique_ptr<QThread> m_worker;
};

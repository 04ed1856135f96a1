#pragma once

// Whole-folder snapshots for the data safety tests: every file of a data folder by name, so that one comparison
// checks the data files' bytes and that nothing was left beside them. Shared by the tests of this folder, which
// are built one executable per file.
#include "testsupport.h"

#include <QDir>
#include <QMap>
#include <QStringList>

using Files = QMap<QString, QByteArray>;

// Every file in the folder but `except`.
inline Files filesIn(const QString &folder, const QString &except = {})
{
    Files files;
    const QDir dir(folder);
    for (const QString &name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        if (name != except)
            files.insert(name, readFileBytes(dir.filePath(name)));
    }
    return files;
}

// The folder then holds exactly these files.
inline bool putFiles(const QString &folder, const Files &files)
{
    QDir dir(folder);
    for (const QString &name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        if (!dir.remove(name))
            return false;
    }
    for (auto it = files.begin(); it != files.end(); ++it) {
        if (!writeFileBytes(dir.filePath(it.key()), it.value()))
            return false;
    }
    return true;
}

// Names and sizes, for a failure message.
inline QString describe(const Files &files)
{
    QStringList parts;
    for (auto it = files.begin(); it != files.end(); ++it)
        parts << QStringLiteral("%1 (%2 bytes)").arg(it.key()).arg(it.value().size());
    return parts.isEmpty() ? QStringLiteral("no files") : parts.join(QStringLiteral(", "));
}

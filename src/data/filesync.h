#pragma once

#include <QFileDevice>
#include <QString>

// Pushes what was written to the disk itself, not just to the system's cache.
// (On Windows: FlushFileBuffers on the handle; a folder needs no sync there.)
bool syncFile(QFileDevice &file);
bool syncFolder(const QString &folder);

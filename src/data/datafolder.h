#pragma once

#include <QString>

// Where the data files live: the folder of the executable, unless the program is installed (started from a
// prefix's bin with share/bolsara beside it) or that folder cannot be written; then the per-user data folder,
// created, and, for a copy that is not installed, with the data files beside the executable copied there first
// when it has none of its own. `error` tells why no folder can be used (with the folder's path).
struct DataFolder
{
    QString folder;
    QString error;
};
DataFolder chooseDataFolder(const QString &executableFolder);

#pragma once

#include <QString>
#include <QStringList>

// The data files may be symbolic links that the user made (to a synced folder, say), and the program follows
// them. A link that another user made in a folder both can write is refused instead, as the kernel's
// protected_symlinks refuses it in a sticky folder: following it, a posting would write a ledger record over
// whatever file of the person running the program that user chose. Links of the user's own and of root are
// followed.
//
// Empty when every one of `names` in `folder` may be followed; otherwise why not, naming the file.
QString foreignLinkAmong(const QString &folder, const QStringList &names);

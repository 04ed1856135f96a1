// The changes of the data files as separate runs, for a tracer of system calls (tests/safety/crashstates.py):
//
//   crashstate_driver list                           the cases, one id a line
//   crashstate_driver layout <case> start|before|after <root>
//                                                    writes those files into <root>/data (and <root>/outside)
//   crashstate_driver run <case> <root>              writes the starting files and flushes everything, makes
//                                                    the preparatory changes, then the change, and closes the store
//   crashstate_driver recover <folder>...            recovers each data folder as the program's start does;
//                                                    one line each on stdout: "ok" or "error <reason>"
//
// What the tracer sees on stderr, as single writes: "@@begin@@" once the preparatory changes are made, "@@reported@@"
// or "@@failed@@" when the change returns, "@@done@@" when the store is closed; "@@recover <n>@@" before each
// recovery.
#include "changecases.h"

#include <QDir>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

// The ledger and history of a linked case live here, beside the data folder, under other names.
const QMap<QString, QString> linkTargets{
    {QString::fromLatin1(DataStore::LedgerName), QStringLiteral("../outside/livro.Bx")},
    {QString::fromLatin1(DataStore::HistoryName), QStringLiteral("../outside/historico.Bx")}};

void mark(const QByteArray &text)
{
    const QByteArray line = "@@" + text + "@@\n";
    // One write, so that the tracer sees it whole and in order with the file operations.
    if (::write(STDERR_FILENO, line.constData(), size_t(line.size())) != line.size())
        std::perror("marker");
}

bool layOut(const QString &root, const Files &files, bool linked)
{
    const QString data = QDir(root).filePath(QStringLiteral("data"));
    if (!QDir().mkpath(data))
        return false;
    Files here = files;
    for (auto link = linkTargets.cbegin(); linked && link != linkTargets.cend(); ++link) {
        if (!files.contains(link.key()))
            continue;
        here.remove(link.key());
        const QString target = QDir(data).filePath(link.value());
        if (!QDir().mkpath(QFileInfo(target).path()) || !writeFileBytes(target, files[link.key()]) ||
            ::symlink(QFile::encodeName(link.value()).constData(),
                      QFile::encodeName(QDir(data).filePath(link.key())).constData()) != 0)
            return false;
    }
    for (auto it = here.cbegin(); it != here.cend(); ++it) {
        if (!writeFileBytes(QDir(data).filePath(it.key()), it.value()))
            return false;
    }
    return true;
}

const ChangeCase *findCase(const QList<ChangeCase> &all, const char *id)
{
    for (const ChangeCase &c : all) {
        if (c.id == QLatin1String(id))
            return &c;
    }
    std::fprintf(stderr, "no case %s\n", id);
    return nullptr;
}

int run(const ChangeCase &c, const QString &root)
{
    if (!layOut(root, c.first(), c.linked))
        return 2;
    // The starting files are on disk; what the preparatory changes leave unflushed may still be lost, as it
    // would be in the program.
    ::sync();
    auto data = std::make_unique<DataStore>(QDir(root).filePath(QStringLiteral("data")));
    if (!c.prepare(*data)) {
        std::fprintf(stderr, "the preparatory changes failed\n");
        return 2;
    }
    mark("begin");
    const bool reported = c.change(*data);
    mark(reported ? "reported" : "failed");
    data.reset();
    mark("done");
    return reported ? 0 : 1;
}

int recoverEach(int count, char **folders)
{
    for (int i = 0; i < count; ++i) {
        mark("recover " + QByteArray::number(i));
        QString error;
        const bool ok = DataStore(QString::fromLocal8Bit(folders[i])).recover(&error);
        const QByteArray line = ok ? QByteArray("ok") : "error " + error.simplified().toUtf8();
        // Line by line, so that the tracer knows which folder a crash stopped at.
        std::printf("%s\n", line.constData());
        std::fflush(stdout);
    }
    return 0;
}

int usage()
{
    std::fprintf(stderr, "usage: crashstate_driver list | layout <case> start|before|after <root> | run <case> "
                         "<root> | recover <folder>...\n");
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2)
        return usage();
    const QByteArray command = argv[1];
    if (command == "recover")
        return recoverEach(argc - 2, argv + 2);
    const QList<ChangeCase> all = changeCases();
    if (command == "list" && argc == 2) {
        for (const ChangeCase &c : all)
            std::printf("%s\t%s\n", qPrintable(c.id), qPrintable(c.name));
        return 0;
    }
    if (command == "run" && argc == 4) {
        const ChangeCase *c = findCase(all, argv[2]);
        return c ? run(*c, QString::fromLocal8Bit(argv[3])) : 2;
    }
    if (command == "layout" && argc == 5) {
        const ChangeCase *c = findCase(all, argv[2]);
        if (!c)
            return 2;
        const QByteArray which = argv[3];
        const Files files = which == "start" ? c->first() : which == "before" ? c->before : c->after;
        if (which != "start" && which != "before" && which != "after")
            return usage();
        return layOut(QString::fromLocal8Bit(argv[4]), files, c->linked) ? 0 : 2;
    }
    return usage();
}

// bench_startup ledger FOLDER: the main window loaded on FOLDER, shown and painted once, then exit.
// bench_startup empty: an empty window shown and painted once, the floor of a Qt program.
// bench_startup label: a window with one line of text, the floor of a Qt program that shows text (it loads the
// system's font configuration and one font).
#include "cashbook/form26.h"
#include "data/cashbookstate.h"
#include "data/datastore.h"
#include "data/settings.h"
#include "data/textforms.h"
#include "platform/platform.h"

#include <QApplication>
#include <QDir>
#include <QLabel>

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString mode = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    if (mode == QLatin1String("empty") || mode == QLatin1String("label")) {
        QWidget window;
        if (mode == QLatin1String("label"))
            new QLabel(QStringLiteral("LIVRO CAIXA"), &window);
        window.resize(680, 464);
        window.show();
        window.repaint();
        return 0;
    }
    if (mode != QLatin1String("ledger") || argc < 3)
        return 2;
    useRegionalLocale(chooseRegionalLocale(), systemMoneyConvention());
    const QString folder = QString::fromLocal8Bit(argv[2]);
    DataStore data(folder);
    Settings settings(QDir(folder).filePath(QStringLiteral("Quendal.ini")));
    Platform platform = Platform::system();
    CashBookState state;
    Form26 window(state, data, settings, platform);
    window.load();
    window.show();
    window.repaint();
    return state.entryCount > 0 ? 0 : 1;
}

#include "cashbook/form26.h"
#include "data/cashbookstate.h"
#include "data/datacopies.h"
#include "data/datafolder.h"
#include "data/datastore.h"
#include "data/linkowners.h"
#include "data/settings.h"
#include "data/textforms.h"
#include "dialogs/form9.h"
#include "platform/platform.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QTimer>
#include <QTranslator>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <utility>

namespace {

// What Qt says while it opens the screen: kept back, and shown as details if it cannot open one.
QStringList screenMessages;

// Without a screen Qt aborts and tells the user to reinstall; the missing graphical session is the usual cause.
void reportNoScreen(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type != QtFatalMsg) {
        screenMessages << message;
        return;
    }
    std::fputs("O Bolsara precisa de uma sessão gráfica (X11 ou Wayland) e não conseguiu abrir a tela.\n"
               "Abra-o de dentro da área de trabalho.\n\nDetalhes:\n",
               stderr);
    for (const QString &line : std::as_const(screenMessages))
        std::fprintf(stderr, "  %s\n", qUtf8Printable(line));
    std::fflush(stderr);
    std::_Exit(1);
}

} // namespace

int main(int argc, char *argv[])
{
    // Under Wayland a program cannot place its windows; the saved position needs X11 (XWayland).
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
        !qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");

    const QtMessageHandler qtHandler = qInstallMessageHandler(reportNoScreen);
    QApplication app(argc, argv);
    qInstallMessageHandler(qtHandler);
    for (const QString &line : std::as_const(screenMessages))
        qWarning().noquote() << line;
    // The interface is Brazilian Portuguese, so Qt's own buttons and dialogs are too, whatever the region.
    QTranslator qtTexts;
    if (qtTexts.load(QStringLiteral("qtbase_pt_BR"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(&qtTexts);
    QCoreApplication::setOrganizationName(QStringLiteral("Quendal"));
    QCoreApplication::setApplicationName(QStringLiteral("Bolsara"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/bolsara.png")));
    // Desktops tie the window to its menu entry by this name.
    QGuiApplication::setDesktopFileName(QStringLiteral("br.com.quendal.Bolsara"));
    useRegionalLocale(chooseRegionalLocale(), systemMoneyConvention());

    const auto refuse = [](const QString &text) {
        QMessageBox::critical(nullptr, QStringLiteral("Bolsara"), text);
        return 1;
    };
    const DataFolder place = chooseDataFolder(QCoreApplication::applicationDirPath());
    if (place.folder.isEmpty())
        return refuse(QStringLiteral("O Bolsara não tem uma pasta onde guardar os dados.\n%1").arg(place.error));
    const QString foreignLink = foreignLinkAmong(place.folder, {QString::fromLatin1(DataStore::LedgerName),
                                                                QString::fromLatin1(DataStore::WalletName),
                                                                QString::fromLatin1(DataStore::HistoryName)});
    if (!foreignLink.isEmpty())
        return refuse(QStringLiteral("O Bolsara não será aberto; nada foi mudado.\n\n%1").arg(foreignLink));
    DataStore data(place.folder);
    QString lockError;
    switch (data.lock(&lockError)) {
    case DataStore::LockResult::Locked:
        break;
    case DataStore::LockResult::HeldByOther:
        return refuse(QStringLiteral("O Bolsara já está aberto e usando os dados da pasta\n%1\n\n"
                                     "Feche a outra cópia antes de abrir esta.")
                          .arg(data.folder()));
    case DataStore::LockResult::Failed:
        return refuse(QStringLiteral("O Bolsara não pode usar a pasta de dados\n%1\n%2").arg(data.folder(), lockError));
    }
    // Changes that a crash or a power cut interrupted are completed or taken back before anything is read.
    QString recoveryError;
    QString keptAside;
    if (!data.recover(&recoveryError, nullptr, &keptAside)) {
        return refuse(QStringLiteral("Uma gravação interrompida nos dados da pasta\n%1\nnão pôde ser "
                                     "concluída nem desfeita.\n%2\n\nO Bolsara não será aberto, para que nenhum "
                                     "registro se perca.")
                          .arg(data.folder(), recoveryError));
    }
    if (!keptAside.isEmpty())
        QMessageBox::warning(nullptr, QStringLiteral("Bolsara"),
                             QStringLiteral("Pasta de dados:\n%1\n\n%2").arg(data.folder(), keptAside));
    // The day's copy of the data files: at idle once the event loop runs, and again when the day turns while the
    // program stays open. A failure is told once and changes nothing else.
    bool copyFailureTold = false;
    DailyCopier copier(
        data.folder(), [] { return QDate::currentDate(); },
        [&](const QString &why) {
            QMetaObject::invokeMethod(
                &app,
                [&copyFailureTold, why] {
                    if (std::exchange(copyFailureTold, true))
                        return;
                    QMessageBox::warning(nullptr, QStringLiteral("Bolsara"),
                                         QStringLiteral("A cópia diária dos dados não pôde ser feita:\n%1\n\nOs "
                                                        "lançamentos continuam sendo gravados normalmente.")
                                             .arg(why));
                },
                Qt::QueuedConnection);
        });
    QTimer daily;
    daily.callOnTimeout([&copier] { copier.poll(); });
    daily.start(std::chrono::minutes(10));
    QTimer::singleShot(0, &app, [&copier] { copier.poll(); });
    Settings settings;
    Platform platform = Platform::system();
    CashBookState state;
    std::unique_ptr<Form26> mainWindow;

    Form9 prompt(settings, platform, [&] {
        mainWindow = std::make_unique<Form26>(state, data, settings, platform);
        QObject::connect(mainWindow.get(), &Form26::endedAtOnce, &app, [] { QCoreApplication::exit(0); });
        mainWindow->load();
        mainWindow->show();
    });
    if (prompt.exec() != QDialog::Accepted)
        return 0;
    return app.exec();
}

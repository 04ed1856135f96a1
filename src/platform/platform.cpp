/*
 * Builds the Platform the running program uses by filling each std::function member with a lambda
 * over Qt's desktop services, dialogs, screen and printers, plus the window-frame code. Most
 * lambdas finish within the call. openDocument alone starts work that outlives it: a QProcess
 * parented to the caller's owner reports failure later.
 */
#include "platform.h"

#include "printdevice.h"
#include "printerdevice.h"
#include "windowframe.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QGuiApplication>
#include <QInputDialog>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <cmath>

Platform Platform::system()
{
    Platform platform;
    platform.beep = [] { QApplication::beep(); };
    platform.openUrl = [](const QUrl &url) { return QDesktopServices::openUrl(url); };
    platform.openDocument = [](QObject *owner, const QString &path, std::function<void()> failed) {
        // Qt only starts the system's opener and never hears that it failed (a handler that needs a terminal
        // where there is none, a handler that exits with an error): its exit code tells.
        const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
        // Without xdg-open on the PATH, Qt's own opener is used, and its immediate result is the
        // only failure it can report.
        if (opener.isEmpty()) {
            if (!QDesktopServices::openUrl(QUrl::fromLocalFile(path)))
                failed();
            return;
        }
        auto *process = new QProcess(owner);
        process->setProgram(opener);
        process->setArguments({path});
        // Standard input comes from the null device, so a handler that reads it gets end of file
        // instead of waiting.
        process->setStandardInputFile(QProcess::nullDevice());
        QObject::connect(process, &QProcess::finished, process,
                         [process, failed](int code, QProcess::ExitStatus status) {
                             // A crash and a nonzero exit code both count as failure; either way
                             // the process deletes itself afterwards.
                             if (status != QProcess::NormalExit || code != 0)
                                 failed();
                             process->deleteLater();
                         });
        QObject::connect(process, &QProcess::errorOccurred, process, [process, failed](QProcess::ProcessError error) {
            // Only a failed start is handled here. A crash also emits finished, which already
            // reports and deletes, so handling it here too would run failed twice.
            if (error == QProcess::FailedToStart) {
                failed();
                process->deleteLater();
            }
        });
        process->start();
    };
    platform.screenSizeTwips = [] {
        const QScreen *screen = QGuiApplication::primaryScreen();
        if (!screen)
            return QSize(800 * 15, 600 * 15);
        const QSize pixels = screen->geometry().size();
        // At 96 logical DPI perTwip is 1/15, so a 1920 by 1080 screen becomes 28800 by 16200
        // twips.
        const double perTwip = screen->logicalDotsPerInchY() / 1440.0;
        return QSize(int(std::lround(pixels.width() / perTwip)), int(std::lround(pixels.height() / perTwip)));
    };
    platform.saveFileName = [](QWidget *owner, const SaveRequest &request) {
        QFileDialog dialog(owner, request.title, request.initialFolder, request.filter);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
        dialog.selectFile(request.proposedName);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return QString();
        return dialog.selectedFiles().constFirst();
    };
    platform.defaultPrinter = [] { return openDefaultPrinter(); };
    platform.defaultPaper = defaultPrinterPaper;
    platform.windowFrame = systemWindowFrame;
    platform.windowPlacesKnown = [] { return !QGuiApplication::platformName().startsWith(QLatin1String("wayland")); };
    platform.inputText = [](QWidget *owner, const QString &title, const QString &prompt) {
        bool ok = false;
        const QString text = QInputDialog::getText(owner, title, prompt, QLineEdit::Normal, QString(), &ok);
        return ok ? text : QString();
    };
    return platform;
}

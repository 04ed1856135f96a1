#pragma once

#include <QMargins>
#include <QPageSize>
#include <QSize>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

class QWidget;
class PrintDevice;

// What the windows take from the system, each replaceable by a test that observes or answers it.
struct Platform
{
    struct SaveRequest
    {
        QString filter; // e.g. "Text Files (*.txt)"
        QString initialFolder;
        QString title;
        QString proposedName;
    };

    std::function<void()> beep;
    // Opens a document or a web address with the program the system associates with it.
    std::function<bool(const QUrl &)> openUrl;
    std::function<QSize()> screenSizeTwips;
    // The chosen path, or empty when the user cancelled.
    std::function<QString(QWidget *owner, const SaveRequest &)> saveFileName;
    // The system's default printer; nullptr when there is none.
    std::function<std::unique_ptr<PrintDevice>()> defaultPrinter;
    // The default printer's paper; A4 when there is no default printer.
    std::function<QPageSize()> defaultPaper;
    // The frame the window manager has put around a shown top-level window; nullopt while it is not known.
    std::function<std::optional<QMargins>(const QWidget *)> windowFrame;
    // The input box: empty text on Cancel.
    std::function<QString(QWidget *owner, const QString &title, const QString &prompt)> inputText;

    // The real services of the desktop.
    static Platform system();
};

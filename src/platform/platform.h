#pragma once

#include <QMargins>
#include <QPageSize>
#include <QSize>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

class QObject;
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
    // Opens a local document with the program the system associates with it; `failed` runs (now or later)
    // when the system could not show it, and never while the program that shows it is still running.
    std::function<void(QObject *owner, const QString &path, std::function<void()> failed)> openDocument;
    std::function<QSize()> screenSizeTwips;
    // The chosen path, or empty when the user cancelled.
    std::function<QString(QWidget *owner, const SaveRequest &)> saveFileName;
    // The system's default printer; nullptr when there is none.
    std::function<std::unique_ptr<PrintDevice>()> defaultPrinter;
    // The default printer's paper; A4 when there is no default printer.
    std::function<QPageSize()> defaultPaper;
    // The frame the window manager has put around a shown top-level window, in device pixels; nullopt while it
    // is not known.
    std::function<std::optional<QMargins>(const QWidget *)> windowFrame;
    // Whether a top-level window can learn where it stands: a native Wayland window cannot.
    std::function<bool()> windowPlacesKnown;
    // The input box: empty text on Cancel.
    std::function<QString(QWidget *owner, const QString &title, const QString &prompt)> inputText;

    // The real services of the desktop.
    static Platform system();
};

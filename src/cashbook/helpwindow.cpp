/*
 * Opens a file's text in a window of its own, a child of `owner` that is deleted when closed.
 * Returns null, with no window, when the file cannot be opened. The text is read whole as UTF-8
 * into a read-only, selectable, unwrapped editor that fills the window.
 */
#include "helpwindow.h"

#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QPlainTextEdit>
#include <QVBoxLayout>
#include <QWidget>

QWidget *openHelpWindow(const QString &path, QWidget *owner)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return nullptr;
    auto *window = new QWidget(owner, Qt::Window);
    window->setObjectName(QStringLiteral("helpText"));
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowTitle(QFileInfo(path).fileName());
    auto *text = new QPlainTextEdit(window);
    text->setObjectName(QStringLiteral("text"));
    text->setReadOnly(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // The text is laid out in columns of a fixed-pitch face, 80 to a line.
    text->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    text->setLineWrapMode(QPlainTextEdit::NoWrap);
    text->setPlainText(QString::fromUtf8(file.readAll()));
    auto *layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(text);
    const QFontMetrics metrics(text->font());
    // The window is 84 wide characters of the fixed face across, a little more than the 80
    // columns, and 36 lines tall.
    window->resize(metrics.horizontalAdvance(QString(84, QLatin1Char('M'))), metrics.lineSpacing() * 36);
    window->show();
    window->raise();
    window->activateWindow();
    return window;
}

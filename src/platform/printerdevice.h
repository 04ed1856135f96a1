#pragma once

#include <QPageSize>
#include <QString>
#include <memory>

class PrintDevice;
class QPrinter;

// The system's default printer; nullptr when there is none, so that nothing is printed or written.
std::unique_ptr<PrintDevice> openDefaultPrinter();
// The same pages as a PDF file at `path`, on the given paper, to look at them without a printer.
std::unique_ptr<PrintDevice> openPdfPrinter(const QString &path, const QPageSize &paper = QPageSize(QPageSize::A4));

// The printer's own page: its default paper, upright, and no margins beyond what the printer cannot reach,
// so that the painter's origin is the printable area's corner, from which the print's twips count.
void usePrintersPage(QPrinter &printer, const QPageSize &defaultPaper);

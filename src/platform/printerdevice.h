#pragma once

#include <QPageLayout>
#include <QPageSize>
#include <QString>
#include <memory>

class PrintDevice;
class QBuffer;
class QPrinter;

// The system's default printer; nullptr when there is none, so that nothing is printed or written.
std::unique_ptr<PrintDevice> openDefaultPrinter();
// The default printer's paper; A4 when there is no default printer.
QPageSize defaultPrinterPaper();
// The same pages as a PDF document, on the given paper, put into `out` when the document ends; nullptr when the
// buffer cannot be opened.
std::unique_ptr<PrintDevice> openPdfWriter(QBuffer &out, const QPageSize &paper = QPageSize(QPageSize::A4));

// The printer's own page: its default paper in the queue's orientation, and no margins beyond what the printer
// cannot reach, so that the painter's origin is the printable area's corner, from which the print's twips count.
void usePrintersPage(QPrinter &printer, const QPageSize &defaultPaper,
                     QPageLayout::Orientation orientation = QPageLayout::Portrait);

// The orientation a print queue gives a job that asks for none: its "orientation-requested" default, or the
// user's own choice for it; upright where the queue says nothing or cannot be asked.
QPageLayout::Orientation queueOrientation(const QString &queue);
// The orientation named by an "orientation-requested" value (empty when there is none) and whether the plain
// "landscape" option is set.
QPageLayout::Orientation orientationOfRequest(const char *requested, bool landscapeOption);

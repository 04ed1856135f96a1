#pragma once

#include <QString>
#include <memory>

class PrintDevice;

// The system's default printer; nullptr when there is none, so that nothing is printed or written.
std::unique_ptr<PrintDevice> openDefaultPrinter();
// The same pages as a PDF file at `path`, to look at them without a printer.
std::unique_ptr<PrintDevice> openPdfPrinter(const QString &path);

#include "printerdevice.h"

#include "printdevice.h"

#include <QBuffer>
#include <QFontMetricsF>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QPrinterInfo>
#include <functional>

#ifdef BOLSARA_CUPS
#include <cups/cups.h>
#endif

namespace {

// The pages are kept until EndDoc and only then painted on the printer, so that a document left
// unfinished (KillDoc, a failed step, the device going away) never reaches the printer half done.
class PrinterDevice final : public PrintDevice
{
  public:
    // `printed` tells, once the pages are painted, whether the paper took them all.
    PrinterDevice(std::unique_ptr<QPagedPaintDevice> paper, std::function<bool()> printed)
        : m_paper{std::move(paper)}, m_printed{std::move(printed)}
    {
    }

    bool killDoc() override
    {
        m_pages.clear();
        return true;
    }
    bool setFontName(const QString &face) override
    {
        m_font.setFamily(face);
        return true;
    }
    bool setFontSize(double points) override
    {
        m_font.setPointSizeF(points);
        return true;
    }
    bool setFontBold(bool bold) override
    {
        m_font.setBold(bold);
        return true;
    }
    bool setScaleTop(double twips) override
    {
        m_scaleTop = twips;
        return true;
    }
    bool setScaleLeft(double twips) override
    {
        m_scaleLeft = twips;
        return true;
    }
    bool setCurrentY(double twips) override
    {
        m_currentY = twips;
        m_pageTop = twips;
        return true;
    }
    bool printLine(const std::vector<Item> &items) override;
    bool newPage() override;
    bool endDoc() override;

  private:
    struct Text
    {
        QPointF baseline; // device pixels from the printable area's corner
        QFont font;
        QString text;
    };
    using Page = std::vector<Text>;

    double resolution() const { return m_paper->logicalDpiY(); }
    double arialLineHeight(double points) const { return points * resolution() / 72.0 * 2288.0 / 2048.0; }
    double fitScale() const;
    double pixels(double twips) const { return twips * resolution() / 1440.0; }

    std::unique_ptr<QPagedPaintDevice> m_paper;
    std::function<bool()> m_printed;
    QFont m_font{QStringLiteral("Arial"), 10};
    double m_scaleTop{0};
    double m_scaleLeft{0};
    double m_currentY{0}; // twips, in the scale's coordinates
    double m_pageTop{0};  // where the first line of every page stands
    std::vector<Page> m_pages;
};

bool PrinterDevice::printLine(const std::vector<Item> &items)
{
    if (m_pages.empty())
        m_pages.emplace_back();
    const QFontMetricsF metrics(m_font, m_paper.get());
    // The 72 lines of a page were laid out for Arial's line height (ascent and descent, 2288 of its 2048
    // units); a taller substitute face (Nimbus Sans is 1.37 em) would push the last rows off the page.
    const double arialHeight = arialLineHeight(m_font.pointSizeF());
    const double height = qMin(metrics.height(), arialHeight);
    const double lineStart = pixels(-m_scaleLeft);
    const double baseline = pixels(m_currentY - m_scaleTop) + metrics.ascent() * height / metrics.height();
    double x = lineStart;
    for (const Item &item : items) {
        // An item whose column the line has already passed follows the previous item.
        if (item.column > 0)
            x = qMax(x, lineStart + (item.column - 1) * metrics.averageCharWidth());
        m_pages.back().push_back({QPointF(x, baseline), m_font, item.text});
        x += metrics.horizontalAdvance(item.text);
    }
    m_currentY += height * 1440.0 / resolution();
    return true;
}

bool PrinterDevice::newPage()
{
    if (m_pages.empty())
        m_pages.emplace_back();
    m_pages.emplace_back();
    m_currentY = m_pageTop;
    return true;
}

// The page was laid out for a printable area of at least 112 columns of Arial 8 beside the 600 twips at the left
// and 72 lines below the title's place: where the paper's printable area is smaller (wide margins, A5, a
// landscape paper), the whole page shrinks by one factor until everything printed stands inside it.
double PrinterDevice::fitScale() const
{
    QFont body(QStringLiteral("Arial"));
    body.setPointSizeF(8);
    const double columns = QFontMetricsF(body, m_paper.get()).averageCharWidth() * 112;
    double right = pixels(-m_scaleLeft) + columns;
    double bottom = pixels(m_pageTop - m_scaleTop) + 2 * arialLineHeight(14) + 70 * arialLineHeight(8);
    for (const Page &page : m_pages) {
        for (const Text &text : page) {
            const QFontMetricsF metrics(text.font, m_paper.get());
            right = qMax(right, text.baseline.x() + metrics.horizontalAdvance(text.text));
            bottom = qMax(bottom, text.baseline.y() + metrics.descent());
        }
    }
    return qMin(1.0, qMin(m_paper->width() / right, m_paper->height() / bottom));
}

bool PrinterDevice::endDoc()
{
    if (m_pages.empty())
        return true;
    const double scale = fitScale();
    QPainter painter;
    if (!painter.begin(m_paper.get()))
        return false;
    painter.scale(scale, scale);
    for (size_t page = 0; page < m_pages.size(); ++page) {
        if (page > 0 && !m_paper->newPage())
            return false;
        for (const Text &text : m_pages[page]) {
            painter.setFont(text.font);
            painter.drawText(text.baseline, text.text);
        }
    }
    m_pages.clear();
    return painter.end() && m_printed();
}

} // namespace

QPageLayout::Orientation orientationOfRequest(const char *requested, bool landscapeOption)
{
    // 4 and 5 are landscape and reverse landscape (RFC 8011); the plain "landscape" option is lpoptions' alias.
    const QByteArray value(requested);
    return value == "4" || value == "5" || (value.isEmpty() && landscapeOption) ? QPageLayout::Landscape
                                                                                : QPageLayout::Portrait;
}

QPageLayout::Orientation queueOrientation(const QString &queue)
{
#ifdef BOLSARA_CUPS
    // The queue's defaults with the user's own lpoptions over them, as CUPS would apply them to the job.
    const QByteArray name = queue.toLocal8Bit();
    cups_dest_t *dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, name.constData(), nullptr);
    if (!dest)
        return QPageLayout::Portrait;
    const QPageLayout::Orientation orientation =
        orientationOfRequest(cupsGetOption("orientation-requested", dest->num_options, dest->options),
                             cupsGetOption("landscape", dest->num_options, dest->options) != nullptr);
    cupsFreeDests(1, dest);
    return orientation;
#else
    Q_UNUSED(queue);
    return QPageLayout::Portrait;
#endif
}

void usePrintersPage(QPrinter &printer, const QPageSize &defaultPaper, QPageLayout::Orientation orientation)
{
    // Without this the page is Qt's own (A4 whatever the printer's paper) with 10 points of margin on
    // every side. The orientation is always asked for: a job that asks for none is turned by the queue.
    printer.setPageOrientation(orientation);
    if (defaultPaper.isValid())
        printer.setPageSize(defaultPaper);
    const QPageLayout layout = printer.pageLayout();
    printer.setPageMargins(layout.minimumMargins(), layout.units());
}

std::unique_ptr<PrintDevice> openDefaultPrinter()
{
    const QPrinterInfo info = QPrinterInfo::defaultPrinter();
    if (info.isNull())
        return nullptr;
    auto printer = std::make_unique<QPrinter>(info, QPrinter::HighResolution);
    usePrintersPage(*printer, info.defaultPageSize(), queueOrientation(info.printerName()));
    QPrinter *job = printer.get();
    return std::make_unique<PrinterDevice>(std::move(printer),
                                           [job] { return job->printerState() != QPrinter::Error; });
}

QPageSize defaultPrinterPaper()
{
    const QPageSize paper = QPrinterInfo::defaultPrinter().defaultPageSize();
    return paper.isValid() ? paper : QPageSize(QPageSize::A4);
}

std::unique_ptr<PrintDevice> openPdfWriter(QBuffer &out, const QPageSize &paper)
{
    // The PDF engine writes to the buffer without opening it.
    if (!out.isOpen() && !out.open(QIODevice::WriteOnly))
        return nullptr;
    auto writer = std::make_unique<QPdfWriter>(&out);
    // The printer's resolution in high-resolution mode, so that the pages come out as the printed ones.
    writer->setResolution(1200);
    writer->setCreator(QStringLiteral("Bolsara"));
    writer->setTitle(QStringLiteral("LIVRO CAIXA"));
    // A PDF page can be painted to its edges: no margins, so that the origin is the page's corner.
    writer->setPageLayout(QPageLayout(paper, QPageLayout::Portrait, QMarginsF()));
    // The PDF engine does not check its writes; a buffer in memory takes them all.
    return std::make_unique<PrinterDevice>(std::move(writer), [] { return true; });
}

#include "platform/look.h"
#include "platform/printdevice.h"
#include "platform/printerdevice.h"
#include "testsupport.h"

#include <QBuffer>
#include <QFontInfo>
#include <QPrinter>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The drawing operators of the first page, out of the PDF's compressed streams.
QByteArray firstPageContent(const QByteArray &pdf)
{
    for (qsizetype at = pdf.indexOf("stream\n"); at >= 0; at = pdf.indexOf("stream\n", at + 1)) {
        const qsizetype start = at + 7;
        const qsizetype end = pdf.indexOf("endstream", start);
        if (end < 0)
            break;
        // qUncompress wants the zlib data after a 4-byte size, which is only a first guess for its buffer.
        const QByteArray content = qUncompress(QByteArray("\x00\x01\x00\x00", 4) + pdf.mid(start, end - start));
        if (content.contains(" cm\n"))
            return content;
    }
    return {};
}

} // namespace

class TestPrinterDevice final : public QObject
{
    Q_OBJECT

  private slots:
    void finishedDocumentHasItsPages()
    {
        QBuffer pages;
        auto device = openPdfWriter(pages);
        QVERIFY(device->setFontName(QStringLiteral("Arial")) && device->setFontSize(8));
        QVERIFY(device->printLine({{QStringLiteral("first"), 0}, {QStringLiteral("at 12"), 12}}));
        QVERIFY(device->newPage());
        QVERIFY(device->printLine({}));
        QVERIFY(device->printLine({{QStringLiteral("second"), 0}}));
        QVERIFY(device->endDoc());

        const QByteArray pdf = pages.data();
        QVERIFY(pdf.startsWith("%PDF"));
        QCOMPARE(QString::fromLatin1(pdf).count(QRegularExpression(QStringLiteral("/Type /Page\\n"))), 2);
    }

    // The printer's default paper, and the origin at the printable area's corner: no margins of Qt's own.
    void pageIsThePrintersOwn_data()
    {
        QTest::addColumn<QPageSize>("paper");
        QTest::addColumn<QByteArray>("mediaBox");
        QTest::newRow("Letter") << QPageSize(QPageSize::Letter) << QByteArray("/MediaBox [0 0 612.000000 792.000000]");
        QTest::newRow("A4") << QPageSize(QPageSize::A4) << QByteArray("/MediaBox [0 0 595.000000 842.000000]");
    }

    void pageIsThePrintersOwn()
    {
        QFETCH(QPageSize, paper);
        QFETCH(QByteArray, mediaBox);
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        usePrintersPage(printer, paper);
        QCOMPARE(printer.pageLayout().pageSize().id(), paper.id());
        QCOMPARE(printer.pageLayout().orientation(), QPageLayout::Portrait);
        QCOMPARE(printer.pageLayout().margins(), printer.pageLayout().minimumMargins());
        QCOMPARE(printer.pageRect(QPrinter::DevicePixel), printer.paperRect(QPrinter::DevicePixel));

        QBuffer page;
        auto device = openPdfWriter(page, paper);
        // As the print sets it up: x = 0 lies 600 twips right of the printable area's left edge.
        QVERIFY(device->setFontName(QStringLiteral("Arial")) && device->setFontSize(8));
        QVERIFY(device->setScaleTop(-300) && device->setCurrentY(300) && device->setScaleLeft(-600));
        QVERIFY(device->printLine({{QStringLiteral("x"), 0}}));
        QVERIFY(device->endDoc());
        const QByteArray pdf = page.data();
        QVERIFY(pdf.contains(mediaBox));
        // The page's own transform moves by no margin: its origin is the paper's corner, all of which a PDF
        // can print; the line starts 600 twips (500 pixels at 1200 dots per inch) right of it.
        const QByteArray content = firstPageContent(pdf);
        const QRegularExpressionMatch transform =
            QRegularExpression(QStringLiteral("^\\S+ 0 0 \\S+ (\\S+) (\\S+) cm$"), QRegularExpression::MultilineOption)
                .match(QString::fromLatin1(content));
        QVERIFY2(transform.hasMatch(), content.constData());
        QCOMPARE(transform.captured(1).toDouble(), 0.0);
        QCOMPARE(transform.captured(2).toDouble(), paper.size(QPageSize::Point).height());
        QVERIFY2(content.contains("\n500 "), content.constData());
    }

    // The columns of the print and the controls of the windows were measured in these faces: fontconfig must
    // give faces of the same widths, not Nimbus or DejaVu.
    // A queue's default as CUPS states it: by "orientation-requested", or by lpoptions' "landscape".
    void queueOrientationIsReadFromItsDefaults_data()
    {
        QTest::addColumn<QByteArray>("requested");
        QTest::addColumn<bool>("landscapeOption");
        QTest::addColumn<QPageLayout::Orientation>("orientation");
        QTest::newRow("nothing said") << QByteArray() << false << QPageLayout::Portrait;
        QTest::newRow("portrait") << QByteArray("3") << false << QPageLayout::Portrait;
        QTest::newRow("landscape") << QByteArray("4") << false << QPageLayout::Landscape;
        QTest::newRow("reverse landscape") << QByteArray("5") << false << QPageLayout::Landscape;
        QTest::newRow("reverse portrait") << QByteArray("6") << false << QPageLayout::Portrait;
        QTest::newRow("lpoptions' landscape") << QByteArray() << true << QPageLayout::Landscape;
    }

    void queueOrientationIsReadFromItsDefaults()
    {
        QFETCH(QByteArray, requested);
        QFETCH(bool, landscapeOption);
        QFETCH(QPageLayout::Orientation, orientation);
        QCOMPARE(orientationOfRequest(requested.isNull() ? nullptr : requested.constData(), landscapeOption),
                 orientation);
    }

    void layoutFacesHaveTheirWidths_data()
    {
        QTest::addColumn<QString>("face");
        QTest::addColumn<QString>("family");
        QTest::newRow("Arial") << QStringLiteral("Arial") << QStringLiteral("Liberation Sans");
        QTest::newRow("ARIAL, the print's title") << QStringLiteral("ARIAL") << QStringLiteral("Liberation Sans");
        QTest::newRow("Times New Roman") << QStringLiteral("Times New Roman") << QStringLiteral("Liberation Serif");
        QTest::newRow("Courier New") << QStringLiteral("Courier New") << QStringLiteral("Liberation Mono");
    }

    void layoutFacesHaveTheirWidths()
    {
        QFETCH(QString, face);
        QFETCH(QString, family);
        QCOMPARE(QFontInfo(layoutFont(face, 8)).family(), family);
    }

    // A document that was abandoned, or never ended, reaches nothing.
    void unfinishedDocumentWritesNothing()
    {
        QBuffer killed;
        {
            auto device = openPdfWriter(killed);
            QVERIFY(device->printLine({{QStringLiteral("half done"), 0}}));
            QVERIFY(device->killDoc());
            QVERIFY(device->endDoc());
        }
        QBuffer dropped;
        {
            auto device = openPdfWriter(dropped);
            QVERIFY(device->printLine({{QStringLiteral("half done"), 0}}));
            QVERIFY(device->newPage());
        }
        QVERIFY(killed.data().isEmpty());
        QVERIFY(dropped.data().isEmpty());
    }
};

QTEST_MAIN(TestPrinterDevice)
#include "test_printerdevice.moc"

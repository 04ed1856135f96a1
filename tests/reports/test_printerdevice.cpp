#include "platform/printdevice.h"
#include "platform/printerdevice.h"
#include "testsupport.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

class TestPrinterDevice final : public QObject
{
    Q_OBJECT

  private slots:
    void finishedDocumentHasItsPages()
    {
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("pages.pdf"));
        auto device = openPdfPrinter(path);
        QVERIFY(device->setFontName(QStringLiteral("Arial")) && device->setFontSize(8));
        QVERIFY(device->printLine({{QStringLiteral("first"), 0}, {QStringLiteral("at 12"), 12}}));
        QVERIFY(device->newPage());
        QVERIFY(device->printLine({}));
        QVERIFY(device->printLine({{QStringLiteral("second"), 0}}));
        QVERIFY(device->endDoc());

        const QByteArray pdf = readFileBytes(path);
        QVERIFY(pdf.startsWith("%PDF"));
        QCOMPARE(QString::fromLatin1(pdf).count(QRegularExpression(QStringLiteral("/Type /Page\\n"))), 2);
    }

    // A document that was abandoned, or never ended, reaches nothing.
    void unfinishedDocumentWritesNothing()
    {
        QTemporaryDir folder;
        const QString killed = folder.filePath(QStringLiteral("killed.pdf"));
        {
            auto device = openPdfPrinter(killed);
            QVERIFY(device->printLine({{QStringLiteral("half done"), 0}}));
            QVERIFY(device->killDoc());
            QVERIFY(device->endDoc());
        }
        const QString dropped = folder.filePath(QStringLiteral("dropped.pdf"));
        {
            auto device = openPdfPrinter(dropped);
            QVERIFY(device->printLine({{QStringLiteral("half done"), 0}}));
            QVERIFY(device->newPage());
        }
        QVERIFY(!QFile::exists(killed));
        QVERIFY(!QFile::exists(dropped));
    }
};

QTEST_MAIN(TestPrinterDevice)
#include "test_printerdevice.moc"

/*
 * Hands the cash book over as a PDF or a spreadsheet file through one shared path. bookTarget
 * builds the dialog's filter, title, dated proposed name and extension, and saveThroughDialog gets
 * the path from chooseSavePath and gives a writer lambda to writeWholeFile. A failure is shown
 * with the path and the writer's reason. Each public function supplies only its target, its
 * failure text and its writer.
 */
#include "bookexport.h"

#include "cashbookprint.h"
#include "data/datastore.h"
#include "data/ledgerfile.h"
#include "data/textforms.h"
#include "platform/messages.h"
#include "platform/platform.h"
#include "platform/printdevice.h"
#include "platform/printerdevice.h"
#include "savedialog.h"
#include "spreadsheetexport.h"

#include <QBuffer>

namespace {

// Asks for the path and writes the file whole through `write`; a failure is named with the path and the reason.
void saveThroughDialog(QWidget *owner, Platform &platform, const SaveTarget &target, const QString &failure,
                       const FileWriter &write)
{
    const QString path = chooseSavePath(owner, platform, target);
    // An empty path means the user cancelled: nothing is written and no message is shown.
    if (path.isEmpty())
        return;
    QString error;
    // In the failure text, %1 takes the path and %2 the reason the writer or the file layer gave.
    if (!writeWholeFile(path, write, &error))
        messages::exclamation(owner, failure.arg(path, error));
}

SaveTarget bookTarget(const QString &filter, const QString &title, const QString &extension)
{
    return {filter, title, QStringLiteral("LivroCaixa[") + formatDashedDate(nowDate()) + u']' + extension, extension};
}

} // namespace

void saveBookAsPdf(QWidget *owner, CashBookState &state, const DataStore &data, Platform &platform)
{
    const auto write = [&](QFileDevice &out, QString *why) {
        // Built in memory first: the PDF engine does not check its writes.
        QBuffer pages;
        const auto device = openPdfWriter(pages, platform.defaultPaper());
        // Any failure of the PDF device or of the print is reported with the ledger's unreadable
        // message, and nothing reaches `out`.
        if (!device || !printCashBook(*device, state, data)) {
            *why = DataStore::ledgerUnreadable();
            return false;
        }
        // A short write returns false, so the file counts as written only when every byte of the
        // buffer went out.
        return out.write(pages.data()) == pages.size();
    };
    saveThroughDialog(owner, platform,
                      bookTarget(QStringLiteral("Documentos PDF (*.pdf)"),
                                 QStringLiteral("Salvar livro em PDF como..."), QStringLiteral(".pdf")),
                      QStringLiteral("O livro NÃO foi salvo em PDF:\n%1\n%2"), write);
}

void saveBookAsSpreadsheet(QWidget *owner, const DataStore &data, Platform &platform)
{
    saveThroughDialog(owner, platform,
                      bookTarget(QStringLiteral("Planilhas CSV (*.csv)"), QStringLiteral("Exportar planilha como..."),
                                 QStringLiteral(".csv")),
                      QStringLiteral("O livro NÃO foi salvo em planilha:\n%1\n%2"),
                      [&data](QFileDevice &out, QString *why) { return writeSpreadsheet(data, out, why); });
}

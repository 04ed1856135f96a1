#include "bookexport.h"

#include "data/ledgerfile.h"
#include "data/textforms.h"
#include "platform/messages.h"
#include "savedialog.h"
#include "spreadsheetexport.h"

namespace {

QString proposedName(const QString &extension)
{
    return QStringLiteral("LivroCaixa[") + formatDashedDate(nowDate()) + u']' + extension;
}

} // namespace

void saveBookAsSpreadsheet(QWidget *owner, const DataStore &data, Platform &platform)
{
    const QString path =
        chooseSavePath(owner, platform,
                       {QStringLiteral("Planilhas CSV (*.csv)"), QStringLiteral("Exportar planilha como..."),
                        proposedName(QStringLiteral(".csv")), QStringLiteral(".csv")});
    if (path.isEmpty())
        return;
    QString error;
    const auto write = [&data](QFileDevice &out, QString *why) { return writeSpreadsheet(data, out, why); };
    if (!writeWholeFile(path, write, &error))
        messages::exclamation(owner, QStringLiteral("O livro NÃO foi salvo em planilha:\n%1\n%2").arg(path, error));
}

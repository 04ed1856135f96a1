/*
 * Builds the fixed-size cash-flow report dialog. It places the dialog beside the main window and
 * lays out the read-only report text, two buttons and the maker's address label in twips. The text
 * is filled during construction by reading the ledger through readCashFlow and cashFlowReportText.
 * Saving goes through ShowSaveDialog, withTxtExtension and replaceFile, and a left click released
 * over the label opens the address.
 */
#include "form3.h"

#include "cashflowreport.h"
#include "data/ledgerfile.h"
#include "data/textforms.h"
#include "dialogs/maker.h"
#include "platform/focusmarks.h"
#include "platform/look.h"
#include "platform/messages.h"
#include "platform/platform.h"
#include "platform/twips.h"
#include "platform/windowframe.h"
#include "savedialog.h"

#include <QDir>
#include <QFontMetricsF>
#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>

Form3::Form3(CashBookState &state, DataStore &data, Platform &platform, QWidget *mainWindow)
    : ButtonDialog(mainWindow), m_platform{platform}
{
    setObjectName(QStringLiteral("Form3"));
    setWindowTitle(QStringLiteral("Bolsara   By: Quendal"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    askForTitleButtons(this, TitleButtons::Close);
    setWindowIcon(QIcon(QStringLiteral(":/bolsara.png")));
    setFixedSize(twips(6690), twips(5595));
    setFont(layoutFont(QStringLiteral("Verdana"), 8.25));
    if (mainWindow) {
        // Outer frames both: the main window's as it stands, this one's once the window manager has framed it.
        const QPoint beside = outerPosition(mainWindow, platform.windowFrame) + QPoint(twips(1200), twips(150));
        // The dialog is moved at once by the frame Qt assumes, and FramePlacement corrects it once
        // the window manager's frame is known. The outer corner ends 1200 by 150 twips from the
        // main window's outer corner.
        move(beside);
        new FramePlacement(this, platform.windowFrame, [beside](const QSizeF &) { return QPointF(beside); });
    }

    const QFont fixedsys = layoutFont(QStringLiteral("Fixedsys"), 9);
    Text1 = new QPlainTextEdit(this);
    Text1->setObjectName(QStringLiteral("Text1"));
    Text1->setGeometry(twipsRect(60, 75, 6570, 5130));
    Text1->setFont(fixedsys);
    Text1->setReadOnly(true);
    Text1->setAccessibleName(QStringLiteral("Relatório"));
    Text1->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    Text1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Tab stops every 8 characters, as in a Windows text box.
    Text1->setTabStopDistance(8 * QFontMetricsF(fixedsys).averageCharWidth());

    // No default button: Enter in the report text does nothing.
    Command1 = makeButton(this, "Command1", QStringLiteral("Salvar"), twipsRect(3960, 5265, 1335, 315));
    connect(Command1, &QPushButton::clicked, this, &Form3::save);

    Command2 = makeButton(this, "Command2", QStringLiteral("Sair"), twipsRect(5310, 5265, 1335, 315));
    Command2->setFont(layoutFont(QStringLiteral("Verdana"), 8.25, true));
    connect(Command2, &QPushButton::clicked, this, &QDialog::reject);

    Label1 = makeLabel(this, "Label1", QString::fromLatin1(makerWebAddress), twipsRect(2160, 5310, 1680, 225),
                       Qt::AlignRight | Qt::AlignTop);
    Label1->setFont(fixedsys);
    setForeColor(Label1, 0x80000014);
    Label1->setCursor(Qt::PointingHandCursor);
    // Sized to its caption, a right-aligned label keeps its right edge, clear of "Salvar".
    Label1->adjustSize();
    // The right edge stays at twips(3840), the laid-out right edge, whatever width adjustSize gave
    // the label.
    Label1->move(twips(2160 + 1680) - Label1->width(), twips(5310));
    Label1->installEventFilter(this);

    const auto groups = readCashFlow(state, data);
    m_report = cashFlowReportText(groups, nowDate());
    // Only the shown copy has CR LF turned into LF.
    Text1->setPlainText(QString(m_report).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    Text1->setFocus();
    showFocusMarks(this);
}

QString Form3::ShowSaveDialog(const QString &filter, const QString &initialFolder, const QString &title)
{
    Platform::SaveRequest request;
    // An empty filter or folder falls back to all files or to the home folder. The proposed name
    // carries today's dashed date.
    request.filter = filter.isEmpty() ? QStringLiteral("All Files (*.*)") : filter;
    request.initialFolder = initialFolder.isEmpty() ? QDir::homePath() : initialFolder;
    request.title = title;
    request.proposedName = QStringLiteral("RelatorioCaixa[") + formatDashedDate(nowDate()) + QStringLiteral("].txt");
    // No question about an existing file is asked here, and the extension is added by the caller.
    // The returned path is cut at its first NUL.
    return StripTerminator(m_platform.saveFileName(this, request));
}

void Form3::save()
{
    const QString chosen = ShowSaveDialog(QStringLiteral("Text Files (*.txt)"), initialSaveFolder(),
                                          QStringLiteral("Salvar relatório como..."));
    if (!chosen.isEmpty()) {
        QString error;
        if (!replaceFile(withTxtExtension(chosen), reportFileBytes(m_report), &error))
            messages::exclamation(this, QStringLiteral("O relatório NÃO foi salvo: %1").arg(error));
    }
    // The dialog closes after every save attempt, whether it was cancelled, failed or succeeded.
    accept();
}

bool Form3::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == Label1 && event->type() == QEvent::MouseButtonRelease) {
        const auto *click = static_cast<QMouseEvent *>(event);
        // Because it acts on release and only inside the label, a press that is dragged off the
        // label opens nothing.
        if (click->button() == Qt::LeftButton && Label1->rect().contains(click->position().toPoint()))
            m_platform.openUrl(QUrl(QString::fromLatin1(makerWebAddress)));
    }
    // The event is always passed on, so the label still gets its own handling.
    return QDialog::eventFilter(watched, event);
}

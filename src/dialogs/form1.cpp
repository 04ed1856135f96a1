#include "form1.h"

#include "data/settings.h"
#include "dialogs/maker.h"
#include "platform/focusmarks.h"
#include "platform/look.h"
#include "platform/platform.h"
#include "platform/twips.h"
#include "platform/windowframe.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QUrl>
#include <qdrawutil.h>

namespace {

// Twips of the raised frame of a fixed dialog without a title bar on each side.
constexpr int DialogFrame = 45;
constexpr quint32 WindowText = 0x80000008;
constexpr quint32 ButtonHighlight = 0x80000014;

// The white band with yellow hatching behind the request; the pointer passes through it to the window.
class HatchedBand final : public QWidget
{
  public:
    explicit HatchedBand(QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("Shape1"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

  protected:
    void paintEvent(QPaintEvent *) override
    {
        constexpr int spacing = 8;
        QPainter painter(this);
        painter.fillRect(rect(), vbColor(0x00FFFFFF));
        painter.setPen(vbColor(0x0000FFFF));
        // Lines running down from upper left to lower right, one every few pixels along the top edge.
        for (int x = -height(); x < width(); x += spacing)
            painter.drawLine(x, 0, x + height(), height());
        painter.setPen(vbColor(WindowText, palette()));
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }
};

QLabel *groupLabel(QWidget *parent, const char *name, const QString &text, const QRect &geometry, const QFont &font,
                   Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignTop)
{
    QLabel *label = makeLabel(parent, name, text, geometry, alignment);
    label->setFont(font);
    if (geometry.isEmpty())
        label->adjustSize();
    else
        label->setWordWrap(true);
    return label;
}

} // namespace

Form1::Form1(Settings &settings, Platform &platform, std::function<void(const QString &)> companyNameStored,
             QWidget *parent)
    : ButtonDialog(parent, false), m_settings{settings}, m_platform{platform}, m_companyNameStored{
                                                                                   std::move(companyNameStored)}
{
    setObjectName(QStringLiteral("Form1"));
    // No title, no control box: no title bar at all, and so no frame from the window manager either. The
    // raised dialog frame is drawn here, around the client area.
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::MSWindowsFixedSizeDialogHint);
    askForTitleButtons(this, TitleButtons::None);
    const int frame = twips(DialogFrame);
    setFixedSize(twips(6690) + 2 * frame, twips(3750) + 2 * frame);
    setFont(layoutFont(QStringLiteral("MS Sans Serif"), 8.25));
    m_client = new QWidget(this);
    m_client->setObjectName(QStringLiteral("client"));
    m_client->setGeometry(frame, frame, twips(6690), twips(3750));

    auto *shape1 = new HatchedBand(m_client);
    shape1->setGeometry(twipsRect(-615, 960, 7395, 585));

    const QFont title = layoutFont(QStringLiteral("Times New Roman"), 24, true);
    const QFont verdana = layoutFont(QStringLiteral("Verdana"), 8.25);
    const QString product = QStringLiteral("BOLSARA 1.1");
    // The front copy of the title is created last of the two, so that it lies over its shadow.
    QLabel *shadow = groupLabel(m_client, "Label1(0)", product, twipsRect(360, 90, 0, 0), title);
    setForeColor(shadow, ButtonHighlight);
    QLabel *front = groupLabel(m_client, "Label1(1)", product, twipsRect(330, 75, 0, 0), title);
    setForeColor(front, WindowText);
    QLabel *maker = groupLabel(m_client, "Label1(2)", QStringLiteral("Um produto: Quendal, softwares"),
                               twipsRect(390, 645, 0, 0), layoutFont(QStringLiteral("Fixedsys"), 9));
    QLabel *request = groupLabel(m_client, "Label1(3)",
                                 QStringLiteral("Este é um software gratuito mas você pode nos ajudar a aprimorá-lo "
                                                "fazendo uma doação de qualquer valor."),
                                 twipsRect(165, 990, 6480, 540), layoutFont(QStringLiteral("Verdana"), 9.75, true),
                                 Qt::AlignHCenter | Qt::AlignTop);
    setForeColor(request, 0x000000FF);
    QLabel *leadIn = groupLabel(m_client, "Label1(4)", QStringLiteral("Para saber como rdoar visite nosso site:"),
                                twipsRect(390, 1590, 0, 0), verdana);

    Image1 = makeLabel(m_client, "Image1", QString(), twipsRect(5880, 1590, 480, 480));
    Image1->setPixmap(QPixmap(QStringLiteral(":/empresa.png")));

    Label2 =
        makeLabel(m_client, "Label2", QUrl(QString::fromLatin1(makerWebAddress)).host(), twipsRect(1695, 2085, 0, 0));
    Label2->setFont(layoutFont(QStringLiteral("Verdana"), 18, true));
    setForeColor(Label2, 0x00FF0000);
    Label2->setCursor(Qt::PointingHandCursor);
    Label2->adjustSize();

    QLabel *closing = groupLabel(m_client, "Label1(6)",
                                 QStringLiteral("Em nosso site há outros softwares gratuitos bem como livros e muita "
                                                "informação. Seja bem vindo em sua visita, lhe aguardamos lá."),
                                 twipsRect(405, 2685, 6015, 495), verdana);

    Command1 = new QPushButton(QStringLiteral("Ok"), m_client);
    Command1->setObjectName(QStringLiteral("Command1"));
    Command1->setGeometry(twipsRect(390, 3165, 6030, 420));
    Command1->setFont(layoutFont(QStringLiteral("Verdana"), 9, true));
    Command1->setDefault(true);
    connect(Command1, &QPushButton::clicked, this, &QDialog::accept);

    m_label1Group = {shadow, front, maker, request, leadIn, closing};
    // Every control takes its own mouse moves, so that a move over one never reaches the window behind it.
    setMouseTracking(true);
    installEventFilter(this);
    m_client->setMouseTracking(true);
    m_client->installEventFilter(this);
    for (QWidget *control :
         std::initializer_list<QWidget *>{shadow, front, maker, request, leadIn, closing, Label2, Image1, Command1}) {
        control->setMouseTracking(true);
        control->installEventFilter(this);
    }
    Command1->setFocus();
    showFocusMarks(this);
}

void Form1::paintEvent(QPaintEvent *)
{
    // The raised frame of a fixed dialog: a light outer and white inner edge at the top and left, a black
    // outer and dark grey inner edge at the bottom and right, then the button face up to the client area.
    QPainter painter(this);
    const QPalette colours = QApplication::palette(this);
    painter.fillRect(rect(), colours.color(QPalette::Button));
    qDrawWinPanel(&painter, rect(), colours, false);
}

void Form1::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    centreOnScreen(this, m_platform.screenSizeTwips());
}

bool Form1::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseMove:
        if (watched == Label2)
            setLinkUnderlined(true);
        else if (watched == this || watched == m_client || m_label1Group.contains(watched))
            setLinkUnderlined(false);
        return watched != this && watched != m_client;
    case QEvent::MouseButtonRelease: {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        const bool click = mouse->button() == Qt::LeftButton &&
                           static_cast<QWidget *>(watched)->rect().contains(mouse->position().toPoint());
        if (click && watched == Label2) {
            openMakerSite();
            return true;
        }
        if (click && watched == Image1) {
            askCompanyName();
            return true;
        }
        break;
    }
    default:
        break;
    }
    return QDialog::eventFilter(watched, event);
}

void Form1::setLinkUnderlined(bool underlined)
{
    QFont font = Label2->font();
    if (font.underline() == underlined)
        return;
    font.setUnderline(underlined);
    Label2->setFont(font);
}

void Form1::openMakerSite()
{
    // Whether the browser opened is not looked at.
    m_platform.openUrl(QUrl(QString::fromLatin1(makerWebAddress)));
}

void Form1::askCompanyName()
{
    const QString typed = m_platform.inputText(this, QStringLiteral("Bolsara"),
                                               QStringLiteral("Entre com o nome da empresa ( máximo 40 caracteres )"));
    const auto name = companyNameToStore(typed);
    if (!name)
        return;
    // The open main window takes the new name at once, but only when it was really stored.
    if (m_settings.write(Settings::Key::Cpt, *name))
        m_companyNameStored(*name);
}

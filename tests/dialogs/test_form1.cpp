/*
 * Tests Form1, a frameless about box, through a fixture that builds it on a TestEnvironment and
 * shows it. The fixture hands the dialog the environment's settings and platform, plus a callback
 * that records each company name the dialog reports storing. Children are reached by object name
 * and sizes are given in twips converted to pixels. The tests check the drawn frame, centring, the
 * company-name prompt from the picture, the link's hover underline and click, and the rule that
 * only Return on the Ok button ends the dialog.
 */
#include "dialogs/form1.h"
#include "platform/twips.h"
#include "testsupport.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QStyleOptionButton>
#include <QWindow>
#include <QtTest>

namespace {

// Each test builds its own fixture, so every dialog starts with a fresh environment and an empty
// name list.
struct AboutFixture
{
    AboutFixture()
    {
        // The lambda captures this, so the fixture must outlive the dialog; it owns the dialog, so
        // it does.
        dialog = std::make_unique<Form1>(env.settings, env.platform,
                                         [this](const QString &name) { storedNames.append(name); });
        // The dialog is shown without being run modally, so each test drives it with simulated
        // input.
        dialog->show();
    }

    // The cast to QWidget suffices for geometry and fonts; tests that need a QLabel cast again.
    QWidget *child(const char *name) const { return dialog->findChild<QWidget *>(QString::fromLatin1(name)); }
    bool linkUnderlined() const { return child("Label2")->font().underline(); }
    // Aims at the middle of the named child, well inside it.
    void moveOver(const char *name) { QTest::mouseMove(child(name), child(name)->rect().center()); }
    // A point of the client area, given in twips.
    void moveOverWindow(int left, int top) { QTest::mouseMove(child("client"), QPoint(twips(left), twips(top))); }

    // Declared before dialog, so it is built first and destroyed last, after the dialog that uses
    // its settings and platform.
    TestEnvironment env;
    // Each name the dialog reports storing, in order.
    QStringList storedNames;
    std::unique_ptr<Form1> dialog;
};

} // namespace

// Each slot is declared here and defined below.
class TestForm1 : public QObject
{
    Q_OBJECT

  private slots:
    void opens();
    void companyName_data();
    void companyName();
    void linkUnderline();
    void linkOpensTheMakersSite();
    void enterClosesEscAndTheFrameDoNot();
};

// Checks the frame, size, centring and starting look of the dialog as shown.
void TestForm1::opens()
{
    AboutFixture f;
    // No title bar, so the frame drawn by the dialog is the only border.
    QVERIFY(!(f.dialog->windowFlags() & Qt::WindowTitleHint));
    // The client area of the layout, inside a raised dialog frame that the window draws itself.
    const int frame = twips(45);
    // The client sits 45 twips in from every edge and keeps its layout size of 6690 by 3750 twips.
    QCOMPARE(f.child("client")->geometry(), QRect(frame, frame, twips(6690), twips(3750)));
    // The outer size is the client plus the frame on both sides.
    QCOMPARE(f.dialog->size(), QSize(twips(6690) + 2 * frame, twips(3750) + 2 * frame));
    // A grab of the dialog shows what it paints itself, with nothing from the window system.
    const QImage drawn = f.dialog->grab().toImage();
    const QPalette colours = QApplication::palette(f.dialog.get());
    const QPoint farCorner(drawn.width() - 1, drawn.height() - 1);
    // A raised edge: light at the outer top-left and shadow at the outer bottom-right.
    QCOMPARE(drawn.pixel(0, 0), colours.color(QPalette::Light).rgb());
    QCOMPARE(drawn.pixel(farCorner), colours.color(QPalette::Shadow).rgb());
    // One pixel in from the edge, midlight on top and dark at the bottom make the frame's second,
    // inner line.
    QCOMPARE(drawn.pixel(drawn.width() / 2, 1), colours.color(QPalette::Midlight).rgb());
    QCOMPARE(drawn.pixel(drawn.width() / 2, drawn.height() - 2), colours.color(QPalette::Dark).rgb());
    // Centred, frame included, on a screen of 1920 x 1080 pixels.
    const QRect outer = f.dialog->frameGeometry();
    // The margins on the two sides differ by at most one pixel, whichever way an odd difference is
    // rounded.
    QVERIFY(qAbs(2 * outer.x() + outer.width() - 1920) <= 1);
    QVERIFY(qAbs(2 * outer.y() + outer.height() - 1080) <= 1);
    QCOMPARE(qobject_cast<QLabel *>(f.child("Label1(4)"))->text(),
             QStringLiteral("Para saber como rdoar visite nosso site:"));
    // The picture must have loaded.
    QVERIFY(!qobject_cast<QLabel *>(f.child("Image1"))->pixmap().isNull());
    // The link shows no underline until the mouse reaches it.
    QVERIFY(!f.linkUnderlined());
}

// Each row gives the answer typed at the prompt and the company name expected in the settings
// afterwards.
void TestForm1::companyName_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("stored");

    const QString before = QStringLiteral("Loja Antiga");
    // A null answer stands for Cancel and leaves the earlier name in place.
    QTest::newRow("cancel") << QString() << before;
    // Two characters after trimming is too short, so the earlier name stays.
    QTest::newRow("two letters in blanks") << "  ab  " << before;
    QTest::newRow("three letters in blanks") << "  abc  "
                                             << "abc";
    // Exactly forty characters are kept whole.
    QTest::newRow("forty characters") << "Comercial Santa Clara de Materiais Ltda."
                                      << "Comercial Santa Clara de Materiais Ltda.";
    // Fifty characters with a blank in the fortieth place: cut there, and the blank goes too.
    QTest::newRow("fifty characters") << "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789abc defghijklm"
                                      << "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789abc";
}

// Clicking the picture asks for a company name; a valid answer replaces the stored one and is
// reported once through the fixture's callback.
void TestForm1::companyName()
{
    QFETCH(QString, answer);
    QFETCH(QString, stored);

    AboutFixture f;
    const QString before = QStringLiteral("Loja Antiga");
    // A name is stored before the click, so each row can tell a kept name from a replaced one.
    f.env.settings.write(Settings::Key::Cpt, before);
    QStringList asked;
    QWidget *askedOwner = nullptr;
    // Stands in for the input box: records who owns it and what it asks, then gives back the row's
    // answer.
    f.env.platform.inputText = [&](QWidget *owner, const QString &title, const QString &prompt) {
        askedOwner = owner;
        asked << title << prompt;
        return answer;
    };
    // The prompt is called straight from the click, so every value it records is set by the time
    // the click returns.
    QTest::mouseClick(f.child("Image1"), Qt::LeftButton);

    // The dialog itself owns the prompt.
    QCOMPARE(askedOwner, f.dialog.get());
    QCOMPARE(asked, QStringList({QStringLiteral("Bolsara"),
                                 QStringLiteral("Entre com o nome da empresa ( máximo 40 caracteres )")}));
    QCOMPARE(f.env.settings.read(Settings::Key::Cpt), stored);
    // The callback fires only when a new name is stored; Cancel and too-short answers report
    // nothing.
    QCOMPARE(f.storedNames, stored == before ? QStringList() : QStringList{stored});
    // Answering the prompt never closes the dialog.
    QVERIFY(f.dialog->isVisible());
}

// The underline comes on over the link and stays on over the picture and the button; it goes off
// over the rest of the window and the other labels.
void TestForm1::linkUnderline()
{
    AboutFixture f;
    // Mouse moves are only delivered once the window is really on screen.
    QVERIFY(QTest::qWaitForWindowExposed(f.dialog.get()));
    f.moveOver("Label2");
    QVERIFY(f.linkUnderlined());
    // The picture and the button leave it as it is.
    f.moveOver("Image1");
    QVERIFY(f.linkUnderlined());
    f.moveOver("Command1");
    QVERIFY(f.linkUnderlined());
    // 100 by 1800 twips is a bare part of the client area, which clears the underline.
    f.moveOverWindow(100, 1800);
    QVERIFY(!f.linkUnderlined());

    f.moveOver("Label2");
    QVERIFY(f.linkUnderlined());
    // Another label clears it just as the bare window does.
    f.moveOver("Label1(3)");
    QVERIFY(!f.linkUnderlined());

    // The band itself takes no mouse: a move over it is a move over the window.
    f.moveOver("Label2");
    // 100 by 1200 twips falls on the band.
    f.moveOverWindow(100, 1200);
    QVERIFY(!f.linkUnderlined());

    f.moveOver("Label2");
    // Label1(0) clears the underline as Label1(3) did.
    f.moveOver("Label1(0)");
    QVERIFY(!f.linkUnderlined());
}

// Clicking the link asks the platform to open the site, which the test environment records instead
// of opening.
void TestForm1::linkOpensTheMakersSite()
{
    AboutFixture f;
    QTest::mouseClick(f.child("Label2"), Qt::LeftButton);
    // One click opens exactly one address, the full https form of the text the label shows.
    QCOMPARE(f.env.openedUrls, QList<QUrl>{QUrl(QStringLiteral("https://www.quendal.com.br"))});
    QCOMPARE(qobject_cast<QLabel *>(f.child("Label2"))->text(), QStringLiteral("www.quendal.com.br"));
    QVERIFY(f.dialog->isVisible());
}

// Only Return on Ok ends the dialog; Esc and any close request leave it open.
void TestForm1::enterClosesEscAndTheFrameDoNot()
{
    AboutFixture f;
    QWidget *command1 = f.child("Command1");
    // The Ok button has the focus and shows its mark.
    QVERIFY(QTest::qWaitForWindowActive(f.dialog.get()));
    // The style option shows whether the button would be drawn with focus and its keyboard focus
    // mark.
    QStyleOptionButton option;
    option.initFrom(command1);
    QVERIFY(option.state & QStyle::State_HasFocus);
    QVERIFY(option.state & QStyle::State_KeyboardFocusChange);
    // Esc must not reject the dialog; the visibility check below confirms it stayed open.
    QTest::keyClick(command1, Qt::Key_Escape);
    // Nor does the frame's close (Alt+F4, a close request): Ok alone ends the box.
    QVERIFY(!f.dialog->close());
    // A close request sent to the native window is refused as well.
    QVERIFY(!f.dialog->windowHandle()->close());
    QVERIFY(f.dialog->isVisible());
    // Return on the focused Ok button accepts and hides the dialog.
    QTest::keyClick(command1, Qt::Key_Return);
    QVERIFY(!f.dialog->isVisible());
    // The result shows the dialog was accepted, not merely hidden.
    QCOMPARE(f.dialog->result(), int(QDialog::Accepted));
}

// Needs a full QApplication because the tests create, show and grab widgets.
QTEST_MAIN(TestForm1)
#include "test_form1.moc"

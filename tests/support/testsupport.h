#pragma once

#include "data/cashbookstate.h"
#include "data/datastore.h"
#include "data/records.h"
#include "data/settings.h"
#include "platform/platform.h"
#include "platform/printdevice.h"

#include <QByteArray>
#include <QList>
#include <QMessageBox>
#include <QObject>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <deque>
#include <functional>
#include <memory>

// Every text form in the tests reads Portuguese (Brazil).
void usePortugueseBrazil();

// A data folder and settings store of the test's own, and a platform whose services are observed.
struct TestEnvironment
{
    TestEnvironment();

    QTemporaryDir folder;
    DataStore data;
    Settings settings;
    Platform platform;
    CashBookState state;

    int beeps{0};
    QList<QUrl> openedUrls;
    bool documentsOpen{true};        // whether the system shows the documents it is asked to open
    QSize screenTwips{28800, 16200}; // 1920 x 1080 pixels

    QString ledgerPath() const { return data.ledgerPath(); }
    QString walletPath() const { return data.walletPath(); }
};

// A stored date (days since 30 December 1899), worked out from the calendar alone.
double day(int year, int month, int dayOfMonth);

// Byte helpers for fixtures written by hand.
QByteArray readFileBytes(const QString &path);
bool writeFileBytes(const QString &path, const QByteArray &bytes);
QByteArray le64(qint64 value);
QByteArray leDouble(double value);
// A 70-byte record built field by field, independent of the code under test.
QByteArray recordBytes(double date, const QByteArray &description, qint64 amountTicks, char kind, qint64 balanceTicks);
// A ledger of `count` records: record n has amount n, kind C and balance n*(n+1)/2 (in units), date day 45000+n/50.
QByteArray ledgerOf(int count);

// Keeps every operation of a print as a line of text; the operation numbered failAt (from 0) fails.
class RecordingDevice final : public PrintDevice
{
  public:
    QStringList ops;
    int failAt{-1};

    bool killDoc() override;
    bool setFontName(const QString &face) override;
    bool setFontSize(double points) override;
    bool setFontBold(bool bold) override;
    bool setScaleTop(double twips) override;
    bool setScaleLeft(double twips) override;
    bool setCurrentY(double twips) override;
    // "line:" then the items joined by "|", each with "[column]" before it when it has one.
    bool printLine(const std::vector<Item> &items) override;
    bool newPage() override;
    bool endDoc() override;

  private:
    bool record(const QString &op);
};

// Answers the message boxes that open, in order, and keeps what they showed.
class MessageBoxAnswerer final : public QObject
{
  public:
    struct Seen
    {
        QString title;
        QString text;
        QMessageBox::Icon icon;
        QMessageBox::StandardButtons buttons;
        QMessageBox::StandardButton defaultButton;
    };

    explicit MessageBoxAnswerer(QObject *parent = nullptr);
    void answer(QMessageBox::StandardButton button);
    QList<Seen> seen;
    int pending() const { return int(m_answers.size()); }

  private:
    void poll();
    std::deque<QMessageBox::StandardButton> m_answers;
    QTimer m_timer;
};

// Runs `action` on the next modal dialog that opens (other than a message box answered elsewhere).
void onNextModal(std::function<void(QWidget *)> action);

// Runs this test executable again with `arguments`, as the ordinary user "nobody" when the test runs as root
// (root passes every permission check, so a test of permissions needs another user). Its exit code, or -1
// when it could not be run or did not end within a minute; what it printed goes to `output`.
int runAsOrdinaryUser(const QStringList &arguments, QByteArray *output);

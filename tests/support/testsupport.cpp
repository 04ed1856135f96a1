/*
 * Gives tests a sandboxed environment and hand-built fixtures: a temporary data folder and
 * settings file, a Platform whose services record their calls instead of acting, helpers that
 * write little-endian ledger records byte by byte, a print device that logs each operation as text
 * and can fail at a chosen step, and timers that act on modal dialogs as they appear. The dialog
 * helpers poll every 5 ms, so answers must be queued before the code that opens the box enters its
 * event loop. runAsOrdinaryUser relaunches this test binary, dropping root first.
 */
#include "testsupport.h"

#include "data/textforms.h"
#include "platform/printdevice.h"

#include <QApplication>
#include <QDate>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QtEndian>
#include <cstring>
#include <unistd.h>

void usePortugueseBrazil()
{
    useRegionalLocale(QLocale(QLocale::Portuguese, QLocale::Brazil));
}

// Members are built in declaration order, and folder comes first, so the temporary directory
// already exists when data and settings take paths inside it.
TestEnvironment::TestEnvironment() : data{folder.path()}, settings{folder.filePath(QStringLiteral("Quendal.ini"))}
{
    usePortugueseBrazil();
    platform.beep = [this] { ++beeps; };
    platform.openUrl = [this](const QUrl &url) {
        openedUrls.append(url);
        return true;
    };
    // The path is recorded as a file URL, and failed runs only when documentsOpen is false, which
    // lets a test reach the failure path.
    platform.openDocument = [this](QObject *, const QString &path, std::function<void()> failed) {
        openedUrls.append(QUrl::fromLocalFile(path));
        if (!documentsOpen)
            failed();
    };
    platform.screenSizeTwips = [this] { return screenTwips; };
    platform.saveFileName = [](QWidget *, const Platform::SaveRequest &) { return QString(); };
    platform.defaultPrinter = [] { return std::unique_ptr<PrintDevice>(); };
    platform.defaultPaper = [] { return QPageSize(QPageSize::A4); };
    platform.inputText = [](QWidget *, const QString &, const QString &) { return QString(); };
    platform.windowPlacesKnown = [] { return true; };
}

double day(int year, int month, int dayOfMonth)
{
    // 2415019 is the Julian day of 30 December 1899, so 1 January 1900 (Julian day 2415021) gives
    // 2.
    return double(QDate(year, month, dayOfMonth).toJulianDay() - 2415019);
}

QByteArray readFileBytes(const QString &path)
{
    QFile file(path);
    // A file that cannot be opened gives an empty array, the same result as an empty file.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

bool writeFileBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // This is true only when the file opened and every byte was written; Truncate drops any longer
    // old contents.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

QByteArray le64(qint64 value)
{
    QByteArray bytes(8, '\0');
    for (int i = 0; i < 8; ++i)
        bytes[i] = char((quint64(value) >> (8 * i)) & 0xFF);
    return bytes;
}

QByteArray leDouble(double value)
{
    quint64 bits = 0;
    // memcpy takes the raw IEEE bit pattern, and le64 then lays it out little-endian whatever the
    // host order.
    std::memcpy(&bits, &value, 8);
    return le64(qint64(bits));
}

QByteArray recordBytes(double date, const QByteArray &description, qint64 amountTicks, char kind, qint64 balanceTicks)
{
    // The layout is 8 + 45 + 8 + 1 + 8 = 70 bytes, so descriptions are cut to 45 bytes or padded
    // with spaces.
    QByteArray text = description.left(45);
    text.append(45 - text.size(), ' ');
    return leDouble(date) + text + le64(amountTicks) + QByteArray(1, kind) + le64(balanceTicks);
}

QByteArray ledgerOf(int count)
{
    QByteArray bytes;
    // The cast comes before the multiply so a large count cannot overflow int.
    bytes.reserve(qsizetype(count) * 70);
    qint64 balance = 0;
    for (int n = 1; n <= count; ++n) {
        // The running sum makes record 3 carry balance 60000 ticks; n/50 is integer division, so
        // records 1 to 49 share day 45000 and record 50 starts day 45001.
        balance += qint64(n) * 10000;
        bytes += recordBytes(45000 + n / 50, "de entrada " + QByteArray::number(n), qint64(n) * 10000, 'C', balance);
    }
    return bytes;
}

bool RecordingDevice::killDoc()
{
    return record(QStringLiteral("killDoc"));
}

bool RecordingDevice::setFontName(const QString &face)
{
    return record(QStringLiteral("font ") + face);
}

bool RecordingDevice::setFontSize(double points)
{
    return record(QStringLiteral("size %1").arg(points));
}

bool RecordingDevice::setFontBold(bool bold)
{
    return record(bold ? QStringLiteral("bold on") : QStringLiteral("bold off"));
}

bool RecordingDevice::setScaleTop(double twips)
{
    return record(QStringLiteral("scaleTop %1").arg(twips));
}

bool RecordingDevice::setScaleLeft(double twips)
{
    return record(QStringLiteral("scaleLeft %1").arg(twips));
}

bool RecordingDevice::setCurrentY(double twips)
{
    return record(QStringLiteral("currentY %1").arg(twips));
}

bool RecordingDevice::printLine(const std::vector<Item> &items)
{
    QStringList parts;
    for (const Item &item : items)
        parts << (item.column > 0 ? QStringLiteral("[%1]").arg(item.column) : QString()) + item.text;
    return record(QStringLiteral("line:") + parts.join(u'|'));
}

bool RecordingDevice::newPage()
{
    return record(QStringLiteral("newPage"));
}

bool RecordingDevice::endDoc()
{
    return record(QStringLiteral("endDoc"));
}

bool RecordingDevice::record(const QString &op)
{
    ops << op;
    // The operation is logged even when it fails; failAt 0 fails the first call, and the default
    // -1 never matches.
    return ops.size() - 1 != failAt;
}

MessageBoxAnswerer::MessageBoxAnswerer(QObject *parent) : QObject(parent)
{
    m_timer.setInterval(5);
    connect(&m_timer, &QTimer::timeout, this, &MessageBoxAnswerer::poll);
}

void MessageBoxAnswerer::answer(QMessageBox::StandardButton button)
{
    m_answers.push_back(button);
    m_timer.start();
}

void MessageBoxAnswerer::poll()
{
    auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
    // The property marks a box once it is handled, so a box still closing is not answered again on
    // the next tick.
    if (!box || m_answers.empty() || box->property("answered").toBool())
        return;
    box->setProperty("answered", true);
    auto *defaultButton = box->defaultButton();
    // The contents are captured before any click, so seen lists boxes in the order they were
    // answered.
    seen.append({box->windowTitle(), box->text(), box->icon(), box->standardButtons(),
                 defaultButton ? box->standardButton(defaultButton) : QMessageBox::NoButton});
    const QMessageBox::StandardButton button = m_answers.front();
    m_answers.pop_front();
    // The timer stops when the queue empties, and answer restarts it.
    if (m_answers.empty())
        m_timer.stop();
    // Clicking the real button runs the box's usual signals; a box without that button is closed
    // with done and the button's code.
    if (QAbstractButton *target = box->button(button))
        target->click();
    else
        box->done(button);
}

void onNextModal(std::function<void(QWidget *)> action)
{
    // The timer has no parent and keeps polling until a modal widget appears, then stops,
    // schedules its own deletion and runs the action once.
    auto *timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, action] {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal)
            return;
        timer->stop();
        timer->deleteLater();
        action(modal);
    });
    timer->start();
}

int runAsOrdinaryUser(const QStringList &arguments, QByteArray *output)
{
    QProcess process;
    const QString self = QCoreApplication::applicationFilePath();
    // Under effective uid 0, setpriv reruns the binary as nobody and nogroup with supplementary
    // groups cleared.
    if (::geteuid() == 0) {
        process.start(QStringLiteral("setpriv"),
                      QStringList{QStringLiteral("--reuid=nobody"), QStringLiteral("--regid=nogroup"),
                                  QStringLiteral("--clear-groups"), QStringLiteral("--"), self} +
                          arguments);
    } else {
        process.start(self, arguments);
    }
    const bool ended = process.waitForFinished(60000);
    // Output is read even after a timeout, so partial output still reaches the caller.
    if (output)
        *output = process.readAllStandardOutput();
    // A child that times out is killed and reaped before -1 is returned; a crash also gives -1.
    if (!ended) {
        process.kill();
        process.waitForFinished();
        return -1;
    }
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

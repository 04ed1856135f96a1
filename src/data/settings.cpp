#include "settings.h"

#include "filesync.h"
#include "text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSettings>
#include <QStringDecoder>
#include <QTemporaryFile>
#include <cmath>

namespace {

struct KeyInfo
{
    const char *section;
    const char *name;
    const char *fallback;
};

KeyInfo info(Settings::Key key)
{
    switch (key) {
    case Settings::Key::Senha:
        return {"Bolsara", "Senha", ""};
    case Settings::Key::Top:
        return {"Bolsarim", "Top", "900"};
    case Settings::Key::Left:
        return {"Bolsarim", "Left", "2000"};
    case Settings::Key::Cpt:
        return {"Bolsarim", "Cpt", ""};
    }
    return {"Bolsarim", "", ""};
}

QString address(Settings::Key key)
{
    const KeyInfo k = info(key);
    return QString::fromLatin1(k.section) + u'/' + QString::fromLatin1(k.name);
}

constexpr Settings::Key allKeys[] = {Settings::Key::Senha, Settings::Key::Top, Settings::Key::Left, Settings::Key::Cpt};

bool isUtf8(QByteArrayView bytes)
{
    // Stateless: a sequence cut off at the end is an error too, not the start of more input.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(bytes);
    return !decoder.hasError();
}

// The INI file with every line that is not UTF-8 read as Windows-1252, the code page of an INI file written
// on Windows; nullopt when every line is UTF-8 already.
std::optional<QByteArray> asUtf8(const QByteArray &ini)
{
    if (isUtf8(ini))
        return std::nullopt;
    const QList<QByteArray> lines = ini.split('\n');
    QByteArray out;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (i > 0)
            out += '\n';
        out += isUtf8(lines[i]) ? lines[i] : fromWindows1252(lines[i]).toUtf8();
    }
    return out;
}

} // namespace

Settings::Settings()
    : m_store{std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Quendal"))}
{
    readWindows1252Values();
}

Settings::Settings(const QString &iniPath) : m_store{std::make_unique<QSettings>(iniPath, QSettings::IniFormat)}
{
    readWindows1252Values();
}

void Settings::readWindows1252Values()
{
    QFile file(m_store->fileName());
    if (!file.open(QIODevice::ReadOnly))
        return;
    const auto converted = asUtf8(file.readAll());
    if (!converted)
        return;
    // Qt's own INI reader on the converted copy, so that quoting and escapes read exactly as Qt reads them.
    QTemporaryFile copy;
    if (!copy.open() || copy.write(*converted) != converted->size() || !copy.flush())
        return;
    const QSettings readable(copy.fileName(), QSettings::IniFormat);
    bool changed = false;
    for (const Key key : allKeys) {
        const QVariant value = readable.value(address(key));
        if (value.isValid() && value != m_store->value(address(key))) {
            m_store->setValue(address(key), value);
            changed = true;
        }
    }
    // Written back as UTF-8 at once, so that a later write does not keep the undecodable bytes.
    if (changed)
        syncPrivately();
}

Settings::~Settings() = default;

QString Settings::fileName() const
{
    return m_store->fileName();
}

QString Settings::defaultOf(Key key)
{
    return QString::fromLatin1(info(key).fallback);
}

QString Settings::read(Key key) const
{
    return m_store->value(address(key), defaultOf(key)).toString();
}

bool Settings::write(Key key, const QString &text)
{
    m_store->setValue(address(key), text);
    syncPrivately();
    return m_store->status() == QSettings::NoError;
}

// The file holds the password's hash: its owner's alone, whatever the umask. Qt writes it anew each time with the
// mode the file has, so a new file is made private before Qt's first write.
void Settings::syncPrivately()
{
    const QString path = m_store->fileName();
    QDir().mkpath(QFileInfo(path).path());
    createPrivate(path, false);
    m_store->sync();
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

std::optional<double> Settings::readNumber(Key key) const
{
    const QString text = read(key);
    bool ok = false;
    const double value = QLocale().toDouble(text, &ok);
    if (ok && std::isfinite(value))
        return value;
    return std::nullopt;
}

bool Settings::writeNumber(Key key, double value)
{
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    const bool whole = value == std::trunc(value) && std::abs(value) < 1e15;
    return write(key, whole ? QString::number(qint64(value)) : locale.toString(value, 'g', 15));
}

std::optional<QString> companyNameToStore(const QString &typed)
{
    // By character, not by UTF-16 unit, so that a character beyond 16 bits is never cut in two; control
    // characters would cut or break the caption.
    QList<uint> characters = typed.toUcs4();
    characters.removeIf([](uint ch) { return QChar::category(char32_t(ch)) == QChar::Other_Control; });
    const auto text = [](const QList<uint> &ucs4) {
        return QString::fromUcs4(reinterpret_cast<const char32_t *>(ucs4.data()), ucs4.size());
    };
    QString name = trimBlanks(text(characters));
    characters = name.toUcs4();
    if (characters.size() <= 2)
        return std::nullopt;
    if (characters.size() > 40)
        name = trimBlanks(text(characters.first(40)));
    return name;
}

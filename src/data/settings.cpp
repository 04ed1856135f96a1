#include "settings.h"

#include "text.h"

#include <QLocale>
#include <QSettings>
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

} // namespace

Settings::Settings()
    : m_store{std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Quendal"))}
{
}

Settings::Settings(const QString &iniPath) : m_store{std::make_unique<QSettings>(iniPath, QSettings::IniFormat)} {}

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
    m_store->sync();
    return m_store->status() == QSettings::NoError;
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
    QString name = trimBlanks(typed);
    if (name.size() <= 2)
        return std::nullopt;
    if (name.size() > 40)
        name = trimBlanks(name.left(40));
    return name;
}

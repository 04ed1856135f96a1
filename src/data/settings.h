#pragma once

#include <QString>
#include <memory>
#include <optional>

class QSettings;

// The per-user settings of application "Quendal": an INI file, every write synced at once.
class Settings final
{
  public:
    enum class Key { Senha, Top, Left, Cpt };

    // The user's own store (~/.config/Quendal.ini).
    Settings();
    // A store in the given INI file (tests).
    explicit Settings(const QString &iniPath);
    ~Settings();

    QString fileName() const;

    // The stored text, or the key's default when it was never written.
    QString read(Key key) const;
    bool write(Key key, const QString &text);

    // "Top" and "Left" as numbers; nullopt when the stored text is not a number.
    std::optional<double> readNumber(Key key) const;
    bool writeNumber(Key key, double value);

    static QString defaultOf(Key key);

  private:
    // Values whose bytes are not UTF-8 were written on Windows, in Windows-1252: read them so.
    void readWindows1252Values();
    void syncPrivately();

    std::unique_ptr<QSettings> m_store;
};

// The company name as the about box stores it: trimmed, cut to 40 and trimmed again; nullopt when the
// trimmed name has 2 characters or fewer, which stores nothing.
std::optional<QString> companyNameToStore(const QString &typed);

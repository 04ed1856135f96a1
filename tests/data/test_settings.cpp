/*
 * Tests the INI-backed Settings store and the free function companyNameToStore, using a file in a
 * temporary directory. init deletes the file before every test, so each test starts from an empty
 * store. Many tests write through one Settings object, let it go out of scope, then open a second
 * one on the same path to see what the file kept. Numbers follow the Brazilian Portuguese form set
 * in initTestCase: a decimal comma and no grouping. Data rows cover defaults, number and text
 * round trips, files holding Windows-1252 or UTF-8 bytes, and the trimming and 40-character cut of
 * company names.
 */
#include "data/settings.h"
#include "testsupport.h"

#include <QTemporaryDir>
#include <QtTest>
#include <optional>

using Key = Settings::Key;

// Qt Test runs each private slot as one test, with init before each one and the _data slot feeding
// rows to its namesake.
class TestSettings final : public QObject
{
    Q_OBJECT

  private:
    // Every Settings object in these tests opens this one path inside the temporary directory.
    QString iniPath() const { return m_dir.filePath(QStringLiteral("Quendal.ini")); }
    // Made once for the whole test case; the directory and its file are deleted when the test
    // object goes away.
    QTemporaryDir m_dir;

  private slots:
    void initTestCase()
    {
        // The expected texts below depend on this locale, e.g. 12.5 stored as "12,5".
        usePortugueseBrazil();
        QVERIFY(m_dir.isValid());
    }

    // Deleting the file before each test stops values from one test reaching the next; removing a
    // file that is not there does no harm.
    void init() { QFile::remove(iniPath()); }

    void emptyStoreGivesTheDefaults()
    {
        // With no file present, each key reads as its built-in default: 900 and 2000 for the two
        // positions, and an empty text for the other two.
        const Settings settings(iniPath());
        QCOMPARE(settings.read(Key::Top), u"900"_qs);
        QCOMPARE(settings.read(Key::Left), u"2000"_qs);
        QCOMPARE(settings.read(Key::Cpt), QString());
        QCOMPARE(settings.read(Key::Senha), QString());
        // readNumber parses the same defaults, so an absent file still gives numbers rather than
        // nullopt.
        QCOMPARE(settings.readNumber(Key::Top), 900.0);
        QCOMPARE(settings.readNumber(Key::Left), 2000.0);
    }

    void numbersRoundTrip_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        // Each row pairs the number written with the exact text expected in the store.
        QTest::newRow("1995") << 1995.0 << "1995";
        QTest::newRow("negative") << -15.0 << "-15";
        QTest::newRow("no grouping") << 1234567.0 << "1234567";
        // The fraction is stored with the locale's decimal comma, not a point.
        QTest::newRow("a fraction") << 12.5 << "12,5";
    }

    void numbersRoundTrip()
    {
        QFETCH(double, value);
        QFETCH(QString, text);
        {
            // The inner block ends the writing object before a second one opens the same file, so
            // the checks see what the file kept.
            Settings settings(iniPath());
            QVERIFY(settings.writeNumber(Key::Top, value));
        }
        const Settings later(iniPath());
        QCOMPARE(later.read(Key::Top), text);
        QCOMPARE(later.readNumber(Key::Top), value);
        // Writing one key leaves the other at its default.
        QCOMPARE(later.read(Key::Left), u"2000"_qs);
    }

    void notANumberReadsAsNothing()
    {
        Settings settings(iniPath());
        // write takes any text, even one that is no number; readNumber then gives nullopt for it.
        QVERIFY(settings.write(Key::Top, u"Top"_qs));
        QVERIFY(settings.write(Key::Left, QString()));
        // Both a word and an empty text fail to parse, so neither reads as zero.
        QCOMPARE(settings.readNumber(Key::Top), std::nullopt);
        QCOMPARE(settings.readNumber(Key::Left), std::nullopt);
    }

    // Texts come back unchanged from the file, whatever INI treats specially.
    void textsRoundTripThroughTheFile_data()
    {
        // The key is carried as an int and turned back into a Key with Key(key) in the test.
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("text");
        QTest::newRow("a hash") << int(Key::Senha) << "$argon2id$v=19$m=65536,t=2,p=1$c29tZXNhbHQ$aGFzaGhhc2g";
        QTest::newRow("a marked hash") << int(Key::Senha) << "blank:$argon2id$v=19$m=65536,t=2,p=1$YWJj$ZGVm";
        // Commas, semicolons, quotes, an equals sign and a percent sign all have to come back as
        // written.
        QTest::newRow("a company") << int(Key::Cpt) << "Irmãos Souza, Cia. & Filhos; \"Ltda\" = 100%";
        // A leading @ and the trailing blanks have to survive as written.
        QTest::newRow("@ and blanks") << int(Key::Cpt) << "@ Padaria  ";
        // The backslashes are literal here, so "\n" is two characters, not a line break.
        QTest::newRow("backslashes") << int(Key::Cpt) << "C:\\Pão\\n";
    }

    // Each text is checked twice: once through the object that wrote it, once through a fresh
    // object reading the file.
    void textsRoundTripThroughTheFile()
    {
        QFETCH(int, key);
        QFETCH(QString, text);
        {
            Settings settings(iniPath());
            QVERIFY(settings.write(Key(key), text));
            QCOMPARE(settings.read(Key(key)), text);
        }
        const Settings later(iniPath());
        QCOMPARE(later.read(Key(key)), text);
    }

    // An INI file written on Windows holds its texts in Windows-1252; one written here, in UTF-8.
    void textsWrittenOnWindows_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("company");
        QTest::addColumn<QString>("password");
        // Each row gives the raw bytes of a file and the company and password texts expected from
        // it; an empty password means the file has no such entry.
        QTest::newRow("Windows-1252") << QByteArray("[Bolsara]\r\nSenha=a\xE7\xFA\r\n[Bolsarim]\r\nTop=900\r\n"
                                                    "Cpt=Jos\xE9 \x80 Ltda\r\nLeft=2000\r\n")
                                      << QStringLiteral("José € Ltda") << QStringLiteral("açú");
        QTest::newRow("UTF-8") << QByteArray("[Bolsarim]\nCpt=Jos\xC3\xA9 \xE2\x82\xAC Ltda\n")
                               << QStringLiteral("José € Ltda") << QString();
        // The surrounding quotes are dropped on reading.
        QTest::newRow("Windows-1252, quoted")
            << QByteArray("[Bolsarim]\r\nCpt=\"Irm\xE3os, Cia\"\r\n") << QStringLiteral("Irmãos, Cia") << QString();
        // One file mixes a UTF-8 line with a Windows-1252 line, and each line is decoded on its
        // own.
        QTest::newRow("one line of each") << QByteArray("[Bolsara]\nSenha=S\xC3\xA3o\n[Bolsarim]\nCpt=Jos\xE9\n")
                                          << QStringLiteral("José") << QStringLiteral("São");
    }

    void textsWrittenOnWindows()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, company);
        QFETCH(QString, password);
        // The bytes go straight to disk, bypassing Settings, so the reading path is what gets
        // tested.
        QVERIFY(writeFileBytes(iniPath(), file));
        {
            Settings settings(iniPath());
            QCOMPARE(settings.read(Key::Cpt), company);
            QCOMPARE(settings.read(Key::Senha), password);
            // Another value written later keeps the company name as read.
            QVERIFY(settings.writeNumber(Key::Top, 1995));
        }
        // After the write the file must hold the company name as UTF-8 bytes, whatever encoding it
        // was read from; on failure the raw bytes are printed.
        const QByteArray after = readFileBytes(iniPath());
        QVERIFY2(after.contains(company.toUtf8()), after.constData());
        const Settings later(iniPath());
        QCOMPARE(later.read(Key::Cpt), company);
        QCOMPARE(later.read(Key::Senha), password);
        QCOMPARE(later.read(Key::Top), u"1995"_qs);
    }

    void companyNameToStore_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("stored"); // "<none>" when nothing is stored
        // Thirty-nine letters followed by a blank, so the 40-character cut ends on that blank.
        const QString forty = QString(39, u'x') + u' ';
        // Blanks at both ends are trimmed before storing.
        QTest::newRow("blanks around") << "  Padaria Pão Doce  "
                                       << "Padaria Pão Doce";
        QTest::newRow("3 characters") << "abc"
                                      << "abc";
        QTest::newRow("2 characters") << "ab"
                                      << "<none>";
        // Blanks are trimmed before the three-character minimum is checked.
        QTest::newRow("2 characters among blanks") << "   ab   "
                                                   << "<none>";
        QTest::newRow("empty") << ""
                               << "<none>";
        QTest::newRow("blanks only") << "     "
                                     << "<none>";
        QTest::newRow("exactly 40") << QString(40, u'y') << QString(40, u'y');
        // Anything past 40 characters is cut off.
        QTest::newRow("41 cut to 40") << QString(41, u'y') << QString(40, u'y');
        // The cut leaves 39 x's and a blank; the blank is then trimmed, giving 39 characters.
        QTest::newRow("50, blank in the 40th place") << forty + QString(10, u'z') << QString(39, u'x');
        // U+00A0 is not trimmed and counts toward the three.
        QTest::newRow("a no-break space is no blank") << u"\u00A0ab"_qs << u"\u00A0ab"_qs;
        // Tab, line feed and NUL are removed from anywhere in the text, not just the ends.
        QTest::newRow("tab, line feed and NUL dropped")
            << QStringLiteral("\tPa\nda") + QChar(0) + u"ria"_qs << "Padaria";
        // With its controls removed this leaves "ab", which is too short.
        QTest::newRow("controls do not count") << "a\tb\n"
                                               << "<none>";
        const QString emoji = u"\U0001F600"_qs;
        // The limit counts characters, not UTF-16 units, so a character beyond 16 bits in 40th
        // place is kept whole and the two after it are cut.
        QTest::newRow("a character beyond 16 bits in the 40th place")
            << QString(39, u'y') + emoji + u"zz"_qs << QString(39, u'y') + emoji;
        // Forty-one such characters become forty, so the emoji count as 40 characters, not 80
        // UTF-16 units.
        QTest::newRow("40 such characters") << emoji.repeated(41) << emoji.repeated(40);
    }

    void companyNameToStore()
    {
        QFETCH(QString, typed);
        QFETCH(QString, stored);
        // The global-scope qualifier reaches the free function hidden behind this slot of the same
        // name.
        const auto name = ::companyNameToStore(typed);
        QCOMPARE(name.value_or(u"<none>"_qs), stored);
    }
};

// Runs without a GUI application, since no widgets are involved.
QTEST_GUILESS_MAIN(TestSettings)
#include "test_settings.moc"

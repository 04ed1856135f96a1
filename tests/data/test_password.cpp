/*
 * Checks the password helpers. An empty stored value means no password and accepts only an empty
 * entry. A set password is kept as a salted argon2id hash. Typed text is compared ignoring letter
 * case but never trimmed. A value stored in the clear still matches and can be turned into a hash.
 * Blank-only passwords are hashed, and countsAsNone reports them as none, yet the blanks must
 * still be typed.
 */
#include "data/password.h"

#include <QtTest>

// Each hash or check costs a fraction of a second: a few of them only.
class TestPassword final : public QObject
{
    Q_OBJECT

  private slots:
    void noPassword()
    {
        // An empty password stores as empty through both the plain and the optional-returning
        // form, and only an empty entry matches it; a single blank does not.
        QCOMPARE(password::storedFormOf(QString()), QString());
        QCOMPARE(password::tryStoredFormOf(QString()), QString());
        QVERIFY(password::countsAsNone(QString()));
        QVERIFY(password::matches(QString(), QString()));
        QVERIFY(!password::matches(QString(), u"x"_qs));
        QVERIFY(!password::matches(QString(), u" "_qs));
    }

    void aPasswordIsKeptAsAHash()
    {
        const QString stored = password::storedFormOf(u"caixa 42"_qs);
        QVERIFY(stored.startsWith(u"$argon2id$"_qs));
        QVERIFY(!stored.contains(u"caixa"_qs));
        QVERIFY(!password::countsAsNone(stored));
        QVERIFY(password::matches(stored, u"caixa 42"_qs));
        // Letter case is ignored, but a missing or extra blank is not: the typed text is matched
        // as it stands.
        QVERIFY(password::matches(stored, u"CaIxA 42"_qs));
        QVERIFY(!password::matches(stored, u"caixa42"_qs));
        QVERIFY(!password::matches(stored, u"caixa 42 "_qs));
        QVERIFY(!password::matches(stored, QString()));
        // Salted: the same password never gives the same text twice.
        const auto again = password::tryStoredFormOf(u"caixa 42"_qs);
        QVERIFY(again && again->startsWith(u"$argon2id$"_qs));
        QVERIFY(*again != stored);
    }

    void blanksOnlyMustStillBeTyped()
    {
        const QString stored = password::storedFormOf(u"   "_qs);
        QVERIFY(!stored.isEmpty());
        // The hash of blanks is not empty, yet countsAsNone still reports it, so it counts as no
        // password while needing exactly the three blanks.
        QVERIFY(password::countsAsNone(stored));
        QVERIFY(password::matches(stored, u"   "_qs));
        QVERIFY(!password::matches(stored, QString()));
        QVERIFY(!password::matches(stored, u" "_qs));
    }

    // A "Senha" kept in the clear (an earlier install, a file from Windows or written by hand) still opens.
    void clearTextMatchesAsThePromptCompares_data()
    {
        // Each row holds a clear-text stored value, what is typed, and whether they match; case
        // folding covers accented letters too, as São against SÃO shows.
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("matches");
        QTest::newRow("same") << "caixa 42"
                              << "caixa 42" << true;
        QTest::newRow("letter case ignored") << "Caixa"
                                             << "cAIXA" << true;
        QTest::newRow("not trimmed") << "caixa"
                                     << "caixa " << false;
        QTest::newRow("blanks kept") << " caixa"
                                     << "caixa" << false;
        QTest::newRow("accented") << "São"
                                  << "SÃO" << true;
        QTest::newRow("something else") << "caixa"
                                        << "caixo" << false;
        QTest::newRow("empty entry") << "caixa"
                                     << "" << false;
        QTest::newRow("blanks must be typed") << "   "
                                              << "   " << true;
        QTest::newRow("blanks are not empty") << "   "
                                              << "" << false;
    }

    void clearTextMatchesAsThePromptCompares()
    {
        QFETCH(QString, stored);
        QFETCH(QString, typed);
        QFETCH(bool, matches);
        QCOMPARE(password::matches(stored, typed), matches);
    }

    void clearTextIsReplacedByItsHash()
    {
        QVERIFY(!password::countsAsNone(u"Caixa"_qs));
        QVERIFY(password::countsAsNone(u"  "_qs));
        const auto hash = password::hashForClearText(u"Caixa"_qs);
        QVERIFY(hash && hash->startsWith(u"$argon2id$"_qs));
        QVERIFY(password::matches(*hash, u"CAIXA"_qs));
        // hashForClearText returns nothing for a value that is already a hash or is empty, so
        // running it over a stored value never hashes a hash.
        QVERIFY(!password::hashForClearText(*hash));
        QVERIFY(!password::hashForClearText(QString()));
        const auto blanks = password::hashForClearText(u"  "_qs);
        QVERIFY(blanks && password::countsAsNone(*blanks) && password::matches(*blanks, u"  "_qs));
        QVERIFY(!password::hashForClearText(*blanks));
    }
};

QTEST_GUILESS_MAIN(TestPassword)
#include "test_password.moc"

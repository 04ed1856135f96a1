#include "data/password.h"

#include <QtTest>

// Each hash or check costs a fraction of a second: a few of them only.
class TestPassword final : public QObject
{
    Q_OBJECT

  private slots:
    void noPassword()
    {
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
        QVERIFY(password::countsAsNone(stored));
        QVERIFY(password::matches(stored, u"   "_qs));
        QVERIFY(!password::matches(stored, QString()));
        QVERIFY(!password::matches(stored, u" "_qs));
    }
};

QTEST_GUILESS_MAIN(TestPassword)
#include "test_password.moc"

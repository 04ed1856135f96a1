/*
 * Checks the fixed 70-byte ledger record, the 16-byte wallet record, and the Windows-1252 text
 * helpers they rely on. A ledger record is an 8-byte date, a 45-character description, an 8-byte
 * amount in ticks stored low byte first, one kind byte and an 8-byte balance. fromBytes pads short
 * input with zeros, and toBytes must give back the bytes it read. Text written to a field is cut
 * and padded by characters, and characters that do not fit become '?'.
 */
#include "data/records.h"
#include "data/text.h"
#include "testsupport.h"

#include <QtTest>
#include <cmath>
#include <cstring>

class TestRecords final : public QObject
{
    Q_OBJECT

  private slots:
    void ledgerEntryBytes()
    {
        LedgerEntry entry;
        entry.date = 45356.0; // 5 March 2024
        entry.description = QStringLiteral("de pé");
        entry.amount = Money::fromTicks(12345600);
        entry.kind = u'D';
        entry.balance = Money::fromTicks(-12345600);

        // The amount of 12345600 ticks is 0xBC6100, stored low byte first, and the balance is its
        // two's complement; "de pé" takes five bytes, é as 0xE9, then 40 blanks pad it to 45.
        const QByteArray expected = QByteArray::fromHex("000000008025e640") + // date
                                    QByteArray::fromHex("64652070e9") + QByteArray(40, ' ') +
                                    QByteArray::fromHex("0061bc0000000000") + // 1 234.56
                                    QByteArray::fromHex("44") +               // "D"
                                    QByteArray::fromHex("009f43ffffffffff");  // -1 234.56
        QCOMPARE(expected.size(), 70);
        QCOMPARE(entry.toBytes(), expected);

        const LedgerEntry read = LedgerEntry::fromBytes(expected.constData());
        QCOMPARE(read.date, 45356.0);
        // Reading keeps the padding blanks, so the description comes back 45 characters long.
        QCOMPARE(read.description, QStringLiteral("de pé") + QString(40, u' '));
        QCOMPARE(read.amount, entry.amount);
        QCOMPARE(read.kind, QChar(u'D'));
        QVERIFY(read.isDebit());
        QCOMPARE(read.balance, entry.balance);
    }

    void longDescriptionIsCut()
    {
        LedgerEntry entry;
        entry.description = QString(44, u'x') + QStringLiteral("yz");
        // Of 46 characters only the first 45 fit, so the z is lost; the field starts at byte 8,
        // after the date.
        QCOMPARE(entry.toBytes().mid(8, 45), QByteArray(44, 'x') + 'y');
    }

    // Any 70 bytes decode and encode back to themselves: odd dates, any kind byte, undefined code points.
    void anyRecordRoundTrips_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QByteArray allHigh;
        for (int b = 0x80; b < 0x80 + 45; ++b)
            allHigh.append(char(b));
        QByteArray lowAndLast;
        for (int b = 0; b < 45; ++b)
            lowAndLast.append(char(b < 32 ? b : 0xD3 + b - 32));
        // The NaN payload and negative infinity round-trip only if the date's eight bytes are
        // reproduced exactly, not just its value.
        const QByteArray nanDate = QByteArray::fromHex("010000000000f87f"); // a NaN with a payload
        const QByteArray infDate = QByteArray::fromHex("000000000000f0ff"); // -infinity
        // The high run covers bytes with no Windows-1252 character and the kind byte is not 'D';
        // both must still decode and encode back unchanged.
        QTest::newRow("0x80..0xAC, kind 0x9D") << nanDate + allHigh + QByteArray::fromHex("ffffffffffffff7f") +
                                                      QByteArray::fromHex("9d") +
                                                      QByteArray::fromHex("0000000000000080");
        QTest::newRow("controls and 0xD3..0xDF, kind 0")
            << infDate + lowAndLast + QByteArray(8, '\x01') + QByteArray(1, '\0') + QByteArray(8, '\xff');
        QTest::newRow("all zero") << QByteArray(70, '\0');
    }

    void anyRecordRoundTrips()
    {
        QFETCH(QByteArray, bytes);
        QCOMPARE(bytes.size(), 70);
        const LedgerEntry entry = LedgerEntry::fromBytes(bytes.constData());
        QCOMPARE(entry.toBytes(), bytes);
        QCOMPARE(entry.description.size(), 45);
        // Only a kind byte of 'D', at offset 61 after the date, description and amount, may read
        // as a debit.
        QVERIFY(bytes.at(61) == 'D' || !entry.isDebit());
    }

    void shortOrMissingInputReadsAsZeros()
    {
        const QByteArray part = QByteArray::fromHex("000000008025e640") + "abc";
        // The eleven given bytes are read as they are and the other 59 as zeros; a null pointer
        // with size zero reads as an all-zero record.
        const LedgerEntry entry = LedgerEntry::fromBytes(part.constData(), part.size());
        QCOMPARE(entry.toBytes(), part + QByteArray(59, '\0'));
        QCOMPARE(LedgerEntry::fromBytes(nullptr, 0).toBytes(), QByteArray(70, '\0'));
        QCOMPARE(WalletRecord::fromBytes(nullptr, 0), WalletRecord());
    }

    void walletBytes()
    {
        // 1234500000 ticks is 0x4994F9A0 written low byte first; -7 is 0xF9 followed by seven 0xFF
        // bytes.
        const WalletRecord wallet{Money::fromTicks(1234500000), Money::fromTicks(-7)};
        const QByteArray expected = QByteArray::fromHex("a0f9944900000000"
                                                        "f9ffffffffffffff");
        QCOMPARE(wallet.toBytes(), expected);
        QCOMPARE(WalletRecord::fromBytes(expected.constData()), wallet);
        // A short record: its bytes, then zeros.
        const QByteArray seven = QByteArray::fromHex("50c30000000000");
        const WalletRecord partial = WalletRecord::fromBytes(seven.constData(), seven.size());
        // Seven bytes fill the bank amount, 0xC350 being 50000; cash, wholly beyond the input,
        // reads as zero.
        QCOMPARE(partial.bank.ticks(), qint64(50000));
        QCOMPARE(partial.cash.ticks(), qint64(0));
    }

    void windows1252_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("ASCII") << "Aa 1~" << QByteArray("Aa 1~");
        QTest::newRow("é") << "é" << QByteArray::fromHex("e9");
        QTest::newRow("€") << "€" << QByteArray::fromHex("80");
        QTest::newRow("quotes and dashes") << "‘’“”–—…" << QByteArray::fromHex("91929394969785");
        QTest::newRow("Š Ÿ ž") << "ŠŸž" << QByteArray::fromHex("8a9f9e");
        QTest::newRow("no-break space, ÿ") << QString::fromUtf8("\u00a0ÿ") << QByteArray::fromHex("a0ff");
        // A character Windows-1252 cannot hold becomes one '?', even when it takes two UTF-16
        // units, while wide spaces become a plain blank.
        QTest::newRow("Ā is not held") << "Ā" << QByteArray("?");
        QTest::newRow("combining accent") << QString::fromUtf8("e\u0301") << QByteArray("e?");
        QTest::newRow("em space") << QString::fromUtf8("a\u2003b") << QByteArray("a b");
        QTest::newRow("ideographic space") << QString::fromUtf8("\u3000") << QByteArray(" ");
        QTest::newRow("one character beyond 16 bits") << QString::fromUtf8("a\U0001F600b") << QByteArray("a?b");
    }

    void windows1252()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, bytes);
        QCOMPARE(toWindows1252(text), bytes);
    }

    void everyByteRoundTrips()
    {
        for (int b = 0; b < 256; ++b) {
            const QChar ch = fromWindows1252(char(b));
            QCOMPARE(toWindows1252(ch), char(b));
            QVERIFY(isWindows1252(ch));
        }
        // The five bytes without a character keep their value.
        for (int b : {0x81, 0x8D, 0x8F, 0x90, 0x9D})
            QCOMPARE(int(fromWindows1252(char(b)).unicode()), b);
        QCOMPARE(fromWindows1252(QByteArray::fromHex("80e9")), u"€é"_qs);
    }

    void fieldIsCutByCharacters()
    {
        // Width counts characters, not UTF-16 units: two characters beyond 16 bits take two
        // places, a longer text is cut, and an empty one becomes blanks.
        QCOMPARE(toWindows1252Field(QString::fromUtf8("\U0001F600\U0001F600ab"), 5), QByteArray("??ab "));
        QCOMPARE(toWindows1252Field(QString::fromUtf8("abcd\U0001F600"), 4), QByteArray("abcd"));
        QCOMPARE(toWindows1252Field(QString(), 3), QByteArray("   "));
    }

    // What a typed or pasted description keeps: every character that fits, never less.
    void fitForWindows1252_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("kept");
        QTest::addColumn<bool>("dropped");
        QTest::newRow("fits whole") << u"São Paulo – 5€"_qs << u"São Paulo – 5€"_qs << false;
        // A character that does not fit is removed rather than replaced, so the blanks around it
        // both stay; a combining accent is composed first and dropped only when no composed form
        // exists.
        QTest::newRow("one character that does not fit") << u"São ő Paulo"_qs << u"São  Paulo"_qs << true;
        QTest::newRow("several, beyond 16 bits too") << u"ő ł \U0001F600 中x"_qs << u"   x"_qs << true;
        QTest::newRow("combining accent composed") << u"Jose\u0301"_qs << u"José"_qs << false;
        QTest::newRow("accent with no composed form") << u"q\u0301"_qs << u"q"_qs << true;
        QTest::newRow("tab kept") << u"a\tb"_qs << u"a\tb"_qs << false;
        // Each line break, with CR LF counting as one, becomes a single blank; the tab is kept,
        // and other controls, including 0x81 and DEL, are dropped.
        QTest::newRow("line breaks become blanks") << u"a\r\nb\nc\rd\u2028e"_qs << u"a b c d e"_qs << false;
        QTest::newRow("NUL and other controls dropped")
            << u"a"_qs + QChar(0) + u"b\u0007c\u0081d\u007F"_qs << u"abcd"_qs << true;
    }

    void fitForWindows1252()
    {
        QFETCH(QString, typed);
        QFETCH(QString, kept);
        QFETCH(bool, dropped);
        // The flag starts opposite to the expected value, so the check proves fitForWindows1252
        // sets it either way.
        bool anyDropped = !dropped;
        QCOMPARE(::fitForWindows1252(typed, &anyDropped), kept);
        QCOMPARE(anyDropped, dropped);
        QCOMPARE(fromWindows1252(toWindows1252(kept)), kept);
    }

    void trimmingIsBlanksOnly()
    {
        const QString text = QString::fromUtf8("  \t a\u00a0  ");
        // Only the plain blank is trimmed; a tab or no-break space stops the trim, and a text of
        // blanks alone trims to empty.
        QCOMPARE(trimBlanks(text), QString::fromUtf8("\t a\u00a0"));
        QCOMPARE(trimLeadingBlanks(text), QString::fromUtf8("\t a\u00a0  "));
        QCOMPARE(trimTrailingBlanks(text), QString::fromUtf8("  \t a\u00a0"));
        QCOMPARE(trimBlanks(u"   "_qs), QString());
    }
};

QTEST_GUILESS_MAIN(TestRecords)
#include "test_records.moc"

#include "data/linkowners.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <unistd.h>

namespace {

// A symbolic link at `link` to `target`, owned by `owner`; false when the link cannot be given that owner.
bool makeLink(const QString &target, const QString &link, uid_t owner)
{
    return QFile::link(target, link) && ::lchown(QFile::encodeName(link).constData(), owner, gid_t(-1)) == 0;
}

} // namespace

class TestLinkOwners final : public QObject
{
    Q_OBJECT

  private slots:
    void linksOfOthersAreRefused()
    {
        if (::geteuid() != 0)
            QSKIP("giving a link another owner needs root");
        QTemporaryDir folder;
        const QString document = folder.filePath(QStringLiteral("documento.txt"));
        QFile file(document);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        const QStringList names{QStringLiteral("lendor.Bx"), QStringLiteral("quiral.Bx")};

        QVERIFY(foreignLinkAmong(folder.path(), names).isEmpty()); // no data files at all
        QVERIFY(makeLink(document, folder.filePath(QStringLiteral("lendor.Bx")), ::geteuid()));
        QVERIFY(foreignLinkAmong(folder.path(), names).isEmpty()); // the user's own link is followed

        const uid_t nobody = 65534;
        QVERIFY(makeLink(document, folder.filePath(QStringLiteral("quiral.Bx")), nobody));
        const QString refused = foreignLinkAmong(folder.path(), names);
        QVERIFY2(refused.contains(folder.filePath(QStringLiteral("quiral.Bx"))), qPrintable(refused));
        QVERIFY2(refused.contains(QStringLiteral("outro usuário (nobody)")), qPrintable(refused));
        // A dangling link of another user is refused just the same, and a name not asked about is not looked at.
        QVERIFY(QFile::remove(document));
        QVERIFY(!foreignLinkAmong(folder.path(), names).isEmpty());
        QVERIFY(foreignLinkAmong(folder.path(), {QStringLiteral("lendor.Bx")}).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestLinkOwners)
#include "test_linkowners.moc"

#pragma once

// Each kind of change of the data files, as the windows make it, with the files before and after written out
// byte by byte: the fixtures of the power-cut tests.
#include "data/datastore.h"
#include "folderfiles.h"

#include <QFile>
#include <functional>
#include <optional>

struct ChangeCase
{
    QString id; // one word, for a command line
    QString name;
    Files before;
    Files after;
    std::function<bool(DataStore &)> change;
    // Changes made first by the same store, unfaulted, that leave `before`: the change then meets a journal
    // already in use.
    std::function<bool(DataStore &)> prepare = [](DataStore &) { return true; };
    std::optional<Files> start = {}; // the files before `prepare`, when it changes any
    // The ledger and the history, where there is one, are symbolic links to files in a folder beside the data
    // folder.
    bool linked = false;

    Files first() const { return start.value_or(before); }
};

namespace changecases {

constexpr qint64 unit = 10000;
constexpr int full = 15000;

inline LedgerEntry entry(char kind, qint64 amountTicks, qint64 balanceTicks, const QString &description)
{
    LedgerEntry made;
    made.date = 45400;
    made.description = description;
    made.amount = Money::fromTicks(amountTicks);
    made.kind = QChar::fromLatin1(kind);
    made.balance = Money::fromTicks(balanceTicks);
    return made;
}

inline WalletRecord wallet(qint64 bankTicks, qint64 cashTicks)
{
    return {Money::fromTicks(bankTicks), Money::fromTicks(cashTicks)};
}

inline bool posted(DataStore &data, const LedgerEntry &made, DataStore::RollWhen rule, const WalletRecord &newWallet)
{
    const auto result = data.post(made, rule, newWallet);
    return result.ledgerWritten && result.walletWritten;
}

// Credits of one unit, each balance one unit more, from `from` after `balance`: the files and the postings.
inline Files credited(Files files, qint64 balance, int from, int to)
{
    const QString ledgerName = QString::fromLatin1(DataStore::LedgerName);
    const QString walletName = QString::fromLatin1(DataStore::WalletName);
    for (int i = from; i <= to; ++i) {
        files[ledgerName] += recordBytes(45400, "de venda", unit, 'C', balance + i * unit);
        files[walletName] = le64(0) + le64(balance + i * unit);
    }
    return files;
}

inline bool postCredits(DataStore &data, qint64 balance, int from, int to)
{
    for (int i = from; i <= to; ++i) {
        if (!posted(data, entry('C', unit, balance + i * unit, QStringLiteral("de venda")),
                    DataStore::RollWhen::ExactlyFull, wallet(0, balance + i * unit)))
            return false;
    }
    return true;
}

} // namespace changecases

inline QList<ChangeCase> changeCases()
{
    using namespace changecases;
    using RollWhen = DataStore::RollWhen;
    const QString ledgerName = QString::fromLatin1(DataStore::LedgerName);
    const QString walletName = QString::fromLatin1(DataStore::WalletName);
    const QString historyName = QString::fromLatin1(DataStore::HistoryName);
    const qint64 six = 6 * unit; // the balance of ledgerOf(3)
    const QByteArray credit = recordBytes(45400, "de venda", 125000, 'C', six + 125000);
    const QByteArray torn(30, 'x');
    const Files three{{ledgerName, ledgerOf(3)}, {walletName, le64(0) + le64(six)}};
    const Files threeCredited{{ledgerName, ledgerOf(3) + credit}, {walletName, le64(0) + le64(six + 125000)}};
    const auto postCredit = [=](DataStore &data) {
        return posted(data, entry('C', 125000, six + 125000, QStringLiteral("de venda")), RollWhen::ExactlyFull,
                      wallet(0, six + 125000));
    };

    const QByteArray fullLedger = ledgerOf(full);
    const qint64 fullBalance = qint64(full) * (full + 1) / 2 * unit;
    const QByteArray debit = recordBytes(45400, "a aluguel", 125000, 'D', fullBalance - 125000);
    const QByteArray secondDebit = recordBytes(45400, "b luz", 5000, 'D', fullBalance - 130000);
    const Files fullFiles{{ledgerName, fullLedger}, {walletName, le64(fullBalance) + le64(0)}};
    // Each roll appends the record it drops to the history, created by the first.
    const Files rolledOnce{{ledgerName, fullLedger.mid(70) + debit},
                           {walletName, le64(fullBalance) + le64(-125000)},
                           {historyName, fullLedger.left(70)}};
    const Files rolledTwice{{ledgerName, fullLedger.mid(140) + debit + secondDebit},
                            {walletName, le64(fullBalance) + le64(-130000)},
                            {historyName, fullLedger.left(140)}};
    // A history of earlier rolls: the roll appends after its records.
    const QByteArray earlier =
        recordBytes(45000, "de antes", unit, 'C', unit) + recordBytes(45001, "a antes", unit, 'D', 0);
    Files fullWithHistory = fullFiles;
    fullWithHistory[historyName] = earlier;
    Files rolledAfterHistory = rolledOnce;
    rolledAfterHistory[historyName] = earlier + fullLedger.left(70);
    const auto rollFirst = [=](DataStore &data) {
        return posted(data, entry('D', 125000, fullBalance - 125000, QStringLiteral("a aluguel")),
                      RollWhen::AtLeastFull, wallet(fullBalance, -125000));
    };
    const auto rollSecond = [=](DataStore &data) {
        return posted(data, entry('D', 5000, fullBalance - 130000, QStringLiteral("b luz")), RollWhen::AtLeastFull,
                      wallet(fullBalance, -130000));
    };
    const auto erase = [](DataStore &data) { return data.eraseDataFiles(); };
    // The 65th change of a journal cycle puts the 64 before it on disk and starts a new cycle first.
    const auto credit65th = [=](DataStore &data) { return postCredits(data, six, 65, 65); };
    const auto credit64th = [=](DataStore &data) { return postCredits(data, 0, 64, 64); };

    QList<ChangeCase> all;
    all.append({QStringLiteral("append"), QStringLiteral("append posting"), three, threeCredited, postCredit});
    all.append({QStringLiteral("append-torn-tail"),
                QStringLiteral("append over a torn tail, no wallet file yet"),
                {{ledgerName, ledgerOf(3) + torn}},
                threeCredited,
                postCredit});
    all.append({QStringLiteral("first-roll"), QStringLiteral("roll posting, the first of a journal cycle"), fullFiles,
                rolledOnce, rollFirst});
    all.append({QStringLiteral("later-roll"), QStringLiteral("second roll of a journal cycle"), rolledOnce, rolledTwice,
                rollSecond, rollFirst, fullFiles});
    all.append({QStringLiteral("transfer"),
                QStringLiteral("transfer"),
                {{ledgerName, ledgerOf(3)}, {walletName, le64(500 * unit) + le64(20 * unit)}},
                {{ledgerName, ledgerOf(3)}, {walletName, le64(400 * unit) + le64(120 * unit)}},
                [](DataStore &data) { return data.writeWallet(wallet(400 * unit, 120 * unit)); }});
    all.append({QStringLiteral("wallet-repair"),
                QStringLiteral("wallet repair of an empty wallet file"),
                {{ledgerName, ledgerOf(3)}, {walletName, QByteArray()}},
                three,
                [=](DataStore &data) { return data.writeWallet(wallet(0, six)); }});
    all.append({QStringLiteral("erase"),
                QStringLiteral("erase-all"),
                {{ledgerName, ledgerOf(25)}, {walletName, le64(0) + le64(325 * unit)}},
                {},
                erase});
    all.append({QStringLiteral("roll-history"), QStringLiteral("roll posting after a history of earlier rolls"),
                fullWithHistory, rolledAfterHistory, rollFirst});
    // The erase leaves the history: nothing a roll dropped is lost.
    all.append({QStringLiteral("erase-after-roll"),
                QStringLiteral("erase-all after a roll"),
                rolledOnce,
                {{historyName, fullLedger.left(70)}},
                erase,
                rollFirst,
                fullFiles});
    all.append({QStringLiteral("checkpoint"), QStringLiteral("posting that starts a new journal cycle"),
                credited(three, six, 1, 64), credited(three, six, 1, 65), credit65th,
                [=](DataStore &data) { return postCredits(data, six, 1, 64); }, three});
    // The erase keeps the old ledger as the cycle's base; the checkpoint removes it.
    all.append({QStringLiteral("checkpoint-base"), QStringLiteral("posting that starts a new cycle after an erase"),
                credited({}, 0, 1, 63), credited({}, 0, 1, 64), credit64th,
                [=](DataStore &data) { return erase(data) && postCredits(data, 0, 1, 63); }, three});
    ChangeCase linkedAppend{QStringLiteral("append-linked"),
                            QStringLiteral("append posting, the ledger a symbolic link"), three, threeCredited,
                            postCredit};
    linkedAppend.linked = true;
    all.append(linkedAppend);
    ChangeCase linkedRoll{QStringLiteral("roll-linked"),
                          QStringLiteral("roll posting, the ledger and the history symbolic links"), fullWithHistory,
                          rolledAfterHistory, rollFirst};
    linkedRoll.linked = true;
    all.append(linkedRoll);
    // The link stays, and the file it points to is emptied: a ledger with no entries.
    ChangeCase linkedErase{QStringLiteral("erase-linked"),
                           QStringLiteral("erase-all, the ledger a symbolic link"),
                           three,
                           {{ledgerName, QByteArray()}},
                           erase};
    linkedErase.linked = true;
    all.append(linkedErase);
    return all;
}

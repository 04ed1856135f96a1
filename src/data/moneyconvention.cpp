#include "moneyconvention.h"

#include <QByteArray>
#include <QtGlobal>

#ifdef Q_OS_UNIX
#include <climits>
#include <cstring>
#include <langinfo.h>
#include <locale.h>
#endif

QString MoneyConvention::around(const QString &number, bool negativeAmount) const
{
    const Side &side = negativeAmount ? negative : positive;
    const QString sign = side.signPosition == 0 ? QString() : side.sign;
    // The blank of separation 2 stands beside the sign, so there is none without a sign.
    const QString signBlank = side.separation == 2 && !sign.isEmpty() ? QStringLiteral(" ") : QString();
    const QString blank = side.separation == 1 ? QStringLiteral(" ") : QString();
    QString marked = symbol; // the symbol, with the sign where it goes beside it
    if (side.signPosition == 3)
        marked = sign + signBlank + symbol;
    else if (side.signPosition == 4)
        marked = symbol + signBlank + sign;
    const QString amount = side.symbolFirst ? marked + blank + number : number + blank + marked;
    switch (side.signPosition) {
    case 0:
        return negativeAmount ? u'(' + amount + u')' : amount;
    case 2:
        return amount + signBlank + sign;
    case 3:
    case 4:
        return amount;
    default:
        return sign + signBlank + amount;
    }
}

std::optional<MoneyConvention> systemMoneyConvention()
{
#ifdef Q_OS_UNIX
    // The environment's setting, read without changing the process's own C locale; its characters in the
    // code set of that same locale.
    QByteArray name;
    for (const char *variable : {"LC_ALL", "LC_MONETARY", "LANG"}) {
        name = qgetenv(variable);
        if (!name.isEmpty())
            break;
    }
    if (name.isEmpty())
        return std::nullopt;
    const locale_t money = newlocale(LC_MONETARY_MASK | LC_CTYPE_MASK, name.constData(), locale_t(nullptr));
    if (!money)
        return std::nullopt;
    const auto item = [money](nl_item what) { return nl_langinfo_l(what, money); };
    const bool utf8 = std::strcmp(item(CODESET), "UTF-8") == 0;
    const auto text = [&](nl_item what) {
        const char *bytes = item(what);
        return utf8 ? QString::fromUtf8(bytes) : QString::fromLatin1(bytes);
    };
    const auto number = [&](nl_item what) { return int(static_cast<unsigned char>(*item(what))); };
    std::optional<MoneyConvention> convention;
    // The C locale leaves these unset (CHAR_MAX) and has no symbol.
    if (number(P_CS_PRECEDES) != CHAR_MAX && !text(CURRENCY_SYMBOL).isEmpty()) {
        MoneyConvention c;
        c.symbol = text(CURRENCY_SYMBOL);
        c.decimal = text(MON_DECIMAL_POINT);
        c.group = text(MON_THOUSANDS_SEP);
        c.positive = {number(P_CS_PRECEDES) == 1, number(P_SEP_BY_SPACE), number(P_SIGN_POSN), text(POSITIVE_SIGN)};
        c.negative = {number(N_CS_PRECEDES) == 1, number(N_SEP_BY_SPACE), number(N_SIGN_POSN), text(NEGATIVE_SIGN)};
        if (c.negative.sign.isEmpty())
            c.negative.sign = QStringLiteral("-");
        for (MoneyConvention::Side *side : {&c.positive, &c.negative}) {
            if (side->separation > 2)
                side->separation = 1;
            if (side->signPosition > 4)
                side->signPosition = 1;
        }
        if (!c.decimal.isEmpty())
            convention = c;
    }
    freelocale(money);
    return convention;
#else
    // On Windows the same comes from GetLocaleInfoEx (LOCALE_SCURRENCY, LOCALE_ICURRENCY, LOCALE_INEGCURR).
    return std::nullopt;
#endif
}

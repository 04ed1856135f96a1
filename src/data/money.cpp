/*
 * Checked sum and difference of tick counts: the compiler builtin detects qint64 overflow, giving
 * nullopt instead of a wrapped value.
 */
#include "money.h"

std::optional<Money> Money::plus(Money other) const
{
    qint64 result = 0;
    if (__builtin_add_overflow(m_ticks, other.m_ticks, &result))
        return std::nullopt;
    return Money::fromTicks(result);
}

std::optional<Money> Money::minus(Money other) const
{
    qint64 result = 0;
    if (__builtin_sub_overflow(m_ticks, other.m_ticks, &result))
        return std::nullopt;
    return Money::fromTicks(result);
}

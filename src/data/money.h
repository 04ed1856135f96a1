#pragma once

#include <QtGlobal>
#include <compare>
#include <optional>

// An exact amount: a signed 64-bit count of ten-thousandths, as the data files store it.
class Money final
{
  public:
    static constexpr qint64 TicksPerUnit = 10000;

    constexpr Money() = default;
    static constexpr Money fromTicks(qint64 ticks) { return Money{ticks}; }
    static constexpr Money fromUnits(qint64 units) { return Money{units * TicksPerUnit}; }

    constexpr qint64 ticks() const { return m_ticks; }
    constexpr bool isNegative() const { return m_ticks < 0; }
    constexpr bool isZero() const { return m_ticks == 0; }

    // Checked arithmetic: nullopt when the result leaves the range.
    constexpr std::optional<Money> plus(Money other) const
    {
        qint64 result = 0;
        if (__builtin_add_overflow(m_ticks, other.m_ticks, &result))
            return std::nullopt;
        return Money{result};
    }
    constexpr std::optional<Money> minus(Money other) const
    {
        qint64 result = 0;
        if (__builtin_sub_overflow(m_ticks, other.m_ticks, &result))
            return std::nullopt;
        return Money{result};
    }

    constexpr auto operator<=>(const Money &) const = default;

  private:
    constexpr explicit Money(qint64 ticks) : m_ticks{ticks} {}
    qint64 m_ticks{0};
};

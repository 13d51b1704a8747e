#include "DispersionCheck.h"

#include <boost/math/special_functions/gamma.hpp>

#include <algorithm>

void DispersionCheck::add(std::int32_t pulses)
{
    const double x = pulses;
    ++m_open.seconds;
    m_open.sum += x;
    m_open.sumOfSquares += x * x;
    if (m_open.seconds < blockSeconds)
        return;
    m_full.push_back(m_open);
    m_open = {};
    if (m_full.size() > blocksKept)
        m_full.pop_front();
}

std::optional<DispersionCheck::Result> DispersionCheck::result() const
{
    if (m_full.size() < blocksKept)
        return std::nullopt;
    Result result;
    for (const Block &block : m_full) {
        result.seconds += block.seconds;
        // A block without a pulse has no mean to scale by and says nothing about scatter.
        if (block.sum <= 0.0)
            continue;
        const double n = double(block.seconds);
        result.statistic += (block.sumOfSquares - block.sum * block.sum / n) * n / block.sum;
        result.degreesOfFreedom += block.seconds - 1;
    }
    if (result.degreesOfFreedom <= 0)
        return std::nullopt;
    result.index = result.statistic / double(result.degreesOfFreedom);
    // The chi-square upper tail of k degrees of freedom at x is Q(k/2, x/2).
    result.chance = boost::math::gamma_q(double(result.degreesOfFreedom) / 2.0, std::max(0.0, result.statistic) / 2.0);
    return result;
}

void DispersionCheck::reset()
{
    m_full.clear();
    m_open = {};
}

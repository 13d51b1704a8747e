#include "PoissonInterval.h"

#include <boost/math/special_functions/gamma.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

PoissonInterval::Bounds PoissonInterval::of(std::int64_t counts)
{
    if (counts >= normalFromCounts)
        return normal(counts);
    // Every reading forms several intervals and a history plot one per bin: the exact ones
    // below the cut-over are solved once, all together (a few milliseconds), on first use.
    static const std::array<Bounds, normalFromCounts> table = [] {
        std::array<Bounds, normalFromCounts> bounds;
        for (std::int64_t n = 0; n < normalFromCounts; ++n)
            bounds[std::size_t(n)] = exact(n);
        return bounds;
    }();
    return table[std::size_t(std::max<std::int64_t>(counts, 0))];
}

PoissonInterval::Bounds PoissonInterval::exact(std::int64_t counts, double confidence)
{
    // χ²(p; 2k)/2 is the p-quantile of a gamma distribution of shape k and scale 1, which is
    // what the incomplete gamma function's inverse gives, without the factor of two.
    const double tail = (1.0 - confidence) / 2.0;
    const double n = static_cast<double>(std::max<std::int64_t>(counts, 0));
    Bounds bounds;
    bounds.lower = n > 0.0 ? boost::math::gamma_p_inv(n, tail) : 0.0;
    bounds.upper = boost::math::gamma_p_inv(n + 1.0, 1.0 - tail);
    return bounds;
}

PoissonInterval::Bounds PoissonInterval::normal(std::int64_t counts)
{
    const double n = static_cast<double>(std::max<std::int64_t>(counts, 0));
    const double half = z95 * std::sqrt(n);
    return {std::max(0.0, n - half), n + half};
}

double PoissonInterval::relativeHalfWidth(std::int64_t counts)
{
    if (counts <= 0)
        return std::numeric_limits<double>::infinity();
    return of(counts).halfWidth() / static_cast<double>(counts);
}

std::int64_t PoissonInterval::countsForRelativeHalfWidth(double share)
{
    // (1.96/share)² is where the normal half-width gets there; the exact one is wider at low
    // counts, so search above it.
    std::int64_t low = 0;
    std::int64_t high = std::max<std::int64_t>(1, std::int64_t(std::ceil(z95 * z95 / (share * share))));
    while (relativeHalfWidth(high) > share)
        high *= 2;
    while (high - low > 1) {
        const std::int64_t middle = low + (high - low) / 2;
        (relativeHalfWidth(middle) > share ? low : high) = middle;
    }
    return high;
}

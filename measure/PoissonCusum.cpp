#include "PoissonCusum.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// The most states the run-length solve is allowed: the dense matrix it eliminates holds
// their square.
constexpr std::int64_t mostStates = 1500;
// The reference in grid steps that is aimed for, so that rounding moves k by a few % at most.
constexpr double referenceSteps = 12.0;

// P(X = x) for x = 0 … last, X Poisson of mean `mean`, from logarithms so that a large mean
// does not underflow e^(−mean).
std::vector<double> poissonTerms(double mean, std::int64_t last)
{
    std::vector<double> terms(std::size_t(last + 1));
    for (std::int64_t x = 0; x <= last; ++x)
        terms[std::size_t(x)] = std::exp(-mean + double(x) * std::log(mean) - std::lgamma(double(x) + 1.0));
    return terms;
}

} // namespace

std::optional<PoissonCusum::Design> PoissonCusum::design(double backgroundCountsPerSecond,
                                                         double meanSecondsBetweenFalseAlarms, double stepFactor)
{
    if (!(backgroundCountsPerSecond > 0.0) || !(stepFactor > 1.0) || !(meanSecondsBetweenFalseAlarms >= 1.0))
        return std::nullopt;
    const double k = backgroundCountsPerSecond * (stepFactor - 1.0) / std::log(stepFactor);
    // The threshold in counts is about ln(ARL0)/ln(λ1/λ0); twice that bounds the search.
    const double thresholdGuess = 2.0 * std::log(meanSecondsBetweenFalseAlarms + 1.0) / std::log(stepFactor) + 2.0;
    Design design;
    design.backgroundCountsPerSecond = backgroundCountsPerSecond;
    design.stepFactor = stepFactor;
    design.gridPerCount = std::clamp<std::int64_t>(std::int64_t(std::lround(referenceSteps / k)), 1,
                                                   std::max<std::int64_t>(1, std::int64_t(mostStates / thresholdGuess)));
    design.reference = std::max<std::int64_t>(1, std::llround(k * double(design.gridPerCount)));

    const auto runLength = [&](std::int64_t threshold) {
        Design trial = design;
        trial.threshold = threshold;
        return averageRunLength(trial, backgroundCountsPerSecond);
    };
    // The run length rises with the threshold: double it until it is long enough, then halve
    // the bracket down to the lowest threshold that is.
    std::int64_t low = 0;
    std::int64_t high = std::max<std::int64_t>(1, design.gridPerCount);
    while (runLength(high) < meanSecondsBetweenFalseAlarms) {
        low = high;
        high *= 2;
        if (high > 4 * mostStates)
            return std::nullopt;
    }
    while (high - low > 1) {
        const std::int64_t middle = low + (high - low) / 2;
        (runLength(middle) < meanSecondsBetweenFalseAlarms ? low : high) = middle;
    }
    design.threshold = high;
    design.meanSecondsBetweenFalseAlarms = runLength(high);
    return design;
}

double PoissonCusum::averageRunLength(const Design &design, double countsPerSecond)
{
    // L(s) = 1 + Σ_x P(x)·L(max(0, s + x·m − K)) over the states s = 0 … H − 1, the sums
    // that reach H having ended the run: (I − Q)·L = 1. From s the sum falls by K at most, so
    // the matrix has K diagonals below its own, and elimination down the columns fills in
    // none below them. I − Q is an M-matrix, so no pivoting is needed.
    const std::int64_t n = design.threshold;
    const std::int64_t m = design.gridPerCount;
    const std::int64_t K = design.reference;
    if (n <= 0)
        return 1.0;
    if (!(countsPerSecond > 0.0)) // no pulse ever: the sum never rises
        return std::numeric_limits<double>::infinity();
    const std::int64_t mostPulses = (n + K) / m + 1;
    const std::vector<double> p = poissonTerms(countsPerSecond, mostPulses);

    std::vector<double> a(std::size_t(n * n), 0.0);
    const auto at = [&a, n](std::int64_t row, std::int64_t column) -> double & { return a[std::size_t(row * n + column)]; };
    std::vector<double> b(std::size_t(n), 1.0);
    for (std::int64_t s = 0; s < n; ++s) {
        at(s, s) += 1.0;
        for (std::int64_t x = 0; x <= mostPulses; ++x) {
            const std::int64_t next = std::max<std::int64_t>(0, s + x * m - K);
            if (next >= n)
                break;
            at(s, next) -= p[std::size_t(x)];
        }
    }
    for (std::int64_t c = 0; c < n; ++c) {
        const double pivot = at(c, c);
        for (std::int64_t r = c + 1; r <= std::min(n - 1, c + K); ++r) {
            const double factor = at(r, c) / pivot;
            if (factor == 0.0)
                continue;
            for (std::int64_t j = c; j < n; ++j)
                at(r, j) -= factor * at(c, j);
            b[std::size_t(r)] -= factor * b[std::size_t(c)];
        }
    }
    for (std::int64_t r = n - 1; r >= 0; --r) {
        double sum = b[std::size_t(r)];
        for (std::int64_t j = r + 1; j < n; ++j)
            sum -= at(r, j) * b[std::size_t(j)];
        b[std::size_t(r)] = sum / at(r, r);
    }
    return b[0];
}

PoissonCusum::PoissonCusum(const Design &design, bool raised)
    : m_design(design)
    , m_raised(raised)
{
}

PoissonCusum::Change PoissonCusum::take(std::int32_t pulses)
{
    const std::int64_t step = std::int64_t(std::max(pulses, 0)) * m_design.gridPerCount - m_design.reference;
    // While no rise is raised the sum gathers evidence for λ1; while one is, for λ0.
    m_sum = std::max<std::int64_t>(0, m_sum + (m_raised ? -step : step));
    if (m_sum < m_design.threshold)
        return Change::None;
    m_sum = 0;
    m_raised = !m_raised;
    return m_raised ? Change::Rise : Change::Fall;
}

double PoissonCusum::statisticCounts() const
{
    return double(m_sum) / double(m_design.gridPerCount);
}

void PoissonCusum::restart(bool raised)
{
    m_sum = 0;
    m_raised = raised;
}

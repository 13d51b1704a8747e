#pragma once

#include <cstdint>
#include <deque>
#include <optional>

// Whether the counts of the counted seconds scatter as a Poisson process's do: the index of
// dispersion test (variance over mean, which is 1 for Poisson counts) over the last hour, in
// blocks of a minute so that a real change of rate between minutes (a source brought near)
// does not look like scatter. Interference that comes in bursts, pulses bunched into a few
// seconds, makes the variance far larger than the mean.
//
// Within each block of n seconds with counts x_i and mean x̄, Σ(x_i − x̄)²/x̄ follows a
// chi-square distribution of n − 1 degrees of freedom for Poisson counts; the blocks' sums
// add, and so do their degrees of freedom. `chance` is the chi-square upper tail of the total:
// how often Poisson counts would scatter at least this much.
class DispersionCheck
{
public:
    static constexpr std::int64_t blockSeconds = 60;
    static constexpr std::size_t blocksKept = 60;

    struct Result
    {
        std::int64_t seconds = 0;        // counted seconds in the blocks judged
        std::int64_t degreesOfFreedom = 0;
        double statistic = 0.0;          // Σ over blocks of Σ(x_i − x̄)²/x̄
        double index = 0.0;              // statistic / degreesOfFreedom: about 1 for Poisson counts
        double chance = 1.0;             // P(χ² ≥ statistic)
    };

    // Adds one counted second's pulses.
    void add(std::int32_t pulses);
    // The test over the full blocks kept; nothing until a whole hour of blocks is there, or
    // while none of them holds a pulse.
    std::optional<Result> result() const;
    void reset();

private:
    struct Block
    {
        std::int64_t seconds = 0;
        double sum = 0.0;
        double sumOfSquares = 0.0;
    };
    std::deque<Block> m_full;
    Block m_open;
};

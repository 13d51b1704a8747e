#pragma once

#include <cstdint>
#include <optional>

// The dead time of the tube and the detector together, from the intervals between counted
// pulses: a counter blind for τ after each count records intervals of τ plus an exponential
// wait, so short intervals are missing against the exponential law of random pulses. The
// intervals longer than a cut T, well past any dead time, follow that law whatever τ is:
// their mean excess over T gives the true rate ρ (1/ρ = mean(I − T) for I > T), and the share
// q of all intervals that are longer than T is e^(−ρ·(T − τ)) where it would be e^(−ρ·T)
// without a dead time. So
//     τ = T + ln(q)/ρ,
// with the variance (1 − q)/(N·q·ρ²) + ln²(q)/(ρ²·M) for N intervals, M of them above T (the
// excess and the share are independent). This is the deficit of short intervals that Müller's
// interval-distribution method measures, reduced to the two sums it needs.
//
// The precision grows with the rate: at a background of 0.5 cps it takes millions of
// intervals to see a few hundred µs, with a check source of 100 cps some tens of thousands.
class IntervalDeadTime
{
public:
    // T, in seconds: longer than any plausible dead time of a tube and its detector (a few
    // samples of 45 µs, and the tube's tens to hundreds of µs).
    static constexpr double cutSeconds = 0.002;
    // No estimate from fewer intervals.
    static constexpr std::int64_t leastIntervals = 10'000;

    struct Estimate
    {
        double deadTimeSeconds = 0.0;
        double uncertaintySeconds = 0.0; // standard
        double countsPerSecond = 0.0;    // ρ, the true rate the tail gives
        std::int64_t intervals = 0;
    };

    // One interval between two counted pulses, in seconds (above 0).
    void add(double intervalSeconds);
    std::optional<Estimate> estimate() const;
    std::int64_t intervals() const { return m_intervals; }
    void reset();

private:
    std::int64_t m_intervals = 0;
    std::int64_t m_above = 0;
    double m_excess = 0.0; // Σ(I − T) over the intervals above T
};

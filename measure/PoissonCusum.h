#pragma once

#include <cstdint>
#include <optional>
#include <vector>

// A Poisson CUSUM (Page 1954; Lucas 1985 for counts): a sequential test on the counts of
// each counted second that raises a "rise" as soon as the counts speak for a step from the
// background rate λ0 to `stepFactor`·λ0 rather than for no change, and clears it once they
// speak for the background again.
//
// Each second adds its pulses x less the reference k = (λ1 − λ0)/ln(λ1/λ0) to a sum kept at
// 0 or above; the sum reaching the threshold h is a rise. k is the count per second at which
// the two rates are equally likely, so the sum drifts down at the background and up after
// the step. The sum is kept in whole steps of 1/gridPerCount counts, with k rounded to that
// grid: the test is then exactly a Markov chain on finitely many states, and its mean time
// to an alarm (the average run length) is solved for rather than approximated, at the
// background (the mean time between false alarms) and at any step.
//
// A second Cusum, with the roles of λ0 and λ1 swapped, clears the rise: it crosses the
// same threshold once the counts are back at the background.
class PoissonCusum
{
public:
    struct Design
    {
        double backgroundCountsPerSecond = 0.0; // λ0
        double stepFactor = 2.0;                // λ1/λ0, the step it is tuned to
        std::int64_t gridPerCount = 1;          // m
        std::int64_t reference = 1;             // k·m, rounded
        std::int64_t threshold = 1;             // h·m: an alarm once the sum reaches it
        // The mean counted seconds between false alarms at the background, as solved.
        double meanSecondsBetweenFalseAlarms = 0.0;

        double referenceCounts() const { return double(reference) / double(gridPerCount); }
        double thresholdCounts() const { return double(threshold) / double(gridPerCount); }
    };

    // The design with the lowest threshold whose mean time between false alarms at
    // `backgroundCountsPerSecond` is at least `meanSecondsBetweenFalseAlarms`. Nothing for a
    // background of 0 or less, a step factor of 1 or less, or a time below a second.
    static std::optional<Design> design(double backgroundCountsPerSecond, double meanSecondsBetweenFalseAlarms,
                                        double stepFactor = 2.0);
    // The mean counted seconds from a sum of 0 to an alarm while the true rate is
    // `countsPerSecond`: at the background the mean time between false alarms, above it the
    // expected delay to a step of that size.
    static double averageRunLength(const Design &design, double countsPerSecond);

    enum class Change { None, Rise, Fall };

    // Starts with a sum of 0, and with a rise already raised when `raised` (a new design
    // taking over while one is).
    explicit PoissonCusum(const Design &design, bool raised = false);
    const Design &design() const { return m_design; }

    // One counted second's pulses: Rise on the second a rise is raised, Fall on the second
    // it clears, else None.
    Change take(std::int32_t pulses);
    bool raised() const { return m_raised; }
    // The rise sum while none is raised, the fall sum while one is, in counts.
    double statisticCounts() const;
    // Back to a sum of 0, with a rise raised or not.
    void restart(bool raised);

private:
    Design m_design;
    std::int64_t m_sum = 0; // in grid steps
    bool m_raised = false;
};

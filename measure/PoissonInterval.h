#pragma once

#include <cstdint>

// The 95 % interval of a Poisson count: what N counts say about the mean that gave them.
// Every interval the program shows or sends (averages, the history's band, the export, the
// alarms' bounds, the published figures) is this one, scaled like the rate.
//
// Below `normalFromCounts` it is the exact (Garwood 1936) central interval from the
// chi-square quantiles: lower = χ²(0.025; 2N)/2, upper = χ²(0.975; 2N + 2)/2, so 0 counts give
// 0 to 3.69 and 1 count 0.025 to 5.57; ±1.96·√N would give 0 ± 0 and −0.96 to 2.96.
// From `normalFromCounts` on it is the normal approximation N ± 1.96·√N, whose ends are there
// within 0.2 % of N of the exact ones (the exact interval sits one to two counts higher at
// any N, which matters only while N is small), and which costs no quantile search for the
// large counts of long spans.
class PoissonInterval
{
public:
    static constexpr std::int64_t normalFromCounts = 1000;
    // The two-sided 95 % normal quantile, for the approximation.
    static constexpr double z95 = 1.959963984540054;

    struct Bounds
    {
        double lower = 0.0; // counts
        double upper = 0.0; // counts
        // Half the interval's width: the "±" where a single figure is wanted.
        double halfWidth() const { return (upper - lower) / 2.0; }
    };

    // The interval of `counts` (0 or more) as the program uses it: exact below
    // normalFromCounts, normal from there.
    static Bounds of(std::int64_t counts);
    // The exact central interval at `confidence` (0–1, exclusive), for any count.
    static Bounds exact(std::int64_t counts, double confidence = 0.95);
    // N ± 1.96·√N, its lower end no lower than 0.
    static Bounds normal(std::int64_t counts);

    // Half the width of of(counts) over the counts: the "±%" of a mean of N counts (as a
    // share, 0.05 for ±5 %), infinite for no count. It falls as N grows.
    static double relativeHalfWidth(std::int64_t counts);
    // The fewest counts whose relativeHalfWidth is `share` (above 0) or less: how many a
    // measurement needs to be that precise, whatever the rate.
    static std::int64_t countsForRelativeHalfWidth(double share);
};

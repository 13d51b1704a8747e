#pragma once

#include <cstdint>
#include <optional>

// The net rate of a gross count above a background counted for another time, and whether it
// shows anything above that background, after ISO 11929-1:2019 (the counting measurement
// with a background of its own counting time, α = β = 0.05).
//
// With r_g = n_g/t_g and r_0 = n_0/t_0, and w the calibration factor that turns counts per
// second into the result's unit (1 for a count rate, 1/sensitivity for µSv/h) with its
// relative standard uncertainty u_rel(w):
//   net rate            y   = w·(r_g − r_0)
//   its uncertainty     u²(y) = w²·(r_g/t_g + r_0/t_0) + y²·u_rel²(w)
//   decision threshold  y*  = k·w·√(r_0/t_g + r_0/t_0)
//   detection limit     y#  = (2·y* + k²·w/t_g) / (1 − k²·u_rel²(w))
// where k = 1.645, the one-sided 95 % quantile. A net rate above y* is a rise above the
// background (a false call in 5 % of the windows without one); y# is the smallest true rise
// that would be called in 95 % of windows. y# does not exist when k·u_rel(w) ≥ 1: the factor
// is then too uncertain for any rise to be sure of being called.
class NetRate
{
public:
    // k(1 − α) = k(1 − β) for α = β = 0.05.
    static constexpr double k = 1.6448536269514722;

    // A count and the seconds it was counted over.
    struct Counting
    {
        std::int64_t counts = 0;
        double seconds = 0.0;
        double countsPerSecond() const { return seconds > 0.0 ? double(counts) / seconds : 0.0; }
    };

    struct Result
    {
        double grossCountsPerSecond = 0.0;      // r_g
        double backgroundCountsPerSecond = 0.0; // r_0
        double net = 0.0;                       // y, in w's unit
        double uncertainty = 0.0;               // u(y), one standard uncertainty
        double decisionThreshold = 0.0;         // y*
        std::optional<double> detectionLimit;   // y#
        bool aboveBackground = false;           // y > y*
    };

    // Nothing when either count has no time, or w is not positive.
    static std::optional<Result> judge(const Counting &gross, const Counting &background, double factor = 1.0,
                                       double factorRelativeUncertainty = 0.0);
};

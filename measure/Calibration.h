#pragma once

#include "NetRate.h"

#include <optional>

// A tube's sensitivity (counts per second per µSv/h) with its relative standard uncertainty,
// from a calibration. The sensitivity holds for the radiation it was calibrated in: a check
// source's isotope, or the field at a reference station.
//
// (a) A check source of known dose rate D_ref at a reference distance d_ref, with the tube at
//     d: D = D_ref·(d_ref/d)² (a point source in air), u_rel²(D) = u_rel²(D_ref) + (2·u(d)/d)².
//     The background is counted first (n_b over t_b), then the source (n_s over t_s):
//     S = (r_s − r_b)/D, u_rel²(S) = (r_s/t_s + r_b/t_b)/(r_s − r_b)² + u_rel²(D).
// (b) A reference reading: an official station nearby or a calibrated meter beside this one,
//     whose mean dose rate D over a span of the record is known to u_rel(D), against this
//     tube's N counts over the seconds counted in that span: S = r/D,
//     u_rel²(S) = 1/N + u_rel²(D).
class Calibration
{
public:
    struct Sensitivity
    {
        double countsPerSecondPerMicrosievertPerHour = 0.0;
        double relativeUncertainty = 0.0; // standard, 0–1 and more
        double countingRelativeUncertainty = 0.0;
        double referenceRelativeUncertainty = 0.0;
    };

    struct CheckSource
    {
        double referenceMicrosievertsPerHour = 0.0;
        double referenceRelativeUncertainty = 0.0;
        double referenceDistance = 0.0; // any unit, the same as the tube's
        double tubeDistance = 0.0;
        double tubeDistanceUncertainty = 0.0;
        // D at the tube.
        double microsievertsPerHour() const;
        double relativeUncertainty() const;
    };

    enum class Problem { None, NoTime, NoSource, NotAboveBackground, NoReference };

    // Nothing, with the reason in `problem`, when either count has no time, the source's
    // figures are not positive, or the source is not seen above the background (its net rate
    // not above the decision threshold of ISO 11929-1).
    static std::optional<Sensitivity> fromCheckSource(const CheckSource &source, const NetRate::Counting &background,
                                                      const NetRate::Counting &withSource, Problem *problem = nullptr);
    // Nothing when the span has no counted second or no count, or the reference is not positive.
    static std::optional<Sensitivity> fromReference(double referenceMicrosievertsPerHour,
                                                    double referenceRelativeUncertainty, const NetRate::Counting &counted,
                                                    Problem *problem = nullptr);

    // The seconds of source counting after which the net rate's relative standard uncertainty
    // from counting alone is `share` (above 0), for a gross rate of about
    // `sourceCountsPerSecond` over the counted background; nothing when the background alone
    // is already too uncertain for it, or the source is not above the background.
    static std::optional<double> sourceSecondsFor(double share, double sourceCountsPerSecond,
                                                  const NetRate::Counting &background);
};

#include "NetRate.h"

#include <cmath>

std::optional<NetRate::Result> NetRate::judge(const Counting &gross, const Counting &background, double factor,
                                              double factorRelativeUncertainty)
{
    if (!(gross.seconds > 0.0) || !(background.seconds > 0.0) || !(factor > 0.0))
        return std::nullopt;
    const double tg = gross.seconds;
    const double t0 = background.seconds;
    const double rg = gross.countsPerSecond();
    const double r0 = background.countsPerSecond();
    const double urel2 = factorRelativeUncertainty * factorRelativeUncertainty;

    Result result;
    result.grossCountsPerSecond = rg;
    result.backgroundCountsPerSecond = r0;
    result.net = factor * (rg - r0);
    result.uncertainty = std::sqrt(factor * factor * (rg / tg + r0 / t0) + result.net * result.net * urel2);
    // At a true rise of 0 the gross rate is the background's, and the factor's uncertainty,
    // which scales the rise, adds nothing.
    result.decisionThreshold = k * factor * std::sqrt(r0 / tg + r0 / t0);
    const double denominator = 1.0 - k * k * urel2;
    if (denominator > 0.0)
        result.detectionLimit = (2.0 * result.decisionThreshold + k * k * factor / tg) / denominator;
    result.aboveBackground = result.net > result.decisionThreshold;
    return result;
}

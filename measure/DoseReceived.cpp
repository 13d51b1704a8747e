#include "DoseReceived.h"

#include "PoissonInterval.h"

#include <algorithm>
#include <cmath>

DoseReceived::Result DoseReceived::of(const Sums &sums, double sensitivityRelativeUncertainty)
{
    Result result;
    result.microsieverts = sums.doseSum / 3600.0;
    result.missingHours = double(std::max<std::int64_t>(0, sums.periodSeconds - sums.doseSeconds)) / 3600.0;
    // The pulses of the seconds that have a dose: all of them when every counted second had a
    // usable sensitivity, else their share of the time.
    const double pulses = sums.countedSeconds > 0
                              ? double(sums.counts) * double(sums.doseSeconds) / double(sums.countedSeconds)
                              : 0.0;
    if (pulses > 0.0)
        result.countingUncertainty = result.microsieverts / std::sqrt(pulses);
    result.sensitivityUncertainty = result.microsieverts * sensitivityRelativeUncertainty;
    result.uncertainty = std::hypot(result.countingUncertainty, result.sensitivityUncertainty);
    result.lower95 = std::max(0.0, result.microsieverts - PoissonInterval::z95 * result.uncertainty);
    result.upper95 = result.microsieverts + PoissonInterval::z95 * result.uncertainty;
    return result;
}

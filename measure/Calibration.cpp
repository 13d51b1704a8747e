#include "Calibration.h"

#include <cmath>

double Calibration::CheckSource::microsievertsPerHour() const
{
    const double ratio = referenceDistance / tubeDistance;
    return referenceMicrosievertsPerHour * ratio * ratio;
}

double Calibration::CheckSource::relativeUncertainty() const
{
    return std::hypot(referenceRelativeUncertainty, 2.0 * tubeDistanceUncertainty / tubeDistance);
}

namespace {

template<typename T>
std::optional<T> refuse(Calibration::Problem *problem, Calibration::Problem why)
{
    if (problem)
        *problem = why;
    return std::nullopt;
}

} // namespace

std::optional<Calibration::Sensitivity> Calibration::fromCheckSource(const CheckSource &source,
                                                                     const NetRate::Counting &background,
                                                                     const NetRate::Counting &withSource,
                                                                     Problem *problem)
{
    if (!(background.seconds > 0.0) || !(withSource.seconds > 0.0))
        return refuse<Sensitivity>(problem, Problem::NoTime);
    if (!(source.referenceMicrosievertsPerHour > 0.0) || !(source.referenceDistance > 0.0)
        || !(source.tubeDistance > 0.0) || source.referenceRelativeUncertainty < 0.0
        || source.tubeDistanceUncertainty < 0.0)
        return refuse<Sensitivity>(problem, Problem::NoSource);
    const std::optional<NetRate::Result> net = NetRate::judge(withSource, background);
    if (!net || !net->aboveBackground)
        return refuse<Sensitivity>(problem, Problem::NotAboveBackground);
    Sensitivity result;
    result.countsPerSecondPerMicrosievertPerHour = net->net / source.microsievertsPerHour();
    result.countingRelativeUncertainty = net->uncertainty / net->net;
    result.referenceRelativeUncertainty = source.relativeUncertainty();
    result.relativeUncertainty = std::hypot(result.countingRelativeUncertainty, result.referenceRelativeUncertainty);
    if (problem)
        *problem = Problem::None;
    return result;
}

std::optional<Calibration::Sensitivity> Calibration::fromReference(double referenceMicrosievertsPerHour,
                                                                   double referenceRelativeUncertainty,
                                                                   const NetRate::Counting &counted, Problem *problem)
{
    if (!(counted.seconds > 0.0) || counted.counts <= 0)
        return refuse<Sensitivity>(problem, Problem::NoTime);
    if (!(referenceMicrosievertsPerHour > 0.0) || referenceRelativeUncertainty < 0.0)
        return refuse<Sensitivity>(problem, Problem::NoReference);
    Sensitivity result;
    result.countsPerSecondPerMicrosievertPerHour = counted.countsPerSecond() / referenceMicrosievertsPerHour;
    result.countingRelativeUncertainty = 1.0 / std::sqrt(double(counted.counts));
    result.referenceRelativeUncertainty = referenceRelativeUncertainty;
    result.relativeUncertainty = std::hypot(result.countingRelativeUncertainty, referenceRelativeUncertainty);
    if (problem)
        *problem = Problem::None;
    return result;
}

std::optional<double> Calibration::sourceSecondsFor(double share, double sourceCountsPerSecond,
                                                    const NetRate::Counting &background)
{
    // share²·(r_s − r_b)² = r_s/t_s + r_b/t_b, solved for t_s.
    const double rb = background.countsPerSecond();
    const double net = sourceCountsPerSecond - rb;
    if (!(share > 0.0) || !(background.seconds > 0.0) || !(net > 0.0))
        return std::nullopt;
    const double left = share * share * net * net - rb / background.seconds;
    if (!(left > 0.0))
        return std::nullopt;
    return sourceCountsPerSecond / left;
}

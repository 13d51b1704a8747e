#include "PulseDetector.h"

std::int32_t PulseDetector::countPulses(std::span<const std::uint8_t> samples, std::int16_t threshold,
                                        std::int16_t deadBand, std::int16_t sampleStep, bool &armed)
{
    const std::int32_t upperLevel = std::int32_t(threshold) + deadBand;
    const std::int32_t lowerLevel = std::int32_t(threshold) - deadBand;
    const std::size_t step = sampleStep < 1 ? 1 : static_cast<std::size_t>(sampleStep);

    std::int32_t pulses = 0;
    for (std::size_t i = 1; i < samples.size(); i += step) {
        const std::int32_t sample = samples[i];
        if (sample < upperLevel)
            armed = true;
        if (sample > lowerLevel && armed) {
            ++pulses;
            armed = false;
        }
    }
    return pulses;
}

std::int32_t PulseDetector::countPositions(std::span<const std::uint8_t> samples, std::int16_t threshold,
                                           std::int16_t deadBand, std::int16_t sampleStep, bool &armed,
                                           std::vector<std::int32_t> &positions)
{
    const std::int32_t upperLevel = std::int32_t(threshold) + deadBand;
    const std::int32_t lowerLevel = std::int32_t(threshold) - deadBand;
    const std::size_t step = sampleStep < 1 ? 1 : static_cast<std::size_t>(sampleStep);

    std::int32_t pulses = 0;
    for (std::size_t i = 1; i < samples.size(); i += step) {
        const std::int32_t sample = samples[i];
        if (sample < upperLevel)
            armed = true;
        if (sample > lowerLevel && armed) {
            ++pulses;
            armed = false;
            positions.push_back(static_cast<std::int32_t>(i));
        }
    }
    return pulses;
}

#pragma once

#include <cstdint>
#include <span>
#include <vector>

// The threshold-and-dead-band pulse rule over one full buffer of 0–255 samples.
//
// Visits indices 1, 1 + step, 1 + 2·step, … (index 0 is never visited). A visited sample
// below the upper level (threshold + deadBand) arms the detector; a visited sample above
// the lower level (threshold − deadBand) while armed counts one pulse and disarms it. Both
// tests look at the same sample, in that order, so a sample between the levels arms and
// fires at once. The levels are formed in 32 bits, so extreme settings never wrap.
class PulseDetector
{
public:
    // Counts the pulses in `samples`, updating `armed`; a step below 1 visits every sample,
    // so the loop always ends.
    static std::int32_t countPulses(std::span<const std::uint8_t> samples, std::int16_t threshold,
                                    std::int16_t deadBand, std::int16_t sampleStep, bool &armed);
    // The same rule, saying where it counts: appends the index of each sample that counted a
    // pulse to `positions`, in order, and returns how many it counted, exactly as countPulses
    // would, by the same block-wise pass.
    static std::int32_t countPositions(std::span<const std::uint8_t> samples, std::int16_t threshold,
                                       std::int16_t deadBand, std::int16_t sampleStep, bool &armed,
                                       std::vector<std::int32_t> &positions);
};

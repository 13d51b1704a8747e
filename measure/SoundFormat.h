#pragma once

#include <cstdint>

// The sound every input hands over and everything after it counts: unsigned 8-bit mono
// samples (0–255, the baseline near 128) at 22,050 samples a second, a second to a buffer.
// Whatever a sound card or a file gives is converted to it before the meter sees it.
struct SoundFormat
{
    static constexpr std::int32_t samplesPerSecond = 22050;
    static constexpr int channels = 1;
};

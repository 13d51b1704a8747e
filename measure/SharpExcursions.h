#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <vector>

// Counts the sharp excursions of the sound, second after second, whatever the detector's
// settings: what the watch holds the detector's count against to tell when it misses pulses.
// Cheap enough for every second of a fast replay: one pass over the second's bytes, a loop
// without a branch that the compiler turns into vector code, then a closer look only at the
// few blocks of 256 samples that hold a sharp change.
//
// A pulse is a change of many levels within two samples: the fall and the recovery of a spike
// one or two samples wide, both edges of a positive pulse of a few hundred µs, the fall of an
// anode pulse. Hum and a drifting baseline move a fraction of a level per sample and never
// are. "Many levels" adapts to the input's own noise: `noiseFactor` times the second's mean
// step between neighbouring samples (for white noise some six standard deviations of the
// two-sample change), and at least `floorLevels`. Pulses raise that mean too, which only makes
// a busy second stricter; a noise that has just grown is allowed for in its first second. The change over two
// samples counts an edge the converter's filter has spread over two samples whole, and cancels
// the resampler's ringing near half the sample rate, which alternates sample by sample.
//
// Falls and rises are counted apart, each merged while sharp samples of its direction follow
// one another within `mergeSamples`, so that ripple along a clipped top or the resampler's
// pre-dip beside a spike never makes one pulse two. Every pulse has a sharp edge one way or the
// other, most of them both, whether or not the input is inverted: a second's excursions are the
// more numerous of its falls and its rises.
class SharpExcursions
{
public:
    // The least change over two samples, in levels (0–255), that is ever sharp: well above the
    // quantisation and the flicker of a quiet input, well below any tube's pulse.
    static constexpr int floorLevels = 16;
    // Sharp: at least this many times the second's mean step between neighbouring samples.
    static constexpr int noiseFactor = 8;
    // Sharp samples of one direction this close (0.36 ms at 22,050 samples/s) are one excursion.
    static constexpr int mergeSamples = 8;

    struct Second
    {
        std::int32_t falls = 0;
        std::int32_t rises = 0;
        // The change over two samples that was sharp in this second, in levels; 256 when none
        // could be (a second of one sample).
        std::int16_t sharpLevels = 0;

        std::int32_t excursions() const { return std::max(falls, rises); }
    };

    // The excursions that begin in `samples`, the next second of the sound (0–255). An edge
    // across the seconds' boundary is seen whole; one that goes on from the second before is
    // not counted again.
    Second count(std::span<const std::uint8_t> samples);
    // A new sound: nothing came before the next second.
    void reset();

private:
    // The last two samples of the sound so far, oldest first, and how many of them there are.
    std::array<std::uint8_t, 2> m_previous{};
    int m_previousCount = 0;
    // One byte per sample: bit 0 a sharp fall ends there, bit 1 a sharp rise. The first
    // `mergeSamples` bytes are the end of the second before; kept to spare an allocation a second.
    std::vector<std::uint8_t> m_edges = std::vector<std::uint8_t>(mergeSamples, 0);
    // Each block's largest change over two samples, in levels.
    std::vector<std::uint8_t> m_largest;
};

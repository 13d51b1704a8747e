#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

// What the pulse detector would count at every threshold at once, for one dead band, sampling
// step and sampling phase, over seconds of 0–255 samples fed in order: exactly the count
// PulseDetector::countPulses gives with that threshold, the detector's arm flag carried from
// one second to the next as the meter carries it.
//
// The detector's state for threshold T is one bit (armed or not), so the states of all 256
// thresholds are a 256-bit set, and each visited sample updates them all with a few word
// operations: it arms every T whose upper level T + D lies above it and fires every armed T
// whose lower level T − D lies below it. Only the thresholds that fire cost more.
class ThresholdSweep
{
public:
    static constexpr int levels = 256;

    // `phase` (0 … sampleStep − 1) shifts the visited samples: 1 + phase, 1 + phase + step, …
    // of each second, as if the sound came `phase` samples later. Every threshold starts unarmed.
    ThresholdSweep(int deadBand, int sampleStep, int phase = 0);

    int deadBand() const { return m_deadBand; }
    int sampleStep() const { return m_step; }
    int phase() const { return m_phase; }

    // One second of samples, visited as the meter visits a buffer.
    void addSecond(std::span<const std::uint8_t> samples);
    // Pulses counted at each threshold 0–255 so far.
    const std::array<std::int64_t, levels> &counts() const { return m_counts; }

private:
    using Bits = std::array<std::uint64_t, levels / 64>;

    int m_deadBand;
    int m_step;
    int m_phase;
    // For each sample value: the thresholds it arms, and those it fires when armed.
    std::array<Bits, 256> m_arms{};
    std::array<Bits, 256> m_fires{};
    Bits m_armed{};
    std::array<std::int64_t, levels> m_counts{};
};

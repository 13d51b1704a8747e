#include "ThresholdSweep.h"

#include <algorithm>
#include <bit>

ThresholdSweep::ThresholdSweep(int deadBand, int sampleStep, int phase)
    : m_deadBand(deadBand)
    , m_step(std::max(1, sampleStep))
    , m_phase(std::clamp(phase, 0, std::max(1, sampleStep) - 1))
{
    for (int value = 0; value < 256; ++value) {
        for (int threshold = 0; threshold < levels; ++threshold) {
            const std::size_t word = std::size_t(threshold) / 64;
            const std::uint64_t bit = std::uint64_t(1) << (threshold % 64);
            // The detector's two tests, in 32 bits as it forms them.
            if (value < threshold + deadBand)
                m_arms[std::size_t(value)][word] |= bit;
            if (value > threshold - deadBand)
                m_fires[std::size_t(value)][word] |= bit;
        }
    }
}

void ThresholdSweep::addSecond(std::span<const std::uint8_t> samples)
{
    for (std::size_t i = 1 + std::size_t(m_phase); i < samples.size(); i += std::size_t(m_step)) {
        const Bits &arms = m_arms[samples[i]];
        const Bits &fires = m_fires[samples[i]];
        for (std::size_t word = 0; word < m_armed.size(); ++word) {
            const std::uint64_t armed = m_armed[word] | arms[word];
            std::uint64_t fired = armed & fires[word];
            m_armed[word] = armed & ~fired;
            while (fired != 0) {
                ++m_counts[word * 64 + std::size_t(std::countr_zero(fired))];
                fired &= fired - 1;
            }
        }
    }
}

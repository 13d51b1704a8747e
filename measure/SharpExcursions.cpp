#include "SharpExcursions.h"

#include <cstddef>

namespace {

constexpr std::uint8_t fallBit = 1;
constexpr std::uint8_t riseBit = 2;
// Every sum runs over blocks this short, so that it fits 16 bits (255 × 256) and the vector
// lanes stay narrow; a block without a sharp sample is passed over when merging.
constexpr std::size_t blockSamples = 256;

inline std::uint8_t distance(std::uint8_t a, std::uint8_t b)
{
    return std::uint8_t(std::max(a, b) - std::min(a, b));
}

// How far `from` lies above `to`, or 0: the saturating subtraction of the vector units.
inline std::uint8_t above(std::uint8_t from, std::uint8_t to)
{
    return from > to ? std::uint8_t(from - to) : std::uint8_t(0);
}

inline std::uint8_t edgeOf(std::uint8_t earlier, std::uint8_t later, std::uint8_t sharp)
{
    return std::uint8_t((above(earlier, later) >= sharp ? fallBit : 0) | (above(later, earlier) >= sharp ? riseBit : 0));
}

} // namespace

void SharpExcursions::reset()
{
    m_previousCount = 0;
    m_edges.assign(mergeSamples, 0);
}

SharpExcursions::Second SharpExcursions::count(std::span<const std::uint8_t> samples)
{
    Second result;
    const std::size_t n = samples.size();
    const std::uint8_t *const x = samples.data();

    // How sharp is sharp, from the mean step between neighbouring samples.
    std::uint64_t steps = 0;
    for (std::size_t block = 1; block < n; block += blockSamples) {
        const std::size_t end = std::min(n, block + blockSamples);
        std::uint16_t blockSteps = 0;
        for (std::size_t i = block; i < end; ++i)
            blockSteps += distance(x[i], x[i - 1]);
        steps += blockSteps;
    }
    int sharp = 256;
    if (n >= 2) {
        const std::uint64_t pairs = n - 1;
        const auto noise = int((std::uint64_t(noiseFactor) * steps + pairs - 1) / pairs);
        sharp = std::min(256, std::max(floorLevels, noise));
    }
    result.sharpLevels = std::int16_t(sharp);

    // The sharp samples: a change of at least `sharp` levels from two samples before.
    m_edges.resize(mergeSamples + n);
    std::uint8_t *const edges = m_edges.data() + mergeSamples;
    if (sharp > 255) {
        std::fill_n(edges, n, std::uint8_t(0));
    } else {
        const auto level = std::uint8_t(sharp);
        // The first two samples reach back into the second before, as far as there was one.
        for (std::size_t i = 0; i < std::min<std::size_t>(n, 2); ++i) {
            const int back = int(i) - 2; // -2 or -1: m_previous[2 + back]
            edges[i] = -back <= m_previousCount ? edgeOf(m_previous[std::size_t(2 + back)], x[i], level) : 0;
        }
        for (std::size_t i = 2; i < n; ++i)
            edges[i] = edgeOf(x[i - 2], x[i], level);
    }

    // An excursion begins at a sharp sample with none of its direction in the `mergeSamples`
    // before it, which may lie at the end of the second before.
    std::uint32_t falls = 0;
    std::uint32_t rises = 0;
    for (std::size_t block = 0; block < n; block += blockSamples) {
        const std::size_t end = std::min(n, block + blockSamples);
        std::uint8_t any = 0;
        for (std::size_t i = block; i < end; ++i)
            any = std::max(any, edges[i]);
        if (any == 0)
            continue;
        std::uint16_t blockFalls = 0;
        std::uint16_t blockRises = 0;
        for (std::size_t i = block; i < end; ++i) {
            std::uint8_t before = 0;
            for (int back = 1; back <= mergeSamples; ++back)
                before |= edges[std::ptrdiff_t(i) - back];
            const auto begins = std::uint8_t(edges[i] & ~before);
            blockFalls += begins & fallBit;
            blockRises += begins >> 1;
        }
        falls += blockFalls;
        rises += blockRises;
    }
    result.falls = std::int32_t(falls);
    result.rises = std::int32_t(rises);

    // Kept for the next second: the end of this one's edges, and its last two samples.
    std::copy(m_edges.end() - mergeSamples, m_edges.end(), m_edges.begin());
    if (n >= 2) {
        m_previous = {x[n - 2], x[n - 1]};
        m_previousCount = 2;
    } else if (n == 1) {
        m_previous = {m_previous[1], x[0]};
        m_previousCount = std::min(2, m_previousCount + 1);
    }
    return result;
}

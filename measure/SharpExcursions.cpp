#include "SharpExcursions.h"

#include <cstddef>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr std::uint8_t fallBit = 1;
constexpr std::uint8_t riseBit = 2;
// Every sum runs over blocks this short, so that it fits 16 bits (255 × 256) and the vector
// lanes stay narrow; a block without a sharp sample is passed over after the first pass.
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
    const std::size_t blocks = (n + blockSamples - 1) / blockSamples;

    // One pass over the sound: the steps between neighbouring samples, summed, and each block's
    // largest change over two samples, so that the blocks without a sharp one are passed over.
    // The first two samples reach back into the second before, as far as there was one; where
    // the sound began one sample before, they are held against that one. -1: nothing before.
    const auto sampleBack = [&](std::size_t i, int back) {
        const int at = int(i) - back;
        if (at >= 0)
            return int(x[at]);
        return -at <= m_previousCount ? int(m_previous[std::size_t(2 + at)]) : -1;
    };
    std::array<int, 2> headEarlier{-1, -1};
    for (std::size_t i = 0; i < std::min<std::size_t>(n, 2); ++i)
        headEarlier[i] = sampleBack(i, 2) >= 0 ? sampleBack(i, 2) : sampleBack(i, 1);

    m_largest.assign(blocks, 0);
    std::uint64_t steps = n >= 2 ? distance(x[1], x[0]) : 0;
    for (std::size_t i = 0; i < std::min<std::size_t>(n, 2); ++i) {
        if (headEarlier[i] >= 0)
            m_largest[0] = std::max(m_largest[0], distance(std::uint8_t(headEarlier[i]), x[i]));
    }
    for (std::size_t block = 0; block < blocks; ++block) {
        const std::size_t begin = std::max<std::size_t>(block * blockSamples, 2);
        const std::size_t end = std::min(n, (block + 1) * blockSamples);
        std::uint64_t blockSteps = 0;
        std::uint8_t largest = 0;
        std::size_t i = begin;
#if defined(__SSE2__)
        // Sixteen samples at a time: psadbw sums the steps' sizes, and the larger of the two
        // saturating differences is the size of each change over two samples.
        __m128i stepSums = _mm_setzero_si128();
        __m128i largestLanes = _mm_setzero_si128();
        for (; i + 16 <= end; i += 16) {
            const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i *>(x + i));
            const __m128i oneBack = _mm_loadu_si128(reinterpret_cast<const __m128i *>(x + i - 1));
            const __m128i twoBack = _mm_loadu_si128(reinterpret_cast<const __m128i *>(x + i - 2));
            stepSums = _mm_add_epi64(stepSums, _mm_sad_epu8(here, oneBack));
            const __m128i change = _mm_max_epu8(_mm_subs_epu8(here, twoBack), _mm_subs_epu8(twoBack, here));
            largestLanes = _mm_max_epu8(largestLanes, change);
        }
        alignas(16) std::uint64_t sums[2];
        _mm_store_si128(reinterpret_cast<__m128i *>(sums), stepSums);
        blockSteps = sums[0] + sums[1];
        alignas(16) std::uint8_t lanes[16];
        _mm_store_si128(reinterpret_cast<__m128i *>(lanes), largestLanes);
        for (const std::uint8_t lane : lanes)
            largest = std::max(largest, lane);
#endif
        for (; i < end; ++i) {
            blockSteps += distance(x[i], x[i - 1]);
            largest = std::max(largest, distance(x[i], x[i - 2]));
        }
        steps += blockSteps;
        m_largest[block] = std::max(m_largest[block], largest);
    }
    int sharp = 256;
    if (n >= 2) {
        const std::uint64_t pairs = n - 1;
        const auto noise = int((std::uint64_t(noiseFactor) * steps + pairs - 1) / pairs);
        sharp = std::min(256, std::max(floorLevels, noise));
    }
    result.sharpLevels = std::int16_t(sharp);

    // In the blocks that hold a change of at least `sharp` levels from two samples before, the
    // sharp samples of each direction; an excursion begins at one with none of its direction in
    // the `mergeSamples` before it, which may lie in the block or the second before.
    m_edges.resize(mergeSamples + n);
    std::uint8_t *const edges = m_edges.data() + mergeSamples;
    std::uint32_t falls = 0;
    std::uint32_t rises = 0;
    for (std::size_t block = 0; block < blocks; ++block) {
        const std::size_t begin = block * blockSamples;
        const std::size_t end = std::min(n, begin + blockSamples);
        if (m_largest[block] < sharp) {
            // Nothing sharp: what the next block looks back on is no edge.
            std::fill(edges + std::max(begin, end - std::min<std::size_t>(end, mergeSamples)), edges + end,
                      std::uint8_t(0));
            continue;
        }
        const auto level = std::uint8_t(sharp);
        for (std::size_t i = begin; i < std::min<std::size_t>(end, 2); ++i)
            edges[i] = headEarlier[i] >= 0 ? edgeOf(std::uint8_t(headEarlier[i]), x[i], level) : 0;
        for (std::size_t i = std::max<std::size_t>(begin, 2); i < end; ++i)
            edges[i] = edgeOf(x[i - 2], x[i], level);
        std::uint16_t blockFalls = 0;
        std::uint16_t blockRises = 0;
        for (std::size_t i = begin; i < end; ++i) {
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

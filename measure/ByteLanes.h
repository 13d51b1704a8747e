#pragma once

#include <cstdint>
#include <cstring>

// Sixteen 0–255 samples handled as one vector, for the passes made over every second of sound
// (the pulse rule, the sample statistics). GCC and Clang turn these vector types into the
// processor's own byte instructions (SSE2 on every x86-64, NEON on 64-bit ARM) without
// intrinsics, so the same source serves every architecture Debian builds for.
namespace ByteLanes {

constexpr int width = 16;

using Unsigned = std::uint8_t __attribute__((vector_size(width)));
// Comparisons give a signed lane per byte: −1 (all bits set) where true, 0 where false.
using Signed = std::int8_t __attribute__((vector_size(width)));

inline Unsigned load(const std::uint8_t *bytes)
{
    Unsigned lanes;
    std::memcpy(&lanes, bytes, width); // unaligned: buffers start anywhere
    return lanes;
}

inline Unsigned splat(std::uint8_t value)
{
    Unsigned lanes;
    for (int i = 0; i < width; ++i)
        lanes[i] = value;
    return lanes;
}

inline Signed splatSigned(std::int8_t value)
{
    return Signed(splat(std::uint8_t(value)));
}

// Samples shifted by −128, so that unsigned levels compare as signed bytes, which every
// vector unit compares in one instruction.
inline Signed biased(Unsigned samples)
{
    return Signed(samples ^ 0x80);
}

inline std::uint32_t sum(Unsigned lanes)
{
    std::uint32_t total = 0;
    for (int i = 0; i < width; ++i)
        total += lanes[i];
    return total;
}

// Whether any lane of a comparison's result is true, or every lane.
inline bool any(Signed mask)
{
    std::uint64_t words[2];
    std::memcpy(words, &mask, sizeof words);
    return (words[0] | words[1]) != 0;
}

inline bool all(Signed mask)
{
    std::uint64_t words[2];
    std::memcpy(words, &mask, sizeof words);
    return (words[0] & words[1]) == ~std::uint64_t(0);
}

// Byte counters hold at most 255 before they are added up: this many vectors per round.
constexpr int countsPerRound = 255;

} // namespace ByteLanes

#include "PulseDetector.h"

#include "ByteLanes.h"

#include <algorithm>
#include <array>
#include <numeric>

// The rule looks at each visited sample alone plus one bit of state, so it is worked out for
// sixteen samples at once: a visited sample fires exactly when it lies above the lower level
// and either lies below the upper level itself or its predecessor (the sample one step back)
// left the detector armed. With a positive dead band every sample arms, fires or both, so the
// predecessor alone decides that, and no state has to be carried from lane to lane. With a
// zero or negative dead band a sample between the levels leaves the state as it was, so a
// block where such a sample would decide a pulse is worked sample by sample instead; the
// counts are the same either way.

namespace {

// Above this step a block of sixteen samples may hold no visited sample at all, and visiting
// one sample in so many costs less than looking at every sample.
constexpr std::size_t widestVectorStep = 16;

struct Levels
{
    std::int32_t upper; // a sample below this arms
    std::int32_t lower; // a sample above this fires when armed
};

// One visited sample, without branches: noisy sound would make a branch a coin toss.
inline std::int32_t visit(std::int32_t sample, const Levels &levels, bool &armed)
{
    const bool armedNow = (sample < levels.upper) | armed;
    const bool fires = sample > levels.lower;
    armed = armedNow & !fires;
    return std::int32_t(armedNow & fires);
}

// The state a visited sample leaves when it lies on one side of a level or both.
inline bool leavesArmed(std::int32_t sample, const Levels &levels)
{
    return sample < levels.upper && !(sample > levels.lower);
}

// Where the pulses are wanted, each counted sample's index is appended to `positions`; the
// count alone leaves it null.
std::int32_t visitEvery(const std::uint8_t *samples, std::size_t from, std::size_t to, std::size_t step,
                        const Levels &levels, bool &armed, std::vector<std::int32_t> *positions)
{
    std::int32_t pulses = 0;
    if (positions) {
        for (std::size_t i = from; i < to; i += step) {
            if (visit(samples[i], levels, armed)) {
                ++pulses;
                positions->push_back(std::int32_t(i));
            }
        }
        return pulses;
    }
    for (std::size_t i = from; i < to; i += step)
        pulses += visit(samples[i], levels, armed);
    return pulses;
}

// The level tests on biased lanes. A level outside 0–255 makes its test true or false for
// every sample, which the `every…` masks carry.
struct LaneLevels
{
    explicit LaneLevels(const Levels &levels)
        : arms(ByteLanes::splatSigned(std::int8_t(std::clamp(levels.upper, 0, 255) - 128)))
        , fires(ByteLanes::splatSigned(std::int8_t(std::clamp(levels.lower, 0, 255) - 128)))
        , everyArms(ByteLanes::splatSigned(levels.upper > 255 ? -1 : 0))
        , everyFires(ByteLanes::splatSigned(levels.lower < 0 ? -1 : 0))
    {
    }

    ByteLanes::Signed armsOn(ByteLanes::Signed biased) const { return (biased < arms) | everyArms; }
    ByteLanes::Signed firesOn(ByteLanes::Signed biased) const { return (biased > fires) | everyFires; }

    ByteLanes::Signed arms;
    ByteLanes::Signed fires;
    ByteLanes::Signed everyArms;
    ByteLanes::Signed everyFires;
};

// Index 1 has been visited already; `step` is at most widestVectorStep. Strided: the step is
// above 1, so only some lanes are visited. Holding: the dead band is zero or negative, so a
// sample between the levels may hold the state. With `positions`, a block that fires says in
// which lanes; most blocks fire in none.
template <bool Strided, bool Holding>
std::int32_t countFromSecondVisit(const std::uint8_t *samples, std::size_t size, std::size_t step,
                                  const Levels &levels, bool &armed, std::vector<std::int32_t> *positions)
{
    using ByteLanes::Signed;
    using ByteLanes::Unsigned;
    constexpr std::size_t width = ByteLanes::width;

    const LaneLevels lanes(levels);
    // Lane j of the block at index i is visited when (i + j − 1) is a multiple of the step. The
    // pattern repeats every step / gcd(16, step) blocks, at most 16, so it is laid out once.
    std::array<Signed, width> visitedLanes{};
    std::size_t period = 1;
    if constexpr (Strided) {
        period = step / std::gcd(width, step);
        for (std::size_t lane = 0; lane < period * width; lane += step)
            visitedLanes[lane / width][lane % width] = -1;
    }
    std::size_t block = 0;

    std::int32_t pulses = 0;
    std::size_t i = 1 + step;
    // Whether `armed` is the state after the last sample visited before i. A block worked out
    // lane by lane leaves it stale; the last visited sample of such a block lay on a level, so
    // it alone gives the state back when a sample-by-sample block or the end needs it.
    bool stateKnown = true;
    const auto catchUp = [&] {
        if (!stateKnown)
            armed = leavesArmed(samples[1 + (i - 2) / step * step], levels);
        stateKnown = true;
    };

    Unsigned counted{};
    int blocksInRound = 0;
    for (; i + width <= size; i += width) {
        const Signed here = ByteLanes::biased(ByteLanes::load(samples + i));
        const Signed before = ByteLanes::biased(ByteLanes::load(samples + i - step));
        const Signed arms = lanes.armsOn(here);
        const Signed fires = lanes.firesOn(here);
        const Signed armsBefore = lanes.armsOn(before);
        const Signed firesBefore = lanes.firesOn(before);
        Signed visited = ByteLanes::splatSigned(-1);
        if constexpr (Strided) {
            visited = visitedLanes[block];
            block = block + 1 == period ? 0 : block + 1;
        }
        if constexpr (Holding) {
            const Signed holds = ~(arms | fires) | ~(armsBefore | firesBefore);
            if (ByteLanes::any(holds & visited)) {
                catchUp();
                const std::size_t offset = (i - 1) % step;
                const std::size_t first = offset == 0 ? i : i + step - offset;
                pulses += visitEvery(samples, first, i + width, step, levels, armed, positions);
                continue;
            }
        }
        const Signed firing = fires & (arms | (armsBefore & ~firesBefore)) & visited;
        stateKnown = false;
        if (positions) {
            if (ByteLanes::any(firing)) {
                for (std::size_t lane = 0; lane < width; ++lane) {
                    if (firing[lane]) {
                        ++pulses;
                        positions->push_back(std::int32_t(i + lane));
                    }
                }
            }
            continue;
        }
        counted -= Unsigned(firing);
        if (++blocksInRound == ByteLanes::countsPerRound) {
            pulses += std::int32_t(ByteLanes::sum(counted));
            counted = Unsigned{};
            blocksInRound = 0;
        }
    }
    pulses += std::int32_t(ByteLanes::sum(counted));

    catchUp();
    const std::size_t offset = (i - 1) % step;
    const std::size_t first = offset == 0 ? i : i + step - offset;
    return pulses + visitEvery(samples, first, size, step, levels, armed, positions);
}

std::int32_t detect(std::span<const std::uint8_t> samples, std::int16_t threshold, std::int16_t deadBand,
                    std::int16_t sampleStep, bool &armed, std::vector<std::int32_t> *positions)
{
    const Levels levels{std::int32_t(threshold) + deadBand, std::int32_t(threshold) - deadBand};
    const std::size_t step = sampleStep < 1 ? 1 : static_cast<std::size_t>(sampleStep);
    const std::uint8_t *data = samples.data();
    const std::size_t size = samples.size();
    if (size < 2)
        return 0;
    if (step > widestVectorStep)
        return visitEvery(data, 1, size, step, levels, armed, positions);

    const std::int32_t first = visitEvery(data, 1, 2, step, levels, armed, positions);
    const bool holding = levels.upper <= levels.lower;
    if (step == 1)
        return first
            + (holding ? countFromSecondVisit<false, true>(data, size, step, levels, armed, positions)
                       : countFromSecondVisit<false, false>(data, size, step, levels, armed, positions));
    return first
        + (holding ? countFromSecondVisit<true, true>(data, size, step, levels, armed, positions)
                   : countFromSecondVisit<true, false>(data, size, step, levels, armed, positions));
}

} // namespace

std::int32_t PulseDetector::countPulses(std::span<const std::uint8_t> samples, std::int16_t threshold,
                                        std::int16_t deadBand, std::int16_t sampleStep, bool &armed)
{
    return detect(samples, threshold, deadBand, sampleStep, armed, nullptr);
}

std::int32_t PulseDetector::countPositions(std::span<const std::uint8_t> samples, std::int16_t threshold,
                                           std::int16_t deadBand, std::int16_t sampleStep, bool &armed,
                                           std::vector<std::int32_t> &positions)
{
    return detect(samples, threshold, deadBand, sampleStep, armed, &positions);
}

#include "SampleStatistics.h"

#include "ByteLanes.h"

#include <algorithm>

namespace {

// Longest run on one rail, from one sample on, given the run the samples before left.
struct RailRun
{
    std::int32_t length = 0;
    std::uint8_t level = 128; // the rail the run sits on; 128 while on none
    std::int32_t longest = 0;

    void add(std::uint8_t sample)
    {
        const bool onRail = sample == 0 || sample == 255;
        length = onRail ? (sample == level ? length + 1 : 1) : 0;
        level = onRail ? sample : 128;
        longest = std::max(longest, length);
    }

    // Sixteen samples all on one rail.
    void addBlockOn(std::uint8_t rail)
    {
        length = level == rail ? length + ByteLanes::width : ByteLanes::width;
        level = rail;
        longest = std::max(longest, length);
    }
};

// Samples at each rail and the longest run on one. Only a second that touched a rail gets
// here; a block of sixteen that holds no rail sample (nearly every block of a second with a
// few deep pulses) only ends the run, and one wholly on a rail (a pinned input) only lengthens
// it, so only the blocks where a run starts or ends are looked at sample by sample.
void countRails(const std::uint8_t *data, std::size_t size, SampleStatistics &result)
{
    using ByteLanes::Signed;
    using ByteLanes::Unsigned;
    RailRun run;
    Unsigned zeros{};
    Unsigned fulls{};
    int blocksInRound = 0;
    const auto addUp = [&] {
        result.atZero += std::int32_t(ByteLanes::sum(zeros));
        result.atFull += std::int32_t(ByteLanes::sum(fulls));
        zeros = Unsigned{};
        fulls = Unsigned{};
        blocksInRound = 0;
    };
    std::size_t i = 0;
    for (; i + ByteLanes::width <= size; i += ByteLanes::width) {
        const Unsigned lanes = ByteLanes::load(data + i);
        const Signed atZero = lanes == 0;
        const Signed atFull = lanes == 255;
        zeros -= Unsigned(atZero);
        fulls -= Unsigned(atFull);
        if (++blocksInRound == ByteLanes::countsPerRound)
            addUp();
        if (!ByteLanes::any(atZero | atFull)) {
            run.length = 0;
            run.level = 128;
        } else if (ByteLanes::all(atZero)) {
            run.addBlockOn(0);
        } else if (ByteLanes::all(atFull)) {
            run.addBlockOn(255);
        } else {
            for (std::size_t j = 0; j < ByteLanes::width; ++j)
                run.add(data[i + j]);
        }
    }
    addUp();
    for (; i < size; ++i) {
        result.atZero += data[i] == 0;
        result.atFull += data[i] == 255;
        run.add(data[i]);
    }
    result.longestRailRun = run.longest;
}

} // namespace

SampleStatistics SampleStatistics::of(std::span<const std::uint8_t> samples)
{
    SampleStatistics result;
    if (samples.empty())
        return result;
    result.sampleCount = static_cast<std::int32_t>(samples.size());

    const std::uint8_t *data = samples.data();
    const std::size_t size = samples.size();
    // Written as the plain loop, which compilers turn into vector minimum and maximum
    // instructions (pminub and pmaxub on x86-64) with no branch per sample.
    std::uint8_t low = 255;
    std::uint8_t high = 0;
    for (std::size_t i = 0; i < size; ++i) {
        low = std::min(low, data[i]);
        high = std::max(high, data[i]);
    }
    result.minimum = low;
    result.maximum = high;
    if (low == 0 || high == 255)
        countRails(data, size, result);
    return result;
}

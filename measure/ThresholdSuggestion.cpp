#include "ThresholdSuggestion.h"

#include "SoundFormat.h"

#include <algorithm>
#include <cmath>

namespace {

// Counts may differ this much along a plateau: 1 %, or 2 pulses where that is more.
std::int64_t tolerance(std::int64_t count)
{
    return std::max<std::int64_t>(2, count / 100);
}

// A plateau's counts must agree with the pulses seen this far: the census and the detector
// see pile-ups a little differently, never by a factor.
bool agrees(std::int64_t count, std::size_t pulses)
{
    return 5 * count >= 4 * std::int64_t(pulses) && 4 * count <= 5 * std::int64_t(pulses);
}

std::uint8_t turned(std::uint8_t sample)
{
    return std::uint8_t(255 - sample);
}

} // namespace

ThresholdSuggestion::ThresholdSuggestion(bool inputInverted)
    : m_inputInverted(inputInverted)
{
    for (auto &sweeps : m_sweeps) {
        for (const int deadBand : deadBands)
            sweeps.emplace_back(deadBand, 1);
    }
}

void ThresholdSuggestion::addSecond(std::span<const std::uint8_t> samples)
{
    m_census.addSecond(samples);
    std::vector<std::uint8_t> second(samples.begin(), samples.end());
    for (ThresholdSweep &sweep : m_sweeps[0])
        sweep.addSecond(second);
    std::vector<std::uint8_t> other(second.size());
    std::transform(second.begin(), second.end(), other.begin(), turned);
    for (ThresholdSweep &sweep : m_sweeps[1])
        sweep.addSecond(other);
    m_seconds.push_back(std::move(second));
}

std::size_t ThresholdSuggestion::pulsesSeen() const
{
    return m_census.pulses().count;
}

ThresholdSuggestion::Result ThresholdSuggestion::result() const
{
    Result result;
    result.samplesAnalysed = m_seconds.size() * std::size_t(SoundFormat::samplesPerSecond);
    result.noise = m_census.noise();
    const PulseCensus::Pulses found = m_census.pulses();
    const bool up = found.direction == PulseCensus::Direction::Up;
    result.pulsesGoUp = up;
    result.pulsesSeen = found.count;
    result.oppositeSeen = found.opposite;
    result.typicalDepth = found.typicalDepth;
    for (const PulseCensus::Excursion &excursion : m_census.excursions(found.direction)) {
        if (excursion.depth >= found.leastDepth)
            ++result.depths[std::size_t(std::min<int>(excursion.depth, 255))];
    }
    const std::size_t orientation = up ? 1 : 0;
    result.curve = m_sweeps[orientation].front().counts();
    if (found.count == 0) {
        // Noise that spans the whole range leaves no room for a pulse to be seen at all.
        const bool noiseFillsRange = result.noise.baseline - result.noise.halfWidth <= 0
            || result.noise.baseline + result.noise.halfWidth >= 255;
        result.verdict = noiseFillsRange ? Verdict::NoiseTooHigh : Verdict::NoPulses;
        return result;
    }

    // The baseline as the detector will see it (turned over for pulses that go up), and the
    // noise band around it that neither level may enter.
    const int baseline = up ? 255 - result.noise.baseline : result.noise.baseline;
    const int half = result.noise.halfWidth;
    struct Candidate
    {
        std::size_t deadBandIndex = 0;
        int low = 0;
        int high = -1;
    };
    // The best stretch below the baseline (counting the dips) and above it (the rebounds).
    std::array<std::optional<Candidate>, 2> bestOnSide;
    for (std::size_t d = 0; d < deadBands.size(); ++d) {
        const int gap = -deadBands[d];
        const auto &counts = m_sweeps[orientation][d].counts();
        const auto clear = [&](int threshold) {
            return threshold + gap < baseline - half || threshold - gap > baseline + half;
        };
        for (int low = 0; low < ThresholdSweep::levels; ++low) {
            if (!clear(low) || counts[std::size_t(low)] == 0)
                continue;
            std::int64_t lowest = counts[std::size_t(low)];
            std::int64_t highest = lowest;
            for (int high = low; high < ThresholdSweep::levels; ++high) {
                const std::int64_t count = counts[std::size_t(high)];
                // A stretch never crosses the baseline: the band between the sides is not clear.
                if (!clear(high) || count == 0)
                    break;
                lowest = std::min(lowest, count);
                highest = std::max(highest, count);
                if (highest - lowest > tolerance(highest))
                    break;
                if (!agrees(lowest, found.count) || !agrees(highest, found.count))
                    continue;
                std::optional<Candidate> &best = bestOnSide[low > baseline ? 1 : 0];
                if (!best || high - low > best->high - best->low)
                    best = Candidate{d, low, high};
            }
        }
    }
    // The dips are the pulses themselves; a rebound depends on the coupling and rides on the
    // baseline's drift after a burst, so it is counted only where the dips give no plateau, or
    // one less than half as wide.
    const auto width = [](const std::optional<Candidate> &candidate) {
        return candidate ? candidate->high - candidate->low + 1 : 0;
    };
    const std::optional<Candidate> &best =
        width(bestOnSide[0]) >= minimumPlateauWidth && 2 * width(bestOnSide[0]) >= width(bestOnSide[1])
        ? bestOnSide[0]
        : (width(bestOnSide[1]) > width(bestOnSide[0]) ? bestOnSide[1] : bestOnSide[0]);
    if (!best) {
        // No stretch counts steadily. Where the pulses barely leave the noise and hum, that is
        // the reason; otherwise the counts wander for reasons the census cannot name.
        const int hum = std::max(result.noise.baselineHigh - result.noise.baseline,
                                 result.noise.baseline - result.noise.baselineLow);
        result.verdict = found.typicalDepth <= 2 * (half + hum) ? Verdict::NoiseTooHigh : Verdict::NoPlateau;
        return result;
    }

    const int gap = -deadBands[best->deadBandIndex];
    const auto &counts = m_sweeps[orientation][best->deadBandIndex].counts();
    Plateau plateau;
    plateau.low = best->low;
    plateau.high = best->high;
    for (int threshold = plateau.low; threshold <= plateau.high; ++threshold)
        plateau.counts.push_back(counts[std::size_t(threshold)]);
    result.curve = counts;

    Settings settings;
    settings.threshold = std::int16_t((plateau.low + plateau.high) / 2);
    settings.deadBand = std::int16_t(-gap);
    settings.invert = m_inputInverted != up;

    // The largest step that counts as step 1 does, at every phase, along the middle half of the
    // plateau, and that leaves at least two visited samples in the narrower pulses.
    const int reach = std::max(1, plateau.width() / 4);
    const int from = std::max(plateau.low, settings.threshold - reach);
    const int to = std::min(plateau.high, settings.threshold + reach);
    std::vector<std::uint8_t> oriented;
    const int widest = std::clamp(found.narrowWidth / 2, 1, maximumSampleStep);
    for (int step = widest; step > 1 && settings.sampleStep == 1; --step) {
        bool same = true;
        for (int phase = 0; phase < step && same; ++phase) {
            ThresholdSweep sweep(settings.deadBand, step, phase);
            for (const std::vector<std::uint8_t> &second : m_seconds) {
                oriented.resize(second.size());
                if (up)
                    std::transform(second.begin(), second.end(), oriented.begin(), turned);
                else
                    std::copy(second.begin(), second.end(), oriented.begin());
                sweep.addSecond(oriented);
            }
            for (int threshold = from; threshold <= to && same; ++threshold) {
                const std::int64_t wanted = counts[std::size_t(threshold)];
                same = std::abs(sweep.counts()[std::size_t(threshold)] - wanted) <= wanted / 200;
            }
        }
        if (same)
            settings.sampleStep = std::int16_t(step);
    }

    result.settings = settings;
    result.plateau = std::move(plateau);
    if (found.count < pulsesWanted)
        result.verdict = Verdict::TooFewPulses;
    else if (result.plateau->width() < minimumPlateauWidth)
        result.verdict = Verdict::NoPlateau;
    else
        result.verdict = Verdict::Confident;
    return result;
}

ThresholdSuggestion::Result ThresholdSuggestion::suggest(std::span<const std::uint8_t> samples, bool inputInverted)
{
    ThresholdSuggestion suggestion(inputInverted);
    for (std::size_t at = 0; at + SoundFormat::samplesPerSecond <= samples.size(); at += SoundFormat::samplesPerSecond)
        suggestion.addSecond(samples.subspan(at, SoundFormat::samplesPerSecond));
    return suggestion.result();
}

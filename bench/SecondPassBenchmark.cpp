// The passes made over every second of sound, each beside memcpy of the same buffer (what
// merely reading the second costs): the pulse detector at several sampling steps and dead
// bands, the sample statistics and the sharp excursions. In nanoseconds per second of sound
// (22,050 samples, 0–255).
#include "PulseDetector.h"
#include "SampleStatistics.h"
#include "SharpExcursions.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace {

constexpr int samplesPerSecond = 22050;
constexpr double pulsesPerSecond = 5.0; // 300 CPM, a hot but ordinary reading

// One second shaped like the simulated tube's signal: a baseline of 128 with noise of −2…+2,
// pulses at random times that dip to 2 for 7 samples (touching the rail at 0 now and then) and
// recover with a time constant of 120 µs. Fixed seed, so every run counts the same second.
const std::vector<std::uint8_t> &oneSecondOfTube()
{
    static const std::vector<std::uint8_t> samples = [] {
        std::mt19937 random(20250101);
        std::uniform_int_distribution<int> noise(-2, 2);
        std::exponential_distribution<double> gapSamples(pulsesPerSecond / samplesPerSecond);
        const double tauSamples = 120e-6 * samplesPerSecond;

        std::vector<std::uint8_t> second(samplesPerSecond);
        double nextPulse = gapSamples(random);
        int sincePulse = 1 << 20;
        for (int i = 0; i < samplesPerSecond; ++i) {
            if (i >= nextPulse) {
                sincePulse = 0;
                nextPulse += gapSamples(random);
            }
            double level = 128.0;
            if (sincePulse < 7)
                level = 2.0;
            else if (sincePulse < 24)
                level = 128.0 - 126.0 * std::exp(-(sincePulse - 6) / tauSamples);
            ++sincePulse;
            second[std::size_t(i)] = std::uint8_t(std::clamp(int(std::lround(level)) + noise(random), 0, 255));
        }
        return second;
    }();
    return samples;
}

void bytesPerSecond(benchmark::State &state)
{
    state.SetBytesProcessed(std::int64_t(state.iterations()) * samplesPerSecond);
}

void copyOneSecond(benchmark::State &state)
{
    const std::vector<std::uint8_t> &samples = oneSecondOfTube();
    std::vector<std::uint8_t> copy(samples.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), samples.data(), samples.size());
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    bytesPerSecond(state);
}

// Arguments: the sampling step and the dead band (threshold 30). A dead band of 0 or below is
// what the settings suggestion often picks; there a sample between the levels holds the state.
void countOneSecond(benchmark::State &state)
{
    const std::vector<std::uint8_t> &samples = oneSecondOfTube();
    const auto sampleStep = std::int16_t(state.range(0));
    const auto deadBand = std::int16_t(state.range(1));
    bool armed = false;
    std::int64_t pulses = 0;
    for (auto _ : state) {
        pulses += PulseDetector::countPulses(samples, 30, deadBand, sampleStep, armed);
        benchmark::DoNotOptimize(pulses);
    }
    bytesPerSecond(state);
    state.counters["pulsesPerSecond"] = benchmark::Counter(double(pulses) / double(state.iterations()));
}

// Argument: 1 for the tube's second (its dips touch the rail at 0), 0 for a second kept off
// the rails, where only the range is taken.
void statisticsOfOneSecond(benchmark::State &state)
{
    std::vector<std::uint8_t> samples = oneSecondOfTube();
    if (state.range(0) == 0)
        std::replace(samples.begin(), samples.end(), std::uint8_t(0), std::uint8_t(1));
    for (auto _ : state) {
        SampleStatistics statistics = SampleStatistics::of(samples);
        benchmark::DoNotOptimize(statistics);
    }
    bytesPerSecond(state);
}

// The count the missed-pulses check holds the detector's against, carried across seconds as
// the session carries it.
void countSharpExcursions(benchmark::State &state)
{
    const std::vector<std::uint8_t> &samples = oneSecondOfTube();
    SharpExcursions counter;
    std::int64_t excursions = 0;
    for (auto _ : state) {
        excursions += counter.count(samples).excursions();
        benchmark::DoNotOptimize(excursions);
    }
    bytesPerSecond(state);
    state.counters["excursionsPerSecond"] = benchmark::Counter(double(excursions) / double(state.iterations()));
}

} // namespace

BENCHMARK(copyOneSecond);
BENCHMARK(countOneSecond)->ArgNames({"step", "deadBand"})->Args({1, 3})->Args({2, 3})->Args({5, 3})->Args({16, 3})
    ->Args({17, 3})->Args({1, 0})->Args({1, -3})->Args({5, -3});
BENCHMARK(statisticsOfOneSecond)->ArgName("rail")->Arg(0)->Arg(1);
BENCHMARK(countSharpExcursions);

BENCHMARK_MAIN();

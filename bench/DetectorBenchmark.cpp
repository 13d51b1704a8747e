// The pulse detector's own cost: counting one second of sound (22,050 samples, 0–255) at
// sampling steps 1 and 5, in nanoseconds per second of sound; and beside it the cost of counting
// the same second's sharp excursions, which the session does for every second too.
#include "PulseDetector.h"
#include "SharpExcursions.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace {

constexpr int samplesPerSecond = 22050;
constexpr double pulsesPerSecond = 5.0; // 300 CPM, a hot but ordinary reading

// One second shaped like the simulated tube's signal: a baseline of 128 with noise of −2…+2,
// pulses at random times that dip to 2 for 7 samples and recover with a time constant of
// 120 µs. Fixed seed, so every run counts the same second.
std::vector<std::uint8_t> oneSecondOfTube()
{
    std::mt19937 random(20250101);
    std::uniform_int_distribution<int> noise(-2, 2);
    std::exponential_distribution<double> gapSamples(pulsesPerSecond / samplesPerSecond);
    const double tauSamples = 120e-6 * samplesPerSecond;

    std::vector<std::uint8_t> samples(samplesPerSecond);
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
        samples[std::size_t(i)] = std::uint8_t(std::clamp(int(std::lround(level)) + noise(random), 0, 255));
    }
    return samples;
}

void countOneSecond(benchmark::State &state)
{
    const std::vector<std::uint8_t> samples = oneSecondOfTube();
    const auto sampleStep = std::int16_t(state.range(0));
    bool armed = false;
    std::int64_t pulses = 0;
    for (auto _ : state) {
        pulses += PulseDetector::countPulses(samples, 30, 3, sampleStep, armed);
        benchmark::DoNotOptimize(pulses);
    }
    state.counters["pulsesPerSecond"] =
        benchmark::Counter(double(pulses) / double(state.iterations()));
}

void countSharpExcursions(benchmark::State &state)
{
    const std::vector<std::uint8_t> samples = oneSecondOfTube();
    SharpExcursions counter;
    std::int64_t excursions = 0;
    for (auto _ : state) {
        excursions += counter.count(samples).excursions();
        benchmark::DoNotOptimize(excursions);
    }
    state.counters["excursionsPerSecond"] = benchmark::Counter(double(excursions) / double(state.iterations()));
}

} // namespace

BENCHMARK(countOneSecond)->ArgName("step")->Arg(1)->Arg(5);
BENCHMARK(countSharpExcursions);

BENCHMARK_MAIN();

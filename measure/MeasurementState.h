#pragma once

#include <array>
#include <cstdint>
#include <vector>

// Everything one meter remembers between buffers; created zeroed and kept for the whole run.
//
// The counters are 64-bit so that a run of many hours (or days) keeps counting past
// 32,767 without wrapping; the settings stay 16-bit, as typed in their fields.
struct MeasurementState
{
    // The last buffer read, indices 0 … bufferSize − 1; samples 0–255.
    std::vector<std::uint8_t> sampleBuffer;
    // Pulses counted since Start.
    std::int64_t totalCount = 0;
    // Detector settings last read from their fields; kept when a field holds no usable value.
    std::int16_t threshold = 0;
    std::int16_t deadBand = 0;
    std::int16_t sampleStep = 0;
    // Set by a visited sample below the upper level, cleared by a count; carries across
    // buffers and measurements.
    bool armed = false;
    // Pulses of second s live in slot s mod 60; never cleared, since every slot a rate reads
    // has been written in the current measurement.
    std::array<std::int32_t, 60> secondCounts{};
    // Once the test plot has run every buffer is ignored until the next Start.
    bool testDone = false;
    // Buffers handled since Start, one second each.
    std::int64_t elapsedSeconds = 0;
};

#include "Meter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

constexpr std::int32_t oneSecond = 22050;

Meter::FieldTexts defaults(const char *sensitivity = "100")
{
    return {Meter::startUpThreshold, Meter::startUpDeadBand, Meter::startUpSampleStep, sensitivity};
}

// A second of baseline with `pulses` clean dips on visited indices (step 5).
std::vector<std::uint8_t> secondWithPulses(int pulses)
{
    std::vector<std::uint8_t> samples(oneSecond, 128);
    for (int k = 0; k < pulses; ++k)
        samples[std::size_t(1 + 50 * k)] = 0;
    return samples;
}

Meter::BufferReport deliver(Meter &meter, const std::vector<std::uint8_t> &bytes, std::int32_t byteCount,
                            const Meter::FieldTexts &fields = defaults())
{
    auto &buffer = meter.sampleBuffer();
    std::copy_n(bytes.begin(), std::min<std::size_t>({bytes.size(), buffer.size(), std::size_t(std::max(byteCount, 0))}),
                buffer.begin());
    return meter.takeBuffer(byteCount, oneSecond, fields);
}

Meter startedMeter()
{
    Meter meter;
    EXPECT_TRUE(meter.start("100"));
    meter.prepareBuffer(oneSecond);
    return meter;
}

TEST(MeterStart, emptySensitivityStartsNothingButResets)
{
    Meter meter = startedMeter();
    deliver(meter, secondWithPulses(3), oneSecond);
    meter.finishTest();
    EXPECT_FALSE(meter.start(""));
    EXPECT_EQ(meter.state().totalCount, 0);
    EXPECT_EQ(meter.state().elapsedSeconds, 0);
    EXPECT_FALSE(meter.ignoresBuffers());
    EXPECT_TRUE(meter.start("   ")); // spaces are not empty
}

TEST(MeterBuffer, fullBufferIsCountedAndTotalShown)
{
    Meter meter = startedMeter();
    const auto first = deliver(meter, secondWithPulses(4), oneSecond);
    EXPECT_TRUE(first.counted);
    EXPECT_EQ(first.bufferPulses, 4);
    EXPECT_EQ(first.elapsedText, "1");
    EXPECT_EQ(first.totalText, "4");
    EXPECT_EQ(first.cpmText, "240");
    EXPECT_EQ(first.doseText, "0.04");
    const auto quiet = deliver(meter, secondWithPulses(0), oneSecond);
    EXPECT_EQ(quiet.totalText, std::nullopt); // the total field is only written on a count
    EXPECT_EQ(quiet.elapsedText, "2");
    EXPECT_EQ(quiet.cpmText, "120");
}

TEST(MeterBuffer, shortAndEmptyBuffersAdvanceSecondsWithoutCounting)
{
    Meter meter = startedMeter();
    const auto shortOne = deliver(meter, secondWithPulses(5), oneSecond / 2);
    EXPECT_FALSE(shortOne.counted);
    EXPECT_EQ(shortOne.elapsedText, "1");
    EXPECT_EQ(shortOne.cpmText, "0");
    EXPECT_EQ(meter.state().sampleBuffer.size(), std::size_t(oneSecond));
    EXPECT_TRUE(std::all_of(meter.state().sampleBuffer.begin(), meter.state().sampleBuffer.end(),
                            [](std::uint8_t b) { return b == 0; }));
    const auto empty = meter.takeBuffer(0, oneSecond, defaults());
    EXPECT_FALSE(empty.counted);
    EXPECT_EQ(empty.elapsedText, "2");
    EXPECT_EQ(meter.state().secondCounts[2], 0);
    EXPECT_EQ(meter.state().totalCount, 0);
}

TEST(MeterBuffer, oversizedByteCountIsCountedOverTheArray)
{
    Meter meter = startedMeter();
    EXPECT_EQ(deliver(meter, secondWithPulses(2), oneSecond * 2).bufferPulses, 2);
}

TEST(MeterSettings, changedFieldTakesEffectAtNextFullBuffer)
{
    Meter meter = startedMeter();
    std::vector<std::uint8_t> shallow(oneSecond, 128);
    shallow[1] = 40; // below the upper level only when the threshold is raised
    EXPECT_EQ(deliver(meter, shallow, oneSecond).bufferPulses, 0);
    Meter::FieldTexts raised = defaults();
    raised.threshold = "45";
    EXPECT_EQ(deliver(meter, shallow, oneSecond, raised).bufferPulses, 1);
    EXPECT_EQ(meter.state().threshold, 45);
}

TEST(MeterSettings, unusableTextKeepsLastValueAndIsReported)
{
    Meter meter = startedMeter();
    deliver(meter, secondWithPulses(1), oneSecond);
    Meter::FieldTexts bad{"abc", "99999", "0", "x"};
    const auto report = deliver(meter, secondWithPulses(3), oneSecond, bad);
    EXPECT_TRUE(report.problems.threshold);
    EXPECT_TRUE(report.problems.deadBand);
    EXPECT_TRUE(report.problems.sampleStep);
    EXPECT_TRUE(report.problems.sensitivity);
    EXPECT_EQ(meter.state().threshold, 30);
    EXPECT_EQ(meter.state().deadBand, 3);
    EXPECT_EQ(meter.state().sampleStep, 0); // below 1: every sample visited
    EXPECT_EQ(report.bufferPulses, 3);
    EXPECT_EQ(report.cpmText, "120");
    EXPECT_EQ(report.doseText, RateCalculator::noDoseText);
}

TEST(MeterSettings, keptAcrossMeasurements)
{
    Meter meter = startedMeter();
    std::vector<std::uint8_t> openDip(oneSecond, 128);
    openDip[oneSecond - 4] = 0; // visited index 22,046, left armed
    const Meter::FieldTexts fields{Meter::startUpThreshold, "4", Meter::startUpSampleStep, "100"};
    deliver(meter, openDip, oneSecond, fields);
    EXPECT_TRUE(meter.state().armed);
    ASSERT_TRUE(meter.start("100"));
    EXPECT_TRUE(meter.state().armed);
    EXPECT_EQ(meter.state().deadBand, 4);
    EXPECT_EQ(deliver(meter, secondWithPulses(0), oneSecond).bufferPulses, 1);
}

TEST(MeterTest, finishedTestIgnoresBuffersUntilStart)
{
    Meter meter = startedMeter();
    meter.finishTest();
    EXPECT_TRUE(meter.ignoresBuffers());
    meter.start("100");
    EXPECT_FALSE(meter.ignoresBuffers());
}

TEST(MeterLongRun, countersGoPastSixteenBits)
{
    Meter meter = startedMeter();
    const auto busy = secondWithPulses(400);
    Meter::BufferReport report;
    for (int second = 0; second < 33000; ++second)
        report = meter.takeBuffer(oneSecond, oneSecond, defaults());
    for (int second = 0; second < 100; ++second)
        report = deliver(meter, busy, oneSecond);
    EXPECT_EQ(report.elapsedText, "33100");
    EXPECT_EQ(report.totalText, "40000");
    EXPECT_EQ(report.cpmText, "24000");
}

} // namespace

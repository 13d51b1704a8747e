#include "CountedPulseTimes.h"
#include "FakeCapture.h"
#include "IntervalListener.h"
#include "MeasurementSession.h"
#include "SimulatedTubeCapture.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

TEST(IntervalListener, chainsIntervalsAcrossWholeSecondsOnly)
{
    WorkingDirectory directory;
    ASSERT_TRUE(directory.isValid());
    FakeCapture capture;
    MeasurementSession::Inputs inputs;
    inputs.fields = {"30", "3", "1", "100"};
    MeasurementSession session(&capture, NumberText(), [&inputs] { return inputs; });
    CountedPulseTimes times(session);
    IntervalListener listener;
    listener.follow(&session, &times);
    ASSERT_TRUE(session.start(QStringLiteral("100")));
    int buffer = 0;
    const auto second = [&](const std::vector<std::uint8_t> &samples) {
        capture.returnBuffer(std::int16_t(buffer++ % FakeCapture::bufferTotal), samples);
    };
    // Two pulses a second: one interval inside the first, then two for each second after.
    for (int s = 0; s < 3; ++s)
        second(secondWithPulses(2));
    EXPECT_EQ(listener.intervals(), 5);
    // A short second breaks the chain: the next second's first pulse has no interval.
    std::vector<std::uint8_t> half = secondWithPulses(2);
    half.resize(half.size() / 2);
    second(half);
    second(secondWithPulses(2));
    EXPECT_EQ(listener.intervals(), 6);
    // Another dead band is another detector: the estimate starts afresh.
    inputs.fields.deadBand = std::string(1, '4');
    second(secondWithPulses(2));
    EXPECT_EQ(listener.intervals(), 1);
}

// The simulated tube measured with the places of its pulses handed to an interval listener,
// every `step`-th sample visited, until a run of `seconds` seconds has been read.
struct ListenedTube
{
    ListenedTube(double countsPerMinute, unsigned seed, const char *step)
        : tube(countsPerMinute, seed, true)
    {
        inputs.fields = {"30", "3", step, "100"};
        listener.follow(&session, &times);
    }

    // Whether the run started and reached `seconds`; `each` sees every reading until then.
    bool run(int seconds, const std::function<void(const Reading &)> &each = {})
    {
        bool done = false;
        const QMetaObject::Connection connection =
            QObject::connect(&session, &MeasurementSession::readingReady, [&](const Reading &reading) {
                if (done)
                    return;
                if (each)
                    each(reading);
                if (reading.report.elapsedSeconds == seconds) {
                    done = true;
                    session.stop();
                }
            });
        const bool ran = session.start(QStringLiteral("100")) && waitUntil([&] { return done; }, 120000);
        QObject::disconnect(connection);
        session.shutDown();
        return ran;
    }

    WorkingDirectory directory;
    SimulatedTubeCapture tube;
    MeasurementSession::Inputs inputs;
    MeasurementSession session{&tube, NumberText(), [this] { return inputs; }};
    CountedPulseTimes times{session};
    IntervalListener listener;
};

TEST(IntervalListener, findsTheSimulatedTubesDeadTime)
{
    // 6,000 CPM with every sample visited: the simulated tube's pulses merge within 340 µs
    // (extending), and the detector's own rule adds little to it at step 1.
    ListenedTube measured(6000.0, 3u, "1");
    ASSERT_TRUE(measured.directory.isValid());
    ASSERT_TRUE(measured.run(300));
    const auto estimate = measured.listener.estimate();
    ASSERT_TRUE(estimate);
    EXPECT_GT(estimate->intervals, 25'000);
    EXPECT_NEAR(estimate->deadTimeSeconds, 340e-6, 3.0 * estimate->uncertaintySeconds + 30e-6)
        << estimate->deadTimeSeconds << " ± " << estimate->uncertaintySeconds;
    EXPECT_LT(estimate->uncertaintySeconds, 60e-6);
}

TEST(IntervalListener, findsAPulseWhereverTheMeterCountedOneAndNowhereElse)
{
    // Quiet seconds are many at a background's rate and rare at a high one: across both, every
    // count after the first begins one interval, so the chain holds one interval fewer than the
    // counts of its seconds.
    struct Rate
    {
        double countsPerMinute;
        bool quietSecondsAmongThem;
    };
    for (const Rate rate : {Rate{30.0, true}, Rate{3000.0, false}}) {
        SCOPED_TRACE(rate.countsPerMinute);
        ListenedTube measured(rate.countsPerMinute, 7u, "2");
        ASSERT_TRUE(measured.directory.isValid());
        std::int64_t counts = 0;
        int quietSeconds = 0;
        ASSERT_TRUE(measured.run(240, [&](const Reading &reading) {
            ASSERT_TRUE(reading.report.counted);
            ASSERT_EQ(reading.samplesLost, 0);
            counts += reading.report.bufferPulses;
            quietSeconds += reading.report.bufferPulses == 0 ? 1 : 0;
        }));
        ASSERT_GT(counts, 1);
        EXPECT_EQ(quietSeconds > 0, rate.quietSecondsAmongThem);
        EXPECT_EQ(measured.listener.intervals(), counts - 1);
    }
}

} // namespace

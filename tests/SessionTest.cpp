#include "CountedPulseTimes.h"
#include "FakeCapture.h"
#include "MeasurementSession.h"
#include "ReadingJson.h"
#include "SimulatedTubeCapture.h"
#include "SuggestionListener.h"
#include "SuggestionReport.h"
#include "PoissonSums.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

class SessionTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_directory.isValid());
        m_inputs.fields = {"30", "3", "5", "100"};
        m_session = std::make_unique<MeasurementSession>(&m_capture, NumberText(), [this] { return m_inputs; });
        // A second on at every reading of the clock: at Start (the run's start) and at each second.
        std::int64_t clock = 1'699'999'999'000;
        m_session->setWallClock([clock]() mutable { return clock += 1000; });
        QObject::connect(m_session.get(), &MeasurementSession::readingReady,
                         [this](const Reading &reading) { m_readings.push_back(reading); });
    }

    WorkingDirectory m_directory;
    FakeCapture m_capture;
    MeasurementSession::Inputs m_inputs;
    std::unique_ptr<MeasurementSession> m_session;
    std::vector<Reading> m_readings;
};

TEST_F(SessionTest, eachSecondYieldsOneReadingWithTheNumbersBehindItsTexts)
{
    m_capture.kind = SourceKind::Replay;
    m_capture.label = QStringLiteral("replayed");
    ASSERT_TRUE(m_session->start(QStringLiteral("100")));
    m_capture.returnBuffer(0, secondWithPulses(3));
    emit m_capture.samplesDropped(11025); // half a second lost before the next one
    m_capture.returnBuffer(1, secondWithPulses(1));
    m_capture.returnBuffer(2, std::vector<std::uint8_t>(100, 128)); // a short buffer

    ASSERT_EQ(m_readings.size(), 3u);
    const Reading &first = m_readings[0];
    EXPECT_EQ(first.report.elapsedText, "1");
    EXPECT_EQ(first.report.elapsedSeconds, 1);
    EXPECT_EQ(first.report.bufferPulses, 3);
    EXPECT_EQ(first.report.totalCount, 3);
    EXPECT_EQ(first.report.cpmText, "180");
    EXPECT_FLOAT_EQ(first.report.countsPerMinute, 180.0f);
    EXPECT_EQ(first.report.doseText, "0.03");
    ASSERT_TRUE(first.report.doseMicrosievertsPerHour);
    EXPECT_FLOAT_EQ(*first.report.doseMicrosievertsPerHour, 0.03f);
    EXPECT_EQ(first.report.threshold, 30);
    EXPECT_EQ(first.report.deadBand, 3);
    EXPECT_EQ(first.report.sampleStep, 5);
    EXPECT_EQ(first.report.sensitivity, 100.0f);
    EXPECT_TRUE(first.report.counted);
    EXPECT_EQ(first.samplesLost, 0);
    EXPECT_EQ(first.soundMilliseconds, 1000);
    EXPECT_EQ(first.source, SourceKind::Replay);
    EXPECT_EQ(first.inputLabel, QStringLiteral("replayed"));
    EXPECT_EQ(first.endedUtcMilliseconds, 1'700'000'001'000);

    // The lost half second belongs to the next reading, and moves the sound clock on.
    EXPECT_EQ(m_readings[1].samplesLost, 11025);
    EXPECT_EQ(m_readings[1].soundMilliseconds, 2500);
    EXPECT_EQ(m_readings[1].averages.sinceStart.counts, 4);
    EXPECT_EQ(m_readings[1].averages.sinceStart.countedSeconds, 2);

    EXPECT_FALSE(m_readings[2].report.counted);
    EXPECT_EQ(m_readings[2].samplesLost, 0);
    EXPECT_EQ(m_readings[2].averages.sinceStart.countedSeconds, 2);
}

TEST_F(SessionTest, anUnusableSensitivityLeavesTheDoseAbsentAndStartResetsTheAverages)
{
    m_inputs.fields.sensitivity = "abc";
    ASSERT_TRUE(m_session->start(QStringLiteral("abc")));
    m_capture.returnBuffer(0, secondWithPulses(2));
    ASSERT_EQ(m_readings.size(), 1u);
    EXPECT_EQ(m_readings[0].report.doseText, "---");
    EXPECT_FALSE(m_readings[0].report.doseMicrosievertsPerHour);
    EXPECT_FALSE(m_readings[0].report.sensitivity);

    ASSERT_TRUE(m_session->start(QStringLiteral("abc")));
    m_capture.returnBuffer(1, secondWithPulses(5));
    ASSERT_EQ(m_readings.size(), 2u);
    EXPECT_EQ(m_readings[1].averages.sinceStart.counts, 5);
    EXPECT_EQ(m_readings[1].soundMilliseconds, 1000);
}

TEST_F(SessionTest, anInvertedInputCountsPositivePulsesAndPlotsWhatTheDetectorSaw)
{
    // Positive-going pulses: a baseline of 127 with peaks at 255, the mirror of secondWithPulses.
    std::vector<std::uint8_t> positive = secondWithPulses(4);
    for (std::uint8_t &sample : positive)
        sample = static_cast<std::uint8_t>(255 - sample);
    m_inputs.invertInput = true;
    m_inputs.testRequested = true;
    std::vector<std::uint8_t> plotted;
    QObject::connect(m_session.get(), &MeasurementSession::testPlotRequested,
                     [&plotted](std::span<const std::uint8_t> samples, std::int16_t, std::int16_t) {
                         plotted.assign(samples.begin(), samples.end());
                     });
    ASSERT_TRUE(m_session->start(QStringLiteral("100")));
    m_capture.returnBuffer(0, positive);
    ASSERT_EQ(m_readings.size(), 1u);
    EXPECT_EQ(m_readings[0].report.bufferPulses, 4);
    EXPECT_TRUE(m_readings[0].invertInput);
    EXPECT_EQ(plotted, secondWithPulses(4));

    // The same sound, not inverted, has no dips at all.
    m_inputs.invertInput = false;
    m_inputs.testRequested = false;
    ASSERT_TRUE(m_session->start(QStringLiteral("100")));
    m_capture.returnBuffer(1, positive);
    EXPECT_EQ(m_readings.back().report.bufferPulses, 0);
}

TEST_F(SessionTest, eachCountedSecondsSamplesFollowItsReadingAsTheDetectorSawThem)
{
    std::vector<std::vector<std::uint8_t>> seen;
    QObject::connect(m_session.get(), &MeasurementSession::secondSamples,
                     [&](std::span<const std::uint8_t> samples, std::int16_t threshold, std::int16_t deadBand) {
                         EXPECT_EQ(m_readings.size(), seen.size() + 1); // its reading came first
                         EXPECT_EQ(threshold, 30);
                         EXPECT_EQ(deadBand, 3);
                         seen.emplace_back(samples.begin(), samples.end());
                     });
    m_inputs.invertInput = true;
    ASSERT_TRUE(m_session->start(QStringLiteral("100")));
    std::vector<std::uint8_t> positive = secondWithPulses(2);
    for (std::uint8_t &sample : positive)
        sample = static_cast<std::uint8_t>(255 - sample);
    m_capture.returnBuffer(0, positive);
    m_capture.returnBuffer(1, std::vector<std::uint8_t>(100, 128)); // short: not counted, not handed out
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], secondWithPulses(2));
}

TEST_F(SessionTest, readingsAsJsonCarryEveryNumberWithItsUncertaintyAndTheCorrectedRate)
{
    m_capture.kind = SourceKind::Replay;
    m_capture.label = QStringLiteral("seven.wav");
    m_inputs.deadTimeSeconds = 1e-3;
    ASSERT_TRUE(m_session->start(QStringLiteral("100")));
    // 5 pulses in 7 seconds: the CPM field shows 42.85714 and the dose 0.007.
    for (const int pulses : {1, 0, 2, 0, 1, 0, 1})
        m_capture.returnBuffer(0, secondWithPulses(pulses));
    ASSERT_EQ(m_readings.size(), 7u);
    const Reading &reading = m_readings.back();
    const QByteArray line = ReadingJson::line(reading);
    EXPECT_FALSE(line.contains('\n'));
    // The single-precision value behind the field's 42.85714, in its shortest form.
    EXPECT_TRUE(line.contains("\"cpm\":42.857143,")) << line.constData();
    const QJsonObject json = QJsonDocument::fromJson(line).object();

    EXPECT_EQ(json[QStringLiteral("time")].toString(), QStringLiteral("2023-11-14T22:13:27.000Z"));
    EXPECT_EQ(json[QStringLiteral("utcMs")].toInteger(), 1'700'000'007'000);
    EXPECT_EQ(json[QStringLiteral("soundMs")].toInteger(), 7000);
    EXPECT_EQ(json[QStringLiteral("elapsedSeconds")].toInteger(), 7);
    EXPECT_EQ(json[QStringLiteral("totalCount")].toInteger(), 5);
    EXPECT_EQ(json[QStringLiteral("pulses")].toInteger(), 1);
    EXPECT_TRUE(json[QStringLiteral("counted")].toBool());
    EXPECT_EQ(json[QStringLiteral("cpmCounts")].toInteger(), 5);
    EXPECT_EQ(json[QStringLiteral("cpmSeconds")].toInteger(), 7);
    // 5 counts in 7 s: the exact limits of 5 counts, per minute.
    const double cpmLower = PoissonSums::lower95(5) / 7.0 * 60.0;
    const double cpmUpper = PoissonSums::upper95(5) / 7.0 * 60.0;
    const double cpmHalfWidth = (cpmUpper - cpmLower) / 2.0;
    EXPECT_NEAR(json[QStringLiteral("cpmHalfWidth95")].toDouble(), cpmHalfWidth, 1e-6);
    EXPECT_NEAR(json[QStringLiteral("cpmLower95")].toDouble(), cpmLower, 1e-6);
    EXPECT_NEAR(json[QStringLiteral("cpmUpper95")].toDouble(), cpmUpper, 1e-6);
    EXPECT_DOUBLE_EQ(json[QStringLiteral("dose")].toDouble(), 0.007);
    EXPECT_NEAR(json[QStringLiteral("doseHalfWidth95")].toDouble(), cpmHalfWidth / 60.0 / 100.0, 1e-9);
    EXPECT_NEAR(json[QStringLiteral("doseLower95")].toDouble(), cpmLower / 60.0 / 100.0, 1e-9);
    EXPECT_NEAR(json[QStringLiteral("doseUpper95")].toDouble(), cpmUpper / 60.0 / 100.0, 1e-9);
    EXPECT_DOUBLE_EQ(json[QStringLiteral("sensitivity")].toDouble(), 100.0);
    EXPECT_EQ(json[QStringLiteral("threshold")].toInt(), 30);
    EXPECT_EQ(json[QStringLiteral("deadBand")].toInt(), 3);
    EXPECT_EQ(json[QStringLiteral("sampleStep")].toInt(), 5);
    EXPECT_TRUE(json[QStringLiteral("unusable")].toArray().isEmpty());
    EXPECT_EQ(json[QStringLiteral("samplesLost")].toInteger(), 0);
    EXPECT_EQ(json[QStringLiteral("source")].toString(), QStringLiteral("replay"));
    EXPECT_EQ(json[QStringLiteral("input")].toString(), QStringLiteral("seven.wav"));
    EXPECT_FALSE(json[QStringLiteral("invertInput")].toBool());
    EXPECT_DOUBLE_EQ(json[QStringLiteral("deadTimeSeconds")].toDouble(), 1e-3);

    const QJsonObject averages = json[QStringLiteral("averages")].toObject();
    for (const char *window : {"1min", "5min", "15min", "60min", "sinceStart"}) {
        const QJsonObject average = averages[QLatin1String(window)].toObject();
        EXPECT_EQ(average[QStringLiteral("counts")].toInteger(), 5) << window;
        EXPECT_EQ(average[QStringLiteral("seconds")].toInteger(), 7) << window;
        EXPECT_DOUBLE_EQ(average[QStringLiteral("cpm")].toDouble(), 5.0 / 7.0 * 60.0) << window;
        EXPECT_NEAR(average[QStringLiteral("cpmHalfWidth95")].toDouble(), cpmHalfWidth, 1e-6) << window;
        EXPECT_NEAR(average[QStringLiteral("cpmLower95")].toDouble(), cpmLower, 1e-6) << window;
        EXPECT_NEAR(average[QStringLiteral("cpmUpper95")].toDouble(), cpmUpper, 1e-6) << window;
    }
    const QJsonObject corrected = json[QStringLiteral("deadTimeCorrected")].toObject();
    const double measured = 5.0 / 7.0;
    EXPECT_DOUBLE_EQ(corrected[QStringLiteral("measuredCps")].toDouble(), measured);
    EXPECT_FALSE(corrected[QStringLiteral("saturated")].toBool());
    EXPECT_DOUBLE_EQ(corrected[QStringLiteral("cps")].toDouble(), measured / (1.0 - measured * 1e-3));
    EXPECT_LT(corrected[QStringLiteral("cpsLower95")].toDouble(), corrected[QStringLiteral("cps")].toDouble());
    EXPECT_GT(corrected[QStringLiteral("cpsUpper95")].toDouble(), corrected[QStringLiteral("cps")].toDouble());

    // No usable sensitivity and no dead time: nulls, never zeros; a saturated tube has no figure.
    m_inputs.fields.sensitivity = "abc";
    m_inputs.deadTimeSeconds.reset();
    m_capture.returnBuffer(0, secondWithPulses(1));
    const QJsonObject bare = QJsonDocument::fromJson(ReadingJson::line(m_readings.back())).object();
    EXPECT_TRUE(bare[QStringLiteral("dose")].isNull());
    EXPECT_TRUE(bare[QStringLiteral("doseHalfWidth95")].isNull());
    EXPECT_TRUE(bare[QStringLiteral("sensitivity")].isNull());
    EXPECT_EQ(bare[QStringLiteral("unusable")].toArray(), QJsonArray({QStringLiteral("sensitivity")}));
    EXPECT_TRUE(bare[QStringLiteral("deadTimeCorrected")].isNull());

    // 806 pulses in 10 s with a dead time of 10 ms: m·τ = 0.8, past the guard.
    m_inputs.deadTimeSeconds = 0.01;
    m_capture.returnBuffer(0, secondWithPulses(400));
    m_capture.returnBuffer(0, secondWithPulses(400));
    const QJsonObject saturated =
        QJsonDocument::fromJson(ReadingJson::line(m_readings.back())).object()[QStringLiteral("deadTimeCorrected")]
            .toObject();
    EXPECT_TRUE(saturated[QStringLiteral("saturated")].toBool());
    EXPECT_TRUE(saturated[QStringLiteral("cps")].isNull());
}

TEST(SessionDeadTime, theCorrectedRateComesCloseToTheSimulatedTubesTrueRate)
{
    WorkingDirectory directory;
    ASSERT_TRUE(directory.isValid());
    // 12,000 CPM, every sample visited: the simulated tube's pulses merge within about 7.5
    // samples (340 µs), so the meter counts several per cent fewer than the tube made.
    SimulatedTubeCapture tube(12000.0, 11u, true);
    MeasurementSession::Inputs inputs;
    inputs.fields = {"30", "3", "1", "100"};
    inputs.deadTimeSeconds = 340e-6;
    MeasurementSession session(&tube, NumberText(), [&inputs] { return inputs; });
    std::optional<Reading> last;
    qint64 generated = 0;
    QObject::connect(&session, &MeasurementSession::readingReady, [&](const Reading &reading) {
        if (reading.report.elapsedSeconds == 60) {
            // Exact: the fast tube makes its next second on a later pass of the event loop.
            generated = tube.pulsesGenerated();
            last = reading;
            session.stop();
        }
    });
    ASSERT_TRUE(session.start(QStringLiteral("100")));
    ASSERT_TRUE(waitUntil([&] { return last.has_value(); }, 60000));
    session.shutDown();

    const double trueRate = double(generated) / 60.0;
    const RateAverages::Average &minute = last->averages.windows[0];
    EXPECT_EQ(minute.countedSeconds, 60);
    ASSERT_TRUE(last->deadTimeCorrected);
    const DeadTime::CorrectedRate &corrected = *last->deadTimeCorrected;
    EXPECT_FALSE(corrected.saturated);
    EXPECT_DOUBLE_EQ(corrected.measuredCountsPerSecond, minute.countsPerSecond);
    EXPECT_LT(minute.countsPerSecond / trueRate, 0.96) << "measured " << minute.countsPerSecond << " true " << trueRate;
    EXPECT_NEAR(corrected.countsPerSecond / trueRate, 1.0, 0.01)
        << "corrected " << corrected.countsPerSecond << " true " << trueRate;
    EXPECT_LT(corrected.lower95, trueRate);
    ASSERT_TRUE(corrected.upper95);
    EXPECT_GT(*corrected.upper95, trueRate);
}

TEST(SessionStamps, secondsHandedOverTogetherAfterAStallAreDatedWhenTheyEnded)
{
    WorkingDirectory directory;
    ASSERT_TRUE(directory.isValid());
    SimulatedTubeCapture tube(600.0, 5u, false);
    qint64 pacingMs = 0;
    tube.setPacingClock([&pacingMs] { return pacingMs; });
    MeasurementSession::Inputs inputs;
    inputs.fields = {"30", "3", "5", "100"};
    MeasurementSession session(&tube, NumberText(), [&inputs] { return inputs; });
    std::int64_t wallMs = 1'700'000'000'000;
    session.setWallClock([&wallMs] { return wallMs; });
    std::vector<std::int64_t> stamps;
    std::vector<std::int64_t> handedOver;
    QObject::connect(&session, &MeasurementSession::readingReady, [&](const Reading &reading) {
        stamps.push_back(reading.endedUtcMilliseconds);
        handedOver.push_back(wallMs);
        wallMs += 3; // handling a second takes time
    });
    // Both clocks move on together; the tube paces itself by its own.
    const auto advance = [&](qint64 milliseconds) {
        pacingMs += milliseconds;
        wallMs += milliseconds;
    };
    ASSERT_TRUE(session.start(QStringLiteral("100")));
    for (std::size_t second = 1; second <= 3; ++second) {
        advance(1000);
        ASSERT_TRUE(waitUntil([&] { return stamps.size() == second; }, 10000));
    }
    advance(500); // half of the fourth second is in the ring when the process stalls
    runEventsFor(200);
    advance(30'000); // the process held up for 30 s: the pump runs next with 30 s due at once
    ASSERT_TRUE(waitUntil([&] { return stamps.size() == 33; }, 10000));
    session.shutDown();

    for (std::size_t i = 0; i < stamps.size(); ++i) {
        EXPECT_LE(stamps[i], handedOver[i]) << i;
        if (i > 0) {
            EXPECT_GE(stamps[i], stamps[i - 1]) << i;
            // A second apart, give or take what handling the backlog took.
            EXPECT_NEAR(stamps[i] - stamps[i - 1], 1000, 10) << i;
        }
    }
    // The backlog's last second ended half a second before the stall was over.
    EXPECT_NEAR(handedOver.back() - stamps.back(), 500, 10);
    // Its first one ended half a second into the stall, 29.5 s before it was handed over.
    EXPECT_NEAR(handedOver[3] - stamps[3], 29'500, 10);
}

TEST(SessionStamps, aFastRunIsDatedOnTheSoundsOwnClockFromItsStart)
{
    // Sound taken as fast as it comes: the wall clock hardly moves while an hour goes by, and
    // the seconds are dated as they would have been heard live, lost sound included.
    WorkingDirectory directory;
    ASSERT_TRUE(directory.isValid());
    SimulatedTubeCapture tube(600.0, 5u, true);
    MeasurementSession::Inputs inputs;
    inputs.fields = {"30", "3", "5", "100"};
    MeasurementSession session(&tube, NumberText(), [&inputs] { return inputs; });
    const std::int64_t start = 1'700'000'000'000;
    std::int64_t wallMs = start;
    session.setWallClock([&wallMs] { return wallMs; });
    std::vector<Reading> readings;
    QObject::connect(&session, &MeasurementSession::readingReady, [&](const Reading &reading) {
        readings.push_back(reading);
        ++wallMs;
        if (readings.size() == 1800)
            emit tube.samplesDropped(CaptureComponent::SamplesPerSecond * 5 / 2); // 2.5 s lost
    });
    ASSERT_TRUE(session.start(QStringLiteral("100")));
    ASSERT_TRUE(waitUntil([&] { return readings.size() >= 3600; }, 60000));
    session.shutDown();
    for (std::size_t k = 0; k < readings.size(); ++k) {
        EXPECT_EQ(readings[k].endedUtcMilliseconds, start + readings[k].soundMilliseconds) << k;
        EXPECT_EQ(readings[k].soundMilliseconds, std::int64_t(k + 1) * 1000 + (k >= 1800 ? 2500 : 0)) << k;
    }
}

TEST_F(SessionTest, eachReadingDescribesItsSamplesAsCounted)
{
    // A second pinned at 0 for 300 samples and at 255 for 100, on a baseline of 128 with two
    // single-sample dips to 0; then the same sound inverted; then a short buffer and a flat one.
    std::vector<std::uint8_t> pinned = secondWithPulses(2);
    std::fill_n(pinned.begin() + 1000, 300, std::uint8_t(0));
    std::fill_n(pinned.begin() + 5000, 100, std::uint8_t(255));
    ASSERT_TRUE(m_session->start(QStringLiteral("100")));
    m_capture.returnBuffer(0, pinned);
    m_inputs.invertInput = true;
    m_capture.returnBuffer(1, pinned);
    m_inputs.invertInput = false;
    m_capture.returnBuffer(2, std::vector<std::uint8_t>(100, 130));
    m_capture.returnBuffer(3, std::vector<std::uint8_t>(FakeCapture::bufferBytes, 128));
    ASSERT_EQ(m_readings.size(), 4u);

    const SampleStatistics &raw = m_readings[0].samples;
    EXPECT_EQ(raw.sampleCount, FakeCapture::bufferBytes);
    EXPECT_EQ(raw.minimum, 0);
    EXPECT_EQ(raw.maximum, 255);
    EXPECT_EQ(raw.atZero, 302);
    EXPECT_EQ(raw.atFull, 100);
    EXPECT_EQ(raw.longestRailRun, 300);

    const SampleStatistics &inverted = m_readings[1].samples;
    EXPECT_EQ(inverted.atZero, 100);
    EXPECT_EQ(inverted.atFull, 302);
    EXPECT_EQ(inverted.longestRailRun, 300);

    EXPECT_EQ(m_readings[2].samples.sampleCount, 100);
    EXPECT_EQ(m_readings[2].samples.spread(), 0);
    EXPECT_EQ(m_readings[2].samples.minimum, 130);
    EXPECT_EQ(m_readings[3].samples.spread(), 0);
    EXPECT_EQ(m_readings[3].samples.longestRailRun, 0);
}

// The sharp excursions go on from one second to the next as the sound does; after sound was
// lost, or at a new Start, the next second follows on from nothing.
TEST_F(SessionTest, sharpExcursionsFollowTheSoundFromSecondToSecondButNotAcrossAGap)
{
    const std::vector<std::uint8_t> low(FakeCapture::bufferBytes, 20);
    const std::vector<std::uint8_t> high(FakeCapture::bufferBytes, 200);
    ASSERT_TRUE(m_session->start(QStringLiteral("100")));
    m_capture.returnBuffer(0, secondWithPulses(3)); // three dips and their recoveries, ending at 128
    m_capture.returnBuffer(1, low);                 // 128 to 20 across the boundary: a fall
    m_capture.returnBuffer(2, high);                // 20 to 200: a rise
    emit m_capture.samplesDropped(100);
    m_capture.returnBuffer(3, low);
    ASSERT_TRUE(m_session->start(QStringLiteral("100")));
    m_capture.returnBuffer(0, high);
    ASSERT_EQ(m_readings.size(), 5u);

    const std::vector<std::pair<std::int32_t, std::int32_t>> expected{{3, 3}, {1, 0}, {0, 1}, {0, 0}, {0, 0}};
    for (std::size_t s = 0; s < expected.size(); ++s) {
        EXPECT_EQ(m_readings[s].sharp.falls, expected[s].first) << "second " << s;
        EXPECT_EQ(m_readings[s].sharp.rises, expected[s].second) << "second " << s;
    }
    EXPECT_EQ(m_readings[0].sharp.excursions(), 3);
}

TEST(SuggestionReport, theNoiseBandIsShownWithinTheLevelsASampleCanTake)
{
    // Noise near a rail: six spreads either side reach past 0 and 255, where no sample lies.
    ThresholdSuggestion::Result low;
    low.noise.baseline = 4;
    low.noise.halfWidth = 11;
    EXPECT_TRUE(SuggestionReport::lines(low, false).contains(QStringLiteral("Baseline: 4; noise band: 0 to 15.")));
    ThresholdSuggestion::Result wide;
    wide.noise.baseline = 128;
    wide.noise.halfWidth = 200;
    EXPECT_TRUE(SuggestionReport::lines(wide, false).contains(QStringLiteral("Baseline: 128; noise band: 0 to 255.")));
}

TEST_F(SessionTest, theSuggestionListensTenSecondsAtLeastThenUntilThirtyPulsesForThreeMinutesAtMost)
{
    struct Case
    {
        int pulsesPerSecond;
        qint64 secondsHeard;
    };
    // Clean dips well inside each second.
    const auto second = [](int pulses) {
        std::vector<std::uint8_t> samples(FakeCapture::bufferBytes, 128);
        for (int k = 0; k < pulses; ++k)
            samples[std::size_t(1000 + 500 * k)] = 0;
        return samples;
    };
    // Plenty at once: the ten seconds; two a second: the thirtieth pulse's second; none: all of it.
    for (const Case c : {Case{10, 10}, Case{2, 15}, Case{0, SuggestionListener::maximumSeconds}}) {
        SuggestionListener listener(*m_session);
        std::vector<qint64> finishedAfter;
        QObject::connect(&listener, &SuggestionListener::finished,
                         [&] { finishedAfter.push_back(qint64(m_readings.size())); });
        m_readings.clear();
        ASSERT_TRUE(m_session->start(QStringLiteral("100")));
        listener.listen();
        for (qint64 s = 0; s < SuggestionListener::maximumSeconds + 5; ++s)
            m_capture.returnBuffer(std::int16_t(s % FakeCapture::bufferTotal), second(c.pulsesPerSecond));
        ASSERT_EQ(finishedAfter, std::vector<qint64>{c.secondsHeard}) << c.pulsesPerSecond;
        ASSERT_TRUE(listener.result());
        EXPECT_EQ(listener.result()->samplesAnalysed, std::size_t(c.secondsHeard) * FakeCapture::bufferBytes);
        EXPECT_EQ(listener.result()->pulsesSeen, std::size_t(c.pulsesPerSecond * c.secondsHeard));
        EXPECT_FALSE(listener.isListening());
        m_session->stop();
        QCoreApplication::processEvents();
    }
}

TEST_F(SessionTest, theCountedPulseTimesAreWhereTheDetectorCountedAsManyAsItCounted)
{
    ASSERT_TRUE(m_session->start(QStringLiteral("100")));
    // Two dips, at samples 1 and 51: with the step of 5 each arms at its own visit and counts
    // at the next one.
    m_capture.returnBuffer(0, secondWithPulses(2));
    // Followed from the second on: a dip that the second's last visited sample arms, counted by
    // the next second's first visited sample, whatever the times saw of the second before.
    std::vector<std::uint8_t> armedAtTheEnd(FakeCapture::bufferBytes, 128);
    armedAtTheEnd[22046] = 0;
    m_capture.returnBuffer(1, armedAtTheEnd);
    CountedPulseTimes times(*m_session);
    std::vector<std::vector<std::int32_t>> seconds;
    QObject::connect(&times, &CountedPulseTimes::secondCounted,
                     [&seconds](const std::vector<std::int32_t> &positions) { seconds.push_back(positions); });
    std::vector<std::uint8_t> carried = secondWithPulses(3);
    carried[1] = 128; // dips at 51 and 101 only
    m_capture.returnBuffer(2, carried);
    // Every sample visited from the next second on; a short second is not counted and has no times.
    m_inputs.fields.sampleStep = "1";
    m_capture.returnBuffer(3, secondWithPulses(2));
    m_capture.returnBuffer(0, std::vector<std::uint8_t>(100, 0));
    m_capture.returnBuffer(1, secondWithPulses(0));

    const std::vector<std::vector<std::int32_t>> expected{{1, 56, 106}, {2, 52}, {}};
    EXPECT_EQ(seconds, expected);
    ASSERT_EQ(m_readings.size(), 6u);
    EXPECT_EQ(m_readings[2].report.bufferPulses, 3);
    EXPECT_EQ(m_readings[3].report.bufferPulses, 2);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

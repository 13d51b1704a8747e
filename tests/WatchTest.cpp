#include "FakeCapture.h"
#include "MeasurementSession.h"
#include "StationWatch.h"
#include "TestSupport.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <ostream>
#include <random>
#include <vector>

namespace {

using Condition = StationWatch::Condition;

// One change of state as the watch announced it, with the second it came at.
struct Change
{
    QString kind;
    bool active;
    std::int64_t second;
};

// A session on a fake input with a watch following it; seconds are handed in by the test.
class WatchTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_directory.isValid());
        m_inputs.fields = {"30", "3", "5", "1"}; // sensitivity 1: a dose in µSv/h is the rate in counts per second
        m_session = std::make_unique<MeasurementSession>(&m_capture, NumberText(), [this] { return m_inputs; });
        QObject::connect(m_session.get(), &MeasurementSession::readingReady, &m_watch, &StationWatch::take);
        QObject::connect(m_session.get(), &MeasurementSession::measurementStarted, &m_watch, &StationWatch::reset);
        QObject::connect(&m_watch, &StationWatch::stateChanged, [this](const QString &kind, bool active, const QString &) {
            m_changes.push_back({kind, active, m_seconds});
        });
        QObject::connect(&m_watch, &StationWatch::alarmsUnavailable, [this](const QString &) { ++m_unavailableNotices; });
        QObject::connect(m_session.get(), &MeasurementSession::readingReady, [this](const Reading &reading) {
            m_last = reading;
        });
        ASSERT_TRUE(m_session->start(QStringLiteral("1")));
    }

    void second(const std::vector<std::uint8_t> &samples)
    {
        ++m_seconds;
        m_capture.returnBuffer(std::int16_t(m_seconds % FakeCapture::bufferTotal), samples);
    }
    // `seconds` seconds whose pulse counts follow a pattern: `pulses` in every `every`-th second.
    void seconds(std::int64_t count, int pulses, int every = 1, std::uint8_t baseline = 128)
    {
        for (std::int64_t k = 0; k < count; ++k)
            second(secondWithPulses((m_seconds + 1) % every == 0 ? pulses : 0, baseline));
    }
    std::vector<Change> changesOf(const QString &kind) const
    {
        std::vector<Change> found;
        for (const Change &change : m_changes) {
            if (change.kind == kind)
                found.push_back(change);
        }
        return found;
    }

    WorkingDirectory m_directory;
    FakeCapture m_capture;
    MeasurementSession::Inputs m_inputs;
    std::unique_ptr<MeasurementSession> m_session;
    StationWatch m_watch;
    std::vector<Change> m_changes;
    std::int64_t m_seconds = 0;
    int m_unavailableNotices = 0;
    Reading m_last;
};

TEST_F(WatchTest, aRateThatStepsUpRaisesEachAlarmOnceAndClearsItOnce)
{
    m_watch.setSettings({0.5, 3.5, 60});
    seconds(300, 1, 5);  // 0.2 counts per second: 0.2 µSv/h
    EXPECT_TRUE(m_changes.empty());
    EXPECT_TRUE(m_watch.alarmsAvailable());
    seconds(120, 2);     // 2 µSv/h: above warn only
    seconds(120, 10);    // 10 µSv/h: above both
    seconds(300, 1, 5);  // back to 0.2 µSv/h

    const std::vector<Change> warn = changesOf(QStringLiteral("warn"));
    const std::vector<Change> alert = changesOf(QStringLiteral("alert"));
    ASSERT_EQ(warn.size(), 2u);
    ASSERT_EQ(alert.size(), 2u);
    EXPECT_TRUE(warn[0].active);
    EXPECT_FALSE(warn[1].active);
    EXPECT_TRUE(alert[0].active);
    EXPECT_FALSE(alert[1].active);
    // Raised once the minute's lower bound has passed the level, which takes some seconds of
    // the higher rate, and cleared only after the rate has fallen back.
    EXPECT_GT(warn[0].second, 300 + 10);
    EXPECT_LT(warn[0].second, 300 + 60);
    EXPECT_GT(alert[0].second, 420 + 5);
    EXPECT_LT(alert[0].second, 420 + 60);
    EXPECT_GT(alert[1].second, 540);
    EXPECT_GT(warn[1].second, alert[1].second);
    EXPECT_LT(warn[1].second, 540 + 120);
    EXPECT_FALSE(m_watch.isActive(Condition::Warn));
    EXPECT_TRUE(m_watch.detail(Condition::Warn).contains(QStringLiteral("1-minute mean")));
    EXPECT_EQ(m_changes.size(), 4u); // nothing about the tube's health meanwhile
}

TEST_F(WatchTest, backgroundNoiseJustBelowALevelRaisesNothing)
{
    // Two hours of a Poisson background at 0.8 µSv/h against a warn level of 1, seeded, on the
    // shortest window. The noise is real: many single minutes average above 1.
    m_watch.setSettings({1.0, 3.5, 60});
    std::mt19937_64 random(20240611);
    std::poisson_distribution<int> pulses(0.8);
    int minutesAboveTheLevel = 0;
    for (int s = 0; s < 7200; ++s) {
        second(secondWithPulses(pulses(random)));
        if (s % 60 == 59 && m_last.averages.windows[0].countsPerSecond > 1.0)
            ++minutesAboveTheLevel;
    }
    EXPECT_GT(minutesAboveTheLevel, 0);
    EXPECT_TRUE(m_changes.empty());
}

TEST_F(WatchTest, withoutAUsableSensitivityThereIsNoAlarmAndItIsSaidOncePerMeasurement)
{
    m_watch.setSettings({0.5, 3.5, 60});
    m_inputs.fields.sensitivity = "abc";
    seconds(120, 20);
    EXPECT_EQ(m_unavailableNotices, 1);
    EXPECT_FALSE(m_watch.alarmsAvailable());
    EXPECT_TRUE(m_changes.empty());

    ASSERT_TRUE(m_session->start(QStringLiteral("abc")));
    seconds(5, 20);
    EXPECT_EQ(m_unavailableNotices, 2);

    m_inputs.fields.sensitivity = "1";
    seconds(60, 20);
    EXPECT_TRUE(m_watch.isActive(Condition::Warn));
}

TEST_F(WatchTest, aStormIsAConditionAndNoDose)
{
    m_watch.setSettings({0.5, 3.5, 60});
    seconds(700, 1, 5);          // background: 0.2 per second
    ASSERT_TRUE(m_changes.empty());
    seconds(90, 40);             // a burst far above it, and far above both levels
    seconds(200, 1, 5);
    const std::vector<Change> storm = changesOf(QStringLiteral("storm"));
    ASSERT_EQ(storm.size(), 2u);
    EXPECT_TRUE(storm[0].active);
    EXPECT_LT(storm[0].second, 700 + 5);
    EXPECT_FALSE(storm[1].active);
    EXPECT_TRUE(changesOf(QStringLiteral("warn")).empty());
    EXPECT_TRUE(changesOf(QStringLiteral("alert")).empty());
}

TEST_F(WatchTest, saturationFromTheDeadTimeGuardHoldsTheAlarmsAndIsReportedAsACondition)
{
    m_watch.setSettings({0.5, 3.5, 60});
    m_inputs.deadTimeSeconds = 0.01; // 60 counts a second load the tube to m·τ = 0.6, past the guard
    seconds(120, 60);
    EXPECT_TRUE(m_watch.isActive(Condition::Saturated));
    EXPECT_FALSE(m_watch.isActive(Condition::Warn));
    EXPECT_FALSE(m_watch.isActive(Condition::Alert));
    // The minute's mean falls below the guard, but the alarm window still holds saturated
    // seconds: the alarms stay held, then are judged again.
    seconds(60, 20);
    EXPECT_FALSE(m_watch.isActive(Condition::Saturated));
    EXPECT_FALSE(m_watch.isActive(Condition::Warn));
    seconds(60 + StationWatch::confirmSeconds, 20);
    EXPECT_TRUE(m_watch.isActive(Condition::Warn));
    EXPECT_EQ(changesOf(QStringLiteral("saturated")).size(), 2u);
}

// Each measurement's alarms are judged on its own averages: neither a run of seconds above a
// level nor the hold after saturation carries over into the next measurement.
TEST_F(WatchTest, aRunAboveALevelStartsAgainWithEachMeasurement)
{
    m_watch.setSettings({0.5, 3.5, 60});
    seconds(StationWatch::confirmSeconds - 1, 20); // above both levels, a second short of raising
    ASSERT_TRUE(m_session->start(QStringLiteral("1")));
    seconds(1, 20);
    EXPECT_FALSE(m_watch.isActive(Condition::Warn));
    EXPECT_FALSE(m_watch.isActive(Condition::Alert));
    seconds(StationWatch::confirmSeconds - 1, 20);
    EXPECT_TRUE(m_watch.isActive(Condition::Warn));
}

TEST_F(WatchTest, theHoldAfterSaturationEndsWithItsMeasurement)
{
    m_watch.setSettings({0.5, 3.5, 60});
    m_inputs.deadTimeSeconds = 0.01; // past the guard, as in the saturation test
    seconds(30, 60);
    ASSERT_TRUE(m_watch.isActive(Condition::Saturated));
    m_inputs.deadTimeSeconds.reset();
    ASSERT_TRUE(m_session->start(QStringLiteral("1")));
    seconds(StationWatch::confirmSeconds, 20);
    EXPECT_FALSE(m_watch.isActive(Condition::Saturated));
    EXPECT_TRUE(m_watch.isActive(Condition::Warn));
}

TEST_F(WatchTest, silenceIsReportedOnlyWhereTheBackgroundMakesItUnlikely)
{
    seconds(600, 1);    // 1 per second: 300 s without one is a chance of about e^-280
    seconds(400, 0);
    std::vector<Change> silence = changesOf(QStringLiteral("no_pulses"));
    ASSERT_EQ(silence.size(), 1u);
    EXPECT_EQ(silence[0].second, 600 + StationWatch::silenceSeconds);
    seconds(1, 1);
    silence = changesOf(QStringLiteral("no_pulses"));
    ASSERT_EQ(silence.size(), 2u);
    EXPECT_FALSE(silence[1].active);

    // One pulse in 50 s: 300 s without one happens about once in 400 such stretches.
    ASSERT_TRUE(m_session->start(QStringLiteral("1")));
    seconds(3000, 1, 50);
    seconds(400, 0);
    EXPECT_EQ(changesOf(QStringLiteral("no_pulses")).size(), 2u);
}

// A stretch of seconds of one kind, and whether the watch must report a condition for it.
struct HealthCase
{
    const char *name;
    std::function<std::vector<std::uint8_t>(std::int64_t second)> sound;
    std::int64_t seconds;
    Condition condition;
    std::int64_t reportedAfter; // seconds into the stretch; 0: never
};

class WatchHealth : public WatchTest, public testing::WithParamInterface<HealthCase>
{
};

std::vector<std::uint8_t> noisyBaseline(std::int64_t second, int spread)
{
    std::vector<std::uint8_t> samples(FakeCapture::bufferBytes);
    std::minstd_rand random(std::uint32_t(second + 1));
    for (std::uint8_t &sample : samples)
        sample = std::uint8_t(128 + int(random() % std::uint32_t(spread + 1)) - spread / 2);
    return samples;
}

std::vector<std::uint8_t> pinnedForAWhile(int samplesOnTheRail, std::uint8_t rail)
{
    std::vector<std::uint8_t> samples = secondWithPulses(3);
    std::fill_n(samples.begin() + 2000, samplesOnTheRail, rail);
    return samples;
}

TEST_P(WatchHealth, isReportedWhenTheSoundShowsIt)
{
    const HealthCase &health = GetParam();
    for (std::int64_t s = 0; s < health.seconds; ++s)
        second(health.sound(s));
    const std::vector<Change> changes = changesOf(StationWatch::key(health.condition));
    if (health.reportedAfter == 0) {
        EXPECT_TRUE(changes.empty()) << changes.front().second;
        return;
    }
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_TRUE(changes[0].active);
    EXPECT_EQ(changes[0].second, health.reportedAfter);
    EXPECT_FALSE(m_watch.detail(health.condition).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Sounds, WatchHealth,
    testing::Values(
        HealthCase{"unplugged", [](std::int64_t) { return std::vector<std::uint8_t>(FakeCapture::bufferBytes, 128); },
                   120, Condition::Flat, StationWatch::flatSecondsAtLeast},
        HealthCase{"flickeringByOneLevel", [](std::int64_t s) { return noisyBaseline(s, 1); }, 120, Condition::Flat,
                   StationWatch::flatSecondsAtLeast},
        HealthCase{"quietButLive", [](std::int64_t s) { return noisyBaseline(s, 4); }, 120, Condition::Flat, 0},
        HealthCase{"pinnedAtZero", [](std::int64_t) { return pinnedForAWhile(5000, 0); }, 20, Condition::Clipping,
                   StationWatch::clippingSeconds},
        HealthCase{"pinnedAtFull", [](std::int64_t) { return pinnedForAWhile(StationWatch::railRunSamples, 255); }, 20,
                   Condition::Clipping, StationWatch::clippingSeconds},
        HealthCase{"pulsesReachingTheRail", [](std::int64_t) { return pinnedForAWhile(20, 0); }, 20,
                   Condition::Clipping, 0},
        HealthCase{"pinnedOnlyNowAndThen", [](std::int64_t s) { return pinnedForAWhile(s % 5 == 4 ? 0 : 5000, 0); }, 40,
                   Condition::Clipping, 0},
        HealthCase{"pinnedIsNotFlat", [](std::int64_t) { return std::vector<std::uint8_t>(FakeCapture::bufferBytes, 0); },
                   120, Condition::Flat, 0}),
    [](const testing::TestParamInfo<HealthCase> &info) { return std::string(info.param.name); });

TEST_F(WatchTest, conditionsEndWhenTheSoundRecovers)
{
    for (int s = 0; s < 70; ++s)
        second(std::vector<std::uint8_t>(FakeCapture::bufferBytes, 128));
    for (int s = 0; s < 6; ++s)
        second(pinnedForAWhile(5000, 0));
    for (int s = 0; s < 6; ++s)
        second(secondWithPulses(1));
    const std::vector<Change> flat = changesOf(QStringLiteral("flat"));
    const std::vector<Change> clipping = changesOf(QStringLiteral("clipping"));
    ASSERT_EQ(flat.size(), 2u);
    EXPECT_EQ(flat[1].second, 71); // the first second off the flat level
    ASSERT_EQ(clipping.size(), 2u);
    EXPECT_EQ(clipping[1].second, 70 + 6 + StationWatch::clippingSeconds);
    const QJsonObject state = m_watch.toJson();
    EXPECT_EQ(state.value(QStringLiteral("health")).toObject().keys(),
              QStringList({"clipping", "flat", "missed_pulses", "no_pulses", "not_poisson", "saturated", "storm"}));
    EXPECT_EQ(state.value(QStringLiteral("alarm")).toObject().keys(), QStringList({"alert", "available", "rise", "warn"}));
}

TEST_F(WatchTest, aRiseAboveTheLearnedBackgroundIsCalledWithinMinutesAndClearsWhenItEnds)
{
    // A background of 1 cps learned over 10 hours; the levels far away, so that only the
    // rise can speak. No background: no chart, and nothing raised.
    m_watch.setSettings({50.0, 100.0, 300});
    std::mt19937_64 random(5);
    const auto poissonSeconds = [&](std::int64_t count, double rate) {
        std::poisson_distribution<int> pulses(rate);
        for (std::int64_t k = 0; k < count; ++k)
            second(secondWithPulses(pulses(random)));
    };
    poissonSeconds(60, 1.0);
    EXPECT_FALSE(m_watch.riseDesign());
    m_session->setBackground(NetRate::Counting{36'000, 36'000.0});
    // Half an hour at the background: a false rise there has a chance of about 6·10⁻⁵.
    poissonSeconds(1800, 1.0);
    ASSERT_TRUE(m_watch.riseDesign());
    EXPECT_TRUE(changesOf(QStringLiteral("rise")).empty());
    // A doubling: the chart's expected delay, plus the confirmation, give or take its scatter.
    const double delay = m_watch.riseDesign()->delayToDoublingSeconds;
    EXPECT_GT(delay, 10.0);
    EXPECT_LT(delay, 120.0);
    const std::int64_t stepAt = m_seconds;
    poissonSeconds(600, 2.0);
    const std::vector<Change> rise = changesOf(QStringLiteral("rise"));
    ASSERT_EQ(rise.size(), 1u);
    EXPECT_TRUE(rise[0].active);
    EXPECT_GE(rise[0].second - stepAt, StationWatch::confirmSeconds);
    EXPECT_LE(rise[0].second - stepAt, 5 * delay + StationWatch::confirmSeconds);
    EXPECT_TRUE(m_watch.isActive(Condition::Rise));
    EXPECT_TRUE(m_watch.toJson()[QStringLiteral("alarm")][QStringLiteral("rise")].toBool());
    // Back to the background: cleared once, and not raised again.
    poissonSeconds(900, 1.0);
    const std::vector<Change> after = changesOf(QStringLiteral("rise"));
    ASSERT_EQ(after.size(), 2u);
    EXPECT_FALSE(after[1].active);
    EXPECT_LT(after[1].second - (stepAt + 600), 600);
    // With the rise alarm turned off there is no chart.
    m_watch.setSettings({50.0, 100.0, 300, 0.0});
    poissonSeconds(1, 1.0);
    EXPECT_FALSE(m_watch.riseDesign());
}

TEST_F(WatchTest, countsInBurstsAreNotPoissonUntilAnHourOfThemIsClean)
{
    m_watch.setSettings({50.0, 100.0, 300});
    std::mt19937_64 random(3);
    std::poisson_distribution<int> pulses(1.0);
    // An hour of a 1 cps tube with 15 extra pulses every 50 s: interference in bursts.
    for (int s = 0; s < 3600; ++s)
        second(secondWithPulses(pulses(random) + (s % 50 == 0 ? 15 : 0)));
    const std::vector<Change> raised = changesOf(QStringLiteral("not_poisson"));
    ASSERT_EQ(raised.size(), 1u);
    EXPECT_TRUE(raised[0].active);
    EXPECT_EQ(raised[0].second, 3600); // judged once the hour of blocks is full
    // An hour of clean counts pushes the bursts out of the hour judged.
    for (int s = 0; s < 3600; ++s)
        second(secondWithPulses(pulses(random)));
    const std::vector<Change> after = changesOf(QStringLiteral("not_poisson"));
    ASSERT_EQ(after.size(), 2u);
    EXPECT_FALSE(after[1].active);
    EXPECT_FALSE(m_watch.isActive(Condition::NotPoisson));
}

// One counted second as the watch takes it: the sharp excursions the session saw in it, the
// pulses the detector counted and the threshold it counted them with; and whether a new
// measurement starts with it.
struct Figures
{
    std::int32_t excursions = 0;
    std::int32_t pulses = 0;
    std::int16_t threshold = 30;
    bool startsMeasurement = false;
};

// Seconds of figures through the watch (numbered from 1), and when the condition must be raised
// and cleared (0: never), with a part of the detail it is raised with.
struct FiguresCase
{
    const char *name;
    Condition condition;
    std::int64_t seconds;
    std::function<Figures(std::int64_t second)> figures;
    std::int64_t raisedAt;
    std::int64_t clearedAt;
    const char *raisedDetail = "";
    friend std::ostream &operator<<(std::ostream &out, const FiguresCase &c) { return out << c.name; }
};

class WatchFigures : public testing::TestWithParam<FiguresCase>
{
};

TEST_P(WatchFigures, raiseAndClearTheConditionWhenTheyShowIt)
{
    const FiguresCase &c = GetParam();
    StationWatch watch;
    std::vector<Change> changes;
    QString raisedDetail;
    std::int64_t second = 0;
    QObject::connect(&watch, &StationWatch::stateChanged, [&](const QString &kind, bool active, const QString &detail) {
        if (kind != StationWatch::key(c.condition))
            return;
        changes.push_back({kind, active, second});
        if (active)
            raisedDetail = detail;
    });
    for (second = 1; second <= c.seconds; ++second) {
        const Figures figures = c.figures(second);
        if (figures.startsMeasurement)
            watch.reset();
        Reading reading;
        reading.report.counted = true;
        reading.report.bufferPulses = figures.pulses;
        reading.report.threshold = figures.threshold;
        reading.report.deadBand = 3;
        reading.report.sampleStep = 5;
        reading.sharp.falls = figures.excursions;
        watch.take(reading);
    }
    std::vector<Change> expected;
    if (c.raisedAt > 0)
        expected.push_back({StationWatch::key(c.condition), true, c.raisedAt});
    if (c.clearedAt > 0)
        expected.push_back({StationWatch::key(c.condition), false, c.clearedAt});
    ASSERT_EQ(changes.size(), expected.size());
    for (std::size_t k = 0; k < changes.size(); ++k) {
        EXPECT_EQ(changes[k].active, expected[k].active) << k;
        EXPECT_EQ(changes[k].second, expected[k].second) << k;
    }
    if (c.raisedAt > 0) {
        EXPECT_TRUE(raisedDetail.contains(QString::fromUtf8(c.raisedDetail))) << qPrintable(raisedDetail);
    }
}

Figures counted(std::int32_t excursions, std::int32_t pulses, std::int16_t threshold = 30)
{
    return {excursions, pulses, threshold};
}

INSTANTIATE_TEST_SUITE_P(
    Seconds, WatchFigures,
    testing::Values(
        FiguresCase{"everyPulseCounted", Condition::MissedPulses, 180, [](std::int64_t) { return counted(5, 5); }, 0, 0},
        FiguresCase{"noneCounted", Condition::MissedPulses, 180, [](std::int64_t) { return counted(1, 0); }, 10, 0,
                    "10 sharp pulses in the last 10 s, of which the detector counted 0: its settings miss pulses; "
                    "try 設定 → 検出設定の提案… in the window or --suggest-settings"},
        FiguresCase{"threeQuartersCounted", Condition::MissedPulses, 180, [](std::int64_t) { return counted(4, 3); }, 0, 0},
        FiguresCase{"underThreeQuartersCounted", Condition::MissedPulses, 180,
                    [](std::int64_t) { return counted(20, 14); }, 1, 0, "20 sharp pulses in the last 1 s"},
        FiguresCase{"tooFewToBeSure", Condition::MissedPulses, 180,
                    [](std::int64_t s) { return counted(s % 7 == 0 ? 1 : 0, 0); }, 0, 0},
        // Hysteresis: counting 80 % of them is not missing enough to raise, nor enough to clear.
        FiguresCase{"fourFifthsCountedAfterMissing", Condition::MissedPulses, 300,
                    [](std::int64_t s) { return counted(10, s <= 60 ? 0 : 8); }, 1, 0},
        FiguresCase{"countingAgainWithTheSameSettings", Condition::MissedPulses, 180,
                    [](std::int64_t s) { return counted(4, s <= 60 ? 0 : 4); }, 3, 60 + 54},
        // New settings start the window afresh: cleared as soon as they show enough.
        FiguresCase{"newSettingsCountThem", Condition::MissedPulses, 180,
                    [](std::int64_t s) { return s <= 60 ? counted(4, 0) : counted(4, 4, 98); }, 3, 63},
        // Once the window holds no sharp excursion at all, nothing is being missed.
        FiguresCase{"thePulsesStop", Condition::MissedPulses, 180,
                    [](std::int64_t s) { return counted(s <= 60 ? 4 : 0, 0); }, 3, 120},
        FiguresCase{"silentSinceStart", Condition::NoPulses, 400, [](std::int64_t) { return counted(0, 0); },
                    StationWatch::silenceSeconds, 0, "no pulse in the 300 s since Start"},
        FiguresCase{"onePulseThenSilence", Condition::NoPulses, 400,
                    [](std::int64_t s) { return counted(0, s == 1 ? 1 : 0); }, 0, 0},
        FiguresCase{"silentAgainAfterANewStart", Condition::NoPulses, 600,
                    [](std::int64_t s) {
                        Figures figures = counted(0, 0);
                        figures.startsMeasurement = s == 201;
                        return figures;
                    },
                    200 + StationWatch::silenceSeconds, 0}),
    [](const testing::TestParamInfo<FiguresCase> &info) { return std::string(info.param.name); });

TEST(WatchSettings, unusableSettingsAreNamed)
{
    EXPECT_TRUE(StationWatch::settingsProblem({}).isEmpty());
    EXPECT_FALSE(StationWatch::settingsProblem({0.0, 3.5, 300}).isEmpty());
    EXPECT_FALSE(StationWatch::settingsProblem({0.5, NAN, 300}).isEmpty());
    EXPECT_FALSE(StationWatch::settingsProblem({3.5, 0.5, 300}).isEmpty());
    EXPECT_FALSE(StationWatch::settingsProblem({0.5, 3.5, 120}).isEmpty());
    EXPECT_TRUE(StationWatch::settingsProblem({0.5, 3.5, 300, 0.0}).isEmpty()); // no rise alarm
    EXPECT_FALSE(StationWatch::settingsProblem({0.5, 3.5, 300, -1.0}).isEmpty());
    EXPECT_FALSE(StationWatch::settingsProblem({0.5, 3.5, 300, NAN}).isEmpty());
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

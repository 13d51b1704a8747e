// The rise alarm against the level alarms on the same simulated seconds: false alarms in a
// simulated year at the background, and the delay to a step of 2, 5 and 10 times it. The
// per-second counts of a tube are drawn directly (Poisson), not made as samples, so that a
// year takes a minute; every alarm is the station's own StationWatch, fed readings as the
// session makes them (its averages, a usable sensitivity, the learned background).
//
// Usage: ChangeDetectionRun BACKGROUND_CPM SENSITIVITY TRIALS SEED
// Prints one JSON object: {"falseAlarms": {alarm: count}, "yearSeconds",
// "delays": {"2": {alarm: {"mean", "median", "missed"}}, …}, "expected": {...}}.

#include "NetRate.h"
#include "PoissonCusum.h"
#include "RateAverages.h"
#include "Reading.h"
#include "StationWatch.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <array>
#include <cstdio>
#include <random>
#include <vector>

namespace {

constexpr std::int64_t yearSeconds = 31'557'600;
constexpr std::int64_t warmUpSeconds = 3600;
constexpr std::int64_t stepLimitSeconds = 7200;

// The alarms compared: the rise alone; the default warn level; a warn level set just above
// the background, as tight as a level can be set without the rise's statistics.
struct Alarm
{
    const char *name;
    const char *kind;
    StationWatch::Settings settings;
};

// Readings of a simulated tube, one per counted second, for every watch in `watches`.
class Feed
{
public:
    Feed(float sensitivity, NetRate::Counting background, std::vector<StationWatch *> watches)
        : m_sensitivity(sensitivity)
        , m_background(background)
        , m_watches(std::move(watches))
    {
        // A second of sound that moves (a flat input is a health problem of its own).
        m_reading.samples.sampleCount = 22050;
        m_reading.samples.minimum = 100;
        m_reading.samples.maximum = 160;
        m_reading.report.counted = true;
        m_reading.report.sensitivity = sensitivity;
        m_reading.background = background;
    }
    void second(int pulses)
    {
        m_soundMilliseconds += 1000;
        m_reading.soundMilliseconds = m_soundMilliseconds;
        m_reading.report.bufferPulses = pulses;
        m_reading.averages = m_averages.add(m_soundMilliseconds, pulses, true);
        for (StationWatch *watch : m_watches)
            watch->take(m_reading);
    }

private:
    float m_sensitivity;
    NetRate::Counting m_background;
    std::vector<StationWatch *> m_watches;
    RateAverages m_averages;
    Reading m_reading;
    std::int64_t m_soundMilliseconds = 0;
};

QJsonObject summary(std::vector<double> delays, int missed)
{
    QJsonObject result{{QStringLiteral("missed"), missed}};
    if (delays.empty())
        return result;
    std::sort(delays.begin(), delays.end());
    double total = 0.0;
    for (double delay : delays)
        total += delay;
    result.insert(QStringLiteral("mean"), total / double(delays.size()));
    result.insert(QStringLiteral("median"), delays[delays.size() / 2]);
    return result;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 5) {
        std::fprintf(stderr, "usage: ChangeDetectionRun BACKGROUND_CPM SENSITIVITY TRIALS SEED\n");
        return 2;
    }
    const double backgroundCps = std::atof(argv[1]) / 60.0;
    const float sensitivity = float(std::atof(argv[2]));
    const int trials = std::atoi(argv[3]);
    std::mt19937_64 random(std::strtoull(argv[4], nullptr, 10));

    // The background as the station would have learned it: 7 days of counts.
    const double learnedSeconds = 7 * 86'400.0;
    const NetRate::Counting background{std::poisson_distribution<std::int64_t>(backgroundCps * learnedSeconds)(random),
                                       learnedSeconds};
    const double backgroundDose = backgroundCps / sensitivity;
    const std::array<Alarm, 3> alarms{{
        {"rise", "rise", {1e6, 2e6, 300, 1.0}},
        {"warn at 0.5 µSv/h", "warn", {0.5, 3.5, 300, 0.0}},
        {"warn at 1.5× background", "warn", {1.5 * backgroundDose, 1e6, 300, 0.0}},
    }};

    // A year at the background, every alarm on the same seconds.
    std::array<StationWatch, 3> yearWatches;
    std::array<int, 3> falseAlarms{};
    std::vector<StationWatch *> watching;
    for (std::size_t a = 0; a < alarms.size(); ++a) {
        yearWatches[a].setSettings(alarms[a].settings);
        QObject::connect(&yearWatches[a], &StationWatch::stateChanged,
                         [&, a](const QString &kind, bool active, const QString &) {
                             if (active && kind == QLatin1String(alarms[a].kind))
                                 ++falseAlarms[a];
                         });
        watching.push_back(&yearWatches[a]);
    }
    std::poisson_distribution<int> atBackground(backgroundCps);
    {
        Feed feed(sensitivity, background, watching);
        for (std::int64_t s = 0; s < yearSeconds; ++s)
            feed.second(atBackground(random));
    }

    QJsonObject delays;
    for (const double factor : {2.0, 5.0, 10.0}) {
        std::array<std::vector<double>, 3> seen;
        std::array<int, 3> missed{};
        std::poisson_distribution<int> stepped(backgroundCps * factor);
        for (int trial = 0; trial < trials; ++trial) {
            std::array<StationWatch, 3> watches;
            std::array<std::int64_t, 3> raisedAt{-1, -1, -1};
            std::int64_t second = 0;
            std::vector<StationWatch *> all;
            for (std::size_t a = 0; a < alarms.size(); ++a) {
                watches[a].setSettings(alarms[a].settings);
                QObject::connect(&watches[a], &StationWatch::stateChanged,
                                 [&, a](const QString &kind, bool active, const QString &) {
                                     if (active && kind == QLatin1String(alarms[a].kind) && raisedAt[a] < 0)
                                         raisedAt[a] = second;
                                 });
                all.push_back(&watches[a]);
            }
            Feed feed(sensitivity, background, all);
            for (; second < warmUpSeconds; ++second)
                feed.second(atBackground(random));
            // An alarm already raised in the warm-up is a false one, not a detection: it is
            // counted as detected at once, which a year's false-alarm rate makes rare.
            for (std::size_t a = 0; a < alarms.size(); ++a) {
                if (raisedAt[a] >= 0)
                    raisedAt[a] = warmUpSeconds;
            }
            for (; second < warmUpSeconds + stepLimitSeconds; ++second) {
                feed.second(stepped(random));
                if (std::all_of(raisedAt.begin(), raisedAt.end(), [](std::int64_t at) { return at >= 0; }))
                    break;
            }
            for (std::size_t a = 0; a < alarms.size(); ++a) {
                if (raisedAt[a] < 0)
                    ++missed[a];
                else
                    seen[a].push_back(double(raisedAt[a] - warmUpSeconds + 1));
            }
        }
        QJsonObject perAlarm;
        for (std::size_t a = 0; a < alarms.size(); ++a)
            perAlarm.insert(QString::fromUtf8(alarms[a].name), summary(seen[a], missed[a]));
        delays.insert(QString::number(factor), perAlarm);
    }

    QJsonObject falseAlarmCounts;
    for (std::size_t a = 0; a < alarms.size(); ++a)
        falseAlarmCounts.insert(QString::fromUtf8(alarms[a].name), falseAlarms[a]);
    // What the rise alarm's chart promises, as the watch shows it.
    const std::optional<PoissonCusum::Design> chart =
        PoissonCusum::design(background.countsPerSecond(), StationWatch::secondsPerYear, StationWatch::riseStepFactor);
    QJsonObject expected;
    if (chart) {
        expected.insert(QStringLiteral("yearsBetweenFalseAlarms"), chart->meanSecondsBetweenFalseAlarms / StationWatch::secondsPerYear);
        for (const double factor : {2.0, 5.0, 10.0})
            expected.insert(QString::number(factor),
                            PoissonCusum::averageRunLength(*chart, factor * chart->backgroundCountsPerSecond)
                                + double(StationWatch::confirmSeconds));
    }
    const QJsonObject result{{QStringLiteral("yearSeconds"), qint64(yearSeconds)},
                             {QStringLiteral("trials"), trials},
                             {QStringLiteral("confirmSeconds"), qint64(StationWatch::confirmSeconds)},
                             {QStringLiteral("falseAlarms"), falseAlarmCounts},
                             {QStringLiteral("delays"), delays},
                             {QStringLiteral("expected"), expected}};
    std::printf("%s\n", QJsonDocument(result).toJson(QJsonDocument::Compact).constData());
    return 0;
}

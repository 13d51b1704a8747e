#include "HistoryBins.h"
#include "HistoryPlot.h"
#include "PoissonSums.h"

#include <QDateTime>
#include <QSet>
#include <QStringList>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <ctime>

namespace {

using Bin = RecordReader::Bin;

constexpr std::int64_t t0 = 1'700'000'040'000; // a whole UTC minute

// Minute bins from t0: counted seconds, counts, dose sum, dose seconds.
std::vector<Bin> minuteBins(std::initializer_list<std::array<double, 4>> contents)
{
    std::vector<Bin> bins;
    std::int64_t start = t0;
    for (const auto &content : contents) {
        bins.push_back(Bin{start, 60, std::int64_t(content[0]), std::int64_t(content[1]), content[2],
                           std::int64_t(content[3])});
        start += 60'000;
    }
    return bins;
}

QList<QPointF> steps(std::initializer_list<std::pair<std::int64_t, double>> bins)
{
    QList<QPointF> points;
    for (const auto &[start, value] : bins)
        points << QPointF(double(start), value) << QPointF(double(start + 60'000), value);
    return points;
}

TEST(HistoryPlotTest, binWidthsKeepEachSpanReadable)
{
    struct Case
    {
        std::int64_t spanSeconds;
        std::int64_t binSeconds;
    };
    const Case cases[] = {
        {HistoryBins::tenMinutes, 60}, {HistoryBins::oneHour, 60}, {HistoryBins::oneDay, 300},
        {HistoryBins::sevenDays, 3600},
        // The whole record or a zoomed span, by the same rule: the finest round width within
        // 288 bins. Ten hours are 120 bins of 5 minutes, not 600 of one.
        {90, 60}, {288 * 60, 60}, {288 * 60 + 1, 300}, {10 * 3600, 300}, {3 * 86400, 900}, {30 * 86400, 10800},
        {365 * 86400, 604800}, {10 * 365 * 86400LL, 2 * 604800}, {40 * 365 * 86400LL, 8 * 604800},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(HistoryBins::binSecondsFor(c.spanSeconds), c.binSeconds) << c.spanSeconds;
        EXPECT_EQ(HistoryBins::binSecondsFor(c.spanSeconds) % 60, 0);
    }
}

TEST(HistoryPlotTest, binEdgesLieOnWholeMultiplesOfTheWidth)
{
    const std::int64_t newYearUtc = 1'704'067'200'000; // 2024-01-01T00:00Z
    EXPECT_EQ(HistoryBins::binStart(newYearUtc + 59'999, 60), newYearUtc);
    EXPECT_EQ(HistoryBins::binStart(newYearUtc + 60'000, 60), newYearUtc + 60'000);
    EXPECT_EQ(HistoryBins::binStart(newYearUtc + 86'399'999, 86400), newYearUtc);
    EXPECT_EQ(HistoryBins::binStart(newYearUtc + 7 * 3'600'000 + 1, 21600), newYearUtc + 6 * 3'600'000);
    // Before the epoch the floor still goes down, not towards zero.
    EXPECT_EQ(HistoryBins::binStart(-1, 60), -60'000);
}

TEST(HistoryPlotTest, timeTicksLieOnWholeUnitsOfLocalTimeWithLabelsThatDiffer)
{
    struct Case
    {
        const char *zone;
        const char *fromLocal; // the span's start, local time
        std::int64_t spanSeconds;
        int mostTicks;
        std::int64_t stepSeconds; // 0: uneven, across a clock change
        QStringList firstLabels;
        int count;
    };
    constexpr std::int64_t minuteSeconds = 60, hourSeconds = 3600, daySeconds = 86400;
    const Case cases[] = {
        {"Asia/Tokyo", "2026-12-22T12:03:20", HistoryBins::tenMinutes, 12, minuteSeconds, {"12:04", "12:05"}, 10},
        {"Asia/Tokyo", "2026-12-22T12:03:20", HistoryBins::tenMinutes, 6, 2 * minuteSeconds, {"12:04", "12:06"}, 5},
        {"Asia/Tokyo", "2026-12-22T12:00:00", HistoryBins::tenMinutes, 12, minuteSeconds, {"12:00", "12:01"}, 10},
        {"Asia/Tokyo", "2026-12-22T12:03:20", HistoryBins::oneHour, 12, 5 * minuteSeconds, {"12:05", "12:10"}, 12},
        {"Asia/Tokyo", "2026-12-22T12:03:20", HistoryBins::oneHour, 8, 10 * minuteSeconds, {"12:10", "12:20"}, 6},
        {"Asia/Tokyo", "2026-12-22T12:03:20", HistoryBins::oneDay, 25, hourSeconds, {"13:00\n12-22", "14:00"}, 24},
        {"Asia/Tokyo", "2026-12-22T12:03:20", HistoryBins::oneDay, 12, 2 * hourSeconds, {"14:00\n12-22", "16:00"}, 12},
        {"Asia/Tokyo", "2026-12-22T12:03:20", HistoryBins::sevenDays, 12, daySeconds, {"12-23", "12-24"}, 7},
        // Twelve hours would fit 14 ticks, but labelled "12-23 00:00" they take twice the room.
        {"Asia/Tokyo", "2026-12-22T12:03:20", HistoryBins::sevenDays, 15, daySeconds, {"12-23", "12-24"}, 7},
        {"Asia/Tokyo", "2026-12-22T12:03:20", 2 * daySeconds, 12, 12 * hourSeconds, {"12-23 00:00", "12-23 12:00"},
         4},
        // Whole local minutes and hours where the offset from UTC is not whole hours.
        {"Asia/Kathmandu", "2026-12-22T12:03:20", HistoryBins::oneHour, 12, 5 * minuteSeconds, {"12:05", "12:10"},
         12},
        {"Asia/Kathmandu", "2026-12-22T12:03:20", HistoryBins::oneDay, 12, 2 * hourSeconds, {"14:00\n12-22", "16:00"},
         12},
        // The whole record: months, then years.
        {"Europe/Berlin", "2025-11-10T08:00:00", 448 * daySeconds, 12, 0, {"2026-01", "2026-04"}, 5},
        {"Europe/Berlin", "2019-06-01T00:00:00", 2400 * daySeconds, 12, 0, {"2020", "2021"}, 6},
        // The hour that comes twice when the clock goes back is ticked once; the one the clock
        // skips going forward, not at all, and the day's 12:00 that comes again with the hour
        // gained is left out.
        {"Europe/Berlin", "2026-10-24T12:00:00", HistoryBins::oneDay, 25, 0, {"12:00\n10-24", "13:00"}, 23},
        {"Europe/Berlin", "2026-03-28T12:00:00", HistoryBins::oneDay, 25, 0, {"12:00\n03-28", "13:00"}, 23},
    };
    const QByteArray previousZone = qgetenv("TZ");
    for (const Case &c : cases) {
        qputenv("TZ", c.zone);
        ::tzset();
        const std::int64_t from =
            QDateTime::fromString(QString::fromLatin1(c.fromLocal), Qt::ISODate).toMSecsSinceEpoch();
        const std::int64_t to = from + c.spanSeconds * 1000;
        const std::vector<HistoryPlot::TimeTick> ticks = HistoryPlot::timeTicks(from, to, c.mostTicks);
        const std::string what = std::string(c.zone) + " " + c.fromLocal + " +" + std::to_string(c.spanSeconds);
        ASSERT_EQ(int(ticks.size()), c.count) << what;
        QSet<QString> labels;
        for (std::size_t k = 0; k < ticks.size(); ++k) {
            const HistoryPlot::TimeTick &tick = ticks[k];
            EXPECT_TRUE(tick.utcMilliseconds >= from && tick.utcMilliseconds < to) << what;
            EXPECT_FALSE(labels.contains(tick.label)) << what << " " << tick.label.toStdString();
            labels.insert(tick.label);
            // On a whole local minute at least.
            EXPECT_EQ(QDateTime::fromMSecsSinceEpoch(tick.utcMilliseconds).time().second(), 0) << what;
            if (qsizetype(k) < c.firstLabels.size()) {
                EXPECT_EQ(tick.label, c.firstLabels[qsizetype(k)]) << what;
            }
            if (k > 0 && c.stepSeconds > 0) {
                EXPECT_EQ(tick.utcMilliseconds - ticks[k - 1].utcMilliseconds, c.stepSeconds * 1000) << what;
            }
        }
        EXPECT_FALSE(labels.contains(QStringLiteral("02:00")) && QByteArrayView(c.fromLocal).startsWith("2026-03"))
            << "a tick inside the skipped hour";
    }
    if (previousZone.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", previousZone);
    ::tzset();
    EXPECT_TRUE(HistoryPlot::timeTicks(1000, 1000, 12).empty());
}

TEST(HistoryPlotTest, clockTimesCarryTheDateWhereTheSpanCrossesMidnight)
{
    const QByteArray previousZone = qgetenv("TZ");
    qputenv("TZ", "Asia/Tokyo");
    ::tzset();
    const auto labels = [](const char *fromLocal, std::int64_t spanSeconds, int mostTicks) {
        const std::int64_t from = QDateTime::fromString(QString::fromLatin1(fromLocal), Qt::ISODate).toMSecsSinceEpoch();
        QStringList result;
        for (const HistoryPlot::TimeTick &tick : HistoryPlot::timeTicks(from, from + spanSeconds * 1000, mostTicks))
            result << tick.label;
        return result;
    };
    // Within one day: clock times alone.
    EXPECT_EQ(labels("2026-12-22T12:03:20", HistoryBins::oneHour, 6),
              (QStringList{"12:10", "12:20", "12:30", "12:40", "12:50", "13:00"}));
    // Across midnight, an hour and a day: the first tick and the first of the new day are dated.
    EXPECT_EQ(labels("2026-12-22T23:33:20", HistoryBins::oneHour, 6),
              (QStringList{"23:40\n12-22", "23:50", "00:00\n12-23", "00:10", "00:20", "00:30"}));
    const QStringList day = labels("2026-12-22T12:03:20", HistoryBins::oneDay, 4);
    EXPECT_EQ(day, (QStringList{"18:00\n12-22", "00:00\n12-23", "06:00", "12:00"}));
    // Into a new year too.
    EXPECT_EQ(labels("2026-12-31T23:33:20", HistoryBins::oneHour, 2), (QStringList{"00:00\n01-01", "00:30"}));
    if (previousZone.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", previousZone);
    ::tzset();
}

TEST(HistoryPlotTest, eachMeasuredBinIsAStepAndAGapBreaksTheLine)
{
    // 30 counts in a full minute; nothing measured; 60 counts; 15 counts in 30 counted seconds.
    const HistoryPlot plot(minuteBins({{60, 30, 0.30, 60}, {0, 0, 0, 0}, {60, 60, 0, 0}, {30, 15, 0.15, 30}}), {});
    const HistoryPlot::Curve rate = plot.countRate();
    ASSERT_EQ(rate.stretches.size(), 2u);
    EXPECT_EQ(rate.stretches[0].value, steps({{t0, 30.0}}));
    EXPECT_EQ(rate.stretches[1].value, steps({{t0 + 120'000, 60.0}, {t0 + 180'000, 30.0}}));

    // The band: 60/T times the exact limits of N counts.
    EXPECT_NEAR(rate.stretches[0].upper95[0].y(), PoissonSums::upper95(30), 1e-6);
    EXPECT_NEAR(rate.stretches[0].lower95[1].y(), PoissonSums::lower95(30), 1e-6);
    EXPECT_NEAR(rate.stretches[1].upper95[3].y(), PoissonSums::upper95(15) * 2.0, 1e-6);
    EXPECT_NEAR(rate.scaleTop, PoissonSums::upper95(60), 1e-6);
    for (const HistoryPlot::Stretch &stretch : rate.stretches) {
        EXPECT_EQ(stretch.lower95.size(), stretch.value.size());
        EXPECT_EQ(stretch.upper95.size(), stretch.value.size());
    }

    // The dose: doseSum/doseSeconds, with the counts' relative band; the third bin had no
    // usable sensitivity, so the dose has a gap there that the CPM does not.
    const HistoryPlot::Curve dose = plot.dose();
    ASSERT_EQ(dose.stretches.size(), 2u);
    EXPECT_EQ(dose.stretches[0].value, steps({{t0, 0.005}}));
    EXPECT_EQ(dose.stretches[1].value, steps({{t0 + 180'000, 0.005}}));
    EXPECT_NEAR(dose.stretches[0].upper95[0].y(), 0.005 * PoissonSums::upper95(30) / 30.0, 1e-9);
}

TEST(HistoryPlotTest, aCountedBinWithoutPulsesIsZeroNotAGap)
{
    const HistoryPlot plot(minuteBins({{60, 0, 0.0, 60}}), {});
    ASSERT_EQ(plot.countRate().stretches.size(), 1u);
    EXPECT_EQ(plot.countRate().stretches[0].value, steps({{t0, 0.0}}));
    // Nothing seen in a minute still allows up to 3.69 counts in it.
    EXPECT_NEAR(plot.countRate().stretches[0].upper95[0].y(), 3.689, 1e-3);
    EXPECT_EQ(plot.countRate().stretches[0].lower95, steps({{t0, 0.0}}));
    ASSERT_EQ(plot.dose().stretches.size(), 1u);
    EXPECT_EQ(plot.dose().stretches[0].value, steps({{t0, 0.0}}));
}

TEST(HistoryPlotTest, liveSecondsGrowTheirBinAndRunStartsAreKeptInside)
{
    HistoryPlot plot(minuteBins({{10, 5, 0.05, 10}, {0, 0, 0, 0}}), {t0 - 1, t0 + 5'000, t0 + 5'000});
    EXPECT_EQ(plot.runStarts(), std::vector<std::int64_t>{t0 + 5'000});
    plot.addMeasured(t0, t0 + 10'000); // the recorded seconds of the first bin

    // A second ends inside its bin when start ≤ end < start + 60 s.
    EXPECT_TRUE(plot.add({t0 + 60'000, 3, true, 0.03}));
    EXPECT_TRUE(plot.add({t0 + 119'999, 2, true, std::nullopt})); // sensitivity unusable
    EXPECT_TRUE(plot.add({t0 + 61'000, 9, false, std::nullopt}));  // a short buffer counts nothing
    EXPECT_FALSE(plot.add({t0 + 120'000, 1, true, 0.01}));
    EXPECT_FALSE(plot.add({t0 - 1, 1, true, 0.01}));
    const Bin &grown = plot.bins()[1];
    EXPECT_EQ(grown.countedSeconds, 2);
    EXPECT_EQ(grown.counts, 5);
    EXPECT_EQ(grown.doseSeconds, 1);
    EXPECT_DOUBLE_EQ(grown.doseSum, 0.03);
    EXPECT_EQ(plot.bins()[0].counts, 5);

    // The gap has filled: one stretch, the second bin at 60·5/2 CPM, drawn to its last second.
    ASSERT_EQ(plot.countRate().stretches.size(), 1u);
    EXPECT_EQ(plot.countRate().stretches[0].value,
              (QList<QPointF>{{double(t0), 30.0}, {double(t0 + 60'000), 30.0}, {double(t0 + 60'000), 150.0},
                              {double(t0 + 119'999), 150.0}}));

    plot.addRunStart(t0 + 70'000);
    plot.addRunStart(t0 + 120'000); // past the bins
    EXPECT_EQ(plot.runStarts(), (std::vector<std::int64_t>{t0 + 5'000, t0 + 70'000}));
}

TEST(HistoryPlotTest, aBinIsDrawnOverItsMeasuredPartAndTheOpenOneApart)
{
    // Four minute bins: a run from 20 s into the first to 40 s into the second; another from
    // 10 s into the fourth, which is open.
    HistoryPlot plot(minuteBins({{40, 40, 0, 0}, {40, 80, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}), {t0 + 20'000});
    plot.addMeasured(t0 + 20'000, t0 + 100'000);
    plot.addRunStart(t0 + 190'000);
    plot.add({t0 + 191'000, 3, true, std::nullopt});
    plot.add({t0 + 192'000, 1, true, std::nullopt});
    EXPECT_EQ(plot.drawnSpan(0), (std::pair<std::int64_t, std::int64_t>{t0 + 20'000, t0 + 60'000}));
    EXPECT_EQ(plot.drawnSpan(1), (std::pair<std::int64_t, std::int64_t>{t0 + 60'000, t0 + 100'000}));
    EXPECT_EQ(plot.drawnSpan(2), (std::pair<std::int64_t, std::int64_t>{t0 + 120'000, t0 + 180'000})); // unmarked
    EXPECT_EQ(plot.drawnSpan(3), (std::pair<std::int64_t, std::int64_t>{t0 + 190'000, t0 + 192'000}));
    EXPECT_EQ(plot.binAt(t0 + 179'999), std::optional<std::size_t>(2));
    EXPECT_EQ(plot.binAt(t0 + 240'000), std::nullopt);

    HistoryPlot::Curve rate = plot.countRate();
    ASSERT_EQ(rate.stretches.size(), 2u);
    EXPECT_EQ(rate.stretches[0].value, (QList<QPointF>{{double(t0 + 20'000), 60.0}, {double(t0 + 60'000), 60.0},
                                                       {double(t0 + 60'000), 120.0}, {double(t0 + 100'000), 120.0}}));
    EXPECT_FALSE(rate.open);
    plot.setLastBinOpen(true);
    rate = plot.countRate();
    // Open, the last bin is drawn apart; with a gap before it, it steps from nothing.
    ASSERT_EQ(rate.stretches.size(), 1u);
    ASSERT_TRUE(rate.open);
    EXPECT_EQ(rate.open->value, (QList<QPointF>{{double(t0 + 190'000), 120.0}, {double(t0 + 192'000), 120.0}}));
    EXPECT_EQ(rate.open->upper95.size(), 2);
    // The scale covers the closed bins' band, up to 80 counts' upper limit in 40 s, and the open
    // bin's 120 CPM; the open bin's band (4 counts in 2 s: up to 10.2416 counts, 307.2 CPM)
    // may run off it.
    EXPECT_NEAR(rate.scaleTop, PoissonSums::upper95(80) * 60.0 / 40.0, 1e-6);
    EXPECT_NEAR(rate.open->upper95.last().y(), 60.0 * 10.2416 / 2.0, 0.01);
    EXPECT_GT(rate.open->upper95.last().y(), rate.scaleTop);
}

} // namespace

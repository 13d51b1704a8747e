#pragma once

#include "RecordReader.h"
#include "Reading.h"

#include <QList>
#include <QPointF>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

// What the history charts draw, computed from the record's bins plus the seconds seen live
// that the record does not hold yet: stepped lines of the CPM and the dose broken at every
// gap, their 95 % bands, and where runs began. Plain data, so it is tested without a window.
//
// Times are milliseconds since the Unix epoch, UTC; a chart's x is such a time.
class HistoryPlot
{
public:
    // One second seen live, reduced to what a bin sums.
    struct Second
    {
        std::int64_t endedUtcMilliseconds = 0;
        std::int32_t pulses = 0;
        bool counted = false;
        // pulses ÷ sensitivity (µSv/h when summed over seconds and divided by their number),
        // absent when the sensitivity was not usable.
        std::optional<double> dose;

        static Second fromReading(const Reading &reading);
    };

    // One contiguous stretch of measured bins. Each bin contributes two points, at its start
    // and at its end, with its value: a step line whose every bin is visible, even alone.
    struct Stretch
    {
        QList<QPointF> value;
        QList<QPointF> lower95;
        QList<QPointF> upper95;
    };

    struct Curve
    {
        std::vector<Stretch> stretches;
        // The last bin while it is open (it holds now and is still filling), apart from the
        // stretches so that it can be drawn as such; from the last stretch's end when it
        // follows on from it, so the step up or down to it is there.
        std::optional<Stretch> open;
        // The least the value axis must reach, 0 when empty: every closed bin's upper band edge,
        // and the open bin's value. The open bin's band, as wide as a few seconds' counts allow
        // in its first seconds, may run off the top: followed, it moved the scale several
        // times a minute, squeezing the closed bins, and laid the chart out again each time.
        double scaleTop = 0.0;
    };


    // A labelled tick of the time axis.
    struct TimeTick
    {
        std::int64_t utcMilliseconds = 0;
        QString label;
        bool operator==(const TimeTick &) const = default;
    };
    // The time axis's ticks inside [fromUtc, toUtc), at most `mostTicks` of them, in local
    // time on whole units: the finest step of 1, 2, 5, 10, 15, 30 minutes, 1, 2, 3, 6, 12
    // hours, a day, a week (Mondays), 1, 3, 6 months, 1, 2, 5, 10… years that keeps within
    // mostTicks, each tick on a whole multiple of it (12:10, 12:20; every midnight; the first
    // of a month). Labels are as short as the span allows ("HH:mm" within a day, "MM-dd",
    // "yyyy-MM", "yyyy"; a longer one counts as two ticks) and never repeat: where one would
    // come back (a span of 24 hours that gains an hour as the clock goes forward), the later
    // tick is left out. Clock times over a span that crosses midnight carry the date ("MM-dd")
    // on a second line, under the first tick and under the first tick of each new day.
    static std::vector<TimeTick> timeTicks(std::int64_t fromUtcMilliseconds, std::int64_t toUtcMilliseconds,
                                           int mostTicks);

    HistoryPlot() = default;
    // `bins` are consecutive and of one width, as RecordReader::bins gives them.
    HistoryPlot(std::vector<RecordReader::Bin> bins, std::vector<std::int64_t> runStartsUtcMilliseconds);

    std::int64_t fromUtcMilliseconds() const;
    std::int64_t toUtcMilliseconds() const;
    const std::vector<RecordReader::Bin> &bins() const { return m_bins; }

    // Adds a second to the bin it ended in. Returns false, changing nothing, when it ended
    // outside the bins.
    bool add(const Second &second);
    // Marks [fromUtc, toUtc] as measured: a run, from the start of its first recorded second
    // to the end of its last. Each bin is drawn over the part of it that holds measured
    // seconds (those of add() as well), at least a second of it: a bin begins no earlier than
    // its first second and ends no later than its last. A bin nothing marks is drawn whole.
    void addMeasured(std::int64_t fromUtcMilliseconds, std::int64_t toUtcMilliseconds);
    // Whether the last bin is open: it holds now and the measurement is filling it.
    void setLastBinOpen(bool open) { m_lastBinOpen = open; }
    bool isLastBinOpen() const { return m_lastBinOpen; }
    // The bin that holds `utcMilliseconds`, if any; and the part of bin `index` that is drawn,
    // [from, to) in milliseconds.
    std::optional<std::size_t> binAt(std::int64_t utcMilliseconds) const;
    std::pair<std::int64_t, std::int64_t> drawnSpan(std::size_t index) const;
    // Marks a run that started at `utcMilliseconds`, if inside the bins and not yet marked.
    void addRunStart(std::int64_t utcMilliseconds);

    // CPM of each bin: 60·N/T, band 60/T times the ends of N's 95 % interval (PoissonInterval).
    Curve countRate() const;
    // Dose of each bin: doseSum/doseSeconds µSv/h, band the count rate's scaled to the dose.
    // Bins without a usable sensitivity are gaps here.
    Curve dose() const;
    // The run starts inside the bins, oldest first.
    const std::vector<std::int64_t> &runStarts() const { return m_runStarts; }

private:
    // The curve of the bins' `figureOf`, each bin a step over its drawn span.
    template <typename FigureOf>
    Curve curveOf(FigureOf figureOf) const;

    std::vector<RecordReader::Bin> m_bins;
    // Per bin, the measured part of it as far as known: [first, last] in milliseconds; first
    // after last while nothing marks it.
    std::vector<std::pair<std::int64_t, std::int64_t>> m_measured;
    std::vector<std::int64_t> m_runStarts;
    bool m_lastBinOpen = false;
};

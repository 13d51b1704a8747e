/*
 * Sums seconds into equal-width time bins and turns those bins into step curves with 95 % bands,
 * and separately picks labelled ticks for a time axis. The constructor takes the bins and places
 * the run starts; add() and addMeasured() then update the sums and the measured part of the bins
 * in place. curveOf() reads both back through drawnSpan(), so the curves reflect whatever was
 * added before they were asked for. Bins are found by dividing the offset from the first bin's
 * start by the first bin's width, which holds only while the bins are consecutive and of one
 * width. timeTicks() uses none of this state: it tries the step table from fine to coarse and
 * labels the first step that fits.
 */
#include "HistoryPlot.h"

#include "HistoryBins.h"

#include <QDateTime>
#include <QSet>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace {

// A step of the time axis: `count` minutes, days, weeks, months or years.
struct TickStep
{
    enum class Unit { Minute, Day, Week, Month, Year } unit;
    int count;

    // About how long it is, to tell how many ticks it would give.
    double milliseconds() const
    {
        constexpr double day = 86'400'000.0;
        switch (unit) {
        case Unit::Minute:
            return count * 60'000.0;
        case Unit::Day:
            return count * day;
        case Unit::Week:
            return count * 7.0 * day;
        // Average lengths are enough here: timeTicks() uses them only to skip steps, with one tick
        // of slack, and counts the real ticks afterwards.
        case Unit::Month:
            return count * 30.44 * day;
        case Unit::Year:
            break;
        }
        return count * 365.25 * day;
    }
};

using Unit = TickStep::Unit;
// Finest first; the hours are whole divisors of a day, in minutes.
constexpr TickStep tickSteps[] = {
    {Unit::Minute, 1},   {Unit::Minute, 2},   {Unit::Minute, 5},   {Unit::Minute, 10},  {Unit::Minute, 15},
    {Unit::Minute, 30},  {Unit::Minute, 60},  {Unit::Minute, 120}, {Unit::Minute, 180}, {Unit::Minute, 360},
    {Unit::Minute, 720}, {Unit::Day, 1},      {Unit::Week, 1},     {Unit::Month, 1},    {Unit::Month, 3},
    {Unit::Month, 6},    {Unit::Year, 1},     {Unit::Year, 2},     {Unit::Year, 5},     {Unit::Year, 10},
    {Unit::Year, 20},    {Unit::Year, 50},    {Unit::Year, 100},   {Unit::Year, 1000},
};

// The local times of `step`'s ticks inside [from, to).
std::vector<std::int64_t> tickTimes(const TickStep &step, std::int64_t from, std::int64_t to)
{
    std::vector<std::int64_t> times;
    // The loops below begin at the start of a day, month or minute that may lie before `from`, so
    // the range is checked here. Taking only later times than the last keeps the list strictly
    // ascending, which lets timeTicks() read the earliest and latest from its ends.
    const auto take = [&times, from, to](std::int64_t time) {
        if (time >= from && time < to && (times.empty() || time > times.back()))
            times.push_back(time);
    };
    const QDate first = QDateTime::fromMSecsSinceEpoch(from, Qt::LocalTime).date();
    const QDate last = QDateTime::fromMSecsSinceEpoch(to, Qt::LocalTime).date();
    switch (step.unit) {
    case Unit::Minute: {
        // From the first whole step of the local clock at or after `from`, to `to`.
        const QTime start = QDateTime::fromMSecsSinceEpoch(from, Qt::LocalTime).time();
        // Rounds up to a multiple of the step: 12:07 is minute 727, and with a step of 5 (727 + 4)
        // / 5 * 5 gives 730, or 12:10. Seconds are dropped, so 12:10:30 gives 12:10, which take()
        // refuses as before `from`. Late in the day the result can be 1440; the inner loop then
        // does nothing and the next date starts at minute 0.
        int minute = (start.hour() * 60 + start.minute() + step.count - 1) / step.count * step.count;
        for (QDate date = first; date <= last; date = date.addDays(1), minute = 0) {
            for (; minute < 1440; minute += step.count) {
                const QTime clock(minute / 60, minute % 60);
                const std::int64_t time = QDateTime(date, clock, Qt::LocalTime).toMSecsSinceEpoch();
                // Leaves only the inner loop; the outer one ends by itself once the date passes
                // `last`.
                if (time >= to)
                    break;
                // A time that a clock change skips comes back moved off the step: no tick there.
                const QDateTime shown = QDateTime::fromMSecsSinceEpoch(time, Qt::LocalTime);
                if (shown.date() == date && shown.time() == clock)
                    take(time);
            }
        }
        break;
    }
    case Unit::Day:
    case Unit::Week:
        for (QDate date = first; date <= last; date = date.addDays(1)) {
            // startOfDay() rather than a time of 00:00, because in some time zones a clock change
            // skips midnight and the day begins later.
            if (step.unit == Unit::Day || date.dayOfWeek() == Qt::Monday)
                take(date.startOfDay(Qt::LocalTime).toMSecsSinceEpoch());
        }
        break;
    case Unit::Month:
        for (QDate date(first.year(), first.month(), 1); date <= last; date = date.addMonths(1)) {
            // Counted from January, so a step of 3 gives January, April, July and October whatever
            // month the span begins in.
            if ((date.month() - 1) % step.count == 0)
                take(date.startOfDay(Qt::LocalTime).toMSecsSinceEpoch());
        }
        break;
    case Unit::Year:
        // Rounds the first year up to a multiple of the step: 2023 with a step of 5 adds 5 - 3 = 2
        // and gives 2025. The outer remainder turns the 5 that 2025 itself would add into 0.
        for (int year = first.year() + (step.count - first.year() % step.count) % step.count; year <= last.year();
             year += step.count)
            take(QDate(year, 1, 1).startOfDay(Qt::LocalTime).toMSecsSinceEpoch());
        break;
    }
    return times;
}

} // namespace

HistoryPlot::Second HistoryPlot::Second::fromReading(const Reading &reading)
{
    Second second;
    second.endedUtcMilliseconds = reading.endedUtcMilliseconds;
    second.counted = reading.report.counted;
    // A second that was not counted carries no pulses and no dose, whatever the reading's report
    // holds.
    second.pulses = second.counted ? reading.report.bufferPulses : 0;
    const std::optional<double> sensitivity = reading.doseSensitivity();
    if (second.counted && sensitivity)
        second.dose = double(second.pulses) / *sensitivity;
    return second;
}

// The measured ranges are sized from m_bins, not from the parameter, which has been moved from by
// then; this relies on m_bins being declared before m_measured. Starting at the largest and
// smallest values marks a bin as unmeasured and lets the first min and max in addMeasured() simply
// take over. Sorting the starts first means addRunStart() appends instead of inserting in the
// middle.
HistoryPlot::HistoryPlot(std::vector<RecordReader::Bin> bins, std::vector<std::int64_t> runStartsUtcMilliseconds)
    : m_bins(std::move(bins))
    , m_measured(m_bins.size(), {std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::min()})
{
    std::sort(runStartsUtcMilliseconds.begin(), runStartsUtcMilliseconds.end());
    for (const std::int64_t start : runStartsUtcMilliseconds)
        addRunStart(start);
}

std::int64_t HistoryPlot::fromUtcMilliseconds() const
{
    return m_bins.empty() ? 0 : m_bins.front().startUtcMilliseconds;
}

std::int64_t HistoryPlot::toUtcMilliseconds() const
{
    return m_bins.empty() ? 0 : m_bins.back().startUtcMilliseconds + m_bins.back().lengthSeconds * 1000;
}

bool HistoryPlot::add(const Second &second)
{
    if (m_bins.empty())
        return false;
    const std::int64_t t = second.endedUtcMilliseconds;
    // The end is exclusive, so a second that ended exactly where the last bin ends is refused.
    // This check also keeps the index below within m_bins.
    if (t < fromUtcMilliseconds() || t >= toUtcMilliseconds())
        return false;
    const std::int64_t width = m_bins.front().lengthSeconds * 1000;
    RecordReader::Bin &bin = m_bins[std::size_t((t - fromUtcMilliseconds()) / width)];
    // The second is marked as measured even if it was not counted; only counted seconds change the
    // sums. The dose has its own number of seconds, so seconds without a usable sensitivity do not
    // lower its average.
    addMeasured(t - 1000, t);
    if (second.counted) {
        ++bin.countedSeconds;
        bin.counts += second.pulses;
        if (second.dose) {
            bin.doseSum += *second.dose;
            ++bin.doseSeconds;
        }
    }
    return true;
}

void HistoryPlot::addRunStart(std::int64_t utcMilliseconds)
{
    if (m_bins.empty() || utcMilliseconds < fromUtcMilliseconds() || utcMilliseconds >= toUtcMilliseconds())
        return;
    const auto place = std::lower_bound(m_runStarts.begin(), m_runStarts.end(), utcMilliseconds);
    if (place == m_runStarts.end() || *place != utcMilliseconds)
        m_runStarts.insert(place, utcMilliseconds);
}

void HistoryPlot::addMeasured(std::int64_t fromUtcMilliseconds, std::int64_t toUtcMilliseconds)
{
    // The parameters hide the methods of the same names, hence `this->`. A stretch ending exactly
    // at the first bin's start is let through, as its last second belongs to that bin.
    if (m_bins.empty() || toUtcMilliseconds < this->fromUtcMilliseconds() || fromUtcMilliseconds >= this->toUtcMilliseconds())
        return;
    const std::int64_t width = m_bins.front().lengthSeconds * 1000;
    const std::int64_t first = std::max(fromUtcMilliseconds, this->fromUtcMilliseconds());
    const std::int64_t last = std::min(toUtcMilliseconds, this->toUtcMilliseconds());
    // A second belongs to the bin it ended in, so the bin that begins as the stretch ends is
    // marked too (with its first moment).
    for (std::size_t index = std::size_t((first - this->fromUtcMilliseconds()) / width);
         index < m_bins.size() && m_bins[index].startUtcMilliseconds <= last; ++index) {
        const std::int64_t binStart = m_bins[index].startUtcMilliseconds;
        // Bound by reference, so the range is widened in place and never narrowed. With 60 s bins
        // from 0, a stretch from 90'000 to 120'000 gives bin 1 the range 90'000 to 120'000 and bin
        // 2, if there is one, 120'000 to 120'000.
        auto &[measuredFrom, measuredTo] = m_measured[index];
        measuredFrom = std::min(measuredFrom, std::max(first, binStart));
        measuredTo = std::max(measuredTo, std::min(last, binStart + width));
    }
}

std::optional<std::size_t> HistoryPlot::binAt(std::int64_t utcMilliseconds) const
{
    if (m_bins.empty() || utcMilliseconds < fromUtcMilliseconds() || utcMilliseconds >= toUtcMilliseconds())
        return std::nullopt;
    return std::size_t((utcMilliseconds - fromUtcMilliseconds()) / (m_bins.front().lengthSeconds * 1000));
}

// `index` must be below the number of bins; it is not checked. A bin measured only at its first
// moment, 120'000, is drawn from 120'000 to 121'000.
std::pair<std::int64_t, std::int64_t> HistoryPlot::drawnSpan(std::size_t index) const
{
    const RecordReader::Bin &bin = m_bins[index];
    const std::int64_t start = bin.startUtcMilliseconds;
    const std::int64_t end = start + bin.lengthSeconds * 1000;
    const auto &[measuredFrom, measuredTo] = m_measured[index];
    if (measuredFrom > measuredTo)
        return {start, end};
    // At least a second wide: a bin whose one second ended as it began is still seen.
    const std::int64_t from = std::max(start, measuredFrom);
    return {from, std::min(end, std::max(measuredTo, from + 1000))};
}

template <typename FigureOf>
HistoryPlot::Curve HistoryPlot::curveOf(FigureOf figureOf) const
{
    // Each bin contributes the start and the end of its drawn span at one height; a gap ends
    // the stretch before it.
    Curve curve;
    bool inStretch = false;
    for (std::size_t index = 0; index < m_bins.size(); ++index) {
        const std::optional<HistoryBins::Figure> figure = figureOf(m_bins[index]);
        if (!figure) {
            inStretch = false;
            continue;
        }
        // Only the last bin can be open, so no closed bin follows once curve.open has been filled.
        const bool open = m_lastBinOpen && index + 1 == m_bins.size();
        Stretch *stretch = nullptr;
        if (open) {
            curve.open.emplace();
            stretch = &*curve.open;
        } else {
            if (!inStretch)
                curve.stretches.emplace_back();
            // While inStretch is true there is a stretch to continue, so back() is valid. The
            // pointer serves this pass only: a later emplace_back() may move the stretches.
            stretch = &curve.stretches.back();
        }
        const auto [from, to] = drawnSpan(index);
        const double start = double(from);
        const double end = double(to);
        // Joined only when the previous bin is drawn right up to this one's start; otherwise the
        // open bin stands apart. The exact comparison works because both are whole milliseconds,
        // which a double holds exactly at this size. inStretch is tested first, as stretches may
        // be empty.
        if (open && inStretch && curve.stretches.back().value.last().x() == start) {
            const Stretch &before = curve.stretches.back();
            stretch->value << before.value.last();
            stretch->lower95 << before.lower95.last();
            stretch->upper95 << before.upper95.last();
        }
        inStretch = true;
        stretch->value << QPointF(start, figure->value) << QPointF(end, figure->value);
        stretch->lower95 << QPointF(start, figure->lower95()) << QPointF(end, figure->lower95());
        stretch->upper95 << QPointF(start, figure->upper95()) << QPointF(end, figure->upper95());
        curve.scaleTop = std::max(curve.scaleTop, open ? figure->value : figure->upper95());
    }
    return curve;
}

HistoryPlot::Curve HistoryPlot::countRate() const
{
    return curveOf(&HistoryBins::countRate);
}

HistoryPlot::Curve HistoryPlot::dose() const
{
    return curveOf(&HistoryBins::dose);
}

std::vector<HistoryPlot::TimeTick> HistoryPlot::timeTicks(std::int64_t fromUtcMilliseconds,
                                                          std::int64_t toUtcMilliseconds, int mostTicks)
{
    const double span = double(toUtcMilliseconds - fromUtcMilliseconds);
    if (span <= 0.0 || mostTicks < 1)
        return {};
    for (const TickStep &step : tickSteps) {
        // Cheaply past the steps that are plainly too fine, before listing any.
        if (span / step.milliseconds() > mostTicks + 1)
            continue;
        const std::vector<std::int64_t> times = tickTimes(step, fromUtcMilliseconds, toUtcMilliseconds);
        if (int(times.size()) > mostTicks)
            continue;
        QString format;
        // A label longer than a clock time's five characters takes the room of two.
        const auto fits = [&times, &format, mostTicks] {
            // The format is captured by reference, so this judges the one the switch below
            // chooses. With room for 8, "MM-dd HH:mm" may have 4 ticks; the lower limit of 1 still
            // lets a single long label through.
            return int(times.size()) <= (format.size() > 5 ? std::max(1, mostTicks / 2) : mostTicks);
        };
        switch (step.unit) {
        case Unit::Minute:
            format = span <= 86'400'000.0 ? QStringLiteral("HH:mm") : QStringLiteral("MM-dd HH:mm");
            break;
        case Unit::Day:
        case Unit::Week: {
            const auto yearOf = [](std::int64_t time) {
                return QDateTime::fromMSecsSinceEpoch(time, Qt::LocalTime).date().year();
            };
            // The test for an empty list comes first, because front() and back() need an element.
            format = times.empty() || yearOf(times.front()) == yearOf(times.back()) ? QStringLiteral("MM-dd")
                                                                                    : QStringLiteral("yyyy-MM-dd");
            break;
        }
        case Unit::Month:
            format = QStringLiteral("yyyy-MM");
            break;
        case Unit::Year:
            format = QStringLiteral("yyyy");
            break;
        }
        if (!fits())
            continue;
        // Clock times over a span that crosses midnight carry the date under the first of them
        // and under the first of each new day, so no hour is read as another day's.
        const auto dateOf = [](std::int64_t time) { return QDateTime::fromMSecsSinceEpoch(time, Qt::LocalTime).date(); };
        // `to` is exclusive, so the last moment shown is one millisecond earlier: a span that ends
        // exactly at midnight does not count as crossing it.
        const bool dated = format == QStringLiteral("HH:mm") && dateOf(fromUtcMilliseconds) != dateOf(toUtcMilliseconds - 1);
        std::vector<TimeTick> ticks;
        QSet<QString> clockTimes;
        for (const std::int64_t time : times) {
            const QString clockTime = QDateTime::fromMSecsSinceEpoch(time, Qt::LocalTime).toString(format);
            // Compared before any date is appended, since a second line with the date would make a
            // repeated clock time look new.
            if (clockTimes.contains(clockTime))
                continue;
            clockTimes.insert(clockTime);
            QString label = clockTime;
            // Compared with the last tick kept, not the last one listed. Hourly ticks from 22:00
            // to 04:00 carry the date under 22:00 and 00:00.
            if (dated && (ticks.empty() || dateOf(ticks.back().utcMilliseconds) != dateOf(time)))
                label += QLatin1Char('\n') + dateOf(time).toString(QStringLiteral("MM-dd"));
            ticks.push_back({time, std::move(label)});
        }
        return ticks;
    }
    return {};
}

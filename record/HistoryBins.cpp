#include "HistoryBins.h"

#include "RateAverages.h"

#include <algorithm>
#include <array>

namespace {

// Round bin widths in seconds, finest first; past the last, whole multiples of it.
constexpr std::array<std::int64_t, 8> roundWidths{60, 300, 900, 3600, 10800, 21600, 86400, 604800};

// Floor division for times before the epoch too.
std::int64_t floorDivide(std::int64_t value, std::int64_t divisor)
{
    const std::int64_t quotient = value / divisor;
    return (value % divisor != 0 && (value < 0) != (divisor < 0)) ? quotient - 1 : quotient;
}

} // namespace

std::int64_t HistoryBins::binSecondsFor(std::int64_t spanSeconds)
{
    switch (spanSeconds) {
    case tenMinutes:
    case oneHour:
        return 60;
    case oneDay:
        return 300;
    case sevenDays:
        return 3600;
    default:
        break;
    }
    for (const std::int64_t width : roundWidths) {
        if (spanSeconds <= width * mostBinsForEverything)
            return width;
    }
    const std::int64_t widest = roundWidths.back();
    const std::int64_t multiple = (spanSeconds + widest * mostBinsForEverything - 1) / (widest * mostBinsForEverything);
    return widest * multiple;
}

std::int64_t HistoryBins::binStart(std::int64_t utcMilliseconds, std::int64_t binSeconds)
{
    const std::int64_t width = binSeconds * 1000;
    return floorDivide(utcMilliseconds, width) * width;
}

HistoryBins::Bins HistoryBins::at(std::int64_t nowUtc, std::int64_t spanSeconds, std::optional<std::int64_t> firstUtc,
                                  std::optional<std::int64_t> lastUtc)
{
    const bool whole = spanSeconds == everything;
    std::int64_t first = nowUtc - spanSeconds * 1000;
    std::int64_t last = nowUtc;
    if (whole) {
        first = std::min(nowUtc - emptyEverythingSeconds * 1000, firstUtc.value_or(nowUtc));
        last = std::max(nowUtc, lastUtc.value_or(nowUtc));
        spanSeconds = (last - first) / 1000 + 1;
    }
    Bins bins;
    bins.binSeconds = binSecondsFor(spanSeconds);
    bins.toUtcMilliseconds = binStart(last, bins.binSeconds) + bins.binSeconds * 1000;
    // A fixed span is that many whole bins; everything begins with the bin of its first second.
    bins.fromUtcMilliseconds = whole ? binStart(first, bins.binSeconds) : bins.toUtcMilliseconds - spanSeconds * 1000;
    return bins;
}

std::optional<HistoryBins::Figure> HistoryBins::countRate(const RecordReader::Bin &bin)
{
    if (bin.countedSeconds <= 0)
        return std::nullopt;
    const RateAverages::Average rate = RateAverages::average(bin.counts, bin.countedSeconds);
    return Figure{rate.countsPerMinute(), rate.lower95() * 60.0, rate.upper95() * 60.0};
}

std::optional<HistoryBins::Figure> HistoryBins::dose(const RecordReader::Bin &bin)
{
    if (bin.doseSeconds <= 0)
        return std::nullopt;
    const double dose = bin.doseSum / double(bin.doseSeconds);
    // The dose is the count rate scaled by the sensitivity, so its interval is the counts'
    // interval scaled alike: the bin's dose per count times each end. A bin without a pulse
    // has no dose per count of its own and shows no band.
    const RateAverages::Average rate = RateAverages::average(bin.counts, bin.countedSeconds);
    if (rate.countsPerSecond <= 0.0)
        return Figure{dose, dose, dose};
    const double perCountPerSecond = dose / rate.countsPerSecond;
    return Figure{dose, rate.lower95() * perCountPerSecond, rate.upper95() * perCountPerSecond};
}

#pragma once

#include "RecordReader.h"

#include <cstdint>
#include <optional>

// The spans the history is shown over, the bins each is drawn in and each bin's figures, for
// the history window and the station's page alike, so that both draw the same bins.
// Times are milliseconds since the Unix epoch, UTC.
class HistoryBins
{
public:
    // The spans of fixed length, in seconds, and the whole record.
    static constexpr std::int64_t tenMinutes = 600;
    static constexpr std::int64_t oneHour = 3600;
    static constexpr std::int64_t oneDay = 86400;
    static constexpr std::int64_t sevenDays = 604800;
    static constexpr std::int64_t everything = 0;
    // The most bins the whole record is drawn in.
    static constexpr std::int64_t mostBinsForEverything = 2000;
    // An empty record drawn as everything shows the last hour.
    static constexpr std::int64_t emptyEverythingSeconds = 3600;

    // The bin width, in seconds, for a span of `spanSeconds`; a span that is not one of the
    // fixed four (the whole record) gets the smallest round width that keeps it within
    // mostBinsForEverything bins. Always a whole number of minutes, as the record bins.
    static std::int64_t binSecondsFor(std::int64_t spanSeconds);
    // The start of the bin of width `binSeconds` that holds `utcMilliseconds`: bins lie on
    // whole multiples of their width since the epoch, as the record's do.
    static std::int64_t binStart(std::int64_t utcMilliseconds, std::int64_t binSeconds);

    // What a span covers at `nowUtc`: [from, to) in bins of binSeconds, the last bin the open one
    // that holds now. A fixed span is that many bins; everything reaches back to `firstUtc`, the
    // earliest second to be shown, and at least emptyEverythingSeconds, and on to `lastUtc`, the
    // latest, where that lies ahead of now (a fast replay's seconds, dated as if heard live).
    struct Bins
    {
        std::int64_t fromUtcMilliseconds = 0;
        std::int64_t toUtcMilliseconds = 0;
        std::int64_t binSeconds = 60;
        std::int64_t count() const { return (toUtcMilliseconds - fromUtcMilliseconds) / (binSeconds * 1000); }
    };
    static Bins at(std::int64_t nowUtc, std::int64_t spanSeconds, std::optional<std::int64_t> firstUtc,
                   std::optional<std::int64_t> lastUtc = std::nullopt);

    // A bin's height and the ends of its 95 % interval, which at low counts is not symmetric.
    struct Figure
    {
        double value = 0.0;
        double lower = 0.0;
        double upper = 0.0;
        double lower95() const { return lower; }
        double upper95() const { return upper; }
    };
    // CPM of a bin: 60·N/T, between 60/T times the exact limits of N counts (PoissonInterval);
    // nothing for a bin without a counted second (a gap).
    static std::optional<Figure> countRate(const RecordReader::Bin &bin);
    // Dose of a bin: doseSum/doseSeconds µSv/h, its interval the count rate's scaled alike;
    // nothing without a second of usable sensitivity.
    static std::optional<Figure> dose(const RecordReader::Bin &bin);
};

#pragma once

#include "RecordSchema.h"
#include "SourceKind.h"

#include <QCoreApplication>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

// Reads the record for the history window and the export, through a connection of its own
// that only reads: it sees what the recorder has committed, never a half-written batch.
// Every span is read from the per-minute or per-hour sums, never by scanning the seconds.
class RecordReader
{
    Q_DECLARE_TR_FUNCTIONS(RecordReader)

public:
    // One bin of the history: the recorded seconds of one input kind that ended inside
    // [startUtcMilliseconds, startUtcMilliseconds + lengthSeconds · 1000).
    struct Bin
    {
        std::int64_t startUtcMilliseconds = 0;
        std::int64_t lengthSeconds = 0;
        // Counted seconds inside the bin; 0 means nothing was measured there: a gap.
        std::int64_t countedSeconds = 0;
        // Pulses in those seconds (N).
        std::int64_t counts = 0;
        // Σ pulses ÷ sensitivity over the counted seconds whose sensitivity was usable, and
        // how many those were: their quotient is the bin's mean dose in µSv/h.
        double doseSum = 0.0;
        std::int64_t doseSeconds = 0;
        // Sound lost inside the bin, in samples at 22,050 per second.
        std::int64_t samplesLost = 0;
        // The input kind whose seconds these are.
        SourceKind source = SourceKind::SoundCard;
    };

    // One run as recorded, with its number in the record and the version that recorded it.
    struct Run : RecordSchema::RunRow
    {
        std::int64_t id = 0;
        QString version;
    };

    // One recorded second, as the export writes it.
    struct Second : RecordSchema::SecondRow
    {
        std::int64_t runId = 0;
        SourceKind source = SourceKind::SoundCard;
    };

    // What the record holds of one input kind.
    struct Holding
    {
        SourceKind source = SourceKind::SoundCard;
        std::int64_t runs = 0;
        // Its first and last recorded seconds; absent when no run of it has one.
        std::optional<std::int64_t> firstSecondUtcMilliseconds;
        std::optional<std::int64_t> lastSecondUtcMilliseconds;
    };
    // Input kinds to read: one, or every kind (nothing).
    using Sources = std::optional<SourceKind>;

    // Opens `path` for reading; nothing, with the reason in `error`, when it is missing or is
    // not a record of ours.
    static std::unique_ptr<RecordReader> open(const QString &path, QString *error);
    ~RecordReader();
    RecordReader(const RecordReader &) = delete;
    RecordReader &operator=(const RecordReader &) = delete;

    // Bins of `binSeconds` (a multiple of 60; nothing otherwise) covering [fromUtc, toUtc),
    // oldest first, every bin present (gaps as countedSeconds 0), for the runs of `source`.
    // Bins lie on whole multiples of binSeconds since the epoch, so the first one starts at
    // fromUtc rounded down to such a multiple (a whole minute, hour, day in UTC) and a bin
    // keeps its place as the span moves. Bins of whole hours are read from the per-hour sums.
    std::vector<Bin> bins(std::int64_t fromUtcMilliseconds, std::int64_t toUtcMilliseconds, std::int64_t binSeconds,
                          SourceKind source) const;
    // The runs of `sources` that overlap [fromUtc, toUtc), oldest first. A run without an end
    // (running, or cut short by a crash) lasts until its last recorded second.
    std::vector<Run> runs(std::int64_t fromUtcMilliseconds, std::int64_t toUtcMilliseconds, Sources sources) const;
    // The time of the first and last recorded second of `sources`, if any.
    std::optional<std::pair<std::int64_t, std::int64_t>> extent(Sources sources) const;
    // What the record holds of each input kind it has a run of, in the order of the kinds.
    std::vector<Holding> holdings() const;
    // What the record holds, in words for a message that found nothing where it looked: "it
    // holds 3 replay runs (… to …) and 1 simulation run (…)", or "it holds no runs yet".
    QString describeHoldings() const;

    // Calls `take` for every recorded second of `sources` that ended in [fromUtc, toUtc), in
    // order of time, until it returns false. Returns false when the record could not be read.
    bool forEachSecond(std::int64_t fromUtcMilliseconds, std::int64_t toUtcMilliseconds, Sources sources,
                       const std::function<bool(const Second &)> &take) const;
    // Calls `take` for every minute of each of `sources` in which something was recorded,
    // beginning in [fromUtc rounded down to a whole minute, toUtc), in order of time (and of
    // kind within a minute).
    bool forEachMinute(std::int64_t fromUtcMilliseconds, std::int64_t toUtcMilliseconds, Sources sources,
                       const std::function<bool(const Bin &)> &take) const;

    // A stretch of time, [fromUtc, toUtc).
    struct Period
    {
        std::int64_t fromUtcMilliseconds = 0;
        std::int64_t toUtcMilliseconds = 0;
    };
    // The stretches in which any of the conditions named in `kinds` (the watch's keys: "warn",
    // "storm", …) was raised in a run of `source`, as its events say, clipped to
    // [fromUtc, toUtc); a condition still raised at the end of the record lasts to toUtc.
    // Oldest first; they may overlap. Nothing, with lastError(), when it cannot be read.
    std::optional<std::vector<Period>> raisedPeriods(std::int64_t fromUtcMilliseconds, std::int64_t toUtcMilliseconds,
                                                     SourceKind source,
                                                     const QStringList &kinds) const;
    // The per-hour sums of `source` for the whole hours in [fromUtc, toUtc) that none of
    // `excluded` touches, added up; countedSeconds 0 when there are none. Nothing, with
    // lastError(), when the record cannot be read.
    std::optional<Bin> hourSumsOutside(std::int64_t fromUtcMilliseconds, std::int64_t toUtcMilliseconds,
                                       SourceKind source, const std::vector<Period> &excluded) const;
    // The per-hour sums of `source` in [fromUtc, toUtc), split into the UTC calendar days,
    // months or years they fall in (the periods of a dose summary), oldest first; a period
    // with nothing recorded is left out. Nothing, with lastError(), when it cannot be read.
    enum class Calendar { Day, Month, Year };
    std::optional<std::vector<Bin>> calendarSums(std::int64_t fromUtcMilliseconds, std::int64_t toUtcMilliseconds,
                                                 SourceKind source, Calendar calendar) const;

    // The record's file, as given to open().
    const QString &path() const { return m_path; }
    // The reason the last read failed, or "".
    const QString &lastError() const { return m_lastError; }

private:
    RecordReader() = default;
    // Calls `take` for every row of the per-hour or per-minute sums of `sources` beginning in
    // [fromUtc, toUtc), in order of time, until it returns false; false when it cannot be read.
    bool forEachSums(bool hourly, std::int64_t fromUtcMilliseconds, std::int64_t toUtcMilliseconds, Sources sources,
                     const std::function<bool(const Bin &)> &take) const;

    QString m_path;
    QString m_connectionName;
    mutable QString m_lastError;
};

#pragma once

#include "SourceKind.h"

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QUrlQuery>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class RecordReader;
class StationStatus;
struct Reading;

// The answers of the station's JSON API, which its page is built on and which anyone else may
// read: the latest reading, the station's state, and the history and runs from the record.
// Plain data in and out, so it is tested without a server. Times are ISO 8601 in UTC.
class StationApi
{
public:
    // An answer: its HTTP status and its JSON body.
    struct Answer
    {
        int status = 200;
        QJsonValue body;
    };

    // The most bins one history answer holds.
    static constexpr std::int64_t mostBins = 20000;

    // The wall clock, in milliseconds since the Unix epoch (UTC); replaceable for tests.
    using WallClock = std::function<std::int64_t()>;

    // `recordPath` is the record the history and the runs are read from ("" for none), and
    // `source` the kind of input whose runs they show.
    StationApi(const StationStatus *status, QString recordPath, SourceKind source);
    ~StationApi();
    StationApi(const StationApi &) = delete;
    StationApi &operator=(const StationApi &) = delete;

    void setWallClock(WallClock clock) { m_wallClock = std::move(clock); }

    // /api/now: the latest reading as the console's --json gives it; 503 before the first.
    Answer now() const;
    // /api/status, and each message of the live stream: the four fields' texts as the window
    // shows them, the state (averages with their intervals, alarms, health), the station id,
    // the input and the tube, and whether readings are arriving.
    QJsonObject status() const;
    // /api/history?from=ISO&to=ISO&bin=SECONDS, or ?span=600|3600|86400|604800|all for the
    // spans of the history window with its bins: the bins with something counted, each with
    // its counts, counted seconds, CPM and dose and their 95 % intervals; the run starts.
    Answer history(const QUrlQuery &query) const;
    // /api/runs?from=ISO&to=ISO: the runs that overlap the span (by default all of them).
    Answer runs(const QUrlQuery &query) const;

    // A reading is "live" while the last one ended at most this long ago.
    static constexpr std::int64_t liveMilliseconds = 3000;

private:
    // The reader, opened on first use and again after a failed read; nothing while the record
    // does not exist yet or cannot be read, with the reason in `error`.
    RecordReader *reader(QString *error) const;
    void forgetReader() const;
    // The input whose runs are asked for with source=…: the station's own without it, nothing
    // for a name that is not one.
    std::optional<SourceKind> sourceAsked(const QUrlQuery &query) const;

    const StationStatus *m_status;
    QString m_recordPath;
    SourceKind m_source;
    WallClock m_wallClock;
    mutable std::unique_ptr<RecordReader> m_reader;
};

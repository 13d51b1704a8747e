#pragma once

#include "HistoryPlot.h"
#include "Reading.h"
#include "SourceKind.h"
#include "WallClock.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

class MeasurementSession;
class RecordReader;

// What the history shows, without a window: the record read through its binned queries for a
// span and a kind of input, and the seconds seen live that the record has not committed yet,
// laid over its bins so that the open bin grows every second without counting any twice.
// The history window draws it; tests drive it with a session alone.
class HistoryModel : public QObject
{
    Q_OBJECT

public:
    // The most live seconds kept while the record does not take them (recording off or
    // failing): seven days, about 15 MB.
    static constexpr std::size_t mostPendingSeconds = 7 * 86400;

    // How the record could be read at the last query.
    enum class RecordState {
        Read,
        NotRecording, // no record is kept: only what was seen live is shown
        NothingYet,   // the record is not there yet; it begins at the first Start
        NoneOfTheKind, // read, but it holds nothing of the kind shown; recordError() says what it holds
        Unreadable,   // recordError() says why
    };

    // Shows the record at `recordPath` ("" for none); the live seconds are those of `session`,
    // which must outlive the model.
    HistoryModel(const MeasurementSession &session, QString recordPath, QObject *parent = nullptr);
    ~HistoryModel() override;

    // The wall clock, in milliseconds since the Unix epoch (UTC); replaceable for tests.
    void setWallClock(WallClock clock) { m_wallClock = std::move(clock); }

    // Queries the record again for `spanSeconds` (HistoryBins' spans) of the runs of
    // `source`, and lays the live seconds over it when they are of that source.
    void refresh(std::int64_t spanSeconds, SourceKind source);

    const HistoryPlot &plot() const { return m_plot; }
    std::int64_t binSeconds() const { return m_binSeconds; }
    SourceKind source() const { return m_source; }
    const QString &recordPath() const { return m_recordPath; }
    RecordState recordState() const { return m_recordState; }
    const QString &recordError() const { return m_recordError; }
    // The live seconds the record did not hold at the last query.
    std::size_t pendingSeconds() const { return m_pending.size(); }

    // The record's reader, opened when it can be (for an export of what is shown); null
    // otherwise, with recordState() saying why. While held, a failed query keeps it open.
    RecordReader *openReader();
    void holdReader(bool held) { m_readerHeld = held; }

signals:
    // The bins shown took a live second or a run's start: draw them again.
    void changed();
    // A live second ended past the bins shown (the open bin has closed): query again.
    void spanPassed();

private:
    bool openRecord();
    void takeReading(const Reading &reading);
    void takeMeasurementStart();
    // Whether a live second past the bins shown means the span has moved on: a span up to
    // now does not follow a fast replay's seconds ahead of it.
    bool passes(const HistoryPlot::Second &second) const;

    const MeasurementSession &m_session;
    QString m_recordPath;
    std::unique_ptr<RecordReader> m_reader;
    RecordState m_recordState = RecordState::NothingYet;
    QString m_recordError;
    bool m_readerHeld = false;
    WallClock m_wallClock;

    SourceKind m_source = SourceKind::SoundCard;
    std::int64_t m_spanSeconds = 0;
    HistoryPlot m_plot;
    std::int64_t m_binSeconds = 60;
    // The live seconds and run starts the record did not hold at the last query.
    std::deque<HistoryPlot::Second> m_pending;
    std::vector<std::int64_t> m_pendingRunStarts;
};

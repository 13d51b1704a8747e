#pragma once

#include "RecordSchema.h"
#include "SourceKind.h"
#include "WallClock.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class MeasurementSession;
class QSqlError;
struct Reading;

// Keeps every reading of a session in the record: a run per Start, a row per second, the
// per-minute and per-hour sums, and events. Writes in batches, so at most
// `commitEveryReadings` readings (10 s of measurement) are unsaved at any moment.
//
// A fault (a folder or file that cannot be written, a full disk, a file that is not a record of
// ours, a record written by a newer version) is reported through problem(), and recording
// stops until the next Start tries again; the measurement itself never depends on the record.
// A record deleted or moved away while open is begun again at its path; one replaced there by
// a file that is not ours stops recording and is never written to.
class Recorder : public QObject
{
    Q_OBJECT

public:
    // A batch is written once it holds this many readings, `commitAfterMilliseconds` after
    // its first reading or event, at the end of a run and when the recorder is destroyed.
    static constexpr int commitEveryReadings = 10;
    static constexpr int commitAfterMilliseconds = 10'000;
    // How long a write waits for another copy of the meter to finish its own batch. A batch
    // takes milliseconds, so only a foreign program holding the record locks us out longer.
    static constexpr int busyTimeoutMilliseconds = 1000;
    // While the record stays locked the readings wait in memory, for up to an hour of them,
    // and a write is tried again every commitAfterMilliseconds.
    static constexpr int backlogLimitReadings = 3600;

    // $XDG_DATA_HOME/kovarin/record.sqlite (~/.local/share/kovarin/record.sqlite by default).
    static QString defaultPath();

    // Nothing is opened or created before the first Start or event.
    explicit Recorder(const QString &path, QObject *parent = nullptr);
    // Ends the run in progress and writes what is pending.
    ~Recorder() override;

    const QString &path() const { return m_path; }
    // False while a fault keeps the record from being written (until a Start finds it usable).
    bool isRecording() const { return m_state != State::Stopped; }
    // The clock runs and events are dated by; replaceable for tests.
    void setWallClock(WallClock clock) { m_wallClock = std::move(clock); }

    // Records every measurement of `session` from now on: Start, readings, the end.
    void follow(MeasurementSession *session);
    // Keeps a state change (an alarm raised or cleared, the tube's health) with the time and
    // the run in progress, if any. `kind` is a short fixed name, `detail` free text.
    void recordEvent(const QString &kind, const QString &detail);
    // Writes what is pending now (for a reader that must see the latest second).
    void commit();

signals:
    // Recording could not start or has stopped, or is held up, or the record was begun again
    // after it went from its path; in English. A fault met again at the next Start, with
    // nothing lost, is not said again.
    void problem(const QString &message);
    // The record is written again after a fault was said; in English, said once.
    void resumed(const QString &message);
    // A batch has been written: readers of the record see it now.
    void committed();

private:
    enum class State { NotOpened, Open, Stopped };
    // The device and inode of a file: which file a path names at a given moment.
    using FileIdentity = std::pair<std::uint64_t, std::uint64_t>;

    // A run as it goes to the record; `id` is known once its row has been written.
    struct Run : RecordSchema::RunRow
    {
        std::optional<std::int64_t> id;
        bool dirty = false; // its row needs writing
    };

    // One second waiting for the next batch.
    struct Second : RecordSchema::SecondRow
    {
        std::shared_ptr<Run> run;
    };

    struct Event
    {
        std::shared_ptr<Run> run; // null outside a run
        std::int64_t utcMilliseconds = 0;
        QString kind;
        QString detail;
    };

    // What a batch adds to one row of the per-minute or per-hour table.
    struct Sums
    {
        std::int64_t countedSeconds = 0;
        std::int64_t counts = 0;
        double doseSum = 0.0;
        std::int64_t doseSeconds = 0;
        std::int64_t samplesLost = 0;
    };
    using BinKey = std::pair<SourceKind, std::int64_t>; // source, bin start

    struct Statements;

    void onMeasurementStarted(MeasurementSession *session);
    void onReading(const Reading &reading);
    void onCapturingChanged(bool capturing);
    void endRun();
    void markDirty(const std::shared_ptr<Run> &run);
    void schedule();
    // Whether the record is open and still the file at its path; `retry` opens it again after
    // a fault (at Start), otherwise a fault stays until then.
    bool ensureOpen(bool retry);
    // Opens or lays out the record; the reason it cannot be used, or "".
    QString openRecord();
    // Whether the open record is still the file at the path; if not, closes it and opens what
    // is there now, or stops recording.
    bool stillAtPath();
    // Leaves the open record that has gone from the path: checkpoints and closes it, and
    // removes its log and index from beside the path.
    void leaveMovedRecord();
    // Lets what is pending go into a record other than the one its runs were written to:
    // every run it belongs to is written there anew.
    void rebindPendingRuns();
    // Writes the batch in one transaction; false, with the error, when it is still pending.
    bool writePending(QSqlError *error);
    void writeFailed(const QSqlError &error);
    // Stops recording; says `message` unless `reason` is the one said last and nothing unsaved
    // is lost with it.
    void stopRecording(const QString &message, const QString &reason);
    void closeDatabase();

    QString m_path;
    QString m_connectionName;
    State m_state = State::NotOpened;
    WallClock m_wallClock;
    std::unique_ptr<Statements> m_statements;
    std::shared_ptr<Run> m_currentRun;
    std::vector<std::shared_ptr<Run>> m_dirtyRuns;
    std::vector<Second> m_seconds;
    std::vector<Event> m_events;
    std::map<BinKey, Sums> m_minutes;
    std::map<BinKey, Sums> m_hours;
    // The file the open record is, to notice it deleted or replaced at its path, and its log
    // and index as they were at opening, to know them for ours once it has gone.
    std::optional<FileIdentity> m_identity;
    std::optional<FileIdentity> m_logIdentity;
    std::optional<FileIdentity> m_indexIdentity;
    // The fault said last; "" once recording goes on again.
    QString m_lastFault;
    QTimer m_commitTimer;
    bool m_toldBusy = false;
    // The last write found the record locked: the next try waits for the timer.
    bool m_heldUp = false;
};

#pragma once

#include "RecordFault.h"
#include "RecordSchema.h"
#include "SourceKind.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QSqlError;
class QThread;

// The record's writing side, on a thread of its own so that no write, fsync or lock ever
// holds up the event loop that takes the readings. Recorder hands it every run, second and
// event in order; it writes them in batches, and owns every fault of the file: a lock is a
// hold-up (the readings wait in memory), anything else stops recording until a retry, with
// a growing wait, finds the record usable again. Everything here runs on the writer's
// thread; the signals reach Recorder queued.
class RecordWriter : public QObject
{
    Q_OBJECT

public:
    explicit RecordWriter(const QString &path);
    ~RecordWriter() override;

    // Ends any run in progress and begins `start` (a run as it is at its Start: no end, no
    // seconds); its row is written at once. A record that could not be written is tried again now.
    void beginRun(const RecordSchema::RunRow &start);
    // The input of the run in progress, once it is known (the sound server's input chosen).
    void relabelRun(const QString &inputLabel);
    // A second as it is handed over: its row, and the reading's sensitivity when the second
    // gives a dose.
    struct HandedSecond
    {
        RecordSchema::SecondRow row;
        std::optional<double> doseSensitivity;
    };
    // Seconds of the run in progress, in order.
    void addSeconds(const std::vector<HandedSecond> &seconds);
    // Ends the run in progress at `endedUtcMilliseconds`, or at its last second if that is
    // later (a fast replay runs ahead of the clock), and writes what is pending.
    void endRun(std::int64_t endedUtcMilliseconds);
    // Within a run, an event is dated no earlier than the run's last second, for the same reason.
    void addEvent(std::int64_t utcMilliseconds, const QString &kind, const QString &detail);
    void commit();
    // At exit: ends the run in progress, writes what is pending (a few more tries while
    // another program holds the record), says what stays unsaved, closes the record and
    // moves this object to `home`, where it is then deleted.
    void finish(std::int64_t endedUtcMilliseconds, QThread *home);

signals:
    void problem(const QString &message);
    void resumed(const QString &message);
    void committed();
    void recordingChanged(bool recording);

private:
    enum class State {
        NotOpened, // nothing opened yet
        Open,
        HeldUp,    // another program holds the record: what is pending waits for the retry
        Faulted,   // cannot be written: nothing is kept until the retry finds it usable
    };
    // The device and inode of a file: which file a path names at a given moment.
    using FileIdentity = std::pair<std::uint64_t, std::uint64_t>;

    // A run as it goes to the record; `id` is known once its row has been written.
    struct Run : RecordSchema::RunRow
    {
        std::optional<std::int64_t> id;
        // The file its row is in, to know it when the record is opened again after a fault.
        std::optional<FileIdentity> file;
        // The first and last seconds as the record has them, for when a batch is given up.
        std::optional<std::int64_t> committedFirstSecondUtcMilliseconds;
        std::optional<std::int64_t> committedLastSecondUtcMilliseconds;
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

    bool isOpen() const { return m_statements != nullptr; }
    bool hasPending() const { return !m_dirtyRuns.empty() || !m_seconds.empty() || !m_events.empty(); }
    void setState(State state);
    void addSecond(const RecordSchema::SecondRow &second, std::optional<double> doseSensitivity);
    void markDirty(const std::shared_ptr<Run> &run);
    void schedule();
    void scheduleRetry();
    void retry();
    // Writes what is pending now, opening the record if need be.
    void write();
    // Opens the record; false when it cannot be had now (held up, or a fault said).
    bool tryOpen();
    // Opens or lays out the record; why it cannot be used, or nothing.
    std::optional<RecordFault> openRecord();
    // Whether the open record is still the file at the path; if not, closes it and opens what
    // is there now, or stops recording.
    bool stillAtPath();
    // Leaves the open record that has gone from the path: checkpoints and closes it, and
    // removes its log and index from beside the path.
    void leaveMovedRecord();
    // Lets what is pending go into a record other than the one its runs were written to:
    // every run it belongs to is written there anew.
    void rebindPendingRuns();
    // After a fault, the record opened again may be another file than the runs were
    // written to: those runs begin again in it, the run in progress with what follows.
    void rebindAfterReopen(const std::optional<FileIdentity> &previous);
    // Writes the batch in one transaction; false, with the error and the errno behind it,
    // when it is still pending.
    bool writePending(QSqlError *error, int *systemError);
    void writeFailed(const QSqlError &error, int systemError);
    // A batch went in; `withSeconds` when it held seconds, which alone shows that recording
    // goes on after a fault.
    void written(bool withSeconds);
    // The record is locked by another program: what is pending waits, said once.
    void holdUp();
    // Stops recording until a retry finds the record usable; says `message` unless `reason`
    // is the one said last and nothing unsaved is lost with it. A record that opened but
    // would not take a write may stay open for the retries.
    enum class KeepOpen { No, Yes };
    void fault(const QString &message, const QString &reason, KeepOpen keepOpen = KeepOpen::No);
    // Drops the seconds and events of the batch; the runs keep what the record has of them.
    void dropPending();
    void closeDatabase();

    QString m_path;
    QString m_connectionName;
    State m_state = State::NotOpened;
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
    // Seconds measured while recording was stopped, for the word that it goes on again.
    std::int64_t m_unrecordedSeconds = 0;
    bool m_toldBusy = false;
    QTimer m_commitTimer;
    QTimer m_retryTimer;
    int m_retryDelayMilliseconds;
};

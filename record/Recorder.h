#pragma once

#include "WallClock.h"

#include <QMutex>
#include <QObject>
#include <QStandardPaths>
#include <QString>
#include <QThread>
#include <QTimer>
#include <QWaitCondition>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "RecordWriter.h"

class MeasurementSession;
struct Reading;

// Keeps every reading of a session in the record: a run per Start, a row per second, the
// per-minute and per-hour sums, and events. Writes in batches, so at most
// `commitEveryReadings` readings (10 s of measurement) are unsaved at any moment while the
// disk keeps up.
//
// The writing happens on a thread of its own (RecordWriter): this object, on the thread of
// the session, only hands each run, second and event over, so no write, fsync or lock of the
// file ever holds up the readings or the window. A record locked by another program (also
// when it is opened) holds the readings in memory until it is free, for up to an hour of
// them. Any other fault (a folder or file that cannot be written, a full disk, a limit of
// the process, a file that is not a record of ours, a record written by a newer version) is
// reported through problem() and recording stops, to be tried again by itself after 1, 2,
// 4, 8 and 16 s and then every 30 s, and at each Start; the measurement itself never
// depends on the record. A record deleted or moved away while open is begun again at its
// path; one replaced there by a file that is not ours stops recording and is never written to.
class Recorder : public QObject
{
    Q_OBJECT

public:
    // A batch is written once it holds this many readings, `commitAfterMilliseconds` after
    // its first reading or event, at the end of a run and when the recorder is destroyed.
    static constexpr int commitEveryReadings = 10;
    static constexpr int commitAfterMilliseconds = 10'000;
    // How long a write waits for another copy of the meter to finish its own batch. A batch
    // takes milliseconds, so only a foreign program holding the record locks us out longer;
    // the wait is the writer's thread's, never the readings'.
    static constexpr int busyTimeoutMilliseconds = 1000;
    // While the record stays locked the readings wait in memory, for up to an hour of them.
    static constexpr int backlogLimitReadings = 3600;
    // A record that cannot be had is tried again after this, twice as long each time up to
    // the longest.
    static constexpr int firstRetryMilliseconds = 1000;
    static constexpr int longestRetryMilliseconds = 30'000;
    // A batch of readings handed over waits this long at most for the writer to have taken
    // it, so that what is unsaved stays within a batch while the writer keeps up, and the
    // readings are never held up for longer when it does not (a stalled disk, a lock being
    // waited for).
    static constexpr int liveWaitMilliseconds = 25;

    // $XDG_DATA_HOME/kovarin/record.sqlite (~/.local/share/kovarin/record.sqlite by default).
    // Written here, so that the command line finds it without linking the record.
    static QString defaultPath()
    {
        return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
            + QStringLiteral("/kovarin/record.sqlite");
    }

    // Nothing is opened or created before the first Start or event.
    explicit Recorder(const QString &path, QObject *parent = nullptr);
    // Ends the run in progress and writes what is pending; waits for the writer, which
    // gives a record locked by another program a few seconds more.
    ~Recorder() override;

    const QString &path() const { return m_path; }
    // False while a fault keeps the record from being written (until a retry finds it usable).
    bool isRecording() const { return m_recording; }
    // The clock runs and events are dated by; replaceable for tests.
    void setWallClock(WallClock clock) { m_wallClock = std::move(clock); }

    // Records every measurement of `session` from now on: Start, readings, the end.
    void follow(MeasurementSession *session);
    // Keeps a state change (an alarm raised or cleared, the tube's health) with the time and
    // the run in progress, if any. `kind` is a short fixed name, `detail` free text.
    void recordEvent(const QString &kind, const QString &detail);
    // Writes what is pending now (for a reader that must see the latest second); `then`, if
    // given, is called here once the writer has done so, or found that it cannot.
    void commit(std::function<void()> then = {});
    // Whether the writer has handled everything handed to it so far. What it said of that is
    // posted to this object by then, and emitted here as the event loop delivers it.
    bool isSettled() const { return m_handled.load(std::memory_order_acquire) == m_handed; }

signals:
    // Recording could not start or has stopped, or is held up, or the record was begun again
    // after it went from its path; in English, or translated where a translator is installed.
    // A fault met again, with nothing lost, is not said again.
    void problem(const QString &message);
    // The record is written again after a fault or a hold-up was said; said once.
    void resumed(const QString &message);
    // A batch has been written: readers of the record see it now.
    void committed();

private:
    void onMeasurementStarted(const MeasurementSession *session);
    void onReading(const MeasurementSession *session, const Reading &reading);
    // Hands the seconds held here over to the writer, before anything else is handed.
    void handSeconds();
    void onCapturingChanged(const MeasurementSession *session, bool capturing);
    // Names the run by the input it measures from once that is known: a sound card's input is
    // chosen from the server's answer, after capturing has begun.
    void relabelIfChanged(const MeasurementSession *session);
    // Hands `work` to the writer's thread, after everything handed before it; `then` is
    // called here afterwards.
    void hand(std::function<void(RecordWriter &)> work, std::function<void()> then = {});
    // Waits until the writer has handled everything handed to it, for up to
    // liveWaitMilliseconds with a live input, and as long as it takes for one that runs ahead
    // of the clock (a fast replay would otherwise outrun the writer by thousands of seconds).
    void keepUpWith(const MeasurementSession *session);

    QString m_path;
    WallClock m_wallClock;
    QThread m_thread;
    std::unique_ptr<RecordWriter> m_writer;
    // Seconds not handed over yet: they go a batch at a time, or when anything else is handed.
    std::vector<RecordWriter::HandedSecond> m_unhanded;
    // Hands a batch that stopped growing over, commitAfterMilliseconds after its first second.
    QTimer m_handTimer;
    QString m_inputLabel; // the current run's input as last handed to the writer
    bool m_recording = true;
    quint64 m_handed = 0;
    std::atomic<quint64> m_handled{0};
    QMutex m_progressMutex;
    QWaitCondition m_progress; // the writer has handled another call
};

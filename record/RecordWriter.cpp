#include "RecordWriter.h"

#include "Recorder.h"
#include "SoundFormat.h"

#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QVariant>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr double samplesPerSecond = SoundFormat::samplesPerSecond;
constexpr int pageCacheKibibytes = 256;
// Tries at exit to write what a lock held up.
constexpr int exitAttempts = 3;

QString uniqueConnectionName()
{
    static std::atomic<int> serial{0};
    return QStringLiteral("kovarin-recorder-%1").arg(++serial);
}

// Text for a NOT NULL column: a null QString would be bound as NULL.
QVariant text(const QString &value)
{
    return value.isNull() ? QVariant(QStringLiteral("")) : QVariant(value);
}

QVariant optionalValue(const std::optional<std::int64_t> &value)
{
    return value ? QVariant::fromValue<qlonglong>(*value) : QVariant();
}

QVariant optionalValue(const std::optional<double> &value)
{
    return value ? QVariant(*value) : QVariant();
}

// The device and inode of the file at `path`, or nothing when there is none.
std::optional<std::pair<std::uint64_t, std::uint64_t>> fileIdentity(const QString &path)
{
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return std::nullopt;
    return std::pair{std::uint64_t(status.st_dev), std::uint64_t(status.st_ino)};
}

} // namespace

// The prepared statements of an open record.
struct RecordWriter::Statements
{
    explicit Statements(const QSqlDatabase &database)
        : insertRun(database)
        , updateRun(database)
        , insertSecond(database)
        , addToMinute(database)
        , addToHour(database)
        , insertEvent(database)
    {
    }

    bool prepare()
    {
        const QString addToBin = QStringLiteral(
            "INSERT INTO %1 (source, start_utc_ms, counted_seconds, counts, dose_sum, dose_seconds, samples_lost)"
            " VALUES (?, ?, ?, ?, ?, ?, ?)"
            " ON CONFLICT (source, start_utc_ms) DO UPDATE SET"
            " counted_seconds = counted_seconds + excluded.counted_seconds,"
            " counts = counts + excluded.counts,"
            " dose_sum = dose_sum + excluded.dose_sum,"
            " dose_seconds = dose_seconds + excluded.dose_seconds,"
            " samples_lost = samples_lost + excluded.samples_lost");
        return insertRun.prepare(QStringLiteral(
                   "INSERT INTO runs (source, input_label, started_utc_ms, threshold_text, dead_band_text,"
                   " sample_step_text, sensitivity_text, invert_input, dead_time_s, version)"
                   " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"))
            && updateRun.prepare(QStringLiteral("UPDATE runs SET input_label = ?, ended_utc_ms = ?,"
                                                " first_second_utc_ms = ?, last_second_utc_ms = ? WHERE id = ?"))
            && insertSecond.prepare(QStringLiteral(
                "INSERT INTO seconds (ended_utc_ms, run_id, elapsed_s, pulses, total_count, cpm, dose_usv_h,"
                " counted, threshold, dead_band, sample_step, sensitivity, samples_lost)"
                " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"))
            && addToMinute.prepare(addToBin.arg(QStringLiteral("minutes")))
            && addToHour.prepare(addToBin.arg(QStringLiteral("hours")))
            && insertEvent.prepare(
                QStringLiteral("INSERT INTO events (utc_ms, run_id, kind, detail) VALUES (?, ?, ?, ?)"));
    }

    QSqlQuery insertRun;
    QSqlQuery updateRun;
    QSqlQuery insertSecond;
    QSqlQuery addToMinute;
    QSqlQuery addToHour;
    QSqlQuery insertEvent;
};

RecordWriter::RecordWriter(const QString &path)
    : m_path(path)
    , m_connectionName(uniqueConnectionName())
    , m_commitTimer(this)
    , m_retryTimer(this)
    , m_retryDelayMilliseconds(Recorder::firstRetryMilliseconds)
{
    m_commitTimer.setSingleShot(true);
    m_commitTimer.setInterval(Recorder::commitAfterMilliseconds);
    connect(&m_commitTimer, &QTimer::timeout, this, &RecordWriter::commit);
    m_retryTimer.setSingleShot(true);
    connect(&m_retryTimer, &QTimer::timeout, this, &RecordWriter::retry);
}

RecordWriter::~RecordWriter()
{
    closeDatabase();
}

void RecordWriter::setState(State state)
{
    const bool wasRecording = m_state != State::Faulted;
    m_state = state;
    if (wasRecording != (m_state != State::Faulted))
        emit recordingChanged(m_state != State::Faulted);
}

void RecordWriter::beginRun(const RecordSchema::RunRow &start)
{
    if (m_currentRun)
        endRun(start.startUtcMilliseconds);
    // A Start tries a record that could not be had again at once, whatever the wait.
    if (m_state == State::Faulted || m_state == State::HeldUp) {
        m_retryTimer.stop();
        m_retryDelayMilliseconds = Recorder::firstRetryMilliseconds;
    }
    auto run = std::make_shared<Run>();
    static_cast<RecordSchema::RunRow &>(*run) = start;
    m_currentRun = run;
    markDirty(run);
    // The run's row is written at once, so even a run killed in its first seconds is seen.
    if (m_state == State::Faulted || m_state == State::HeldUp)
        retry();
    else
        commit();
}

void RecordWriter::relabelRun(const QString &inputLabel)
{
    if (!m_currentRun || m_currentRun->inputLabel == inputLabel)
        return;
    m_currentRun->inputLabel = inputLabel;
    markDirty(m_currentRun);
    schedule();
}

void RecordWriter::addSeconds(const std::vector<HandedSecond> &seconds)
{
    for (const HandedSecond &second : seconds)
        addSecond(second.row, second.doseSensitivity);
}

void RecordWriter::addSecond(const RecordSchema::SecondRow &row, std::optional<double> doseSensitivity)
{
    if (!m_currentRun)
        return;
    if (m_state == State::Faulted) {
        ++m_unrecordedSeconds;
        return;
    }
    Second second;
    static_cast<RecordSchema::SecondRow &>(second) = row;
    second.run = m_currentRun;
    m_seconds.push_back(second);

    Run &run = *m_currentRun;
    if (!run.firstSecondUtcMilliseconds)
        run.firstSecondUtcMilliseconds = row.endedUtcMilliseconds;
    run.lastSecondUtcMilliseconds = row.endedUtcMilliseconds;
    markDirty(m_currentRun);

    Sums sums;
    if (row.counted) {
        sums.countedSeconds = 1;
        sums.counts = row.pulses;
        // p pulses in one second are p × 60 CPM, that is p ÷ sensitivity µSv/h.
        if (doseSensitivity) {
            sums.doseSum = double(row.pulses) / *doseSensitivity;
            sums.doseSeconds = 1;
        }
    }
    sums.samplesLost = row.samplesLost;
    for (auto [bins, length] : {std::pair{&m_minutes, RecordSchema::minuteMilliseconds},
                                std::pair{&m_hours, RecordSchema::hourMilliseconds}}) {
        Sums &bin = (*bins)[{run.source, RecordSchema::binOf(row.endedUtcMilliseconds, length)}];
        bin.countedSeconds += sums.countedSeconds;
        bin.counts += sums.counts;
        bin.doseSum += sums.doseSum;
        bin.doseSeconds += sums.doseSeconds;
        bin.samplesLost += sums.samplesLost;
    }

    if (row.samplesLost > 0) {
        m_events.push_back({m_currentRun, row.endedUtcMilliseconds, QStringLiteral("sound-lost"),
                            QStringLiteral("%1 samples (%2 s) lost before this second")
                                .arg(row.samplesLost)
                                .arg(double(row.samplesLost) / samplesPerSecond, 0, 'f', 2)});
    }

    if (m_state == State::HeldUp) {
        // Only the retry tries again; past the bound the waiting readings are given up.
        if (m_seconds.size() >= std::size_t(Recorder::backlogLimitReadings)) {
            const QString unsaved = Recorder::tr("%1 unsaved seconds were lost").arg(m_seconds.size());
            fault(Recorder::tr("Recording stopped: the record %1 stayed locked by another program for over an hour "
                               "of readings; %2. Measuring goes on, and recording resumes by itself once the "
                               "record is free.")
                      .arg(m_path, unsaved),
                  QStringLiteral("locked"));
        }
        return;
    }
    if (m_seconds.size() >= std::size_t(Recorder::commitEveryReadings))
        commit();
    else
        schedule();
}

void RecordWriter::endRun(std::int64_t endedUtcMilliseconds)
{
    if (!m_currentRun)
        return;
    m_currentRun->endUtcMilliseconds =
        std::max(endedUtcMilliseconds, m_currentRun->lastSecondUtcMilliseconds.value_or(endedUtcMilliseconds));
    markDirty(m_currentRun);
    m_currentRun.reset();
    if (m_state == State::Faulted)
        dropPending(); // a run the record never had is not written later as an empty one
    commit();
}

void RecordWriter::addEvent(std::int64_t utcMilliseconds, const QString &kind, const QString &detail)
{
    if (m_state == State::Faulted)
        return;
    if (m_state == State::NotOpened && !tryOpen())
        return;
    if (m_currentRun && m_currentRun->lastSecondUtcMilliseconds)
        utcMilliseconds = std::max(utcMilliseconds, *m_currentRun->lastSecondUtcMilliseconds);
    m_events.push_back({m_currentRun, utcMilliseconds, kind, detail});
    schedule();
}

void RecordWriter::markDirty(const std::shared_ptr<Run> &run)
{
    if (run->dirty)
        return;
    run->dirty = true;
    m_dirtyRuns.push_back(run);
}

void RecordWriter::schedule()
{
    if (m_state == State::Open && !m_commitTimer.isActive())
        m_commitTimer.start();
}

void RecordWriter::scheduleRetry()
{
    m_commitTimer.stop();
    if (m_retryTimer.isActive())
        return;
    m_retryTimer.start(m_retryDelayMilliseconds);
    m_retryDelayMilliseconds = std::min(2 * m_retryDelayMilliseconds, Recorder::longestRetryMilliseconds);
}

void RecordWriter::retry()
{
    if (m_state == State::Faulted) {
        if (!isOpen() && !tryOpen())
            return;
        // The run in progress is what the record is tried with: once its row is written
        // again, so are its seconds. Without one, the next run or event tries it.
        if (m_currentRun)
            markDirty(m_currentRun);
    }
    write();
}

void RecordWriter::commit()
{
    m_commitTimer.stop();
    // While recording is stopped only a retry writes.
    if (m_state != State::Faulted)
        write();
}

void RecordWriter::write()
{
    if (!hasPending())
        return;
    if (isOpen()) {
        // Before every batch, so that not one goes into a file that has left the path.
        if (!stillAtPath())
            return;
    } else if (!tryOpen()) {
        return;
    }
    QSqlError error;
    int systemError = 0;
    const bool withSeconds = !m_seconds.empty();
    if (!writePending(&error, &systemError)) {
        writeFailed(error, systemError);
        return;
    }
    written(withSeconds);
}

void RecordWriter::written(bool withSeconds)
{
    m_retryTimer.stop();
    const bool wasHeldUp = m_state == State::HeldUp;
    setState(State::Open);
    if (wasHeldUp && m_toldBusy)
        emit resumed(Recorder::tr("The record %1 is free again; the readings that waited are in it.").arg(m_path));
    m_toldBusy = false;
    // After a fault, a run's row alone may still fit where a batch of seconds does not (the
    // last pages of a full disk, the file-size limit): recording goes on, and says so, once
    // seconds are written again.
    if (!m_lastFault.isEmpty() && withSeconds) {
        m_lastFault.clear();
        emit resumed(m_unrecordedSeconds > 0
                         ? Recorder::tr("Recording again: this run is kept in the record %1; the %2 seconds measured "
                                        "meanwhile are not in it.")
                               .arg(m_path)
                               .arg(m_unrecordedSeconds)
                         : Recorder::tr("Recording again: this run is kept in the record %1.").arg(m_path));
        m_unrecordedSeconds = 0;
    }
    if (m_lastFault.isEmpty())
        m_retryDelayMilliseconds = Recorder::firstRetryMilliseconds;
    emit committed();
}

bool RecordWriter::tryOpen()
{
    const std::optional<FileIdentity> previous = m_identity;
    if (const std::optional<RecordFault> why = openRecord()) {
        closeDatabase();
        if (why->isHoldUp())
            holdUp();
        else if (m_seconds.empty())
            fault(Recorder::tr("Not recording: %1. Measuring goes on; the record is tried again by itself.")
                      .arg(why->reason),
                  why->reason);
        else
            fault(Recorder::tr("Not recording: %1; %2. Measuring goes on; the record is tried again by itself.")
                      .arg(why->reason, Recorder::tr("%1 unsaved seconds were lost").arg(m_seconds.size())),
                  why->reason);
        return false;
    }
    // From a fault or a hold-up, the first batch written says that recording goes on.
    if (m_state == State::Faulted)
        rebindAfterReopen(previous);
    else if (m_state == State::NotOpened)
        setState(State::Open);
    return true;
}

void RecordWriter::rebindAfterReopen(const std::optional<FileIdentity> &previous)
{
    if (previous == m_identity)
        return;
    // A run that only waited for its end to be written went with its file; the one in
    // progress begins again in this one.
    std::erase_if(m_dirtyRuns, [this](const std::shared_ptr<Run> &run) {
        if (run == m_currentRun || !run->id)
            return false;
        run->dirty = false;
        return true;
    });
    if (m_currentRun && m_currentRun->id) {
        m_currentRun->id.reset();
        m_currentRun->firstSecondUtcMilliseconds.reset();
        m_currentRun->lastSecondUtcMilliseconds.reset();
        m_currentRun->committedFirstSecondUtcMilliseconds.reset();
        m_currentRun->committedLastSecondUtcMilliseconds.reset();
    }
}

bool RecordWriter::stillAtPath()
{
    const std::optional<FileIdentity> found = fileIdentity(m_path);
    if (found == m_identity)
        return true;
    const RecordSchema::FileKind kind = RecordSchema::inspect(m_path);
    leaveMovedRecord();
    rebindPendingRuns();
    const std::optional<RecordFault> why = openRecord();
    const bool deleted = kind == RecordSchema::FileKind::Missing;
    if (why && why->isHoldUp()) {
        closeDatabase();
        holdUp();
        return false;
    }
    if (why) {
        const QString unsaved = Recorder::tr("%1 unsaved seconds were lost").arg(m_seconds.size());
        fault(deleted ? Recorder::tr("Recording stopped: the record %1 was deleted or moved away while recording, and "
                                     "a new one cannot be begun there: %2; %3. Measuring goes on, and the record is "
                                     "tried again by itself.")
                            .arg(m_path, why->reason, unsaved)
                      : Recorder::tr("Recording stopped: the record %1 was replaced by another file while recording: "
                                     "%2; %3. Measuring goes on, and the record is tried again by itself.")
                            .arg(m_path, why->reason, unsaved),
              why->reason);
        return false;
    }
    emit problem(deleted ? Recorder::tr("The record %1 was deleted or moved away while recording; a new record is "
                                        "begun there, with the seconds not yet saved and all that follow. Measuring "
                                        "goes on.")
                               .arg(m_path)
                         : Recorder::tr("The record %1 was replaced by another Kovarin record while recording; the "
                                        "seconds not yet saved and all that follow go into it, as a new run. "
                                        "Measuring goes on.")
                               .arg(m_path));
    return true;
}

void RecordWriter::leaveMovedRecord()
{
    // SQLite neither checkpoints nor removes the log of a file that has left its path when it
    // closes it, and a log left at the path would be replayed into whatever record is opened
    // there next. So what was committed is brought into the file that went (a record moved
    // away keeps every committed second), and its log and index, if still ours, are removed.
    {
        QSqlQuery checkpoint(QSqlDatabase::database(m_connectionName, false));
        if (!checkpoint.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)")))
            qWarning("record: %s", qUtf8Printable(checkpoint.lastError().text()));
    }
    closeDatabase();
    for (const auto &[suffix, identity] : {std::pair{QStringLiteral("-wal"), m_logIdentity},
                                           std::pair{QStringLiteral("-shm"), m_indexIdentity}}) {
        const QString companion = m_path + suffix;
        if (identity && fileIdentity(companion) == identity)
            QFile::remove(companion);
    }
}

void RecordWriter::rebindPendingRuns()
{
    for (const std::shared_ptr<Run> &run : m_dirtyRuns)
        run->dirty = false;
    m_dirtyRuns.clear();
    // A run that only waited for its end to be written went with its file; the others begin
    // again with the seconds that the new file gets.
    const auto rebind = [this](const std::shared_ptr<Run> &run) {
        if (!run || run->dirty)
            return;
        run->id.reset();
        run->firstSecondUtcMilliseconds.reset();
        run->lastSecondUtcMilliseconds.reset();
        run->committedFirstSecondUtcMilliseconds.reset();
        run->committedLastSecondUtcMilliseconds.reset();
        markDirty(run);
    };
    rebind(m_currentRun);
    for (const Second &second : m_seconds) {
        rebind(second.run);
        Run &run = *second.run;
        if (!run.firstSecondUtcMilliseconds)
            run.firstSecondUtcMilliseconds = second.endedUtcMilliseconds;
        run.lastSecondUtcMilliseconds = second.endedUtcMilliseconds;
    }
    for (const Event &event : m_events)
        rebind(event.run);
}

std::optional<RecordFault> RecordWriter::openRecord()
{
    const auto refused = [](const QString &reason) { return std::optional(RecordFault::refused(reason)); };
    const auto because = [](const RecordFault &fault, const QString &reason) {
        return std::optional(RecordFault{fault.kind, reason});
    };
    const QString folder = QFileInfo(m_path).absolutePath();
    {
        std::error_code error;
        std::filesystem::create_directories(QFile::encodeName(folder).toStdString(), error);
        if (error && !QFileInfo(folder).isDir()) {
            const RecordFault fault = RecordFault::ofSystem(error.value());
            return because(fault, Recorder::tr("cannot create the folder %1 for the record: %2").arg(folder, fault.reason));
        }
    }
    // A folder, a device or a pipe is no record: SQLite would read a device as an empty
    // database and leave its journal beside it, in /dev for /dev/null.
    if (const QFileInfo at(m_path); at.exists() && !at.isFile())
        return refused(Recorder::tr("%1 is not a file of its own (a folder, a device or a pipe); it is left as it is "
                                    "(name another with --record)")
                           .arg(m_path));
    const std::optional<FileIdentity> judged = fileIdentity(m_path);
    int readError = 0;
    const RecordSchema::FileKind kind = RecordSchema::inspect(m_path, &readError);
    if (kind == RecordSchema::FileKind::Foreign)
        return refused(Recorder::tr("%1 is not a Kovarin record; it is left as it is (name another with --record)")
                           .arg(m_path));
    if (kind == RecordSchema::FileKind::Unreadable) {
        const RecordFault fault = RecordFault::ofSystem(readError);
        return because(fault, Recorder::tr("cannot read the record %1: %2").arg(m_path, fault.reason));
    }
    // SQLite opens a file it may not write for reading only, without a word, and leaves its
    // log and index beside it; so a record that cannot be written is found before SQLite
    // opens it. The log and index need the folder to be writable as well.
    if (::access(QFile::encodeName(folder).constData(), W_OK | X_OK) != 0) {
        const RecordFault fault = RecordFault::ofSystem(errno);
        return because(fault, Recorder::tr("cannot write in the folder %1, where the record keeps its write-ahead log: "
                                           "%2")
                                  .arg(folder, fault.reason));
    }
    if (judged) {
        const int probe = ::open(QFile::encodeName(m_path).constData(), O_RDWR | O_CLOEXEC | O_NONBLOCK);
        if (probe < 0) {
            const RecordFault fault = RecordFault::ofSystem(errno);
            return because(fault, Recorder::tr("cannot write the record %1: %2").arg(m_path, fault.reason));
        }
        ::close(probe);
    }

    QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connectionName);
    database.setDatabaseName(m_path);
    database.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(Recorder::busyTimeoutMilliseconds));
    // Whole sentences, one for each step that can fail, so that a translation can word each.
    const auto cannotOpen = [this](const RecordFault &fault) {
        return std::optional(RecordFault{fault.kind, Recorder::tr("cannot open the record %1: %2").arg(m_path, fault.reason)});
    };
    const auto failedOn = [&database](const QSqlError &error) {
        return RecordFault::ofSql(error, RecordFault::systemErrorOf(database));
    };
    if (!database.open())
        return cannotOpen(RecordFault::ofCannotOpen(database.lastError()));
    // SQLite opens the file at once (making it when missing); the one it opened is the file
    // that was judged above unless another took its place in between.
    m_identity = fileIdentity(m_path);
    if (!m_identity || (judged && m_identity != judged))
        return cannotOpen(RecordFault::refused(Recorder::tr("it was moved or replaced as it was opened")));
    QString error;
    QSqlError cause;
    if (kind == RecordSchema::FileKind::Missing && !RecordSchema::markAsOurs(database, &error, &cause)) {
        const RecordFault fault = failedOn(cause);
        return because(fault, Recorder::tr("cannot create the record %1: %2").arg(m_path, fault.reason));
    }
    // A newer layout, or one that is not what its version says, is refused before anything
    // below writes to the file.
    const std::optional<int> version = RecordSchema::version(database);
    if (version && *version > RecordSchema::currentVersion)
        return refused(Recorder::tr("the record %1 was written by a newer version of Kovarin (record version %2; this "
                                    "one reads up to %3); it is left as it is")
                           .arg(m_path)
                           .arg(*version)
                           .arg(RecordSchema::currentVersion));
    const auto misshapen = [this, &database]() -> std::optional<RecordFault> {
        // Judged by what it holds, whatever its mark and version say.
        if (const QString wrong = RecordSchema::layoutProblem(database); !wrong.isEmpty())
            return RecordFault::refused(
                Recorder::tr("the record %1 cannot be used: %2; it is left as it is").arg(m_path, wrong));
        return std::nullopt;
    };
    if (version == RecordSchema::currentVersion) {
        if (auto wrong = misshapen())
            return wrong;
    }

    // A write-ahead log: readers never block the recorder and a crash never leaves half a
    // batch. FULL synchronises the log at every commit, so a power cut loses no more than a
    // SIGKILL does (the batch not yet written), for one fsync per batch.
    {
        QSqlQuery pragma(database);
        if (!pragma.exec(QStringLiteral("PRAGMA journal_mode = WAL")) || !pragma.next())
            return cannotOpen(failedOn(pragma.lastError()));
        if (pragma.value(0).toString().compare(QStringLiteral("wal"), Qt::CaseInsensitive) != 0)
            return cannotOpen(RecordFault::refused(Recorder::tr("no write-ahead log")));
        if (!pragma.exec(QStringLiteral("PRAGMA synchronous = FULL")))
            return cannotOpen(failedOn(pragma.lastError()));
        // Appending touches only the last pages of each table: a small page cache (in KiB)
        // keeps the meter's memory flat over a run of months.
        if (!pragma.exec(QStringLiteral("PRAGMA cache_size = -%1").arg(pageCacheKibibytes)))
            return cannotOpen(failedOn(pragma.lastError()));
    }
    if (!RecordSchema::upgrade(database, &error, &cause)) {
        if (cause.isValid())
            return cannotOpen(failedOn(cause));
        return refused(Recorder::tr("the record %1 cannot be used: %2; it is left as it is").arg(m_path, error));
    }
    if (auto wrong = misshapen())
        return wrong;
    m_statements = std::make_unique<Statements>(database);
    if (!m_statements->prepare()) {
        const RecordFault fault = failedOn(database.lastError());
        return because(fault, Recorder::tr("cannot use the record %1: %2").arg(m_path, fault.reason));
    }
    // Still the file that was judged and opened, or it went from the path meanwhile.
    if (fileIdentity(m_path) != m_identity)
        return cannotOpen(RecordFault::refused(Recorder::tr("it was moved or replaced as it was opened")));
    m_logIdentity = fileIdentity(m_path + QStringLiteral("-wal"));
    m_indexIdentity = fileIdentity(m_path + QStringLiteral("-shm"));
    return std::nullopt;
}

bool RecordWriter::writePending(QSqlError *error, int *systemError)
{
    QSqlDatabase database = QSqlDatabase::database(m_connectionName, false);
    Statements &s = *m_statements;
    QSqlQuery begin(database);
    if (!begin.exec(QStringLiteral("BEGIN IMMEDIATE"))) {
        *error = begin.lastError();
        *systemError = RecordFault::systemErrorOf(database);
        return false;
    }

    std::vector<Run *> insertedNow;
    const auto failed = [&](const QSqlQuery &query) {
        *error = query.lastError();
        *systemError = RecordFault::systemErrorOf(database);
        QSqlQuery rollback(database);
        rollback.exec(QStringLiteral("ROLLBACK"));
        for (Run *run : insertedNow)
            run->id.reset();
        return false;
    };

    for (const std::shared_ptr<Run> &run : m_dirtyRuns) {
        if (!run->id) {
            s.insertRun.addBindValue(QString::fromLatin1(sourceKindName(run->source)));
            s.insertRun.addBindValue(text(run->inputLabel));
            s.insertRun.addBindValue(qlonglong(run->startUtcMilliseconds));
            s.insertRun.addBindValue(text(run->thresholdText));
            s.insertRun.addBindValue(text(run->deadBandText));
            s.insertRun.addBindValue(text(run->sampleStepText));
            s.insertRun.addBindValue(text(run->sensitivityText));
            s.insertRun.addBindValue(run->invertInput ? 1 : 0);
            s.insertRun.addBindValue(optionalValue(run->deadTimeSeconds));
            s.insertRun.addBindValue(QStringLiteral(KOVARIN_VERSION));
            if (!s.insertRun.exec())
                return failed(s.insertRun);
            run->id = s.insertRun.lastInsertId().toLongLong();
            insertedNow.push_back(run.get());
        }
        s.updateRun.addBindValue(text(run->inputLabel));
        s.updateRun.addBindValue(optionalValue(run->endUtcMilliseconds));
        s.updateRun.addBindValue(optionalValue(run->firstSecondUtcMilliseconds));
        s.updateRun.addBindValue(optionalValue(run->lastSecondUtcMilliseconds));
        s.updateRun.addBindValue(qlonglong(*run->id));
        if (!s.updateRun.exec())
            return failed(s.updateRun);
    }

    for (const Second &second : m_seconds) {
        s.insertSecond.addBindValue(qlonglong(second.endedUtcMilliseconds));
        s.insertSecond.addBindValue(qlonglong(*second.run->id));
        s.insertSecond.addBindValue(qlonglong(second.elapsedSeconds));
        s.insertSecond.addBindValue(second.pulses);
        s.insertSecond.addBindValue(qlonglong(second.totalCount));
        s.insertSecond.addBindValue(second.countsPerMinute);
        s.insertSecond.addBindValue(optionalValue(second.doseMicrosievertsPerHour));
        s.insertSecond.addBindValue(second.counted ? 1 : 0);
        s.insertSecond.addBindValue(int(second.threshold));
        s.insertSecond.addBindValue(int(second.deadBand));
        s.insertSecond.addBindValue(int(second.sampleStep));
        s.insertSecond.addBindValue(optionalValue(second.sensitivity));
        s.insertSecond.addBindValue(qlonglong(second.samplesLost));
        if (!s.insertSecond.exec())
            return failed(s.insertSecond);
    }

    for (auto [bins, query] : {std::pair{&m_minutes, &s.addToMinute}, std::pair{&m_hours, &s.addToHour}}) {
        for (const auto &[key, sums] : *bins) {
            query->addBindValue(QString::fromLatin1(sourceKindName(key.first)));
            query->addBindValue(qlonglong(key.second));
            query->addBindValue(qlonglong(sums.countedSeconds));
            query->addBindValue(qlonglong(sums.counts));
            query->addBindValue(sums.doseSum);
            query->addBindValue(qlonglong(sums.doseSeconds));
            query->addBindValue(qlonglong(sums.samplesLost));
            if (!query->exec())
                return failed(*query);
        }
    }

    for (const Event &event : m_events) {
        s.insertEvent.addBindValue(qlonglong(event.utcMilliseconds));
        s.insertEvent.addBindValue(event.run ? QVariant::fromValue<qlonglong>(*event.run->id) : QVariant());
        s.insertEvent.addBindValue(text(event.kind));
        s.insertEvent.addBindValue(text(event.detail));
        if (!s.insertEvent.exec())
            return failed(s.insertEvent);
    }

    QSqlQuery commitQuery(database);
    if (!commitQuery.exec(QStringLiteral("COMMIT")))
        return failed(commitQuery);

    for (const std::shared_ptr<Run> &run : m_dirtyRuns) {
        run->dirty = false;
        if (std::find(insertedNow.begin(), insertedNow.end(), run.get()) != insertedNow.end())
            run->file = m_identity;
        run->committedFirstSecondUtcMilliseconds = run->firstSecondUtcMilliseconds;
        run->committedLastSecondUtcMilliseconds = run->lastSecondUtcMilliseconds;
    }
    m_dirtyRuns.clear();
    m_seconds.clear();
    m_events.clear();
    m_minutes.clear();
    m_hours.clear();
    return true;
}

void RecordWriter::writeFailed(const QSqlError &error, int systemError)
{
    const RecordFault why = RecordFault::ofSql(error, systemError);
    if (why.isHoldUp()) {
        holdUp();
        return;
    }
    // Trying the record again after a fault, for the same reason: the seconds tried with are
    // among those measured while it could not be written, and nothing new is said.
    if (!m_lastFault.isEmpty() && why.reason == m_lastFault) {
        m_unrecordedSeconds += std::int64_t(m_seconds.size());
        m_seconds.clear();
    }
    const QString unsaved = Recorder::tr("%1 unsaved seconds were lost").arg(m_seconds.size());
    // The record stays open: closing it would bring its log into the file and empty it,
    // which on a full disk or at the file-size limit makes room for a batch or two and then
    // fails again, over and over.
    fault(Recorder::tr("Recording stopped: cannot write the record %1: %2; %3. Measuring goes on, and recording "
                       "resumes by itself once the record can be written.")
              .arg(m_path, why.reason, unsaved),
          why.reason, KeepOpen::Yes);
}

void RecordWriter::holdUp()
{
    setState(State::HeldUp);
    if (!m_toldBusy) {
        m_toldBusy = true;
        emit problem(Recorder::tr("The record %1 is locked by another program; the readings wait and are written once "
                                  "it is free. Measuring goes on.")
                         .arg(m_path));
    }
    scheduleRetry();
}

void RecordWriter::fault(const QString &message, const QString &reason, KeepOpen keepOpen)
{
    const bool say = reason != m_lastFault || !m_seconds.empty();
    m_lastFault = reason;
    m_toldBusy = false;
    dropPending();
    if (keepOpen == KeepOpen::No)
        closeDatabase();
    setState(State::Faulted);
    scheduleRetry();
    if (say)
        emit problem(message);
}

void RecordWriter::dropPending()
{
    // A run that has ended and never reached the record is given up with its seconds; one
    // the record has keeps its row pending, for its end, and the run in progress goes on.
    std::erase_if(m_dirtyRuns, [this](const std::shared_ptr<Run> &run) {
        if (run->id || run == m_currentRun)
            return false;
        run->dirty = false;
        return true;
    });
    for (const std::shared_ptr<Run> &run : m_dirtyRuns) {
        run->firstSecondUtcMilliseconds = run->committedFirstSecondUtcMilliseconds;
        run->lastSecondUtcMilliseconds = run->committedLastSecondUtcMilliseconds;
    }
    m_seconds.clear();
    m_events.clear();
    m_minutes.clear();
    m_hours.clear();
}

void RecordWriter::finish(std::int64_t endedUtcMilliseconds, QThread *home)
{
    if (m_currentRun)
        endRun(endedUtcMilliseconds);
    else
        commit();
    // A record still locked by another program gets a few more tries, each waiting up to the
    // busy timeout; what then stays unsaved is said, never dropped silently.
    for (int attempt = 0; attempt < exitAttempts && m_state == State::HeldUp && hasPending(); ++attempt)
        commit();
    if (m_state == State::HeldUp && hasPending())
        emit problem(Recorder::tr("Recording stopped: the record %1 stayed locked by another program; %2 unsaved "
                                  "seconds were lost.")
                         .arg(m_path)
                         .arg(m_seconds.size()));
    m_commitTimer.stop();
    m_retryTimer.stop();
    closeDatabase();
    moveToThread(home);
}

void RecordWriter::closeDatabase()
{
    m_statements.reset();
    if (!QSqlDatabase::contains(m_connectionName))
        return;
    QSqlDatabase::database(m_connectionName, false).close();
    QSqlDatabase::removeDatabase(m_connectionName);
}

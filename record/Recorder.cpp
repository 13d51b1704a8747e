#include "Recorder.h"

#include "MeasurementSession.h"
#include "RecordSchema.h"
#include "Reading.h"
#include "SoundFormat.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QVariant>

#include <atomic>

#include <sys/stat.h>

namespace {

// SQLite's primary result codes, as QSqlError::nativeErrorCode() gives them (the low byte
// of an extended code).
constexpr int sqliteBusy = 5;
constexpr int sqliteLocked = 6;
constexpr int sqliteFull = 13;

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
struct Recorder::Statements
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
            && updateRun.prepare(QStringLiteral(
                "UPDATE runs SET ended_utc_ms = ?, first_second_utc_ms = ?, last_second_utc_ms = ? WHERE id = ?"))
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

QString Recorder::defaultPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
        + QStringLiteral("/kovarin/record.sqlite");
}

Recorder::Recorder(const QString &path, QObject *parent)
    : QObject(parent)
    , m_path(path)
    , m_connectionName(uniqueConnectionName())
    , m_wallClock(systemWallClock)
{
    m_commitTimer.setSingleShot(true);
    m_commitTimer.setInterval(commitAfterMilliseconds);
    connect(&m_commitTimer, &QTimer::timeout, this, &Recorder::commit);
}

Recorder::~Recorder()
{
    endRun();
    commit();
    // A record still locked by another program gets a few more tries, each waiting up to the
    // busy timeout; what then stays unsaved is said, never dropped silently.
    for (int attempt = 0; attempt < exitAttempts && m_state == State::Open && !m_dirtyRuns.empty(); ++attempt)
        commit();
    if (m_state == State::Open && !m_dirtyRuns.empty())
        emit problem(tr("Recording stopped: the record %1 stayed locked by another program; %2 unsaved "
                        "seconds were lost.")
                         .arg(m_path)
                         .arg(m_seconds.size()));
    closeDatabase();
}

void Recorder::follow(MeasurementSession *session)
{
    connect(session, &MeasurementSession::measurementStarted, this,
            [this, session] { onMeasurementStarted(session); });
    connect(session, &MeasurementSession::readingReady, this, &Recorder::onReading);
    connect(session, &MeasurementSession::capturingChanged, this, &Recorder::onCapturingChanged);
}

void Recorder::onMeasurementStarted(MeasurementSession *session)
{
    endRun();
    if (!ensureOpen(true))
        return;
    const MeasurementSession::Inputs inputs = session->currentInputs();
    auto run = std::make_shared<Run>();
    run->source = session->capture()->sourceKind();
    run->inputLabel = session->capture()->sourceLabel();
    run->startUtcMilliseconds = m_wallClock();
    run->thresholdText = QString::fromStdString(inputs.fields.threshold);
    run->deadBandText = QString::fromStdString(inputs.fields.deadBand);
    run->sampleStepText = QString::fromStdString(inputs.fields.sampleStep);
    run->sensitivityText = QString::fromStdString(inputs.fields.sensitivity);
    run->invertInput = inputs.invertInput;
    run->deadTimeSeconds = inputs.deadTimeSeconds;
    m_currentRun = run;
    markDirty(run);
    // The run's row is written at once, so even a run killed in its first seconds is seen.
    commit();
}

void Recorder::onReading(const Reading &reading)
{
    if (!m_currentRun || m_state != State::Open)
        return;
    const Meter::BufferReport &report = reading.report;
    Second second;
    second.run = m_currentRun;
    second.endedUtcMilliseconds = reading.endedUtcMilliseconds;
    second.elapsedSeconds = report.elapsedSeconds;
    second.pulses = report.bufferPulses;
    second.totalCount = report.totalCount;
    second.countsPerMinute = report.countsPerMinute;
    second.doseMicrosievertsPerHour = reading.dose();
    second.counted = report.counted;
    second.threshold = report.threshold;
    second.deadBand = report.deadBand;
    second.sampleStep = report.sampleStep;
    second.sensitivity = report.sensitivity;
    second.samplesLost = reading.samplesLost;
    m_seconds.push_back(second);

    Run &run = *m_currentRun;
    if (!run.firstSecondUtcMilliseconds)
        run.firstSecondUtcMilliseconds = reading.endedUtcMilliseconds;
    run.lastSecondUtcMilliseconds = reading.endedUtcMilliseconds;
    markDirty(m_currentRun);

    Sums sums;
    if (report.counted) {
        sums.countedSeconds = 1;
        sums.counts = report.bufferPulses;
        // p pulses in one second are p × 60 CPM, that is p ÷ sensitivity µSv/h.
        if (const std::optional<double> sensitivity = reading.doseSensitivity()) {
            sums.doseSum = double(report.bufferPulses) / *sensitivity;
            sums.doseSeconds = 1;
        }
    }
    sums.samplesLost = reading.samplesLost;
    for (auto [bins, length] : {std::pair{&m_minutes, RecordSchema::minuteMilliseconds},
                                std::pair{&m_hours, RecordSchema::hourMilliseconds}}) {
        Sums &bin = (*bins)[{run.source, RecordSchema::binOf(reading.endedUtcMilliseconds, length)}];
        bin.countedSeconds += sums.countedSeconds;
        bin.counts += sums.counts;
        bin.doseSum += sums.doseSum;
        bin.doseSeconds += sums.doseSeconds;
        bin.samplesLost += sums.samplesLost;
    }

    if (reading.samplesLost > 0) {
        m_events.push_back({m_currentRun, reading.endedUtcMilliseconds, QStringLiteral("sound-lost"),
                            QStringLiteral("%1 samples (%2 s) lost before this second")
                                .arg(reading.samplesLost)
                                .arg(double(reading.samplesLost) / samplesPerSecond, 0, 'f', 2)});
    }

    // While the record is locked, only the timer tries again: a try may wait for the lock.
    if (m_seconds.size() >= std::size_t(commitEveryReadings) && !m_heldUp)
        commit();
    else
        schedule();
}

void Recorder::onCapturingChanged(bool capturing)
{
    if (capturing)
        return;
    endRun();
    commit();
}

void Recorder::endRun()
{
    if (!m_currentRun)
        return;
    m_currentRun->endUtcMilliseconds = m_wallClock();
    markDirty(m_currentRun);
    m_currentRun.reset();
}

void Recorder::recordEvent(const QString &kind, const QString &detail)
{
    if (!ensureOpen(false))
        return;
    m_events.push_back({m_currentRun, m_wallClock(), kind, detail});
    schedule();
}

void Recorder::markDirty(const std::shared_ptr<Run> &run)
{
    if (run->dirty)
        return;
    run->dirty = true;
    m_dirtyRuns.push_back(run);
}

void Recorder::schedule()
{
    if (!m_commitTimer.isActive())
        m_commitTimer.start();
}

void Recorder::commit()
{
    m_commitTimer.stop();
    if (m_state != State::Open)
        return;
    if (m_dirtyRuns.empty() && m_seconds.empty() && m_events.empty())
        return;
    // Before every batch, so that not one goes into a file that has left the path.
    if (!stillAtPath())
        return;
    QSqlError error;
    m_heldUp = false;
    if (!writePending(&error)) {
        writeFailed(error);
        return;
    }
    if (!m_lastFault.isEmpty()) {
        m_lastFault.clear();
        emit resumed(tr("Recording again: this run is kept in the record %1.").arg(m_path));
    }
    emit committed();
}

bool Recorder::ensureOpen(bool retry)
{
    if (m_state == State::Open)
        return stillAtPath();
    // A fault may have gone (space freed, the file put right), so each Start tries again; an
    // event between Starts does not, or every alarm would say the same fault once more.
    if (m_state == State::Stopped && !retry)
        return false;
    const QString why = openRecord();
    if (!why.isEmpty()) {
        stopRecording(tr("Not recording: %1. Measuring goes on.").arg(why), why);
        return false;
    }
    m_state = State::Open;
    return true;
}

bool Recorder::stillAtPath()
{
    const std::optional<FileIdentity> found = fileIdentity(m_path);
    if (found == m_identity)
        return true;
    const RecordSchema::FileKind kind = RecordSchema::inspect(m_path);
    leaveMovedRecord();
    rebindPendingRuns();
    const QString why = openRecord();
    const bool deleted = kind == RecordSchema::FileKind::Missing;
    if (!why.isEmpty()) {
        const QString unsaved = tr("%1 unsaved seconds were lost").arg(m_seconds.size());
        stopRecording(deleted ? tr("Recording stopped: the record %1 was deleted or moved away while recording, "
                                   "and a new one cannot be begun there: %2; %3. Measuring goes on.")
                                    .arg(m_path, why, unsaved)
                              : tr("Recording stopped: the record %1 was replaced by another file while "
                                   "recording: %2; %3. Measuring goes on.")
                                    .arg(m_path, why, unsaved),
                      why);
        return false;
    }
    emit problem(deleted ? tr("The record %1 was deleted or moved away while recording; a new record is begun "
                              "there, with the seconds not yet saved and all that follow. Measuring goes on.")
                               .arg(m_path)
                         : tr("The record %1 was replaced by another Kovarin record while recording; the "
                              "seconds not yet saved and all that follow go into it, as a new run. Measuring "
                              "goes on.")
                               .arg(m_path));
    return true;
}

void Recorder::leaveMovedRecord()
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

void Recorder::rebindPendingRuns()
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

QString Recorder::openRecord()
{
    const QString folder = QFileInfo(m_path).absolutePath();
    if (!QDir().mkpath(folder))
        return tr("cannot create the folder %1 for the record").arg(folder);
    // A folder, a device or a pipe is no record: SQLite would read a device as an empty
    // database and leave its journal beside it, in /dev for /dev/null.
    if (const QFileInfo at(m_path); at.exists() && !at.isFile())
        return tr("%1 is not a file of its own (a folder, a device or a pipe); it is left as it is (name another "
                  "with --record)")
            .arg(m_path);
    const std::optional<FileIdentity> judged = fileIdentity(m_path);
    const RecordSchema::FileKind kind = RecordSchema::inspect(m_path);
    if (kind == RecordSchema::FileKind::Foreign)
        return tr("%1 is not a Kovarin record; it is left as it is (name another with --record)")
            .arg(m_path);
    if (kind == RecordSchema::FileKind::Unreadable)
        return tr("cannot read the record %1").arg(m_path);
    // SQLite opens a file it may not write for reading only, without a word, and leaves its
    // log and index beside it; so a record that cannot be written is found before SQLite
    // opens it. The log and index need the folder to be writable as well.
    if (!QFileInfo(folder).isWritable())
        return tr("cannot write in the folder %1, where the record keeps its write-ahead log").arg(folder);
    if (QFileInfo::exists(m_path)) {
        QFile probe(m_path);
        if (!probe.open(QIODevice::ReadWrite | QIODevice::ExistingOnly))
            return tr("cannot write the record %1: %2").arg(m_path, probe.errorString());
    }

    QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connectionName);
    database.setDatabaseName(m_path);
    database.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(busyTimeoutMilliseconds));
    // Whole sentences, one for each step that can fail, so that a translation can word each.
    const auto cannotOpen = [this](const QString &error) {
        return tr("cannot open the record %1: %2").arg(m_path, error);
    };
    if (!database.open())
        return cannotOpen(database.lastError().text());
    // SQLite opens the file at once (making it when missing); the one it opened is the file
    // that was judged above unless another took its place in between.
    m_identity = fileIdentity(m_path);
    if (!m_identity || (judged && m_identity != judged))
        return cannotOpen(tr("it was moved or replaced as it was opened"));
    QString error;
    if (kind == RecordSchema::FileKind::Missing && !RecordSchema::markAsOurs(database, &error))
        return tr("cannot create the record %1: %2").arg(m_path, error);
    // A newer layout is refused before anything below writes to the file.
    if (const std::optional<int> version = RecordSchema::version(database);
        version && *version > RecordSchema::currentVersion)
        return tr("the record %1 was written by a newer version of Kovarin (record version %2; this one "
                  "reads up to %3); it is left as it is")
            .arg(m_path)
            .arg(*version)
            .arg(RecordSchema::currentVersion);

    // A write-ahead log: readers never block the recorder and a crash never leaves half a
    // batch. FULL synchronises the log at every commit, so a power cut loses no more than a
    // SIGKILL does (the batch not yet written), for one fsync per batch.
    {
        QSqlQuery pragma(database);
        if (!pragma.exec(QStringLiteral("PRAGMA journal_mode = WAL")) || !pragma.next())
            return cannotOpen(pragma.lastError().text());
        if (pragma.value(0).toString().compare(QStringLiteral("wal"), Qt::CaseInsensitive) != 0)
            return cannotOpen(tr("no write-ahead log"));
        if (!pragma.exec(QStringLiteral("PRAGMA synchronous = FULL")))
            return cannotOpen(pragma.lastError().text());
        // Appending touches only the last pages of each table: a small page cache (in KiB)
        // keeps the meter's memory flat over a run of months.
        if (!pragma.exec(QStringLiteral("PRAGMA cache_size = -%1").arg(pageCacheKibibytes)))
            return cannotOpen(pragma.lastError().text());
    }
    if (!RecordSchema::upgrade(database, &error))
        return tr("the record %1 cannot be used: %2; it is left as it is").arg(m_path, error);
    m_statements = std::make_unique<Statements>(database);
    if (!m_statements->prepare())
        return tr("cannot use the record %1: %2").arg(m_path, database.lastError().text());
    // Still the file that was judged and opened, or it went from the path meanwhile.
    if (fileIdentity(m_path) != m_identity)
        return cannotOpen(tr("it was moved or replaced as it was opened"));
    m_logIdentity = fileIdentity(m_path + QStringLiteral("-wal"));
    m_indexIdentity = fileIdentity(m_path + QStringLiteral("-shm"));
    return {};
}

bool Recorder::writePending(QSqlError *error)
{
    QSqlDatabase database = QSqlDatabase::database(m_connectionName, false);
    Statements &s = *m_statements;
    QSqlQuery begin(database);
    if (!begin.exec(QStringLiteral("BEGIN IMMEDIATE"))) {
        *error = begin.lastError();
        return false;
    }

    std::vector<Run *> insertedNow;
    const auto failed = [&](const QSqlQuery &query) {
        *error = query.lastError();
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

    for (const std::shared_ptr<Run> &run : m_dirtyRuns)
        run->dirty = false;
    m_dirtyRuns.clear();
    m_seconds.clear();
    m_events.clear();
    m_minutes.clear();
    m_hours.clear();
    return true;
}

void Recorder::writeFailed(const QSqlError &error)
{
    const int code = error.nativeErrorCode().toInt() & 0xff;
    if (code == sqliteBusy || code == sqliteLocked) {
        if (m_seconds.size() >= std::size_t(backlogLimitReadings)) {
            stopRecording(tr("Recording stopped: the record %1 stayed locked by another program for "
                             "over an hour of readings. Measuring goes on.")
                              .arg(m_path),
                          QStringLiteral("locked"));
            return;
        }
        m_heldUp = true;
        if (!m_toldBusy) {
            m_toldBusy = true;
            emit problem(tr("The record %1 is locked by another program; the readings wait and are "
                            "written once it is free. Measuring goes on.")
                             .arg(m_path));
        }
        schedule();
        return;
    }
    const QString unsaved = tr("%1 unsaved seconds were lost").arg(m_seconds.size());
    if (code == sqliteFull) {
        stopRecording(tr("Recording stopped: the disk is full (%1); %2. Measuring goes on.").arg(m_path, unsaved),
                      QStringLiteral("full"));
    } else {
        stopRecording(tr("Recording stopped: cannot write the record %1: %2; %3. Measuring goes on.")
                          .arg(m_path, error.text(), unsaved),
                      error.text());
    }
}

void Recorder::stopRecording(const QString &message, const QString &reason)
{
    const bool say = m_lastFault.isEmpty() || reason != m_lastFault || !m_seconds.empty();
    m_lastFault = reason;
    m_state = State::Stopped;
    m_commitTimer.stop();
    m_currentRun.reset();
    m_dirtyRuns.clear();
    m_seconds.clear();
    m_events.clear();
    m_minutes.clear();
    m_hours.clear();
    closeDatabase();
    if (say)
        emit problem(message);
}

void Recorder::closeDatabase()
{
    m_statements.reset();
    if (!QSqlDatabase::contains(m_connectionName))
        return;
    QSqlDatabase::database(m_connectionName, false).close();
    QSqlDatabase::removeDatabase(m_connectionName);
}

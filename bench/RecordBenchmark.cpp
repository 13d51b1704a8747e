// The record's costs, for bench/figures.py. Run it in a scratch directory: the session holds
// its scratch file in the working directory.
//
//   RecordBenchmark cost SECONDS FILE
//       Feeds SECONDS seconds of the simulated tube (30 CPM) through the meter's own session
//       into a Recorder writing FILE, on a wall clock that moves one second per reading, and
//       prints the recorder's CPU time per reading in microseconds (its own slot, and all of
//       its writer's thread, the batch commits every ten readings included) and the record's
//       bytes per recorded day:
//           US_PER_SECOND BYTES_PER_DAY
//   RecordBenchmark year FILE DAYS
//       Writes a record of DAYS days of one reading per second (twelve runs with an hour's gap
//       between them) through the record's own schema, the per-minute and per-hour sums
//       included, as fast as SQLite takes it; prints the last second's time (ms since the epoch).
//   RecordBenchmark read FILE NOW_MS SPAN_SECONDS BIN_SECONDS REPEATS
//       Opens FILE with the reader REPEATS times and reads the bins, runs and extent a history
//       view of SPAN_SECONDS ending at NOW_MS asks for (0: everything); prints the median time
//       of one open and read in milliseconds and the number of bins.
#include "MeasurementSession.h"
#include "RecordReader.h"
#include "RecordSchema.h"
#include "Recorder.h"
#include "SimulatedTubeCapture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTimer>
#include <QVariant>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

constexpr std::int64_t startUtcMilliseconds = 1'766'361'600'000; // 2025-12-22T00:00:00Z

double cpuMicroseconds(clockid_t clock)
{
    timespec now{};
    clock_gettime(clock, &now);
    return double(now.tv_sec) * 1e6 + double(now.tv_nsec) / 1e3;
}

double threadCpuMicroseconds()
{
    return cpuMicroseconds(CLOCK_THREAD_CPUTIME_ID);
}

int usage()
{
    std::fprintf(stderr, "usage: RecordBenchmark cost SECONDS FILE | year FILE DAYS | "
                         "read FILE NOW_MS SPAN_SECONDS BIN_SECONDS REPEATS\n");
    return 2;
}

int cost(qint64 seconds, const QString &file)
{
    MeasurementSession::Inputs inputs;
    inputs.fields = {Meter::startUpThreshold, Meter::startUpDeadBand, Meter::startUpSampleStep, "100"};
    SimulatedTubeCapture tube(30.0, 1, true);
    MeasurementSession session(&tube, NumberText(), [inputs] { return inputs; });
    std::int64_t now = startUtcMilliseconds;
    session.setWallClock([&now] { return now += 1000; });

    double inRecorder = 0.0;
    double enteredAt = 0.0;
    qint64 handled = 0;
    qint64 fileBytes = 0;
    // The recorder writes on a thread of its own: whatever the process spends beyond this
    // thread is the writer's.
    const double processAtStart = cpuMicroseconds(CLOCK_PROCESS_CPUTIME_ID);
    const double threadAtStart = threadCpuMicroseconds();
    {
        // The recorder's slots run between these two: connected before and after it.
        QObject::connect(&session, &MeasurementSession::readingReady, [&] { enteredAt = threadCpuMicroseconds(); });
        Recorder recorder(file);
        recorder.setWallClock([&now] { return now; });
        recorder.follow(&session);
        QObject::connect(&recorder, &Recorder::problem, [](const QString &message) {
            std::fprintf(stderr, "RecordBenchmark: %s\n", qPrintable(message));
            std::exit(1);
        });
        QObject::connect(&session, &MeasurementSession::readingReady, [&] {
            inRecorder += threadCpuMicroseconds() - enteredAt;
            if (++handled == seconds) {
                session.stop();
                QTimer::singleShot(0, qApp, &QCoreApplication::quit);
            }
        });
        QTimer::singleShot(0, qApp, [&] { session.start(QStringLiteral("100")); });
        QCoreApplication::exec();
        QCoreApplication::processEvents(); // the end of capture
        session.shutDown();
    }
    inRecorder += (cpuMicroseconds(CLOCK_PROCESS_CPUTIME_ID) - processAtStart)
                  - (threadCpuMicroseconds() - threadAtStart);
    fileBytes = QFileInfo(file).size() + QFileInfo(file + QStringLiteral("-wal")).size();
    if (handled != seconds)
        return 1;
    std::printf("%.3f %.0f\n", inRecorder / double(seconds), double(fileBytes) / double(seconds) * 86400.0);
    return 0;
}

bool exec(QSqlDatabase &database, const QString &statement)
{
    QSqlQuery query(database);
    if (query.exec(statement))
        return true;
    std::fprintf(stderr, "RecordBenchmark: %s: %s\n", qPrintable(statement.left(80)),
                 qPrintable(query.lastError().text()));
    return false;
}

int year(const QString &file, qint64 days)
{
    constexpr int runCount = 12;
    constexpr qint64 gapSeconds = 3600;
    QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("year"));
    database.setDatabaseName(file);
    QString error;
    if (!database.open() || !RecordSchema::markAsOurs(database, &error) || !RecordSchema::upgrade(database, &error)) {
        std::fprintf(stderr, "RecordBenchmark: %s %s\n", qPrintable(error), qPrintable(database.lastError().text()));
        return 1;
    }
    // Written once, as fast as it goes; the file is an ordinary record afterwards.
    if (!exec(database, QStringLiteral("PRAGMA journal_mode = OFF")) || !exec(database, QStringLiteral("PRAGMA synchronous = OFF"))
        || !exec(database, QStringLiteral("PRAGMA cache_size = -262144")) || !exec(database, QStringLiteral("BEGIN")))
        return 1;
    const qint64 runSeconds = days * 86400 / runCount;
    qint64 last = 0;
    for (int run = 0; run < runCount; ++run) {
        const qint64 start = startUtcMilliseconds + run * runSeconds * 1000;
        const qint64 seconds = runSeconds - gapSeconds;
        last = start + seconds * 1000;
        if (!exec(database, QStringLiteral("INSERT INTO runs (id, source, input_label, started_utc_ms, ended_utc_ms,"
                                           " first_second_utc_ms, last_second_utc_ms, threshold_text, dead_band_text,"
                                           " sample_step_text, sensitivity_text, invert_input, version)"
                                           " VALUES (%1, 'sound-card', '', %2, %3, %4, %3, '30', '3', '5', '100', 0,"
                                           " '%5')")
                                .arg(run + 1)
                                .arg(start)
                                .arg(last)
                                .arg(start + 1000)
                                .arg(QStringLiteral(KOVARIN_VERSION))))
            return 1;
        // About 30 CPM: 0, 1 or 2 pulses a second; the CPM of the sliding minute about 30.
        if (!exec(database, QStringLiteral(
                      "WITH RECURSIVE n(k) AS (SELECT 1 UNION ALL SELECT k + 1 FROM n WHERE k < %1),"
                      " s(k, p, c) AS (SELECT k, (abs(random()) % 1000 < 393) + (abs(random()) % 1000 < 90),"
                      " 25 + abs(random()) % 11 FROM n)"
                      " INSERT INTO seconds (ended_utc_ms, run_id, elapsed_s, pulses, total_count, cpm, dose_usv_h,"
                      " counted, threshold, dead_band, sample_step, sensitivity, samples_lost)"
                      " SELECT %2 + k * 1000, %3, k, p, k / 2, c, CAST(c * 1000 / 6000 AS INTEGER) / 1000.0, 1, 30, 3,"
                      " 5, 100, 0 FROM s")
                                .arg(seconds)
                                .arg(start)
                                .arg(run + 1)))
            return 1;
    }
    if (!exec(database, QStringLiteral("INSERT INTO minutes SELECT 'sound-card', ended_utc_ms / 60000 * 60000,"
                                       " SUM(counted), SUM(pulses), SUM(pulses) / 100.0, SUM(counted), 0 FROM seconds"
                                       " GROUP BY ended_utc_ms / 60000"))
        || !exec(database, QStringLiteral("INSERT INTO hours SELECT source, start_utc_ms / 3600000 * 3600000,"
                                          " SUM(counted_seconds), SUM(counts), SUM(dose_sum), SUM(dose_seconds), 0"
                                          " FROM minutes GROUP BY source, start_utc_ms / 3600000"))
        || !exec(database, QStringLiteral("COMMIT")) || !exec(database, QStringLiteral("PRAGMA journal_mode = WAL")))
        return 1;
    database.close();
    std::printf("%lld\n", static_cast<long long>(last));
    return 0;
}

int read(const QString &file, qint64 now, qint64 spanSeconds, qint64 binSeconds, int repeats)
{
    std::vector<double> times;
    std::size_t binCount = 0;
    for (int k = 0; k < repeats; ++k) {
        QElapsedTimer timer;
        timer.start();
        QString error;
        const auto reader = RecordReader::open(file, &error);
        if (!reader) {
            std::fprintf(stderr, "RecordBenchmark: %s\n", qPrintable(error));
            return 1;
        }
        const auto extent = reader->extent(SourceKind::SoundCard);
        const qint64 to = RecordSchema::binOf(now, binSeconds * 1000) + binSeconds * 1000;
        const qint64 from = spanSeconds == 0 && extent ? extent->first : to - spanSeconds * 1000;
        const auto bins = reader->bins(from, to, binSeconds, SourceKind::SoundCard);
        const auto runs = reader->runs(from, to, SourceKind::SoundCard);
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
        binCount = bins.size();
        if (!reader->lastError().isEmpty() || runs.empty()) {
            std::fprintf(stderr, "RecordBenchmark: nothing read: %s\n", qPrintable(reader->lastError()));
            return 1;
        }
    }
    std::sort(times.begin(), times.end());
    std::printf("%.3f %zu\n", times[times.size() / 2], binCount);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    const QString mode = arguments.value(1);
    if (mode == QStringLiteral("cost") && arguments.size() == 4)
        return cost(arguments[2].toLongLong(), arguments[3]);
    if (mode == QStringLiteral("year") && arguments.size() == 4)
        return year(arguments[2], arguments[3].toLongLong());
    if (mode == QStringLiteral("read") && arguments.size() == 7)
        return read(arguments[2], arguments[3].toLongLong(), arguments[4].toLongLong(), arguments[5].toLongLong(),
                    arguments[6].toInt());
    return usage();
}

/*
 * Opens a record file read-only and answers questions about its runs, seconds, events and sums.
 * open checks the file's kind, version and layout before it hands out a reader, and each reader
 * owns one named database connection until its destructor removes it. The queries look that
 * connection up by name. bins, forEachMinute, hourSumsOutside and calendarSums all draw on
 * forEachSums, which reads the minute or hour table, while forEachSecond reads single seconds. A
 * failed query leaves its text in m_lastError and shows in the return value, as false, nothing or
 * an empty list.
 */
#include "RecordReader.h"

#include "CsvExporter.h"
#include "RecordSchema.h"

#include <QDateTime>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>
#include <QVariant>

#include <algorithm>
#include <atomic>
#include <map>

namespace {

// A reader waits this long for the moment a writer holds the log's index (its recovery after a
// crash, a restart of the log), then gives up until its next query: it reads on the window's
// thread, which must never stall.
constexpr int busyTimeoutMilliseconds = 40;

// Qt replaces a connection when another is added under its name, so each reader needs its own. The
// counter is atomic so that readers opened on different threads cannot draw the same number.
QString uniqueConnectionName()
{
    static std::atomic<int> serial{0};
    return QStringLiteral("kovarin-reader-%1").arg(++serial);
}

std::optional<std::int64_t> optionalInteger(const QVariant &value)
{
    // toLongLong gives 0 for NULL, which would pass for a real time at the epoch; the null test
    // keeps the two apart.
    return value.isNull() ? std::nullopt : std::optional<std::int64_t>(value.toLongLong());
}

std::optional<double> optionalReal(const QVariant &value)
{
    return value.isNull() ? std::nullopt : std::optional<double>(value.toDouble());
}

// A name that sourceKindFromName does not know is taken as the sound card, so every row gets a
// kind.
SourceKind kindOf(const QVariant &name)
{
    return sourceKindFromName(name.toString().toStdString()).value_or(SourceKind::SoundCard);
}

// " AND column = ?" for one kind, nothing for every kind; bound by bindSources.
QString sourceCondition(const RecordReader::Sources &sources, const QString &column)
{
    // The column is a parameter because a join needs it qualified, as in r.source. The kind itself
    // is bound, not written into the text.
    return sources ? QStringLiteral(" AND %1 = ?").arg(column) : QString();
}

void bindSources(QSqlQuery &query, const RecordReader::Sources &sources)
{
    // Values are bound by position, so this must be called exactly where the condition stands
    // among the query's other placeholders. For every kind there is no placeholder and nothing may
    // be bound.
    if (sources)
        query.addBindValue(QString::fromLatin1(sourceKindName(*sources)));
}

} // namespace

// Each refusal writes its reason to `error`, which must not be null, and returns nullptr; success
// leaves it untouched. The checks run from cheap to thorough, and the later ones need the open
// connection.
std::unique_ptr<RecordReader> RecordReader::open(const QString &path, QString *error)
{
    switch (RecordSchema::inspect(path)) {
    case RecordSchema::FileKind::Missing:
        *error = tr("there is no record at %1").arg(path);
        return nullptr;
    case RecordSchema::FileKind::Foreign:
        *error = tr("%1 is not a Kovarin record").arg(path);
        return nullptr;
    case RecordSchema::FileKind::Unreadable:
        *error = tr("cannot read the record %1").arg(path);
        return nullptr;
    case RecordSchema::FileKind::Ours:
        break;
    }

    // Reading a record in its write-ahead log mode needs the log's index (-shm) beside it, made
    // there by the first reader when missing. Where that cannot be made (a read-only medium,
    // another user's folder), nobody can be writing the record either, as a writer makes the
    // index first; so it is read as a file that does not change (immutable), which needs no
    // index. Only then: an immutable reader would miss a writer's later batches. A log or
    // journal left there by a crash would be passed over unread, so that is refused instead.
    const QFileInfo file(path);
    const bool immutable =
        !QFileInfo(file.absolutePath()).isWritable() && !QFileInfo::exists(path + QStringLiteral("-shm"));
    if (immutable) {
        for (const QString &leftover : {path + QStringLiteral("-wal"), path + QStringLiteral("-journal")}) {
            // QFileInfo gives size 0 for a missing file, so a missing log and an empty one both
            // pass: neither holds anything unread.
            if (QFileInfo(leftover).size() > 0) {
                *error = tr("cannot read the record %1: %2 holds seconds not yet in it, and its folder cannot be "
                            "written to bring them in")
                             .arg(path, leftover);
                return nullptr;
            }
        }
    }

    std::unique_ptr<RecordReader> reader(new RecordReader);
    reader->m_path = path;
    // The name is set before anything can fail, so that on an early return the reader's destructor
    // finds the connection and removes it.
    reader->m_connectionName = uniqueConnectionName();
    // Declared after the reader, this handle is destroyed first on every return. Qt warns when a
    // connection is removed while a handle to it is still in use.
    QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), reader->m_connectionName);
    QString options = QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=%1").arg(busyTimeoutMilliseconds);
    if (immutable) {
        QUrl uri = QUrl::fromLocalFile(file.absoluteFilePath());
        uri.setQuery(QStringLiteral("mode=ro&immutable=1"));
        // Full encoding keeps a '?', '#' or '%' in the file's path from being taken as part of the
        // URI's syntax. SQLite reads the name as a URI only with the option added below.
        database.setDatabaseName(uri.toString(QUrl::FullyEncoded));
        options += QStringLiteral(";QSQLITE_OPEN_URI");
    } else {
        database.setDatabaseName(path);
    }
    // Qt applies the options while opening, so they must be set before open().
    database.setConnectOptions(options);
    if (!database.open()) {
        *error = tr("cannot open the record %1: %2").arg(path, database.lastError().text());
        return nullptr;
    }
    QString why;
    // SQLite puts off reading the file until it is first needed, so a lock or damage may show only
    // here, after open() has succeeded.
    const std::optional<int> version = RecordSchema::version(database, &why);
    if (!version) {
        *error = tr("cannot read the record %1: %2").arg(path, why);
        return nullptr;
    }
    if (*version > RecordSchema::currentVersion) {
        *error = tr("the record %1 was written by a newer version of Kovarin (record version %2; this "
                    "one reads up to %3)")
                     .arg(path)
                     .arg(*version)
                     .arg(RecordSchema::currentVersion);
        return nullptr;
    }
    // With the test above, only the current version passes. This connection is read-only and
    // cannot bring an older record up to date.
    if (*version < RecordSchema::currentVersion) {
        *error = tr("the record %1 has an older layout (record version %2); the meter brings it up to "
                    "date when it next records")
                     .arg(path)
                     .arg(*version);
        return nullptr;
    }
    // Judged by what it holds, whatever its mark and version say.
    if (const QString wrong = RecordSchema::layoutProblem(database); !wrong.isEmpty()) {
        *error = tr("cannot read the record %1: %2").arg(path, wrong);
        return nullptr;
    }
    return reader;
}

RecordReader::~RecordReader()
{
    // Asking for a connection that is not registered would only give an invalid one, so there is
    // nothing to close or remove.
    if (!QSqlDatabase::contains(m_connectionName))
        return;
    // The false keeps Qt from opening a closed connection just to close it. The temporary handle
    // ends with this statement, before the removal below needs it gone.
    QSqlDatabase::database(m_connectionName, false).close();
    QSqlDatabase::removeDatabase(m_connectionName);
}

// Lays out every bin of the span first, then adds the table's rows to them, so a gap in the record
// stays as a bin of zeros. Bins are whole: the first may begin before the start asked for and the
// last may end after the end.
std::vector<RecordReader::Bin> RecordReader::bins(std::int64_t fromUtcMilliseconds, std::int64_t toUtcMilliseconds,
                                                  std::int64_t binSeconds, SourceKind source) const
{
    std::vector<Bin> result;
    // The finest table has one row a minute, so a width that is no multiple of 60 seconds would
    // split rows. Such a width gives no bins, as does an empty or reversed span.
    if (binSeconds <= 0 || binSeconds % 60 != 0 || toUtcMilliseconds <= fromUtcMilliseconds)
        return result;
    const std::int64_t binMilliseconds = binSeconds * 1000;
    const std::int64_t first = RecordSchema::binOf(fromUtcMilliseconds, binMilliseconds);
    // Rounds up so that a part-filled last bin counts. For 10:02 to 10:11 in bins of 300 s, first
    // is 10:00 and the 11 minutes from there give 3 bins, the last from 10:10.
    const std::int64_t count = (toUtcMilliseconds - first + binMilliseconds - 1) / binMilliseconds;
    result.resize(std::size_t(count));
    for (std::int64_t k = 0; k < count; ++k) {
        result[std::size_t(k)].startUtcMilliseconds = first + k * binMilliseconds;
        result[std::size_t(k)].lengthSeconds = binSeconds;
    }

    // Every row of the table read lies inside exactly one bin, since a bin is a whole number
    // of the table's minutes or hours on the same epoch.
    const bool hourly = binMilliseconds % RecordSchema::hourMilliseconds == 0;
    const bool read = forEachSums(hourly, first,
                                  first + count * binMilliseconds, source, [&](const Bin &row) {
                                      // Rows start at or after first and before the last bin's
                                      // end, so the index stays in range. With first at 10:00 and
                                      // bins of 300 s, the row of 10:07 gives 420000 / 300000, bin
                                      // 1.
                                      Bin &bin = result[std::size_t((row.startUtcMilliseconds - first) / binMilliseconds)];
                                      bin.countedSeconds += row.countedSeconds;
                                      bin.counts += row.counts;
                                      bin.doseSum += row.doseSum;
                                      bin.doseSeconds += row.doseSeconds;
                                      bin.samplesLost += row.samplesLost;
                                      return true;
                                  });
    // No bins at all, never bins of zeros, which would read as a record with nothing in it.
    if (!read)
        return {};
    return result;
}

// Finds the runs that overlap the span: those begun before its end and not over before its start.
// A run without a recorded end counts up to its last second, or its start if it has none.
std::vector<RecordReader::Run> RecordReader::runs(std::int64_t fromUtcMilliseconds, std::int64_t toUtcMilliseconds,
                                                  Sources sources) const
{
    std::vector<Run> result;
    QSqlQuery query(QSqlDatabase::database(m_connectionName, false));
    // Rows are read once, in order, so Qt need not keep the earlier ones in memory.
    query.setForwardOnly(true);
    // A run's end is the later of its end and its last second: a fast replay's seconds run
    // ahead of the clock its end was read from.
    query.prepare(QStringLiteral(
        "SELECT id, started_utc_ms, ended_utc_ms, first_second_utc_ms, last_second_utc_ms, input_label,"
        " threshold_text, dead_band_text, sample_step_text, sensitivity_text, invert_input, dead_time_s, version,"
        " source FROM runs WHERE started_utc_ms < ?%1"
        " AND MAX(COALESCE(ended_utc_ms, last_second_utc_ms, started_utc_ms),"
        " COALESCE(last_second_utc_ms, started_utc_ms)) >= ?"
        " ORDER BY started_utc_ms, id")
                      .arg(sourceCondition(sources, QStringLiteral("source"))));
    // The order follows the text of the query: the end of the span, then the source where there is
    // one, then the start.
    query.addBindValue(qlonglong(toUtcMilliseconds));
    bindSources(query, sources);
    query.addBindValue(qlonglong(fromUtcMilliseconds));
    if (!query.exec()) {
        m_lastError = query.lastError().text();
        return result;
    }
    while (query.next()) {
        Run run;
        run.id = query.value(0).toLongLong();
        run.startUtcMilliseconds = query.value(1).toLongLong();
        // Stays empty for a run whose end was not recorded, so callers can tell that from a time.
        run.endUtcMilliseconds = optionalInteger(query.value(2));
        run.firstSecondUtcMilliseconds = optionalInteger(query.value(3));
        run.lastSecondUtcMilliseconds = optionalInteger(query.value(4));
        // The source is the last column of the SELECT, hence 13 here. These numbers must be kept
        // in step with the column list.
        run.source = kindOf(query.value(13));
        run.inputLabel = query.value(5).toString();
        run.thresholdText = query.value(6).toString();
        run.deadBandText = query.value(7).toString();
        run.sampleStepText = query.value(8).toString();
        run.sensitivityText = query.value(9).toString();
        run.invertInput = query.value(10).toInt() != 0;
        run.deadTimeSeconds = optionalReal(query.value(11));
        run.version = query.value(12).toString();
        result.push_back(std::move(run));
    }
    return result;
}

// Gives the earliest and latest recorded second over the runs of the chosen kind, or of every
// kind. Nothing can mean either a failed query or no seconds yet; only the failure sets
// m_lastError.
std::optional<std::pair<std::int64_t, std::int64_t>> RecordReader::extent(Sources sources) const
{
    QSqlQuery query(QSqlDatabase::database(m_connectionName, false));
    // WHERE 1 is true for every row and is there so that the source condition, which begins with
    // AND, can follow it.
    query.prepare(QStringLiteral("SELECT MIN(first_second_utc_ms), MAX(last_second_utc_ms) FROM runs WHERE 1%1")
                      .arg(sourceCondition(sources, QStringLiteral("source"))));
    bindSources(query, sources);
    // An aggregate without GROUP BY gives one row even for an empty table, so a missing row is a
    // failure.
    if (!query.exec() || !query.next()) {
        m_lastError = query.lastError().text();
        return std::nullopt;
    }
    // MIN and MAX are NULL when no run has a second. Without this test the extent would read as 0
    // to 0, the epoch.
    if (query.value(0).isNull() || query.value(1).isNull())
        return std::nullopt;
    return std::pair{query.value(0).toLongLong(), query.value(1).toLongLong()};
}

// Gives one entry for each source name found among the runs. MIN and MAX pass over NULL, so a kind
// gets times as soon as one of its runs has a second, and none otherwise.
std::vector<RecordReader::Holding> RecordReader::holdings() const
{
    std::vector<Holding> result;
    QSqlQuery query(QSqlDatabase::database(m_connectionName, false));
    if (!query.exec(QStringLiteral("SELECT source, COUNT(*), MIN(first_second_utc_ms), MAX(last_second_utc_ms)"
                                   " FROM runs GROUP BY source"))) {
        m_lastError = query.lastError().text();
        return result;
    }
    while (query.next()) {
        Holding holding;
        holding.source = kindOf(query.value(0));
        holding.runs = query.value(1).toLongLong();
        holding.firstSecondUtcMilliseconds = optionalInteger(query.value(2));
        holding.lastSecondUtcMilliseconds = optionalInteger(query.value(3));
        result.push_back(holding);
    }
    // Puts the kinds in the order of the enum, whatever order the grouping by name gave.
    std::sort(result.begin(), result.end(),
              [](const Holding &a, const Holding &b) { return int(a.source) < int(b.source); });
    return result;
}

QString RecordReader::describeHoldings() const
{
    QStringList parts;
    for (const Holding &holding : holdings()) {
        const QString kind = QString::fromLatin1(sourceKindName(holding.source));
        // One run has a text of its own so that translations need not bend the plural form.
        const QString runs = holding.runs == 1 ? tr("1 %1 run").arg(kind) : tr("%1 %2 runs").arg(holding.runs).arg(kind);
        const QString when = holding.firstSecondUtcMilliseconds && holding.lastSecondUtcMilliseconds
            ? tr("%1 to %2").arg(QString::fromStdString(CsvExporter::utcText(*holding.firstSecondUtcMilliseconds)),
                                 QString::fromStdString(CsvExporter::utcText(*holding.lastSecondUtcMilliseconds)))
            : tr("no second recorded");
        parts << tr("%1 (%2)", "runs of a kind, and when their seconds were recorded").arg(runs, when);
    }
    if (parts.isEmpty())
        return tr("it holds no runs yet");
    // The last part is taken off so that it can follow "and": three parts read "a, b and c", two
    // read "a and b", one stands alone.
    const QString last = parts.takeLast();
    return parts.isEmpty() ? tr("it holds %1").arg(last)
                           : tr("it holds %1 and %2").arg(parts.join(QStringLiteral(", ")), last);
}

// Streams the seconds in time order to `take` instead of collecting them, so a long span costs
// little memory. The result tells whether the reading worked, not whether it reached the end.
bool RecordReader::forEachSecond(std::int64_t fromUtcMilliseconds, std::int64_t toUtcMilliseconds, Sources sources,
                                 const std::function<bool(const Second &)> &take) const
{
    QSqlQuery query(QSqlDatabase::database(m_connectionName, false));
    query.setForwardOnly(true);
    // CROSS JOIN keeps the seconds' time range as the outer loop: one range of the table,
    // with each second's run looked up by its key.
    query.prepare(QStringLiteral(
        "SELECT s.run_id, s.ended_utc_ms, s.elapsed_s, s.pulses, s.total_count, s.cpm, s.dose_usv_h, s.counted,"
        " s.threshold, s.dead_band, s.sample_step, s.sensitivity, s.samples_lost, r.source"
        " FROM seconds AS s CROSS JOIN runs AS r ON r.id = s.run_id"
        " WHERE s.ended_utc_ms >= ? AND s.ended_utc_ms < ?%1"
        " ORDER BY s.ended_utc_ms, s.run_id, s.elapsed_s")
                      .arg(sourceCondition(sources, QStringLiteral("r.source"))));
    query.addBindValue(qlonglong(fromUtcMilliseconds));
    query.addBindValue(qlonglong(toUtcMilliseconds));
    bindSources(query, sources);
    if (!query.exec()) {
        m_lastError = query.lastError().text();
        return false;
    }
    // One object serves all rows and is overwritten by the next, so `take` must copy what it wants
    // to keep.
    Second second;
    while (query.next()) {
        second.runId = query.value(0).toLongLong();
        second.endedUtcMilliseconds = query.value(1).toLongLong();
        second.elapsedSeconds = query.value(2).toLongLong();
        second.pulses = query.value(3).toInt();
        second.totalCount = query.value(4).toLongLong();
        second.countsPerMinute = query.value(5).toDouble();
        // NULL stays apart from 0: a second without a dose is not one with a dose of zero.
        second.doseMicrosievertsPerHour = optionalReal(query.value(6));
        second.counted = query.value(7).toInt() != 0;
        second.threshold = std::int16_t(query.value(8).toInt());
        second.deadBand = std::int16_t(query.value(9).toInt());
        second.sampleStep = std::int16_t(query.value(10).toInt());
        second.sensitivity = optionalReal(query.value(11));
        second.samplesLost = query.value(12).toLongLong();
        second.source = kindOf(query.value(13));
        // A stop asked for by the caller is no failure.
        if (!take(second))
            return true;
    }
    // next() returns false both at the end and on an error, and only lastError tells them apart.
    // By then `take` may have had part of the rows, so on false the caller must drop what it
    // gathered.
    if (query.lastError().isValid()) {
        m_lastError = query.lastError().text();
        return false;
    }
    return true;
}

// Only the start is rounded, as a row belongs to the span when it begins before the end. From
// 10:00:30 to 10:02:30 this gives the minutes 10:00, 10:01 and 10:02, the first and last reaching
// beyond the span.
bool RecordReader::forEachMinute(std::int64_t fromUtcMilliseconds, std::int64_t toUtcMilliseconds, Sources sources,
                                 const std::function<bool(const Bin &)> &take) const
{
    return forEachSums(false, RecordSchema::binOf(fromUtcMilliseconds, RecordSchema::minuteMilliseconds),
                       toUtcMilliseconds, sources, take);
}

// Replays the changes of state in time order and turns each raise and its clearing into a period
// cut to the span. The periods come back sorted by start; those of different kinds may overlap. An
// empty list means nothing was raised, while nothing at all means the events could not be read.
std::optional<std::vector<RecordReader::Period>> RecordReader::raisedPeriods(std::int64_t fromUtcMilliseconds,
                                                                            std::int64_t toUtcMilliseconds,
                                                                            SourceKind source,
                                                                            const QStringList &kinds) const
{
    // The events are few (changes of state), so all of them before toUtc are read: a
    // condition raised long before fromUtc may still be raised inside the span.
    QSqlQuery query(QSqlDatabase::database(m_connectionName, false));
    query.setForwardOnly(true);
    // The id settles the order of events in the same millisecond; taken the wrong way round, a
    // raise and its clearing would leave the condition raised.
    query.prepare(QStringLiteral("SELECT events.utc_ms, events.kind, events.detail FROM events"
                                 " JOIN runs ON runs.id = events.run_id"
                                 " WHERE runs.source = ? AND events.utc_ms < ? ORDER BY events.utc_ms, events.id"));
    query.addBindValue(sourceKindName(source));
    query.addBindValue(qlonglong(toUtcMilliseconds));
    if (!query.exec()) {
        m_lastError = query.lastError().text();
        return std::nullopt;
    }
    std::vector<Period> periods;
    std::map<QString, std::int64_t> raisedAt; // per kind, while raised
    const auto close = [&](std::int64_t from, std::int64_t to) {
        // Cuts the period to the span. For a span from 10:00, one raised at 9:30 and cleared at
        // 10:15 becomes 10:00 to 10:15; one cleared at 9:50 would end before it starts and is
        // dropped.
        from = std::max(from, fromUtcMilliseconds);
        to = std::min(to, toUtcMilliseconds);
        if (from < to)
            periods.push_back({from, to});
    };
    while (query.next()) {
        const QString kind = query.value(1).toString();
        if (!kinds.contains(kind))
            continue;
        const std::int64_t at = query.value(0).toLongLong();
        // A detail that does not begin with "raised" counts as the clearing.
        const bool raised = query.value(2).toString().startsWith(QLatin1String("raised"));
        const auto open = raisedAt.find(kind);
        // A second raise while raised keeps the first time, and a clearing with nothing raised is
        // passed over. Raised at 10:00 and 10:05 and cleared at 10:10 is one period from 10:00.
        if (raised && open == raisedAt.end()) {
            raisedAt.emplace(kind, at);
        } else if (!raised && open != raisedAt.end()) {
            close(open->second, at);
            raisedAt.erase(open);
        }
    }
    if (query.lastError().isValid()) {
        m_lastError = query.lastError().text();
        return std::nullopt;
    }
    // What is still raised after the last event lasts to the end of the span.
    for (const auto &[kind, at] : raisedAt)
        close(at, toUtcMilliseconds);
    // Periods were added as they ended, so a long one that began first can stand after a short
    // one.
    std::sort(periods.begin(), periods.end(),
              [](const Period &a, const Period &b) { return a.fromUtcMilliseconds < b.fromUtcMilliseconds; });
    return periods;
}

// Adds up the hour rows of the span, leaving out each hour that a period of `excluded` touches,
// however briefly. The periods may overlap and need no order, as each row is tested against them
// all.
std::optional<RecordReader::Bin> RecordReader::hourSumsOutside(std::int64_t fromUtcMilliseconds,
                                                               std::int64_t toUtcMilliseconds,
                                                               SourceKind source,
                                                               const std::vector<Period> &excluded) const
{
    // Only whole hours: an hour that begins before fromUtc or ends after toUtc holds seconds
    // outside the span.
    const std::int64_t hour = RecordSchema::hourMilliseconds;
    // The start is rounded up and the end down: 10:20 to 13:40 becomes 11:00 to 13:00, two hours.
    const std::int64_t first = RecordSchema::binOf(fromUtcMilliseconds + hour - 1, hour);
    const std::int64_t end = RecordSchema::binOf(toUtcMilliseconds, hour);
    Bin total;
    total.startUtcMilliseconds = first;
    // The length covers the excluded hours too, so a rate must be taken over countedSeconds, which
    // grows only with the hours kept.
    total.lengthSeconds = std::max<std::int64_t>(0, end - first) / 1000;
    // A span without a whole hour gives a total of zeros, so that an empty result can stand for a
    // failed read alone.
    if (first >= end)
        return total;
    const bool read = forEachSums(true, first, end, source, [&](const Bin &row) {
        const std::int64_t rowEnd = row.startUtcMilliseconds + hour;
        // Both are half-open, so touching ends do not overlap: a period from 10:59 to 11:01 drops
        // the hours from 10:00 and 11:00, but one that ends at 11:00 leaves the second.
        const bool touched = std::any_of(excluded.begin(), excluded.end(), [&](const Period &period) {
            return period.fromUtcMilliseconds < rowEnd && period.toUtcMilliseconds > row.startUtcMilliseconds;
        });
        if (!touched) {
            total.countedSeconds += row.countedSeconds;
            total.counts += row.counts;
            total.doseSum += row.doseSum;
            total.doseSeconds += row.doseSeconds;
            total.samplesLost += row.samplesLost;
        }
        return true;
    });
    if (!read)
        return std::nullopt;
    return total;
}

// Groups the hour rows by UTC day, month or year. A period without a row is missing from the
// result, so callers must go by startUtcMilliseconds and not by position.
std::optional<std::vector<RecordReader::Bin>> RecordReader::calendarSums(std::int64_t fromUtcMilliseconds,
                                                                        std::int64_t toUtcMilliseconds,
                                                                        SourceKind source,
                                                                        Calendar calendar) const
{
    // The start of the UTC day, month or year that `utcMilliseconds` falls in, and of the next.
    const auto periodOf = [calendar](std::int64_t utcMilliseconds) {
        const QDate date = QDateTime::fromMSecsSinceEpoch(utcMilliseconds, Qt::UTC).date();
        QDate start = date;
        // The day is the starting case; the branches below replace both ends for a month or a
        // year.
        QDate next = date.addDays(1);
        if (calendar == Calendar::Month) {
            start = QDate(date.year(), date.month(), 1);
            next = start.addMonths(1);
        } else if (calendar == Calendar::Year) {
            start = QDate(date.year(), 1, 1);
            next = start.addYears(1);
        }
        // Midnight is taken in UTC, which has no clock changes, so periods begin on the hour and
        // no hour row is split between two.
        const auto at = [](QDate day) { return QDateTime(day, QTime(0, 0), Qt::UTC).toMSecsSinceEpoch(); };
        return std::pair<std::int64_t, std::int64_t>{at(start), at(next)};
    };
    std::vector<Bin> result;
    const bool read = forEachSums(true, RecordSchema::binOf(fromUtcMilliseconds, RecordSchema::hourMilliseconds),
                                  toUtcMilliseconds, source, [&](const Bin &row) {
                                      const auto [start, next] = periodOf(row.startUtcMilliseconds);
                                      // Rows come in order of time, so a new start means the last
                                      // period is complete and only the last one needs comparing.
                                      if (result.empty() || result.back().startUtcMilliseconds != start) {
                                          Bin period;
                                          period.startUtcMilliseconds = start;
                                          // The length is that of the full calendar period even
                                          // when the span covers part of it: a February of 29 days
                                          // has 2505600 s.
                                          period.lengthSeconds = (next - start) / 1000;
                                          result.push_back(period);
                                      }
                                      Bin &period = result.back();
                                      period.countedSeconds += row.countedSeconds;
                                      period.counts += row.counts;
                                      period.doseSum += row.doseSum;
                                      period.doseSeconds += row.doseSeconds;
                                      period.samplesLost += row.samplesLost;
                                      return true;
                                  });
    if (!read)
        return std::nullopt;
    return result;
}

// The single reader of both tables of sums. It picks rows by their start alone and does no
// rounding, so callers must round a start that falls inside a row, or that row is missed. The
// result follows the rule of forEachSecond: true also when `take` stopped early.
bool RecordReader::forEachSums(bool hourly, std::int64_t fromUtcMilliseconds, std::int64_t toUtcMilliseconds,
                               Sources sources, const std::function<bool(const Bin &)> &take) const
{
    QSqlQuery query(QSqlDatabase::database(m_connectionName, false));
    query.setForwardOnly(true);
    // A table name cannot be bound, so it is put into the text, from one of two fixed words.
    // Without a source condition the same start may come once for each source, and ordering by
    // source keeps those rows in a steady order.
    query.prepare(QStringLiteral("SELECT start_utc_ms, counted_seconds, counts, dose_sum, dose_seconds, samples_lost,"
                                 " source FROM %1 WHERE start_utc_ms >= ? AND start_utc_ms < ?%2"
                                 " ORDER BY start_utc_ms, source")
                      .arg(hourly ? QStringLiteral("hours") : QStringLiteral("minutes"),
                           sourceCondition(sources, QStringLiteral("source"))));
    query.addBindValue(qlonglong(fromUtcMilliseconds));
    query.addBindValue(qlonglong(toUtcMilliseconds));
    bindSources(query, sources);
    if (!query.exec()) {
        m_lastError = query.lastError().text();
        return false;
    }
    // Reused for every row like the Second above; the length depends on the table alone and is set
    // once.
    Bin bin;
    bin.lengthSeconds = (hourly ? RecordSchema::hourMilliseconds : RecordSchema::minuteMilliseconds) / 1000;
    while (query.next()) {
        bin.startUtcMilliseconds = query.value(0).toLongLong();
        bin.countedSeconds = query.value(1).toLongLong();
        bin.counts = query.value(2).toLongLong();
        bin.doseSum = query.value(3).toDouble();
        bin.doseSeconds = query.value(4).toLongLong();
        bin.samplesLost = query.value(5).toLongLong();
        bin.source = kindOf(query.value(6));
        if (!take(bin))
            return true;
    }
    // Checked after the loop because a read can fail midway. bins, hourSumsOutside and
    // calendarSums then discard their partial sums, which would look like a low count.
    if (query.lastError().isValid()) {
        m_lastError = query.lastError().text();
        return false;
    }
    return true;
}

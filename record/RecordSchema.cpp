#include "RecordSchema.h"

#include <QFile>
#include <QMutex>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

#include <array>
#include <cerrno>
#include <functional>
#include <map>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// An SQLite database's header: its first 100 bytes.
constexpr qint64 headerBytes = 100;
constexpr char sqliteMagic[] = "SQLite format 3"; // followed by a NUL: 16 bytes
constexpr int applicationIdOffset = 68;

// The statement that failed last on this thread, for the caller that wants its SQLite code.
thread_local QSqlError lastFailure;

bool run(QSqlDatabase &database, const QString &statement, QString *error)
{
    QSqlQuery query(database);
    if (query.exec(statement))
        return true;
    lastFailure = query.lastError();
    *error = lastFailure.text();
    return false;
}

using Layout = std::map<QString, QStringList>; // table → its columns, in order

Layout layoutOf(QSqlDatabase &database)
{
    Layout layout;
    QSqlQuery tables(database);
    if (!tables.exec(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'")))
        return layout;
    while (tables.next()) {
        const QString table = tables.value(0).toString();
        QSqlQuery columns(database);
        QStringList &names = layout[table];
        if (columns.exec(QStringLiteral("PRAGMA table_info(\"%1\")").arg(table))) {
            while (columns.next())
                names << columns.value(1).toString();
        }
    }
    return layout;
}

// Version 1: runs, seconds, per-minute and per-hour sums, events.
bool layOutVersion1(QSqlDatabase &database, QString *error)
{
    static const std::array<const char *, 7> statements{
        "CREATE TABLE runs ("
        " id INTEGER PRIMARY KEY,"
        " source TEXT NOT NULL,"             // sound-card, replay or simulation
        " input_label TEXT NOT NULL,"        // "" for the sound card's default input
        " started_utc_ms INTEGER NOT NULL,"
        " ended_utc_ms INTEGER,"             // NULL while running, or after a crash
        " first_second_utc_ms INTEGER,"      // the run's first and last recorded seconds
        " last_second_utc_ms INTEGER,"
        " threshold_text TEXT NOT NULL,"     // the settings fields at Start, as typed
        " dead_band_text TEXT NOT NULL,"
        " sample_step_text TEXT NOT NULL,"
        " sensitivity_text TEXT NOT NULL,"
        " invert_input INTEGER NOT NULL,"    // 0 or 1
        " dead_time_s REAL,"                 // the tube's dead time where known
        " version TEXT NOT NULL)",           // the program's version
        "CREATE INDEX runs_by_source ON runs (source, started_utc_ms)",
        // Ordered by the time each second ended, so a span is one range of the table; the
        // run and its elapsed seconds keep two seconds ending in the same millisecond apart.
        "CREATE TABLE seconds ("
        " ended_utc_ms INTEGER NOT NULL,"
        " run_id INTEGER NOT NULL REFERENCES runs (id),"
        " elapsed_s INTEGER NOT NULL,"
        " pulses INTEGER NOT NULL,"
        " total_count INTEGER NOT NULL,"
        " cpm REAL NOT NULL,"
        " dose_usv_h REAL,"                  // NULL while the dose field shows ---
        " counted INTEGER NOT NULL,"         // 0 for a short buffer
        " threshold INTEGER NOT NULL,"       // the settings the detector used
        " dead_band INTEGER NOT NULL,"
        " sample_step INTEGER NOT NULL,"
        " sensitivity REAL,"                 // NULL when the field held no number
        " samples_lost INTEGER NOT NULL,"    // since the previous second, at 22,050 per second
        " PRIMARY KEY (ended_utc_ms, run_id, elapsed_s)) WITHOUT ROWID",
        "CREATE TABLE minutes ("
        " source TEXT NOT NULL,"
        " start_utc_ms INTEGER NOT NULL,"    // a whole UTC minute
        " counted_seconds INTEGER NOT NULL,"
        " counts INTEGER NOT NULL,"
        " dose_sum REAL NOT NULL,"           // Σ pulses ÷ sensitivity: µSv/h × seconds
        " dose_seconds INTEGER NOT NULL,"    // the counted seconds with a usable sensitivity
        " samples_lost INTEGER NOT NULL,"
        " PRIMARY KEY (source, start_utc_ms)) WITHOUT ROWID",
        "CREATE TABLE hours ("
        " source TEXT NOT NULL,"
        " start_utc_ms INTEGER NOT NULL,"    // a whole UTC hour
        " counted_seconds INTEGER NOT NULL,"
        " counts INTEGER NOT NULL,"
        " dose_sum REAL NOT NULL,"
        " dose_seconds INTEGER NOT NULL,"
        " samples_lost INTEGER NOT NULL,"
        " PRIMARY KEY (source, start_utc_ms)) WITHOUT ROWID",
        "CREATE TABLE events ("
        " id INTEGER PRIMARY KEY,"
        " utc_ms INTEGER NOT NULL,"
        " run_id INTEGER REFERENCES runs (id)," // NULL outside a run
        " kind TEXT NOT NULL,"
        " detail TEXT NOT NULL)",
        "CREATE INDEX events_by_time ON events (utc_ms)",
    };
    for (const char *statement : statements) {
        if (!run(database, QString::fromLatin1(statement), error))
            return false;
    }
    return true;
}

// upgradeSteps[v] brings a record of version v to version v + 1. A later layout adds its
// step here; a record of any older version then climbs through every step in turn.
const std::array<std::function<bool(QSqlDatabase &, QString *)>, RecordSchema::currentVersion> upgradeSteps{
    layOutVersion1,
};

} // namespace

RecordSchema::FileKind RecordSchema::inspect(const QString &path, int *systemError)
{
    // Read through the system directly, so that a failure keeps its errno (a limit on open
    // files is not the same fault as a file we may not read).
    const QByteArray name = QFile::encodeName(path);
    struct stat status {};
    if (::stat(name.constData(), &status) != 0)
        return FileKind::Missing;
    const int descriptor = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (descriptor < 0) {
        if (systemError)
            *systemError = errno;
        return FileKind::Unreadable;
    }
    QByteArray header(headerBytes, '\0');
    qint64 got = 0;
    while (got < headerBytes) {
        const ssize_t n = ::read(descriptor, header.data() + got, std::size_t(headerBytes - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n < 0 && systemError)
                *systemError = errno;
            if (n < 0) {
                ::close(descriptor);
                return FileKind::Unreadable;
            }
            break;
        }
        got += n;
    }
    ::close(descriptor);
    header.truncate(got);
    if (header.isEmpty() && S_ISREG(status.st_mode) && status.st_size == 0)
        return FileKind::Missing;
    if (header.size() < headerBytes || !header.startsWith(QByteArray(sqliteMagic, sizeof sqliteMagic)))
        return FileKind::Foreign;
    const auto byte = [&header](int offset) { return std::uint32_t(std::uint8_t(header[offset])); };
    const std::uint32_t id = byte(applicationIdOffset) << 24 | byte(applicationIdOffset + 1) << 16
        | byte(applicationIdOffset + 2) << 8 | byte(applicationIdOffset + 3);
    return id == std::uint32_t(applicationId) ? FileKind::Ours : FileKind::Foreign;
}

bool RecordSchema::markAsOurs(QSqlDatabase &database, QString *error, QSqlError *cause)
{
    lastFailure = QSqlError();
    const bool done = run(database, QStringLiteral("PRAGMA application_id = %1").arg(applicationId), error);
    if (!done && cause)
        *cause = lastFailure;
    return done;
}

std::optional<int> RecordSchema::version(QSqlDatabase &database, QString *error)
{
    QSqlQuery query(database);
    if (!query.exec(QStringLiteral("PRAGMA user_version")) || !query.next()) {
        if (error)
            *error = query.lastError().text();
        return std::nullopt;
    }
    return query.value(0).toInt();
}

bool RecordSchema::upgrade(QSqlDatabase &database, QString *error, QSqlError *cause)
{
    lastFailure = QSqlError();
    // IMMEDIATE takes the write lock first, so two copies opening one new record at the same
    // time lay it out once: the second sees the first's version once it has the lock.
    if (!run(database, QStringLiteral("BEGIN IMMEDIATE"), error)) {
        if (cause)
            *cause = lastFailure;
        return false;
    }
    const std::optional<int> found = version(database);
    bool done = false;
    if (!found) {
        *error = tr("its version cannot be read");
    } else if (*found > currentVersion) {
        *error = tr("it was written by a newer version of Kovarin (record version %1; this one "
                    "reads up to %2)")
                     .arg(*found)
                     .arg(currentVersion);
    } else {
        done = true;
        for (int step = *found; done && step < currentVersion; ++step)
            done = upgradeSteps[std::size_t(step)](database, error);
        if (done && *found < currentVersion)
            done = run(database, QStringLiteral("PRAGMA user_version = %1").arg(currentVersion), error);
    }
    if (done && run(database, QStringLiteral("COMMIT"), error))
        return true;
    if (cause)
        *cause = lastFailure;
    QString ignored;
    run(database, QStringLiteral("ROLLBACK"), &ignored);
    return false;
}

QString RecordSchema::layoutProblem(QSqlDatabase &database)
{
    static QMutex guard;
    static Layout expected;
    {
        const QMutexLocker locked(&guard);
        if (expected.empty()) {
            const QString name = QStringLiteral("kovarin-layout-%1").arg(quintptr(&database));
            {
                QSqlDatabase memory = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
                memory.setDatabaseName(QStringLiteral(":memory:"));
                QString ignored;
                if (memory.open() && upgrade(memory, &ignored))
                    expected = layoutOf(memory);
                memory.close();
            }
            QSqlDatabase::removeDatabase(name);
        }
    }
    // The mark as the database reads it, its log included, not only as the file's first page
    // had it before SQLite opened it.
    {
        QSqlQuery mark(database);
        if (!mark.exec(QStringLiteral("PRAGMA application_id")) || !mark.next())
            return tr("its mark cannot be read");
        if (mark.value(0).toLongLong() != applicationId)
            return tr("it is no longer marked as a Kovarin record");
    }
    const Layout found = layoutOf(database);
    for (const auto &[table, columns] : expected) {
        const auto there = found.find(table);
        if (there == found.end())
            return tr("it is marked as a Kovarin record of version %1 but has no table \u201c%2\u201d")
                .arg(currentVersion)
                .arg(table);
        for (const QString &column : columns) {
            if (!there->second.contains(column))
                return tr("it is marked as a Kovarin record of version %1 but its table \u201c%2\u201d has no column "
                          "\u201c%3\u201d")
                    .arg(currentVersion)
                    .arg(table, column);
        }
    }
    return {};
}

std::int64_t RecordSchema::binOf(std::int64_t utcMilliseconds, std::int64_t length)
{
    const std::int64_t quotient = utcMilliseconds / length;
    return (utcMilliseconds % length < 0 ? quotient - 1 : quotient) * length;
}

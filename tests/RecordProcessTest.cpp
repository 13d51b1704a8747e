// The record as the meter keeps it, through the real program: killed, refused, full, shared
// by two copies, read back in another time zone, and exported from the command line.
#include "MeterProcess.h"
#include "RawRecord.h"
#include "Recorder.h"
#include "Recording.h"
#include "UnprivilegedUser.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// A file that is missing or cannot be opened gives the same empty array as an empty one. A line
// count on it is then 0, so a missing export fails its test as a wrong count, while a comparison
// with bytes read earlier needs those bytes to be known as non-empty first.
QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Each test gets a folder and an environment of its own, and runs the meter as a child process
// with that folder as its working directory. Records, exports and relative names therefore end up
// in one place, which goes when the fixture is destroyed.
class RecordProcessTest : public testing::Test
{
protected:
    using Run = MeterRun;

    // The child inherits the system's environment with three changes. XDG_DATA_HOME points into
    // the test's folder, so a run given no --record does not reach the data of whoever runs the
    // tests. The locale is fixed for the text that is compared, and TZ is cleared so that a test
    // of time zones sets its own.
    void SetUp() override
    {
        ASSERT_TRUE(m_directory.isValid());
        m_environment = QProcessEnvironment::systemEnvironment();
        m_environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
        m_environment.insert(QStringLiteral("XDG_DATA_HOME"), path(QStringLiteral("data")));
        m_environment.remove(QStringLiteral("TZ"));
    }

    QString path(const QString &name) const { return m_directory.filePath(name); }
    QString recordPath() const { return path(QStringLiteral("record.sqlite")); }

    // The console meter on a simulated tube, as fast as it goes, for `seconds`, into the record.
    static QStringList simulated(int seconds, int seed = 1, int countsPerMinute = 600)
    {
        // No record is named here. Callers append --record and a path, and without it the meter
        // falls back on its default place. The default of 600 counts per minute is ten pulses a
        // second on average, so even a run of a few seconds has pulses to sum.
        return {QStringLiteral("--headless"), QStringLiteral("--simulate"), QString::number(countsPerMinute),
                QStringLiteral("--seed"),     QString::number(seed),         QStringLiteral("--fast"),
                QStringLiteral("--sensitivity"), QStringLiteral("100"),      QStringLiteral("--duration"),
                QString::number(seconds)};
    }

    // Sets the process up without starting it, so a caller can still change the working directory
    // or the channels before start(). The callback runs in the child between fork and exec, so it
    // should make only calls that are allowed there, such as signal() and setrlimit().
    void prepare(QProcess &meter, const QStringList &arguments, const QProcessEnvironment &environment,
                 const std::function<void()> &inChild = {},
                 const QString &program = QStringLiteral(KOVARIN_BINARY)) const
    {
        meter.setWorkingDirectory(m_directory.path());
        meter.setProcessEnvironment(environment);
        if (inChild)
            meter.setChildProcessModifier(inChild);
        meter.setProgram(program);
        meter.setArguments(arguments);
    }

    // The limit is in milliseconds. Tests that have already read part of the output join it
    // themselves to what comes back from here.
    static Run finish(QProcess &meter, int timeoutMilliseconds = 60000)
    {
        return finishMeter(meter, timeoutMilliseconds);
    }

    Run run(const QStringList &arguments, const std::function<void()> &inChild = {})
    {
        return run(arguments, m_environment, inChild);
    }
    // Blocks until the meter has ended, so two calls in a row never overlap. Tests that must
    // signal the meter, watch it or run two at once use prepare() and finish() with a QProcess of
    // their own.
    Run run(const QStringList &arguments, const QProcessEnvironment &environment,
            const std::function<void()> &inChild = {}, const QString &program = QStringLiteral(KOVARIN_BINARY))
    {
        QProcess meter;
        prepare(meter, arguments, environment, inChild, program);
        meter.start();
        // This has to be EXPECT and not ASSERT: a fatal assertion returns without a value, which
        // does not compile in a function that returns a Run.
        EXPECT_TRUE(meter.waitForStarted(10000));
        return finish(meter);
    }
    // As the unprivileged user when running as root, the program copied where it can reach it.
    Run runUnprivileged(const UnprivilegedUser &user, const QStringList &arguments,
                        const QProcessEnvironment &environment)
    {
        return run(arguments, environment, UnprivilegedUser::inChild(), user.program());
    }
    Run runUnprivileged(const UnprivilegedUser &user, const QStringList &arguments)
    {
        return runUnprivileged(user, arguments, m_environment);
    }
    // Lets others into the test's folder, for the unprivileged user; why that user still
    // cannot run the program in it, or "".
    QString whyNotAs(const UnprivilegedUser &user) const
    {
        // setPermissions replaces the whole mode, so this is 0707: everything for the owner and
        // for others, nothing for the group. It applies to the folder itself and not to what is in
        // it, and tests set narrower modes on their own files and subfolders afterwards.
        QFile::setPermissions(m_directory.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                      | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther);
        // Both reasons are collected and the empty ones dropped, so the result is "" only when
        // neither check objects. If both do, the skip message shows them joined by a semicolon.
        QStringList reasons{user.skipReason(), UnprivilegedUser::unreachable(m_directory.path())};
        reasons.removeAll(QString());
        return reasons.join(QStringLiteral("; "));
    }

    // The seconds and per-minute sums agree, as one batch writes both.
    static void expectSumsAgree(RawRecord &record)
    {
        // SQLite's own check of the file's structure, which answers with the single row "ok" when
        // it finds nothing wrong. It comes first because sums taken from a damaged file would
        // prove little.
        EXPECT_EQ(record.value(QStringLiteral("PRAGMA integrity_check")), QStringLiteral("ok"));
        // The names differ between the tables: counted in a seconds row adds up to counted_seconds
        // in minutes, and pulses adds up to counts. The sums cover all runs in the file, so this
        // also holds for a record with several runs.
        EXPECT_EQ(record.number(QStringLiteral("SELECT SUM(counted) FROM seconds")),
                  record.number(QStringLiteral("SELECT SUM(counted_seconds) FROM minutes")));
        EXPECT_EQ(record.number(QStringLiteral("SELECT SUM(pulses) FROM seconds")),
                  record.number(QStringLiteral("SELECT SUM(counts) FROM minutes")));
        // Hours are compared with minutes, and minutes were compared with seconds just above, so
        // the three tables are tied together by these pairs.
        EXPECT_EQ(record.number(QStringLiteral("SELECT SUM(counts) FROM hours")),
                  record.number(QStringLiteral("SELECT SUM(counts) FROM minutes")));
    }

    QTemporaryDir m_directory;
    QProcessEnvironment m_environment;
};

TEST_F(RecordProcessTest, aKilledRunLosesAtMostOneBatchAndTheNextRunIsAppended)
{
    QProcess meter;
    // A million simulated seconds is far more than the test waits for, so the kill meets a meter
    // that is still writing and not one that has finished.
    prepare(meter, simulated(1'000'000) + QStringList{QStringLiteral("--record"), recordPath()}, m_environment);
    meter.start();
    ASSERT_TRUE(meter.waitForStarted(10000));
    QByteArray output;
    // The loop ends at 2000 lines or when nothing arrives for ten seconds. The assertion below
    // tells the two apart, so a stalled meter fails there and is not killed too early for the
    // bounds to mean anything.
    while (output.count('\n') < 2000 && meter.waitForReadyRead(10000))
        output += meter.readAllStandardOutput();
    // Two counts bracket the kill. This one is what had certainly been printed before it; the one
    // taken after the process ended also includes lines that were still in the pipe.
    const qsizetype linesBeforeKill = output.count('\n');
    ASSERT_GE(linesBeforeKill, 2000);
    ::kill(pid_t(meter.processId()), SIGKILL);
    ASSERT_TRUE(meter.waitForFinished(10000));
    output += meter.readAllStandardOutput();
    const qsizetype linesPrinted = output.count('\n');

    {
        // The block closes this connection before the next run opens the record, so that run finds
        // the file as the killed one left it, apart from what opening it here did.
        RawRecord record(recordPath());
        expectSumsAgree(record);
        ASSERT_EQ(record.number(QStringLiteral("SELECT COUNT(*) FROM runs")), 1);
        EXPECT_EQ(record.value(QStringLiteral("SELECT ended_utc_ms FROM runs")), QString()); // cut short
        const qint64 kept = record.number(QStringLiteral("SELECT COUNT(*) FROM seconds"));
        // With 2000 lines seen before the kill, at most one batch of them may be missing from the
        // record. The upper bound allows a batch the other way, for seconds already committed
        // whose lines had not come through the pipe.
        EXPECT_GE(kept, linesBeforeKill - Recorder::commitEveryReadings);
        EXPECT_LE(kept, linesPrinted + Recorder::commitEveryReadings);
        // Every kept second is there from the first on, none twice, none made up.
        EXPECT_EQ(record.number(QStringLiteral("SELECT MAX(elapsed_s) FROM seconds")), kept);
        // Together with the maximum above, this proves there are no gaps. If three rows have three
        // different values of a whole number counted from 1, and the largest is 3, they can only
        // be 1, 2 and 3.
        EXPECT_EQ(record.number(QStringLiteral("SELECT COUNT(DISTINCT elapsed_s) FROM seconds")), kept);
        // total_count is a running total, so the last row's must equal the sum of all pulses. This
        // works over the whole table only because the record holds a single run here.
        EXPECT_EQ(record.number(QStringLiteral("SELECT total_count FROM seconds ORDER BY elapsed_s DESC LIMIT 1")),
                  record.number(QStringLiteral("SELECT SUM(pulses) FROM seconds")));
    }

    // The second run opens the record that the killed one left, and must do so without a word on
    // stderr. Its five seconds are few enough to be less than a long run's batch, so their
    // presence also shows that a normal end writes what is in hand.
    const Run next = run(simulated(5) + QStringList{QStringLiteral("--record"), recordPath()});
    EXPECT_EQ(next.exitCode, 0) << qPrintable(next.errors);
    EXPECT_EQ(next.lines.size(), 5);
    EXPECT_TRUE(next.errors.isEmpty()) << qPrintable(next.errors);
    RawRecord record(recordPath());
    expectSumsAgree(record);
    const auto runs = record.rows(QStringLiteral("SELECT id, ended_utc_ms, (SELECT COUNT(*) FROM seconds WHERE "
                                                 "run_id = runs.id) FROM runs ORDER BY id"));
    ASSERT_EQ(runs.size(), 2u);
    // The killed run keeps its missing end: the next run adds a row of its own and does not close
    // the earlier one. A run without ended_utc_ms can thus still be told from one that ended
    // normally.
    EXPECT_EQ(runs[0][1], QString());
    EXPECT_NE(runs[1][1], QString());
    EXPECT_EQ(runs[1][2], QStringLiteral("5"));
}

TEST_F(RecordProcessTest, aStopSignalMidBatchLeavesEverySecondPrintedInTheRecord)
{
    // Live seconds go to the writer a batch at a time: a stop signal with part of a batch in
    // hand, or less than one measured at all, still writes every second the meter printed.
    const struct
    {
        // The first case waits for a full batch and three seconds more, so one batch can be in the
        // record while the rest is in hand. The second stops after three lines, before a first
        // batch of that size could fill.
        int signalNumber;
        int linesBeforeSignal;
    } cases[] = {{SIGTERM, Recorder::commitEveryReadings + 3}, {SIGINT, 3}};
    for (const auto &c : cases) {
        // One record for each signal, for example signal-15.sqlite for SIGTERM on Linux. The
        // queries below then need no run_id, as each file holds one run.
        const QString file = path(QStringLiteral("signal-%1.sqlite").arg(c.signalNumber));
        QProcess meter;
        // The arguments are written out because simulated() adds --fast and --duration. Here the
        // meter must go at live pace and have no end of its own, so that only the signal can stop
        // it.
        prepare(meter,
                {QStringLiteral("--headless"), QStringLiteral("--simulate"), QStringLiteral("600"),
                 QStringLiteral("--seed"), QStringLiteral("2"), QStringLiteral("--sensitivity"), QStringLiteral("100"),
                 QStringLiteral("--record"), file},
                m_environment);
        meter.start();
        ASSERT_TRUE(meter.waitForStarted(10000));
        QByteArray output;
        while (output.count('\n') < c.linesBeforeSignal && meter.waitForReadyRead(10000))
            output += meter.readAllStandardOutput();
        ASSERT_GE(output.count('\n'), c.linesBeforeSignal) << c.signalNumber;
        ::kill(pid_t(meter.processId()), c.signalNumber);
        const Run ended = finish(meter, 20000);
        EXPECT_EQ(ended.exitCode, 0) << c.signalNumber << qPrintable(ended.errors);
        // The lines read before the signal and those that came during shutdown, in order. Their
        // number must equal both the row count and the highest elapsed second, and the second
        // tab-separated field of the last line must equal the record's last total.
        const QStringList lines = QString::fromUtf8(output).split(QLatin1Char('\n'), Qt::SkipEmptyParts) + ended.lines;

        RawRecord record(file);
        expectSumsAgree(record);
        EXPECT_EQ(record.number(QStringLiteral("SELECT COUNT(*) FROM seconds")), lines.size()) << c.signalNumber;
        EXPECT_EQ(record.number(QStringLiteral("SELECT MAX(elapsed_s) FROM seconds")), lines.size()) << c.signalNumber;
        // The last printed total is the record's.
        EXPECT_EQ(record.number(QStringLiteral("SELECT total_count FROM seconds ORDER BY elapsed_s DESC LIMIT 1")),
                  lines.last().section(QLatin1Char('\t'), 1, 1).toLongLong())
            << c.signalNumber;
        // A stop signal is an orderly end, so the run's end is filled in, unlike after SIGKILL,
        // where it stays null.
        EXPECT_NE(record.value(QStringLiteral("SELECT ended_utc_ms FROM runs")), QString()) << c.signalNumber;
    }
}

TEST_F(RecordProcessTest, aReadOnlyFolderIsSaidOnceAndMeasuringGoesOn)
{
    // The permission must be real: root ignores it, so the meter runs as an unprivileged user.
    const UnprivilegedUser user(QStringLiteral(KOVARIN_BINARY), QStringLiteral(KOVARIN_MODULES).split(QLatin1Char(',')));
    if (const QString why = whyNotAs(user); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    const QString folder = path(QStringLiteral("read-only"));
    ASSERT_TRUE(QDir().mkpath(folder));
    // Mode 0505 takes write access from the owner as well. The test therefore works whether the
    // meter runs as the test's own user or as a different one.
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther);

    // The two cases reach the same folder by different ways: one names a file in it, the other
    // names no record and lets the default place fall under it, where even the data folder cannot
    // be created.
    struct Case
    {
        const char *what;
        QStringList recordArguments;
        QString dataHome;
    };
    const Case cases[] = {
        {"--record inside it", {QStringLiteral("--record"), folder + QStringLiteral("/record.sqlite")},
         path(QStringLiteral("data"))},
        {"the default place under it", {}, folder + QStringLiteral("/data")},
    };
    for (const Case &c : cases) {
        QProcessEnvironment environment = m_environment;
        environment.insert(QStringLiteral("XDG_DATA_HOME"), c.dataHome);
        // HOME is moved as well, so a fallback on the home folder would also stay within the
        // test's folder.
        environment.insert(QStringLiteral("HOME"), m_directory.path());
        const Run result = runUnprivileged(user, simulated(3) + c.recordArguments, environment);
        EXPECT_EQ(result.exitCode, 0) << c.what << qPrintable(result.errors);
        EXPECT_EQ(result.lines.size(), 3) << c.what;
        // Exactly one notice is expected, not one for each of the three seconds, and it must name
        // the folder. The exit status stays 0 and all three lines are printed, because measuring
        // does not depend on the record.
        EXPECT_EQ(result.errors.count(QStringLiteral("Not recording:")), 1) << c.what << qPrintable(result.errors);
        EXPECT_TRUE(result.errors.contains(folder)) << c.what << qPrintable(result.errors);
    }
    EXPECT_TRUE(QDir(folder).isEmpty());
    // Deleting something in a folder needs write access to that folder, so it is given back before
    // the temporary directory is cleared away.
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

TEST_F(RecordProcessTest, aRecordFileThatCannotBeWrittenIsSaidOnceAndGetsNoLogBesideIt)
{
    // A writable folder, a file only to be read; root ignores the mode, so the meter runs as
    // an unprivileged user.
    const UnprivilegedUser user(QStringLiteral(KOVARIN_BINARY), QStringLiteral(KOVARIN_MODULES).split(QLatin1Char(',')));
    if (const QString why = whyNotAs(user); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    // The record is made by an ordinary run first, so that what the second run meets is a valid
    // record. The only thing that can stop it is the file's mode, which the next line sets to
    // 0444.
    ASSERT_EQ(run(simulated(3) + QStringList{QStringLiteral("--record"), recordPath()}).exitCode, 0);
    ASSERT_TRUE(QFile::setPermissions(recordPath(), QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    const QByteArray before = contents(recordPath());
    const Run result = runUnprivileged(user, simulated(3) + QStringList{QStringLiteral("--record"), recordPath()});
    EXPECT_EQ(result.exitCode, 0) << qPrintable(result.errors);
    EXPECT_EQ(result.lines.size(), 3);
    EXPECT_EQ(result.errors.count(QStringLiteral("Not recording:")), 1) << qPrintable(result.errors);
    EXPECT_TRUE(result.errors.contains(QStringLiteral("cannot write the record ") + recordPath()))
        << qPrintable(result.errors);
    // Equal bytes show that nothing was written to the record itself. The pattern record.sqlite*
    // below would also match a -wal, -shm or -journal file, which the writable folder would have
    // allowed SQLite to create.
    EXPECT_EQ(contents(recordPath()), before);
    EXPECT_EQ(QDir(m_directory.path()).entryList({QStringLiteral("record.sqlite*")}, QDir::Files),
              QStringList{QStringLiteral("record.sqlite")});
}

TEST_F(RecordProcessTest, aRecordInAFolderThatCannotBeWrittenIsReadUnlessALogBesideItHoldsMore)
{
    const UnprivilegedUser user(QStringLiteral(KOVARIN_BINARY), QStringLiteral(KOVARIN_MODULES).split(QLatin1Char(',')));
    if (const QString why = whyNotAs(user); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    const QString folder = path(QStringLiteral("read-only"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString record = folder + QStringLiteral("/record.sqlite");
    // The record has to be made while the folder is still writable. The lambda below then takes
    // the owner's write access away and gives it back as the steps need it.
    ASSERT_EQ(run(simulated(3) + QStringList{QStringLiteral("--record"), record}).exitCode, 0);
    // Only the owner's write bit changes, between 0505 and 0705. An ASSERT in a lambda leaves only
    // the lambda, so a failure here is reported but the test carries on.
    const auto setFolderWritable = [&folder](bool writable) {
        const QFile::Permissions readable = QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther;
        ASSERT_TRUE(QFile::setPermissions(folder, writable ? readable | QFile::WriteOwner : readable));
    };
    setFolderWritable(false);
    const QString out = path(QStringLiteral("out.csv"));
    const QStringList exportAll{QStringLiteral("--export"), out, QStringLiteral("--record"), record,
                                QStringLiteral("--source"), QStringLiteral("simulation")};
    // Only the record's folder is closed to writing. The CSV goes to the test's folder above it,
    // so a failure would come from reading the record and not from placing the output.
    const Run exported = runUnprivileged(user, exportAll);
    EXPECT_EQ(exported.exitCode, 0) << qPrintable(exported.errors);
    // One header line and one line for each of the three seconds.
    EXPECT_EQ(contents(out).count('\n'), 1 + 3);
    EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList{QStringLiteral("record.sqlite")});

    // A log left beside it, as after a crash, holds a batch that a read of the file alone
    // would pass over.
    setFolderWritable(true);
    // The log must be copied while this connection is open, because SQLite folds it into the
    // database and deletes it when the last connection closes. The copy is therefore kept under
    // another name and moved into place after the block, which leaves a log with no program behind
    // it.
    const QString savedLog = path(QStringLiteral("saved-wal"));
    {
        RawRecord raw(record);
        // Any committed change would do. An event tied to no run leaves the seconds and their sums
        // alone.
        raw.rows(QStringLiteral("INSERT INTO events (utc_ms, run_id, kind, detail) VALUES (0, NULL, 'note', '')"));
        ASSERT_TRUE(QFile::copy(record + QStringLiteral("-wal"), savedLog));
    }
    ASSERT_TRUE(QFile::rename(savedLog, record + QStringLiteral("-wal")));
    // An empty log would hold nothing that a read of the file alone could miss, and the refusal
    // expected below would then not be tested.
    ASSERT_GT(QFileInfo(record + QStringLiteral("-wal")).size(), 0);
    setFolderWritable(false);
    // The first export's file is removed so that its absence at the end says something about the
    // second export.
    ASSERT_TRUE(QFile::remove(out));
    const Run refused = runUnprivileged(user, exportAll);
    // The export must stop with status 2 and name the log, and not write a CSV that lacks the
    // newest batch without saying so.
    EXPECT_EQ(refused.exitCode, 2) << qPrintable(refused.errors);
    EXPECT_TRUE(refused.errors.contains(record + QStringLiteral("-wal"))) << qPrintable(refused.errors);
    EXPECT_FALSE(QFile::exists(out));
    setFolderWritable(true);
}

TEST_F(RecordProcessTest, aForeignFileAtThePathIsLeftByteIdentical)
{
    // The file is compared as bytes, with its CRLF line ends, so even a change of line ends would
    // show.
    const QByteArray foreign("name,amount\r\nmilk,2\r\n");
    {
        QFile file(recordPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(foreign);
    }
    const Run result = run(simulated(3) + QStringList{QStringLiteral("--record"), recordPath()});
    EXPECT_EQ(result.exitCode, 0) << qPrintable(result.errors);
    EXPECT_EQ(result.lines.size(), 3);
    EXPECT_EQ(result.errors.count(QStringLiteral("not a Kovarin record")), 1) << qPrintable(result.errors);
    EXPECT_EQ(contents(recordPath()), foreign);
    EXPECT_EQ(QDir(m_directory.path()).entryList({QStringLiteral("record.sqlite*")}, QDir::Files),
              QStringList{QStringLiteral("record.sqlite")});

    // Measuring goes on beside a foreign file, with status 0, but an export has nothing else to
    // do, so the same file makes it fail with status 2 and create no output.
    const Run exported = run({QStringLiteral("--export"), path(QStringLiteral("out.csv")), QStringLiteral("--record"),
                              recordPath()});
    EXPECT_EQ(exported.exitCode, 2);
    EXPECT_TRUE(exported.errors.contains(QStringLiteral("not a Kovarin record"))) << qPrintable(exported.errors);
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("out.csv"))));
    EXPECT_EQ(contents(recordPath()), foreign);
}

// A file-size limit as `ulimit -f` or systemd's LimitFSIZE= sets it, for the child alone: the
// kernel then sends SIGXFSZ at the first write past it, whose default ends the process, and
// the write fails with EFBIG. SIGXFSZ is put back to its default here, as a service manager
// leaves it, so the meter meets the condition as users do. The hard limit stays open, so the
// limit can be lifted while the meter runs, as space is freed on a full disk.
std::function<void()> fileSizeLimit(rlim_t bytes)
{
    // The limit is captured by value because the lambda runs later, in the child, when this
    // function has long returned. Both the default signal action and the limit survive exec, so
    // they are in force from the meter's first instruction.
    return [bytes] {
        ::signal(SIGXFSZ, SIG_DFL);
        // The soft limit comes first and the hard limit second. The kernel enforces the soft one.
        const rlimit limit{bytes, RLIM_INFINITY};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    };
}

TEST_F(RecordProcessTest, aFileSizeLimitStopsTheRecordOnceLeavesItIntactAndTheRunGoesOn)
{
    constexpr rlim_t limitBytes = 256 * 1024;
    constexpr int seconds = 20000; // about 1 MB of record
    // The limit applies to files and not to pipes, so the meter can still print all 20000 lines
    // while its record is stuck at 256 KiB.
    const Run result =
        run(simulated(seconds) + QStringList{QStringLiteral("--record"), recordPath()}, fileSizeLimit(limitBytes));
    EXPECT_EQ(result.exitCode, 0) << "killed by SIGXFSZ?" << qPrintable(result.errors);
    EXPECT_EQ(result.lines.size(), seconds);
    EXPECT_EQ(result.errors.count(QStringLiteral("Recording stopped:")), 1) << qPrintable(result.errors);
    EXPECT_EQ(result.errors.count(QStringLiteral("file-size limit")), 1) << qPrintable(result.errors);
    // A single line end in all of stderr means that the stop and its reason are given in one line
    // and nothing follows, however many batches fail after it.
    EXPECT_EQ(result.errors.count(QLatin1Char('\n')), 1) << qPrintable(result.errors);
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("~Record.tmp"))));

    RawRecord record(recordPath());
    expectSumsAgree(record);
    const qint64 kept = record.number(QStringLiteral("SELECT COUNT(*) FROM seconds"));
    // Something was kept and something was lost, so the limit was really met in mid-run. The
    // maximum below equals the count, so what was kept is an unbroken stretch from the first
    // second.
    EXPECT_GT(kept, 0);
    EXPECT_LT(kept, seconds);
    EXPECT_EQ(record.number(QStringLiteral("SELECT MAX(elapsed_s) FROM seconds")), kept);
}

TEST_F(RecordProcessTest, aRecordThatCouldNotBeWrittenComesBackByItselfInTheConsole)
{
    // The console has one Start: the recorder tries again by itself. The limit is lifted
    // while the meter runs, as when space is freed on a full disk.
    QProcess meter;
    prepare(meter, simulated(1'000'000) + QStringList{QStringLiteral("--record"), recordPath()}, m_environment,
            fileSizeLimit(128 * 1024));
    // The run is long and its readings are not examined here, so they are thrown away and not
    // gathered in this process.
    meter.setStandardOutputFile(QProcess::nullDevice());
    // waitForReadyRead reports on the current read channel, which is stdout by default. Without
    // this line the waits below would not wake for the messages on stderr.
    meter.setReadChannel(QProcess::StandardError);
    meter.start();
    ASSERT_TRUE(meter.waitForStarted(10000));
    QByteArray said;
    // Text is added up in one buffer across calls, so a message that arrives in pieces, or
    // together with an earlier one, is still found. It gives up when nothing arrives for 20
    // seconds or the process ends.
    const auto waitFor = [&](const char *text) {
        while (!said.contains(text) && meter.waitForReadyRead(20000))
            said += meter.readAllStandardError();
        return said.contains(text);
    };
    ASSERT_TRUE(waitFor("Recording stopped:")) << said.constData();
    const rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
    // prlimit changes the limit of a process that is already running, which setrlimit cannot do
    // from outside. From here on the meter's next attempt to write can succeed.
    ASSERT_EQ(::prlimit(pid_t(meter.processId()), RLIMIT_FSIZE, &unlimited, nullptr), 0);
    // The meter must report the recovery before it is stopped. The half second that follows gives
    // it time to record more, which the checks of the seconds after the gap rely on.
    ASSERT_TRUE(waitFor("Recording again:")) << said.constData();
    ::usleep(500'000);
    ::kill(pid_t(meter.processId()), SIGTERM);
    const Run result = finish(meter);
    said += result.errors.toUtf8();
    EXPECT_EQ(result.exitCode, 0) << said.constData();
    // Said once each, and how much of the run the record lacks.
    EXPECT_EQ(said.count("Recording stopped:"), 1) << said.constData();
    EXPECT_EQ(said.count("Recording again:"), 1) << said.constData();
    EXPECT_TRUE(said.contains("seconds measured meanwhile are not in it")) << said.constData();
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("~Record.tmp"))));

    // One run, its seconds before the fault and after it, with a gap between, and its end.
    RawRecord record(recordPath());
    expectSumsAgree(record);
    ASSERT_EQ(record.number(QStringLiteral("SELECT COUNT(*) FROM runs")), 1);
    EXPECT_NE(record.value(QStringLiteral("SELECT ended_utc_ms FROM runs")), QString());
    // With seconds 1 to 100 and 150 to 300 in the record, kept would be 251 and last 300. A kept
    // smaller than last is what shows the gap, and a minimum of 1 shows that the part before the
    // fault survived.
    const qint64 kept = record.number(QStringLiteral("SELECT COUNT(*) FROM seconds"));
    const qint64 last = record.number(QStringLiteral("SELECT MAX(elapsed_s) FROM seconds"));
    EXPECT_EQ(record.number(QStringLiteral("SELECT MIN(elapsed_s) FROM seconds")), 1);
    EXPECT_GT(kept, 2 * Recorder::commitEveryReadings);
    EXPECT_LT(kept, last);
    // The run's row must have moved on with the seconds written after the recovery, and not have
    // stayed at the last one before the fault.
    EXPECT_EQ(record.number(QStringLiteral("SELECT last_second_utc_ms FROM runs")),
              record.number(QStringLiteral("SELECT MAX(ended_utc_ms) FROM seconds")));
}

TEST_F(RecordProcessTest, aRecordLockedForTwentyFiveSecondsHoldsUpNoReadingAndEndsWithEverySecond)
{
    // A first short run creates the record, so there is a file with its tables to lock. It also
    // accounts for the first of the two runs found at the end.
    ASSERT_EQ(run(simulated(3) + QStringList{QStringLiteral("--record"), recordPath()}).exitCode, 0);
    // Another program holds the record's write lock from before the meter opens it, for 25 s.
    RawRecord other(recordPath());
    // BEGIN IMMEDIATE takes the write lock at once, where a plain BEGIN would wait for the first
    // write. It is held until the ROLLBACK in the loop, which changes nothing in the record.
    other.rows(QStringLiteral("BEGIN IMMEDIATE"));
    // At live pace the meter runs for 32 seconds, so the lock is released with about seven left in
    // which the waiting seconds can be written.
    constexpr int seconds = 32;
    QProcess meter;
    prepare(meter,
            {QStringLiteral("--headless"), QStringLiteral("--simulate"), QStringLiteral("600"), QStringLiteral("--seed"),
             QStringLiteral("2"), QStringLiteral("--sensitivity"), QStringLiteral("100"), QStringLiteral("--duration"),
             QString::number(seconds), QStringLiteral("--record"), recordPath()},
            m_environment);
    QElapsedTimer clock;
    clock.start();
    meter.start();
    ASSERT_TRUE(meter.waitForStarted(10000));
    std::vector<qint64> arrivals; // when each line came, in ms since the start
    QByteArray printed;
    bool locked = true;
    // Waiting at most 20 ms at a time lets one loop both date the lines as they come and release
    // the lock close to the 25th second. The 60 second bound keeps a stuck meter from holding up
    // the test for ever.
    while (meter.state() != QProcess::NotRunning && clock.elapsed() < 60'000) {
        if (meter.waitForReadyRead(20)) {
            const QByteArray more = meter.readAllStandardOutput();
            // Lines that arrive in one read get practically the same time. If the meter held
            // readings back and then printed them together, the long pause before them would show
            // in the gaps checked below.
            for (qsizetype k = 0; k < more.count('\n'); ++k)
                arrivals.push_back(clock.elapsed());
            printed += more;
        }
        if (locked && clock.elapsed() >= 25'000) {
            other.rows(QStringLiteral("ROLLBACK"));
            locked = false;
        }
    }
    const Run result = finishMeter(meter, 10000, printed);
    // Still locked here would mean that the meter ended before 25 seconds, and the rest of the
    // test would say nothing about a long lock.
    EXPECT_FALSE(locked);
    EXPECT_EQ(result.exitCode, 0) << qPrintable(result.errors);
    ASSERT_EQ(arrivals.size(), std::size_t(seconds));
    // Live readings are a second apart, so 1050 ms leaves 50 ms for delays. With k at 1 the
    // message names readings 1 and 2, counted from one.
    for (std::size_t k = 1; k < arrivals.size(); ++k)
        EXPECT_LE(arrivals[k] - arrivals[k - 1], 1050) << "between readings " << k << " and " << k + 1;
    EXPECT_EQ(result.errors.count(QStringLiteral("is locked by another program")), 1) << qPrintable(result.errors);
    EXPECT_EQ(result.errors.count(QStringLiteral("is free again")), 1) << qPrintable(result.errors);
    EXPECT_FALSE(result.errors.contains(QStringLiteral("Not recording"))) << qPrintable(result.errors);

    // The connection that held the lock is used to read, which works as its transaction has been
    // rolled back. The second row must show an end, 32 seconds and a highest second of 32, so
    // nothing measured under the lock was lost.
    const auto runs = other.rows(QStringLiteral("SELECT ended_utc_ms IS NOT NULL, (SELECT COUNT(*) FROM seconds WHERE "
                                                "run_id = runs.id), (SELECT MAX(elapsed_s) FROM seconds WHERE "
                                                "run_id = runs.id) FROM runs ORDER BY id"));
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[1], (QStringList{QStringLiteral("1"), QString::number(seconds), QString::number(seconds)}));
    expectSumsAgree(other);
}

TEST_F(RecordProcessTest, aFastRunIsRecordedAsItWouldHaveBeenHeardLive)
{
    // Six hours simulated as fast as they come, in a few seconds: dated on the sound's own
    // clock from the Start, they fill a minute row for every minute, not one row with all.
    constexpr int seconds = 6 * 3600;
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    const Run result = run(simulated(seconds, 1, 30) + QStringList{QStringLiteral("--record"), recordPath()});
    ASSERT_EQ(result.exitCode, 0) << qPrintable(result.errors);
    RawRecord record(recordPath());
    expectSumsAgree(record);
    const auto runs = record.rows(QStringLiteral("SELECT started_utc_ms, first_second_utc_ms, last_second_utc_ms, "
                                                "ended_utc_ms FROM runs"));
    ASSERT_EQ(runs.size(), 1u);
    const qint64 started = runs[0][0].toLongLong();
    EXPECT_GE(started, before);
    // A second is dated by its end, so the first one lies 1000 ms after the start and the last one
    // 21,600,000 ms after it, although the run took far less real time.
    EXPECT_EQ(runs[0][1].toLongLong(), started + 1000);
    EXPECT_EQ(runs[0][2].toLongLong(), started + seconds * 1000LL);
    EXPECT_EQ(runs[0][3].toLongLong(), started + seconds * 1000LL); // ended with its last second
    // Every second a second after the one before.
    EXPECT_EQ(record.number(QStringLiteral("SELECT COUNT(*) FROM seconds WHERE ended_utc_ms = %1 + 1000 * elapsed_s")
                                .arg(started)),
              seconds);
    // Six hours are 360 minutes. A run that starts within a minute, say at 10:00:30, has a part of
    // a minute at each end and so touches 361.
    const qint64 minutes = record.number(QStringLiteral("SELECT COUNT(*) FROM minutes"));
    EXPECT_GE(minutes, seconds / 60);
    EXPECT_LE(minutes, seconds / 60 + 1);
    // No row can hold more seconds than its minute or hour has. Dating the seconds by the real
    // clock would squeeze thousands into one row and break this.
    EXPECT_LE(record.number(QStringLiteral("SELECT MAX(counted_seconds) FROM minutes")), 60);
    EXPECT_LE(record.number(QStringLiteral("SELECT MAX(counted_seconds) FROM hours")), 3600);
    const Run exported = run({QStringLiteral("--export"), path(QStringLiteral("minutes.csv")), QStringLiteral("--record"),
                              recordPath(), QStringLiteral("--per-minute")});
    EXPECT_EQ(exported.exitCode, 0) << qPrintable(exported.errors);
    EXPECT_EQ(contents(path(QStringLiteral("minutes.csv"))).count('\n'), 1 + minutes);
}

TEST_F(RecordProcessTest, eachRunSaysWhichInputItMeasuredFrom)
{
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("sounds"))));
    // Each block is 22050 samples of 128, the middle of the range of unsigned 8-bit sound, so the
    // recording is silent. The test looks only at how the input is named, and needs no pulses.
    ASSERT_TRUE(writeRecording(path(QStringLiteral("sounds/tube.wav")), 2,
                               [](int) { return std::vector<std::uint8_t>(22050, 128); }));
    const QString record = recordPath();
    // A seed that is given is part of the label, and the demonstration's label has none. The
    // relative name in the first case is resolved against the working directory that prepare()
    // sets, and its ".." must be gone from the stored path.
    const struct
    {
        QStringList arguments;
        const char *kind;
        QString input;
    } cases[] = {
        // A file given by a relative name, kept by its full path.
        {{QStringLiteral("--replay"), QStringLiteral("sounds/../sounds/tube.wav")}, "replay",
         path(QStringLiteral("sounds/tube.wav"))},
        {{QStringLiteral("--simulate"), QStringLiteral("600"), QStringLiteral("--seed"), QStringLiteral("7")},
         "simulation", QStringLiteral("simulated tube, 600 CPM, seed 7")},
        {{QStringLiteral("--demo")}, "simulation", QStringLiteral("simulated tube, 30 CPM")},
    };
    for (const auto &c : cases) {
        const Run result = run(c.arguments + QStringList{QStringLiteral("--headless"), QStringLiteral("--fast"),
                                                         QStringLiteral("--sensitivity"), QStringLiteral("100"),
                                                         QStringLiteral("--duration"), QStringLiteral("2"),
                                                         QStringLiteral("--record"), record});
        ASSERT_EQ(result.exitCode, 0) << qPrintable(result.errors);
        // All cases share one record, so each run is appended and the highest id is the one just
        // made.
        RawRecord raw(record);
        EXPECT_EQ(raw.rows(QStringLiteral("SELECT source, input_label FROM runs ORDER BY id DESC LIMIT 1")).front(),
                  (QStringList{QString::fromLatin1(c.kind), c.input}));
    }
}

TEST_F(RecordProcessTest, twoCopiesWriteOneRecordSideBySide)
{
    constexpr int seconds = 3000;
    QProcess first;
    QProcess second;
    // Each in a folder of its own, as two scratch files cannot share one.
    for (auto [meter, seed] : {std::pair{&first, 1}, std::pair{&second, 2}}) {
        // Different seeds give the two copies different pulses, so the sums checked at the end are
        // not those of one run counted twice.
        prepare(*meter, simulated(seconds, seed) + QStringList{QStringLiteral("--record"), recordPath()},
                m_environment);
        const QString own = path(QStringLiteral("copy-%1").arg(seed));
        QDir().mkpath(own);
        // This has to come after prepare(), which sets the common folder, and before start(), as
        // the child takes its working directory when it starts.
        meter->setWorkingDirectory(own);
    }
    // Both are started before either is waited for. Using run() twice would put them one after the
    // other, and they would never meet at the record.
    first.start();
    second.start();
    ASSERT_TRUE(first.waitForStarted(10000));
    ASSERT_TRUE(second.waitForStarted(10000));
    for (QProcess *meter : {&first, &second}) {
        const Run result = finish(*meter);
        EXPECT_EQ(result.exitCode, 0) << qPrintable(result.errors);
        EXPECT_EQ(result.lines.size(), seconds);
        // A batch may have waited for the other's (and said so); none was given up.
        EXPECT_FALSE(result.errors.contains(QStringLiteral("Recording stopped"))) << qPrintable(result.errors);
        EXPECT_FALSE(result.errors.contains(QStringLiteral("Not recording"))) << qPrintable(result.errors);
    }

    RawRecord record(recordPath());
    expectSumsAgree(record);
    const auto runs = record.rows(QStringLiteral(
        "SELECT ended_utc_ms IS NOT NULL, (SELECT COUNT(*) FROM seconds WHERE run_id = runs.id) FROM runs"));
    ASSERT_EQ(runs.size(), 2u);
    for (const QStringList &run : runs)
        EXPECT_EQ(run, (QStringList{QStringLiteral("1"), QString::number(seconds)}));
}

TEST_F(RecordProcessTest, storedAndExportedTimesAreUtcWhateverTheTimeZone)
{
    // The wall clock just before and just after a run, in milliseconds since the epoch, between
    // which the run's stored start must lie.
    struct Window
    {
        qint64 before, after;
    };
    std::vector<Window> windows;
    for (const char *zone : {"Asia/Tokyo", "UTC"}) {
        QProcessEnvironment environment = m_environment;
        environment.insert(QStringLiteral("TZ"), QString::fromLatin1(zone));
        const qint64 before = QDateTime::currentMSecsSinceEpoch();
        const Run result = run(simulated(3) + QStringList{QStringLiteral("--record"), recordPath()}, environment);
        windows.push_back({before, QDateTime::currentMSecsSinceEpoch()});
        EXPECT_EQ(result.exitCode, 0) << qPrintable(result.errors);
        // A fast run's seconds are dated as they would have been heard, from its Start: the
        // next run starts a whole second after this one's third second.
        ::usleep(4'100'000);
    }
    RawRecord record(recordPath());
    const auto runs = record.rows(QStringLiteral("SELECT id, started_utc_ms, ended_utc_ms FROM runs ORDER BY id"));
    ASSERT_EQ(runs.size(), 2u);
    for (std::size_t k = 0; k < runs.size(); ++k) {
        const qint64 started = runs[k][1].toLongLong();
        // A start stored in local time would be nine hours off for the Tokyo run and fall outside
        // its window.
        EXPECT_GE(started, windows[k].before);
        EXPECT_LE(started, windows[k].after);
        EXPECT_EQ(runs[k][2].toLongLong(), started + 3000);
        const auto ended = record.rows(QStringLiteral("SELECT MIN(ended_utc_ms), MAX(ended_utc_ms) FROM seconds "
                                                      "WHERE run_id = %1")
                                           .arg(runs[k][0]));
        EXPECT_EQ(ended[0][0].toLongLong(), started + 1000);
        EXPECT_EQ(ended[0][1].toLongLong(), started + 3000);
    }

    // The second run's start, as a UTC time written without an offset.
    const qint64 secondStart = runs[1][1].toLongLong() / 1000 * 1000;
    // The text has no milliseconds, so the start was cut down to its whole second. That is still
    // after the first run: if it started at X, the second started at X + 4100 ms or later, which
    // cuts down to more than X + 3100, while the first run's last second is dated X + 3000.
    const QString fromText =
        QDateTime::fromMSecsSinceEpoch(secondStart, QTimeZone::utc()).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
    QByteArray previous;
    for (const char *zone : {"Asia/Tokyo", "UTC"}) {
        QProcessEnvironment environment = m_environment;
        environment.insert(QStringLiteral("TZ"), QString::fromLatin1(zone));
        // The slash in Asia/Tokyo would name a folder, so the file becomes all-Asia-Tokyo.csv.
        const QString all = path(QStringLiteral("all-%1.csv").arg(QString::fromLatin1(zone).replace('/', '-')));
        const QString later = path(QStringLiteral("later.csv"));
        const QStringList exportArguments{QStringLiteral("--record"), recordPath(), QStringLiteral("--source"),
                                          QStringLiteral("simulation"), QStringLiteral("--export")};
        EXPECT_EQ(run(exportArguments + QStringList{all}, environment).exitCode, 0);
        // Read as Tokyo time, the text would mean a moment nine hours earlier, and the first run's
        // seconds would be exported too. The row count below would then be wrong, which is how
        // this test notices it.
        const Run fromSecond = run(exportArguments + QStringList{later, QStringLiteral("--from"), fromText}, environment);
        EXPECT_EQ(fromSecond.exitCode, 0) << qPrintable(fromSecond.errors);
        const QList<QByteArray> rows = contents(later).split('\n');
        ASSERT_EQ(rows.size(), 1 + 3 + 1) << zone << contents(later).constData(); // header, the second run's three seconds, ""
        for (int k = 1; k <= 3; ++k)
            EXPECT_TRUE(rows[k].contains(QByteArray(",2,simulation,"))) << zone << rows[k].constData();

        const QByteArray bytes = contents(all);
        EXPECT_EQ(bytes.count('\n'), 1 + 6);
        const QString firstTime = QDateTime::fromMSecsSinceEpoch(
            record.number(QStringLiteral("SELECT MIN(ended_utc_ms) FROM seconds")), QTimeZone::utc())
                                      .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ"));
        EXPECT_TRUE(bytes.split('\n')[1].startsWith(firstTime.toLatin1())) << bytes.split('\n')[1].constData();
        // The first zone has nothing to be compared with. The second must give the same file to
        // the byte, so no field depends on the time zone.
        if (!previous.isEmpty()) {
            EXPECT_EQ(bytes, previous);
        }
        previous = bytes;
    }
}

TEST_F(RecordProcessTest, exportRefusesBadInputWithStatusTwoAndNeverLeavesHalfAFile)
{
    constexpr int seconds = 2000; // about 140 kB of CSV
    // A good record is made first, so each refusal below comes from the arguments of its case and
    // not from a record that cannot be read.
    ASSERT_EQ(run(simulated(seconds) + QStringList{QStringLiteral("--record"), recordPath()}).exitCode, 0);
    const QString out = path(QStringLiteral("out.csv"));
    struct Case
    {
        const char *what;
        QStringList arguments;
        const char *message;
    };
    const Case cases[] = {
        {"a bad time", {QStringLiteral("--from"), QStringLiteral("last tuesday")}, "--from needs an ISO 8601 time"},
        {"a date with words after it", {QStringLiteral("--from"), QStringLiteral("2026-12-22 last tuesday")},
         "--from needs an ISO 8601 time"},
        {"a time out of range", {QStringLiteral("--to"), QStringLiteral("2026-12-22T99:99:99Z")},
         "--to needs an ISO 8601 time"},
        {"a leap second", {QStringLiteral("--to"), QStringLiteral("2026-12-22T23:59:60Z")},
         "--to needs an ISO 8601 time"},
        {"an offset out of range", {QStringLiteral("--from"), QStringLiteral("2026-12-22T07:31:00+25:00")},
         "--from needs an ISO 8601 time"},
        {"an empty span", {QStringLiteral("--from"), QStringLiteral("2026-12-22"), QStringLiteral("--to"),
                           QStringLiteral("2026-12-21")}, "--from must come before --to"},
        {"no record", {QStringLiteral("--record"), path(QStringLiteral("missing.sqlite"))}, "there is no record at"},
        {"an unknown source", {QStringLiteral("--source"), QStringLiteral("radio")}, "--source needs"},
        {"no record kept", {QStringLiteral("--no-record")}, "cannot go with --no-record"},
    };
    for (const Case &c : cases) {
        QStringList arguments{QStringLiteral("--export"), out};
        // A case that brings its own --record or --no-record must not be given the fixture's path
        // as well, or it would test a different combination.
        if (!c.arguments.contains(QStringLiteral("--record")) && !c.arguments.contains(QStringLiteral("--no-record")))
            arguments << QStringLiteral("--record") << recordPath();
        const Run result = run(arguments + c.arguments);
        EXPECT_EQ(result.exitCode, 2) << c.what;
        EXPECT_TRUE(result.errors.contains(QString::fromLatin1(c.message))) << c.what << qPrintable(result.errors);
        // Nothing creates out before this loop, so its absence after each case shows that the
        // refusal came before any output was left behind.
        EXPECT_FALSE(QFile::exists(out)) << c.what;
    }
    const Run withoutExport = run({QStringLiteral("--headless"), QStringLiteral("--from"), QStringLiteral("2026-12-22")});
    EXPECT_EQ(withoutExport.exitCode, 2);
    EXPECT_TRUE(withoutExport.errors.contains(QStringLiteral("--from works only with --export")))
        << qPrintable(withoutExport.errors);

    // A write that fails part of the way (the file-size limit again) is a failure, and leaves
    // neither the file nor its temporary beside it.
    const QStringList exportAll{QStringLiteral("--export"), out, QStringLiteral("--record"), recordPath(),
                                QStringLiteral("--source"), QStringLiteral("simulation")};
    // The limit above what reading the record needs (its 32 KiB shared-memory index), below
    // the CSV.
    const Run full = run(exportAll, fileSizeLimit(64 * 1024));
    // Status 1 is for an export that was tried and failed, where status 2 is for a request that
    // was refused. The 64 KiB limit lies between the 32 KiB index and the roughly 140 kB of CSV,
    // so the failure falls in the middle of writing.
    EXPECT_EQ(full.exitCode, 1) << qPrintable(full.errors);
    EXPECT_TRUE(full.errors.contains(out)) << qPrintable(full.errors);
    // The pattern matches out.csv and any name that begins like it, so a temporary file left under
    // such a name would be found as well.
    EXPECT_EQ(QDir(m_directory.path()).entryList({QStringLiteral("out*")}, QDir::Files), QStringList());

    // A device that refuses every write (/dev/full) is written directly, never replaced by a
    // temporary file beside it, and its refusal is a failure.
    const Run ontoFull = run({QStringLiteral("--export"), QStringLiteral("/dev/full"), QStringLiteral("--record"),
                              recordPath(), QStringLiteral("--source"), QStringLiteral("simulation")});
    EXPECT_EQ(ontoFull.exitCode, 1) << qPrintable(ontoFull.errors);
    EXPECT_TRUE(ontoFull.errors.contains(QStringLiteral("/dev/full"))) << qPrintable(ontoFull.errors);
    // Still not a regular file: had the export been written beside it and renamed into place, an
    // ordinary file would now stand where the device was.
    EXPECT_FALSE(QFileInfo(QStringLiteral("/dev/full")).isFile());
    // The question mark asks for at least one more character, so /dev/full itself is not matched,
    // only names that extend it.
    EXPECT_EQ(QDir(QStringLiteral("/dev")).entryList({QStringLiteral("full?*")}, QDir::Files), QStringList());

    // Exporting measures nothing: no scratch file, no new run.
    const Run done = run(exportAll);
    EXPECT_EQ(done.exitCode, 0) << qPrintable(done.errors);
    EXPECT_EQ(contents(out).count('\n'), 1 + seconds);
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("~Record.tmp"))));
    RawRecord record(recordPath());
    // Only the run made at the top of the test is there, after all the refused, failed and
    // completed exports.
    EXPECT_EQ(record.number(QStringLiteral("SELECT COUNT(*) FROM runs")), 1);
}

TEST_F(RecordProcessTest, anExportWritesEveryRunUnlessToldAndOneThatFindsNothingFailsSayingWhatTheRecordHolds)
{
    // A record of simulations only, as a demonstration leaves it.
    ASSERT_EQ(run(simulated(4, 1) + QStringList{QStringLiteral("--record"), recordPath()}).exitCode, 0);
    ASSERT_EQ(run(simulated(3, 2) + QStringList{QStringLiteral("--record"), recordPath()}).exitCode, 0);
    const QString out = path(QStringLiteral("out.csv"));
    const Run every = run({QStringLiteral("--export"), out, QStringLiteral("--record"), recordPath()});
    EXPECT_EQ(every.exitCode, 0) << qPrintable(every.errors);
    const QList<QByteArray> lines = contents(out).split('\n');
    // A header, four seconds, three seconds, and the empty piece after the last line end: nine in
    // all, with the data in 1 to 7.
    ASSERT_EQ(lines.size(), 1 + 4 + 3 + 1);
    for (int k = 1; k <= 7; ++k)
        EXPECT_TRUE(lines[k].contains(",simulation,")) << lines[k].constData();
    // Removed so that the checks below for any file named out* see only what the exports without a
    // result leave.
    ASSERT_TRUE(QFile::remove(out));

    // The empty string stands for the default rows, one for each second. It must not be passed on
    // as an argument, so it is tested before being added, and the expected message changes with
    // it.
    for (const char *rows : {"--per-minute", ""}) {
        QStringList arguments{QStringLiteral("--export"), out, QStringLiteral("--record"), recordPath(),
                              QStringLiteral("--source"), QStringLiteral("sound-card")};
        if (*rows)
            arguments << QString::fromLatin1(rows);
        const Run nothing = run(arguments);
        // Finding nothing is a failure with status 1, not an empty CSV with status 0, and the
        // message says what the record does hold so that the source can be corrected.
        EXPECT_EQ(nothing.exitCode, 1) << rows << qPrintable(nothing.errors);
        EXPECT_TRUE(nothing.errors.contains(*rows ? QStringLiteral("holds no minutes of sound-card runs")
                                                  : QStringLiteral("holds no seconds of sound-card runs")))
            << qPrintable(nothing.errors);
        EXPECT_TRUE(nothing.errors.contains(QStringLiteral("it holds 2 simulation runs ("))) << qPrintable(nothing.errors);
        EXPECT_EQ(QDir(m_directory.path()).entryList({QStringLiteral("out*")}, QDir::Files), QStringList()) << rows;
    }
    // Nor a summary of the dose received, which would read as none.
    const Run noDose = run({QStringLiteral("--export"), out, QStringLiteral("--dose-summary"), QStringLiteral("--record"),
                            recordPath(), QStringLiteral("--source"), QStringLiteral("sound-card")});
    EXPECT_EQ(noDose.exitCode, 1) << qPrintable(noDose.errors);
    EXPECT_TRUE(noDose.errors.contains(QStringLiteral("it holds 2 simulation runs ("))) << qPrintable(noDose.errors);
    EXPECT_FALSE(QFile::exists(out));
    // Nor anything onto a pipe.
    QProcess meter;
    prepare(meter, {QStringLiteral("--export"), QStringLiteral("/dev/stdout"), QStringLiteral("--record"),
                    recordPath(), QStringLiteral("--source"), QStringLiteral("replay")},
            m_environment);
    meter.start();
    // The child's stdout is the pipe to this test, so anything written to /dev/stdout, even a lone
    // header, would appear in piped.lines.
    const Run piped = finish(meter);
    EXPECT_EQ(piped.exitCode, 1);
    EXPECT_TRUE(piped.lines.isEmpty()) << qPrintable(piped.lines.join(QLatin1Char('\n')));
}

TEST_F(RecordProcessTest, exportRefusesToWriteOverTheRecordByAnyName)
{
    ASSERT_EQ(run(simulated(30) + QStringList{QStringLiteral("--record"), recordPath()}).exitCode, 0);
    ASSERT_TRUE(QDir(m_directory.path()).mkdir(QStringLiteral("elsewhere")));
    ASSERT_TRUE(QFile::link(recordPath(), path(QStringLiteral("elsewhere/link.csv"))));
    // A hard link is a full name of the same file, with no target to resolve. Comparing resolved
    // paths cannot reveal it, so this case passes only if the files themselves are compared.
    ASSERT_EQ(::link(QFile::encodeName(recordPath()).constData(),
                     QFile::encodeName(path(QStringLiteral("elsewhere/hard.csv"))).constData()),
              0);
    // A link to the folder above gives the record, and the files beside it, yet another path
    // through elsewhere/up.
    ASSERT_TRUE(QFile::link(m_directory.path(), path(QStringLiteral("elsewhere/up"))));
    const QByteArray before = contents(recordPath());
    // contents() also gives an empty array when reading fails, and two failed reads would then
    // compare as equal below.
    ASSERT_FALSE(before.isEmpty());
    // The names SQLite uses beside the record must be refused even when no such file exists at the
    // time, as the -journal case shows. A CSV there could later be taken by SQLite for its own
    // file.
    const struct
    {
        QString output;
        const char *message;
    } cases[] = {
        {recordPath(), "is the record itself"},
        {path(QStringLiteral("elsewhere/../record.sqlite")), "is the record itself"},
        {path(QStringLiteral("elsewhere/link.csv")), "is the record itself"},
        {path(QStringLiteral("elsewhere/hard.csv")), "is the record itself"},
        {path(QStringLiteral("elsewhere/up/record.sqlite")), "is the record itself"},
        {recordPath() + QStringLiteral("-wal"), "one of the files SQLite keeps beside the record"},
        {path(QStringLiteral("elsewhere/up/record.sqlite-shm")), "one of the files SQLite keeps beside the record"},
        {recordPath() + QStringLiteral("-journal"), "one of the files SQLite keeps beside the record"},
        {path(QStringLiteral("elsewhere")), "is not a file the CSV can be written to"},
    };
    for (const auto &c : cases) {
        const Run result = run({QStringLiteral("--export"), c.output, QStringLiteral("--record"), recordPath()});
        EXPECT_EQ(result.exitCode, 2) << qPrintable(c.output);
        EXPECT_TRUE(result.errors.contains(QString::fromLatin1(c.message))) << qPrintable(result.errors);
        // Checked after every case, so a change to the record is reported with the output name
        // that caused it.
        EXPECT_EQ(contents(recordPath()), before) << qPrintable(c.output);
        EXPECT_FALSE(QFileInfo::exists(recordPath() + QStringLiteral("-journal"))) << qPrintable(c.output);
    }
    // The record is still whole, and a file of its own takes the export.
    const Run done = run({QStringLiteral("--export"), path(QStringLiteral("elsewhere/out.csv")),
                          QStringLiteral("--record"), path(QStringLiteral("elsewhere/link.csv")),
                          QStringLiteral("--source"), QStringLiteral("simulation")});
    EXPECT_EQ(done.exitCode, 0) << qPrintable(done.errors);
    // The record was opened here through its symbolic link, and the CSV lies in the same folder as
    // that link. Neither is a reason to refuse, and all 30 seconds come out below the header.
    EXPECT_EQ(contents(path(QStringLiteral("elsewhere/out.csv"))).count('\n'), 1 + 30);
}

} // namespace

int main(int argc, char **argv)
{
    // The application object must exist before the tests use QProcess and must outlive them, so it
    // is made first and stays until RUN_ALL_TESTS has returned. GoogleTest then takes its own
    // flags out of what is left of the arguments.
    QCoreApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

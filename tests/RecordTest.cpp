/*
 * Drives a recorder through KnownRecord with fixed times and pulse counts, then checks what
 * reached the SQLite file through three routes: RecordReader's queries, CsvExporter's text, and
 * plain SQL over RawRecord. Where a test looks at a finished file, an inner block usually destroys
 * the writer first, so the file is examined after it has closed. Other tests keep a reader or a
 * rival connection open during a run to see what is committed and when. The fault tests put a
 * foreign, damaged, moved, locked or unopenable file at the path and check the messages, the bytes
 * left behind and how recording resumes. The last test reads ISO times under several time zones
 * and needs no record at all.
 */
#include "CsvExporter.h"
#include "UtcTime.h"
#include "KnownRecord.h"
#include "RawRecord.h"
#include "RecordReader.h"
#include "RecordSchema.h"
#include "TestSupport.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>

#include <sqlite3.h>

#include <ctime>
#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace {

using SourceKind = SourceKind;

constexpr std::int64_t t0 = 1'700'000'040'000; // a whole UTC minute (2023-11-14T22:14:00Z)
// In milliseconds, like the times in the record, so t0 + 5 * minute can be compared with a stored
// value directly.
constexpr std::int64_t minute = 60'000;

// A file that cannot be opened gives the same empty array as a file without bytes, so two equal
// results prove something only when one side is known to hold data.
QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// GoogleTest builds a fresh fixture object for each test, so tests can reuse names such as
// record.sqlite without meeting one another's files.
class RecordTest : public testing::Test
{
protected:
    // A fatal failure in SetUp keeps the test body from running, so no test goes on to build paths
    // from a directory that could not be made.
    void SetUp() override { ASSERT_TRUE(m_directory.isValid()); }
    // Tests pass an empty QString to get the directory itself, for listing it or making a folder
    // in it.
    QString path(const QString &name = QStringLiteral("record.sqlite")) const { return m_directory.filePath(name); }

    // Belongs to the fixture, so it outlives the records and readers that are local to a test
    // body.
    WorkingDirectory m_directory;
};

// Two runs with a gap between them are read back as bins, runs and an extent. The numbers are
// chosen so that an off-by-one at a minute's edge changes a result.
TEST_F(RecordTest, binsRunsAndExtentShowWhatWasMeasuredAndLeaveGapsEmpty)
{
    {
        // The block ends the writer's life before the reader opens the file, so what is read is
        // what a finished recording leaves.
        KnownRecord record(path());
        record.capture.label = QStringLiteral("line in");
        record.start(t0);
        record.seconds(90, 2); // seconds ending t0 + 1 s … t0 + 90 s
        record.stop();
        record.start(t0 + 5 * minute);
        record.seconds(30, 1); // t0 + 5 min + 1 s … + 30 s
        record.stop();
    }
    QString error;
    const auto reader = RecordReader::open(path(), &error);
    ASSERT_TRUE(reader) << error.toStdString();

    // A second belongs to the minute it ended in: the 60th ends on the next minute's edge.
    // The span starts mid-minute; its bins still lie on whole minutes.
    const std::vector<RecordReader::Bin> bins = reader->bins(t0 + 30'000, t0 + 6 * minute, 60, SourceKind::SoundCard);
    struct Expected
    {
        std::int64_t countedSeconds, counts;
    };
    // Seconds ending t0 + 1 s to t0 + 59 s fall in the first minute: 59 of them, 118 pulses. The
    // 60th to the 90th fall in the second: 31 seconds, 62 pulses. Three minutes of the gap stay at
    // zero, and the second run gives 30 seconds of one pulse.
    const Expected expected[] = {{59, 118}, {31, 62}, {0, 0}, {0, 0}, {0, 0}, {30, 30}};
    ASSERT_EQ(bins.size(), std::size(expected));
    for (std::size_t k = 0; k < bins.size(); ++k) {
        // The span was asked from t0 + 30 s, yet the first bin starts at t0. The span's end is
        // itself a minute's edge and opens no seventh bin.
        EXPECT_EQ(bins[k].startUtcMilliseconds, t0 + std::int64_t(k) * minute) << k;
        EXPECT_EQ(bins[k].lengthSeconds, 60);
        EXPECT_EQ(bins[k].countedSeconds, expected[k].countedSeconds) << k;
        EXPECT_EQ(bins[k].counts, expected[k].counts) << k;
        // Sensitivity 100: a pulse in a second is 0.01 µSv/h of it.
        EXPECT_NEAR(bins[k].doseSum, 0.01 * double(expected[k].counts), 1e-9) << k;
        // The sensitivity was valid throughout, so the seconds with a dose are as many as the
        // seconds counted. The first bin's dose sum is 118 / 100 = 1.18 over 59 seconds.
        EXPECT_EQ(bins[k].doseSeconds, expected[k].countedSeconds) << k;
    }

    // Whole hours come from the per-hour sums and agree with the minutes.
    const auto hours = reader->bins(t0, t0 + 1, 3600, SourceKind::SoundCard);
    // A span of one millisecond still returns the whole hour it lies in. Both runs lie between
    // 22:00 and 23:00, which gives 90 + 30 = 120 seconds and 180 + 30 = 210 counts.
    ASSERT_EQ(hours.size(), 1u);
    EXPECT_EQ(hours[0].startUtcMilliseconds, RecordSchema::binOf(t0, RecordSchema::hourMilliseconds));
    EXPECT_EQ(hours[0].countedSeconds, 120);
    EXPECT_EQ(hours[0].counts, 210);
    EXPECT_TRUE(reader->bins(t0, t0 + minute, 90, SourceKind::SoundCard).empty()); // not whole minutes

    // Runs are picked by overlap with the span, and an ended run closes at the end of its last
    // second, not at some later time of stopping.
    const std::vector<RecordReader::Run> runs = reader->runs(t0, t0 + 10 * minute, SourceKind::SoundCard);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].startUtcMilliseconds, t0);
    EXPECT_EQ(runs[0].endUtcMilliseconds, t0 + 90'000);
    // A second is dated by its end, so the first one of a run is a whole second later than the
    // run's start.
    EXPECT_EQ(runs[0].firstSecondUtcMilliseconds, t0 + 1000);
    EXPECT_EQ(runs[0].lastSecondUtcMilliseconds, t0 + 90'000);
    EXPECT_EQ(runs[1].startUtcMilliseconds, t0 + 5 * minute);
    EXPECT_LT(runs[0].id, runs[1].id);
    EXPECT_EQ(runs[0].inputLabel, QStringLiteral("line in"));
    EXPECT_EQ(runs[0].thresholdText, QStringLiteral("30"));
    EXPECT_EQ(runs[0].deadBandText, QStringLiteral("3"));
    EXPECT_EQ(runs[0].sampleStepText, QStringLiteral("5"));
    EXPECT_EQ(runs[0].sensitivityText, QStringLiteral("100"));
    EXPECT_EQ(runs[0].version, QStringLiteral(KOVARIN_VERSION));
    EXPECT_TRUE(reader->runs(t0 + 2 * minute, t0 + 4 * minute, SourceKind::SoundCard).empty()); // the gap
    // The span starts one second before the first run ends and stops one millisecond after the
    // second begins. Touching a run that little is enough to include it.
    EXPECT_EQ(reader->runs(t0 + 89'000, t0 + 5 * minute + 1, SourceKind::SoundCard).size(), 2u);

    const auto extent = reader->extent(SourceKind::SoundCard);
    // The extent spans the seconds and not the runs: it begins at the end of the first second, t0
    // + 1 s, and closes with the last one at t0 + 5 min + 30 s.
    ASSERT_TRUE(extent);
    EXPECT_EQ(extent->first, t0 + 1000);
    EXPECT_EQ(extent->second, t0 + 5 * minute + 30'000);

    // Another source's history is empty: its own runs only.
    EXPECT_FALSE(reader->extent(SourceKind::Simulation));
    // Runs and extent come back empty for a source that was not recorded, while bins over the same
    // file must show no counted seconds.
    EXPECT_TRUE(reader->runs(t0, t0 + 10 * minute, SourceKind::Simulation).empty());
    for (const RecordReader::Bin &bin : reader->bins(t0, t0 + 6 * minute, 60, SourceKind::Simulation))
        EXPECT_EQ(bin.countedSeconds, 0);
}

// Follows the number of committed seconds from 0 to 10 to 13 with a second connection open all the
// while, since a reader sees what is committed and not what the recorder still holds.
TEST_F(RecordTest, readingsAreWrittenInBatchesOfTenAndAtTheEndOfARun)
{
    KnownRecord record(path());
    record.start(t0);
    QString error;
    const auto reader = RecordReader::open(path(), &error); // the run's row is there at once
    ASSERT_TRUE(reader) << error.toStdString();
    // Counts by visiting the seconds one at a time. The callback returns true to ask for the next
    // one, and the ten-minute span is wide enough for everything this test records.
    const auto recordedSeconds = [&] {
        int count = 0;
        reader->forEachSecond(t0, t0 + 10 * minute, SourceKind::SoundCard, [&](const RecordReader::Second &) {
            ++count;
            return true;
        });
        return count;
    };
    ASSERT_EQ(reader->runs(t0, t0 + minute, SourceKind::SoundCard).size(), 1u);

    // One short of a batch: nine readings are held and none may be visible yet. The next single
    // second completes the batch and brings all ten into the file together.
    record.seconds(Recorder::commitEveryReadings - 1, 1);
    EXPECT_EQ(recordedSeconds(), 0);
    record.second(1);
    EXPECT_EQ(recordedSeconds(), Recorder::commitEveryReadings);
    // These three start a new batch and stay pending, so the count must remain at ten until the
    // run is stopped.
    record.seconds(3, 1);
    EXPECT_EQ(recordedSeconds(), Recorder::commitEveryReadings);
    // The end is an empty optional while the run is open. Stopping fills it in and writes the
    // three held readings: t0 + 13 s is ten seconds of the batch and three of the rest.
    EXPECT_FALSE(reader->runs(t0, t0 + minute, SourceKind::SoundCard)[0].endUtcMilliseconds);
    record.stop();
    EXPECT_EQ(recordedSeconds(), Recorder::commitEveryReadings + 3);
    EXPECT_EQ(reader->runs(t0, t0 + minute, SourceKind::SoundCard)[0].endUtcMilliseconds, t0 + 13'000);
}

TEST_F(RecordTest, aRunIsDatedByTheSessionsStartSoItsSecondsFollowItToTheMillisecond)
{
    // The recorder's own clock, read a moment after the session's at the same Start, may have
    // moved on by a millisecond; the run must still begin where its first second's count began.
    KnownRecord record(path());
    // The recorder's clock is set one millisecond ahead of the time the record itself runs on. The
    // lambda refers to record.now, so it keeps that lead as the test's time advances.
    record.recorder->setWallClock([&record] { return record.now + 1; });
    record.start(t0);
    record.seconds(2, 1);
    record.stop();
    RawRecord raw(path());
    // Dated by the recorder's own clock, the run would start at t0 + 1 and its first second would
    // appear to last 999 ms.
    EXPECT_EQ(raw.number(QStringLiteral("SELECT started_utc_ms FROM runs")), t0);
    EXPECT_EQ(raw.number(QStringLiteral("SELECT MIN(ended_utc_ms) FROM seconds")), t0 + 1000);
}

// No full batch and no stop happen here, so the timer is the one thing left that can bring the
// three seconds into the file.
TEST_F(RecordTest, aBatchThatStopsGrowingIsWrittenByItsTimer)
{
    // Readings stop coming (a stalled input) with fewer than a batch in hand.
    KnownRecord record(path());
    record.start(t0);
    record.seconds(3, 1);
    QString error;
    const auto reader = RecordReader::open(path(), &error);
    ASSERT_TRUE(reader) << error.toStdString();
    // The span is exactly one minute long, so there is one bin and index 0 is valid even while
    // nothing has been written.
    const auto recorded = [&] { return reader->bins(t0, t0 + minute, 60, SourceKind::SoundCard)[0].countedSeconds; };
    EXPECT_EQ(recorded(), 0);
    // Five seconds over the timer's own delay leave room for a slow machine. The wait ends as soon
    // as the seconds are seen.
    EXPECT_TRUE(waitUntil([&] { return recorded() == 3; }, Recorder::commitAfterMilliseconds + 5000));
}

// Events carry the id of the run they happened in, or none outside a run, and a loss of samples is
// kept twice: as an event and as a number on the second that follows it.
TEST_F(RecordTest, lostSoundAndStateChangesAreKeptAsEvents)
{
    {
        KnownRecord record(path(), SourceKind::Simulation);
        // Raised before any start, so there is no run to attach it to. Its run_id reads back as an
        // empty string.
        record.event(QStringLiteral("alarm"), QStringLiteral("before any run"));
        record.start(t0);
        record.second(1);
        // Emitted between two seconds, so the loss belongs to the second still to come, the one
        // with elapsed_s = 2 that ends at t0 + 2 s.
        emit record.capture.samplesDropped(11025); // half a second lost before the next second
        record.second(1);
        record.event(QStringLiteral("tube-health"), QStringLiteral("no pulse for 5 min"));
        record.stop();
    }
    QString error;
    const auto reader = RecordReader::open(path(), &error);
    ASSERT_TRUE(reader);
    const auto bins = reader->bins(t0, t0 + minute, 60, SourceKind::Simulation);
    ASSERT_EQ(bins.size(), 1u);
    EXPECT_EQ(bins[0].samplesLost, 11025);
    // The loss is reported beside the count and does not take the second out of it: both seconds
    // still count.
    EXPECT_EQ(bins[0].countedSeconds, 2);

    RawRecord raw(path());
    const auto events = raw.rows(QStringLiteral("SELECT utc_ms, run_id, kind, detail FROM events ORDER BY id"));
    ASSERT_EQ(events.size(), 3u);
    // Column 1 is run_id in the query above. The rows are ordered by id, so they come in the order
    // in which the events were stored.
    EXPECT_EQ(events[0][1], QString()); // outside a run
    EXPECT_EQ(events[0][2], QStringLiteral("alarm"));
    // 11025 samples are given as 0.50 s, which is a rate of 22050 samples a second. The event has
    // the time of the second it precedes, not a time of its own.
    EXPECT_EQ(events[1], (QStringList{QString::number(t0 + 2000), QStringLiteral("1"), QStringLiteral("sound-lost"),
                                      QStringLiteral("11025 samples (0.50 s) lost before this second")}));
    EXPECT_EQ(events[2][1], QStringLiteral("1"));
    EXPECT_EQ(events[2][2], QStringLiteral("tube-health"));
    EXPECT_EQ(raw.value(QStringLiteral("SELECT samples_lost FROM seconds WHERE elapsed_s = 2")), QStringLiteral("11025"));
}

// Three files that must not be written to are offered as records. For each, the bytes are compared
// before and after, and the readings must still reach their receivers.
TEST_F(RecordTest, aFileThatIsNotOursIsLeftByteIdenticalAndMeasuringGoesOn)
{
    // A text file, and an SQLite database of some other program.
    {
        // The block closes the file, which flushes the text to disk before its bytes are read for
        // comparison.
        QFile text(path(QStringLiteral("notes.sqlite")));
        ASSERT_TRUE(text.open(QIODevice::WriteOnly));
        text.write("shopping list\nmilk\n");
    }
    {
        RawRecord other(path(QStringLiteral("other.sqlite")));
        other.rows(QStringLiteral("CREATE TABLE things (name TEXT)"));
        other.rows(QStringLiteral("INSERT INTO things VALUES ('kept')"));
    }
    // And a record of ours from a newer version, whose layout this one cannot know.
    {
        // Written by the present code first and given a higher version afterwards, so its mark and
        // layout are right and the version alone is the ground for refusal.
        KnownRecord record(path(QStringLiteral("newer.sqlite")));
        record.start(t0);
        record.stop();
    }
    {
        RawRecord newer(path(QStringLiteral("newer.sqlite")));
        newer.rows(QStringLiteral("PRAGMA user_version = %1").arg(RecordSchema::currentVersion + 1));
    }

    for (const QString &name : {QStringLiteral("notes.sqlite"), QStringLiteral("other.sqlite"),
                               QStringLiteral("newer.sqlite")}) {
        // Taken before the recorder meets the file. The check that it is not empty keeps the later
        // comparison from passing on two failed reads.
        const QByteArray before = contents(path(name));
        ASSERT_FALSE(before.isEmpty());
        {
            KnownRecord record(path(name));
            const QStringList &problems = record.problems;
            record.start(t0);
            // Twelve seconds are more than a batch, so a recorder that held its readings back and
            // wrote them at the tenth would be caught as well.
            record.seconds(12, 1);
            record.stop();
            // A second Start meets the same fault. It must add no second message, which is why one
            // problem is expected after two runs.
            record.start(t0 + minute);
            record.stop();
            EXPECT_EQ(record.readingsHandedOn, 12u) << name.toStdString();
            ASSERT_EQ(problems.count(), 1) << name.toStdString();
            // The message has to name the file and give the reason: a file from a later version is
            // told apart from one that is no record at all.
            const QString &message = problems[0];
            EXPECT_TRUE(message.contains(path(name))) << message.toStdString();
            EXPECT_TRUE(message.contains(name == QStringLiteral("newer.sqlite") ? QStringLiteral("newer version")
                                                                                 : QStringLiteral("not a Kovarin record")))
                << message.toStdString();
            EXPECT_FALSE(record.recorder->isRecording());
        }
        // Compared after the recorder has been destroyed, so anything written while it closed
        // would show too.
        EXPECT_EQ(contents(path(name)), before) << name.toStdString();
        QString error;
        EXPECT_FALSE(RecordReader::open(path(name), &error)) << name.toStdString();
        EXPECT_FALSE(error.isEmpty());
    }
    // Merely opening a database in write-ahead mode can create a log beside it, and that would be
    // a trace left next to someone else's file.
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("notes.sqlite-wal"))));
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("other.sqlite-wal"))));
}

// Each case starts from a good record, damages one thing, and then expects the recorder and the
// reader to refuse it with the same reason.
TEST_F(RecordTest, aRecordIsJudgedByWhatItHoldsNotByItsMarkAndVersionAlone)
{
    // Marked as ours and of the current version, but without a table or a column that
    // version has, or with its mark changed in the log while its first page still has it:
    // neither recorded into nor read, and left as it is.
    const struct
    {
        const char *name;
        const char *change;
        // True when the change is to stay in the write-ahead log, so that the file's own bytes
        // still show the old mark.
        bool inTheLogOnly;
        // Part of the expected message. It holds typographic quotes, so it is decoded as UTF-8 and
        // not as Latin-1.
        const char *said;
    } cases[] = {
        {"no-events.sqlite", "DROP TABLE events", false, "has no table \u201cevents\u201d"},
        {"no-column.sqlite", "ALTER TABLE seconds DROP COLUMN samples_lost", false,
         "its table \u201cseconds\u201d has no column \u201csamples_lost\u201d"},
        {"unmarked.sqlite", "PRAGMA application_id = 0", true, "is no longer marked as a Kovarin record"},
    };
    for (const auto &c : cases) {
        const QString file = path(QString::fromLatin1(c.name));
        {
            // Makes a complete record with two seconds in it, which the case's statement then
            // alters.
            KnownRecord record(file);
            record.start(t0);
            record.seconds(2, 1);
            record.stop();
        }
        // Another connection kept open keeps the change in the log: the last one to close
        // would bring it into the file.
        std::optional<RawRecord> keepsTheLog;
        if (c.inTheLogOnly) {
            // Lives in the loop's body and so until the end of this case. The connections opened
            // and closed below are then never the last one, and the log is not folded into the
            // file before the bytes are compared.
            keepsTheLog.emplace(file);
            keepsTheLog->value(QStringLiteral("PRAGMA user_version")); // opens the log
        }
        {
            RawRecord raw(file);
            raw.rows(QString::fromLatin1(c.change));
            // For a missing table or column the mark must still be intact, otherwise the refusal
            // could come from the mark and prove nothing about the layout.
            if (!c.inTheLogOnly) {
                EXPECT_EQ(raw.value(QStringLiteral("PRAGMA application_id")),
                          QString::number(RecordSchema::applicationId));
            }
            EXPECT_EQ(raw.value(QStringLiteral("PRAGMA user_version")), QString::number(RecordSchema::currentVersion));
        }
        if (c.inTheLogOnly) {
            // A look at the first page alone would accept this file, so the refusal expected below
            // has to come from reading the database through its log.
            ASSERT_EQ(RecordSchema::inspect(file), RecordSchema::FileKind::Ours); // its first page still says so
        }
        const QByteArray before = contents(file);
        {
            // A later run is tried on the damaged file. Its three seconds are handed on to the
            // other receivers although none of them is stored.
            KnownRecord record(file);
            record.start(t0 + minute);
            record.seconds(3, 1);
            record.stop();
            EXPECT_EQ(record.readingsHandedOn, 3u) << c.name;
            ASSERT_EQ(record.problems.size(), 1) << c.name;
            EXPECT_TRUE(record.problems[0].startsWith(QStringLiteral("Not recording:"))) << record.problems[0].toStdString();
            EXPECT_TRUE(record.problems[0].contains(QString::fromUtf8(c.said))) << record.problems[0].toStdString();
        }
        EXPECT_EQ(contents(file), before) << c.name;
        QString error;
        // The reader applies the same judgement on its own, and its error holds the same words as
        // the recorder's message.
        EXPECT_FALSE(RecordReader::open(file, &error)) << c.name;
        EXPECT_TRUE(error.contains(QString::fromUtf8(c.said))) << error.toStdString();
    }
}

// SQLite would put its journal, log and index next to whatever path it is given. For a folder or a
// device the path must be turned down before that happens.
TEST_F(RecordTest, aFolderOrADeviceAtThePathIsNoRecordAndNothingIsWrittenBesideIt)
{
    ASSERT_TRUE(QDir(path(QString())).mkdir(QStringLiteral("folder")));
    // The null device exists and can be opened and written, so a check for existence or permission
    // would not be enough to refuse it.
    for (const QString &at : {path(QStringLiteral("folder")), QStringLiteral("/dev/null")}) {
        {
            KnownRecord record(at);
            const QStringList &problems = record.problems;
            record.start(t0);
            record.seconds(3, 1);
            record.stop();
            EXPECT_EQ(record.readingsHandedOn, 3u) << at.toStdString();
            ASSERT_EQ(problems.count(), 1) << at.toStdString();
            EXPECT_TRUE(problems[0].contains(QStringLiteral("is not a file of its own"))) << problems[0].toStdString();
        }
        // The three suffixes SQLite adds to a database's name: the rollback journal, the
        // write-ahead log and the log's shared-memory index.
        for (const char *beside : {"-journal", "-wal", "-shm"}) {
            const QString file = at + QLatin1String(beside);
            EXPECT_FALSE(QFile::exists(file)) << file.toStdString();
            QFile::remove(file); // never left behind, in /dev least of all, should the check fail
        }
    }
}

// With a batch of ten, seconds 1 to 10 go into the first file, 11 to 13 are pending when it
// disappears, and 14 to 23 follow. The new file at the path must hold 11 to 23 and the old one 1
// to 10.
TEST_F(RecordTest, aRecordDeletedOrMovedWhileRecordingIsBegunAnewAtItsPathWithTheLaterSeconds)
{
    constexpr int batch = Recorder::commitEveryReadings;
    for (const bool moved : {false, true}) {
        const QString record = path(moved ? QStringLiteral("moved.sqlite") : QStringLiteral("deleted.sqlite"));
        const QString elsewhere = path(QStringLiteral("elsewhere.sqlite"));
        const char *what = moved ? "moved" : "deleted";
        {
            KnownRecord meter(record);
            const QStringList &problems = meter.problems;
            meter.start(t0);
            meter.seconds(batch, 1); // committed into the first file
            // Two pulses here, one before and three after, so the sums show which stretch of the
            // run a stored second came from.
            meter.seconds(3, 2);     // pending as it goes
            // Its log and index stay at the path, as after `rm` or `mv` of the record alone.
            ASSERT_TRUE(moved ? QFile::rename(record, elsewhere) : QFile::remove(record)) << what;
            // On Unix an open file stays writable after its name is gone, so commits would go on
            // succeeding into a file nobody can find. The recorder has to notice that the path no
            // longer leads to its file.
            meter.seconds(batch, 3);
            meter.stop();
            ASSERT_EQ(problems.size(), 1) << what;
            EXPECT_TRUE(problems[0].contains(QStringLiteral("deleted or moved away"))) << problems[0].toStdString();
            EXPECT_TRUE(problems[0].contains(record)) << problems[0].toStdString();
            // The loss of the file is reported as a problem, yet recording counts as going on,
            // since a new file has taken its place.
            EXPECT_TRUE(meter.recorder->isRecording()) << what;
        }
        RawRecord fresh(record);
        // The old log and index were left at this path. Taken for the new file's own, they could
        // damage it, and the integrity check would show that.
        EXPECT_EQ(fresh.value(QStringLiteral("PRAGMA integrity_check")), QStringLiteral("ok")) << what;
        EXPECT_EQ(RecordSchema::inspect(record), RecordSchema::FileKind::Ours) << what;
        const auto runs = fresh.rows(QStringLiteral("SELECT started_utc_ms, first_second_utc_ms, last_second_utc_ms, "
                                                    "ended_utc_ms IS NOT NULL FROM runs"));
        ASSERT_EQ(runs.size(), 1u) << what;
        // The run keeps its true start t0 in the new file, while its first second is the 11th,
        // ending at t0 + 11 s, and its last is the 23rd, at t0 + 23 s. The final 1 says that the
        // run was closed.
        EXPECT_EQ(runs[0], (QStringList{QString::number(t0), QString::number(t0 + (batch + 1) * 1000),
                                        QString::number(t0 + (2 * batch + 3) * 1000), QStringLiteral("1")}))
            << what;
        // 13 seconds, from elapsed 11 to 23, with 3 * 2 + 10 * 3 = 36 pulses. Elapsed time keeps
        // counting from the run's start and does not begin again with the file.
        EXPECT_EQ(fresh.rows(QStringLiteral(
                      "SELECT COUNT(*), MIN(elapsed_s), MAX(elapsed_s), SUM(pulses) FROM seconds"))[0],
                  (QStringList{QString::number(batch + 3), QString::number(batch + 1), QString::number(2 * batch + 3),
                               QString::number(3 * 2 + batch * 3)}))
            << what;
        // The minute sums must match the seconds in this file and carry nothing over from the ten
        // in the old one.
        EXPECT_EQ(fresh.number(QStringLiteral("SELECT SUM(counts) FROM minutes")), 3 * 2 + batch * 3) << what;
        if (moved) {
            // The file moved away keeps every second committed before it went.
            RawRecord old(elsewhere);
            EXPECT_EQ(old.value(QStringLiteral("PRAGMA integrity_check")), QStringLiteral("ok"));
            // Exactly the ten committed seconds of one pulse: none of the pending three were
            // written into it after it was moved.
            EXPECT_EQ(old.number(QStringLiteral("SELECT COUNT(*) FROM seconds")), batch);
            EXPECT_EQ(old.number(QStringLiteral("SELECT SUM(counts) FROM minutes")), batch);
        }
    }
}

// The path comes to lead to a different file during a run. A foreign file ends the recording with
// its bytes intact, while another record of ours takes the remaining seconds as a further run.
TEST_F(RecordTest, aRecordReplacedWhileRecordingIsWrittenOnlyWhenTheNewFileIsARecordOfOurs)
{
    constexpr int batch = Recorder::commitEveryReadings;
    const QString foreignPath = path(QStringLiteral("notes.txt"));
    const QByteArray foreign("shopping list\nmilk\n");
    {
        QFile text(foreignPath);
        ASSERT_TRUE(text.open(QIODevice::WriteOnly));
        text.write(foreign);
    }
    const QString otherRecord = path(QStringLiteral("other.sqlite"));
    {
        KnownRecord other(otherRecord);
        // Begins a minute before the meter's run, with five pulses a second, so its run can be
        // told from those added later.
        other.start(t0 - minute);
        other.seconds(2, 5);
        other.stop();
    }

    for (const QString &replacement : {foreignPath, otherRecord}) {
        const bool ours = replacement == otherRecord;
        const QString record = path(ours ? QStringLiteral("to-ours.sqlite") : QStringLiteral("to-foreign.sqlite"));
        KnownRecord meter(record);
        const QStringList &problems = meter.problems;
        meter.start(t0);
        // Ten seconds are committed to the first file and three are pending when it is replaced.
        meter.seconds(batch + 3, 1);
        ASSERT_TRUE(QFile::remove(record)); // rename() onto it, as `mv` does
        ASSERT_TRUE(QFile::rename(replacement, record));
        // Seven of these fill the batch to ten, and that commit is the one that meets the new
        // file.
        meter.seconds(batch, 1);
        meter.event(QStringLiteral("alarm"), QStringLiteral("raised"));
        meter.stop();
        meter.start(t0 + minute); // the next Start meets the same file, and says nothing more of it
        meter.seconds(2, 1);
        meter.stop();
        // 13 before the replacement, 10 after it and 2 in the second run make 25: measuring is not
        // disturbed in either case.
        EXPECT_EQ(meter.readingsHandedOn, std::size_t(2 * batch + 5));
        ASSERT_EQ(problems.size(), 1) << replacement.toStdString();
        EXPECT_TRUE(problems[0].contains(record)) << problems[0].toStdString();
        if (!ours) {
            EXPECT_TRUE(problems[0].startsWith(QStringLiteral("Recording stopped:"))) << problems[0].toStdString();
            EXPECT_TRUE(problems[0].contains(QStringLiteral("not a Kovarin record"))) << problems[0].toStdString();
            // The batch that met the foreign file is what was lost: the three pending seconds and
            // the seven that completed it.
            EXPECT_TRUE(problems[0].contains(QStringLiteral("%1 unsaved seconds were lost").arg(batch)))
                << problems[0].toStdString();
            EXPECT_FALSE(meter.recorder->isRecording());
            EXPECT_EQ(contents(record), foreign);
            // The listing must show the foreign file alone. A log or index left from the removed
            // record would look as if it belonged to that file.
            EXPECT_EQ(QDir(path(QString())).entryList({QStringLiteral("to-foreign.sqlite*")}, QDir::Files),
                      QStringList{QStringLiteral("to-foreign.sqlite")});
            continue;
        }
        // The other record keeps its own run and gains the pending seconds and the rest as new ones.
        EXPECT_TRUE(problems[0].contains(QStringLiteral("replaced by another Kovarin record")))
            << problems[0].toStdString();
        EXPECT_TRUE(meter.recorder->isRecording());
        RawRecord raw(record);
        EXPECT_EQ(raw.value(QStringLiteral("PRAGMA integrity_check")), QStringLiteral("ok"));
        const auto runs = raw.rows(QStringLiteral("SELECT started_utc_ms, (SELECT COUNT(*) FROM seconds WHERE "
                                                  "run_id = runs.id), ended_utc_ms IS NOT NULL FROM runs ORDER BY id"));
        ASSERT_EQ(runs.size(), 3u);
        EXPECT_EQ(runs[0], (QStringList{QString::number(t0 - minute), QStringLiteral("2"), QStringLiteral("1")}));
        // 3 + 10 = 13 seconds. The ten committed earlier went with the file that was removed and
        // are not written again.
        EXPECT_EQ(runs[1], (QStringList{QString::number(t0), QString::number(3 + batch), QStringLiteral("1")}));
        EXPECT_EQ(runs[2], (QStringList{QString::number(t0 + minute), QStringLiteral("2"), QStringLiteral("1")}));
        // The meter's run was the first in its old file and is the second in this one. An event
        // raised after the change must carry the new id, or it would be attached to the other
        // record's run.
        EXPECT_EQ(raw.number(QStringLiteral("SELECT COUNT(*) FROM events WHERE kind = 'alarm' AND run_id = 2")), 1);
    }
}

// Goes through two different faults and then a free path, with two Starts at each stage, so that a
// repeated message and a missing one would both show in the counts.
TEST_F(RecordTest, aFaultIsTriedAgainAtEachStartSaidAgainOnlyWhenItDiffersAndResumingIsSaidOnce)
{
    {
        QFile text(path());
        ASSERT_TRUE(text.open(QIODevice::WriteOnly));
        text.write("not a record\n");
    }
    KnownRecord meter(path());
    const QStringList &problems = meter.problems;
    QStringList resumed;
    // Recovery has a signal of its own, collected apart from the problems so that neither list can
    // hide a change in the other.
    QObject::connect(meter.recorder.get(), &Recorder::resumed,
                     [&resumed](const QString &message) { resumed << message; });
    std::int64_t start = t0;
    // One complete run. The start moves on by a minute each time, so runs of a few seconds do not
    // overlap in the record.
    const auto measure = [&meter, &start](int seconds) {
        meter.start(start);
        meter.seconds(seconds, 1);
        meter.stop();
        start += minute;
    };
    measure(3);
    measure(3);
    ASSERT_EQ(problems.size(), 1);
    EXPECT_TRUE(problems[0].contains(QStringLiteral("not a Kovarin record"))) << problems[0].toStdString();

    // Another fault is said; once it is put right, the next Start records again and says so.
    ASSERT_TRUE(QFile::remove(path()));
    {
        // Takes the place of the text file with a real record, which then gets a higher version: a
        // different fault at the same path while the meter lives on.
        KnownRecord newer(path());
        newer.start(t0 - minute);
        newer.stop();
    }
    {
        RawRecord raw(path());
        raw.rows(QStringLiteral("PRAGMA user_version = %1").arg(RecordSchema::currentVersion + 1));
    }
    // Both Starts meet the version fault. The first reports it because it differs from the last
    // one reported, and the second stays silent.
    measure(3);
    measure(3);
    ASSERT_EQ(problems.size(), 2);
    EXPECT_TRUE(problems[1].contains(QStringLiteral("newer version"))) << problems[1].toStdString();
    EXPECT_FALSE(meter.recorder->isRecording());
    EXPECT_TRUE(resumed.isEmpty());

    // With nothing at the path, the next Start can create a record. The second run after that must
    // not announce the recovery again.
    ASSERT_TRUE(QFile::remove(path()));
    measure(4);
    measure(2);
    EXPECT_EQ(problems.size(), 2);
    ASSERT_EQ(resumed.size(), 1);
    EXPECT_TRUE(resumed[0].startsWith(QStringLiteral("Recording again"))) << resumed[0].toStdString();
    EXPECT_TRUE(resumed[0].contains(path())) << resumed[0].toStdString();
    EXPECT_TRUE(meter.recorder->isRecording());
    RawRecord raw(path());
    // 4 + 2 seconds of one pulse each. The twelve seconds measured during the faults are not added
    // afterwards, and their runs do not appear either.
    EXPECT_EQ(raw.rows(QStringLiteral("SELECT COUNT(*), SUM(pulses) FROM seconds"))[0],
              (QStringList{QStringLiteral("6"), QStringLiteral("6")}));
    EXPECT_EQ(raw.number(QStringLiteral("SELECT COUNT(*) FROM runs")), 2);
}

TEST_F(RecordTest, aFaultPutRightMidRunIsFoundByTheRecorderItselfAndTheRunGoesOnInTheRecord)
{
    // A file of someone else's at the path: not recorded. It is moved aside while the run
    // goes on, and no Start comes to try again: the recorder's own retry finds the path free.
    {
        QFile text(path());
        ASSERT_TRUE(text.open(QIODevice::WriteOnly));
        text.write("not a record\n");
    }
    KnownRecord meter(path());
    QStringList resumed;
    QObject::connect(meter.recorder.get(), &Recorder::resumed,
                     [&resumed](const QString &message) { resumed << message; });
    // The start and four seconds happen while the path is blocked. The same run then goes on after
    // the recovery, with its elapsed time unbroken.
    meter.start(t0);
    meter.seconds(4, 1);
    ASSERT_EQ(meter.problems.size(), 1);
    EXPECT_TRUE(meter.problems[0].startsWith(QStringLiteral("Not recording:"))) << meter.problems[0].toStdString();
    EXPECT_FALSE(meter.recorder->isRecording());
    ASSERT_TRUE(QFile::rename(path(), path(QStringLiteral("notes.txt"))));
    // Twice the first retry's delay and two seconds more leave room for a late timer. No Start,
    // stop or reading is given during the wait.
    ASSERT_TRUE(waitUntil([&] { return meter.recorder->isRecording(); }, 2 * Recorder::firstRetryMilliseconds + 2000));
    meter.seconds(Recorder::commitEveryReadings + 2, 3);
    meter.stop();
    EXPECT_EQ(meter.problems.size(), 1);
    ASSERT_EQ(resumed.size(), 1);
    EXPECT_TRUE(resumed[0].startsWith(QStringLiteral("Recording again"))) << resumed[0].toStdString();
    // The message has to own up to the gap: the four seconds measured before the retry succeeded
    // are named as not being in the record.
    EXPECT_TRUE(resumed[0].contains(QStringLiteral("the 4 seconds measured meanwhile are not in it")))
        << resumed[0].toStdString();

    RawRecord raw(path());
    // The start stays t0 although the file came later. The first stored second is the fifth, and
    // the last is 4 + 12 = 16, so both the last second and the end are t0 + 16 s.
    EXPECT_EQ(raw.rows(QStringLiteral("SELECT started_utc_ms, first_second_utc_ms, last_second_utc_ms, ended_utc_ms "
                                      "FROM runs"))
                  .front(),
              (QStringList{QString::number(t0), QString::number(t0 + 5000),
                           QString::number(t0 + (Recorder::commitEveryReadings + 6) * 1000),
                           QString::number(t0 + (Recorder::commitEveryReadings + 6) * 1000)}));
    // 12 seconds of three pulses, 36 in all, beginning at elapsed 5.
    EXPECT_EQ(raw.rows(QStringLiteral("SELECT COUNT(*), MIN(elapsed_s), SUM(pulses) FROM seconds")).front(),
              (QStringList{QString::number(Recorder::commitEveryReadings + 2), QStringLiteral("5"),
                           QString::number(3 * (Recorder::commitEveryReadings + 2))}));
    EXPECT_EQ(contents(path(QStringLiteral("notes.txt"))), QByteArray("not a record\n"));
}

// The lowest descriptor not in use: with the limit on open files set to it, nothing more opens.
int lowestFreeDescriptor()
{
    int descriptor = 0;
    // F_GETFD fails for a number that is not open. A new descriptor gets the lowest free number
    // and must be below the limit, so with 0 to 6 in use the answer is 7, and a limit of 7 leaves
    // no number to give out.
    while (::fcntl(descriptor, F_GETFD) != -1)
        ++descriptor;
    return descriptor;
}

// Two limits of the process itself are reached and lifted again. The message must name the limit,
// and the run must get into the record without a new Start.
TEST_F(RecordTest, aLimitOfTheProcessReachedIsSaidPlainlyAndRecordingComesBackOnceItIsLifted)
{
    struct Case
    {
        const char *what;
        // Imposes the limit for the whole process, the test's own code included, so little may run
        // between this and lift.
        std::function<void()> impose;
        std::function<void()> lift;
        const char *said;
    };
    // The limits as found, kept for lift to put back.
    rlimit descriptors{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &descriptors), 0);
    // The heap limit lies 4096 bytes above what SQLite uses at that moment, so its next larger
    // need fails. A limit of 0 switches it off again.
    const Case cases[] = {
        {"open files (ulimit -n)",
         [&descriptors] {
             // Lowers the soft limit and keeps the hard one. An ordinary process may raise its
             // soft limit back up to the hard one but could not restore a lowered hard limit.
             const rlimit none{rlim_t(lowestFreeDescriptor()), descriptors.rlim_max};
             ::setrlimit(RLIMIT_NOFILE, &none);
         },
         [&descriptors] { ::setrlimit(RLIMIT_NOFILE, &descriptors); }, "the limit on open files was reached"},
        // SQLite's own allocations fail as they do when the process's memory runs out.
        {"memory", [] { sqlite3_hard_heap_limit64(sqlite3_memory_used() + 4096); },
         [] { sqlite3_hard_heap_limit64(0); }, "out of memory"},
    };
    for (const Case &c : cases) {
        // The first word of the description names the file, which gives open.sqlite and
        // memory.sqlite, so the cases do not share a record.
        const QString file = path(QString::fromLatin1(c.what).section(QLatin1Char(' '), 0, 0) + QStringLiteral(".sqlite"));
        KnownRecord meter(file);
        QStringList resumed;
        QObject::connect(meter.recorder.get(), &Recorder::resumed,
                         [&resumed](const QString &message) { resumed << message; });
        meter.commit(); // the writer's thread is running before the limit is set
        c.impose();
        meter.start(t0);
        meter.seconds(3, 1);
        // Lifted before anything is asserted: an assertion that fails returns from the test at
        // once and would leave the limit in force for the tests after it.
        c.lift();
        EXPECT_EQ(meter.readingsHandedOn, 3u) << c.what;
        ASSERT_EQ(meter.problems.size(), 1) << c.what;
        EXPECT_TRUE(meter.problems[0].startsWith(QStringLiteral("Not recording:"))) << meter.problems[0].toStdString();
        EXPECT_TRUE(meter.problems[0].contains(QLatin1String(c.said))) << meter.problems[0].toStdString();
        // The recorder's own retry has to succeed, as no new Start is given after the limit is
        // gone.
        ASSERT_TRUE(waitUntil([&] { return meter.recorder->isRecording(); }, 2 * Recorder::firstRetryMilliseconds + 2000))
            << c.what;
        meter.seconds(Recorder::commitEveryReadings, 2);
        meter.stop();
        EXPECT_EQ(meter.problems.size(), 1) << c.what;
        EXPECT_EQ(resumed.size(), 1) << c.what;
        RawRecord raw(file);
        EXPECT_EQ(raw.value(QStringLiteral("PRAGMA integrity_check")), QStringLiteral("ok")) << c.what;
        // Seconds 1 to 3 passed under the limit and are missing, so the ten stored ones run from
        // elapsed 4 to 13.
        EXPECT_EQ(raw.rows(QStringLiteral("SELECT COUNT(*), MIN(elapsed_s), MAX(elapsed_s) FROM seconds")).front(),
                  (QStringList{QString::number(Recorder::commitEveryReadings), QStringLiteral("4"),
                               QString::number(Recorder::commitEveryReadings + 3)}))
            << c.what;
        EXPECT_EQ(raw.number(QStringLiteral("SELECT COUNT(*) FROM runs WHERE ended_utc_ms IS NOT NULL")), 1) << c.what;
    }
}

TEST_F(RecordTest, aNewRecordIsMarkedAsOursAndVersioned)
{
    {
        KnownRecord record(path());
        record.start(t0);
        record.stop();
    }
    // The file is first judged from outside by inspect and then through SQL, so both views of the
    // mark must agree.
    EXPECT_EQ(RecordSchema::inspect(path()), RecordSchema::FileKind::Ours);
    RawRecord raw(path());
    EXPECT_EQ(raw.value(QStringLiteral("PRAGMA application_id")), QString::number(RecordSchema::applicationId));
    EXPECT_EQ(raw.value(QStringLiteral("PRAGMA user_version")), QString::number(RecordSchema::currentVersion));
    // Write-ahead mode is stored in the database file, so a new connection reports it without
    // having set it. It is what lets readers work while a run is being written.
    EXPECT_EQ(raw.value(QStringLiteral("PRAGMA journal_mode")), QStringLiteral("wal"));
    EXPECT_EQ(raw.value(QStringLiteral("PRAGMA integrity_check")), QStringLiteral("ok"));
}

// A lock is a delay and not a loss: the recorder keeps its readings, says so once, and writes them
// when a later commit gets through.
TEST_F(RecordTest, aRecordLockedByAnotherProgramHoldsTheReadingsUntilItIsFree)
{
    KnownRecord record(path());
    const QStringList &problems = record.problems;
    record.start(t0);
    {
        RawRecord other(path());
        other.rows(QStringLiteral("BEGIN IMMEDIATE")); // holds the write lock
        // Both commits fail on the lock, yet one message is expected: the second meets the same
        // condition and has nothing new to say.
        record.seconds(2 * Recorder::commitEveryReadings, 1); // two batches wait
        ASSERT_EQ(problems.size(), 1);
        EXPECT_TRUE(problems[0].contains(QStringLiteral("locked"))) << problems[0].toStdString();
        EXPECT_TRUE(record.recorder->isRecording());
        EXPECT_EQ(other.number(QStringLiteral("SELECT COUNT(*) FROM seconds")), 0);
        other.rows(QStringLiteral("ROLLBACK"));
    }
    // The lock is gone by now, and this second and the stop give the recorder its chance to write
    // what it held.
    record.second(1);
    record.stop();
    EXPECT_EQ(problems.size(), 1);
    RawRecord raw(path());
    EXPECT_EQ(raw.number(QStringLiteral("SELECT COUNT(*) FROM seconds")), 2 * Recorder::commitEveryReadings + 1);
    // Count and highest elapsed second are both 21, so nothing is missing and nothing was stored
    // twice.
    EXPECT_EQ(raw.number(QStringLiteral("SELECT MAX(elapsed_s) FROM seconds")), 2 * Recorder::commitEveryReadings + 1);
    // The minute sums are added to as seconds arrive. A batch whose failed attempt had left part
    // of its sum behind would bring this above 21.
    EXPECT_EQ(raw.number(QStringLiteral("SELECT SUM(counts) FROM minutes")), 2 * Recorder::commitEveryReadings + 1);
}

TEST_F(RecordTest, readingsStillLockedOutAtExitAreSaidToBeLost)
{
    // A list outside the block, because the message about the loss comes while the record is being
    // destroyed and is read after that.
    QStringList problems;
    // Declared before the block so that the lock it takes outlives the recorder.
    std::optional<RawRecord> other;
    {
        KnownRecord record(path());
        QObject::connect(record.recorder.get(), &Recorder::problem,
                         [&problems](const QString &message) { problems << message; });
        record.start(t0);
        // Opened after the start, so the run's row is already committed when the lock is taken.
        other.emplace(path());
        other->rows(QStringLiteral("BEGIN IMMEDIATE"));
        record.seconds(3, 1);
    } // the meter exits while the lock is held
    ASSERT_EQ(problems.size(), 2);
    EXPECT_TRUE(problems[0].contains(QStringLiteral("locked"))) << problems[0].toStdString();
    // The second message comes at exit, when there is no later commit to hope for, and it gives
    // the number of seconds that were held.
    EXPECT_TRUE(problems[1].contains(QStringLiteral("3 unsaved seconds were lost"))) << problems[1].toStdString();
    other->rows(QStringLiteral("ROLLBACK"));
    EXPECT_EQ(other->number(QStringLiteral("SELECT COUNT(*) FROM seconds")), 0);
    EXPECT_EQ(other->number(QStringLiteral("SELECT COUNT(*) FROM runs")), 1); // written at Start
}

// Splits RFC 4180 text into rows of fields; every line must end in CRLF.
std::vector<QStringList> parseCsv(const QByteArray &bytes)
{
    // Works on bytes and decodes a field when it is complete. In UTF-8 the bytes of a multi-byte
    // character never equal a quote, comma or CR, so no character can be split by mistake.
    std::vector<QStringList> rows;
    QStringList row;
    QByteArray field;
    bool quoted = false;
    for (qsizetype k = 0; k < bytes.size(); ++k) {
        const char c = bytes[k];
        if (quoted) {
            // Inside quotes a doubled quote stands for one and a single one closes the field, so
            // "a""b" gives a"b. Commas and line ends in there are plain data.
            if (c == '"' && k + 1 < bytes.size() && bytes[k + 1] == '"')
                field += bytes[++k];
            else if (c == '"')
                quoted = false;
            else
                field += c;
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            row << QString::fromUtf8(field);
            field.clear();
        } else if (c == '\r' && k + 1 < bytes.size() && bytes[k + 1] == '\n') {
            // The end of a line completes both the last field and the row. A row is stored here
            // and nowhere else, which is why text after the last CRLF is reported below.
            row << QString::fromUtf8(field);
            field.clear();
            rows.push_back(row);
            row.clear();
            ++k;
        } else {
            // Reported without stopping, so one wrong line end does not hide what the rest of the
            // text looks like.
            EXPECT_NE(c, '\n') << "a bare line feed at byte " << k;
            field += c;
        }
    }
    // Anything still in hand means that the text broke off inside a line.
    EXPECT_TRUE(field.isEmpty() && row.isEmpty()) << "the last line has no CRLF";
    return rows;
}

// The milliseconds are cut and not rounded: t0 + 1500 gives 2023-11-14T22:14:01Z.
QString isoSecond(std::int64_t utcMilliseconds)
{
    return QDateTime::fromMSecsSinceEpoch(utcMilliseconds, QTimeZone::utc())
        .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ"));
}

// Writes an export and returns its text without the byte order mark, whose presence is checked
// first. Left in place, the mark would become part of the first header field.
QByteArray exported(const RecordReader &reader, const CsvExporter::Request &request, const QString &file)
{
    QString error;
    // EXPECT and not ASSERT, because a fatal assertion returns without a value and cannot be used
    // in a function that has one.
    EXPECT_EQ(CsvExporter::write(reader, request, file, &error), CsvExporter::State::Written) << error.toStdString();
    const QByteArray bytes = contents(file);
    EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBF"));
    return bytes.mid(3);
}

// The readings are caught as the session hands them out and then compared with the exported rows,
// so the file is checked against the measurement itself and not against another query.
TEST_F(RecordTest, csvExportGivesBackEveryRecordedSecondAndMinute)
{
    std::vector<Reading> readings;
    {
        KnownRecord record(path(), SourceKind::Replay);
        // A label a spreadsheet would take for a formula, with a separator and quotes in it.
        record.capture.label = QStringLiteral("=tube, \"B\" 線");
        // Connected before the start so that the list holds the run from its first reading on, and
        // its index k matches row k + 1 of the export.
        QObject::connect(record.session.get(), &MeasurementSession::readingReady,
                         [&readings](const Reading &reading) { readings.push_back(reading); });
        // Half a second off the minute, so every second ends between whole seconds and the export
        // has to cut its times.
        record.start(t0 + 500);
        for (int k = 0; k < 50; ++k)
            record.second(k % 7);
        // Text that is no number leaves the readings without a dose. Their dose and sensitivity
        // fields must then be empty and not zero.
        record.inputs.fields.sensitivity = "abc"; // no dose for a while
        record.inputs.fields.threshold = "25";
        record.seconds(10, 3);
        record.inputs.fields.sensitivity = "120";
        record.seconds(12, 1);
        record.now += 1000;
        // Hands back 100 samples in place of a full buffer. The reading it causes is exported too,
        // and its row says by a flag whether it was counted.
        record.capture.returnBuffer(0, std::vector<std::uint8_t>(100, 128)); // a short last second
        record.stop();
    }
    // 50 + 10 + 12 full seconds and the short one.
    ASSERT_EQ(readings.size(), 73u);
    QString error;
    const auto reader = RecordReader::open(path(), &error);
    ASSERT_TRUE(reader) << error.toStdString();

    CsvExporter::Request request;
    request.source = SourceKind::Replay;
    const std::vector<QStringList> rows = parseCsv(exported(*reader, request, path(QStringLiteral("seconds.csv"))));
    ASSERT_EQ(rows.size(), readings.size() + 1);
    EXPECT_EQ(rows[0].join(QLatin1Char(',')), QString::fromLatin1(CsvExporter::secondsHeader));
    for (std::size_t k = 0; k < readings.size(); ++k) {
        const Reading &reading = readings[k];
        const Meter::BufferReport &report = reading.report;
        const QStringList &row = rows[k + 1];
        ASSERT_EQ(row.size(), 15) << k;
        EXPECT_EQ(row[0], isoSecond(reading.endedUtcMilliseconds)) << k;
        EXPECT_EQ(row[1], QStringLiteral("1"));
        EXPECT_EQ(row[2], QStringLiteral("replay"));
        // An apostrophe is put before the leading equals sign so that a spreadsheet takes the
        // label as text. The comma and quotes come back unchanged because the field is quoted.
        EXPECT_EQ(row[3], QStringLiteral("'=tube, \"B\" 線"));
        EXPECT_EQ(row[4].toLongLong(), report.elapsedSeconds) << k;
        EXPECT_EQ(row[5].toInt(), report.bufferPulses) << k;
        EXPECT_EQ(row[6].toLongLong(), report.totalCount) << k;
        EXPECT_EQ(row[7].toFloat(), report.countsPerMinute) << k; // the same single-precision value
        if (report.doseMicrosievertsPerHour)
            EXPECT_EQ(row[8].toFloat(), *report.doseMicrosievertsPerHour) << k;
        else
            EXPECT_EQ(row[8], QString()) << k;
        EXPECT_EQ(row[9], report.counted ? QStringLiteral("1") : QStringLiteral("0")) << k;
        EXPECT_EQ(row[10].toInt(), report.threshold) << k;
        EXPECT_EQ(row[11].toInt(), report.deadBand) << k;
        EXPECT_EQ(row[12].toInt(), report.sampleStep) << k;
        if (report.sensitivity)
            EXPECT_EQ(row[13].toFloat(), *report.sensitivity) << k;
        else
            EXPECT_EQ(row[13], QString()) << k;
        EXPECT_EQ(row[14], QStringLiteral("0"));
    }

    // A span takes the seconds that ended inside it; times given in UTC.
    request.fromUtcMilliseconds = readings[20].endedUtcMilliseconds;
    // The end is exclusive. Reading 20 is second 21 and is included, reading 30 is second 31 and
    // is not.
    request.toUtcMilliseconds = readings[30].endedUtcMilliseconds;
    const auto span = parseCsv(exported(*reader, request, path(QStringLiteral("span.csv"))));
    // Ten rows, seconds 21 to 30, and the header.
    ASSERT_EQ(span.size(), 11u);
    EXPECT_EQ(span[1][4], QStringLiteral("21"));
    EXPECT_EQ(span[10][4], QStringLiteral("30"));

    // Minutes: the sums of the seconds that ended in each, worked out here from the readings.
    struct MinuteSums
    {
        std::int64_t seconds = 0, counts = 0, doseSeconds = 0;
        double doseSum = 0.0;
    };
    // An ordered map, so walking through it gives the minutes in the order in which the export
    // lists them.
    std::map<std::int64_t, MinuteSums> expected;
    for (const Reading &reading : readings) {
        // Integer division cuts the time to its minute. The entry is made before the check for a
        // counted reading, so a minute holding nothing but uncounted seconds would still be
        // expected as a row.
        MinuteSums &sums = expected[reading.endedUtcMilliseconds / minute * minute];
        if (!reading.report.counted)
            continue;
        ++sums.seconds;
        sums.counts += reading.report.bufferPulses;
        if (reading.report.doseMicrosievertsPerHour) {
            ++sums.doseSeconds;
            // The dose is worked out from pulses and sensitivity in double precision instead of
            // adding the rounded single-precision dose of the report.
            sums.doseSum += reading.report.bufferPulses / double(*reading.report.sensitivity);
        }
    }
    // Clears the span set above as well, so the minutes cover the whole record.
    request = {};
    request.source = SourceKind::Replay;
    request.rows = CsvExporter::Rows::Minutes;
    const auto minutes = parseCsv(exported(*reader, request, path(QStringLiteral("minutes.csv"))));
    ASSERT_EQ(minutes.size(), expected.size() + 1);
    EXPECT_EQ(minutes[0].join(QLatin1Char(',')), QString::fromLatin1(CsvExporter::minutesHeader));
    std::size_t k = 1;
    for (const auto &[start, sums] : expected) {
        const QStringList &row = minutes[k++];
        ASSERT_EQ(row.size(), 9);
        EXPECT_EQ(row[0], isoSecond(start));
        EXPECT_EQ(row[1], QStringLiteral("replay"));
        EXPECT_EQ(row[2].toLongLong(), sums.seconds);
        EXPECT_EQ(row[3].toLongLong(), sums.counts);
        const RateAverages::Average rate = RateAverages::average(sums.counts, sums.seconds);
        // The tolerance is half a unit of the second decimal, the most that rounding to two places
        // can change. The bounds are per second and are multiplied by 60 to compare with the
        // columns per minute.
        EXPECT_NEAR(row[4].toDouble(), rate.countsPerMinute(), 0.005);
        EXPECT_NEAR(row[5].toDouble(), rate.lower95() * 60.0, 0.005);
        EXPECT_NEAR(row[6].toDouble(), rate.upper95() * 60.0, 0.005);
        // The dose is averaged over the seconds that had one, so those with an invalid sensitivity
        // do not pull it down.
        EXPECT_NEAR(row[7].toDouble(), sums.doseSum / double(sums.doseSeconds), 0.000005);
        EXPECT_EQ(row[8], QStringLiteral("0.00"));
    }
}

// Three runs of different kinds go into one record and are exported together, so a row's kind has
// to come from its own run.
TEST_F(RecordTest, anExportOfEveryRunNamesEachRowsKind)
{
    {
        KnownRecord record(path());
        record.start(t0);
        record.seconds(5, 1);
        record.stop();
        // Changed between runs on the same recorder, so the kind must be taken anew at each start.
        record.capture.kind = SourceKind::Replay;
        record.start(t0 + minute);
        record.seconds(3, 2);
        record.stop();
        record.capture.kind = SourceKind::Simulation;
        record.start(t0 + minute + 30'000);
        record.seconds(2, 3);
        record.stop();
    }
    QString error;
    const auto reader = RecordReader::open(path(), &error);
    ASSERT_TRUE(reader) << error.toStdString();
    const CsvExporter::Request everything; // no kind chosen: every run
    const auto seconds = parseCsv(exported(*reader, everything, path(QStringLiteral("seconds.csv"))));
    ASSERT_EQ(seconds.size(), 1u + 5 + 3 + 2);
    // Rows 1 to 5 belong to the first run, 6 to 8 to the second and 9 to 11 to the third.
    for (std::size_t k = 1; k < seconds.size(); ++k) {
        const QString expected = k <= 5 ? QStringLiteral("sound-card") : k <= 8 ? QStringLiteral("replay")
                                                                                 : QStringLiteral("simulation");
        EXPECT_EQ(seconds[k][2], expected) << k;
        EXPECT_EQ(seconds[k][1], QString::number(k <= 5 ? 1 : k <= 8 ? 2 : 3)) << k;
    }
    CsvExporter::Request minutes;
    minutes.rows = CsvExporter::Rows::Minutes;
    const auto rows = parseCsv(exported(*reader, minutes, path(QStringLiteral("minutes.csv"))));
    // The header and three rows for two minutes: the second minute holds both a replay and a
    // simulation, and they are kept apart. Their counts are 3 * 2 and 2 * 3, both 6.
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ((QStringList{rows[1][0], rows[1][1], rows[1][3]}),
              (QStringList{isoSecond(t0), QStringLiteral("sound-card"), QStringLiteral("5")}));
    EXPECT_EQ((QStringList{rows[2][0], rows[2][1], rows[2][3]}),
              (QStringList{isoSecond(t0 + minute), QStringLiteral("replay"), QStringLiteral("6")}));
    EXPECT_EQ((QStringList{rows[3][0], rows[3][1], rows[3][3]}),
              (QStringList{isoSecond(t0 + minute), QStringLiteral("simulation"), QStringLiteral("6")}));
}

// An export without rows is an outcome of its own. It makes no file, and its message describes
// what could have been exported instead.
TEST_F(RecordTest, anExportThatFindsNothingWritesNothingAndSaysWhatTheRecordHolds)
{
    {
        KnownRecord record(path(), SourceKind::Replay);
        // Three runs of four seconds a minute apart. The message gives them as one range, from the
        // first second of the first to the last second of the third.
        for (int run = 0; run < 3; ++run) {
            record.start(t0 + run * minute);
            record.seconds(4, 1);
            record.stop();
        }
        record.capture.kind = SourceKind::Simulation;
        record.start(t0 + 10 * minute);
        record.seconds(2, 1);
        record.stop();
    }
    {
        KnownRecord empty(path(QStringLiteral("empty.sqlite")));
        // An event is enough to create the record, which gives a valid file without any run.
        empty.event(QStringLiteral("alarm"), QStringLiteral("before any run")); // a record, but no run
    }
    CsvExporter::Request soundCard;
    soundCard.source = SourceKind::SoundCard;
    // Names no source, so the message must speak of any run. The span lies an hour after the
    // recorded times.
    CsvExporter::Request laterMinutes;
    laterMinutes.rows = CsvExporter::Rows::Minutes;
    laterMinutes.fromUtcMilliseconds = t0 + 60 * minute;
    laterMinutes.toUtcMilliseconds = t0 + 120 * minute;
    const struct
    {
        const char *what;
        QString record;
        CsvExporter::Request request;
        // Pieces that must occur in the message. It is not compared as a whole, so the words
        // between them are left open.
        QStringList said;
    } cases[] = {
        {"no run of the kind", path(), soundCard,
         {QStringLiteral("nothing to export: the record ") + path(), QStringLiteral("holds no seconds of sound-card runs;"),
          QStringLiteral("it holds 3 replay runs (%1 to %2) and 1 simulation run (%3 to %4)")
              .arg(isoSecond(t0 + 1000), isoSecond(t0 + 2 * minute + 4000), isoSecond(t0 + 10 * minute + 1000),
                   isoSecond(t0 + 10 * minute + 2000))}},
        {"nothing in the span", path(), laterMinutes,
         {QStringLiteral("holds no minutes of any run from %1 to %2;")
              .arg(isoSecond(t0 + 60 * minute), isoSecond(t0 + 120 * minute))}},
        {"no run at all", path(QStringLiteral("empty.sqlite")), CsvExporter::Request(),
         {QStringLiteral("holds no seconds of any run; it holds no runs yet")}},
    };
    for (const auto &c : cases) {
        QString error;
        const auto reader = RecordReader::open(c.record, &error);
        ASSERT_TRUE(reader) << error.toStdString();
        const QString out = path(QStringLiteral("out.csv"));
        // Empty is kept apart from Failed: the record was read without trouble, there was just
        // nothing in it to write.
        EXPECT_EQ(CsvExporter::write(*reader, c.request, out, &error), CsvExporter::State::Empty) << c.what;
        for (const QString &said : c.said)
            EXPECT_TRUE(error.contains(said)) << c.what << ": " << error.toStdString() << "\n lacks " << said.toStdString();
        // The pattern also catches a temporary file whose name begins with that of the export.
        EXPECT_EQ(QDir(path(QString())).entryList({QStringLiteral("out*")}, QDir::Files), QStringList()) << c.what;
    }
}

TEST_F(RecordTest, aFailedExportLeavesNothingUnderTheName)
{
    {
        KnownRecord record(path());
        record.start(t0);
        record.seconds(5, 1);
        record.stop();
    }
    QString error;
    const auto reader = RecordReader::open(path(), &error);
    ASSERT_TRUE(reader);
    // The folder does not exist, so the output cannot be created although the record is good.
    const QString nowhere = path(QStringLiteral("missing-folder/out.csv"));
    EXPECT_EQ(CsvExporter::write(*reader, {}, nowhere, &error), CsvExporter::State::Failed);
    // The message names the path that was asked for, which tells the reader that the trouble lies
    // with the output and not with the record.
    EXPECT_TRUE(error.contains(nowhere)) << error.toStdString();
    EXPECT_FALSE(QFile::exists(nowhere));
}

// Runs the exporter step by step, as a caller would who has other work to do in between, and
// compares the result with that of a single write.
TEST_F(RecordTest, anExportInSlicesWritesWhatAWholeOneDoesAndACancelledOneLeavesNothing)
{
    {
        KnownRecord record(path(), SourceKind::Replay);
        record.start(t0 + 500);
        // Ends half a second past whole seconds, so the 150 seconds fall into three minutes: 59,
        // 60 and 31.
        record.seconds(150, 2);
        record.stop();
    }
    QString error;
    const auto reader = RecordReader::open(path(), &error);
    ASSERT_TRUE(reader) << error.toStdString();
    for (const CsvExporter::Rows rows : {CsvExporter::Rows::Seconds, CsvExporter::Rows::Minutes}) {
        CsvExporter::Request request;
        request.source = SourceKind::Replay;
        request.rows = rows;
        const QByteArray whole = exported(*reader, request, path(QStringLiteral("whole.csv")));
        // More than three line feeds means the header and at least three rows, enough for the
        // cancelled export below to stop in the middle.
        ASSERT_GT(whole.count('\n'), 3);
        for (const std::int64_t slice : {1, 7}) {
            const QString file = path(QStringLiteral("sliced.csv"));
            // Removes the file of the pass before, since the loop checks that no file has this
            // name until the export is complete.
            QFile::remove(file);
            CsvExporter exporter(*reader, request, file);
            ASSERT_EQ(exporter.begin(), CsvExporter::State::Writing);
            double progress = exporter.progress();
            int slices = 0;
            while (exporter.state() == CsvExporter::State::Writing) {
                EXPECT_FALSE(QFile::exists(file)) << "named before it is complete";
                exporter.writeSome(slice);
                // Progress may stand still between slices but must not go back.
                EXPECT_GE(exporter.progress(), progress);
                progress = exporter.progress();
                ++slices;
            }
            ASSERT_EQ(exporter.state(), CsvExporter::State::Written) << exporter.error().toStdString();
            EXPECT_EQ(contents(file).mid(3), whole) << slice;
            // One line feed for each row and one for the header, which is not counted as a row.
            EXPECT_EQ(exporter.rowsWritten(), whole.count('\n') - 1);
            // No slice may write more rows than asked. With 150 rows in slices of 7 at least 21
            // are needed.
            EXPECT_GE(slices, (whole.count('\n') - 1) / slice);
            EXPECT_EQ(progress, 1.0);
        }

        // Cancelled part of the way: neither the file nor its temporary beside it.
        const QString cancelled = path(QStringLiteral("cancelled.csv"));
        CsvExporter exporter(*reader, request, cancelled);
        exporter.begin();
        // Two rows are fewer than either kind of export has here, so it is still under way when it
        // is cancelled.
        exporter.writeSome(2);
        ASSERT_EQ(exporter.state(), CsvExporter::State::Writing);
        exporter.cancel();
        EXPECT_EQ(exporter.state(), CsvExporter::State::Cancelled);
        EXPECT_EQ(QFileInfo(cancelled).dir().entryList({QStringLiteral("cancelled*")}, QDir::Files), QStringList());
    }
}

// Each text is read under seven settings of the process's time zone and must give the same result
// every time, or be refused every time.
TEST(CsvExporterTest, isoTimesAreReadStrictlyAndAsUtcWhateverTheTimeZone)
{
    struct Case
    {
        const char *text;
        // Empty when the text must be refused.
        std::optional<std::int64_t> utcMilliseconds;
    };
    const std::int64_t noon = 1'797'940'800'000; // 2026-12-22T12:00:00Z
    const std::int64_t hour = 3'600'000;
    // Local clock changes of 2026 (a gap or a doubled hour somewhere), read as UTC all the same.
    const std::int64_t newYorkGap = 1'772'937'000'000; // 2026-03-08T02:30:00Z
    const std::int64_t berlinGap = 1'774'751'400'000;  // 2026-03-29T02:30:00Z
    // Cuba moves its clocks at midnight, so on this day local midnight itself does not exist. A
    // bare date must still mean 00:00 in UTC.
    const std::int64_t havanaGapDay = 1'772'928'000'000; // 2026-03-08T00:00:00Z
    const std::int64_t newYorkDoubled = 1'793'496'600'000; // 2026-11-01T01:30:00Z
    // An offset is subtracted to reach UTC: 21:00 at +09:00 is noon. A date alone is its midnight,
    // so 2026-12-22+09:00 is 15:00 UTC on the day before, 21 hours before noon. Offsets up to
    // 14:00 are accepted, one minute more is not.
    const Case cases[] = {
        {"2026-12-22T12:00:00Z", noon},
        {"2026-12-22T12:00:00", noon}, // no offset: UTC, not the local time
        {"2026-12-22T21:00:00+09:00", noon},
        {"2026-12-22T06:30:00-05:30", noon},
        {"2026-12-23T02:00:00+14:00", noon},
        {"2026-12-22T00:00:00-12:00", noon},
        {"2026-12-22T12:00:00-00:00", noon},
        {"2026-12-22T12:00:00.250Z", noon + 250},
        {"2026-12-22T12:00:00,5", noon + 500},
        {"2026-12-22T12:00:00.2509Z", noon + 250}, // below a millisecond is dropped
        {"2026-12-22", noon - 12 * hour},
        {"2026-12-22+09:00", noon - 21 * hour},
        {" 2026-12-22T12:00Z ", noon},
        {"2026-12-22 12:00", noon},
        {"2026-03-08T02:30:00", newYorkGap},
        {"2026-03-29T02:30:00", berlinGap},
        {"2026-03-08", havanaGapDay},
        {"2026-11-01T01:30:00", newYorkDoubled},
        {"2024-02-29T00:00:00Z", 1'709'164'800'000},
        {"2026-12-31T23:59:59.999Z", 1'798'761'599'999},
        // Refused: other forms, fields out of range, trailing text.
        {"yesterday", std::nullopt},
        {"", std::nullopt},
        {"2026-12-22 last tuesday", std::nullopt},
        {"2026-12-22T99:99:99Z", std::nullopt},
        {"2026-12-22T24:00:00Z", std::nullopt},
        {"2026-12-22T23:60:00Z", std::nullopt},
        {"2026-12-22T23:59:60Z", std::nullopt},
        {"2026-12-22T07:31:00+25:00", std::nullopt},
        {"2026-12-22T07:31:00+14:01", std::nullopt},
        {"2026-12-22T07:31:00-14:30", std::nullopt},
        {"2026-12-22T07:31:00+09:60", std::nullopt},
        {"2026-12-22T07:31:00+0900", std::nullopt},
        {"2026-12-22T07:31:00+09", std::nullopt},
        {"2026-12-22T07:31:00Zjunk", std::nullopt},
        {"2026-12-22T07:31:00Z+09:00", std::nullopt},
        {"2026-12-22T07", std::nullopt},
        {"2026-12-22T7:31", std::nullopt},
        {"2026-12-22T07:31:00.", std::nullopt},
        {"2026-12-22T", std::nullopt},
        {"2026-13-01", std::nullopt},
        {"2026-00-10", std::nullopt},
        {"2026-04-31", std::nullopt},
        {"2026-02-29", std::nullopt},
        {"2026-12-22x", std::nullopt},
        {"26-12-22", std::nullopt},
        {"20261222", std::nullopt},
        {"2026-12-22\u00a012:00", std::nullopt}, // a no-break space for the T
    };
    // A null array means that the variable was not set, which differs from set but empty. The end
    // of the test puts back whichever it was.
    const QByteArray previousZone = qgetenv("TZ");
    for (const char *zone : {"UTC", "America/New_York", "Europe/Berlin", "America/Havana", "Asia/Tokyo",
                             "Australia/Lord_Howe", "Asia/Kathmandu"}) {
        // Changing the variable alone is not enough: the C library reads it again when tzset() is
        // called.
        qputenv("TZ", zone);
        ::tzset();
        for (const Case &c : cases)
            EXPECT_EQ(UtcTime::parse(QString::fromUtf8(c.text)), c.utcMilliseconds) << zone << " " << c.text;
    }
    if (previousZone.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", previousZone);
    ::tzset();
    // 999 ms past the second are cut and not rounded up to 12:00:01. Zero gives the epoch itself
    // and is not taken for a missing time.
    EXPECT_EQ(CsvExporter::utcText(noon + 999), "2026-12-22T12:00:00Z");
    EXPECT_EQ(CsvExporter::utcText(0), "1970-01-01T00:00:00Z");
}

} // namespace

int main(int argc, char **argv)
{
    // Must exist before the tests run, because Qt's timers and event loop need an application
    // object, and the recorder's timed commits and retries depend on them.
    QCoreApplication app(argc, argv);
    // Takes GoogleTest's own options, such as a filter, out of the arguments.
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

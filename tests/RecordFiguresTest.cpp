#include "DoseSummary.h"
#include "KnownRecord.h"
#include "RecordFigures.h"
#include "RecordReader.h"

#include <QDateTime>

#include <gtest/gtest.h>

namespace {

// Four hours from a UTC midnight: 1 pulse a second, then an hour with a storm in it, then 2
// pulses a second, then an hour in which a warn alarm is raised and never cleared.
class RecordFiguresTest : public testing::Test
{
protected:
    static constexpr std::int64_t hour = 3'600'000;
    const std::int64_t t0 = QDateTime(QDate(2026, 3, 10), QTime(0, 0), Qt::UTC).toMSecsSinceEpoch();

    void SetUp() override
    {
        ASSERT_TRUE(m_directory.isValid());
        KnownRecord record(path());
        // The first second of a run ends 1 s after its Start: at t0, the first of hour 0.
        record.start(t0 - 1000);
        record.seconds(3600, 1);
        record.seconds(600, 1);
        record.recorder->recordEvent(QStringLiteral("storm"), QStringLiteral("raised: a burst"));
        record.seconds(600, 1);
        record.recorder->recordEvent(QStringLiteral("storm"), QStringLiteral("cleared: over"));
        record.seconds(2400, 1);
        record.seconds(3600, 2);
        record.seconds(1800, 1);
        record.recorder->recordEvent(QStringLiteral("warn"), QStringLiteral("raised: above the level"));
        record.seconds(1800, 1);
        record.recorder->commit();
        ASSERT_TRUE(record.problems.isEmpty()) << qPrintable(record.problems.join(QLatin1Char('\n')));
    }
    QString path() const { return m_directory.filePath(QStringLiteral("record.sqlite")); }

    WorkingDirectory m_directory;
};

TEST_F(RecordFiguresTest, theBackgroundLeavesOutEveryHourAConditionTouched)
{
    QString error;
    const auto reader = RecordReader::open(path(), &error);
    ASSERT_TRUE(reader) << qPrintable(error);
    const auto source = SourceKind::SoundCard;
    // Hours 0 and 2: the storm's hour and the hour of the warn still raised are left out.
    const auto whole = RecordFigures::learnBackground(*reader, t0, t0 + 4 * hour, source);
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->counts, 3600 + 7200);
    EXPECT_EQ(whole->seconds, 7200.0);
    // A span that starts inside hour 0 uses only the whole hours inside it.
    const auto later = RecordFigures::learnBackground(*reader, t0 + hour / 2, t0 + 4 * hour, source);
    ASSERT_TRUE(later);
    EXPECT_EQ(later->counts, 7200);
    // Less than an hour of usable seconds is no background; another input has none.
    EXPECT_FALSE(RecordFigures::learnBackground(*reader, t0 + 3 * hour, t0 + 4 * hour, source));
    EXPECT_FALSE(RecordFigures::learnBackground(*reader, t0, t0 + 4 * hour, SourceKind::Replay));
}

TEST_F(RecordFiguresTest, theDoseReceivedTodayAndSinceAStartDate)
{
    QString error;
    const auto reader = RecordReader::open(path(), &error);
    ASSERT_TRUE(reader) << qPrintable(error);
    RecordFigures::Settings settings;
    settings.doseSinceUtcMilliseconds = t0 + 2 * hour;
    settings.sensitivityRelativeUncertainty = 0.1;
    // At 04:00, a sensitivity of 100 cps per µSv/h: every pulse is 1/100 µSv/h for a second,
    // 18,000 pulses are 180 µSv/h·s, 0.05 µSv; since 02:00, 10,800 pulses, 0.03 µSv.
    const auto totals = RecordFigures::doseTotals(*reader, t0 + 4 * hour, settings);
    ASSERT_TRUE(totals);
    for (const DoseReceived::Result *period : {&totals->day, &totals->month, &totals->year}) {
        EXPECT_NEAR(period->microsieverts, 0.05, 1e-9);
        EXPECT_NEAR(period->sensitivityUncertainty, 0.005, 1e-9);
    }
    EXPECT_NEAR(totals->day.missingHours, 0.0, 1e-9);
    // The month began nine days and four hours before, all of them missing but the last four.
    EXPECT_NEAR(totals->month.missingHours, 9 * 24.0, 1e-9);
    EXPECT_NEAR(totals->since.microsieverts, 0.03, 1e-9);
    EXPECT_NEAR(totals->since.countingUncertainty, 0.03 / std::sqrt(10800.0), 1e-9);
    // An hour later with nothing recorded: the same dose, one more missing hour.
    const auto later = RecordFigures::doseTotals(*reader, t0 + 5 * hour, settings);
    ASSERT_TRUE(later);
    EXPECT_NEAR(later->day.microsieverts, 0.05, 1e-9);
    EXPECT_NEAR(later->day.missingHours, 1.0, 1e-9);
}

TEST_F(RecordFiguresTest, theDoseSummaryHasARowPerPeriodAndOneSinceTheStartDate)
{
    QString error;
    const auto reader = RecordReader::open(path(), &error);
    ASSERT_TRUE(reader) << qPrintable(error);
    DoseSummary::Request request;
    request.fromUtcMilliseconds = t0;
    request.sinceUtcMilliseconds = t0 + 2 * hour;
    request.nowUtcMilliseconds = t0 + 4 * hour;
    const std::optional<QByteArray> csv = DoseSummary::csv(*reader, request, &error);
    ASSERT_TRUE(csv) << qPrintable(error);
    QList<QByteArray> lines = csv->split('\n');
    ASSERT_EQ(lines.takeLast(), QByteArray()); // every row ends in CRLF
    ASSERT_EQ(lines.size(), 5);
    EXPECT_EQ(lines[0], QByteArray("\xEF\xBB\xBF") + DoseSummary::header + '\r');
    // The periods count from the span's start: four hours each, none missing.
    EXPECT_TRUE(lines[1].startsWith("day,2026-03-10T00:00:00Z,4.000,0.000,0.050000,")) << lines[1].constData();
    EXPECT_TRUE(lines[2].startsWith("month,2026-03-01T00:00:00Z,4.000,0.000,0.050000,")) << lines[2].constData();
    EXPECT_TRUE(lines[3].startsWith("year,2026-01-01T00:00:00Z,4.000,0.000,0.050000,")) << lines[3].constData();
    EXPECT_TRUE(lines[4].startsWith("since,2026-03-10T02:00:00Z,2.000,0.000,0.030000,")) << lines[4].constData();
    // A summary is no export into the record itself.
    EXPECT_EQ(DoseSummary::write(*reader, request, path(), &error), CsvExporter::State::Refused);
}

} // namespace

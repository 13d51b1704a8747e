/*
 * Checks what the station tells its web page, from counts chosen by hand to the JSON that comes
 * out. The fixture runs a session on a fake clock; its readings go through the watch to the
 * status, while the API also reads the recorded SQLite file for history and runs. The tests
 * therefore record first, then ask, and compare bins, limits, runs and fields with values worked
 * out from the pulses per second. The last test needs no record: it checks the choice of language
 * and the page's texts.
 */
#include "KnownRecord.h"
#include "PageTexts.h"
#include "PoissonSums.h"
#include "StationApi.h"
#include "StationStatus.h"
#include "StationWatch.h"
#include "TestSupport.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Milliseconds since 1970. Runs begin at t0 - 1000 because a second belongs to the bin in which it
// ends: the second from 22:13:59 to 22:14:00 is the first one of the 22:14 bin. Starting at t0
// itself would leave that bin one second short.
constexpr std::int64_t t0 = 1'700'000'040'000; // a whole UTC minute (2023-11-14T22:14:00Z)
constexpr std::int64_t minute = 60'000;

QUrlQuery query(const QString &text)
{
    return QUrlQuery(text);
}

// A record and a station following the same session, on the record's fake clock.
class PageApiTest : public testing::Test
{
protected:
    // A fatal failure here keeps the test body from running, so the tests may use record without
    // checking it. The record is created at the same path that api was given when the fixture was
    // constructed; the two must stay equal.
    void SetUp() override
    {
        ASSERT_TRUE(m_directory.isValid());
        record = std::make_unique<KnownRecord>(m_directory.filePath(QStringLiteral("record.sqlite")));
        // Each reading judged and then taken in, as a station does.
        QObject::connect(record->session.get(), &MeasurementSession::measurementStarted, &watch, &StationWatch::reset);
        // The order inside matters: status is handed the verdict that watch has just reached on
        // this very reading. Swapped, each status would carry the verdict of the reading before.
        QObject::connect(record->session.get(), &MeasurementSession::readingReady, [this](const Reading &reading) {
            watch.take(reading);
            status.take(reading, watch.verdict());
        });
        // The lambda reads record->now at each call, so a test moves the API's time simply by
        // assigning to it.
        api.setWallClock([this] { return record->now; });
    }

    // Declaration order counts here: the directory comes first because api's initialiser uses its
    // path and because it must outlive the open record, and watch comes before status, which is
    // given its address.
    WorkingDirectory m_directory;
    std::unique_ptr<KnownRecord> record;
    StationWatch watch;
    StationStatus status{QStringLiteral("station-1"), &watch};
    StationApi api{&status, m_directory.filePath(QStringLiteral("record.sqlite")), SourceKind::SoundCard};
};

TEST_F(PageApiTest, historyGivesTheMeasuredBinsWithTheirIntervalsAndLeavesGapsOut)
{
    // Two minutes of 5 pulses a second, two minutes stopped, a minute of 2 a second.
    record->start(t0 - 1000);
    // Ends at 22:15:59, filling exactly the bins 22:14 and 22:15 with 60 seconds each.
    record->seconds(120, 5);
    record->stop();
    // This run starts at 22:17:59, so its 60 seconds fill the bin 22:18. Of the six minutes asked
    // for below, 22:16, 22:17 and 22:19 hold no counted second and must be absent, not zero.
    record->start(t0 + 4 * minute - 1000);
    record->seconds(60, 2);
    record->stop();

    const StationApi::Answer answer =
        api.history(query(QStringLiteral("from=2023-11-14T22:14:00Z&to=2023-11-14T22:20:00Z&bin=60")));
    ASSERT_EQ(answer.status, 200) << answer.body.toObject().value(QStringLiteral("error")).toString().toStdString();
    const QJsonObject body = answer.body.toObject();
    EXPECT_EQ(body[QStringLiteral("from")].toString(), QStringLiteral("2023-11-14T22:14:00.000Z"));
    EXPECT_EQ(body[QStringLiteral("to")].toString(), QStringLiteral("2023-11-14T22:20:00.000Z"));
    EXPECT_EQ(body[QStringLiteral("binSeconds")].toInt(), 60);
    const QJsonArray bins = body[QStringLiteral("bins")].toArray();
    // Fatal on purpose: the loop below indexes expected by the size of bins, so a fourth bin would
    // read past the array.
    ASSERT_EQ(bins.size(), 3);
    struct Expected
    {
        const char *start;
        int counts;
        double cpm;
    };
    // 5 pulses a second for 60 seconds make 300 counts, 2 a second make 120; with whole minutes
    // counted, CPM equals the counts.
    const Expected expected[] = {{"2023-11-14T22:14:00.000Z", 300, 300.0},
                                 {"2023-11-14T22:15:00.000Z", 300, 300.0},
                                 {"2023-11-14T22:18:00.000Z", 120, 120.0}};
    for (qsizetype i = 0; i < bins.size(); ++i) {
        const QJsonObject bin = bins[i].toObject();
        const Expected &e = expected[i];
        EXPECT_EQ(bin[QStringLiteral("start")].toString(), QLatin1String(e.start));
        EXPECT_EQ(bin[QStringLiteral("seconds")].toInt(), 60);
        EXPECT_EQ(bin[QStringLiteral("countedSeconds")].toInt(), 60);
        EXPECT_EQ(bin[QStringLiteral("counts")].toInt(), e.counts);
        EXPECT_DOUBLE_EQ(bin[QStringLiteral("cpm")].toDouble(), e.cpm);
        // N counts in a minute: the exact limits of N, per minute.
        const double lower = PoissonSums::lower95(e.counts);
        const double upper = PoissonSums::upper95(e.counts);
        EXPECT_NEAR(bin[QStringLiteral("cpmLower95")].toDouble(), lower, 1e-6);
        EXPECT_NEAR(bin[QStringLiteral("cpmUpper95")].toDouble(), upper, 1e-6);
        // Sensitivity 100 cps per µSv/h: the dose is the count rate ÷ 100, its band scaled alike.
        const double dose = e.cpm / 60.0 / 100.0;
        // For 300 CPM this is 5 counts a second and so 0.05 µSv/h; for 120 CPM it is 0.02. The
        // upper dose limit may differ more, as the 1e-6 allowed on the CPM limit is still about
        // 1.7e-10 after division by 6,000.
        EXPECT_NEAR(bin[QStringLiteral("dose")].toDouble(), dose, 1e-12);
        EXPECT_NEAR(bin[QStringLiteral("doseUpper95")].toDouble(), dose * upper / e.cpm, 1e-9);
    }
    // The first run began a second before the span: only the second one is marked.
    const QJsonArray runStarts = body[QStringLiteral("runStarts")].toArray();
    ASSERT_EQ(runStarts.size(), 1);
    // A run start is reported at its exact time, even though the 22:17 bin around it holds no
    // counted second and is left out.
    EXPECT_EQ(runStarts[0].toString(), QStringLiteral("2023-11-14T22:17:59.000Z"));

    // The runs, with what they were measured with.
    const QJsonArray runs = api.runs({}).body.toObject()[QStringLiteral("runs")].toArray();
    ASSERT_EQ(runs.size(), 2);
    // Unlike runStarts, the list of runs is not cut to a span, so the run from 22:13:59 appears
    // here, oldest first.
    EXPECT_EQ(runs[0].toObject()[QStringLiteral("start")].toString(), QStringLiteral("2023-11-14T22:13:59.000Z"));
    EXPECT_EQ(runs[0].toObject()[QStringLiteral("sensitivity")].toString(), QStringLiteral("100"));
    EXPECT_EQ(runs[0].toObject()[QStringLiteral("source")].toString(), QStringLiteral("sound-card"));
    // Runs of another input are not these.
    EXPECT_TRUE(api.runs(query(QStringLiteral("source=simulation"))).body.toObject()[QStringLiteral("runs")]
                    .toArray()
                    .isEmpty());
}

TEST_F(PageApiTest, historySpansUseTheHistoryWindowsBins)
{
    record->start(t0 - 1000);
    record->seconds(90, 1);
    record->stop();
    // The clock now stands at 01:14:30 on 15 November, in the middle of a minute, a five-minute
    // bin and an hour, which shows that the end is rounded up to the end of the open bin.
    record->now = t0 + 3 * 3'600'000 + 30'000;
    struct Case
    {
        const char *span;
        int binSeconds;
        const char *from;
    };
    // Each from is the rounded end less the span: 01:15 less 600 s is 01:05, and for hourly bins
    // 02:00 less seven days is 02:00 on the 8th. For all, 22:14 to 01:15 is 181 one-minute bins,
    // so no coarser bin is needed.
    const Case cases[] = {
        {"600", 60, "2023-11-15T01:05:00.000Z"},
        {"3600", 60, "2023-11-15T00:15:00.000Z"},
        {"86400", 300, "2023-11-14T01:15:00.000Z"},
        {"604800", 3600, "2023-11-08T02:00:00.000Z"},
        // Everything: from the bin of the first recorded second, within 2,000 bins.
        {"all", 60, "2023-11-14T22:14:00.000Z"},
    };
    for (const Case &c : cases) {
        const StationApi::Answer answer = api.history(query(QStringLiteral("span=") + QLatin1String(c.span)));
        ASSERT_EQ(answer.status, 200) << c.span;
        const QJsonObject body = answer.body.toObject();
        EXPECT_EQ(body[QStringLiteral("binSeconds")].toInt(), c.binSeconds) << c.span;
        EXPECT_EQ(body[QStringLiteral("from")].toString(), QLatin1String(c.from)) << c.span;
        // The last bin is the open one, holding now.
        EXPECT_EQ(body[QStringLiteral("to")].toString(),
                  c.binSeconds == 3600 ? QStringLiteral("2023-11-15T02:00:00.000Z")
                                       : QStringLiteral("2023-11-15T01:15:00.000Z"))
            << c.span;
    }
}

TEST_F(PageApiTest, unusableHistoryQuestionsAreRefusedWithTheReason)
{
    record->start(t0 - 1000);
    record->seconds(5, 1);
    record->stop();
    // The refusals cover unreadable times, reversed and empty spans, and bins or spans outside the
    // choices: 90 is a positive number and still refused. The largest signed 64-bit integer parses
    // as a number, but would overflow if turned into milliseconds. The century would need about
    // 52.6 million bins.
    const char *refused[] = {
        "from=yesterday",
        "from=2023-11-15T00:00:00Z&to=2023-11-14T00:00:00Z",
        "from=2023-11-14T00:00:00Z&to=2023-11-14T00:00:00Z",
        "bin=90",
        "bin=0",
        "bin=-60",
        "bin=sixty",
        "bin=9223372036854775807",
        "span=7200",
        "source=radio",
        // A century in minutes is far more bins than one answer holds.
        "from=1970-01-01T00:00:00Z&to=2070-01-01T00:00:00Z&bin=60",
    };
    for (const char *text : refused) {
        const StationApi::Answer answer = api.history(query(QLatin1String(text)));
        EXPECT_EQ(answer.status, 400) << text;
        EXPECT_FALSE(answer.body.toObject()[QStringLiteral("error")].toString().isEmpty()) << text;
    }
    // A time without an offset is UTC; a time with one is moved to UTC.
    const QJsonObject local = api.history(query(QStringLiteral("from=2023-11-15T07:14:00%2B09:00&to=2023-11-14T22:20:00")))
                                  .body.toObject();
    // %2B is the encoded plus sign of +09:00, and 07:14 less nine hours is 22:14 on the day
    // before. Were the offset ignored, from would lie after to and the question would be refused.
    EXPECT_EQ(local[QStringLiteral("from")].toString(), QStringLiteral("2023-11-14T22:14:00.000Z"));
    EXPECT_EQ(local[QStringLiteral("to")].toString(), QStringLiteral("2023-11-14T22:20:00.000Z"));
}

TEST_F(PageApiTest, statusShowsTheFieldsTheInputAndTheTube)
{
    // Before the first reading, now() has nothing to give and answers 503, while status() still
    // answers, with live false and a null state.
    EXPECT_EQ(api.now().status, 503);
    EXPECT_FALSE(api.status()[QStringLiteral("live")].toBool());
    EXPECT_TRUE(api.status()[QStringLiteral("state")].isNull());

    // The SBM-20's sensitivity and dead time: its preset.
    record->inputs.fields.sensitivity = "2.2";
    // 190 µs. Sensitivity and dead time together identify the preset, and both are set before the
    // run starts.
    record->inputs.deadTimeSeconds = 190e-6;
    record->start(t0 - 1000);
    // Three seconds of 4 pulses give the elapsed 3 and the total 12 expected below.
    record->seconds(3, 4);
    QJsonObject status = api.status();
    EXPECT_TRUE(status[QStringLiteral("live")].toBool());
    EXPECT_EQ(status[QStringLiteral("station")].toString(), QStringLiteral("station-1"));
    const QJsonObject fields = status[QStringLiteral("fields")].toObject();
    // The local JSON object hides the fixture's member of the same name, hence this->. The page's
    // texts must be the reading's own, not figures formatted a second time.
    const Meter::BufferReport &report = this->status.lastReading()->report;
    EXPECT_EQ(fields[QStringLiteral("elapsed")].toString(), QStringLiteral("3"));
    EXPECT_EQ(fields[QStringLiteral("total")].toString(), QStringLiteral("12"));
    EXPECT_EQ(fields[QStringLiteral("cpm")].toString(), QString::fromStdString(report.cpmText));
    EXPECT_EQ(fields[QStringLiteral("dose")].toString(), QString::fromStdString(report.doseText));
    EXPECT_EQ(status[QStringLiteral("tube")].toObject()[QStringLiteral("preset")].toString(), QStringLiteral("SBM-20"));
    EXPECT_EQ(status[QStringLiteral("input")].toObject()[QStringLiteral("source")].toString(),
              QStringLiteral("sound-card"));
    EXPECT_EQ(status[QStringLiteral("state")].toObject()[QStringLiteral("totalCount")].toInt(), 12);
    EXPECT_EQ(api.now().body.toObject()[QStringLiteral("elapsedSeconds")].toInt(), 3);

    // Readings that stop coming are no longer live.
    record->now += StationApi::liveMilliseconds + 1;
    EXPECT_FALSE(api.status()[QStringLiteral("live")].toBool());
    record->stop();

    // Another dead time: no preset, the figures as typed.
    record->inputs.deadTimeSeconds.reset();
    record->start(record->now);
    record->second(1);
    status = api.status();
    EXPECT_TRUE(status[QStringLiteral("tube")].toObject()[QStringLiteral("preset")].isNull());
    EXPECT_DOUBLE_EQ(status[QStringLiteral("tube")].toObject()[QStringLiteral("sensitivity")].toDouble(), 2.2);
    record->stop();
}

TEST(PageTextsTest, theBrowsersPreferredLanguageIsChosen)
{
    using Language = PageTexts::Language;
    // A language without q weighs 1, region and letter case are ignored, and languages the page
    // lacks are passed over: in the German case Japanese wins with 0.7 against 0.3. q=0 rules a
    // language out, and an unreadable weight does not count as 1, since English wins there with
    // only 0.1. Whatever leaves no choice ends in English.
    const std::pair<const char *, Language> cases[] = {
        {"", Language::English},
        {"ja", Language::Japanese},
        {"ja-JP,ja;q=0.9,en-US;q=0.8", Language::Japanese},
        {"en-GB,en;q=0.9,ja;q=0.5", Language::English},
        {"de-DE,ja;q=0.7,en;q=0.3", Language::Japanese},
        {"en;q=0.2, JA;q=0.8", Language::Japanese},
        {"fr, de", Language::English},
        {"ja;q=0", Language::English},
        {"ja;q=banana,en;q=0.1", Language::English},
        {"*", Language::English},
    };
    for (const auto &[header, language] : cases)
        EXPECT_EQ(PageTexts::fromAcceptLanguage(header), language) << header;
    // Every text is there in both languages, none empty.
    const QJsonObject english = PageTexts::texts(Language::English);
    // QJsonObject gives its keys sorted, so equal lists mean the same set of keys. A text added to
    // one language only fails here.
    EXPECT_EQ(PageTexts::texts(Language::Japanese).keys(), english.keys());
    EXPECT_EQ(english[QStringLiteral("cpm")].toString(), QStringLiteral("CPM"));
    // The page names every tube-health condition the watch can raise.
    for (const StationWatch::Condition condition : StationWatch::conditions) {
        // Alarm conditions are passed over; each of the others must have a text under its own key.
        if (!StationWatch::isAlarm(condition)) {
            EXPECT_TRUE(english.contains(StationWatch::key(condition))) << qPrintable(StationWatch::key(condition));
        }
    }
}

} // namespace

int main(int argc, char **argv)
{
    // The Qt application object must exist before the tests and outlive them, so it is created
    // first and lives until main returns.
    QCoreApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

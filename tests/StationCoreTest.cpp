#include "FakeCapture.h"
#include "MetricsServer.h"
#include "RawRecord.h"
#include "ReadingJson.h"
#include "RecorderWait.h"
#include "Station.h"
#include "StationStatus.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace {

// The station in one process, on a fake input: what its faces, its record and its publishers
// are given. Each test runs in a working directory of its own, where the scratch file lives.
class StationCore : public testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_directory.isValid()); }

    StationSettings recordedSettings() const
    {
        StationSettings settings;
        settings.recordFile = m_directory.filePath(QStringLiteral("record.sqlite"));
        settings.stationId = QStringLiteral("core");
        return settings;
    }
    // Starts `station` with `sensitivity` in its fields and hands it `count` seconds of `pulses`.
    void measure(Station &station, const QString &sensitivity, int count, int pulses)
    {
        station.setInputReader([sensitivity] {
            MeasurementSession::Inputs inputs;
            inputs.fields = {"30", "3", "5", sensitivity.toStdString()};
            return inputs;
        });
        ASSERT_TRUE(station.session().start(sensitivity));
        for (int s = 0; s < count; ++s)
            m_capture.returnBuffer(std::int16_t(s % FakeCapture::bufferTotal), secondWithPulses(pulses));
    }

    WorkingDirectory m_directory;
    FakeCapture m_capture;
};

struct DoseCase
{
    const char *name;
    const char *sensitivity;
    bool givesDose;
};

class SensitivityRule : public StationCore, public testing::WithParamInterface<DoseCase>
{
};

// One rule decides whether a second has a dose, for everything after the dose field: a
// sensitivity of 0 or below gives none in the record, the JSON, the published state, the
// metrics or the alarms, while the dose field keeps its own arithmetic.
TEST_P(SensitivityRule, decidesTheDoseForEveryConsumerAlike)
{
    const DoseCase &c = GetParam();
    Station station(m_capture, recordedSettings());
    const MetricsServer metrics(&station.status());
    std::optional<std::pair<Reading, StationWatch::Verdict>> last;
    QObject::connect(&station, &Station::readingJudged,
                     [&last](const Reading &reading, const StationWatch::Verdict &verdict) { last = {reading, verdict}; });
    measure(station, QString::fromLatin1(c.sensitivity), 20, 5);
    ASSERT_TRUE(last);
    const Reading &reading = last->first;

    EXPECT_EQ(reading.givesDose(), c.givesDose);
    EXPECT_EQ(ReadingJson::object(reading).value(QStringLiteral("dose")).isNull(), !c.givesDose);
    EXPECT_EQ(ReadingJson::object(reading).value(QStringLiteral("doseHalfWidth95")).isNull(), !c.givesDose);
    const QJsonObject state = station.status().stateJson();
    EXPECT_EQ(state.value(QStringLiteral("dose")).isNull(), !c.givesDose);
    // The mean since Start: 20 s do not yet make a 1-minute mean.
    EXPECT_EQ(state.value(QStringLiteral("averages")).toObject().value(QStringLiteral("sinceStart")).toObject().value(
                  QStringLiteral("dose")).isNull(),
              !c.givesDose);
    const QByteArray text = metrics.metricsText();
    EXPECT_EQ(text.contains("\nkovarin_dose_microsieverts_per_hour "), c.givesDose) << text.constData();
    EXPECT_EQ(text.contains("\nkovarin_average_dose_microsieverts_per_hour{"), c.givesDose);
    EXPECT_EQ(last->second.alarmsAvailable, c.givesDose);

    ASSERT_TRUE(commitAndWait(*station.recorder()));
    RawRecord raw(station.recorder()->path());
    EXPECT_EQ(raw.number(QStringLiteral("SELECT COUNT(*) FROM seconds")), 20);
    EXPECT_EQ(raw.number(QStringLiteral("SELECT COUNT(*) FROM seconds WHERE dose_usv_h IS NOT NULL")),
              c.givesDose ? 20 : 0);
    EXPECT_EQ(raw.number(QStringLiteral("SELECT SUM(dose_seconds) FROM minutes")), c.givesDose ? 20 : 0);
}

INSTANTIATE_TEST_SUITE_P(Station, SensitivityRule,
                         testing::Values(DoseCase{"positive", "100", true}, DoseCase{"negative", "-100", false},
                                         DoseCase{"zero", "0", false}),
                         [](const testing::TestParamInfo<DoseCase> &info) { return std::string(info.param.name); });

// The dose field keeps the meter's arithmetic whatever the rule says: a negative sensitivity
// shows a negative dose there, and only there.
TEST_F(StationCore, theDoseFieldKeepsItsArithmeticForANegativeSensitivity)
{
    Station station(m_capture);
    std::optional<Reading> last;
    QObject::connect(&station, &Station::readingJudged, [&last](const Reading &reading, const StationWatch::Verdict &) {
        last = reading;
    });
    measure(station, QStringLiteral("-100"), 3, 5);
    ASSERT_TRUE(last);
    EXPECT_EQ(last->report.doseText, "-0.05");
    EXPECT_FALSE(last->dose());
}

// The verdict that comes with a reading is the watch's verdict on that very second: the
// second whose judging raises an alarm already carries it, and the one before does not, for
// a consumer however late it was connected.
TEST_F(StationCore, eachReadingComesWithTheVerdictOnItsOwnSecond)
{
    Station station(m_capture);
    std::int64_t handedIn = 0;
    std::optional<std::int64_t> raisedAt;
    std::vector<std::pair<std::int64_t, bool>> judged;
    QObject::connect(&station.watch(), &StationWatch::stateChanged, [&](const QString &kind, bool active, const QString &) {
        if (kind == QStringLiteral("warn") && active)
            raisedAt = handedIn;
    });
    QObject::connect(&station, &Station::readingJudged, [&judged](const Reading &reading, const StationWatch::Verdict &verdict) {
        judged.emplace_back(reading.report.elapsedSeconds, verdict.isActive(StationWatch::Condition::Warn));
    });
    measure(station, QStringLiteral("1"), 0, 0);
    for (; handedIn < 40; ++handedIn)
        m_capture.returnBuffer(std::int16_t(handedIn % FakeCapture::bufferTotal), secondWithPulses(20));
    ASSERT_TRUE(raisedAt);
    ASSERT_EQ(judged.size(), 40u);
    for (const auto &[second, warn] : judged)
        EXPECT_EQ(warn, second > *raisedAt) << "second " << second;
    const QJsonObject state = station.status().stateJson();
    EXPECT_TRUE(state.value(QStringLiteral("station")).toObject().value(QStringLiteral("alarm")).toObject().value(
                    QStringLiteral("warn")).toBool());
}

// A note for every run lands in the record inside the run, after the run has begun.
TEST_F(StationCore, aRunNoteIsRecordedInsideEachRun)
{
    Station station(m_capture, recordedSettings());
    station.setRunNote(QStringLiteral("auto-settings"), QStringLiteral("chosen by test"));
    measure(station, QStringLiteral("100"), 2, 1);
    ASSERT_TRUE(commitAndWait(*station.recorder()));
    RawRecord raw(station.recorder()->path());
    const auto rows = raw.rows(QStringLiteral("SELECT run_id, detail FROM events WHERE kind = 'auto-settings'"));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_FALSE(rows[0][0].isEmpty());
    EXPECT_EQ(rows[0][1], QStringLiteral("chosen by test"));
}

// What cannot be had is said before anything starts: a replay file that is no sound. A
// metrics port that is taken is no such thing: the station starts, says so, and serves once
// the port is free.
TEST_F(StationCore, anInputThatCannotBeHadIsRefusedAtCreationAndATakenPortIsWaitedFor)
{
    QString error;
    StationSettings replay;
    replay.input.kind = SourceKind::Replay;
    replay.input.replayFile = m_directory.filePath(QStringLiteral("missing.wav")).toUtf8();
    EXPECT_FALSE(Station::create(replay, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("missing.wav"))) << qPrintable(error);
    EXPECT_FALSE(QFile::exists(m_directory.filePath(QStringLiteral("~Record.tmp"))));

    auto taken = std::make_unique<QTcpServer>();
    ASSERT_TRUE(taken->listen(QHostAddress::LocalHost, 0));
    const quint16 port = taken->serverPort();
    StationSettings metrics;
    metrics.input.kind = SourceKind::Simulation;
    metrics.stationId = QStringLiteral("core");
    metrics.metrics = StationSettings::Metrics{ListenAddress::localHost(), port};
    error.clear();
    const std::unique_ptr<Station> station = Station::create(metrics, &error);
    ASSERT_TRUE(station) << qPrintable(error);
    QStringList notices;
    QObject::connect(station.get(), &Station::notice, [&notices](const QString &text) { notices << text; });
    ASSERT_TRUE(waitUntil([&] { return !notices.isEmpty(); }, 5000));
    EXPECT_TRUE(notices[0].contains(QStringLiteral("port %1").arg(port))) << qPrintable(notices[0]);
    taken.reset();
    EXPECT_TRUE(waitUntil([&] { return notices.size() == 2; }, 5000)) << qPrintable(notices.join(QLatin1Char('\n')));
    QTcpSocket scrape;
    scrape.connectToHost(QHostAddress::LocalHost, port);
    EXPECT_TRUE(waitUntil([&] { return scrape.state() == QAbstractSocket::ConnectedState; }, 5000));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

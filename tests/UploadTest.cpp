/*
 * Checks that recorded pulse counts reach each map network in the form it expects, that failures
 * are retried without losing readings, and that bad upload settings are refused. MapStation joins
 * the parts: a configuration section becomes a target, the target an uploader, and the record's
 * fake clock decides which intervals are due. A test writes seconds into the record, polls through
 * advance(), which waits for the request to end, and then reads the server's requests and the
 * uploader's state. Recorded time moves only when a test moves it, while waiting for the network
 * takes real time. The configuration test needs no station and calls the parser and the file
 * reader directly.
 */
#include "KnownRecord.h"
#include "MapServer.h"
#include "TestSupport.h"
#include "UploadSet.h"
#include "Uploader.h"
#include "UploadsConfig.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QHostAddress>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace {

using Answer = MapServer::Answer;

// Expected times count from here: the minute beginning at t0 ends at 22:15:00, the fifth one at
// 22:19:00. A start off the whole minute would shift every expected timestamp.
constexpr std::int64_t t0 = 1'700'000'040'000; // a whole UTC minute (2023-11-14T22:14:00Z)
constexpr std::int64_t minute = 60'000;
// The sections below spell this value out in their text, so both must change together; otherwise
// the searches for it in notices and state would pass without testing anything.
constexpr const char *secret = "s3cret-value";

// A station whose record is written on a fake clock, one uploader for one network, and that
// network's server on 127.0.0.1. The uploader reads the same clock as the record.
class MapStation
{
public:
    // A constructor cannot stop a test with a result, so a section that does not parse leaves
    // `uploader` null. Each test therefore asserts `uploader` before using the station.
    explicit MapStation(const QString &section, int timeoutMilliseconds = 2000)
        : record(directory.filePath(QStringLiteral("record.sqlite")))
    {
        // Listening comes first because the server's address, put into the section below, has to
        // contain the port it listens on.
        EXPECT_TRUE(server.listen());
        QString error;
        // The replacement is case-sensitive: the key `url` stays and only the placeholder `URL`
        // changes. A section must not use those capitals anywhere else.
        const QString text = QString(section).replace(QStringLiteral("URL"), server.url());
        std::optional<std::vector<UploadsConfig::Target>> targets =
            UploadsConfig::parse(text.toUtf8(), QStringLiteral("uploads.conf"), &error);
        EXPECT_TRUE(targets) << error.toStdString();
        if (!targets)
            return;
        for (UploadsConfig::Target &target : *targets) {
            target.settings.timeoutMilliseconds = timeoutMilliseconds;
            // Five minutes on the fake clock, so that the 600-second steps of the retry test are
            // long enough for a refused login to be tried again.
            target.settings.loginRetryMilliseconds = 5 * minute;
        }
        set = std::make_unique<UploadSet>(*targets, QStringLiteral("station-1"));
        uploader = set->uploaders().front();
        // The uploader asks for the time through this function whenever it needs it, so a change
        // to `record.now` takes effect without telling the uploader.
        uploader->setWallClock([this] { return record.now; });
        QObject::connect(uploader, &Uploader::notice, [this](const QString &message) { notices << message; });
    }

    // Starts the uploader with its queue beginning at `sentUntil`.
    void start(std::int64_t sentUntil) { uploader->start(record.recorder->path(), sentUntil); }

    // Moves the clock on by `milliseconds`, lets the uploader look, and waits for its request.
    void advance(std::int64_t milliseconds)
    {
        // Zero is a useful step: it polls again at the same instant, either because the record has
        // already moved the clock or to show that nothing more is sent.
        record.now += milliseconds;
        uploader->poll();
        settle();
    }
    // Runs the event loop at least once and then until the uploader has no request under way. The
    // limit of ten seconds is real time, not the record's clock, so a request that never ends
    // cannot hang the tests; it is well above the request timeouts used here (2000 and 500 ms).
    void settle()
    {
        QElapsedTimer waited;
        waited.start();
        do {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        } while (uploader->isSending() && waited.elapsed() < 10'000);
        // One more pass delivers events that were still queued when sending ended, before the test
        // looks at notices and state.
        QCoreApplication::processEvents();
    }

    // The order of these members matters. `record` takes its path from `directory`, so the
    // directory must be built first; and members are destroyed in reverse, so `set` goes before
    // the server it talks to and the record whose clock it reads.
    WorkingDirectory directory;
    KnownRecord record;
    MapServer server;
    std::unique_ptr<UploadSet> set;
    // Taken from `set` and never deleted here; it stays null when the section did not parse.
    Uploader *uploader = nullptr;
    QStringList notices;
};

// Gives one type for both kinds of body. Text that is not JSON becomes an empty object, so a check
// fails on a missing value or a size instead of crashing.
QJsonValue json(const QByteArray &body)
{
    const QJsonDocument document = QJsonDocument::fromJson(body);
    return document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object());
}

// Each network gets the same record: 300 seconds of 2 pulses, which is five minutes of 2 × 60 =
// 120 CPM from 22:14:00 to 22:19:00. The checks differ only in how a network wants those numbers
// written and how many intervals it takes in a request.
TEST(UploadTest, eachNetworkIsSentWhatItDocuments)
{
    struct Case
    {
        const char *section;
        Answer success;
        // Looks at the first request only. An ASSERT inside returns from this function, not from
        // the test, so the state checks after it still run.
        std::function<void(const MapServer::Request &)> check;
    };
    const Case cases[] = {
        {"[radmon]\nuser = me\npassword = s3cret-value\nurl = URL\n", Answer::reply(200, "OK<br>"),
         [](const MapServer::Request &r) {
             EXPECT_EQ(r.method, "GET");
             EXPECT_EQ(r.url.path(), QStringLiteral("/radmon.php"));
             EXPECT_EQ(r.query(QStringLiteral("function")), QStringLiteral("submit"));
             EXPECT_EQ(r.query(QStringLiteral("user")), QStringLiteral("me"));
             EXPECT_EQ(r.query(QStringLiteral("password")), QLatin1String(secret));
             EXPECT_EQ(r.query(QStringLiteral("value")), QStringLiteral("120"));
             EXPECT_EQ(r.query(QStringLiteral("unit")), QStringLiteral("CPM"));
             // The first minute's end, UTC, as Radmon writes times.
             EXPECT_EQ(r.query(QStringLiteral("datetime")), QStringLiteral("2023-11-14 22:15:00"));
         }},
        {"[gmcmap]\naccount = 1234\ncounter = 5678\nurl = URL\n", Answer::reply(200, "OK.ERR0"),
         [](const MapServer::Request &r) {
             EXPECT_EQ(r.method, "GET");
             EXPECT_EQ(r.url.path(), QStringLiteral("/log2.asp"));
             EXPECT_EQ(r.query(QStringLiteral("AID")), QStringLiteral("1234"));
             EXPECT_EQ(r.query(QStringLiteral("GID")), QStringLiteral("5678"));
             EXPECT_EQ(r.query(QStringLiteral("CPM")), QStringLiteral("120"));
             EXPECT_EQ(r.query(QStringLiteral("ACPM")), QStringLiteral("120.00"));
             // 2 pulses a second at 100 cps per µSv/h.
             EXPECT_EQ(r.query(QStringLiteral("uSV")), QStringLiteral("0.0200"));
         }},
        {"[safecast]\napi_key = s3cret-value\ndevice_id = 42\nlatitude = 35.68\nlongitude = 139.76\nheight = 12\n"
         "location_name = Roof, Tokyo\nurl = URL\n",
         Answer::reply(201, R"({"id": 1})"),
         [](const MapServer::Request &r) {
             EXPECT_EQ(r.method, "POST");
             EXPECT_EQ(r.url.path(), QStringLiteral("/measurements.json"));
             EXPECT_EQ(r.query(QStringLiteral("api_key")), QLatin1String(secret));
             EXPECT_EQ(r.headers.value("content-type"), "application/json");
             const QJsonObject body = json(r.body).toObject();
             // The interval here is the default of 300 seconds, and intervals end on whole
             // multiples of their length: the first five-minute mark after 22:14:00 is 22:15:00.
             EXPECT_EQ(body[QStringLiteral("captured_at")].toString(), QStringLiteral("2023-11-14T22:15:00Z"));
             EXPECT_EQ(body[QStringLiteral("device_id")].toInt(), 42);
             EXPECT_DOUBLE_EQ(body[QStringLiteral("value")].toDouble(), 120.0);
             EXPECT_EQ(body[QStringLiteral("unit")].toString(), QStringLiteral("cpm"));
             EXPECT_DOUBLE_EQ(body[QStringLiteral("latitude")].toDouble(), 35.68);
             EXPECT_DOUBLE_EQ(body[QStringLiteral("longitude")].toDouble(), 139.76);
             EXPECT_DOUBLE_EQ(body[QStringLiteral("height")].toDouble(), 12.0);
             EXPECT_EQ(body[QStringLiteral("location_name")].toString(), QStringLiteral("Roof, Tokyo"));
         }},
        {"[opensensemap]\nbox = 5f1234abcd\nsensor = 5f00cpm\ndose_sensor = 5f00dose\ntoken = s3cret-value\nurl = URL\n",
         Answer::reply(201, "Measurements saved in box"),
         [](const MapServer::Request &r) {
             EXPECT_EQ(r.method, "POST");
             EXPECT_EQ(r.url.path(), QStringLiteral("/boxes/5f1234abcd/data"));
             // The token is the whole header value, with no scheme word in front of it.
             EXPECT_EQ(r.headers.value("authorization"), secret);
             // A body that is no array gives an empty list here, and the size assertion then
             // returns before any element is read. Five minutes with two values each make 10: the
             // CPM at even places, the dose at odd ones.
             const QJsonArray values = json(r.body).toArray();
             // Every minute so far, each with a CPM and a dose, in one request.
             ASSERT_EQ(values.size(), 10);
             EXPECT_EQ(values[0].toObject()[QStringLiteral("sensor")].toString(), QStringLiteral("5f00cpm"));
             EXPECT_DOUBLE_EQ(values[0].toObject()[QStringLiteral("value")].toDouble(), 120.0);
             EXPECT_EQ(values[0].toObject()[QStringLiteral("createdAt")].toString(), QStringLiteral("2023-11-14T22:15:00Z"));
             EXPECT_EQ(values[1].toObject()[QStringLiteral("sensor")].toString(), QStringLiteral("5f00dose"));
             EXPECT_DOUBLE_EQ(values[1].toObject()[QStringLiteral("value")].toDouble(), 0.02);
             EXPECT_EQ(values[9].toObject()[QStringLiteral("createdAt")].toString(), QStringLiteral("2023-11-14T22:19:00Z"));
         }},
        {"[thingspeak]\napi_key = s3cret-value\nchannel = 777\nurl = URL\n", Answer::reply(202, R"({"success":true})"),
         [](const MapServer::Request &r) {
             EXPECT_EQ(r.method, "POST");
             EXPECT_EQ(r.url.path(), QStringLiteral("/channels/777/bulk_update.json"));
             const QJsonObject body = json(r.body).toObject();
             EXPECT_EQ(body[QStringLiteral("write_api_key")].toString(), QLatin1String(secret));
             const QJsonArray updates = body[QStringLiteral("updates")].toArray();
             ASSERT_EQ(updates.size(), 5);
             // Updates run from oldest to newest, so index 4 is the fifth minute, which ends at t0
             // + 5 × 60 s = 22:19:00.
             const QJsonObject last = updates[4].toObject();
             EXPECT_EQ(last[QStringLiteral("created_at")].toString(), QStringLiteral("2023-11-14T22:19:00Z"));
             EXPECT_DOUBLE_EQ(last[QStringLiteral("field1")].toDouble(), 120.0);
             EXPECT_DOUBLE_EQ(last[QStringLiteral("field2")].toDouble(), 0.02);
             EXPECT_DOUBLE_EQ(last[QStringLiteral("field3")].toDouble(), 120.0);
             EXPECT_DOUBLE_EQ(last[QStringLiteral("field4")].toDouble(), 120.0);
         }},
        {"[thingspeak]\napi_key = s3cret-value\nurl = URL\n", Answer::reply(200, "17"),
         [](const MapServer::Request &r) {
             // Without a channel, the single update: the latest interval only.
             EXPECT_EQ(r.method, "GET");
             EXPECT_EQ(r.url.path(), QStringLiteral("/update"));
             EXPECT_EQ(r.query(QStringLiteral("api_key")), QLatin1String(secret));
             EXPECT_EQ(r.query(QStringLiteral("field1")), QStringLiteral("120.00"));
             EXPECT_EQ(r.query(QStringLiteral("field2")), QStringLiteral("0.0200"));
         }},
        {"[sensor.community]\nurl = URL\n", Answer::reply(201, ""),
         [](const MapServer::Request &r) {
             EXPECT_EQ(r.method, "POST");
             EXPECT_EQ(r.url.path(), QStringLiteral("/v1/push-sensor-data/"));
             // The end of this name is the station name that MapStation hands to UploadSet.
             EXPECT_EQ(r.headers.value("x-sensor"), "kovarin-station-1");
             EXPECT_EQ(r.headers.value("x-pin"), "19");
             const QJsonObject body = json(r.body).toObject();
             EXPECT_TRUE(body[QStringLiteral("software_version")].toString().startsWith(QLatin1String("Kovarin ")));
             const QJsonArray values = body[QStringLiteral("sensordatavalues")].toArray();
             ASSERT_EQ(values.size(), 3);
             EXPECT_EQ(values[0].toObject()[QStringLiteral("value_type")].toString(), QStringLiteral("counts_per_minute"));
             EXPECT_EQ(values[0].toObject()[QStringLiteral("value")].toString(), QStringLiteral("120.00"));
             // The last 150-second interval wholly recorded: 22:16:30–22:19:00.
             EXPECT_EQ(values[1].toObject()[QStringLiteral("value")].toString(), QStringLiteral("300"));
             // The length of the interval in milliseconds: 150 s × 1000. With the 300 pulses
             // above, that is again 2 a second.
             EXPECT_EQ(values[2].toObject()[QStringLiteral("value")].toString(), QStringLiteral("150000"));
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.section);
        MapStation station{QLatin1String(c.section)};
        // Stops the whole test, later networks included, because the lines below would use a null
        // pointer.
        ASSERT_TRUE(station.uploader);
        station.server.fallback = c.success;
        station.record.start(t0 - 1000);
        station.record.seconds(300, 2);
        station.record.stop();
        station.start(t0);
        // Nothing is due until the lag has passed after an interval's end, so the clock is set to
        // exactly that point for the fifth minute: the requests may reach 22:19:00 and no further.
        station.record.now = t0 + 5 * minute + Uploader::recordLagMilliseconds;
        station.advance(0);
        ASSERT_FALSE(station.server.requests.isEmpty());
        c.check(station.server.requests.front());
        EXPECT_FALSE(station.uploader->state().failing);
        EXPECT_TRUE(station.uploader->state().lastSentUtcMilliseconds);
        // value_or(0) makes an empty state count as not having moved on, so this fails both when
        // the place is missing and when it still stands at t0.
        EXPECT_EQ(station.uploader->state().sentUntilUtcMilliseconds.value_or(0) > t0, true);
    }
}

// Each case gives the same bad answer twice and then a good one, and follows three attempts: the
// first is reported once, the second stays quiet, the third succeeds and is reported as recovery.
// An interval the network will never take is the exception: it is given up after the first
// attempt.
TEST(UploadTest, repliesAreUnderstoodAndFailuresTriedAgainWithoutLosingAReading)
{
    struct Case
    {
        const char *section;
        Answer answer;
        bool failing;     // said as failing
        bool skipped;     // the interval given up, not tried again
        const char *said; // part of the one notice
    };
    const char *radmon = "[radmon]\nuser = me\npassword = s3cret-value\nurl = URL\n";
    const char *gmcmap = "[gmcmap]\naccount = 1\ncounter = 2\nurl = URL\n";
    const char *safecast = "[safecast]\napi_key = s3cret-value\ndevice_id = 1\nlatitude = 1\nlongitude = 2\nurl = URL\n";
    const Case cases[] = {
        {radmon, Answer::reply(200, "Incorrect login."), true, false, "refused the login (Incorrect login.)"},
        {radmon, Answer::reply(200, "Too soon"), false, false, "too soon"},
        {radmon, Answer::reply(500, "oops"), true, false, "HTTP 500"},
        {radmon, Answer::hang(), true, false, "no answer within"},
        {radmon, Answer::drop(), true, false, "cannot be reached"},
        {gmcmap, Answer::reply(200, "ERR1"), true, false, "no such user"},
        {gmcmap, Answer::reply(200, "ERR2"), true, false, "no such counter"},
        {gmcmap, Answer::reply(200, "ERR4"), true, true, "ERR4"},
        {safecast, Answer::reply(401, R"({"error":"bad key"})"), true, false, "refused the login"},
        {safecast, Answer::reply(503, ""), true, false, "HTTP 503"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.section) + " " + c.said);
        // The short timeout keeps the case that never answers quick: it ends after half a second,
        // well inside the limit of settle().
        MapStation station{QLatin1String(c.section), 500};
        ASSERT_TRUE(station.uploader);
        // Two of the same answer, then success. Qt sends a request again by itself, once, when the
        // connection drops before any answer: each attempt is two requests then.
        const bool dropped = c.answer.kind == Answer::Kind::Drop;
        // The script is used up first, one answer for each request; after that the server gives
        // `fallback`.
        station.server.script = {c.answer, c.answer};
        if (dropped)
            station.server.script = {c.answer, c.answer, c.answer, c.answer};
        // Success has to be written as each network writes it: a bare "OK" is not what [gmcmap]
        // answers, and [safecast] answers 201.
        station.server.fallback = Answer::reply(200, QByteArray(c.section).startsWith("[gmcmap]") ? "OK.ERR0" : "OK");
        if (QByteArray(c.section).startsWith("[safecast]"))
            station.server.fallback = Answer::reply(201, "{}");
        // The meter goes on measuring throughout, as a station does.
        const auto goOn = [&station](int seconds) {
            // Recording the seconds also moves the shared clock, so the poll after it needs no
            // further step. There is one poll for each call, hence at most one new attempt, which
            // is what lets the request counts below be exact.
            station.record.seconds(seconds, 2);
            station.advance(0);
        };
        station.record.start(t0 - 1000);
        station.record.seconds(300, 2);
        const std::int64_t length = station.uploader->settings().intervalSeconds * 1000;
        // The networks that take a time get the first interval after the kept one.
        const std::int64_t kept = (t0 + 4 * minute - length) / length * length;
        station.start(kept);
        station.record.now = t0 + 5 * minute + Uploader::recordLagMilliseconds;
        // How many requests `attempts` sends made.
        const auto expectRequests = [&station, dropped](qsizetype attempts) {
            // A dropped attempt may count once or twice, depending on whether Qt repeated it, so
            // only a range can be checked: two attempts give from 2 to 4 requests.
            if (dropped) {
                EXPECT_GE(station.server.requests.size(), attempts);
                EXPECT_LE(station.server.requests.size(), 2 * attempts);
            } else {
                EXPECT_EQ(station.server.requests.size(), attempts);
            }
        };
        station.advance(0);
        expectRequests(1);
        EXPECT_EQ(station.uploader->state().failing, c.failing);
        // The place in the queue must stay exactly at `kept` after a failure; moving it would lose
        // the interval. Only an answer that gives the interval up may move it.
        EXPECT_EQ(station.uploader->state().sentUntilUtcMilliseconds != kept, c.skipped);
        ASSERT_EQ(station.notices.size(), 1) << station.notices.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(station.notices[0].contains(QLatin1String(c.said), Qt::CaseInsensitive))
            << station.notices[0].toStdString();
        // Not asked again at once; after its delay, the same answer is not said twice.
        station.advance(0);
        expectRequests(1);
        // Ten minutes is longer than the login retry of five set in MapStation, so a second
        // attempt is due in each case.
        goOn(600);
        if (c.skipped) {
            // Given up, and gone on after it: the next interval is asked about, not this one.
            EXPECT_GT(station.uploader->state().sentUntilUtcMilliseconds.value_or(0), kept);
            // `continue` passes over the end of the loop body, so the record has to be stopped
            // here as well.
            station.record.stop();
            continue;
        }
        if (dropped) {
            // However many of the drops Qt's own second try took, the link comes back.
            for (int attempt = 0; attempt < 6 && station.uploader->state().failing; ++attempt)
                goOn(600);
        } else {
            expectRequests(2);
            EXPECT_EQ(station.notices.size(), 1);
            goOn(600);
            expectRequests(3);
        }
        EXPECT_FALSE(station.uploader->state().failing);
        // One notice for the trouble and one for its end, however many attempts lay between them.
        EXPECT_EQ(station.notices.size(), 2);
        EXPECT_TRUE(station.notices.back().contains(QLatin1String("sending"))) << station.notices.back().toStdString();
        // A network that takes a time gets the same interval each time: none lost, and once taken
        // it goes on after it (one without a time only ever gets the latest).
        if (!QByteArray(c.section).startsWith("[gmcmap]")) {
            // For [radmon] the time is part of the query, so equal addresses mean the same
            // interval. [safecast] carries its time in the body, and there the place checked next
            // shows which interval was taken.
            EXPECT_EQ(station.server.requests.back().url, station.server.requests.front().url);
            // Exactly one interval further, for [safecast] from 22:10:00 to 22:15:00: the success
            // neither skipped the waiting interval nor took a second one with it.
            EXPECT_EQ(station.uploader->state().sentUntilUtcMilliseconds, kept + length);
        }
        // Notices and the state are shown outside the uploader, so neither may contain the key,
        // even after a failed login.
        for (const QString &notice : std::as_const(station.notices))
            EXPECT_FALSE(notice.contains(QLatin1String(secret))) << notice.toStdString();
        EXPECT_FALSE(QJsonDocument(station.set->stateJson()).toJson().contains(secret));
        station.record.stop();
    }
}

TEST(UploadTest, anHourWithoutTheLinkIsSentAfterwardsWithItsOwnTimesInOrderOnceEach)
{
    MapStation station{QStringLiteral("[radmon]\nuser = me\npassword = s3cret-value\nurl = URL\n")};
    ASSERT_TRUE(station.uploader);
    // Kept because the uploader's address was fixed with this port when the station was built:
    // after the break the server must come back on the same one.
    const quint16 port = station.server.port();
    station.record.start(t0 - 1000);
    station.start(t0);
    // Minute k has 1 + k % 4 pulses a second: each minute's CPM tells which it is.
    const auto recordMinute = [&station](int k) {
        for (int s = 0; s < 60; ++s) {
            station.record.second(1 + k % 4);
            if (s % 15 == 14)
                station.advance(0);
        }
    };
    recordMinute(0);
    recordMinute(1);
    recordMinute(2);
    // Three minutes are recorded but only two taken: the third has just ended and its lag has not
    // yet passed.
    ASSERT_EQ(station.server.taken.size(), 2);
    // The link goes down for an hour: nothing answers on the port.
    station.server.close();
    for (int k = 3; k < 63; ++k)
        recordMinute(k);
    // Minutes 2 to 62 are unsent by now, 61 in all, the newest still inside its lag. The bound
    // leaves a little room below that.
    EXPECT_GE(station.uploader->state().queued, 58);
    EXPECT_TRUE(station.uploader->state().failing);
    ASSERT_TRUE(station.server.listen(port));
    // Back: the hour goes out two intervals a minute (Radmon's 30 s) beside the new ones.
    for (int k = 63; k < 300 && station.uploader->state().queued > 0; ++k)
        recordMinute(k);
    // Lets the lag pass for the minute recorded last, so that it is sent too and the queue can be
    // empty.
    station.advance(Uploader::recordLagMilliseconds);

    const QList<MapServer::Request> &taken = station.server.taken;
    ASSERT_GE(taken.size(), 63);
    // Comparing each place with its own expected minute proves order, completeness and single
    // sending at once: a lost, repeated or swapped minute puts the times out of step from there
    // on. For example, i = 5 must end at 22:20:00 with 60 × (1 + 5 % 4) = 120.
    for (qsizetype i = 0; i < taken.size(); ++i) {
        const QDateTime end = QDateTime::fromMSecsSinceEpoch(t0 + (i + 1) * minute, Qt::UTC);
        ASSERT_EQ(taken[i].query(QStringLiteral("datetime")), end.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))) << i;
        EXPECT_EQ(taken[i].query(QStringLiteral("value")), QString::number(60 * (1 + i % 4)))
            << i << " " << taken[i].query(QStringLiteral("value")).toStdString();
    }
    EXPECT_EQ(station.uploader->state().queued, 0);
    EXPECT_FALSE(station.uploader->state().failing);
    station.record.stop();
}

// Errors carry the line to look at: a missing key is reported at its section's heading, a wrong or
// repeated one at its own line.
TEST(UploadTest, theUploadsFileIsCheckedLineByLine)
{
    struct Case
    {
        const char *text;
        // Only a part of the message has to match, so a case can name just the words that matter
        // to it.
        const char *error; // "" for a file that is taken
    };
    // The intervals 30 and 29 stand on either side of the lowest value [radmon] accepts, which
    // fixes the limit exactly.
    const Case cases[] = {
        {"# nothing yet\n", ""},
        {"[radmon]\nuser = me\npassword = p\ninterval = 30\n", ""},
        {"[radmon]\nuser = me\n", "line 1: [radmon] needs password (or the environment variable KOVARIN_RADMON_PASSWORD)"},
        {"[radmon]\nuser = me\npassword = p\ninterval = 29\n", "line 4: [radmon] interval needs a whole number of seconds from 30 to 1800"},
        {"[thingspeak]\napi_key = k\ninterval = 14\n", "from 15 to 86400"},
        {"[radmon]\nuser = me\npassword = p\npasswd = q\n", "line 4: [radmon] has no key \"passwd\""},
        {"[openmap]\n", "line 1: unknown network [openmap]"},
        {"user = me\n", "line 1: a key before any [network] section"},
        {"[radmon]\nuser = me\nuser = you\n", "line 3: [radmon] user is given twice"},
        {"[gmcmap]\naccount = 1\ncounter = 2\n[gmcmap]\n", "line 4: [gmcmap] is given twice"},
        {"[gmcmap]\naccount = 1/../../x\ncounter = 2\n", "account needs letters, digits"},
        {"[opensensemap]\nbox = a/b\nsensor = s\ntoken = t\n", "box needs letters, digits"},
        {"[safecast]\napi_key = k\ndevice_id = 1\nlatitude = 91\nlongitude = 0\n", "latitude needs a number from -90 to 90"},
        {"[radmon]\nuser = me\npassword = p\nurl = ftp://example.org\n", "url needs an http:// or https://"},
        {"[radmon]\nuser = me\npassword = p\nurl = http://example.org/?a=b\n", "url needs an http:// or https://"},
        {"[radmon\n", "line 1: a section is written [name]"},
        {"[radmon]\njust words\n", "line 2: a line is key = value"},
    };
    for (const Case &c : cases) {
        QString error;
        const auto targets = UploadsConfig::parse(c.text, QStringLiteral("uploads.conf"), &error);
        if (*c.error == '\0') {
            EXPECT_TRUE(targets) << c.text << error.toStdString();
        } else {
            EXPECT_FALSE(targets) << c.text;
            EXPECT_TRUE(error.contains(QLatin1String(c.error))) << c.text << " said: " << error.toStdString();
        }
        // A value is never repeated in a message: it may be a secret.
        EXPECT_FALSE(error.contains(QLatin1String("= p"))) << error.toStdString();
    }

    // A secret from the environment; the defaults of the network.
    qputenv("KOVARIN_SAFECAST_API_KEY", "from-the-environment");
    QString error;
    const auto safecast = UploadsConfig::parse("[safecast]\ndevice_id = 7\nlatitude = 1\nlongitude = 2\n",
                                               QStringLiteral("uploads.conf"), &error);
    // Removed before the first assertion, since a failing ASSERT leaves the test at once and the
    // variable would stay set for whatever runs next in this process.
    qunsetenv("KOVARIN_SAFECAST_API_KEY");
    ASSERT_TRUE(safecast) << error.toStdString();
    EXPECT_EQ(safecast->front().settings.keys.value(QStringLiteral("api_key")), QStringLiteral("from-the-environment"));
    EXPECT_EQ(safecast->front().settings.intervalSeconds, 300);
    // The network's own address by default, reached over TLS only: the key travels with each upload.
    const QUrl defaultUrl = safecast->front().settings.baseUrl;
    EXPECT_EQ(defaultUrl.scheme(), QStringLiteral("https"));
    // Needed beside the loopback check: an empty host, like any host name that is not a numeric
    // address, gives a null QHostAddress, which is not loopback either.
    EXPECT_FALSE(defaultUrl.host().isEmpty());
    EXPECT_FALSE(QHostAddress(defaultUrl.host()).isLoopback());

    // The file itself: refused when others may read it, like a private key.
    QTemporaryDir directory;
    const QString path = directory.filePath(QStringLiteral("uploads.conf"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[radmon]\nuser = me\npassword = s3cret-value\n");
    // Closing writes out the buffered text, so the reads below see the complete file.
    file.close();
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
    EXPECT_FALSE(UploadsConfig::read(path, &error));
    EXPECT_TRUE(error.contains(QLatin1String("chmod 600"))) << error.toStdString();
    // The content is unchanged and now accepted, which shows that the refusal came from the
    // permissions alone.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    EXPECT_TRUE(UploadsConfig::read(path, &error)) << error.toStdString();
    // A missing file is a failure, unlike a file with no sections, which the first case above
    // accepts.
    EXPECT_FALSE(UploadsConfig::read(directory.filePath(QStringLiteral("missing.conf")), &error));
}

} // namespace

int main(int argc, char **argv)
{
    // The event loop and Qt's network classes need an application object, so it is made before any
    // test runs and outlives them all.
    QCoreApplication app(argc, argv);
    // The uploaders keep their queues' places under XDG_DATA_HOME: never the user's own.
    QTemporaryDir data;
    // Set before any uploader exists. The folder lives until main returns, which is after the last
    // test, and is then removed.
    qputenv("XDG_DATA_HOME", data.path().toUtf8());
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

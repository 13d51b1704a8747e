/*
 * Runs the console meter as a child process and checks it from outside: by its printed lines and
 * error text, by the MQTT messages a local broker passes on, and by the events it leaves in its
 * record. StationTest gives each test a temporary home; launch() starts a meter there, collect()
 * waits for its end, and run() does both. A broker test starts the broker first, then waits for
 * its subscriber to be subscribed, and only then starts the meter, so that no early message is
 * missed. The replay tests write a recording into the home before the run. The parameterised
 * fixtures further down reuse the same helpers for tables of alarm levels, pulse rates and tube
 * conditions.
 */
#include "PoissonSums.h"
#include "FakeCapture.h"
#include "MeterProcess.h"
#include "MqttBroker.h"
#include "MqttSubscriber.h"
#include "RawRecord.h"
#include "Recording.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTcpServer>
#include <QThread>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <memory>
#include <numeric>
#include <random>

namespace {

// A payload that is not a JSON object comes back as an empty object. Lookups in it then give
// default values, so a bad message shows up as a failed comparison and not as a crash.
QJsonObject json(const QByteArray &payload)
{
    return QJsonDocument::fromJson(payload).object();
}

// The count is case-sensitive, and tests rely on that: "ALARM warn" marks a raised alarm and
// "alarm warn" a cleared one.
int countOf(const QString &text, const QString &part)
{
    return int(text.count(part));
}

// The console meter as a station, run in a home of its own: its working directory (for the
// scratch file) and XDG_CONFIG_HOME / XDG_DATA_HOME in a temporary directory.
class StationTest : public testing::Test
{
protected:
    using Run = MeterRun;

    // A fatal failure here keeps the test body from running, so no meter is started without a home
    // of its own.
    void SetUp() override { ASSERT_TRUE(m_home.isValid()); }

    // Joins names only and creates nothing. Relative paths with directories in them, such as
    // "config/kovarin/station-id", work too.
    QString path(const QString &name) const { return m_home.filePath(name); }

    // Returns while the meter is still running, and the caller owns the process. If a test leaves
    // early on a failed ASSERT, destroying the QProcess kills the meter, so none is left behind.
    std::unique_ptr<QProcess> launch(const QStringList &arguments, const QString &password = {})
    {
        auto meter = std::make_unique<QProcess>();
        // The inherited environment stays as the base, so the program still finds its libraries
        // and tools. Only the variables below are changed, and they must be set before start(),
        // since a running process no longer picks them up.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), path(QStringLiteral("config")));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), path(QStringLiteral("data")));
        // A password set in the shell that runs the tests must not reach the meter, or the tests
        // without one would depend on the machine.
        environment.remove(QStringLiteral("KOVARIN_MQTT_PASSWORD"));
        // An empty password means the variable is absent, not present with an empty value.
        if (!password.isEmpty())
            environment.insert(QStringLiteral("KOVARIN_MQTT_PASSWORD"), password);
        meter->setProcessEnvironment(environment);
        meter->setWorkingDirectory(m_home.path());
        meter->start(QStringLiteral(KOVARIN_BINARY), QStringList{QStringLiteral("--headless")} + arguments);
        // EXPECT and not ASSERT, because a fatal assertion can only be used in a function that
        // returns void. A meter that fails to start is reported here, and its process is still
        // returned.
        EXPECT_TRUE(meter->waitForStarted(10000));
        return meter;
    }
    static Run collect(QProcess &meter, int milliseconds = 60000) { return finishMeter(meter, milliseconds); }
    // Blocks until the meter has ended, so it suits runs with a --duration or a replay that ends
    // by itself. A test that must act while the meter runs uses launch() and collect() separately.
    Run run(const QStringList &arguments, const QString &password = {})
    {
        const std::unique_ptr<QProcess> meter = launch(arguments, password);
        return collect(*meter);
    }
    // The station id is passed explicitly here, which overrides the kept one. A test of the
    // default id has to build its own arguments.
    static QStringList mqtt(const MqttBroker &broker, const QString &station)
    {
        return {QStringLiteral("--mqtt-host"), QStringLiteral("127.0.0.1"), QStringLiteral("--mqtt-port"),
                QString::number(broker.port()), QStringLiteral("--station-id"), station};
    }
    // Lines the meter has printed so far, without waiting.
    static int linesSoFar(QProcess &meter, QByteArray &output)
    {
        // The loop ends at the first 200 ms without new output, or when the process ends. That
        // suits a meter that prints once a second; one that printed more often than every 200 ms
        // would hold the loop until it finished.
        while (meter.waitForReadyRead(200))
            output += meter.readAllStandardOutput();
        // Reading takes the bytes out of the process's buffer, so the caller passes the same array
        // each time. The result then counts the lines since the first call, not since the last
        // one.
        return int(output.count('\n'));
    }

    // Google Test builds a new fixture for each test, so the kept station id, the record and the
    // recordings never carry over to another test. The directory and its contents are deleted with
    // the fixture.
    QTemporaryDir m_home;
};

TEST_F(StationTest, discoveryConfigsAndStatePayloadsCarryEveryField)
{
    MqttBroker broker;
    ASSERT_TRUE(broker.start());
    // The second filter matches the prefix given to the meter below. The state messages are read
    // as they pass, so both subscriptions must stand before the meter starts.
    MqttSubscriber subscriber(broker.port(), {"homeassistant/#", "lab/rad/#"});
    ASSERT_TRUE(subscriber.waitForSubscriptions(5000));

    const Run result = run(mqtt(broker, QStringLiteral("attic")) +
                           QStringList{QStringLiteral("--mqtt-prefix"), QStringLiteral("lab/rad"),
                                       QStringLiteral("--mqtt-interval"), QStringLiteral("5"),
                                       QStringLiteral("--simulate"), QStringLiteral("600"), QStringLiteral("--seed"),
                                       QStringLiteral("3"), QStringLiteral("--fast"), QStringLiteral("--duration"),
                                       QStringLiteral("40"), QStringLiteral("--sensitivity"), QStringLiteral("5")});
    ASSERT_EQ(result.exitCode, 0) << qPrintable(result.errors);
    // One line per simulated second, which is what lets the state checks below use elapsed - 1 as
    // an index into the lines.
    ASSERT_EQ(result.lines.size(), 40);
    EXPECT_EQ(countOf(result.errors, QStringLiteral("MQTT: connected to the broker at 127.0.0.1:")), 1);
    const QString availability = QStringLiteral("lab/rad/attic/availability");
    // The process can end before its last messages have reached the subscriber. The closing
    // "offline" is the sign that the list is complete, and the exact counts below depend on that.
    ASSERT_TRUE(subscriber.waitForMessages(
        [&](const std::vector<MqttSubscriber::Message> &messages) {
            return !messages.empty() && messages.back().topic == availability && messages.back().payload == "offline";
        },
        10000));

    // Discovery: one retained config per entity, all naming the same state topic and device.
    const QStringList sensors{"cpm",      "dose",    "total",   "cpm_1m",     "dose_1m",      "cpm_5m", "dose_5m",
                              "cpm_15m",  "dose_15m", "cpm_60m", "dose_60m", "net_cpm_5m", "dose_received"};
    const QStringList binarySensors{"warn",     "alert",     "rise",        "no_pulses",       "missed_pulses", "flat",
                                    "clipping", "storm",     "saturated",   "not_poisson",     "above_background"};
    // Holds pairs such as "sensor/cpm_1m". It is compared with both lists at the end, so an entity
    // that is missing and one that is not listed here both fail. A new entity therefore has to be
    // added to the lists above.
    QSet<QString> seen;
    for (const MqttSubscriber::Message &message : subscriber.messages()) {
        if (!message.topic.startsWith(QStringLiteral("homeassistant/")))
            continue;
        SCOPED_TRACE(qPrintable(message.topic));
        const QStringList levels = message.topic.split(QLatin1Char('/'));
        // A topic looks like homeassistant/sensor/attic-dose_1m/config. The size is asserted first
        // because the levels are indexed without further checks.
        ASSERT_EQ(levels.size(), 4);
        EXPECT_EQ(levels[3], QStringLiteral("config"));
        ASSERT_TRUE(levels[2].startsWith(QStringLiteral("attic-")));
        // "attic-" is six characters, so "attic-dose_1m" gives the key "dose_1m".
        const QString key = levels[2].mid(6);
        seen.insert(levels[1] + QLatin1Char('/') + key);
        const QJsonObject config = json(message.payload);
        // The station id is part of the unique id, so that two stations on one Home Assistant do
        // not claim the same entity.
        EXPECT_EQ(config.value(QStringLiteral("unique_id")).toString(), levels[2]);
        EXPECT_EQ(config.value(QStringLiteral("state_topic")).toString(), QStringLiteral("lab/rad/attic/state"));
        EXPECT_EQ(config.value(QStringLiteral("availability_topic")).toString(), availability);
        EXPECT_EQ(config.value(QStringLiteral("payload_available")).toString(), QStringLiteral("online"));
        EXPECT_EQ(config.value(QStringLiteral("payload_not_available")).toString(), QStringLiteral("offline"));
        // Only the part of the key before the first underscore is looked for, since the state
        // names its fields differently: "cpm_15m" is searched as "cpm", "net_cpm_5m" as "net". The
        // whole path is walked at the end of this test.
        EXPECT_TRUE(config.value(QStringLiteral("value_template")).toString().contains(key.section(QLatin1Char('_'), 0, 0)));
        // Readable, and the station's: "Kovarin attic CPM", "Kovarin attic No pulses".
        const QString name = config.value(QStringLiteral("name")).toString();
        // "Kovarin attic " is 14 characters long, so a longer name has something after the
        // station.
        EXPECT_TRUE(name.startsWith(QStringLiteral("Kovarin attic ")) && name.size() > 14) << qPrintable(name);
        EXPECT_FALSE(name.contains(QLatin1Char('_'))) << qPrintable(name);
        // Three intervals of 5 s without a state, and Home Assistant stops showing the last one.
        EXPECT_EQ(config.value(QStringLiteral("expire_after")).toInt(), 15);
        const QJsonObject device = config.value(QStringLiteral("device")).toObject();
        // Home Assistant groups entities that share a device identifier, so the same one in every
        // config puts them under one device.
        EXPECT_EQ(device.value(QStringLiteral("identifiers")).toArray(), QJsonArray{QStringLiteral("attic")});
        EXPECT_EQ(device.value(QStringLiteral("sw_version")).toString(), QStringLiteral(KOVARIN_VERSION));
        EXPECT_FALSE(device.value(QStringLiteral("name")).toString().isEmpty());
        EXPECT_FALSE(device.value(QStringLiteral("model")).toString().isEmpty());
        if (levels[1] == QLatin1String("sensor")) {
            // There is no device class for radiation.
            EXPECT_FALSE(config.contains(QStringLiteral("device_class")));
            EXPECT_TRUE(config.contains(QStringLiteral("suggested_display_precision")));
            // A config without a unit reads as an empty string, which is just what the plain count
            // "total" is expected to give.
            const QString unit = config.value(QStringLiteral("unit_of_measurement")).toString();
            // These two only grow during a run and start again with the next one, which is what
            // "total_increasing" tells Home Assistant. The others go up and down and are
            // "measurement".
            if (key == QLatin1String("total") || key == QLatin1String("dose_received")) {
                EXPECT_EQ(config.value(QStringLiteral("state_class")).toString(), QStringLiteral("total_increasing"));
                EXPECT_EQ(unit, key == QLatin1String("total") ? QString() : QStringLiteral("µSv"));
                EXPECT_EQ(config.value(QStringLiteral("icon")).toString(),
                          key == QLatin1String("total") ? QStringLiteral("mdi:counter") : QStringLiteral("mdi:radioactive"));
            } else {
                // Two prefixes are needed: "net_cpm_5m" is a count rate too but does not start
                // with "cpm".
                const bool countRate = key.startsWith(QStringLiteral("cpm")) || key.startsWith(QStringLiteral("net_cpm"));
                EXPECT_EQ(unit, countRate ? QStringLiteral("CPM") : QStringLiteral("µSv/h"));
                EXPECT_EQ(config.value(QStringLiteral("state_class")).toString(), QStringLiteral("measurement"));
                EXPECT_EQ(config.value(QStringLiteral("icon")).toString(), QStringLiteral("mdi:radioactive"));
            }
        } else {
            EXPECT_FALSE(config.contains(QStringLiteral("unit_of_measurement")));
            // The state holds true and false, while a Home Assistant binary sensor expects ON and
            // OFF by default, so the template has to translate.
            EXPECT_TRUE(config.value(QStringLiteral("value_template")).toString().contains(QStringLiteral("'ON'")));
            // An alarm is a matter of safety, the tube's health a problem; "above background"
            // is neither.
            const bool alarm = key == QLatin1String("warn") || key == QLatin1String("alert") || key == QLatin1String("rise");
            // As with the unit, an absent device class reads as an empty string, so
            // "above_background" passes only without one.
            EXPECT_EQ(config.value(QStringLiteral("device_class")).toString(),
                      alarm                                   ? QStringLiteral("safety")
                          : key == QLatin1String("above_background") ? QString()
                                                                     : QStringLiteral("problem"));
        }
    }
    QSet<QString> expected;
    for (const QString &key : sensors)
        expected.insert(QStringLiteral("sensor/") + key);
    for (const QString &key : binarySensors)
        expected.insert(QStringLiteral("binary_sensor/") + key);
    EXPECT_EQ(seen, expected);

    // Availability: online while running, offline at the end; both retained.
    const std::vector<MqttSubscriber::Message> presence = subscriber.messagesOn(availability);
    // At least two, so that front() and back() below are different messages.
    ASSERT_GE(presence.size(), 2u);
    EXPECT_EQ(presence.front().payload, "online");
    EXPECT_EQ(presence.back().payload, "offline");

    // The state every 5 s, each matching the line the console printed for that second.
    const std::vector<MqttSubscriber::Message> states = subscriber.messagesOn(QStringLiteral("lab/rad/attic/state"));
    // 40 seconds at one state per 5 seconds makes 8 states, for the seconds 5, 10 and so on up to
    // 40.
    ASSERT_EQ(states.size(), 8u);
    for (std::size_t k = 0; k < states.size(); ++k) {
        const QJsonObject state = json(states[k].payload);
        const qint64 elapsed = qint64(5 * (k + 1));
        SCOPED_TRACE(elapsed);
        EXPECT_FALSE(states[k].retained);
        EXPECT_EQ(state.value(QStringLiteral("stationId")).toString(), QStringLiteral("attic"));
        EXPECT_EQ(state.value(QStringLiteral("source")).toString(), QStringLiteral("simulation"));
        EXPECT_EQ(state.value(QStringLiteral("elapsedSeconds")).toInteger(), elapsed);
        EXPECT_TRUE(state.value(QStringLiteral("time")).toString().endsWith(QLatin1Char('Z')));
        // The state for second 5 belongs to lines[4]. Of the tab-separated columns, 1 is the total
        // count, 2 the CPM and 3 the dose rate.
        const QStringList line = result.lines[int(elapsed - 1)].split(QLatin1Char('\t'));
        EXPECT_EQ(state.value(QStringLiteral("totalCount")).toInteger(), line[1].toLongLong());
        EXPECT_DOUBLE_EQ(state.value(QStringLiteral("cpm")).toDouble(), line[2].toDouble());
        // The dose rate is allowed to differ by 0.001 from the printed text, while the CPM above
        // must agree as a double.
        EXPECT_NEAR(state.value(QStringLiteral("dose")).toDouble(), line[3].toDouble(), 0.001);
        EXPECT_TRUE(state.value(QStringLiteral("counted")).toBool());
        EXPECT_EQ(state.value(QStringLiteral("soundLostSeconds")).toDouble(), 0.0);

        const QJsonObject averages = state.value(QStringLiteral("averages")).toObject();
        // QJsonObject returns its keys sorted, so "15min" comes before "1min": '5' sorts before
        // 'm'.
        EXPECT_EQ(averages.keys(), QStringList({"15min", "1min", "5min", "60min", "sinceStart"}));
        EXPECT_TRUE(state.value(QStringLiteral("measuring")).toBool());
        for (const QString &window : averages.keys()) {
            const QJsonObject average = averages.value(window).toObject();
            const double counts = average.value(QStringLiteral("counts")).toDouble();
            const double seconds = average.value(QStringLiteral("seconds")).toDouble();
            // The run is 40 s long and the shortest window 60 s, so every window still covers the
            // whole run. Its seconds equal the elapsed time and its counts the total. A run of
            // more than a minute would break both checks.
            EXPECT_EQ(seconds, double(elapsed)) << qPrintable(window);
            EXPECT_EQ(counts, line[1].toDouble()) << qPrintable(window);
            // A window's mean once it holds half its length: the 1-minute one from 30 s.
            const bool filled = window == QLatin1String("sinceStart") || (window == QLatin1String("1min") && elapsed >= 30);
            // At 25 s the 1-minute window is still null, at 30 s it is filled. The 5-minute window
            // would need 150 s, so it and the longer ones stay null throughout this run.
            if (!filled) {
                // isNull() is false for a key that is absent, so the rates must be there and be
                // given as null, not left out.
                for (const char *rate : {"cpm", "cpmLower95", "cpmUpper95", "dose", "doseLower95", "doseUpper95"})
                    EXPECT_TRUE(average.value(QLatin1String(rate)).isNull()) << qPrintable(window) << ' ' << rate;
                continue;
            }
            // For example, 300 counts in 30 s are 600 CPM. They are also 10 counts per second,
            // which at sensitivity 5 is 2 µSv/h, as the dose check below works it out.
            EXPECT_DOUBLE_EQ(average.value(QStringLiteral("cpm")).toDouble(), counts * 60.0 / seconds);
            // The Poisson limit applies to the number of counts, so it is taken first and scaled
            // to a rate afterwards. Scaling the counts first would give a different limit.
            EXPECT_NEAR(average.value(QStringLiteral("cpmUpper95")).toDouble(),
                        PoissonSums::upper95(std::int64_t(counts)) * 60.0 / seconds, 1e-6);
            EXPECT_NEAR(average.value(QStringLiteral("dose")).toDouble(), counts / seconds / 5.0, 1e-9);
            // Strictly below, which needs counts above zero. The simulated 600 CPM is about 10
            // counts per second, so the first filled window already has plenty.
            EXPECT_LT(average.value(QStringLiteral("doseLower95")).toDouble(), average.value(QStringLiteral("dose")).toDouble());
        }
        const QJsonObject alarm = state.value(QStringLiteral("station")).toObject().value(QStringLiteral("alarm")).toObject();
        EXPECT_EQ(alarm.keys(), QStringList({"alert", "available", "rise", "warn"}));
        EXPECT_TRUE(alarm.value(QStringLiteral("available")).toBool());
        EXPECT_EQ(state.value(QStringLiteral("station")).toObject().value(QStringLiteral("health")).toObject().keys(),
                  QStringList({"clipping", "flat", "missed_pulses", "no_pulses", "not_poisson", "saturated", "storm"}));
    }

    // Every discovery template reads a value that the state holds: a number for a sensor, a
    // truth for a binary sensor.
    static const QRegularExpression path(QStringLiteral(R"(value_json((?:\.\w+|\['[^']+'\])+))"));
    // The first pattern takes the whole run of steps after value_json, and this one splits it. For
    // value_json.averages['1min'].cpm the steps are averages, 1min and cpm; group 1 holds a name
    // after a dot, group 2 a quoted one. The local "path" hides the fixture's function of that
    // name from here on.
    static const QRegularExpression step(QStringLiteral(R"(\.(\w+)|\['([^']+)'\])"));
    // At 40 s the averages of 5 minutes and longer are still null, so for their templates the walk
    // proves that the keys exist but not the type of the value.
    const QJsonObject last = json(states.back().payload);
    for (const MqttSubscriber::Message &message : subscriber.messages()) {
        if (!message.topic.startsWith(QStringLiteral("homeassistant/")))
            continue;
        const QString valueTemplate = json(message.payload).value(QStringLiteral("value_template")).toString();
        SCOPED_TRACE(qPrintable(message.topic + QStringLiteral(" reads ") + valueTemplate));
        QJsonValue value;
        bool anyPath = false;
        // A template can name more than one path. The keys of each are checked, while the value
        // left for the type check is that of the last path.
        for (auto found = path.globalMatch(valueTemplate); found.hasNext();) {
            anyPath = true;
            value = last;
            // Each key is there; a value the state gives as null (no background yet, no record)
            // ends the walk.
            for (auto part = step.globalMatch(found.next().captured(1)); part.hasNext() && !value.isNull();) {
                const QRegularExpressionMatch name = part.next();
                const QString key = name.captured(1).isEmpty() ? name.captured(2) : name.captured(1);
                // Fatal, because value() on an absent key would give an undefined value and the
                // steps after it would tell nothing.
                ASSERT_TRUE(value.toObject().contains(key)) << qPrintable(key);
                value = value.toObject().value(key);
            }
        }
        // Without this, a template that reads nothing from the state would pass with no key
        // checked.
        ASSERT_TRUE(anyPath);
        if (!value.isNull()) {
            EXPECT_TRUE(message.topic.startsWith(QStringLiteral("homeassistant/binary_sensor/")) ? value.isBool()
                                                                                               : value.isDouble());
        }
    }
}

TEST_F(StationTest, aBrokerThatDiesAndReturnsStopsNothingAndTheLastWillTellsOfADeadMeter)
{
    MqttBroker broker;
    ASSERT_TRUE(broker.start());
    const QString state = QStringLiteral("kovarin/roof/state");
    const QString availability = QStringLiteral("kovarin/roof/availability");
    // Held by pointer because it is replaced when the broker comes back: this one's connection
    // ends with the broker.
    auto subscriber = std::make_unique<MqttSubscriber>(broker.port(), std::vector<std::string>{"kovarin/roof/#", "homeassistant/#"});
    ASSERT_TRUE(subscriber->waitForSubscriptions(5000));
    // No --fast and no --duration: the meter runs in real time, about a line per second, until
    // this test kills it. The waits below are reckoned on that.
    const std::unique_ptr<QProcess> meter =
        launch(mqtt(broker, QStringLiteral("roof")) + QStringList{QStringLiteral("--mqtt-interval"), QStringLiteral("1"),
                                                                  QStringLiteral("--simulate"), QStringLiteral("120"),
                                                                  QStringLiteral("--sensitivity"), QStringLiteral("5")});
    // Two states show that the meter is connected and publishing. They also give the configs time
    // to arrive before they are counted.
    ASSERT_TRUE(subscriber->waitForMessages(
        [&](const auto &messages) { return MqttSubscriber::countOn(messages, state) >= 2; }, 10000));

    // Home Assistant's birth message brings every config again, and the state at once.
    const QString config = QStringLiteral("homeassistant/sensor/roof-cpm/config");
    // The starting count for the check below: exactly one config before the birth message, exactly
    // two after it.
    ASSERT_EQ(MqttSubscriber::countOn(subscriber->messages(), config), 1);
    subscriber->publish("homeassistant/status", "online");
    EXPECT_TRUE(subscriber->waitForMessages(
        [&](const auto &messages) { return MqttSubscriber::countOn(messages, config) == 2; }, 5000));

    // The broker dies: the measurement goes on, and the meter says so once.
    broker.kill();
    QByteArray output;
    // Also catches up on everything printed so far, so that the next count contains only lines
    // printed after the broker was killed in addition to these.
    const int linesAtKill = linesSoFar(*meter, output);
    QThread::msleep(3500);
    // In 3.5 s about three more lines are due. Two are asked for, which leaves room for a slow
    // machine but still fails if the meter stalls on the lost connection.
    EXPECT_GE(linesSoFar(*meter, output), linesAtKill + 2);
    EXPECT_EQ(meter->state(), QProcess::Running);

    // It comes back; the meter reconnects and publishes again.
    ASSERT_TRUE(broker.start());
    // The new subscriber starts with an empty list, so the two states it waits for were received
    // after the restart.
    subscriber = std::make_unique<MqttSubscriber>(broker.port(), std::vector<std::string>{"kovarin/roof/#"});
    ASSERT_TRUE(subscriber->waitForSubscriptions(5000));
    // The wait is longer than elsewhere because the meter has to notice by itself, on its next
    // attempt, that the broker is back.
    ASSERT_TRUE(subscriber->waitForMessages(
        [&](const auto &messages) { return MqttSubscriber::countOn(messages, state) >= 2; }, 20000));
    const std::vector<MqttSubscriber::Message> presence = subscriber->messagesOn(availability);
    ASSERT_FALSE(presence.empty());
    EXPECT_EQ(presence.back().payload, "online");

    // The meter dies without a word: the broker publishes its last will.
    ::kill(pid_t(meter->processId()), SIGKILL);
    // SIGKILL cannot be caught, so the meter has no chance to publish "offline" itself and the
    // message below can only come from the broker. The exit code is not checked, since a killed
    // process has no ordinary one.
    const Run result = collect(*meter);
    EXPECT_TRUE(subscriber->waitForMessages(
        [&](const auto &messages) {
            return !messages.empty() && messages.back().topic == availability && messages.back().payload == "offline";
        },
        10000));
    // Exactly once although the broker was away for more than three seconds: attempts that fail in
    // between must not repeat the message.
    EXPECT_EQ(countOf(result.errors, QStringLiteral("MQTT: lost the broker")), 1) << qPrintable(result.errors);
    // The word "again" sets the reconnection apart from the first connection.
    EXPECT_EQ(countOf(result.errors, QStringLiteral("MQTT: connected to the broker at 127.0.0.1:%1 again").arg(broker.port())), 1)
        << qPrintable(result.errors);

    // And a later subscriber finds "offline" retained.
    MqttSubscriber later(broker.port(), {"kovarin/roof/availability"});
    // This subscription begins after the message was published, so only a retained copy can reach
    // it.
    ASSERT_TRUE(later.waitForMessages([](const auto &messages) { return !messages.empty(); }, 5000));
    EXPECT_EQ(later.messages().front().payload, "offline");
    EXPECT_TRUE(later.messages().front().retained);
}

TEST_F(StationTest, tlsAndAPasswordFromAFileOrTheEnvironment)
{
    // A certificate authority and a broker certificate for 127.0.0.1, made here.
    MqttBroker broker(QStringLiteral("allow_anonymous false\npassword_file {dir}/passwords\n") + MqttBroker::tlsFiles());
    const QString directory = broker.directory();
    // The certificates and the password file are named in the broker's configuration, so both have
    // to exist before broker.start().
    ASSERT_TRUE(broker.makeCertificates());
    QProcess passwords;
    // -c creates the file and -b takes the password from the command line instead of asking for
    // it.
    passwords.start(QStringLiteral("mosquitto_passwd"),
                    {QStringLiteral("-c"), QStringLiteral("-b"), directory + QStringLiteral("/passwords"),
                     QStringLiteral("station"), QStringLiteral("correct horse")});
    ASSERT_TRUE(passwords.waitForFinished(10000) && passwords.exitCode() == 0);
    ASSERT_TRUE(broker.start()) << qPrintable(broker.log());

    QFile passwordFile(path(QStringLiteral("password")));
    ASSERT_TRUE(passwordFile.open(QIODevice::WriteOnly));
    // The line break is there on purpose. The broker knows the password without one, so the
    // connection succeeds only if the meter drops it.
    passwordFile.write("correct horse\n");
    passwordFile.close();
    // Readable by the owner alone, so the run below is expected to be without the message about
    // others reading the file.
    passwordFile.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);

    const QStringList tls{QStringLiteral("--mqtt-tls"), QStringLiteral("--mqtt-cafile"), directory + QStringLiteral("/ca.pem"),
                          QStringLiteral("--mqtt-user"), QStringLiteral("station"), QStringLiteral("--mqtt-interval"),
                          QStringLiteral("1"), QStringLiteral("--simulate"), QStringLiteral("60"), QStringLiteral("--fast"),
                          QStringLiteral("--duration"), QStringLiteral("3"), QStringLiteral("--sensitivity"),
                          QStringLiteral("5")};
    {
        MqttSubscriber nobody(broker.port(), {"#"}); // anonymous, and not TLS: refused
        const Run fromFile = run(mqtt(broker, QStringLiteral("cellar")) + tls +
                                 QStringList{QStringLiteral("--mqtt-password-file"), passwordFile.fileName()});
        EXPECT_EQ(fromFile.exitCode, 0);
        EXPECT_EQ(countOf(fromFile.errors, QStringLiteral("MQTT: connected")), 1) << qPrintable(fromFile.errors);
        EXPECT_FALSE(fromFile.errors.contains(QStringLiteral("can be read by others")));
        EXPECT_TRUE(nobody.messages().empty());
    }
    // The same arguments without the password file, so the environment variable is the only source
    // of the password.
    const Run fromEnvironment = run(mqtt(broker, QStringLiteral("cellar")) + tls, QStringLiteral("correct horse"));
    EXPECT_EQ(countOf(fromEnvironment.errors, QStringLiteral("MQTT: connected")), 1) << qPrintable(fromEnvironment.errors);

    // A wrong password is refused, said once, and the measurement goes on to its end.
    const Run wrong = run(mqtt(broker, QStringLiteral("cellar")) + tls, QStringLiteral("battery staple"));
    EXPECT_EQ(wrong.exitCode, 0);
    // All three seconds are printed, so a refused connection neither shortens the run nor changes
    // the exit code above.
    EXPECT_EQ(wrong.lines.size(), 3);
    EXPECT_EQ(countOf(wrong.errors, QStringLiteral("refused the connection")), 1) << qPrintable(wrong.errors);
    // The message about the refusal must not quote the password; "battery" is its first word.
    EXPECT_FALSE(wrong.errors.contains(QStringLiteral("battery")));
}

TEST_F(StationTest, twentyStationsPublishToOneBrokerAndNothingIsLost)
{
    MqttBroker broker;
    ASSERT_TRUE(broker.start());
    MqttSubscriber subscriber(broker.port(), {"fan/+/state", "fan/+/availability"});
    ASSERT_TRUE(subscriber.waitForSubscriptions(5000));

    constexpr int stations = 20;
    constexpr int seconds = 60;
    std::vector<std::unique_ptr<QProcess>> meters;
    for (int s = 0; s < stations; ++s) {
        // All meters are started before one is collected, so their connections overlap at the
        // broker. Each has a station id and a seed of its own.
        meters.push_back(launch(mqtt(broker, QStringLiteral("s%1").arg(s)) +
                                QStringList{QStringLiteral("--mqtt-prefix"), QStringLiteral("fan"),
                                            QStringLiteral("--mqtt-interval"), QStringLiteral("1"),
                                            QStringLiteral("--simulate"), QStringLiteral("300"), QStringLiteral("--seed"),
                                            QString::number(s), QStringLiteral("--fast"), QStringLiteral("--duration"),
                                            QString::number(seconds), QStringLiteral("--sensitivity"), QStringLiteral("5")}));
    }
    // Waiting for them in turn is enough: the later meters go on running while an earlier one is
    // awaited.
    for (const std::unique_ptr<QProcess> &meter : meters) {
        const Run result = collect(*meter);
        EXPECT_EQ(result.exitCode, 0) << qPrintable(result.errors);
        EXPECT_EQ(result.lines.size(), seconds);
    }
    const auto offline = [](const std::vector<MqttSubscriber::Message> &messages) {
        int count = 0;
        for (const auto &message : messages)
            count += message.topic.endsWith(QStringLiteral("/availability")) && message.payload == "offline";
        return count;
    };
    // With every station's closing message in, the subscriber's list is taken as complete. Reading
    // it sooner could look like lost states.
    ASSERT_TRUE(subscriber.waitForMessages([&](const auto &messages) { return offline(messages) == stations; }, 20000));

    // Every station's every second, once, in order.
    for (int s = 0; s < stations; ++s) {
        const std::vector<MqttSubscriber::Message> states =
            subscriber.messagesOn(QStringLiteral("fan/s%1/state").arg(s));
        std::vector<qint64> elapsed;
        for (const MqttSubscriber::Message &message : states)
            elapsed.push_back(json(message.payload).value(QStringLiteral("elapsedSeconds")).toInteger());
        // The expected list is 1, 2, 3 up to 60. Comparing whole lists finds a lost second, a
        // doubled one and a swapped pair alike, which a comparison of sizes would not.
        std::vector<qint64> expected(seconds);
        std::iota(expected.begin(), expected.end(), 1);
        EXPECT_EQ(elapsed, expected) << "station s" << s;
        const std::vector<MqttSubscriber::Message> presence =
            subscriber.messagesOn(QStringLiteral("fan/s%1/availability").arg(s));
        // Exactly one "online" and one "offline". A connection lost and made again in between
        // would leave more messages than that.
        ASSERT_EQ(presence.size(), 2u) << "station s" << s;
        EXPECT_EQ(presence[0].payload, "online");
        EXPECT_EQ(presence[1].payload, "offline");
    }
}

// The service and the window of one user: two meters with the kept station id, the one they
// get by default. Each stays on the broker under a client id of its own, and each is told
// that another meter publishes as its station.
TEST_F(StationTest, twoMetersOfOneUserStayConnectedAndAreToldOfEachOther)
{
    MqttBroker broker;
    ASSERT_TRUE(broker.start());
    // No --station-id, so both meters fall back on the id kept in the configuration directory they
    // share. No --duration either, so they run until they are signalled.
    const QStringList arguments{QStringLiteral("--mqtt-host"), QStringLiteral("127.0.0.1"), QStringLiteral("--mqtt-port"),
                                QString::number(broker.port()), QStringLiteral("--mqtt-interval"), QStringLiteral("1"),
                                QStringLiteral("--simulate"), QStringLiteral("120"), QStringLiteral("--sensitivity"),
                                QStringLiteral("5")};
    const std::unique_ptr<QProcess> service = launch(arguments);
    // A head start for the first meter, so that the kept id can be in place when the second one
    // looks for it.
    QThread::msleep(1500);
    const std::unique_ptr<QProcess> window = launch(arguments);
    // At one state per second, each meter has several messages of the other to notice in this
    // time.
    QThread::msleep(5000);
    ::kill(pid_t(service->processId()), SIGTERM);
    ::kill(pid_t(window->processId()), SIGTERM);
    // Both were signalled before either is awaited, so neither runs on alone for long. The exit
    // code 0 checked below makes SIGTERM an orderly end.
    const Run first = collect(*service);
    const Run second = collect(*window);

    QFile kept(path(QStringLiteral("config/kovarin/station-id")));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    const QString station = QString::fromUtf8(kept.readAll()).trimmed();
    for (const Run *run : {&first, &second}) {
        SCOPED_TRACE(qPrintable(run->errors));
        EXPECT_EQ(run->exitCode, 0);
        EXPECT_EQ(countOf(run->errors, QStringLiteral("MQTT: connected to the broker")), 1);
        EXPECT_EQ(countOf(run->errors, QStringLiteral("MQTT: lost the broker")), 0);
        // The client id is the station id, a dash and something of the meter's own, so the text is
        // matched up to the dash only.
        EXPECT_EQ(countOf(run->errors, QStringLiteral("MQTT: another meter (client %1-").arg(station)), 1);
        EXPECT_EQ(countOf(run->errors, QStringLiteral(") publishes as station %1 on this broker too").arg(station)), 1);
    }
    // Each names the other, not itself.
    const auto otherClient = [](const QString &errors) {
        // "(client " is eight characters long, so this is where the id begins; it ends before the
        // next closing parenthesis. The counts above have already reported a run without this
        // message, for which the position would mean nothing.
        const qsizetype at = errors.indexOf(QStringLiteral("(client ")) + 8;
        return errors.mid(at, errors.indexOf(QLatin1Char(')'), at) - at);
    };
    EXPECT_NE(otherClient(first.errors), otherClient(second.errors));
}

// A broker that takes the connection and never answers holds the end of the meter up for
// the time it allows, no longer, and the meter sleeps meanwhile rather than spin.
TEST_F(StationTest, aBrokerThatNeverAnswersHoldsTheEndUpWithoutSpinning)
{
    // The system completes the connections into its queue; nothing here ever answers them.
    QTcpServer silent;
    // Port 0 lets the system choose a free one, which serverPort() then gives. The server must
    // live until the meter has ended, or its connection would be refused instead of left waiting.
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    const std::unique_ptr<QProcess> meter =
        launch({QStringLiteral("--mqtt-host"), QStringLiteral("127.0.0.1"), QStringLiteral("--mqtt-port"),
                QString::number(silent.serverPort()), QStringLiteral("--simulate"), QStringLiteral("60"),
                QStringLiteral("--fast"), QStringLiteral("--duration"), QStringLiteral("2"), QStringLiteral("--sensitivity"),
                QStringLiteral("5")});
    // Gives the processor time the meter has used so far, from Linux's /proc, or -1 if the file
    // cannot be opened or has too few fields.
    const auto cpuTicks = [&meter] {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(meter->processId()));
        if (!stat.open(QIODevice::ReadOnly))
            return -1LL;
        // utime and stime, the 14th and 15th fields, after the command name in parentheses.
        const QList<QByteArray> fields = stat.readAll().split(')').last().trimmed().split(' ');
        return fields.size() > 12 ? fields[11].toLongLong() + fields[12].toLongLong() : -1LL;
    };
    // With --fast the two measured seconds are over almost at once, so after this pause the meter
    // should be in its final wait for the broker. Time spent on starting up then falls before the
    // first reading.
    QThread::msleep(1000);
    const long long before = cpuTicks();
    QThread::msleep(2500);
    const long long after = cpuTicks();
    // A -1 in either reading would make the difference below meaningless, so both are checked
    // first.
    ASSERT_GE(before, 0);
    ASSERT_GE(after, 0) << "the meter ended before its wait for the broker";
    // Clock ticks of 10 ms: a spinning wait takes about 250 of them here.
    EXPECT_LT(after - before, 50);
    // The limit is what bounds the wait: a meter that held out for the broker without end would
    // not finish within these 15 s.
    const Run result = collect(*meter, 15000);
    EXPECT_EQ(result.exitCode, 0) << qPrintable(result.errors);
    EXPECT_EQ(result.lines.size(), 2);
}

// The console's alarm lines for a recording whose rate steps up and back down.
TEST_F(StationTest, aRateThatStepsUpRaisesAndClearsEachAlarmOnceOnTheConsole)
{
    // Sensitivity 1, so a dose in µSv/h is the rate in counts per second: 0.2, then 2 (above
    // warn 0.5), then 10 (above alert 3.5), then 0.2 again.
    const QString file = path(QStringLiteral("steps.wav"));
    // The step up to 2 counts lasts from second 300 to 419, the step to 10 from 420 to 539. Each
    // is 120 s, twice the 1-minute window, so the mean settles on one level before the next
    // begins. The last 300 s leave time for both alarms to clear.
    ASSERT_TRUE(writeRecording(file, 840, [](int second) {
        if (second >= 300 && second < 420)
            return secondWithPulses(2);
        if (second >= 420 && second < 540)
            return secondWithPulses(10);
        // One pulse in every fifth second is the 0.2 counts per second of the background.
        return secondWithPulses(second % 5 == 0 ? 1 : 0);
    }));
    const Run result = run({QStringLiteral("--replay"), file, QStringLiteral("--fast"), QStringLiteral("--sensitivity"),
                            QStringLiteral("1"), QStringLiteral("--alarm-window"), QStringLiteral("1"),
                            QStringLiteral("--json")});
    EXPECT_EQ(result.exitCode, 0);
    ASSERT_EQ(result.lines.size(), 840);
    // Each JSON line carries the alarm state judged on its own second.
    const auto alarmsAt = [&result](int line) {
        return QJsonDocument::fromJson(result.lines[line].toUtf8())
            .object()[QStringLiteral("station")]
            .toObject()[QStringLiteral("alarm")]
            .toObject();
    };
    // The first second holds a pulse, since 0 % 5 is 0. One count in one second would be 1 µSv/h,
    // above the warn level, yet so short a time must not raise the alarm.
    EXPECT_FALSE(alarmsAt(0)[QStringLiteral("warn")].toBool());
    EXPECT_TRUE(alarmsAt(0)[QStringLiteral("available")].toBool());
    // Second 530 is 110 s into the strongest step, so the 1-minute window holds nothing but that
    // level and both alarms stand.
    EXPECT_TRUE(alarmsAt(530)[QStringLiteral("warn")].toBool());
    EXPECT_TRUE(alarmsAt(530)[QStringLiteral("alert")].toBool());
    // The last line, 300 s after the rate fell back.
    EXPECT_FALSE(alarmsAt(839)[QStringLiteral("warn")].toBool());
    EXPECT_FALSE(alarmsAt(839)[QStringLiteral("alert")].toBool());
    // And the record keeps each change as an event of the run.
    RawRecord record(path(QStringLiteral("data/kovarin/record.sqlite")));
    // "raised:" and "cleared" are both seven characters, so the cut keeps the kind of change and
    // drops the measured values. Ordering by id gives the events in the order they were stored.
    const auto events = record.rows(
        QStringLiteral("SELECT kind, substr(detail, 1, 7) FROM events WHERE kind IN ('warn', 'alert') ORDER BY id"));
    // Warn has the lower level, so it is passed first on the way up and last on the way down;
    // alert lies in between.
    const std::vector<QStringList> expected{{QStringLiteral("warn"), QStringLiteral("raised:")},
                                            {QStringLiteral("alert"), QStringLiteral("raised:")},
                                            {QStringLiteral("alert"), QStringLiteral("cleared")},
                                            {QStringLiteral("warn"), QStringLiteral("cleared")}};
    EXPECT_EQ(events, expected);
    EXPECT_EQ(countOf(result.errors, QStringLiteral("ALARM warn raised: 1-minute mean")), 1) << qPrintable(result.errors);
    EXPECT_EQ(countOf(result.errors, QStringLiteral("alarm warn cleared: ")), 1);
    EXPECT_EQ(countOf(result.errors, QStringLiteral("ALARM alert raised: ")), 1);
    EXPECT_EQ(countOf(result.errors, QStringLiteral("alarm alert cleared: ")), 1);
    EXPECT_LT(result.errors.indexOf(QStringLiteral("ALARM warn")), result.errors.indexOf(QStringLiteral("ALARM alert")));
    // Four lines in all: the two raised and two cleared messages counted above, and nothing else
    // in the error output.
    EXPECT_EQ(result.errors.count(QLatin1Char('\n')), 4) << qPrintable(result.errors);
}

struct BackgroundCase
{
    // Passed on as text, just as it would be typed after --warn-level.
    const char *warnLevel;
    // The exact number of times the alarm is raised in the two hours, so an alarm that cleared and
    // came back would fail as well.
    int raised;
};

class StationBackground : public StationTest, public testing::WithParamInterface<BackgroundCase>
{
};

// Two hours of a simulated background of 0.8 µSv/h, judged on single minutes.
TEST_P(StationBackground, raisesAnAlarmOnlyWhenTheLevelIsClearlyBelowIt)
{
    // 48 counts a minute are 0.8 per second, or 0.8 µSv/h at sensitivity 1. A single minute
    // scatters by about 7 counts, the square root of 48. The level 1.0 is 60 counts, which some
    // minutes reach by chance and which must still raise nothing. The level 0.5 is 30 counts, and
    // the alarm must be raised once and stay. The fixed seed makes the scatter the same on each
    // run.
    const Run result = run({QStringLiteral("--simulate"), QStringLiteral("48"), QStringLiteral("--seed"),
                            QStringLiteral("5"), QStringLiteral("--fast"), QStringLiteral("--duration"),
                            QStringLiteral("7200"), QStringLiteral("--sensitivity"), QStringLiteral("1"),
                            QStringLiteral("--alarm-window"), QStringLiteral("1"), QStringLiteral("--warn-level"),
                            QString::fromLatin1(GetParam().warnLevel)});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(countOf(result.errors, QStringLiteral("ALARM warn raised")), GetParam().raised) << qPrintable(result.errors);
}

INSTANTIATE_TEST_SUITE_P(Levels, StationBackground, testing::Values(BackgroundCase{"1.0", 0}, BackgroundCase{"0.5", 1}));

// One second of quiet but live sound: values from 126 to 130 around the middle of the 8-bit range.
// The small movement sets it apart from the constant 128 of an unplugged input.
std::vector<std::uint8_t> noisyBaseline(int second)
{
    std::vector<std::uint8_t> samples(FakeCapture::bufferBytes);
    // Seeding by the second makes a recording repeatable while its seconds differ. The + 1
    // matters: this generator turns a seed of 0 into 1, so seconds 0 and 1 would otherwise be
    // identical.
    std::minstd_rand random(std::uint32_t(second + 1));
    for (std::uint8_t &sample : samples)
        sample = std::uint8_t(126 + int(random() % 5u));
    return samples;
}

// The simulated tube, which the start-up settings count exactly: its pulses are all seen as
// sharp excursions, and none is missed.
class StationCleanTube : public StationTest, public testing::WithParamInterface<const char *>
{
};

TEST_P(StationCleanTube, missesNoPulseAtTheStartUpSettings)
{
    // 900 s give about 450 pulses at 30 CPM and about 9000 at 600 CPM, one sparse case and one
    // where pulses come close together.
    const Run result = run({QStringLiteral("--simulate"), QString::fromLatin1(GetParam()), QStringLiteral("--seed"),
                            QStringLiteral("5"), QStringLiteral("--fast"), QStringLiteral("--duration"),
                            QStringLiteral("900"), QStringLiteral("--sensitivity"), QStringLiteral("1"),
                            QStringLiteral("--json")});
    ASSERT_EQ(result.exitCode, 0) << qPrintable(result.errors);
    ASSERT_EQ(result.lines.size(), 900);
    EXPECT_FALSE(result.errors.contains(QStringLiteral("missed_pulses"))) << qPrintable(result.errors);
    double pulses = 0;
    double excursions = 0;
    for (const QString &line : result.lines) {
        const QJsonObject second = json(line.toUtf8());
        pulses += second.value(QStringLiteral("pulses")).toDouble();
        excursions += second.value(QStringLiteral("sharpExcursions")).toDouble();
        const QJsonObject health = second.value(QStringLiteral("station")).toObject().value(QStringLiteral("health")).toObject();
        // An absent key would read as false and let the next check pass, so the key is required
        // first.
        ASSERT_TRUE(health.contains(QStringLiteral("missed_pulses")));
        EXPECT_FALSE(health.value(QStringLiteral("missed_pulses")).toBool());
    }
    // Guards the comparison below, which would also hold with no pulses at all. The slower rate
    // expects about 450.
    EXPECT_GT(pulses, 400.0);
    // One percent is about 4 pulses at the slower rate and 90 at the faster.
    EXPECT_NEAR(excursions, pulses, 0.01 * pulses);
}

// The parameter becomes part of the test's name, as in "cpm30", and must therefore consist of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Rates, StationCleanTube, testing::Values("30", "600"),
                         [](const testing::TestParamInfo<const char *> &info) { return std::string("cpm") + info.param; });

struct HealthRecording
{
    // Used as the test's name, so it must be unique in the table and hold only letters, digits or
    // underscores.
    const char *name;
    int seconds;
    // Gives the samples for one second of the recording, from the number of that second, so that a
    // condition can set in partway through.
    std::function<std::vector<std::uint8_t>(int)> second;
    const char *expected; // the console's line, up to the colon
};

class StationHealth : public StationTest, public testing::WithParamInterface<HealthRecording>
{
};

TEST_P(StationHealth, isReportedOnTheConsoleOnceAndNeverAsAnAlarm)
{
    const HealthRecording &recording = GetParam();
    const QString file = path(QStringLiteral("health.wav"));
    ASSERT_TRUE(writeRecording(file, recording.seconds, recording.second));
    // Sensitivity 100: the background is 0.01 µSv/h, and the storm's 100 counts per second
    // would be 1 µSv/h, above the warn level, were it taken for a dose.
    const Run result = run({QStringLiteral("--replay"), file, QStringLiteral("--fast"), QStringLiteral("--sensitivity"),
                            QStringLiteral("100"), QStringLiteral("--alarm-window"), QStringLiteral("1")});
    EXPECT_EQ(result.exitCode, 0);
    // The colon ends the match right after "raised", and the measured details behind it are left
    // out. The count of one means that a lasting condition is not reported again each second.
    EXPECT_EQ(countOf(result.errors, QString::fromLatin1(recording.expected) + QLatin1Char(':')), 1)
        << qPrintable(result.errors);
    // The search is case-sensitive and looks for the word that opens a raised radiation alarm. A
    // tube in trouble must not be taken for radiation.
    EXPECT_FALSE(result.errors.contains(QStringLiteral("ALARM"))) << qPrintable(result.errors);
}

// Each recording lasts long enough for its condition to be judged. The tube that falls silent
// first pulses once a second for 300 s and is then quiet for 400 s; the storm follows 660 s of
// calm. The silent ones use a noisy baseline, so that the input still looks connected and the
// report is about the pulses and not a flat signal.
INSTANTIATE_TEST_SUITE_P(
    Recordings, StationHealth,
    testing::Values(
        HealthRecording{"unplugged", 90, [](int) { return std::vector<std::uint8_t>(FakeCapture::bufferBytes, 128); },
                        "TUBE HEALTH flat raised"},
        HealthRecording{"pinnedAtZero", 20,
                        [](int) {
                            // An ordinary second with one pulse, then the samples 3000 to 10999
                            // are held at 0, the lowest value a sample can take.
                            std::vector<std::uint8_t> samples = secondWithPulses(1);
                            std::fill_n(samples.begin() + 3000, 8000, std::uint8_t(0));
                            return samples;
                        },
                        "TUBE HEALTH clipping raised"},
        HealthRecording{"tubeFallsSilent", 700,
                        [](int second) { return second < 300 ? secondWithPulses(1, 127) : noisyBaseline(second); },
                        "TUBE HEALTH no_pulses raised"},
        HealthRecording{"longCableStorm", 700,
                        [](int second) { return secondWithPulses(second >= 660 ? 100 : second % 2); },
                        "TUBE HEALTH storm raised"},
        HealthRecording{"silentFromStart", 310, [](int second) { return noisyBaseline(second); },
                        "TUBE HEALTH no_pulses raised"},
        // Dips of one sample between the samples that step 5 visits: the start-up settings
        // never see them.
        HealthRecording{"pulsesBetweenTheVisitedSamples", 30,
                        [](int) {
                            std::vector<std::uint8_t> samples(FakeCapture::bufferBytes, 128);
                            // The dips lie at 3, 1003, 2003 and so on up to 19003. Since 1000 is a
                            // multiple of 5, each index leaves 3 when divided by 5, so a search
                            // that visits 0, 5, 10 and so on passes over all of them.
                            for (std::size_t k = 0; k < 20; ++k)
                                samples[3 + 1000 * k] = 0;
                            return samples;
                        },
                        "TUBE HEALTH missed_pulses raised"}),
    [](const testing::TestParamInfo<HealthRecording> &info) { return std::string(info.param.name); });

} // namespace

int main(int argc, char **argv)
{
    // The tests use QProcess and a TCP server, which expect an application object, so it is made
    // before the first test and lives until the last has ended.
    QCoreApplication app(argc, argv);
    // Takes Google Test's own options, such as a filter, out of the arguments before the tests are
    // run.
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

#pragma once

#include "CommandLineOption.h"
#include "MqttPublisher.h"
#include "StationSettings.h"
#include "StationWatch.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The command line of the station: the alarms, the station id, MQTT and the metrics server.
struct StationOptions
{
    StationWatch::Settings alarms;
    bool alarmSound = true;
    QString stationId; // as given; empty: the kept one, made on first use
    std::optional<MqttPublisher::Settings> mqtt;
    std::optional<StationSettings::Metrics> metrics;
    // The file the MQTT password is read from, once every option is read.
    QString mqttPasswordFile;
    // Things to say before starting, such as a password file others can read.
    QStringList warnings;

    // The environment variable that may hold the MQTT password.
    static constexpr const char *passwordVariable = "KOVARIN_MQTT_PASSWORD";

    // The station's rows of the command line's table.
    static QList<CommandLineOption> table();
    // Once every option of `given` (the names of the options given) is read: the rules between
    // them (what needs --mqtt-host, --mqtt-tls or --metrics-port), and the password read.
    // Returns why the options cannot be used, or "".
    QString complete(const QStringList &given);
};

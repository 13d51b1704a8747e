#pragma once

#include "CommandLineOption.h"
#include "MqttPublisher.h"
#include "PageServer.h"
#include "StationSettings.h"
#include "StationWatch.h"
#include "UploadsConfig.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// The command line of the station: the alarms, the station id, MQTT, the metrics server and
// the station's page and the public maps.
struct StationOptions
{
    StationWatch::Settings alarms;
    bool alarmSound = true;
    QString stationId; // as given; empty: the kept one, made on first use
    std::optional<MqttPublisher::Settings> mqtt;
    std::optional<StationSettings::Metrics> metrics;
    std::optional<PageServer::Settings> web;
    // The public maps to send to, from --uploads or the uploads file in the usual place.
    std::vector<UploadsConfig::Target> uploads;
    // The files read once every option is read: the MQTT password's and the uploads file.
    QString mqttPasswordFile;
    QString uploadsFile;
    // Things to say before starting, such as a password file others can read.
    QStringList warnings;

    // The environment variable that may hold the MQTT password.
    static constexpr const char *passwordVariable = "KOVARIN_MQTT_PASSWORD";

    // The station's rows of the command line's table.
    static QList<CommandLineOption> table();
    // Once every option of `given` (the names of the options given) is read: the rules between
    // them (what needs --mqtt-host, --mqtt-tls, --metrics-port or --web-port), the password
    // read, and the uploads file read: the one given, or when `measuring` the one in the usual
    // place if there is one. Returns why the options cannot be used, or "".
    QString complete(const QStringList &given, bool measuring);
};

#pragma once

#include "MqttPublisher.h"
#include "PageServer.h"
#include "UploadsConfig.h"
#include "StationWatch.h"

#include <QCommandLineParser>
#include <QHostAddress>
#include <QString>
#include <QStringList>

#include <optional>

// The command line of the station: the alarms, the station id, MQTT, the metrics server and
// the station's page and the public maps.
struct StationOptions
{
    struct Metrics
    {
        QHostAddress address{QHostAddress::LocalHost};
        quint16 port = 0;
    };

    StationWatch::Settings alarms;
    bool alarmSound = true;
    QString stationId; // as given; empty: the kept one, made on first use
    std::optional<MqttPublisher::Settings> mqtt;
    std::optional<Metrics> metrics;
    std::optional<PageServer::Settings> web;
    // The public maps to send to, from --uploads or the uploads file in the usual place.
    std::vector<UploadsConfig::Target> uploads;
    // Things to say before starting, such as a password file others can read.
    QStringList warnings;

    // The environment variable that may hold the MQTT password.
    static constexpr const char *passwordVariable = "KOVARIN_MQTT_PASSWORD";

    // Adds the station's options to `parser`; returns their names.
    static QStringList addOptions(QCommandLineParser &parser);
    // Reads the options added by addOptions(); on an unusable one returns nothing, with the
    // reason in `error`.
    static std::optional<StationOptions> read(const QCommandLineParser &parser, QString *error);
};

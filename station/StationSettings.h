#pragma once

#include "ListenAddress.h"
#include "MqttPublisher.h"
#include "PageServer.h"
#include "RecordFigures.h"
#include "SourceKind.h"
#include "StationWatch.h"
#include "UploadsConfig.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

// What a station is built from: the input, the record, the alarms and the publishers (MQTT, the
// metrics, the page and the public maps). Plain
// values, filled from the command line (and, for the window, the settings it keeps).
struct StationSettings
{
    // Which input to measure from.
    struct Input
    {
        SourceKind kind = SourceKind::SoundCard;
        QString device;        // part of a sound input's description or id; empty: the default input
        QByteArray replayFile; // the file's name as the bytes given, whatever their encoding
        double simulatedCountsPerMinute = 0.0;
        std::optional<quint64> seed;
        // Replay or simulate as fast as the seconds are taken, not in real time.
        bool fast = false;
        // A lost sound card input is tried again until it comes back (the window) instead of
        // ending the measurement (the console, whose service manager starts it again).
        bool recovering = false;
    };

    // Where the Prometheus metrics are served.
    struct Metrics
    {
        ListenAddress address = ListenAddress::localHost();
        quint16 port = 0;
    };

    Input input;
    // The record every reading is kept in; empty: no record.
    QString recordFile;
    // Whose runs the history shows first (the window's and the page's): the input's kind
    // unless told otherwise.
    SourceKind recordSource = SourceKind::SoundCard;
    StationWatch::Settings alarms;
    // Whether a raised alarm or tube problem makes a sound (the window's bell, the terminal's).
    bool alarmSound = true;
    // The station's name in topics and metrics; empty: the kept one, made on first use.
    QString stationId;
    std::optional<MqttPublisher::Settings> mqtt;
    std::optional<Metrics> metrics;
    // The station's own page and its JSON API.
    std::optional<PageServer::Settings> web;
    // The public maps the record's readings are sent to.
    std::vector<UploadsConfig::Target> uploads;
    // What is learned from the record (the background, the dose received); the source is the
    // input's.
    RecordFigures::Settings figures;
};

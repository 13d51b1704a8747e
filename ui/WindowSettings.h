#pragma once

#include "HistoryBins.h"
#include "Meter.h"
#include "StationWatch.h"

#include <QByteArray>
#include <QMap>
#include <QString>

#include <cstdint>
#include <optional>

// What the window keeps from one launch to the next, as plain values: the settings fields as
// typed, the tube preset, the dead time, the alarms, the sound input and its inversion, the
// history's span and where each window was. The values a fresh install starts with are the
// window's own defaults. Read from and written to an INI file through QSettings; a value that
// cannot be used (a file edited by hand, a version's leftovers) is read as its default.
struct WindowSettings
{
    QString threshold = QString::fromUtf8(Meter::startUpThreshold);
    QString deadBand = QString::fromUtf8(Meter::startUpDeadBand);
    QString sampleStep = QString::fromUtf8(Meter::startUpSampleStep);
    QString sensitivity;
    // The tube preset chosen, by its name (a built-in tube's or a calibrated one's); empty for
    // Custom.
    QString preset;
    std::optional<double> deadTimeSeconds;
    StationWatch::Settings alarms;
    bool alarmSound = true;
    // The sound card input chosen (what --device names); empty for the server's default.
    QString device;
    bool invertInput = false;
    std::int64_t historySpan = HistoryBins::oneHour;
    // Each window's place and size (QWidget::saveGeometry()), by the window's object name.
    QMap<QString, QByteArray> places;

    // The parts that the command line has set: the window leaves them as it set them until the
    // user changes them there.
    struct CommandLineParts
    {
        bool device = false;
        bool alarms = false;
        bool alarmSound = false;
    };

    // $XDG_CONFIG_HOME/kovarin/kovarin.conf (~/.config/kovarin/kovarin.conf by default).
    static QString defaultPath();
    // What the file at `path` keeps; the defaults where it keeps nothing usable.
    static WindowSettings read(const QString &path);
    // Writes every value to `path`; returns the reason it could not, or "".
    QString write(const QString &path) const;

    bool operator==(const WindowSettings &) const = default;
};

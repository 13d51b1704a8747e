#pragma once

#include "CommandLineOption.h"
#include "FigureOptions.h"
#include "Meter.h"
#include "SourceKind.h"
#include "StationOptions.h"
#include "StationSettings.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

// The command line: which input to measure from, the record, the station, and the console
// mode's settings.
struct MeterOptions
{
    static constexpr double demoCountsPerMinute = 30.0;

    // --help, --help-all or --version: the text to print, doing nothing else.
    QString answer;
    bool headless = false;
    bool listDevices = false;
    SourceKind source = SourceKind::SoundCard;
    QString device;          // part of an input's description or id; empty for the default
    QByteArray replayFile;   // the file's name as the bytes given, whatever their encoding
    double simulatedCountsPerMinute = 0.0;
    std::optional<quint64> seed;
    bool fast = false;
    // The console mode's field texts, read exactly as the window reads its fields; each one
    // has been checked to be a text that the window would not mark as unusable.
    QString threshold = QString::fromUtf8(Meter::startUpThreshold);
    QString deadBand = QString::fromUtf8(Meter::startUpDeadBand);
    QString sampleStep = QString::fromUtf8(Meter::startUpSampleStep);
    QString sensitivity;
    std::optional<qint64> duration; // handled buffers, then a clean end
    QByteArray plotFile;            // console test plot of the first handled buffer; bytes as given
    // Positive-going pulses: every sample becomes 255 − sample before anything looks at it.
    bool invertInput = false;
    // The tube's dead time, for the dead-time corrected rate of --json.
    std::optional<double> deadTimeSeconds;
    // One JSON object a line instead of the tab-separated texts.
    bool json = false;
    // Listen as SettingsSuggester does, print suggested detector settings and exit.
    bool suggestSettings = false;
    // The console mode listens first as SettingsSuggester does, then measures with the
    // suggested settings when the suggestion is confident, else with the given ones.
    bool autoSettings = false;
    // Alarms, station id, MQTT and metrics, for the window and the console mode alike.
    StationOptions station;
    // The background, the dose received, the precision to measure to and the calibration.
    FigureOptions figures;

    // The record: the file every reading is kept in ("" with --no-record), and whose runs
    // the history window shows: those of --source, else of the input measured from.
    QString recordFile;
    bool noRecord = false;
    SourceKind recordSource = SourceKind::SoundCard;
    // --export: write the record's seconds (or minutes) in [exportFrom, exportTo) as CSV and
    // exit, measuring nothing.
    QString exportFile;
    // The runs --export writes: those of --source, else every run (each row names its kind).
    std::optional<SourceKind> exportSource;
    std::optional<qint64> exportFrom; // milliseconds since the epoch, UTC
    std::optional<qint64> exportTo;
    bool exportPerMinute = false;
    // --history: open the history window beside the measurement window at start.
    bool history = false;
    // --options-file: the file whose lines were read as options too.
    QString optionsFile;
    // The names of the options given, on the command line or in the options file.
    QStringList given;

    // Every option, as rows of one table: the meter's and the station's.
    static QList<CommandLineOption> table();

    // Parses the command line as main() received it, with the lines of an options file when it
    // names one; a QCoreApplication must exist (for the help text), but no window system is
    // needed. Refuses, with the reason in `error`, every option that is unknown, repeated,
    // malformed or cannot be honoured (with the others given), and every console setting the
    // window would mark as unusable; a plot file is checked to be writable.
    static std::optional<MeterOptions> parse(int argc, char **argv, QString *error);

    // What the station is built from: the input, the record, the alarms and the publishers.
    StationSettings stationSettings() const;

private:
    // Once every option of `given` (the names of those given) is read: the rules between them
    // and the ones for each mode, and the defaults that depend on others. Returns why the
    // options cannot be used, or "".
    QString checkTogether(const QStringList &given);
};

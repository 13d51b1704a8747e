#include "ModuleEntries.h"

#include "CalibrationCommand.h"
#include "CsvExporter.h"
#include "DoseSummary.h"
#include "HeadlessMeter.h"
#include "MeterOptions.h"
#include "RecordReader.h"
#include "SettingsSuggester.h"
#include "SoundCardCapture.h"
#include "StandardError.h"
#include "StandardOutput.h"
#include "Station.h"
#include "StopSignals.h"
#include "SuggestedFields.h"
#include "SuggestionReport.h"

#include <QDateTime>
#include <QLocale>

#include <memory>
#include <optional>
#include <utility>

namespace {

// An export's or a dose summary's outcome as the exit status, its reason said on standard error.
int exportStatus(CsvExporter::State state, const QString &error)
{
    switch (state) {
    case CsvExporter::State::Written:
        return HeadlessMeter::statusDone;
    case CsvExporter::State::Refused:
        StandardError::error(error);
        return HeadlessMeter::statusBadInput;
    default:
        StandardError::error(error);
        return HeadlessMeter::statusFailed;
    }
}

// --export: the record's rows as CSV, with no window and no measurement. A record that is
// missing or not ours, or an output that is the record itself, is bad input (status 2); a
// file that cannot be written, and an export that finds nothing to write, is a failure.
int exportRecord(const MeterOptions &options)
{
    QString error;
    const std::unique_ptr<RecordReader> reader = RecordReader::open(options.recordFile, &error);
    if (!reader) {
        StandardError::error(error);
        return HeadlessMeter::statusBadInput;
    }
    if (options.figures.doseSummary) {
        DoseSummary::Request summary;
        summary.source = options.recordSource;
        summary.fromUtcMilliseconds = options.exportFrom.value_or(summary.fromUtcMilliseconds);
        summary.toUtcMilliseconds = options.exportTo.value_or(summary.toUtcMilliseconds);
        summary.sinceUtcMilliseconds = options.figures.record.doseSinceUtcMilliseconds;
        summary.sensitivityRelativeUncertainty = options.figures.record.sensitivityRelativeUncertainty;
        summary.nowUtcMilliseconds = QDateTime::currentMSecsSinceEpoch();
        return exportStatus(DoseSummary::write(*reader, summary, options.exportFile, &error), error);
    }
    CsvExporter::Request request;
    request.source = options.exportSource;
    request.fromUtcMilliseconds = options.exportFrom.value_or(request.fromUtcMilliseconds);
    request.toUtcMilliseconds = options.exportTo.value_or(request.toUtcMilliseconds);
    request.rows = options.exportPerMinute ? CsvExporter::Rows::Minutes : CsvExporter::Rows::Seconds;
    return exportStatus(CsvExporter::write(*reader, request, options.exportFile, &error), error);
}

// Everything that needs no window runs under a QCoreApplication, so it works without a display.
int runWithoutWindow(const MeterOptions &options)
{
    if (options.listDevices) {
        QString error;
        const QStringList lines = SoundCardCapture::inputDescriptions(&error);
        if (!error.isEmpty()) {
            StandardError::error(error);
            return HeadlessMeter::statusFailed;
        }
        return StandardOutput::answer(lines.isEmpty() ? QString() : lines.join(QLatin1Char('\n')) + QLatin1Char('\n'))
                   ? HeadlessMeter::statusDone
                   : HeadlessMeter::statusFailed;
    }
    if (!options.exportFile.isEmpty())
        return exportRecord(options);
    if (options.figures.calibration)
        return CalibrationCommand::run(options);
    // Before the scratch file exists: a stop signal from here on always cleans up.
    StopSignals stopSignals;
    QString error;
    std::unique_ptr<CaptureComponent> capture = Station::createCapture(options.stationSettings().input, &error);
    if (!capture) {
        StandardError::error(error);
        return HeadlessMeter::statusBadInput;
    }
    // The suggestion only listens, and keeps no record.
    if (options.suggestSettings) {
        SettingsSuggester suggester(capture.get(), options);
        QObject::connect(&stopSignals, &StopSignals::stopRequested, &suggester, &SettingsSuggester::stop);
        return suggester.run();
    }
    for (const QString &warning : options.station.warnings)
        StandardError::error(warning);
    // --auto-settings: listen first, with nothing recorded, then measure with what was chosen
    // (a replay starts again from its beginning, a simulation from its seed).
    MeterOptions measured = options;
    QString autoSettings;
    if (options.autoSettings) {
        MeterOptions listening = options;
        listening.duration.reset();
        SettingsSuggester suggester(capture.get(), listening);
        QObject::connect(&stopSignals, &StopSignals::stopRequested, &suggester, &SettingsSuggester::stop);
        const std::optional<ThresholdSuggestion::Result> result = suggester.listen();
        if (suggester.stopRequested())
            return HeadlessMeter::statusDone;
        if (!result)
            return HeadlessMeter::statusFailed;
        autoSettings = SuggestionReport::autoSettingsLine(*result);
        StandardError::notice(autoSettings);
        if (const std::optional<SuggestedFields> fields =
                SuggestedFields::toApply(*result, NumberText(QLocale::system().decimalPoint().toStdString()))) {
            measured.threshold = fields->threshold;
            measured.deadBand = fields->deadBand;
            measured.sampleStep = fields->sampleStep;
            measured.invertInput = fields->invert;
        }
    }
    Station station(std::move(capture), measured.stationSettings());
    error = station.startPublishing();
    if (!error.isEmpty()) {
        StandardError::error(error);
        return HeadlessMeter::statusBadInput;
    }
    QObject::connect(&station, &Station::notice, &StandardError::notice);
    QObject::connect(&station, &Station::recordProblem, &StandardError::notice);
    QObject::connect(&station, &Station::recordResumed, &StandardError::notice);
    // The run says how its settings were chosen.
    if (!autoSettings.isEmpty())
        station.setRunNote(QStringLiteral("auto-settings"), autoSettings);
    HeadlessMeter meter(station, measured);
    QObject::connect(&stopSignals, &StopSignals::stopRequested, &meter, &HeadlessMeter::stopOnSignal);
    const int status = meter.run();
    station.finish();
    return status;
}

} // namespace

int kovarinRunWithoutWindow(const MeterOptions &options)
{
    return runWithoutWindow(options);
}

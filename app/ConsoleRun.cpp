#include "ModuleEntries.h"

#include "HeadlessMeter.h"
#include "MeterOptions.h"
#include "ProgramModule.h"
#include "SettingsSuggester.h"
#include "SoundCard.h"
#include "StandardError.h"
#include "StandardOutput.h"
#include "Station.h"
#include "StopSignals.h"
#include "SuggestedFields.h"
#include "SuggestionReport.h"

#include <QLocale>

#include <memory>
#include <optional>
#include <utility>

namespace {

// Everything that needs no window runs under a QCoreApplication, so it works without a display.
int runWithoutWindow(const MeterOptions &options)
{
    if (options.listDevices) {
        QString error;
        const QStringList lines = SoundCard::inputDescriptions(&error);
        if (!error.isEmpty()) {
            StandardError::error(error);
            return HeadlessMeter::statusFailed;
        }
        return StandardOutput::answer(lines.isEmpty() ? QString() : lines.join(QLatin1Char('\n')) + QLatin1Char('\n'))
                   ? HeadlessMeter::statusDone
                   : HeadlessMeter::statusFailed;
    }
    if (!options.exportFile.isEmpty() || options.figures.calibration) {
        const std::unique_ptr<QLibrary> module = ProgramModule::load(ProgramModule::Part::Services);
        const auto run =
            module ? ProgramModule::entry<decltype(&kovarinRunRecordCommand)>(*module, "kovarinRunRecordCommand")
                   : nullptr;
        return run ? run(options) : HeadlessMeter::statusFailed;
    }
    // Before the scratch file exists: a stop signal from here on always cleans up.
    StopSignals stopSignals;
    QString error;
    // A module the run needs and cannot have is said before anything is measured or written.
    const StationSettings settings = options.stationSettings();
    if (settings.input.kind == SourceKind::SoundCard
        && !ProgramModule::loadOnce(ProgramModule::Part::SoundCard, &error)) {
        StandardError::error(error);
        return HeadlessMeter::statusFailed;
    }
    std::unique_ptr<CaptureComponent> capture = Station::createCapture(settings.input, &error);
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
    if (StationServices::wanted(settings) && !ProgramModule::loadOnce(ProgramModule::Part::Services, &error)) {
        StandardError::error(error);
        return HeadlessMeter::statusFailed;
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

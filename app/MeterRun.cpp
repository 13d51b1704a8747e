#include "MeterRun.h"

#include "CalibrationCommand.h"
#include "CsvExporter.h"
#include "DoseSummary.h"
#include "Form1.h"
#include "HeadlessMeter.h"
#include "MeterOptions.h"
#include "RecordReader.h"
#include "SettingsSuggester.h"
#include "SoundCardCapture.h"
#include "Station.h"
#include "StandardOutput.h"
#include "StopSignals.h"
#include "SuggestedFields.h"
#include "SuggestionReport.h"
#include "UploadsMenu.h"
#include "WindowMemory.h"
#include "WindowLanguage.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDateTime>
#include <QList>
#include <QLocale>
#include <QMessageLogContext>

#include <cstdio>
#include <memory>
#include <optional>
#include <utility>

namespace {

// Qt's default platform needs an X11 or Wayland display and aborts the process without one;
// a chosen platform (QT_QPA_PLATFORM, such as offscreen) is left to Qt.
bool windowSystemReachable()
{
    return !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") || !qEnvironmentVariableIsEmpty("DISPLAY")
        || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

// One line on standard error, named as the program's.
void printError(const QString &message)
{
    std::fprintf(stderr, "kovarin: %s\n", qUtf8Printable(message));
}

void printNotice(const QString &message)
{
    std::fprintf(stderr, "%s\n", qUtf8Printable(message));
    std::fflush(stderr);
}

// While the window system is being opened: Qt's messages about it are held back, and the
// fatal one it ends with when the display cannot be reached (DISPLAY naming no server, a
// Wayland socket that is not there, a platform that cannot start) becomes our one line and
// status 2, instead of Qt's abort. Nothing of ours needs cleaning up yet.
class WindowSystemOpening
{
public:
    WindowSystemOpening() { s_previous = qInstallMessageHandler(&WindowSystemOpening::handle); }
    ~WindowSystemOpening()
    {
        qInstallMessageHandler(s_previous);
        // Opened after all: what Qt said on the way goes where it would have gone.
        for (const auto &[type, message] : std::as_const(s_held))
            s_previous(type, QMessageLogContext(), message);
        s_held.clear();
    }
    WindowSystemOpening(const WindowSystemOpening &) = delete;
    WindowSystemOpening &operator=(const WindowSystemOpening &) = delete;

private:
    static void handle(QtMsgType type, const QMessageLogContext &, const QString &message)
    {
        if (type != QtFatalMsg) {
            s_held.append({type, message});
            return;
        }
        // The reason is what Qt said of the display ("could not connect to display :77"), else
        // its first word on the way (a platform plugin not there), else its fatal sentence.
        QString reason = s_held.isEmpty() ? message.section(QLatin1Char('.'), 0, 0) : s_held.constFirst().second;
        for (const auto &held : std::as_const(s_held)) {
            if (held.second.contains(QLatin1String("display"), Qt::CaseInsensitive)) {
                reason = held.second;
                break;
            }
        }
        std::fprintf(stderr, "kovarin: cannot open a window: %s; use --headless for the console mode.\n",
                     qUtf8Printable(reason.simplified()));
        std::fflush(nullptr);
        std::_Exit(HeadlessMeter::statusBadInput);
    }

    static inline QtMessageHandler s_previous = nullptr;
    static inline QList<std::pair<QtMsgType, QString>> s_held;
};

int runWindow(int argc, char **argv, const MeterOptions &options)
{
    if (!windowSystemReachable()) {
        std::fprintf(stderr, "kovarin: there is no display to open the window on (DISPLAY is not set).\n"
                             "Use --headless to measure without a window; see 'kovarin --help'.\n");
        return HeadlessMeter::statusBadInput;
    }
    std::optional<WindowSystemOpening> opening(std::in_place);
    QApplication app(argc, argv);
    opening.reset();
    // The window is Japanese whatever the locale; the console mode never loads this.
    WindowLanguage::install(app);
    for (const QString &warning : options.station.warnings)
        printError(warning);
    // Before the station's scratch file exists: a stop signal from here on always cleans up.
    StopSignals stopSignals;
    QObject::connect(&stopSignals, &StopSignals::stopRequested, &app, [] { QApplication::closeAllWindows(); });
    // A station on the window gets a lost input back by itself; the console mode ends with
    // status 1 instead, for its service manager to restart it.
    StationSettings settings = options.stationSettings();
    settings.input.recovering = true;
    QString error;
    const std::unique_ptr<Station> station = Station::create(settings, &error);
    if (!station) {
        printError(error);
        return HeadlessMeter::statusBadInput;
    }
    QObject::connect(station.get(), &Station::notice, printNotice);
    Form1 window(*station);
    QObject::connect(station.get(), &Station::notice, &window, &Form1::showStationNotice);
    if (station->uploads())
        window.menuBar()->addMenu(new UploadsMenu(station->uploads(), &window));
    window.setHistoryRecord(options.recordFile, options.recordSource, station->recorder());
    // The window starts as the user left it, but for what the command line says.
    const auto given = [&options](const char *name) { return options.given.contains(QLatin1String(name)); };
    WindowSettings::CommandLineParts commandLine;
    commandLine.device = given("device");
    commandLine.alarms = given("warn-level") || given("alert-level") || given("alarm-window");
    commandLine.alarmSound = given("no-alarm-sound");
    commandLine.click = options.click;
    const WindowMemory memory(window, WindowSettings::defaultPath(), commandLine);
    window.startSimulationWithAPreset();
    window.show();
    if (options.history)
        window.showHistory();
    const int status = app.exec();
    station->finish();
    return status;
}

// --export: the record's rows as CSV, with no window and no measurement. A record that is
// missing or not ours, or an output that is the record itself, is bad input (status 2); a
// file that cannot be written, and an export that finds nothing to write, is a failure.
int exportRecord(const MeterOptions &options)
{
    QString error;
    const std::unique_ptr<RecordReader> reader = RecordReader::open(options.recordFile, &error);
    if (!reader) {
        printError(error);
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
        switch (DoseSummary::write(*reader, summary, options.exportFile, &error)) {
        case CsvExporter::State::Written:
            return HeadlessMeter::statusDone;
        case CsvExporter::State::Refused:
            printError(error);
            return HeadlessMeter::statusBadInput;
        default:
            printError(error);
            return HeadlessMeter::statusFailed;
        }
    }
    CsvExporter::Request request;
    request.source = options.exportSource;
    request.fromUtcMilliseconds = options.exportFrom.value_or(request.fromUtcMilliseconds);
    request.toUtcMilliseconds = options.exportTo.value_or(request.toUtcMilliseconds);
    request.rows = options.exportPerMinute ? CsvExporter::Rows::Minutes : CsvExporter::Rows::Seconds;
    switch (CsvExporter::write(*reader, request, options.exportFile, &error)) {
    case CsvExporter::State::Written:
        return HeadlessMeter::statusDone;
    case CsvExporter::State::Refused:
        printError(error);
        return HeadlessMeter::statusBadInput;
    default:
        printError(error);
        return HeadlessMeter::statusFailed;
    }
}

// Everything that needs no window runs under a QCoreApplication, so it works without a display.
int runWithoutWindow(const MeterOptions &options)
{
    if (options.listDevices) {
        QString error;
        const QStringList lines = SoundCardCapture::inputDescriptions(&error);
        if (!error.isEmpty()) {
            printError(error);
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
        printError(error);
        return HeadlessMeter::statusBadInput;
    }
    // The suggestion only listens, and keeps no record.
    if (options.suggestSettings) {
        SettingsSuggester suggester(capture.get(), options);
        QObject::connect(&stopSignals, &StopSignals::stopRequested, &suggester, &SettingsSuggester::stop);
        return suggester.run();
    }
    for (const QString &warning : options.station.warnings)
        printError(warning);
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
        printNotice(autoSettings);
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
        printError(error);
        return HeadlessMeter::statusBadInput;
    }
    QObject::connect(&station, &Station::notice, printNotice);
    QObject::connect(&station, &Station::recordProblem, printNotice);
    QObject::connect(&station, &Station::recordResumed, printNotice);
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

int kovarinRunWindow(int argc, char **argv, const MeterOptions &options)
{
    return runWindow(argc, argv, options);
}

int kovarinRunWithoutWindow(const MeterOptions &options)
{
    return runWithoutWindow(options);
}

#include "ModuleEntries.h"

#include "ChartModule.h"
#include "Form1.h"
#include "HeadlessMeter.h"
#include "MeterOptions.h"
#include "StandardError.h"
#include "Station.h"
#include "StopSignals.h"
#include "UploadsMenu.h"
#include "WindowLanguage.h"
#include "WindowMemory.h"

#include <QApplication>
#include <QList>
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
        StandardError::error(warning);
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
        StandardError::error(error);
        return HeadlessMeter::statusBadInput;
    }
    QObject::connect(station.get(), &Station::notice, &StandardError::notice);
    ChartModule charts;
    Form1 window(*station);
    window.setChartWindows(&charts);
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

} // namespace

int kovarinRunWindow(int argc, char **argv, const MeterOptions &options)
{
    return runWindow(argc, argv, options);
}

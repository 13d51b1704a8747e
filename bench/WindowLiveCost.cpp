// The measurement window's own CPU per second while it measures the simulated tube in real
// time, alone, with the history window open beside it, or with the bare window of Qt's table
// and charts beside it instead (the history window's floor), for bench/figures.py. The window
// is made as the program makes it, with a record, Start is pressed, and the process's CPU time
// (all its threads) is read after a warm-up and again after the measured time.
//
// Usage: WindowLiveCost alone|history|bare WARM_UP_SECONDS MEASURED_SECONDS RECORD_FILE
// Prints the CPU milliseconds per second of the measured time.
#include "BareHistoryWindow.h"
#include "SimulatedWindow.h"
#include "WindowLanguage.h"

#include <QApplication>
#include <QTimer>

#include <cstdio>
#include <ctime>
#include <memory>

namespace {

double processCpuMilliseconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) * 1e-6;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    const QStringList beside{QStringLiteral("alone"), QStringLiteral("history"), QStringLiteral("bare")};
    if (arguments.size() != 5 || !beside.contains(arguments[1])) {
        std::fprintf(stderr, "usage: WindowLiveCost alone|history|bare WARM_UP_SECONDS MEASURED_SECONDS RECORD_FILE\n");
        return 2;
    }
    const bool history = arguments[1] == QLatin1String("history");
    const int warmUpSeconds = arguments[2].toInt();
    const int measuredSeconds = arguments[3].toInt();
    WindowLanguage::install(app);

    const SimulatedWindow measuring(arguments[4], history, false, "WindowLiveCost");
    if (!measuring.station())
        return 1;
    std::unique_ptr<BareHistoryWindow> bare;
    if (arguments[1] == QLatin1String("bare")) {
        bare = std::make_unique<BareHistoryWindow>(measuring.station()->session());
        bare->show();
    }
    measuring.start();

    double startedMs = 0.0;
    double cpuMsPerSecond = -1.0;
    QTimer::singleShot(warmUpSeconds * 1000, &app, [&] { startedMs = processCpuMilliseconds(); });
    QTimer::singleShot((warmUpSeconds + measuredSeconds) * 1000, &app, [&] {
        cpuMsPerSecond = (processCpuMilliseconds() - startedMs) / measuredSeconds;
        measuring.stop();
        app.quit();
    });
    app.exec();
    if (cpuMsPerSecond < 0.0)
        return 1;
    std::printf("%.4f\n", cpuMsPerSecond);
    return 0;
}

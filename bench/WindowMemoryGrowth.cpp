// The measurement window's resident memory after Start and after an hour of readings, for
// bench/figures.py. The window is made as the program makes it, with a record, on the simulated
// tube (30 CPM) replayed as fast as the window takes its seconds, so that an hour of readings
// passes in a short while; the history window may be open beside it.
//
// Usage: WindowMemoryGrowth HISTORY(0|1) SECONDS RECORD_FILE
// Prints the resident KiB after the first minute of readings and after SECONDS of them.
#include "SimulatedWindow.h"
#include "WindowLanguage.h"

#include <QApplication>
#include <QFile>
#include <QTimer>

#include <cstdio>

namespace {

// VmRSS of this process, in KiB; -1 when it cannot be read.
long residentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() != 4) {
        std::fprintf(stderr, "usage: WindowMemoryGrowth HISTORY(0|1) SECONDS RECORD_FILE\n");
        return 2;
    }
    const bool history = arguments[1] == QLatin1String("1");
    const int seconds = arguments[2].toInt();
    WindowLanguage::install(app);

    const SimulatedWindow measuring(arguments[3], history, true, "WindowMemoryGrowth");
    if (!measuring.station())
        return 1;

    // The first minute fills what Start makes (the averages, the chart's first bin); what
    // comes after it is what the readings themselves keep.
    constexpr int settledReadings = 60;
    long afterStartKiB = -1;
    long afterKiB = -1;
    int readings = 0;
    QObject::connect(measuring.station(), &Station::readingJudged, &app, [&] {
        ++readings;
        if (readings == settledReadings)
            afterStartKiB = residentKiB();
        if (readings == seconds) {
            // Once this second has been shown and painted.
            QTimer::singleShot(0, &app, [&] {
                afterKiB = residentKiB();
                measuring.stop();
                app.quit();
            });
        }
    });
    measuring.start();
    app.exec();
    if (afterStartKiB < 0 || afterKiB < 0)
        return 1;
    std::printf("%ld %ld\n", afterStartKiB, afterKiB);
    return 0;
}

// Opens the history window on the offscreen platform over a record and times it, for
// bench/figures.py: a new window each time, from its construction to the chosen span drawn
// and painted, the record's reader opened and queried on the way.
//
// Usage: HistoryViewOpen FILE NOW_MS SPAN_SECONDS REPEATS     (SPAN_SECONDS 0: everything)
// Prints the first open's time and the median of the opens after it, in milliseconds (the first
// pays for what the process loads and sets up once: fonts, the chart's styles, the record's
// pages), and the bins drawn.
#include "HistoryWindow.h"
#include "MeasurementSession.h"
#include "SimulatedTubeCapture.h"

#include <QApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() != 5) {
        std::fprintf(stderr, "usage: HistoryViewOpen FILE NOW_MS SPAN_SECONDS REPEATS\n");
        return 2;
    }
    const QString file = arguments[1];
    const qint64 now = arguments[2].toLongLong();
    const qint64 span = arguments[3].toLongLong();
    const int repeats = arguments[4].toInt();

    // The live side is a simulated tube that never starts: the window shows the record alone.
    SimulatedTubeCapture tube(30.0, 1, true);
    MeasurementSession session(&tube, NumberText(), [] { return MeasurementSession::Inputs{}; });
    std::vector<double> times;
    std::size_t bins = 0;
    for (int k = 0; k < repeats; ++k) {
        QElapsedTimer timer;
        timer.start();
        HistoryWindow window(session, file, SourceKind::SoundCard);
        window.setWallClock([now] { return now; });
        window.setSpan(span);
        window.show();
        window.repaint();
        QCoreApplication::processEvents();
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
        bins = window.plot().bins().size();
    }
    const double first = times.front();
    std::vector<double> warm(times.begin() + (times.size() > 1 ? 1 : 0), times.end());
    std::sort(warm.begin(), warm.end());
    std::printf("%.3f %.3f %zu\n", first, warm[warm.size() / 2], bins);
    return 0;
}

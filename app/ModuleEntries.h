#pragma once

#include "MeterOptions.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

class ChartWindows;

// The entries of the program's modules (ProgramModule), looked up by these unmangled names once
// the options are read: an answer to --help, --version or a refused option maps none of the
// record's, the publishers' or the window's libraries, the console mode none of the window's,
// only a run that saves the test plot maps Qt Gui, and the window maps Qt Charts only once it
// opens a window drawn with it.
extern "C" {
// kovarin-window: the measurement window, under a QApplication made from `argc` and `argv`; no
// other application object may exist.
int kovarinRunWindow(int argc, char **argv, const MeterOptions &options);
// kovarin-console: the console mode, the export, the calibration, the suggestion and the device
// list, under the QCoreApplication that read the options.
int kovarinRunWithoutWindow(const MeterOptions &options);
// kovarin-charts: the window's history window and suggestion dialog, for kovarin-window to
// open them by; the module needs kovarin-window loaded, and lives as long as the run.
ChartWindows *kovarinChartWindows();
// kovarin-plot: the test plot of `count` samples (0–255) with the levels threshold ∓ deadBand,
// as the window draws it, encoded as a PNG into `png`; false when the image could not be made.
bool kovarinPlotPng(const std::uint8_t *samples, std::size_t count, std::int16_t threshold, std::int16_t deadBand,
                    bool inverted, QByteArray *png);
}

#pragma once

#include "MeterOptions.h"
#include "StationServices.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>

class CaptureComponent;
class ChartWindows;
class ClickOutput;
class QObject;

// The entries of the program's modules (ProgramModule), looked up by these unmangled names once
// the options are read: an answer to --help, --version or a refused option maps none of the
// record's, the publishers' or the window's libraries, the console mode none of the window's,
// only a run that saves the test plot maps Qt Gui, only one that records or publishes the
// record's and the publishers', only one that uses the sound card libpulse, and the window Qt
// Charts only once it opens a window drawn with it.
extern "C" {
// kovarin-window: the measurement window, under a QApplication made from `argc` and `argv`; no
// other application object may exist.
int kovarinRunWindow(int argc, char **argv, const MeterOptions &options);
// kovarin-console: the console mode, the export, the calibration, the suggestion and the device
// list, under the QCoreApplication that read the options.
int kovarinRunWithoutWindow(const MeterOptions &options);
// kovarin-services: the record and the publishers of a console station (StationServices), and
// the export and the calibration, which read the record.
StationServices *kovarinMakeStationServices(const StationServices::Parts &parts);
int kovarinRunRecordCommand(const MeterOptions &options);
// kovarin-soundcard: the console mode's live input, its input list and its click, as SoundCard
// makes them; the caller owns the capture, `parent` the click.
CaptureComponent *kovarinMakeSoundCardCapture(const QString &deviceText, bool recovering);
QStringList kovarinSoundCardInputs(QString *error);
ClickOutput *kovarinMakeClickOutput(QObject *parent);
// kovarin-charts: the window's history window and suggestion dialog, for kovarin-window to
// open them by; the module needs kovarin-window loaded, and lives as long as the run.
ChartWindows *kovarinChartWindows();
// kovarin-plot: the test plot of `count` samples (0–255) with the levels threshold ∓ deadBand,
// as the window draws it, encoded as a PNG into `png`; false when the image could not be made.
bool kovarinPlotPng(const std::uint8_t *samples, std::size_t count, std::int16_t threshold, std::int16_t deadBand,
                    bool inverted, QByteArray *png);
}

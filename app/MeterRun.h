#pragma once

#include "MeterOptions.h"

// What the program does once its options are read, built as a module that main() loads only
// then: an answer to --help, --version or a refused option never maps the window's, the
// record's or the publishers' libraries. The entries are looked up by these unmangled names.
extern "C" {
// The measurement window, under a QApplication made from `argc` and `argv`; no other
// application object may exist.
int kovarinRunWindow(int argc, char **argv, const MeterOptions &options);
// The console mode, the export, the calibration, the suggestion and the device list, under
// the QCoreApplication that read the options.
int kovarinRunWithoutWindow(const MeterOptions &options);
}

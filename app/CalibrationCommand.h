#pragma once

#include "MeterOptions.h"

// --calibrate: the tube's sensitivity worked out from the record (Calibration), printed with
// its uncertainty and the options that use it; nothing is measured.
class CalibrationCommand
{
public:
    // The exit status: done, failed (the record cannot be read, standard output cannot be
    // written) or bad input (no record, or nothing in the spans to calibrate from).
    static int run(const MeterOptions &options);
};

#pragma once

#include <cstdint>

// The dose received over a period, from the record's sums: Σ pulses ÷ sensitivity over the
// counted seconds (µSv/h × seconds) divided by 3,600 s/h gives µSv. A gap (no sound, no
// counted second, or no usable sensitivity) adds no dose and is said as missing hours, never
// filled in.
//
// Its standard uncertainty has two parts, added in quadrature:
//   counting     D/√N for the N pulses behind it (Poisson), exact for one sensitivity
//                throughout and close for a few similar ones;
//   sensitivity  D·u_rel(S), the calibration's own relative standard uncertainty, which
//                does not average out over a long period.
// The 95 % interval is D ± 1.96·u, not below 0.
class DoseReceived
{
public:
    struct Sums
    {
        double doseSum = 0.0;          // Σ pulses ÷ sensitivity, µSv/h × s
        std::int64_t counts = 0;       // pulses in the counted seconds
        std::int64_t countedSeconds = 0;
        std::int64_t doseSeconds = 0;  // counted seconds with a usable sensitivity
        std::int64_t periodSeconds = 0; // the period's length so far
    };

    struct Result
    {
        double microsieverts = 0.0;
        double countingUncertainty = 0.0;    // µSv, standard
        double sensitivityUncertainty = 0.0; // µSv, standard
        double uncertainty = 0.0;            // µSv, both combined
        double lower95 = 0.0;                // µSv
        double upper95 = 0.0;
        double missingHours = 0.0;           // of the period, without a dose
    };

    // `sensitivityRelativeUncertainty` is u_rel(S), 0–1, or 0 when unknown.
    static Result of(const Sums &sums, double sensitivityRelativeUncertainty);

    // The station's running totals: the current UTC day, month and year so far, and since
    // the start date the user set (a reset is a new start date; the record keeps all).
    struct Totals
    {
        std::int64_t sinceUtcMilliseconds = 0;
        Result day;
        Result month;
        Result year;
        Result since;
    };
};

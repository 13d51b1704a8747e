#pragma once

#include "DeadTime.h"
#include "Meter.h"
#include "NetRate.h"
#include "RateAverages.h"
#include "SampleStatistics.h"
#include "SharpExcursions.h"
#include "SourceKind.h"

#include <QMetaType>
#include <QString>

#include <array>
#include <cstdint>
#include <optional>

// One handled second, as every consumer sees it: the window, the console mode, the record
// and the publishers. The texts are exactly what the four result fields show; the numbers
// beside them are the values behind those texts.
struct Reading
{
    // Wall-clock time at which the second ended (its last sample was taken), in milliseconds
    // since the Unix epoch, UTC: the time it was handed over less the sound the input had
    // already taken after it, so seconds handed over together after a stall stay a second
    // apart. Never after the hand-over, and never before the previous reading's unless the wall
    // clock was set back. A fast replay or simulation runs ahead of any clock: its seconds are
    // dated on the sound's own clock from the Start (the Start's wall-clock time plus
    // soundMilliseconds), as they would have been heard live.
    std::int64_t endedUtcMilliseconds = 0;
    // Where this second ends on the sound's own clock, in milliseconds since Start: every
    // handled second and all sound lost before it. Unlike the wall clock it runs at the
    // sound's pace in a fast replay and never jumps; the averages use it.
    std::int64_t soundMilliseconds = 0;

    // Texts, values, the detector settings used and the settings problems of this second.
    Meter::BufferReport report;

    // Sound lost since the previous reading (in the ring or in the sound server), in
    // samples at 22,050 per second; the lost time was not counted and is a gap.
    std::int64_t samplesLost = 0;

    // The input: its kind and its label ("" for the sound card's default input).
    SourceKind source = SourceKind::SoundCard;
    QString inputLabel;

    // Whether the samples were inverted (255 − sample) before counting, and the tube's dead
    // time in seconds where known.
    bool invertInput = false;
    std::optional<double> deadTimeSeconds;

    // The range and rail counts of this second's samples, as counted (after any inversion);
    // all zero for a second that brought no samples.
    SampleStatistics samples;
    // The sharp excursions that began in this second's samples, the pulses as they look whatever
    // the detector's settings: beside report.bufferPulses, what the detector missed. All zero
    // for a second that brought no samples.
    SharpExcursions::Second sharp;

    // Mean rates over the last 1, 5, 15 and 60 minutes and since Start, with their 95 %
    // intervals, including this second.
    RateAverages::Averages averages;

    // The one-minute average corrected for the tube's dead time, with its interval, or
    // "saturated"; absent without a dead time or without a counted second in the last minute.
    // It corrects the average rather than the CPM field because the average is over counted
    // seconds only (the CPM field divides by every handled second, short ones included), and
    // the correction needs the rate of the seconds the tube was really heard.
    std::optional<DeadTime::CorrectedRate> deadTimeCorrected;

    // The background learned for this input (its counts over its counted seconds), absent
    // until one is learned; and the net rate of each averaging window above it, in counts per
    // second with its decision threshold and detection limit (NetRate), absent for a window
    // without a counted second or without a background.
    std::optional<NetRate::Counting> background;
    std::array<std::optional<NetRate::Result>, 4> net;

    // Whether this second's rates are doses: the one rule everything after the dose field
    // goes by (the record, the JSON, MQTT, the metrics, the history, the alarms). A
    // sensitivity gives a dose when the dose field can use it and it is above 0; a
    // sensitivity of 0 or below, or one that is no number, gives no dose anywhere, whatever
    // the dose field's own arithmetic shows.
    bool givesDose() const
    {
        return report.doseMicrosievertsPerHour && report.sensitivity && *report.sensitivity > 0.0f;
    }
    // The sensitivity that turns rates into doses (µSv/h = counts per second ÷ it), in counts
    // per second per µSv/h, when the second gives a dose.
    std::optional<double> doseSensitivity() const
    {
        return givesDose() ? std::optional<double>(*report.sensitivity) : std::nullopt;
    }
    // The dose field's value in µSv/h, when the second gives a dose.
    std::optional<float> dose() const
    {
        return givesDose() ? report.doseMicrosievertsPerHour : std::nullopt;
    }
};

Q_DECLARE_METATYPE(Reading)

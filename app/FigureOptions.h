#pragma once

#include "Calibration.h"
#include "CommandLineOption.h"
#include "RecordFigures.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

struct MeterOptions;

// The command line of the figures drawn from the record and the counts: the background, the
// dose received, the precision a console measurement runs to, and the calibration.
struct FigureOptions
{
    // The background span, the dose's start date and the sensitivity's uncertainty; the
    // source is the record's.
    RecordFigures::Settings record;
    // --until-precision: end the console measurement once the mean since Start is known to
    // this share (0.05 for ±5 %) at 95 %.
    std::optional<double> untilPrecisionShare;
    // --dose-summary with --export: write the dose received per day, month and year instead
    // of the seconds.
    bool doseSummary = false;

    // --calibrate: work out the sensitivity from the record and exit, measuring nothing.
    struct Calibrating
    {
        enum class Method { Reference, CheckSource } method = Method::Reference;
        // The span of the record counted beside the reference, or with the source in place.
        std::int64_t fromUtcMilliseconds = 0;
        std::int64_t toUtcMilliseconds = 0;
        // The reference's mean dose rate over the span, or the source's at its reference
        // distance, with the distances (check source only).
        Calibration::CheckSource reference;
        QString isotope;
    };
    std::optional<Calibrating> calibration;

    // The rows of the command line's table.
    static QList<CommandLineOption> table();
    // Once every option of `given` is read: the rules between them and with the modes of
    // `options`. Returns why the options cannot be used, or "".
    QString complete(const QStringList &given, const MeterOptions &options) const;
};

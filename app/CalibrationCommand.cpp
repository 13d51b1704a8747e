#include "CalibrationCommand.h"

#include "Calibration.h"
#include "HeadlessMeter.h"
#include "RecordReader.h"
#include "StandardError.h"
#include "StandardOutput.h"

#include <QLocale>

#include <cstdio>
#include <memory>

namespace {

// The counts and counted seconds of the minutes of `source` that begin in [from, to).
std::optional<NetRate::Counting> countsIn(const RecordReader &reader, std::int64_t fromUtcMilliseconds,
                                          std::int64_t toUtcMilliseconds, SourceKind source)
{
    NetRate::Counting counting;
    const bool read = reader.forEachMinute(fromUtcMilliseconds, toUtcMilliseconds, source, [&](const RecordReader::Bin &minute) {
        counting.counts += minute.counts;
        counting.seconds += double(minute.countedSeconds);
        return true;
    });
    if (!read)
        return std::nullopt;
    return counting;
}

QString percent(double share)
{
    return QLocale::c().toString(share * 100.0, 'f', 1);
}

} // namespace

int CalibrationCommand::run(const MeterOptions &options)
{
    const FigureOptions::Calibrating &calibrating = *options.figures.calibration;
    QString error;
    const std::unique_ptr<RecordReader> reader = RecordReader::open(options.recordFile, &error);
    if (!reader) {
        StandardError::error(error);
        return HeadlessMeter::statusBadInput;
    }
    const auto span = countsIn(*reader, calibrating.fromUtcMilliseconds, calibrating.toUtcMilliseconds,
                               options.recordSource);
    if (!span) {
        StandardError::error(QStringLiteral("Cannot read the record: %1").arg(reader->lastError()));
        return HeadlessMeter::statusFailed;
    }
    std::optional<Calibration::Sensitivity> sensitivity;
    Calibration::Problem problem = Calibration::Problem::None;
    QString counted = QStringLiteral("%1 counts in %2 s").arg(span->counts).arg(span->seconds, 0, 'f', 0);
    if (calibrating.method == FigureOptions::Calibrating::Method::Reference) {
        sensitivity = Calibration::fromReference(calibrating.reference.referenceMicrosievertsPerHour,
                                                 calibrating.reference.referenceRelativeUncertainty, *span, &problem);
    } else {
        const auto background = countsIn(*reader, *options.figures.record.backgroundFromUtcMilliseconds,
                                         *options.figures.record.backgroundToUtcMilliseconds, options.recordSource);
        if (!background) {
            StandardError::error(QStringLiteral("Cannot read the record: %1").arg(reader->lastError()));
            return HeadlessMeter::statusFailed;
        }
        counted += QStringLiteral(" with the source, %1 counts in %2 s of background")
                       .arg(background->counts)
                       .arg(background->seconds, 0, 'f', 0);
        sensitivity = Calibration::fromCheckSource(calibrating.reference, *background, *span, &problem);
    }
    if (!sensitivity) {
        const QString why = problem == Calibration::Problem::NotAboveBackground
                                ? QStringLiteral("the source is not seen above the background (%1)").arg(counted)
                                : QStringLiteral("nothing of this input is recorded in the span (%1)").arg(counted);
        StandardError::error(QStringLiteral("Cannot calibrate: %1.").arg(why));
        return HeadlessMeter::statusBadInput;
    }
    const QLocale c = QLocale::c();
    const QString value = c.toString(sensitivity->countsPerSecondPerMicrosievertPerHour, 'g', 4);
    const QString isotope = calibrating.isotope.isEmpty() ? QStringLiteral("the field it was calibrated in")
                                                          : calibrating.isotope;
    const QString text =
        QStringLiteral("Sensitivity: %1 cps per uSv/h, ±%2 % (counting %3 %, reference %4 %), from %5; it holds for %6.\n"
                       "Use: --sensitivity %1 --sensitivity-uncertainty %2\n")
            .arg(value, percent(sensitivity->relativeUncertainty), percent(sensitivity->countingRelativeUncertainty),
                 percent(sensitivity->referenceRelativeUncertainty), counted, isotope);
    if (const QString failure = StandardOutput::write(text.toUtf8()); !failure.isEmpty()) {
        StandardError::error(QStringLiteral("Cannot write to standard output (%1).").arg(failure));
        return HeadlessMeter::statusFailed;
    }
    return HeadlessMeter::statusDone;
}

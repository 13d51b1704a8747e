#include "ModuleEntries.h"

#include "CalibrationCommand.h"
#include "CsvExporter.h"
#include "DoseSummary.h"
#include "HeadlessMeter.h"
#include "MeterOptions.h"
#include "RecordReader.h"
#include "StandardError.h"
#include "StationServiceSet.h"

#include <QDateTime>

#include <memory>

namespace {

// An export's or a dose summary's outcome as the exit status, its reason said on standard error.
int exportStatus(CsvExporter::State state, const QString &error)
{
    switch (state) {
    case CsvExporter::State::Written:
        return HeadlessMeter::statusDone;
    case CsvExporter::State::Refused:
        StandardError::error(error);
        return HeadlessMeter::statusBadInput;
    default:
        StandardError::error(error);
        return HeadlessMeter::statusFailed;
    }
}

// --export: the record's rows as CSV, with no window and no measurement. A record that is
// missing or not ours, or an output that is the record itself, is bad input (status 2); a
// file that cannot be written, and an export that finds nothing to write, is a failure.
int exportRecord(const MeterOptions &options)
{
    QString error;
    const std::unique_ptr<RecordReader> reader = RecordReader::open(options.recordFile, &error);
    if (!reader) {
        StandardError::error(error);
        return HeadlessMeter::statusBadInput;
    }
    if (options.figures.doseSummary) {
        DoseSummary::Request summary;
        summary.source = options.recordSource;
        summary.fromUtcMilliseconds = options.exportFrom.value_or(summary.fromUtcMilliseconds);
        summary.toUtcMilliseconds = options.exportTo.value_or(summary.toUtcMilliseconds);
        summary.sinceUtcMilliseconds = options.figures.record.doseSinceUtcMilliseconds;
        summary.sensitivityRelativeUncertainty = options.figures.record.sensitivityRelativeUncertainty;
        summary.nowUtcMilliseconds = QDateTime::currentMSecsSinceEpoch();
        return exportStatus(DoseSummary::write(*reader, summary, options.exportFile, &error), error);
    }
    CsvExporter::Request request;
    request.source = options.exportSource;
    request.fromUtcMilliseconds = options.exportFrom.value_or(request.fromUtcMilliseconds);
    request.toUtcMilliseconds = options.exportTo.value_or(request.toUtcMilliseconds);
    request.rows = options.exportPerMinute ? CsvExporter::Rows::Minutes : CsvExporter::Rows::Seconds;
    return exportStatus(CsvExporter::write(*reader, request, options.exportFile, &error), error);
}

} // namespace

StationServices *kovarinMakeStationServices(const StationServices::Parts &parts)
{
    return new StationServiceSet(parts);
}

int kovarinRunRecordCommand(const MeterOptions &options)
{
    return options.exportFile.isEmpty() ? CalibrationCommand::run(options) : exportRecord(options);
}

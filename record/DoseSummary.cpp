/*
 * Builds a CSV table of dose per day, month and year, closed by a row for the whole time since a
 * start, and writes it out. csv() takes the sums from the reader, cuts each period to the span and
 * to the present, and passes sums and length to DoseReceived for the figures that row() formats.
 * write() checks the output and the record first, then has csv() make the whole text before it
 * opens anything, so a read error leaves the output as it was.
 */
#include "DoseSummary.h"

#include "DoseReceived.h"
#include "RecordReader.h"
#include "RecordSchema.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>

// The ten columns are in the order row() appends them, and the two must change together.
const char *const DoseSummary::header = "period,start_utc,hours,missing_hours,dose_usv,counting_u_usv,"
                                        "sensitivity_u_usv,u_usv,low95_usv,high95_usv";

namespace {

QByteArray fixed(double value, int decimals)
{
    return QByteArray::number(value, 'f', decimals);
}

// Appends one line to `out`. `seconds` is the length counted, not the calendar length: 5400 gives
// 1.500 hours.
void row(QByteArray &out, const char *period, std::int64_t startUtcMilliseconds, std::int64_t seconds,
         const DoseReceived::Result &dose)
{
    out += period;
    out += ',';
    out += QByteArray::fromStdString(CsvExporter::utcText(startUtcMilliseconds));
    for (const QByteArray &field :
         {fixed(double(seconds) / 3600.0, 3), fixed(dose.missingHours, 3), fixed(dose.microsieverts, 6),
          fixed(dose.countingUncertainty, 6), fixed(dose.sensitivityUncertainty, 6), fixed(dose.uncertainty, 6),
          fixed(dose.lower95, 6), fixed(dose.upper95, 6)}) {
        out += ',';
        out += field;
    }
    out += "\r\n";
}

} // namespace

// `error` is set when a read fails and otherwise left alone. A period type with no entries just
// adds no rows.
std::optional<QByteArray> DoseSummary::csv(const RecordReader &reader, const Request &request, QString *error)
{
    QByteArray out("\xEF\xBB\xBF");
    out += header;
    out += "\r\n";
    // No time after the present is counted, or the rest of the current day, month or year would
    // show as hours without a dose.
    const std::int64_t end = std::min(request.toUtcMilliseconds, request.nowUtcMilliseconds);
    const std::pair<RecordReader::Calendar, const char *> calendars[] = {
        {RecordReader::Calendar::Day, "day"}, {RecordReader::Calendar::Month, "month"}, {RecordReader::Calendar::Year, "year"}};
    for (const auto &[calendar, name] : calendars) {
        const auto periods = reader.calendarSums(request.fromUtcMilliseconds, end, request.source, calendar);
        if (!periods) {
            *error = QStringLiteral("cannot read the record: %1").arg(reader.lastError());
            return std::nullopt;
        }
        for (const RecordReader::Bin &period : *periods) {
            // A period counts from its start (or the span's) to its end (or the span's, or now).
            const std::int64_t from = std::max(period.startUtcMilliseconds, request.fromUtcMilliseconds);
            // A day of 86400 s with `end` at 06:30 is cut there: 23400 s, written as 6.500 hours.
            const std::int64_t to = std::min(period.startUtcMilliseconds + period.lengthSeconds * 1000, end);
            // Never negative, even if the span ends before it starts; a part of a second is
            // dropped.
            const std::int64_t seconds = std::max<std::int64_t>(0, to - from) / 1000;
            // The row shows the calendar start of the period, even where the span begins later and
            // the hours are counted from there.
            row(out, name, period.startUtcMilliseconds, seconds,
                DoseReceived::of({period.doseSum, period.counts, period.countedSeconds, period.doseSeconds, seconds},
                                 request.sensitivityRelativeUncertainty));
        }
    }
    std::int64_t since = request.sinceUtcMilliseconds;
    if (since <= 0) {
        const auto extent = reader.extent(request.source);
        // A recorded time is the end of its second, so 1000 ms are taken off to get its start. A
        // first second that ended at 10:00:00 began at 09:59:59, and the row starts at 09:00. With
        // nothing recorded the row has no length.
        since = extent ? RecordSchema::binOf(extent->first - 1000, RecordSchema::hourMilliseconds) : end;
    }
    const auto sums = reader.hourSumsOutside(since, end + RecordSchema::hourMilliseconds, request.source, {});
    if (!sums) {
        *error = QStringLiteral("cannot read the record: %1").arg(reader.lastError());
        return std::nullopt;
    }
    const std::int64_t seconds = std::max<std::int64_t>(0, end - since) / 1000;
    row(out, "since", since, seconds,
        DoseReceived::of({sums->doseSum, sums->counts, sums->countedSeconds, sums->doseSeconds, seconds},
                         request.sensitivityRelativeUncertainty));
    return out;
}

CsvExporter::State DoseSummary::write(const RecordReader &reader, const Request &request, const QString &outputPath,
                                      QString *error)
{
    *error = CsvExporter::refusal(reader.path(), outputPath);
    // `error` doubles as the result of the check: empty means the output may be used, and it then
    // stays empty after Written.
    if (!error->isEmpty())
        return CsvExporter::State::Refused;
    // Nothing of the kind asked for: no summary of zeros, which would read as no dose, but
    // what the record does hold, as the export says it.
    if (!reader.extent(request.source)) {
        *error = CsvExporter::tr("nothing to export: the record %1 holds %2; %3")
                     .arg(reader.path(),
                          CsvExporter::tr("no seconds of %1 runs").arg(QString::fromLatin1(sourceKindName(request.source))),
                          reader.describeHoldings());
        return CsvExporter::State::Empty;
    }
    const std::optional<QByteArray> text = csv(reader, request, error);
    if (!text)
        return CsvExporter::State::Failed;
    // A pipe, a terminal or a character device (/dev/stdout) takes the text directly; a file
    // is written under a temporary name and takes its own once complete.
    const QFileInfo target(outputPath);
    // A path that does not exist yet goes on to the QSaveFile below; a folder or a disk was
    // refused above.
    if (target.exists() && !target.isFile()) {
        QFile device(outputPath);
        // The text goes out in one write, and a short one counts as a failure.
        if (!device.open(QIODevice::WriteOnly | QIODevice::Unbuffered) || device.write(*text) != text->size()) {
            *error = QStringLiteral("cannot write %1: %2").arg(outputPath, device.errorString());
            return CsvExporter::State::Failed;
        }
        return CsvExporter::State::Written;
    }
    QSaveFile file(outputPath);
    // The order matters: commit() is reached only once the whole text is written. On a failure
    // before that, `file` drops its temporary file as it goes out of scope, and an existing output
    // keeps its content.
    if (!file.open(QIODevice::WriteOnly) || file.write(*text) != text->size() || !file.commit()) {
        *error = QStringLiteral("cannot write %1: %2").arg(outputPath, file.errorString());
        return CsvExporter::State::Failed;
    }
    return CsvExporter::State::Written;
}

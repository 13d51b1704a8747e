#include "StationApi.h"

#include "HistoryBins.h"
#include "ReadingJson.h"
#include "RecordReader.h"
#include "RecordSchema.h"
#include "StationStatus.h"
#include "TubePresets.h"

#include <QDateTime>
#include <QJsonArray>

#include <limits>
#include <optional>

namespace {

QString isoTime(std::int64_t utcMilliseconds)
{
    return QDateTime::fromMSecsSinceEpoch(utcMilliseconds, Qt::UTC).toString(Qt::ISODateWithMs);
}

QJsonValue isoOrNull(const std::optional<std::int64_t> &utcMilliseconds)
{
    return utcMilliseconds ? QJsonValue(isoTime(*utcMilliseconds)) : QJsonValue(QJsonValue::Null);
}

StationApi::Answer error(int status, const QString &message)
{
    return {status, QJsonObject{{QStringLiteral("error"), message}}};
}

// An ISO 8601 time as milliseconds since the epoch; one without an offset is read as UTC.
std::optional<std::int64_t> parseTime(const QString &text)
{
    QDateTime time = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!time.isValid())
        return std::nullopt;
    if (time.timeSpec() == Qt::LocalTime)
        time.setTimeSpec(Qt::UTC);
    return time.toMSecsSinceEpoch();
}

// The preset whose sensitivity and dead time the reading was measured with, as the window's
// preset menu would show it checked; none for figures typed by hand.
const TubePreset *presetOf(const Reading &reading)
{
    if (!reading.report.sensitivity)
        return nullptr;
    for (const TubePreset &preset : TubePresets::all) {
        if (float(preset.sensitivity()) == *reading.report.sensitivity && preset.deadTimeSeconds == reading.deadTimeSeconds)
            return &preset;
    }
    return nullptr;
}

QJsonValue figureValue(const std::optional<HistoryBins::Figure> &figure, double (*part)(const HistoryBins::Figure &))
{
    return figure ? QJsonValue(part(*figure)) : QJsonValue(QJsonValue::Null);
}

} // namespace

StationApi::StationApi(const StationStatus *status, QString recordPath, SourceKind source)
    : m_status(status)
    , m_recordPath(std::move(recordPath))
    , m_source(source)
    , m_wallClock([] { return QDateTime::currentMSecsSinceEpoch(); })
{
}

StationApi::~StationApi() = default;

StationApi::Answer StationApi::now() const
{
    if (!m_status->lastReading())
        return error(503, QStringLiteral("No reading yet: the measurement has not handled a second."));
    return {200, ReadingJson::object(*m_status->lastReading(), m_status->verdict().judgement())};
}

QJsonObject StationApi::status() const
{
    QJsonObject status;
    status[QStringLiteral("station")] = m_status->stationId();
    status[QStringLiteral("version")] = QStringLiteral(KOVARIN_VERSION);
    const std::optional<Reading> &last = m_status->lastReading();
    status[QStringLiteral("live")] = last && m_wallClock() - last->endedUtcMilliseconds <= liveMilliseconds;
    if (!last) {
        status[QStringLiteral("state")] = QJsonValue::Null;
        return status;
    }
    const Meter::BufferReport &report = last->report;
    status[QStringLiteral("input")] = QJsonObject{
        {QStringLiteral("source"), QString::fromLatin1(sourceKindName(last->source))},
        {QStringLiteral("label"), last->inputLabel},
    };
    const TubePreset *preset = presetOf(*last);
    status[QStringLiteral("tube")] = QJsonObject{
        {QStringLiteral("preset"), preset ? QJsonValue(QString::fromUtf8(preset->name)) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("sensitivity"),
         report.sensitivity ? QJsonValue(StationStatus::fromSingle(*report.sensitivity)) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("deadTimeSeconds"),
         last->deadTimeSeconds ? QJsonValue(*last->deadTimeSeconds) : QJsonValue(QJsonValue::Null)},
    };
    // The total field changes only when a pulse is counted; until then it shows the count so far.
    status[QStringLiteral("fields")] = QJsonObject{
        {QStringLiteral("elapsed"), QString::fromStdString(report.elapsedText)},
        {QStringLiteral("total"),
         report.totalText ? QString::fromStdString(*report.totalText) : QString::number(report.totalCount)},
        {QStringLiteral("cpm"), QString::fromStdString(report.cpmText)},
        {QStringLiteral("dose"), QString::fromStdString(report.doseText)},
    };
    status[QStringLiteral("state")] = m_status->stateJson();
    return status;
}

std::optional<SourceKind> StationApi::sourceAsked(const QUrlQuery &query) const
{
    if (!query.hasQueryItem(QStringLiteral("source")))
        return m_source;
    return sourceKindFromName(query.queryItemValue(QStringLiteral("source"), QUrl::FullyDecoded).toStdString());
}

StationApi::Answer StationApi::history(const QUrlQuery &query) const
{
    const std::optional<SourceKind> asked = sourceAsked(query);
    if (!asked)
        return error(400, QStringLiteral("source must be sound-card, replay or simulation."));
    const SourceKind source = *asked;
    QString problem;
    RecordReader *record = reader(&problem);
    if (!record && !problem.isEmpty() && RecordSchema::inspect(m_recordPath) != RecordSchema::FileKind::Missing)
        return error(503, problem);

    const std::int64_t now = m_wallClock();
    HistoryBins::Bins shown;
    if (query.hasQueryItem(QStringLiteral("span"))) {
        const QString span = query.queryItemValue(QStringLiteral("span"), QUrl::FullyDecoded);
        std::int64_t spanSeconds = HistoryBins::everything;
        if (span != QLatin1String("all")) {
            spanSeconds = span.toLongLong();
            if (spanSeconds != HistoryBins::tenMinutes && spanSeconds != HistoryBins::oneHour &&
                spanSeconds != HistoryBins::oneDay && spanSeconds != HistoryBins::sevenDays)
                return error(400, QStringLiteral("span must be 600, 3600, 86400, 604800 or all."));
        }
        std::optional<std::int64_t> first;
        if (record && spanSeconds == HistoryBins::everything) {
            if (const auto extent = record->extent(source))
                first = extent->first;
        }
        shown = HistoryBins::at(now, spanSeconds, first);
    } else {
        const std::optional<std::int64_t> to = query.hasQueryItem(QStringLiteral("to"))
            ? parseTime(query.queryItemValue(QStringLiteral("to"), QUrl::FullyDecoded))
            : std::optional<std::int64_t>(now);
        const std::optional<std::int64_t> from = query.hasQueryItem(QStringLiteral("from"))
            ? parseTime(query.queryItemValue(QStringLiteral("from"), QUrl::FullyDecoded))
            : std::optional<std::int64_t>(to ? *to - HistoryBins::oneDay * 1000 : 0);
        if (!from || !to)
            return error(400, QStringLiteral("from and to must be ISO 8601 times, such as 2026-12-22T12:00:00Z."));
        if (*from >= *to)
            return error(400, QStringLiteral("from must lie before to."));
        shown.binSeconds = HistoryBins::binSecondsFor((*to - *from + 999) / 1000);
        if (query.hasQueryItem(QStringLiteral("bin"))) {
            bool ok = false;
            shown.binSeconds = query.queryItemValue(QStringLiteral("bin"), QUrl::FullyDecoded).toLongLong(&ok);
            if (!ok || shown.binSeconds < 60 || shown.binSeconds % 60 != 0 ||
                shown.binSeconds > std::numeric_limits<std::int64_t>::max() / 1000 / 2)
                return error(400, QStringLiteral("bin must be a whole number of minutes, in seconds (60, 300, 3600 …)."));
        }
        shown.fromUtcMilliseconds = HistoryBins::binStart(*from, shown.binSeconds);
        // The last bin is the one that holds the moment just before `to`.
        shown.toUtcMilliseconds = HistoryBins::binStart(*to - 1, shown.binSeconds) + shown.binSeconds * 1000;
    }
    if (shown.count() > mostBins)
        return error(400, QStringLiteral("That asks for %1 bins; at most %2 are given at once: ask for wider bins "
                                         "or a shorter span.")
                              .arg(shown.count())
                              .arg(mostBins));

    QJsonArray bins;
    QJsonArray runStarts;
    if (record) {
        const std::vector<RecordReader::Bin> read =
            record->bins(shown.fromUtcMilliseconds, shown.toUtcMilliseconds, shown.binSeconds, source);
        if (std::int64_t(read.size()) != shown.count()) {
            const QString reason = record->lastError();
            forgetReader();
            return error(503, QStringLiteral("The record cannot be read: %1").arg(reason));
        }
        for (const RecordReader::Bin &bin : read) {
            // A bin without a counted second is a gap: left out, never a rate of 0.
            const std::optional<HistoryBins::Figure> rate = HistoryBins::countRate(bin);
            if (!rate)
                continue;
            const std::optional<HistoryBins::Figure> dose = HistoryBins::dose(bin);
            bins.append(QJsonObject{
                {QStringLiteral("start"), isoTime(bin.startUtcMilliseconds)},
                {QStringLiteral("seconds"), qint64(bin.lengthSeconds)},
                {QStringLiteral("countedSeconds"), qint64(bin.countedSeconds)},
                {QStringLiteral("counts"), qint64(bin.counts)},
                {QStringLiteral("cpm"), rate->value},
                {QStringLiteral("cpmLower95"), rate->lower95()},
                {QStringLiteral("cpmUpper95"), rate->upper95()},
                {QStringLiteral("dose"), figureValue(dose, [](const HistoryBins::Figure &f) { return f.value; })},
                {QStringLiteral("doseLower95"), figureValue(dose, [](const HistoryBins::Figure &f) { return f.lower95(); })},
                {QStringLiteral("doseUpper95"), figureValue(dose, [](const HistoryBins::Figure &f) { return f.upper95(); })},
            });
        }
        for (const RecordReader::Run &run : record->runs(shown.fromUtcMilliseconds, shown.toUtcMilliseconds, source)) {
            if (run.startUtcMilliseconds >= shown.fromUtcMilliseconds)
                runStarts.append(isoTime(run.startUtcMilliseconds));
        }
    }
    QJsonObject body{
        {QStringLiteral("from"), isoTime(shown.fromUtcMilliseconds)},
        {QStringLiteral("to"), isoTime(shown.toUtcMilliseconds)},
        {QStringLiteral("binSeconds"), qint64(shown.binSeconds)},
        {QStringLiteral("source"), QString::fromLatin1(sourceKindName(source))},
        {QStringLiteral("bins"), bins},
        {QStringLiteral("runStarts"), runStarts},
    };
    if (!record)
        body[QStringLiteral("record")] = problem;
    return {200, body};
}

StationApi::Answer StationApi::runs(const QUrlQuery &query) const
{
    const std::optional<SourceKind> asked = sourceAsked(query);
    if (!asked)
        return error(400, QStringLiteral("source must be sound-card, replay or simulation."));
    const SourceKind source = *asked;
    std::optional<std::int64_t> from = std::numeric_limits<std::int64_t>::min() / 2;
    std::optional<std::int64_t> to = std::numeric_limits<std::int64_t>::max() / 2;
    if (query.hasQueryItem(QStringLiteral("from")))
        from = parseTime(query.queryItemValue(QStringLiteral("from"), QUrl::FullyDecoded));
    if (query.hasQueryItem(QStringLiteral("to")))
        to = parseTime(query.queryItemValue(QStringLiteral("to"), QUrl::FullyDecoded));
    if (!from || !to)
        return error(400, QStringLiteral("from and to must be ISO 8601 times, such as 2026-12-22T12:00:00Z."));

    QString problem;
    RecordReader *record = reader(&problem);
    QJsonArray runs;
    if (!record) {
        if (RecordSchema::inspect(m_recordPath) != RecordSchema::FileKind::Missing)
            return error(503, problem);
        return {200, QJsonObject{{QStringLiteral("runs"), runs}, {QStringLiteral("record"), problem}}};
    }
    const std::vector<RecordReader::Run> read = record->runs(*from, *to, source);
    if (read.empty() && !record->lastError().isEmpty()) {
        const QString reason = record->lastError();
        forgetReader();
        return error(503, QStringLiteral("The record cannot be read: %1").arg(reason));
    }
    for (const RecordReader::Run &run : read) {
        runs.append(QJsonObject{
            {QStringLiteral("id"), qint64(run.id)},
            {QStringLiteral("start"), isoTime(run.startUtcMilliseconds)},
            {QStringLiteral("end"), isoOrNull(run.endUtcMilliseconds)},
            {QStringLiteral("firstSecond"), isoOrNull(run.firstSecondUtcMilliseconds)},
            {QStringLiteral("lastSecond"), isoOrNull(run.lastSecondUtcMilliseconds)},
            {QStringLiteral("source"), QString::fromLatin1(sourceKindName(run.source))},
            {QStringLiteral("input"), run.inputLabel},
            {QStringLiteral("threshold"), run.thresholdText},
            {QStringLiteral("deadBand"), run.deadBandText},
            {QStringLiteral("sampleStep"), run.sampleStepText},
            {QStringLiteral("sensitivity"), run.sensitivityText},
            {QStringLiteral("invertInput"), run.invertInput},
            {QStringLiteral("deadTimeSeconds"),
             run.deadTimeSeconds ? QJsonValue(*run.deadTimeSeconds) : QJsonValue(QJsonValue::Null)},
            {QStringLiteral("version"), run.version},
        });
    }
    return {200, QJsonObject{{QStringLiteral("runs"), runs}}};
}

RecordReader *StationApi::reader(QString *error) const
{
    if (m_reader)
        return m_reader.get();
    if (m_recordPath.isEmpty()) {
        *error = QStringLiteral("The meter keeps no record (--no-record).");
        return nullptr;
    }
    // The record begins with the first Start: not there yet is no fault.
    if (RecordSchema::inspect(m_recordPath) == RecordSchema::FileKind::Missing) {
        *error = QStringLiteral("Nothing recorded yet; the record begins at the first Start.");
        return nullptr;
    }
    m_reader = RecordReader::open(m_recordPath, error);
    return m_reader.get();
}

void StationApi::forgetReader() const
{
    m_reader.reset();
}

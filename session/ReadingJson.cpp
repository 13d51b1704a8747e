#include "ReadingJson.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>

#include <charconv>
#include <cmath>

namespace {

// A single-precision value as the double with the same shortest decimal form, so that 42.85714f
// is written 42.85714 and not 42.857139587402344.
double shortest(float value)
{
    char text[32];
    const auto written = std::to_chars(text, text + sizeof text, value);
    double result = value;
    std::from_chars(text, written.ptr, result);
    return result;
}

QJsonValue valueOrNull(const std::optional<double> &value)
{
    return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

QJsonObject averageObject(const RateAverages::Average &average)
{
    // No counted second: no rate, never a rate of 0.
    const bool measured = average.countedSeconds > 0;
    return {
        {QStringLiteral("counts"), qint64(average.counts)},
        {QStringLiteral("seconds"), qint64(average.countedSeconds)},
        {QStringLiteral("cpm"), measured ? QJsonValue(average.countsPerMinute()) : QJsonValue()},
        {QStringLiteral("cpmHalfWidth95"), measured ? QJsonValue(average.halfWidth95PerMinute()) : QJsonValue()},
        {QStringLiteral("cpmLower95"), measured ? QJsonValue(average.lower95() * 60.0) : QJsonValue()},
        {QStringLiteral("cpmUpper95"), measured ? QJsonValue(average.upper95() * 60.0) : QJsonValue()},
    };
}

} // namespace

QJsonObject ReadingJson::object(const Reading &reading)
{
    const Meter::BufferReport &report = reading.report;
    QJsonObject json;
    json[QStringLiteral("time")] = QDateTime::fromMSecsSinceEpoch(reading.endedUtcMilliseconds, Qt::UTC)
                                       .toString(Qt::ISODateWithMs);
    json[QStringLiteral("utcMs")] = qint64(reading.endedUtcMilliseconds);
    json[QStringLiteral("soundMs")] = qint64(reading.soundMilliseconds);
    json[QStringLiteral("elapsedSeconds")] = qint64(report.elapsedSeconds);
    json[QStringLiteral("totalCount")] = qint64(report.totalCount);
    json[QStringLiteral("pulses")] = report.bufferPulses;
    json[QStringLiteral("sharpExcursions")] = reading.sharp.excursions();
    json[QStringLiteral("counted")] = report.counted;

    // The CPM field and its uncertainty, from the counts it is made of.
    const RateAverages::Average minute = RateAverages::average(report.minuteCounts, report.minuteSeconds);
    json[QStringLiteral("cpm")] = shortest(report.countsPerMinute);
    json[QStringLiteral("cpmCounts")] = qint64(report.minuteCounts);
    json[QStringLiteral("cpmSeconds")] = qint64(report.minuteSeconds);
    json[QStringLiteral("cpmHalfWidth95")] = minute.halfWidth95PerMinute();
    json[QStringLiteral("cpmLower95")] = minute.lower95() * 60.0;
    json[QStringLiteral("cpmUpper95")] = minute.upper95() * 60.0;

    std::optional<double> dose;
    std::optional<double> doseHalfWidth;
    std::optional<double> doseLower;
    std::optional<double> doseUpper;
    if (reading.givesDose()) {
        const double sensitivity = *reading.doseSensitivity();
        dose = shortest(*reading.dose());
        doseHalfWidth = minute.halfWidth95() / sensitivity;
        doseLower = minute.lower95() / sensitivity;
        doseUpper = minute.upper95() / sensitivity;
    }
    json[QStringLiteral("dose")] = valueOrNull(dose);
    json[QStringLiteral("doseHalfWidth95")] = valueOrNull(doseHalfWidth);
    json[QStringLiteral("doseLower95")] = valueOrNull(doseLower);
    json[QStringLiteral("doseUpper95")] = valueOrNull(doseUpper);
    json[QStringLiteral("sensitivity")] =
        valueOrNull(report.sensitivity ? std::optional<double>(shortest(*report.sensitivity)) : std::nullopt);

    json[QStringLiteral("threshold")] = report.threshold;
    json[QStringLiteral("deadBand")] = report.deadBand;
    json[QStringLiteral("sampleStep")] = report.sampleStep;
    QJsonArray unusable;
    const std::pair<bool, const char *> problems[] = {{report.problems.threshold, "threshold"},
                                                       {report.problems.deadBand, "deadBand"},
                                                       {report.problems.sampleStep, "sampleStep"},
                                                       {report.problems.sensitivity, "sensitivity"}};
    for (const auto &[problem, name] : problems) {
        if (problem)
            unusable.append(QLatin1String(name));
    }
    json[QStringLiteral("unusable")] = unusable;

    json[QStringLiteral("samplesLost")] = qint64(reading.samplesLost);
    json[QStringLiteral("source")] = QString::fromLatin1(sourceKindName(reading.source));
    json[QStringLiteral("input")] = reading.inputLabel;
    json[QStringLiteral("invertInput")] = reading.invertInput;
    json[QStringLiteral("deadTimeSeconds")] = valueOrNull(reading.deadTimeSeconds);

    QJsonObject averages;
    const char *windowNames[] = {"1min", "5min", "15min", "60min"};
    for (std::size_t w = 0; w < reading.averages.windows.size(); ++w)
        averages[QLatin1String(windowNames[w])] = averageObject(reading.averages.windows[w]);
    averages[QStringLiteral("sinceStart")] = averageObject(reading.averages.sinceStart);
    json[QStringLiteral("averages")] = averages;

    // The background learned from the record and each window's net rate above it.
    json[QStringLiteral("background")] =
        reading.background ? QJsonValue(QJsonObject{{QStringLiteral("counts"), qint64(reading.background->counts)},
                                                    {QStringLiteral("seconds"), reading.background->seconds},
                                                    {QStringLiteral("cpm"), reading.background->countsPerSecond() * 60.0}})
                           : QJsonValue();
    QJsonObject net;
    for (std::size_t w = 0; w < reading.net.size(); ++w) {
        const std::optional<NetRate::Result> &result = reading.net[w];
        net[QLatin1String(windowNames[w])] =
            result ? QJsonValue(QJsonObject{
                         {QStringLiteral("cpm"), result->net * 60.0},
                         {QStringLiteral("cpmUncertainty"), result->uncertainty * 60.0},
                         {QStringLiteral("decisionThresholdCpm"), result->decisionThreshold * 60.0},
                         {QStringLiteral("detectionLimitCpm"),
                          result->detectionLimit ? QJsonValue(*result->detectionLimit * 60.0) : QJsonValue()},
                         {QStringLiteral("aboveBackground"), result->aboveBackground},
                     })
                   : QJsonValue();
    }
    json[QStringLiteral("net")] = net;

    if (reading.deadTimeCorrected) {
        const DeadTime::CorrectedRate &corrected = *reading.deadTimeCorrected;
        const auto figure = [&corrected](double value) { return corrected.saturated ? QJsonValue() : QJsonValue(value); };
        json[QStringLiteral("deadTimeCorrected")] = QJsonObject{
            {QStringLiteral("measuredCps"), corrected.measuredCountsPerSecond},
            {QStringLiteral("saturated"), corrected.saturated},
            {QStringLiteral("cps"), figure(corrected.countsPerSecond)},
            {QStringLiteral("cpsLower95"), figure(corrected.lower95)},
            {QStringLiteral("cpsUpper95"), valueOrNull(corrected.upper95)},
        };
    } else {
        json[QStringLiteral("deadTimeCorrected")] = QJsonValue();
    }
    return json;
}

QByteArray ReadingJson::line(const Reading &reading)
{
    return QJsonDocument(object(reading)).toJson(QJsonDocument::Compact);
}

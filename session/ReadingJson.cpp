/*
 * Turns one reading into a JSON object and writes that object as a single compact line. The
 * overloads without a judgement pass a default one on, so one function builds all the fields. It
 * settles the sensitivity once, from the judgement and the reading, and every dose in the object
 * hangs on it: without it the doses are null while the count rates stay. A figure that does not
 * exist is written as null and keeps its key; only the station is left out when empty.
 */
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
    // to_chars writes the shortest digits that read back as the same float, without a terminating
    // zero, so the parse is bounded by written.ptr. Should the parse fail, result keeps the plain
    // widened value.
    char text[32];
    const auto written = std::to_chars(text, text + sizeof text, value);
    double result = value;
    std::from_chars(text, written.ptr, result);
    return result;
}

// Absence becomes an explicit null, so a reader of the JSON can tell "not known" from 0.
QJsonValue valueOrNull(const std::optional<double> &value)
{
    return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

// A window's mean with its 95 % interval, as a rate and, given the sensitivity that makes it
// one, as a dose. No counted second: no rate, never a rate of 0.
QJsonObject averageObject(const RateAverages::Average &average, std::optional<double> sensitivity)
{
    const bool measured = average.countedSeconds > 0;
    const auto perMinute = [measured](double countsPerSecond) {
        return measured ? QJsonValue(countsPerSecond * 60.0) : QJsonValue();
    };
    // The sensitivity is counts per second per µSv/h, so the rate is divided as it is, before any
    // factor of 60: 0.5 counts per second at a sensitivity of 0.25 is 2 µSv/h. The sensitivity
    // handed in comes from doseSensitivity(), which gives only values above 0, so the division
    // never meets a zero.
    const auto dose = [measured, sensitivity](double countsPerSecond) {
        return measured && sensitivity ? QJsonValue(countsPerSecond / *sensitivity) : QJsonValue();
    };
    return {
        {QStringLiteral("counts"), qint64(average.counts)},
        {QStringLiteral("seconds"), qint64(average.countedSeconds)},
        {QStringLiteral("cpm"), perMinute(average.countsPerSecond)},
        {QStringLiteral("cpmHalfWidth95"), perMinute(average.halfWidth95())},
        {QStringLiteral("cpmLower95"), perMinute(average.lower95())},
        {QStringLiteral("cpmUpper95"), perMinute(average.upper95())},
        {QStringLiteral("dose"), dose(average.countsPerSecond)},
        {QStringLiteral("doseLower95"), dose(average.lower95())},
        {QStringLiteral("doseUpper95"), dose(average.upper95())},
    };
}

} // namespace

// The index one past the timed windows stands for the whole run; a window of 300 seconds is named
// "5min". These names are the keys of both "averages" and "net", so a change here changes both.
QString ReadingJson::windowName(std::size_t window)
{
    if (window >= RateAverages::windowSeconds.size())
        return QStringLiteral("sinceStart");
    return QStringLiteral("%1min").arg(RateAverages::windowSeconds[window] / 60);
}

QJsonObject ReadingJson::object(const Reading &reading)
{
    return object(reading, Judgement());
}

QJsonObject ReadingJson::object(const Reading &reading, const Judgement &judgement)
{
    const Meter::BufferReport &report = reading.report;
    // During a noise storm or saturation the rate is no dose, as without a sensitivity.
    const std::optional<double> sensitivity =
        judgement.ratesAreDoses ? reading.doseSensitivity() : std::optional<double>();
    QJsonObject json;
    // The same instant is given twice, as UTC text with milliseconds and as the plain number in
    // utcMs.
    json[QStringLiteral("time")] = QDateTime::fromMSecsSinceEpoch(reading.endedUtcMilliseconds, Qt::UTC)
                                       .toString(Qt::ISODateWithMs);
    // std::int64_t can be long where qint64 is long long; the cast keeps the choice of QJsonValue
    // constructor unambiguous.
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
    // These belong to the CPM field, which divides by every handled second, short ones included.
    // They can therefore differ from the counts and seconds of the "1min" average, which takes
    // counted seconds only.
    json[QStringLiteral("cpmCounts")] = qint64(report.minuteCounts);
    json[QStringLiteral("cpmSeconds")] = qint64(report.minuteSeconds);
    json[QStringLiteral("cpmHalfWidth95")] = minute.halfWidth95PerMinute();
    json[QStringLiteral("cpmLower95")] = minute.lower95() * 60.0;
    json[QStringLiteral("cpmUpper95")] = minute.upper95() * 60.0;

    // All four stay empty, and so become null, unless the rates count as doses.
    std::optional<double> dose;
    std::optional<double> doseHalfWidth;
    std::optional<double> doseLower;
    std::optional<double> doseUpper;
    if (sensitivity) {
        // Dereferencing is sound here: a sensitivity is present only when givesDose() holds, and
        // then dose() has a value too.
        dose = shortest(*reading.dose());
        // The interval is worked out from the counts in double precision, while the dose itself is
        // the field's own single-precision value.
        doseHalfWidth = minute.halfWidth95() / *sensitivity;
        doseLower = minute.lower95() / *sensitivity;
        doseUpper = minute.upper95() / *sensitivity;
    }
    json[QStringLiteral("dose")] = valueOrNull(dose);
    json[QStringLiteral("doseHalfWidth95")] = valueOrNull(doseHalfWidth);
    json[QStringLiteral("doseLower95")] = valueOrNull(doseLower);
    json[QStringLiteral("doseUpper95")] = valueOrNull(doseUpper);
    // The setting as the meter read it, written even when it gives no dose, such as 0 or during a
    // noise storm. Its presence does not mean that the dose fields are filled.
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
    // The names equal the keys of the settings above, so a reader can look up the value concerned.
    // With no problem the array is empty, not null.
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
    // Past the timed windows the value comes from sinceStart, the same split as in windowName(),
    // so key and figures stay matched.
    for (std::size_t w = 0; w < windowCount; ++w) {
        const RateAverages::Average &average =
            w < reading.averages.windows.size() ? reading.averages.windows[w] : reading.averages.sinceStart;
        averages[windowName(w)] = averageObject(average, sensitivity);
    }
    json[QStringLiteral("averages")] = averages;

    // The background learned from the record and each window's net rate above it.
    json[QStringLiteral("background")] =
        reading.background ? QJsonValue(QJsonObject{{QStringLiteral("counts"), qint64(reading.background->counts)},
                                                    {QStringLiteral("seconds"), reading.background->seconds},
                                                    {QStringLiteral("cpm"), reading.background->countsPerSecond() * 60.0}})
                           : QJsonValue();
    QJsonObject net;
    const auto netDose = [&sensitivity](double countsPerSecond) {
        return sensitivity ? QJsonValue(countsPerSecond / *sensitivity) : QJsonValue();
    };
    // Net rates exist for the timed windows only, so "net" has no "sinceStart". A window without a
    // result keeps its key with null.
    for (std::size_t w = 0; w < reading.net.size(); ++w) {
        const std::optional<NetRate::Result> &result = reading.net[w];
        net[windowName(w)] =
            result ? QJsonValue(QJsonObject{
                         {QStringLiteral("cpm"), result->net * 60.0},
                         {QStringLiteral("cpmUncertainty"), result->uncertainty * 60.0},
                         {QStringLiteral("decisionThresholdCpm"), result->decisionThreshold * 60.0},
                         {QStringLiteral("detectionLimitCpm"),
                          result->detectionLimit ? QJsonValue(*result->detectionLimit * 60.0) : QJsonValue()},
                         {QStringLiteral("aboveBackground"), result->aboveBackground},
                         {QStringLiteral("dose"), netDose(result->net)},
                         {QStringLiteral("doseUncertainty"), netDose(result->uncertainty)},
                     })
                   : QJsonValue();
    }
    json[QStringLiteral("net")] = net;

    // When saturated, the measured rate is still written, but the corrected rate and its lower
    // bound are null, since their stored numbers mean nothing then. The upper bound is optional in
    // its own right and can be missing without saturation.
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
    if (!judgement.station.isEmpty())
        json[QStringLiteral("station")] = judgement.station;
    return json;
}

QByteArray ReadingJson::line(const Reading &reading)
{
    return line(reading, Judgement());
}

// Compact form holds no line breaks, and any inside a string are escaped, so the result is one
// line; the line end itself is left to the caller. QJsonObject keeps its keys sorted, so the
// fields come out in that order and not in the order they were set.
QByteArray ReadingJson::line(const Reading &reading, const Judgement &judgement)
{
    return QJsonDocument(object(reading, judgement)).toJson(QJsonDocument::Compact);
}

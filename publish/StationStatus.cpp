#include "StationStatus.h"

#include "SoundFormat.h"
#include "SourceKind.h"

#include <QDateTime>
#include <QJsonValue>

namespace {

QJsonValue orNull(const std::optional<double> &value)
{
    return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

} // namespace

QString StationStatus::windowKey(std::size_t window)
{
    if (window >= RateAverages::windowSeconds.size())
        return QStringLiteral("since_start");
    return QStringLiteral("%1m").arg(RateAverages::windowSeconds[window] / 60);
}

const RateAverages::Average &StationStatus::windowAverage(const RateAverages::Averages &averages, std::size_t window)
{
    return window < averages.windows.size() ? averages.windows[window] : averages.sinceStart;
}

double StationStatus::fromSingle(float value)
{
    return QString::number(value, 'g', 7).toDouble();
}

StationStatus::StationStatus(QString stationId, const StationWatch *watch, QObject *parent)
    : QObject(parent)
    , m_stationId(std::move(stationId))
    , m_watch(watch)
{
}

void StationStatus::take(const Reading &reading, const StationWatch::Verdict &verdict)
{
    const bool changed = verdict.active != m_verdict.active;
    m_last = reading;
    m_verdict = verdict;
    m_pulses += reading.report.bufferPulses;
    m_samplesLost += reading.samplesLost;
    if (changed)
        emit conditionsChanged();
    emit updated(reading);
}

double StationStatus::soundLostSeconds() const
{
    return double(m_samplesLost) / SoundFormat::samplesPerSecond;
}

std::optional<double> StationStatus::doseSensitivity() const
{
    if (!m_last || !m_verdict.ratesAreDoses())
        return std::nullopt;
    return m_last->doseSensitivity();
}

QJsonObject StationStatus::stateJson() const
{
    if (!m_last)
        return {};
    const Reading &reading = *m_last;
    const Meter::BufferReport &report = reading.report;
    const std::optional<double> sensitivity = doseSensitivity();
    const auto dose = [&sensitivity](double countsPerSecond) -> std::optional<double> {
        if (!sensitivity)
            return std::nullopt;
        return countsPerSecond / *sensitivity;
    };

    QJsonObject averages;
    for (std::size_t w = 0; w < windowCount; ++w) {
        const RateAverages::Average &average = windowAverage(reading.averages, w);
        // A window without a counted second has no rate, never a rate of 0.
        const bool measured = average.countedSeconds > 0;
        const auto perMinute = [measured](double countsPerSecond) {
            return measured ? QJsonValue(countsPerSecond * 60.0) : QJsonValue(QJsonValue::Null);
        };
        const auto doseOf = [measured, &dose](double countsPerSecond) {
            return orNull(measured ? dose(countsPerSecond) : std::nullopt);
        };
        averages.insert(windowKey(w),
                        QJsonObject{{QStringLiteral("cpm"), perMinute(average.countsPerSecond)},
                                    {QStringLiteral("cpm_low"), perMinute(average.lower95())},
                                    {QStringLiteral("cpm_high"), perMinute(average.upper95())},
                                    {QStringLiteral("dose"), doseOf(average.countsPerSecond)},
                                    {QStringLiteral("dose_low"), doseOf(average.lower95())},
                                    {QStringLiteral("dose_high"), doseOf(average.upper95())},
                                    {QStringLiteral("counts"), qint64(average.counts)},
                                    {QStringLiteral("seconds"), qint64(average.countedSeconds)}});
    }

    std::optional<double> shownDose;
    if (sensitivity)
        shownDose = fromSingle(*reading.dose());

    QJsonObject state = m_verdict.toJson();
    state.insert(QStringLiteral("station"), m_stationId);
    state.insert(QStringLiteral("time"),
                 QDateTime::fromMSecsSinceEpoch(reading.endedUtcMilliseconds, Qt::UTC).toString(Qt::ISODateWithMs));
    state.insert(QStringLiteral("source"), QString::fromLatin1(sourceKindName(reading.source)));
    state.insert(QStringLiteral("elapsed_s"), qint64(report.elapsedSeconds));
    state.insert(QStringLiteral("total"), qint64(report.totalCount));
    state.insert(QStringLiteral("cpm"), fromSingle(report.countsPerMinute));
    state.insert(QStringLiteral("dose_usv_h"), orNull(shownDose));
    state.insert(QStringLiteral("counted"), report.counted);
    state.insert(QStringLiteral("averages"), averages);
    state.insert(QStringLiteral("pulses_since_launch"), qint64(m_pulses));
    state.insert(QStringLiteral("sound_lost_s"), soundLostSeconds());
    state.insert(QStringLiteral("net"), netJson());
    state.insert(QStringLiteral("dose_received"), doseReceivedJson());
    return state;
}

QJsonObject StationStatus::netJson() const
{
    QJsonObject net;
    if (!m_last)
        return net;
    const Reading &reading = *m_last;
    net.insert(QStringLiteral("background"),
               reading.background ? QJsonValue(QJsonObject{
                                        {QStringLiteral("cpm"), reading.background->countsPerSecond() * 60.0},
                                        {QStringLiteral("counts"), qint64(reading.background->counts)},
                                        {QStringLiteral("seconds"), reading.background->seconds},
                                    })
                                  : QJsonValue(QJsonValue::Null));
    const std::optional<double> sensitivity = doseSensitivity();
    for (std::size_t w = 0; w < reading.net.size(); ++w) {
        if (!reading.net[w]) {
            net.insert(windowKey(w), QJsonValue::Null);
            continue;
        }
        const NetRate::Result &result = *reading.net[w];
        const auto dose = [&sensitivity](double countsPerSecond) {
            return sensitivity ? QJsonValue(countsPerSecond / *sensitivity) : QJsonValue(QJsonValue::Null);
        };
        net.insert(windowKey(w),
                   QJsonObject{{QStringLiteral("cpm"), result.net * 60.0},
                               {QStringLiteral("cpm_u"), result.uncertainty * 60.0},
                               {QStringLiteral("decision_threshold_cpm"), result.decisionThreshold * 60.0},
                               {QStringLiteral("detection_limit_cpm"),
                                result.detectionLimit ? QJsonValue(*result.detectionLimit * 60.0) : QJsonValue()},
                               {QStringLiteral("above"), result.aboveBackground},
                               {QStringLiteral("dose"), dose(result.net)},
                               {QStringLiteral("dose_u"), dose(result.uncertainty)}});
    }
    return net;
}

QJsonValue StationStatus::doseReceivedJson() const
{
    if (!m_dose)
        return QJsonValue::Null;
    QJsonObject dose;
    dose.insert(QStringLiteral("since"),
                QDateTime::fromMSecsSinceEpoch(m_dose->sinceUtcMilliseconds, Qt::UTC).toString(Qt::ISODate));
    const std::pair<const char *, const DoseReceived::Result *> periods[] = {
        {"since", &m_dose->since}, {"day", &m_dose->day}, {"month", &m_dose->month}, {"year", &m_dose->year}};
    for (const auto &[name, result] : periods) {
        const QString key = QString::fromLatin1(name);
        dose.insert(key + QStringLiteral("_usv"), result->microsieverts);
        dose.insert(key + QStringLiteral("_usv_u"), result->uncertainty);
        dose.insert(key + QStringLiteral("_missing_h"), result->missingHours);
    }
    return dose;
}

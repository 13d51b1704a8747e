#include "StationStatus.h"

#include "ReadingJson.h"
#include "SoundFormat.h"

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
    // The reading as every output gives it, with the station's own figures beside it.
    QJsonObject state = ReadingJson::object(*m_last, m_verdict.judgement());
    state.insert(QStringLiteral("stationId"), m_stationId);
    state.insert(QStringLiteral("pulsesSinceLaunch"), qint64(m_pulses));
    state.insert(QStringLiteral("soundLostSeconds"), soundLostSeconds());
    return state;
}

#include "StationStatus.h"

#include "ReadingJson.h"
#include "SoundFormat.h"

#include <QDateTime>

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
    state.insert(QStringLiteral("doseReceived"), doseReceivedJson());
    return state;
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
        dose.insert(key + QStringLiteral("Microsieverts"), result->microsieverts);
        dose.insert(key + QStringLiteral("UncertaintyMicrosieverts"), result->uncertainty);
        dose.insert(key + QStringLiteral("MissingHours"), result->missingHours);
    }
    return dose;
}

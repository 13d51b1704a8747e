#include "StationStatus.h"

#include "MeasurementSession.h"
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

bool StationStatus::isWindowFilled(const RateAverages::Average &average, std::size_t window)
{
    if (window >= RateAverages::windowSeconds.size())
        return average.countedSeconds > 0;
    return average.countedSeconds > 0 && 2 * average.countedSeconds >= RateAverages::windowSeconds[window];
}

void StationStatus::followMeasuring(const MeasurementSession *session)
{
    connect(session, &MeasurementSession::measurementStarted, this, [this] { setMeasuring(true); });
    connect(session, &MeasurementSession::inputResumed, this, [this] { setMeasuring(true); });
    connect(session, &MeasurementSession::inputInterrupted, this, [this] { setMeasuring(false); });
    connect(session, &MeasurementSession::capturingChanged, this, [this](bool capturing) {
        if (!capturing)
            setMeasuring(false);
    });
}

void StationStatus::setMeasuring(bool measuring)
{
    if (measuring == m_measuring)
        return;
    m_measuring = measuring;
    emit measuringChanged(measuring);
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
    // A window without counted seconds enough has no rate: never a rate of 0, nor a
    // "60-minute" mean of the first seconds.
    QJsonObject averages = state.value(QStringLiteral("averages")).toObject();
    for (std::size_t w = 0; w < windowCount; ++w) {
        if (isWindowFilled(windowAverage(m_last->averages, w), w))
            continue;
        const QString name = ReadingJson::windowName(w);
        QJsonObject average = averages.value(name).toObject();
        for (const char *rate : {"cpm", "cpmHalfWidth95", "cpmLower95", "cpmUpper95", "dose", "doseLower95", "doseUpper95"})
            average.insert(QLatin1String(rate), QJsonValue(QJsonValue::Null));
        averages.insert(name, average);
    }
    state.insert(QStringLiteral("averages"), averages);
    if (!m_measuring) {
        // Nothing is judged while nothing is measured: no condition holds.
        QJsonObject judged = state.value(QStringLiteral("station")).toObject();
        for (const QString &group : {QStringLiteral("alarm"), QStringLiteral("health")}) {
            QJsonObject flags = judged.value(group).toObject();
            for (auto flag = flags.begin(); flag != flags.end(); ++flag) {
                if (flag.value().isBool())
                    flag.value() = false;
            }
            judged.insert(group, flags);
        }
        state.insert(QStringLiteral("station"), judged);
    }
    state.insert(QStringLiteral("measuring"), m_measuring);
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

// The meta-object in this same object file, not in the one the library shares for all its
// classes: the station links the status without linking every publisher.
#include "moc_StationStatus.cpp"

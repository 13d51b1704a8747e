#pragma once

#include "DoseReceived.h"
#include "Reading.h"
#include "StationWatch.h"

#include <QJsonObject>
#include <QObject>
#include <QString>

#include <cstdint>
#include <optional>

class MeasurementSession;

// What the station tells others, in one place for every publisher: the last reading, the
// pulses and the sound lost since the program started, and the watch's conditions.
class StationStatus : public QObject
{
    Q_OBJECT

public:
    // The averaging windows as keys in payloads and labels: "1m", "5m", "15m", "60m", and
    // "since_start" for the mean since Start.
    static constexpr std::size_t windowCount = 5;
    static QString windowKey(std::size_t window);
    static const RateAverages::Average &windowAverage(const RateAverages::Averages &averages, std::size_t window);

    // A single-precision value of the meter as the double with the same 7 significant
    // digits, so that payloads show 1.4 and not 1.3999999761581421.
    static double fromSingle(float value);

    // `watch` gives the alarm levels; the conditions come with each reading.
    StationStatus(QString stationId, const StationWatch *watch, QObject *parent = nullptr);

    // Takes one reading with the watch's verdict on it.
    void take(const Reading &reading, const StationWatch::Verdict &verdict);
    // Follows whether `session` is measuring.
    void followMeasuring(const MeasurementSession *session);

    const QString &stationId() const { return m_stationId; }
    // Names the station, once its kept id is known; before anything is published.
    void setStationId(const QString &stationId) { m_stationId = stationId; }
    const StationWatch &watch() const { return *m_watch; }
    const std::optional<Reading> &lastReading() const { return m_last; }
    // Whether a measurement is under way with its input: not before Start, after Stop or a
    // failure, nor while a lost input is being tried again. Nothing is judged meanwhile, so
    // no alarm or health state is true.
    bool isMeasuring() const { return m_measuring; }
    // Whether a window's mean has counted seconds enough to be that mean: at least half the
    // window (a 60-minute mean after 30 s is none); any counted second for the mean since Start.
    static bool isWindowFilled(const RateAverages::Average &average, std::size_t window);
    // The conditions as the last reading left them.
    const StationWatch::Verdict &verdict() const { return m_verdict; }
    // Pulses counted since the program started, over all its measurements.
    std::int64_t pulsesSinceLaunch() const { return m_pulses; }
    // Sound lost since the program started, in seconds.
    double soundLostSeconds() const;
    // The sensitivity that turns the last reading's rates into doses; nothing while it is
    // unusable, and nothing during a noise storm or saturation, whose rate is no dose.
    std::optional<double> doseSensitivity() const;

    // The dose received, as the record last gave it; nothing without a record.
    const std::optional<DoseReceived::Totals> &doseTotals() const { return m_dose; }
    void setDoseTotals(const std::optional<DoseReceived::Totals> &totals) { m_dose = totals; }

    // The state payload: the last reading as ReadingJson gives it (every average with its 95 %
    // interval, null while its window holds too few counted seconds to be that average; the net
    // rates above the background; the alarm and health states under "station", all false while
    // it is not measuring), whether it is measuring, the station's id, the pulses and the sound
    // lost since launch and the dose received. Empty before the first reading.
    QJsonObject stateJson() const;
    // {"since": ISO time, then for each of since, day, month and year "…Microsieverts",
    // "…UncertaintyMicrosieverts" and "…MissingHours"}, or null.
    QJsonValue doseReceivedJson() const;

signals:
    // A reading has been taken in.
    void updated(const Reading &reading);
    // An alarm or health condition started or ended.
    void conditionsChanged();
    // A measurement started, ended, lost its input or got it back.
    void measuringChanged(bool measuring);

private:
    void setMeasuring(bool measuring);

    QString m_stationId;
    const StationWatch *m_watch;
    std::optional<Reading> m_last;
    StationWatch::Verdict m_verdict;
    bool m_measuring = false;
    std::int64_t m_pulses = 0;
    std::int64_t m_samplesLost = 0;
    std::optional<DoseReceived::Totals> m_dose;
};

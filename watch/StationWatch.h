#pragma once

#include "DispersionCheck.h"
#include "PoissonCusum.h"
#include "Reading.h"
#include "ReadingJson.h"

#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <optional>

// Judges one session's readings, in order, for the station's two alarm levels and for the
// tube's health, and says once when each condition starts and once when it ends.
//
// Alarms: a level in µSv/h is exceeded only when the lower 95 % bound of the mean rate over
// the chosen window, as a dose (counts per second ÷ the reading's sensitivity), is above it;
// the alarm clears once the upper bound falls below `clearShare` of the level. Without a
// usable sensitivity there is no alarm, which is said once per measurement. While a noise
// storm or saturation is reported, and until the alarm window no longer holds any of it, the
// rate is no dose: the alarms are neither raised nor cleared.
//
// The rise: a change of the counts themselves, whatever the dose, judged by a Poisson CUSUM
// (PoissonCusum) against the background the reading carries, tuned to a doubling and to one
// false alarm in `riseYearsBetweenFalseAlarms` years at that background. It joins the two
// levels rather than replacing them: a level says a dose matters, a rise that something has
// changed, long before a level would be reached. Like the levels it waits `confirmSeconds`
// for a storm to be told apart, and is held while a storm or saturation is reported.
//
// Health: no pulse for `silenceSeconds` while the background makes that very unlikely, or
// since the measurement began; sharp pulses that the detector's settings do not count; an
// input flat within `flatSpread` levels; an input pinned on a rail (0 or 255) for long
// stretches; a noise storm far above the running background; saturation, reported by the
// the dead-time guard's verdict on each reading; counts that scatter far more than a Poisson
// process's over the last hour (DispersionCheck): interference that comes in bursts.
class StationWatch : public QObject
{
    Q_OBJECT

public:
    enum class Condition { Warn, Alert, Rise, NoPulses, MissedPulses, Flat, Clipping, Storm, Saturated, NotPoisson };
    static constexpr std::array<Condition, 10> conditions{
        Condition::Warn,     Condition::Alert,    Condition::Rise,  Condition::NoPulses,  Condition::MissedPulses,
        Condition::Flat,     Condition::Clipping, Condition::Storm, Condition::Saturated, Condition::NotPoisson};

    struct Settings
    {
        double warnLevel = 0.5;           // µSv/h
        double alertLevel = 3.5;          // µSv/h
        std::int64_t windowSeconds = 300; // one of RateAverages::windowSeconds
        // The mean time between false rises at the background, in years; 0 for no rise alarm.
        double riseYearsBetweenFalseAlarms = 1.0;

        bool operator==(const Settings &) const = default;
    };

    // The step the rise alarm is tuned to, as a multiple of the background.
    static constexpr double riseStepFactor = 2.0;
    static constexpr double secondsPerYear = 365.25 * 86400.0;

    // An alarm is raised once the lower bound has stayed above its level for this many
    // seconds in a row, long enough for a noise storm to be told apart first.
    static constexpr std::int64_t confirmSeconds = 10;
    // An alarm clears when the upper 95 % bound falls below this share of its level.
    static constexpr double clearShare = 0.8;
    // "Very unlikely": the Poisson chance of what was seen, at the background rate.
    static constexpr double unlikelyChance = 1e-6;
    // No pulse in this many counted seconds, at a background that makes that unlikely.
    static constexpr std::int64_t silenceSeconds = 300;
    // Missed pulses: over the last `missedWindowSeconds` counted seconds with the detector
    // settings of the latest, at least `missedAtLeast` sharp excursions (enough to be sure) of
    // which the detector counted fewer than `missedShare`; over once it counts at least
    // `agreedShare` of them again, or once a full window holds none.
    static constexpr std::int64_t missedWindowSeconds = 60;
    static constexpr std::int64_t missedAtLeast = 10;
    static constexpr double missedShare = 0.75;
    static constexpr double agreedShare = 0.9;
    // A second is flat when all its samples lie within this many levels (0–255) ...
    static constexpr int flatSpread = 1;
    // ... and the input is flat after this many such seconds in a row, or longer where the
    // background makes a minute without a pulse likely enough.
    static constexpr std::int64_t flatSecondsAtLeast = 60;
    // A second clips when it stays on a rail for this many samples in a row (10 ms at 22,050
    // samples/s, some ten times the longest tube pulse); clipping is reported after
    // `clippingSeconds` such seconds in a row and over after as many clean ones.
    static constexpr std::int32_t railRunSamples = 220;
    static constexpr std::int64_t clippingSeconds = 5;
    // A storm: the 1-minute lower bound above this many times the upper bound of the
    // background (the last hour without its last minute), once that background holds at
    // least `stormBackgroundSeconds` counted seconds.
    static constexpr double stormFactor = 10.0;
    static constexpr std::int64_t stormBackgroundSeconds = 600;
    // The counts are not Poisson once their scatter over the last hour has a chance below
    // `unlikelyChance`, and are again once that chance is above this.
    static constexpr double poissonAgainChance = 1e-3;

    // The rise alarm's chart for the last reading's background, and its expected delays to a
    // step of 2 and 10 times the background in counted seconds.
    struct RiseDesign
    {
        PoissonCusum::Design chart;
        double delayToDoublingSeconds = 0.0;
        double delayToTenfoldSeconds = 0.0;
    };

    // The state of every condition once a reading has been judged: what travels with the
    // reading to everyone who shows or publishes it.
    struct Verdict
    {
        std::array<bool, conditions.size()> active{};
        // Whether the reading had a usable sensitivity, so that the alarms could be judged.
        bool alarmsAvailable = false;
        // The rise alarm's chart; absent without a background or with the rise alarm off.
        std::optional<RiseDesign> rise;

        bool isActive(Condition condition) const { return active[std::size_t(condition)]; }
        // Whether the reading's rates are doses: not during a noise storm or saturation.
        bool ratesAreDoses() const { return !isActive(Condition::Storm) && !isActive(Condition::Saturated); }
        // {"alarm": {"warn", "alert", "rise", "available"}, "health": {"no_pulses",
        // "missed_pulses", …, "not_poisson"}, "rise": {"backgroundCpm", "yearsBetweenFalseAlarms",
        // "delayToDoublingSeconds", "delayToTenfoldSeconds"} or null}.
        QJsonObject toJson() const;
        // The verdict as the reading's JSON takes it: ReadingJson::object(reading, judgement()).
        ReadingJson::Judgement judgement() const { return {toJson(), ratesAreDoses()}; }
    };

    explicit StationWatch(QObject *parent = nullptr);

    // "warn", "alert", "rise", "no_pulses", "missed_pulses", "flat", "clipping", "storm",
    // "saturated", "not_poisson": the condition's name in the record, the topics and the metrics.
    static QString key(Condition condition);
    static bool isAlarm(Condition condition)
    {
        return condition == Condition::Warn || condition == Condition::Alert || condition == Condition::Rise;
    }
    // Why `settings` cannot be used, or an empty text.
    static QString settingsProblem(const Settings &settings);

    const Settings &settings() const { return m_settings; }
    // Takes effect from the next reading. `settings` must be usable (settingsProblem()).
    void setSettings(const Settings &settings) { m_settings = settings; }

    bool isActive(Condition condition) const { return m_states[index(condition)].active; }
    // What was seen when the condition last started or ended, in English: the record's and
    // the console's text, as stateChanged() gives it.
    QString detail(Condition condition) const { return m_states[index(condition)].detail.english(); }
    // The same in the language of the installed translation: the window's Japanese.
    QString translatedDetail(Condition condition) const { return m_states[index(condition)].detail.translated(); }
    // Whether the last reading had a usable sensitivity, so the alarms could be judged.
    bool alarmsAvailable() const { return m_alarmsAvailable; }
    const std::optional<RiseDesign> &riseDesign() const { return m_riseDesign; }
    // The state the last reading left.
    Verdict verdict() const;
    QJsonObject toJson() const { return verdict().toJson(); }

    // Judges one reading; a station gives every reading of its session, in order.
    void take(const Reading &reading);
    // A new measurement: the alarms' sensitivity notice may be given again, and the alarms
    // start judging afresh. The tube's health goes on from the last measurement, but for
    // whether this one has counted a pulse yet.
    void reset();

signals:
    void stateChanged(const QString &kind, bool active, const QString &detail);
    // Once per measurement, when a reading comes without a usable sensitivity.
    void alarmsUnavailable(const QString &reason);

private:
    // A detail as its English text (marked with QT_TRANSLATE_NOOP in the "StationWatch"
    // context) and the figures for its %1, %2, …, so that it can be given in either language.
    struct Detail
    {
        const char *text = "";
        QStringList arguments;

        QString english() const;
        QString translated() const;
    };

    struct State
    {
        bool active = false;
        Detail detail;
    };
    static std::size_t index(Condition condition) { return static_cast<std::size_t>(condition); }
    // Most readings change no condition: `makeDetail` (giving a Detail) is only called when
    // this one does, so that its figures are not formatted every second.
    template <typename MakeDetail>
    void set(Condition condition, bool active, MakeDetail makeDetail);
    void judgeAlarms(const Reading &reading);
    void judgeRise(const Reading &reading);
    void judgeHealth(const Reading &reading);
    void judgeMissedPulses(const Reading &reading);

    Settings m_settings;
    std::array<State, conditions.size()> m_states;
    bool m_alarmsAvailable = false;
    bool m_unavailableSaid = false;
    // Counted seconds in a row: without a pulse, flat, clipping, clean of clipping.
    std::int64_t m_silentSeconds = 0;
    std::int64_t m_flatSeconds = 0;
    std::int64_t m_clippedSeconds = 0;
    std::int64_t m_cleanSeconds = 0;
    // Seconds in a row that each alarm's lower bound has been above its level.
    std::array<std::int64_t, 2> m_aboveSeconds{};
    // Counted seconds the alarms stay held after a storm or saturation, while the window
    // still holds some of it.
    std::int64_t m_heldSeconds = 0;
    // The lower 95 % bound of the 60-minute rate when the last pulse came, counts per second;
    // 0 until a pulse has come.
    double m_backgroundLower = 0.0;
    // The rise alarm: its chart, the background and setting it was designed for, and the
    // counted seconds left before a rise the chart has called is raised (0: none called).
    std::optional<PoissonCusum> m_rise;
    std::optional<RiseDesign> m_riseDesign;
    std::optional<NetRate::Counting> m_riseBackground;
    double m_riseDesignYears = 0.0;
    std::int64_t m_risePendingSeconds = 0;
    DispersionCheck m_dispersion;
    // Counted seconds of this measurement, and whether any of them held a pulse.
    std::int64_t m_measurementSeconds = 0;
    bool m_pulseThisMeasurement = false;

    // The last counted seconds with the same detector settings, for missed pulses: a ring of
    // each one's sharp excursions and counted pulses, how many have gone into it, and the sums
    // over the ones it holds.
    struct SettingsUsed
    {
        std::int16_t threshold = 0;
        std::int16_t deadBand = 0;
        std::int16_t sampleStep = 0;
        bool inverted = false;
        bool operator==(const SettingsUsed &) const = default;
    };
    struct Compared
    {
        std::int32_t excursions = 0;
        std::int32_t pulses = 0;
    };
    SettingsUsed m_comparedSettings;
    std::array<Compared, missedWindowSeconds> m_compared{};
    std::int64_t m_comparedSeconds = 0;
    std::int64_t m_windowExcursions = 0;
    std::int64_t m_windowPulses = 0;
};

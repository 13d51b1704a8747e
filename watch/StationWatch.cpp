/*
 * Judges a counting station second by second and signals when a condition starts or ends. take()
 * runs the checks in a fixed order: judgeHealth() and the saturation check come first, because
 * judgeAlarms() and judgeRise() read the Storm and Saturated states they leave. The checks keep
 * running counters between readings and report through set(), which emits a signal when a state
 * changes and is silent otherwise. Raising and clearing often use different limits, so that a
 * value between them leaves the state as it was. reset() prepares for a new measurement, and
 * verdict() takes a snapshot that toJson() can turn into JSON.
 */
#include "StationWatch.h"

#include "DeadTime.h"
#include "RateAverages.h"

#include <QLocale>

#include <algorithm>
#include <cmath>

namespace {

QString number(double value)
{
    return QString::number(value, 'f', 3);
}

// The mean dose of `average` and its 95 % bounds, in µSv/h.
QStringList doseFigures(const RateAverages::Average &average, double sensitivity)
{
    // Dividing counts per second by the sensitivity gives the dose rate: 0.5 counts/s at a
    // sensitivity of 2.5 counts/s per µSv/h gives "0.200". The order of mean, lower bound, upper
    // bound is the one the alarm texts' markers expect.
    return {number(average.countsPerSecond / sensitivity), number(average.lower95() / sensitivity),
            number(average.upper95() / sensitivity)};
}

// Fills %1, %2, … of `text` with `arguments`, lowest first; a figure holds no %.
QString filled(QString text, const QStringList &arguments)
{
    // arg() replaces the lowest-numbered marker left, so the order of the arguments decides where
    // they land. A bare percent sign, as in "95 %:", is followed by no digit and stays as it is.
    for (const QString &argument : arguments)
        text = text.arg(argument);
    return text;
}

} // namespace

QString StationWatch::Detail::english() const
{
    // The template and its arguments are stored apart, so the same detail can be given in English
    // for the signal and in the user's language for display.
    return filled(QString::fromUtf8(text), arguments);
}

QString StationWatch::Detail::translated() const
{
    return filled(StationWatch::tr(text), arguments);
}

StationWatch::StationWatch(QObject *parent)
    : QObject(parent)
{
}

QString StationWatch::key(Condition condition)
{
    // These names go into the JSON and the stateChanged signal, so changing one changes what
    // receivers see. The switch has no default label, which lets a compiler warn when a new
    // condition lacks a name.
    switch (condition) {
    case Condition::Warn:
        return QStringLiteral("warn");
    case Condition::Alert:
        return QStringLiteral("alert");
    case Condition::NoPulses:
        return QStringLiteral("no_pulses");
    case Condition::MissedPulses:
        return QStringLiteral("missed_pulses");
    case Condition::Flat:
        return QStringLiteral("flat");
    case Condition::Clipping:
        return QStringLiteral("clipping");
    case Condition::Storm:
        return QStringLiteral("storm");
    case Condition::Saturated:
        return QStringLiteral("saturated");
    case Condition::Rise:
        return QStringLiteral("rise");
    case Condition::NotPoisson:
        return QStringLiteral("not_poisson");
    }
    return {};
}

QString StationWatch::settingsProblem(const Settings &settings)
{
    // Finiteness is tested first because a NaN compares false with everything and would pass the
    // level <= 0 test.
    for (const double level : {settings.warnLevel, settings.alertLevel}) {
        if (!std::isfinite(level) || level <= 0.0)
            return QStringLiteral("an alarm level must be a number of µSv/h above 0");
    }
    // Equal levels are refused too: 0.5 and 0.5 is a problem, 0.5 and 0.6 is not.
    if (settings.alertLevel <= settings.warnLevel)
        return QStringLiteral("the alert level must be above the warn level");
    if (!std::isfinite(settings.riseYearsBetweenFalseAlarms) || settings.riseYearsBetweenFalseAlarms < 0.0
        || settings.riseYearsBetweenFalseAlarms > 1000.0)
        return QStringLiteral("the years between false rises must be a number from 0 (no rise alarm) to 1000");
    // judgeAlarms() finds the average to judge by this value's position in the same array, so the
    // settings in use must hold one of the listed lengths.
    const auto &windows = RateAverages::windowSeconds;
    if (std::find(windows.begin(), windows.end(), settings.windowSeconds) == windows.end())
        return QStringLiteral("the alarm window must be 1, 5, 15 or 60 minutes");
    return {};
}

QJsonObject StationWatch::Verdict::toJson() const
{
    QJsonObject alarm;
    QJsonObject health;
    for (const Condition condition : conditions)
        (isAlarm(condition) ? alarm : health).insert(key(condition), isActive(condition));
    alarm.insert(QStringLiteral("available"), alarmsAvailable);
    // Without a chart this stays a JSON null, so the "rise" key is present either way.
    QJsonValue riseChart;
    if (rise) {
        riseChart = QJsonObject{
            {QStringLiteral("backgroundCpm"), rise->chart.backgroundCountsPerSecond * 60.0},
            {QStringLiteral("yearsBetweenFalseAlarms"), rise->chart.meanSecondsBetweenFalseAlarms / secondsPerYear},
            {QStringLiteral("delayToDoublingSeconds"), rise->delayToDoublingSeconds},
            {QStringLiteral("delayToTenfoldSeconds"), rise->delayToTenfoldSeconds},
        };
    }
    return QJsonObject{{QStringLiteral("alarm"), alarm}, {QStringLiteral("health"), health}, {QStringLiteral("rise"), riseChart}};
}

StationWatch::Verdict StationWatch::verdict() const
{
    // Copies the current states, so the result does not follow later readings.
    Verdict verdict;
    for (const Condition condition : conditions)
        verdict.active[index(condition)] = isActive(condition);
    verdict.alarmsAvailable = m_alarmsAvailable;
    verdict.rise = m_riseDesign;
    return verdict;
}

template <typename MakeDetail>
void StationWatch::set(Condition condition, bool active, MakeDetail makeDetail)
{
    // An unchanged state returns before makeDetail() runs, so callers may call this every second
    // without formatting text or emitting a signal. It also means that the stored detail describes
    // the moment of the change and is not refreshed while the condition lasts. The state is
    // updated before the signal, so a slot that asks for the verdict sees the new value.
    State &state = m_states[index(condition)];
    if (state.active == active)
        return;
    state.active = active;
    state.detail = makeDetail();
    emit stateChanged(key(condition), active, state.detail.english());
}

// Counters named in seconds advance by one per counted reading, so the timing of the conditions
// holds when readings come once a second.
void StationWatch::take(const Reading &reading)
{
    // A short last second was not searched for pulses: it tells nothing about the tube.
    if (!reading.report.counted)
        return;
    judgeHealth(reading);
    // The dead-time guard of the reading: past it the tube is saturated, and its rate is no dose.
    if (reading.deadTimeCorrected && reading.deadTimeSeconds) {
        // The share of time the tube is dead, as measured: 1000 counts/s with a dead time of 100
        // µs is a load of 0.1. It is used in the text; the decision itself is the saturated flag
        // of the correction.
        const double load = reading.deadTimeCorrected->measuredCountsPerSecond * *reading.deadTimeSeconds;
        const bool saturated = reading.deadTimeCorrected->saturated;
        set(Condition::Saturated, saturated, [&] {
            return Detail{saturated ? QT_TRANSLATE_NOOP("StationWatch", "counting load m·τ = %1, at or past %2")
                                    : QT_TRANSLATE_NOOP("StationWatch", "counting load m·τ = %1, below %2"),
                          {QLocale::c().toString(load, 'g', 3), QLocale::c().toString(DeadTime::saturationLoad)}};
        });
    } else {
        set(Condition::Saturated, false, [] { return Detail{QT_TRANSLATE_NOOP("StationWatch", "no dead time known"), {}}; });
    }
    judgeAlarms(reading);
    judgeRise(reading);
}

void StationWatch::reset()
{
    // Lets the message about missing alarms be given once more in the new measurement. No
    // condition is changed or signalled here; what is active stays so until a later reading ends
    // it.
    m_unavailableSaid = false;
    // The alarms are judged on the new measurement's averages, which hold none of the last
    // one's seconds: no run of seconds above a level, and no hold after a storm or saturation.
    m_aboveSeconds.fill(0);
    m_heldSeconds = 0;
    // The rise's chart starts its sum afresh too; a rise already raised stays until the
    // counts are back.
    if (m_rise)
        m_rise->restart(m_rise->raised());
    m_risePendingSeconds = 0;
    // These two restart the rule that a measurement with no pulse at all is suspect after
    // silenceSeconds.
    m_measurementSeconds = 0;
    m_pulseThisMeasurement = false;
}

void StationWatch::judgeRise(const Reading &reading)
{
    // A background without counts has no rate to design a chart for, and setting the years to 0
    // turns the rise alarm off. In either case the chart is dropped and a rise that was raised is
    // cleared.
    const bool wanted = m_settings.riseYearsBetweenFalseAlarms > 0.0 && reading.background
                        && reading.background->seconds > 0.0 && reading.background->counts > 0;
    if (!wanted) {
        m_rise.reset();
        m_riseDesign.reset();
        m_riseBackground.reset();
        m_risePendingSeconds = 0;
        set(Condition::Rise, false, [] {
            return Detail{QT_TRANSLATE_NOOP("StationWatch", "no learned background to judge a rise against"), {}};
        });
        return;
    }
    const NetRate::Counting &background = *reading.background;
    const double backgroundCpm = background.countsPerSecond() * 60.0;
    // The chart is designed anew when the background or the wanted years change, and not every
    // second, since a new chart loses the sum gathered so far. The inputs are remembered even when
    // no chart can be designed, so the same failing design is not tried again at the next reading.
    if (!m_riseBackground || m_riseBackground->counts != background.counts
        || m_riseBackground->seconds != background.seconds
        || m_riseDesignYears != m_settings.riseYearsBetweenFalseAlarms) {
        m_riseBackground = background;
        m_riseDesignYears = m_settings.riseYearsBetweenFalseAlarms;
        const std::optional<PoissonCusum::Design> chart = PoissonCusum::design(
            background.countsPerSecond(), m_settings.riseYearsBetweenFalseAlarms * secondsPerYear, riseStepFactor);
        if (chart) {
            // The expected delays are the chart's mean run lengths at twice and ten times the
            // background rate. The chart takes one count per second, so a run length is a number
            // of seconds.
            m_riseDesign = RiseDesign{*chart,
                                      PoissonCusum::averageRunLength(*chart, 2.0 * chart->backgroundCountsPerSecond),
                                      PoissonCusum::averageRunLength(*chart, 10.0 * chart->backgroundCountsPerSecond)};
            // The new chart is told whether a rise is active, so that it can go on watching for
            // the fall.
            m_rise.emplace(*chart, isActive(Condition::Rise));
        } else {
            m_riseDesign.reset();
            m_rise.reset();
        }
        m_risePendingSeconds = 0;
    }
    if (!m_rise)
        return;
    // A storm's or a saturated tube's counts are no rise of the background: the chart starts
    // again once they are over.
    if (isActive(Condition::Storm) || isActive(Condition::Saturated)) {
        m_rise->restart(m_rise->raised());
        m_risePendingSeconds = 0;
        return;
    }
    switch (m_rise->take(reading.report.bufferPulses)) {
    case PoissonCusum::Change::Rise:
        // The chart's call is not signalled yet; it must first outlast confirmSeconds further
        // readings without a fall.
        m_risePendingSeconds = confirmSeconds;
        break;
    case PoissonCusum::Change::Fall:
        if (m_risePendingSeconds > 0) {
            m_risePendingSeconds = 0; // called, and over before it was confirmed
            break;
        }
        set(Condition::Rise, false, [&] {
            return Detail{QT_TRANSLATE_NOOP("StationWatch", "the counts are back at the background of %1 CPM"),
                          {number(backgroundCpm)}};
        });
        break;
    case PoissonCusum::Change::None:
        // Counts the confirmation down and raises on the step to zero. With confirmSeconds at 3,
        // the reading that calls the rise sets 3, and the third reading after it raises the
        // condition. At 0 nothing is pending and the first test stops the decrement.
        if (m_risePendingSeconds > 0 && --m_risePendingSeconds == 0) {
            set(Condition::Rise, true, [&] {
                return Detail{QT_TRANSLATE_NOOP("StationWatch",
                                                "the counts have risen above the background of %1 CPM: chance makes "
                                                "such a rise once in %2 years there (expected delay %3 s to a "
                                                "doubling, %4 s to ten times)"),
                              {number(backgroundCpm),
                               QString::number(m_riseDesign->chart.meanSecondsBetweenFalseAlarms / secondsPerYear, 'g', 3),
                               QString::number(m_riseDesign->delayToDoublingSeconds, 'f', 0),
                               QString::number(m_riseDesign->delayToTenfoldSeconds, 'f', 0)}};
            });
        }
        break;
    }
}

void StationWatch::judgeAlarms(const Reading &reading)
{
    const std::optional<double> usable = reading.doseSensitivity();
    m_alarmsAvailable = usable.has_value();
    if (!usable) {
        // Said once and then not repeated every second; reset() allows it again.
        if (!m_unavailableSaid) {
            m_unavailableSaid = true;
            emit alarmsUnavailable(QStringLiteral("no usable sensitivity, so no dose: the alarms are off until one is given"));
        }
        return;
    }
    // While a storm or saturation lasts, the hold is set back to the full window, so it runs out
    // when the window no longer contains any of those seconds. With a window of 300 s, the 299
    // readings after the last bad one are skipped and the 300th is judged, on seconds that all
    // came later.
    if (isActive(Condition::Storm) || isActive(Condition::Saturated))
        m_heldSeconds = m_settings.windowSeconds;
    if (m_heldSeconds > 0) {
        --m_heldSeconds;
        // The run above a level must be unbroken, so seconds from before the hold do not count
        // towards it.
        m_aboveSeconds.fill(0);
        return;
    }

    const auto &windows = RateAverages::windowSeconds;
    const auto window = std::find(windows.begin(), windows.end(), m_settings.windowSeconds);
    const RateAverages::Average &average = reading.averages.windows[std::size_t(window - windows.begin())];
    // An average over no seconds says nothing, so the alarms keep their states.
    if (average.countedSeconds == 0)
        return;
    const double sensitivity = *usable;
    // The window's minutes, then the mean dose and its bounds.
    const auto mean = [&] {
        return QStringList{QString::number(m_settings.windowSeconds / 60)} + doseFigures(average, sensitivity);
    };
    struct Level
    {
        Condition condition;
        double microsievertsPerHour;
        const char *raised;
        const char *cleared;
    };
    // The position in this array is also the index into m_aboveSeconds, so the order must stay the
    // same from one reading to the next.
    const std::array<Level, 2> levels{{
        {Condition::Warn, m_settings.warnLevel,
         QT_TRANSLATE_NOOP("StationWatch", "%1-minute mean %2 µSv/h (95 %: %3–%4) is above the warn level of %5 µSv/h"),
         QT_TRANSLATE_NOOP("StationWatch",
                           "%1-minute mean %2 µSv/h (95 %: %3–%4) is below %5 % of the warn level of %6 µSv/h")},
        {Condition::Alert, m_settings.alertLevel,
         QT_TRANSLATE_NOOP("StationWatch", "%1-minute mean %2 µSv/h (95 %: %3–%4) is above the alert level of %5 µSv/h"),
         QT_TRANSLATE_NOOP("StationWatch",
                           "%1-minute mean %2 µSv/h (95 %: %3–%4) is below %5 % of the alert level of %6 µSv/h")},
    }};
    for (std::size_t a = 0; a < levels.size(); ++a) {
        const Level &level = levels[a];
        // The lower bound is compared, so the mean must be above the level beyond its statistical
        // uncertainty. At a level of 0.5 µSv/h, a lower bound of 0.51 lengthens the run, while
        // 0.50 sets it back to zero.
        m_aboveSeconds[a] = average.lower95() / sensitivity > level.microsievertsPerHour ? m_aboveSeconds[a] + 1 : 0;
        // Raising needs confirmSeconds readings in a row; clearing needs the upper bound below
        // clearShare of the level. Between the two the alarm keeps its state, so a rate hovering
        // around the level does not switch it on and off.
        if (!isActive(level.condition) && m_aboveSeconds[a] >= confirmSeconds) {
            set(level.condition, true,
                [&] { return Detail{level.raised, mean() + QStringList{number(level.microsievertsPerHour)}}; });
        } else if (isActive(level.condition) && average.upper95() / sensitivity < level.microsievertsPerHour * clearShare) {
            set(level.condition, false, [&] {
                // The clearing texts take the percentage as %5 and the level as %6, whereas the
                // raising texts take the level as %5.
                return Detail{level.cleared, mean() + QStringList{QString::number(clearShare * 100.0),
                                                                  number(level.microsievertsPerHour)}};
            });
        }
    }
}

void StationWatch::judgeHealth(const Reading &reading)
{
    const SampleStatistics &samples = reading.samples;
    const RateAverages::Averages &averages = reading.averages;

    // Clipping: long runs on a rail, second after second.
    const bool clipped = samples.longestRailRun >= railRunSamples;
    // One of the two counters is zero after every reading, so raising and clearing both need
    // clippingSeconds in a row, and a shorter change of either kind leaves the state alone.
    m_clippedSeconds = clipped ? m_clippedSeconds + 1 : 0;
    m_cleanSeconds = clipped ? 0 : m_cleanSeconds + 1;
    if (m_clippedSeconds >= clippingSeconds) {
        set(Condition::Clipping, true, [&] {
            return Detail{QT_TRANSLATE_NOOP("StationWatch",
                                            "the input has sat on a rail (%1) for %2 samples in a row, in each of %3 seconds"),
                          {QString::number(samples.atZero >= samples.atFull ? 0 : 255),
                           QString::number(samples.longestRailRun), QString::number(m_clippedSeconds)}};
        });
    } else if (m_cleanSeconds >= clippingSeconds) {
        set(Condition::Clipping, false, [&] {
            return Detail{QT_TRANSLATE_NOOP("StationWatch", "the input has left the rails for %1 seconds"),
                          {QString::number(m_cleanSeconds)}};
        });
    }

    // No pulse: judged against the background as it was when the last pulse came; or none at
    // all in this measurement, where a tube counts a few a minute of background anywhere.
    ++m_measurementSeconds;
    if (reading.report.bufferPulses > 0) {
        m_silentSeconds = 0;
        m_pulseThisMeasurement = true;
        // The longest window's lower bound is frozen at the last pulse. Read during the silence
        // instead, it would sink with it and make the silence look ever more likely.
        m_backgroundLower = averages.windows.back().lower95();
        set(Condition::NoPulses, false, [] { return Detail{QT_TRANSLATE_NOOP("StationWatch", "a pulse has come"), {}}; });
    } else {
        ++m_silentSeconds;
        // The chance that a Poisson process makes no count in a time t is exp(-rate × t). Were
        // silenceSeconds 60, a lower bound of 0.1 counts/s would give exp(-6), about 0.0025. The
        // lower bound is the cautious choice, as it makes silence look more likely.
        const double chance = std::exp(-m_backgroundLower * double(silenceSeconds));
        // Covers a measurement that has had no pulse yet, where there may be no background rate to
        // reckon with; the branch below needs one above zero.
        if (!m_pulseThisMeasurement && m_measurementSeconds >= silenceSeconds) {
            set(Condition::NoPulses, true, [&] {
                return Detail{QT_TRANSLATE_NOOP("StationWatch",
                                                "no pulse in the %1 s since Start, where any tube counts a few a minute "
                                                "of background"),
                              {QString::number(m_measurementSeconds)}};
            });
        } else if (m_silentSeconds >= silenceSeconds && m_backgroundLower > 0.0 && chance < unlikelyChance) {
            set(Condition::NoPulses, true, [&] {
                return Detail{
                    QT_TRANSLATE_NOOP("StationWatch",
                                      "no pulse for %1 s, where a background of at least %2 CPM makes that a chance of %3"),
                    {QString::number(m_silentSeconds), number(m_backgroundLower * 60.0), QString::number(chance, 'g', 2)}};
            });
        }
    }

    judgeMissedPulses(reading);

    // Flat: every sample of every second within a level or so, for long enough that a live
    // tube would have made a pulse. A pinned input is clipping, not flat.
    const bool flat = samples.spread() <= flatSpread && !clipped;
    m_flatSeconds = flat ? m_flatSeconds + 1 : 0;
    std::int64_t flatNeeded = flatSecondsAtLeast;
    // Solves exp(-rate × t) = unlikelyChance for t, so a slow background needs a longer flat
    // stretch. Were the chance 0.001, a rate of 0.02 counts/s would need 6.91 / 0.02, rounded up
    // to 346 s. With no known rate the fixed minimum stands, which also avoids dividing by zero.
    if (m_backgroundLower > 0.0)
        flatNeeded = std::max(flatNeeded, std::int64_t(std::ceil(-std::log(unlikelyChance) / m_backgroundLower)));
    if (m_flatSeconds >= flatNeeded) {
        set(Condition::Flat, true, [&] {
            return Detail{
                QT_TRANSLATE_NOOP("StationWatch",
                                  "every sample of the last %1 s lay within %2 level(s) of %3: unplugged, or a constant level"),
                {QString::number(m_flatSeconds), QString::number(flatSpread), QString::number(samples.minimum)}};
        });
    } else if (!flat) {
        set(Condition::Flat, false, [] { return Detail{QT_TRANSLATE_NOOP("StationWatch", "the input moves again"), {}}; });
    }

    // Scatter: the counts of the last hour against a Poisson process's.
    m_dispersion.add(reading.report.bufferPulses);
    // Without a result the condition keeps its state, as it does when the chance lies between the
    // two limits.
    if (const std::optional<DispersionCheck::Result> scatter = m_dispersion.result()) {
        // An index above 1 means more scatter than a Poisson process has, so counts that are
        // unusually even do not raise this.
        if (scatter->chance < unlikelyChance && scatter->index > 1.0) {
            set(Condition::NotPoisson, true, [&] {
                return Detail{QT_TRANSLATE_NOOP("StationWatch",
                                                "the counts of the last hour scatter %1 times as much as a tube's "
                                                "random pulses would (a chance of %2): interference in bursts"),
                              {QString::number(scatter->index, 'f', 2), QString::number(scatter->chance, 'g', 2)}};
            });
        } else if (scatter->chance > poissonAgainChance) {
            set(Condition::NotPoisson, false, [&] {
                return Detail{QT_TRANSLATE_NOOP("StationWatch",
                                                "the counts of the last hour scatter as a tube's random pulses do "
                                                "(index %1)"),
                              {QString::number(scatter->index, 'f', 2)}};
            });
        }
    }

    // Storm: the last minute against the rest of the last hour.
    const RateAverages::Average &minute = averages.windows.front();
    const RateAverages::Average &hour = averages.windows.back();
    // The hour includes the last minute, which is taken out so that a storm is not compared with
    // itself. With 1300 counts in 3600 s, of which 120 fell in the last 60 s, the background is
    // 1180 counts in 3540 s, or 20 CPM, against 120 CPM for the minute.
    const RateAverages::Average background =
        RateAverages::average(hour.counts - minute.counts, hour.countedSeconds - minute.countedSeconds);
    if (background.countedSeconds < stormBackgroundSeconds) {
        set(Condition::Storm, false, [] {
            return Detail{QT_TRANSLATE_NOOP("StationWatch", "no established background to judge a storm against"), {}};
        });
        // This leaves judgeHealth() altogether, so a check added after the storm's would be
        // skipped while the background is short.
        return;
    }
    // The minute's lower bound must exceed stormFactor times the background's upper bound, so the
    // uncertainty of both rates counts against calling a storm. It ends when the minute's upper
    // bound falls below the same limit; while the limit lies between the bounds, the state stays.
    const double limit = stormFactor * background.upper95();
    // The last minute's CPM and its bounds, then the background's.
    const auto seen = [&] {
        return QStringList{number(minute.countsPerMinute()),     number(minute.lower95() * 60.0),
                           number(minute.upper95() * 60.0),      number(background.countsPerMinute()),
                           number(background.lower95() * 60.0), number(background.upper95() * 60.0)};
    };
    if (minute.lower95() > limit) {
        set(Condition::Storm, true, [&] {
            return Detail{QT_TRANSLATE_NOOP("StationWatch",
                                            "the 1-minute rate of %1 CPM (95 %: %2–%3) against a background of %4 CPM "
                                            "(95 %: %5–%6): more than %7 times it, not a dose"),
                          seen() + QStringList{QString::number(stormFactor)}};
        });
    } else if (minute.upper95() < limit) {
        set(Condition::Storm, false, [&] {
            return Detail{
                QT_TRANSLATE_NOOP("StationWatch",
                                  "the 1-minute rate of %1 CPM (95 %: %2–%3) against a background of %4 CPM (95 %: %5–%6)"),
                seen()};
        });
    }
}

void StationWatch::judgeMissedPulses(const Reading &reading)
{
    // Seconds counted with other settings tell nothing of these: the window starts again.
    const Meter::BufferReport &report = reading.report;
    const SettingsUsed used{report.threshold, report.deadBand, report.sampleStep, reading.invertInput};
    if (used != m_comparedSettings) {
        m_comparedSettings = used;
        // The slots are zeroed along with the sums, because the steps below subtract whatever a
        // slot holds, even one not yet used since the restart.
        m_compared.fill({});
        m_comparedSeconds = 0;
        m_windowExcursions = 0;
        m_windowPulses = 0;
    }
    // m_compared is a ring: the slot about to be overwritten holds the oldest second, which leaves
    // the sums before the new one joins them. Were the window 60 s, the 61st reading would replace
    // the first. The sums thus cover the window without being added up again.
    Compared &oldest = m_compared[std::size_t(m_comparedSeconds % missedWindowSeconds)];
    m_windowExcursions -= oldest.excursions;
    m_windowPulses -= oldest.pulses;
    oldest = {reading.sharp.excursions(), report.bufferPulses};
    m_windowExcursions += oldest.excursions;
    m_windowPulses += oldest.pulses;
    ++m_comparedSeconds;

    const auto seen = double(m_windowExcursions);
    const auto counted = double(m_windowPulses);
    // The sharp pulses, the seconds they were seen in and the detector's count.
    const auto figures = [&] {
        return QStringList{QString::number(m_windowExcursions),
                           QString::number(std::min(m_comparedSeconds, missedWindowSeconds)),
                           QString::number(m_windowPulses)};
    };
    // A minimum number of sharp pulses keeps a handful of them from raising this. Were
    // missedAtLeast 20 and missedShare 0.5, 40 sharp pulses with 19 counted would raise it, and
    // with 20 counted would not.
    if (m_windowExcursions >= missedAtLeast && counted < missedShare * seen) {
        set(Condition::MissedPulses, true, [&] {
            return Detail{QT_TRANSLATE_NOOP("StationWatch",
                                            "%1 sharp pulses in the last %2 s, of which the detector counted %3: "
                                            "its settings miss pulses; try 設定 → 検出設定の提案… in the window or "
                                            "--suggest-settings"),
                          figures()};
        });
    } else if (counted >= agreedShare * seen &&
               (m_windowExcursions >= missedAtLeast || m_comparedSeconds >= missedWindowSeconds)) {
        set(Condition::MissedPulses, false, [&] {
            return Detail{QT_TRANSLATE_NOOP("StationWatch",
                                            "%1 sharp pulses in the last %2 s, and the detector counted %3"),
                          figures()};
        });
    }
}

#pragma once

#include "ThresholdSuggestion.h"

#include <QObject>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

class MeasurementSession;

// Listens to a measurement for suggested detector settings, the same way wherever a suggestion
// is asked for (the console, the suggestion dialog, the window's auto settings): for at least
// `minimumSeconds`, then on until ThresholdSuggestion::pulsesWanted pulses have been seen, for
// at most `maximumSeconds`; or for exactly the seconds given. The seconds go straight into
// ThresholdSuggestion as they are counted and are kept nowhere else.
//
// A new measurement, or the input's inversion turned on or off, starts the listening over:
// seconds of two runs (perhaps of two inputs), or seen both ways up, would make a sound no tube
// ever gave.
class SuggestionListener : public QObject
{
    Q_OBJECT

public:
    static constexpr qint64 minimumSeconds = 10;
    static constexpr qint64 maximumSeconds = 180;

    explicit SuggestionListener(MeasurementSession &session, QObject *parent = nullptr);

    // Listens for exactly `seconds` counted seconds instead of the usual rule; nothing: the rule.
    void setFixedSeconds(std::optional<qint64> seconds) { m_fixedSeconds = seconds; }
    // Starts listening afresh, forgetting any earlier result.
    void listen();
    // Ends the listening now and analyses what was heard (nothing when no second was).
    void finishNow();
    // Stops listening without a result.
    void cancel();

    bool isListening() const { return m_suggestion.has_value(); }
    qint64 secondsHeard() const;
    // The pulses seen so far while listening.
    std::size_t pulsesSeen() const { return m_pulsesSeen; }
    // Whether the sound heard was inverted (255 − sample) before the detector saw it.
    bool inverted() const { return m_inverted; }
    // The last analysis, once the listening has finished.
    const std::optional<ThresholdSuggestion::Result> &result() const { return m_result; }

signals:
    // After each second heard.
    void progressed(qint64 secondsHeard, std::size_t pulsesSeen);
    void finished(const ThresholdSuggestion::Result &result);

private:
    void takeSecond(std::span<const std::uint8_t> samples);
    void startOver();
    bool heardEnough() const;

    std::optional<qint64> m_fixedSeconds;
    std::optional<ThresholdSuggestion> m_suggestion;
    std::size_t m_pulsesSeen = 0;
    bool m_inverted = false;
    std::optional<ThresholdSuggestion::Result> m_result;
};

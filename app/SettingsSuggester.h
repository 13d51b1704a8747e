#pragma once

#include "MeterOptions.h"
#include "SuggestionListener.h"
#include "ThresholdSuggestion.h"

#include <QEventLoop>
#include <QObject>
#include <QString>

#include <optional>

class CaptureComponent;
class MeasurementSession;

// --suggest-settings: listens to the input through the same session as the console mode
// (inverted when asked), prints the suggested detector settings with how sure they are, as
// lines or as one JSON object, and ends. Changes nothing.
//
// It listens for --duration seconds when given; otherwise as SuggestionListener does, for at
// least its `minimumSeconds`, and on until it has seen ThresholdSuggestion::pulsesWanted pulses,
// for at most its `maximumSeconds`; a replay may end sooner. A fast replay costs next to nothing
// to hear, so it is heard to its end (at most `maximumReplaySeconds`): the settings then fit all
// of it, bursts included.
class SettingsSuggester : public QObject
{
    Q_OBJECT

public:
    static constexpr qint64 maximumReplaySeconds = 1800;

    SettingsSuggester(CaptureComponent *capture, const MeterOptions &options, QObject *parent = nullptr);

    // Listens to the end; returns the suggestion, or nothing when the input failed or gave no
    // sound at all (said on standard error).
    std::optional<ThresholdSuggestion::Result> listen();

    // listen(), then prints the report on standard output and returns the exit status: 0 once
    // a suggestion (of any verdict) is printed, 1 when the input failed, gave no sound at all or
    // the report could not be written.
    int run();
    // A stop signal (SIGINT, SIGTERM…): listening ends, with nothing suggested.
    void stop();
    // Whether listening ended on a stop signal.
    bool stopRequested() const { return m_stopRequested; }

private:
    void finish();

    CaptureComponent *m_capture;
    MeterOptions m_options;
    MeasurementSession *m_session = nullptr;
    SuggestionListener *m_listener = nullptr;
    bool m_started = false;
    bool m_finished = false;
    bool m_failed = false;
    bool m_stopRequested = false;
    QEventLoop m_loop;
};

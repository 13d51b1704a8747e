#pragma once

#include "SourceKind.h"
#include "ThresholdSuggestion.h"

#include <QString>

#include <cstdint>
#include <functional>

class HistoryWindow;
class MeasurementSession;
class QWidget;
class Recorder;
class SuggestionDialog;

// Opens the windows that draw with Qt Charts (the history window and the suggestion's dialog)
// for the measurement window, which does not link them: Qt Charts and its OpenGL libraries are
// mapped only when one of these is first opened, not before the window's first paint. The
// program's is the charts module, loaded on first use; tests link LinkedChartWindows.
class ChartWindows
{
public:
    // What the history window starts with, and where the spans the user chooses go.
    struct HistoryStart
    {
        QString recordPath; // "" for none: it shows only what it sees live
        SourceKind source = SourceKind::SoundCard;
        Recorder *recorder = nullptr;
        std::int64_t spanSeconds = 0;
        std::function<void(std::int64_t spanSeconds)> spanChanged;
    };

    virtual ~ChartWindows() = default;

    // A new history window, child of `parent`; null, with the reason in `why`, when the charts
    // cannot be had (their module is missing or not loadable).
    virtual HistoryWindow *openHistory(MeasurementSession &session, const HistoryStart &start, QWidget *parent,
                                       QString *why) = 0;
    virtual std::int64_t historySpan(const HistoryWindow &window) = 0;
    virtual void setHistorySpan(HistoryWindow &window, std::int64_t spanSeconds) = 0;
    // A new suggestion dialog, child of `parent`, deleted when closed, handing the settings the
    // user accepts to `accepted`; null with the reason in `why`, as openHistory().
    virtual SuggestionDialog *openSuggestion(MeasurementSession &session,
                                             std::function<void(const ThresholdSuggestion::Settings &)> accepted,
                                             QWidget *parent, QString *why) = 0;
};

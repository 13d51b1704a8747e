#pragma once

#include "ChartWindows.h"

#include <QLibrary>

#include <memory>

// The window's chart windows from the charts module (kovarin-charts), loaded the first time one
// of them opens and kept for the rest of the run, so that the window's start maps no Qt Charts.
// A module missing or not loadable refuses the opening with its reason (also said on standard
// error), and is looked for again at the next.
class ChartModule : public ChartWindows
{
public:
    HistoryWindow *openHistory(MeasurementSession &session, const HistoryStart &start, QWidget *parent,
                               QString *why) override;
    // Only for a window opened by openHistory(): the module is loaded then.
    std::int64_t historySpan(const HistoryWindow &window) override;
    void setHistorySpan(HistoryWindow &window, std::int64_t spanSeconds) override;
    SuggestionDialog *openSuggestion(MeasurementSession &session,
                                     std::function<void(const ThresholdSuggestion::Settings &)> accepted,
                                     QWidget *parent, QString *why) override;

private:
    // The module's windows, loading it if need be; null with the reason in `why`.
    ChartWindows *loaded(QString *why);

    std::unique_ptr<QLibrary> m_module;
    ChartWindows *m_windows = nullptr;
};
